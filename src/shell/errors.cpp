/*
 * Builds the program's exception texts and turns any std::exception into display text. It also
 * holds one process-wide handler, which ApplicationHandleException calls; when no handler is set,
 * it falls back to an error box from UserDialogs().
 */
#include "shell/errors.h"

#include "shell/user_dialogs.h"

namespace kelvaro {

Exception::Exception(const QString& AMessage) : FMessage(AMessage), FWhat(AMessage.toUtf8()) {}

EError::EError(const QString& AText) : Exception(QStringLiteral("Error: ") + AText) {}

EBug::EBug(const QString& AText) : Exception(QStringLiteral("Bug: ") + AText) {}

QString ExceptionMessage(const std::exception& AException)
{
  // The program's own exceptions keep their full QString. Others only have their what() bytes,
  // which are read as UTF-8.
  if (const auto* own = dynamic_cast<const Exception*>(&AException))
    return own->Message();
  return QString::fromUtf8(AException.what());
}

namespace {
TApplicationExceptionHandler& applicationExceptionHandler()
{
  // Function-local, so the handler exists on first use, whatever order the program's static
  // objects start in.
  static TApplicationExceptionHandler handler;
  return handler;
}
} // namespace

void SetApplicationExceptionHandler(TApplicationExceptionHandler AHandler)
{
  applicationExceptionHandler() = std::move(AHandler);
}

void ApplicationHandleException(const std::exception& AException)
{
  try {
    if (applicationExceptionHandler())
      applicationExceptionHandler()(AException);
    else
      UserDialogs().ShowError(ExceptionMessage(AException));
  } catch (...) {
    // Reporting must not fail the caller, which is going on with its next step.
  }
}

} // namespace kelvaro
