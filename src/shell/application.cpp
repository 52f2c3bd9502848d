#include "shell/application.h"

#include "shell/errors.h"
#include "shell/qt_user_dialogs.h"

#include <QMessageBox>

namespace kelvaro {

TApplication::TApplication(int& argc, char** argv)
  : QApplication(argc, argv), FExceptionHandler(&TApplication::ShowExceptionBox)
{
  // No display name: Qt would append it to every window title, and captions are the
  // windows' own texts.
  setApplicationName(QStringLiteral("Kelvaro"));
  SetApplicationExceptionHandler([this](const std::exception& e) { HandleException(e); });
}

TApplication::~TApplication()
{
  SetApplicationExceptionHandler(nullptr);
}

bool TApplication::notify(QObject* AReceiver, QEvent* AEvent)
{
  try {
    return QApplication::notify(AReceiver, AEvent);
  } catch (const std::exception& e) {
    HandleException(e);
  } catch (...) {
    HandleException(EBug(QStringLiteral("Unknown exception")));
  }
  return false;
}

void TApplication::SetExceptionHandler(TExceptionHandler AHandler)
{
  FExceptionHandler = AHandler ? std::move(AHandler) : TExceptionHandler(&TApplication::ShowExceptionBox);
}

void TApplication::ShowExceptionBox(const std::exception& AException)
{
  ShowMessageBox(nullptr, QMessageBox::Critical, ExceptionMessage(AException));
}

void TApplication::HandleException(const std::exception& AException)
{
  // The handler itself must not take the program down either.
  try {
    FExceptionHandler(AException);
  } catch (...) {
  }
}

} // namespace kelvaro
