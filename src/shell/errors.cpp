#include "shell/errors.h"

namespace kelvaro {

Exception::Exception(const QString& AMessage) : FMessage(AMessage), FWhat(AMessage.toUtf8()) {}

EError::EError(const QString& AText) : Exception(QStringLiteral("Error: ") + AText) {}

EBug::EBug(const QString& AText) : Exception(QStringLiteral("Bug: ") + AText) {}

QString ExceptionMessage(const std::exception& AException)
{
  if (const auto* own = dynamic_cast<const Exception*>(&AException))
    return own->Message();
  return QString::fromUtf8(AException.what());
}

} // namespace kelvaro
