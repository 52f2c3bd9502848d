#pragma once

// The MIDI error log. MIDI errors are frequent and seldom the user's fault, so instead of a box
// for each they collect here: while the window exists it is the application's exception
// handler, keeps what derives from EMidi and passes every other error on.
//
// Threads: main thread only. Errors of the input callback thread never come here; they take
// the deferred input error's way.

#include "shell/application.h"
#include "shell/basic_window.h"

#include <QStringList>

class QEventLoop;
class QPlainTextEdit;
class QPushButton;

namespace kelvaro {

class TMidiErrorWindow : public TBasicWindow {
  Q_OBJECT
public:
  // Lines kept before a new message is added.
  static constexpr int MaxLines = 50;

  // Takes over the application's exception handler, remembering the one it replaces.
  explicit TMidiErrorWindow(QWidget* AParent = nullptr);
  // Puts the remembered handler back.
  ~TMidiErrorWindow() override;

  // MIDI errors go to the log; any other goes to the remembered handler, else to the error box.
  void HandleException(const std::exception& AException);
  // Appends AStr, one line per carriage-return-separated part, below an empty line, dropping
  // the oldest lines first, and brings the window up (modally in the fatal mode).
  void ShowMidiErrorMessage(const QString& AStr);

  // Set while the MIDI start-up runs into an error the program may not survive: the log then
  // shows modally, so the user sees it before the program ends.
  bool FatalException() const { return FFatalException; }
  void SetFatalException(bool AValue) { FFatalException = AValue; }

  // The memo's lines, oldest first.
  const QStringList& Lines() const { return FLines; }
  bool ShownModally() const { return FModalLoop != nullptr; }
  QPlainTextEdit* Memo() const { return FMemo; }
  QPushButton* OKButton() const { return FOKButton; }

protected:
  void hideEvent(QHideEvent* AEvent) override;
  void keyPressEvent(QKeyEvent* AEvent) override;

private:
  void OKButtonClick();
  void ShowModal();
  void ShowLines();

  bool FFatalException = false;
  TApplication::TExceptionHandler FNonMidiException;
  TApplication* FApplication = nullptr; // whose handler was taken over; nullptr without one
  QStringList FLines;
  QPlainTextEdit* FMemo = nullptr;
  QPushButton* FOKButton = nullptr;
  bool FShowing = false;             // inside show(): a message meanwhile must not show again
  bool FKeepLines = false;           // hidden only to become modal
  QEventLoop* FModalLoop = nullptr;  // runs while shown modally
};

} // namespace kelvaro
