/*
 * Converts TVersion to and from dotted text and builds the program's own version from build-time
 * numbers; the strict parse reads VersionToStr's output back to the same value.
 */
#include "shell/version.h"

#include "shell/errors.h"

namespace kelvaro {

QString VersionToStr(TVersion AVersion)
{
  QString result = QStringLiteral("%1.%2.%3").arg(VersionMajor(AVersion)).arg(VersionMinor(AVersion)).arg(VersionRelease(AVersion));
  if (VersionBuild(AVersion) != 0)
    result += QLatin1Char('.') + QString::number(VersionBuild(AVersion));
  return result;
}

TVersion StrToVersion(const QString& AStr)
{
  const auto invalid = [&AStr] { return EConvertError(QStringLiteral("'%1' is not a valid version").arg(AStr)); };
  TVersion result = 0;
  qsizetype pos = 0;
  for (int field = 0;; ++field) {
    if (field == 4) // a fourth "."
      throw invalid();
    const qsizetype dot = AStr.indexOf(QLatin1Char('.'), pos);
    const qsizetype end = dot < 0 ? AStr.size() : dot;
    // Every piece is plain decimal digits: an empty text, two dots in a row or a trailing dot fail.
    if (end == pos)
      throw invalid();
    uint32_t number = 0;
    for (qsizetype i = pos; i < end; ++i) {
      const char16_t c = AStr[i].unicode();
      if (c < u'0' || c > u'9')
        throw invalid();
      number = number * 10 + (c - u'0');
      // Checked after each digit, so "65536" fails on its last digit; leading zeros are accepted.
      if (number > 0xFFFF)
        throw invalid();
    }
    // Field 0 lands in bits 63..48, field 3 in 15..0: "2.5" is major 2, minor 5, the rest 0.
    result |= TVersion(number) << (48 - 16 * field);
    if (dot < 0)
      return result;
    pos = dot + 1;
  }
}

TVersion ProgramVersion()
{
  return MakeVersion(KELVARO_VERSION_MAJOR, KELVARO_VERSION_MINOR, KELVARO_VERSION_PATCH, 0);
}

} // namespace kelvaro
