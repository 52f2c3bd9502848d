/*
 * Text and number conversions: padding, cutting words and numbers off the front of a string,
 * hexadecimal and binary reading and writing, and small comparisons. The Cut functions take the
 * text by reference and remove what they read together with its separator, so repeated calls walk
 * along a line. The hex and binary readers share ReadDigits and report a 1-based error position
 * instead of throwing, while CutHexByte, CutInteger, CutLengthPrefixedStr and StrToWord turn bad
 * input into EConvertError.
 */
#include "shell/conversions.h"

#include "shell/errors.h"

#include <algorithm>

namespace kelvaro {

namespace {

QString NotAValidInteger(const QString& APiece)
{
  return QLatin1Char('\'') + APiece + QStringLiteral("' is not a valid integer value");
}

// Counts only spaces, not tabs; returns the text's size when it is blank throughout.
int FirstNonBlank(const QString& AText)
{
  int i = 0;
  while (i < AText.size() && AText[i] == QLatin1Char(' '))
    ++i;
  return i;
}

// Shared by the hexadecimal and binary readers: leading blanks, then 1..AMaxDigits digits of
// the given radix. Error positions are 1-based in the original text.
void ReadDigits(const QString& AText, int ARadix, int AMaxDigits, uint64_t& AValue, int& AErrorPos)
{
  AValue = 0;
  const int first = FirstNonBlank(AText);
  // An empty or all-blank text fails one past its end, so "  " reports position 3.
  if (first == AText.size()) {
    AErrorPos = AText.size() + 1;
    return;
  }
  uint64_t value = 0;
  for (int i = first; i < AText.size(); ++i) {
    const uint8_t digit = HexDigitValue(AText[i]);
    // The character is checked before the length, so a bad character is reported where it stands;
    // trailing blanks count as bad, so "1F " fails at 3.
    if (digit >= ARadix) {
      AErrorPos = i + 1;
      return;
    }
    // One digit more than allowed fails at the first digit. The limit also keeps value from
    // overflowing, as 16 hex or 64 binary digits fill exactly 64 bits.
    if (i - first == AMaxDigits) {
      AErrorPos = first + 1;
      return;
    }
    value = value * ARadix + digit;
  }
  AValue = value;
  AErrorPos = 0;
}

QString Hex(uint64_t AValue, int ADigits)
{
  return QString::number(AValue, 16).toUpper().rightJustified(ADigits, QLatin1Char('0'));
}

} // namespace

QString PadLeft(const QString& AText, int AWidth)
{
  return AText.rightJustified(AWidth, QLatin1Char(' '));
}

QString PadRight(const QString& AText, int AWidth)
{
  return AText.leftJustified(AWidth, QLatin1Char(' '));
}

QString LengthPrefixedStr(const QString& AText)
{
  return QString::number(AText.size()) + QLatin1Char(':') + AText;
}

QString CutLengthPrefixedStr(QString& AText)
{
  // Without a colon there is no number in front of one: "12" must not pass as 12 characters.
  const int colon = AText.indexOf(QLatin1Char(':'));
  const QString countText = colon < 0 ? QString() : AText.left(colon);
  bool ok = false;
  const int count = countText.toInt(&ok);
  if (!ok || count < 0)
    throw EConvertError(NotAValidInteger(countText));
  const QString result = AText.mid(colon + 1, count);
  // If the count exceeds what follows the colon, mid returns the shorter rest and only that much
  // is removed.
  AText.remove(0, colon + 1 + result.size());
  return result;
}

QString MsecToTimeStr(uint32_t AMilliseconds, int ABiggestUnit)
{
  if (ABiggestUnit <= 0)
    return QString::number(AMilliseconds);
  // Units from the smallest: milliseconds, seconds, minutes, hours, days.
  static constexpr uint32_t kPerNext[] = {1000, 60, 60, 24};
  // Counts above 4 act as 4, and the biggest unit is neither padded nor wrapped: 3723456 with
  // ABiggestUnit 3 builds ".456", ":03", ":02" and leaves 1, giving "1:02:03.456"; with
  // ABiggestUnit 1, 61500 gives "61.500".
  const int units = std::min(ABiggestUnit, 4);
  uint32_t rest = AMilliseconds;
  QString result;
  for (int unit = 0; unit < units; ++unit) {
    const uint32_t part = rest % kPerNext[unit];
    rest /= kPerNext[unit];
    const QString digits = QString::number(part).rightJustified(unit == 0 ? 3 : 2, QLatin1Char('0'));
    result = (unit == 0 ? QStringLiteral(".") : QStringLiteral(":")) + digits + result;
  }
  return QString::number(rest) + result;
}

QString CutWord(const QString& ASeparator, QString& AText)
{
  // An empty or absent separator takes the whole text and empties AText; otherwise "a,b" cut at
  // "," yields "a" and leaves "b".
  const int at = ASeparator.isEmpty() ? -1 : AText.indexOf(ASeparator);
  if (at < 0) {
    QString all = AText;
    AText.clear();
    return all;
  }
  const QString word = AText.left(at);
  AText.remove(0, at + ASeparator.size());
  return word;
}

int CutInteger(const QString& ASeparator, QString& AText)
{
  const QString piece = CutWord(ASeparator, AText);
  bool ok = false;
  const int value = piece.trimmed().toInt(&ok);
  // Comparing with the trimmed size rejects any piece with surrounding blanks, such as " 12".
  if (!ok || piece.trimmed().size() != piece.size())
    throw EConvertError(NotAValidInteger(piece));
  return value;
}

uint8_t CutHexByte(const QString& ASeparator, QString& AText)
{
  // Leading blanks go before the cut, so with a blank separator "  7F 10" yields "7F" rather than
  // an empty word.
  AText.remove(0, FirstNonBlank(AText));
  const QString piece = CutWord(ASeparator, AText);
  uint8_t value = 0;
  int errorPos = 0;
  HexToByte(piece, value, errorPos);
  if (errorPos != 0)
    throw EConvertError(NotAValidInteger(piece));
  return value;
}

QString TextBeforeChar(QChar AChar, const QString& AText)
{
  const int at = AText.indexOf(AChar);
  return at < 0 ? AText : AText.left(at);
}

QString CrToBlank(const QString& AText)
{
  QString result = AText;
  result.replace(QLatin1Char('\r'), QLatin1Char(' '));
  return result;
}

QString ZeroPad(int32_t ANumber, int AWidth)
{
  // Negating in 64 bits keeps INT32_MIN from overflowing; the width counts digits only, so
  // ZeroPad(-5, 3) gives "-005".
  const QString digits = QString::number(ANumber < 0 ? -int64_t(ANumber) : int64_t(ANumber))
                           .rightJustified(AWidth, QLatin1Char('0'));
  return ANumber < 0 ? QLatin1Char('-') + digits : digits;
}

QString ZeroPad(uint64_t ANumber, int AWidth)
{
  return QString::number(ANumber).rightJustified(AWidth, QLatin1Char('0'));
}

QString NameWithNumber(const QString& AText, int ANumber)
{
  return AText + QLatin1Char('(') + QString::number(ANumber) + QLatin1Char(')');
}

uint16_t StrToWord(const QString& AText)
{
  bool ok = false;
  const uint value = AText.toUInt(&ok);
  // Surrounding blanks are rejected as in CutInteger, and anything above 65535 fails before the
  // narrowing cast.
  if (!ok || value > 65535 || AText.trimmed().size() != AText.size())
    throw EConvertError(NotAValidInteger(AText));
  return uint16_t(value);
}

QString ByteToHex(uint8_t AValue) { return Hex(AValue, 2); }
QString WordToHex(uint16_t AValue) { return Hex(AValue, 4); }
QString LongWordToHex(uint32_t AValue) { return Hex(AValue, 8); }
QString PointerToHex(const void* AValue) { return Hex(reinterpret_cast<uintptr_t>(AValue), 16); }

QString BytesToHex(const uint8_t* ABytes, int ACount)
{
  if (ACount <= 0)
    return QString();
  // Written in place: this turns whole .syx files into text.
  static constexpr char16_t digits[] = u"0123456789ABCDEF";
  // Two digits per byte plus a blank between bytes: 3 bytes need 8 characters, as in "01 A2 FF".
  // The check above keeps this size from going negative.
  QString result(qsizetype(ACount) * 3 - 1, Qt::Uninitialized);
  QChar* out = result.data();
  for (int i = 0; i < ACount; ++i) {
    if (i > 0)
      *out++ = QLatin1Char(' ');
    *out++ = QChar(digits[ABytes[i] >> 4]);
    *out++ = QChar(digits[ABytes[i] & 0x0F]);
  }
  return result;
}

uint8_t HexDigitValue(QChar AChar)
{
  const char16_t c = AChar.unicode();
  if (c >= u'0' && c <= u'9')
    return uint8_t(c - u'0');
  if (c >= u'A' && c <= u'F')
    return uint8_t(c - u'A' + 10);
  if (c >= u'a' && c <= u'f')
    return uint8_t(c - u'a' + 10);
  // 255 is not below any radix ReadDigits uses, so it rejects the character.
  return 255;
}

void HexToInt64(const QString& AText, uint64_t& AValue, int& AErrorPos)
{
  ReadDigits(AText, 16, 16, AValue, AErrorPos);
}

void HexToLongWord(const QString& AText, uint32_t& AValue, int& AErrorPos)
{
  uint64_t value = 0;
  HexToInt64(AText, value, AErrorPos);
  AValue = 0;
  // A value that fits 64 bits but not the target fails at position 1 and yields 0.
  if (AErrorPos == 0 && value > 0xFFFFFFFFu)
    AErrorPos = 1;
  if (AErrorPos == 0)
    AValue = uint32_t(value);
}

void HexToByte(const QString& AText, uint8_t& AValue, int& AErrorPos)
{
  uint64_t value = 0;
  HexToInt64(AText, value, AErrorPos);
  AValue = 0;
  if (AErrorPos == 0 && value > 0xFF)
    AErrorPos = 1;
  if (AErrorPos == 0)
    AValue = uint8_t(value);
}

void BinToUInt64(const QString& AText, uint64_t& AValue, int& AErrorPos)
{
  ReadDigits(AText, 2, 64, AValue, AErrorPos);
}

QString UInt64ToBin(uint64_t AValue, int ADigits)
{
  // At least one digit is written, so 0 with ADigits 0 gives "0"; longer numbers are kept whole.
  return QString::number(AValue, 2).rightJustified(std::max(1, ADigits), QLatin1Char('0'));
}

QString ByteToBin(uint8_t AValue, QChar ASeparator)
{
  // Each nibble gets four digits: 0xA5 with a blank separator gives "1010 0101".
  QString result = UInt64ToBin(AValue >> 4, 4);
  if (!ASeparator.isNull())
    result += ASeparator;
  return result + UInt64ToBin(AValue & 0x0F, 4);
}

uint8_t MinByte(uint8_t A, uint8_t B) { return std::min(A, B); }
uint16_t MinWord(uint16_t A, uint16_t B) { return std::min(A, B); }
uint32_t MinLongWord(uint32_t A, uint32_t B) { return std::min(A, B); }
int MinInteger(int A, int B) { return std::min(A, B); }
int MaxInteger(int A, int B) { return std::max(A, B); }

uint32_t ClampLongWord(uint32_t AValue, uint32_t ALow, uint32_t AHigh)
{
  if (AValue < ALow)
    return ALow;
  if (AValue > AHigh)
    return AHigh;
  return AValue;
}

namespace {
template <class T> int Compare(T A, T B) { return A < B ? -1 : (A > B ? 1 : 0); }
} // namespace

int CompareByte(uint8_t A, uint8_t B) { return Compare(A, B); }
int CompareSmallInt(int16_t A, int16_t B) { return Compare(A, B); }
int CompareInteger(int A, int B) { return Compare(A, B); }
int CompareLongWord(uint32_t A, uint32_t B) { return Compare(A, B); }

int TwoLog(uint8_t AValue)
{
  // 8 gives 3; 0 or any number with more than one bit set, such as 6, raises EBug.
  for (int n = 0; n < 8; ++n)
    if (AValue == (1u << n))
      return n;
  throw EBug(QStringLiteral("Invalid argument to 2log"));
}

void ReverseBytes(void* ABuffer, int ALength)
{
  auto* bytes = static_cast<uint8_t*>(ABuffer);
  // A negative length reverses nothing.
  std::reverse(bytes, bytes + std::max(0, ALength));
}

QString ByteSetToStr(const std::set<uint8_t>& ASet)
{
  QString result = QStringLiteral("[");
  auto it = ASet.begin();
  while (it != ASet.end()) {
    // Ints so that last + 1 cannot wrap at 255. For {0,1,2,5,7,8} the runs give "[0..2,5,7..8]";
    // an empty set gives "[]".
    const int first = *it;
    int last = first;
    while (++it != ASet.end() && *it == last + 1)
      last = *it;
    if (result.size() > 1)
      result += QLatin1Char(',');
    result += QString::number(first);
    if (last != first)
      result += QStringLiteral("..") + QString::number(last);
  }
  return result + QLatin1Char(']');
}

QString EscapeAmpersands(const QString& AText)
{
  QString result = AText;
  result.replace(QLatin1Char('&'), QStringLiteral("&&"));
  return result;
}

} // namespace kelvaro
