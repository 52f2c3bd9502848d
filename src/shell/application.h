#pragma once

#include <QApplication>
#include <exception>
#include <functional>

namespace kelvaro {

// The one application object. An exception that escapes an event handler, a timer or a
// queued call ends up in FExceptionHandler instead of ending the program.
class TApplication : public QApplication {
  Q_OBJECT
public:
  using TExceptionHandler = std::function<void(const std::exception&)>;

  TApplication(int& argc, char** argv);
  ~TApplication() override;

  bool notify(QObject* AReceiver, QEvent* AEvent) override;

  // An empty handler stands for ShowExceptionBox, which ExceptionHandler then returns.
  const TExceptionHandler& ExceptionHandler() const { return FExceptionHandler; }
  void SetExceptionHandler(TExceptionHandler AHandler);
  // A modal error box with the application title as caption.
  static void ShowExceptionBox(const std::exception& AException);

  // Also reached through ApplicationHandleException of the core.
  void HandleException(const std::exception& AException);

private:
  TExceptionHandler FExceptionHandler;
};

} // namespace kelvaro
