#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <exception>

namespace kelvaro {

// Root of every exception the program raises. Carries the text shown to the user.
class Exception : public std::exception {
public:
  explicit Exception(const QString& AMessage);

  const QString& Message() const noexcept { return FMessage; }
  const char* what() const noexcept override { return FWhat.constData(); }

private:
  QString FMessage;
  QByteArray FWhat; // UTF-8 copy that lives as long as the exception
};

// Failures meant for the user: "Error: " + text.
class EError : public Exception {
public:
  explicit EError(const QString& AText);
};

// Internal inconsistencies: "Bug: " + text.
class EBug : public Exception {
public:
  explicit EBug(const QString& AText);
};

// What the platform raises on its own: the text stands as it is.
class EConvertError : public Exception {
public:
  using Exception::Exception;
};
class EInOutError : public Exception {
public:
  using Exception::Exception;
};
class EListError : public Exception {
public:
  using Exception::Exception;
};
class ERangeError : public Exception {
public:
  ERangeError() : Exception(QStringLiteral("Range check error")) {}
  using Exception::Exception;
};
class EReadError : public Exception {
public:
  EReadError() : Exception(QStringLiteral("Stream read error")) {}
  using Exception::Exception;
};

// Text of any exception, for error boxes and the command-line tool.
QString ExceptionMessage(const std::exception& AException);

// The program's exception handler, for code that must report an error and go on (one failing
// device among many, one failing message handler). The GUI routes it to the MIDI error log or
// an error box; until something is installed, the error is shown through UserDialogs().
using TApplicationExceptionHandler = std::function<void(const std::exception&)>;
void SetApplicationExceptionHandler(TApplicationExceptionHandler AHandler);
// Never raises.
void ApplicationHandleException(const std::exception& AException);

} // namespace kelvaro
