#pragma once

#include <QString>
#include <cstdint>
#include <set>

namespace kelvaro {

// Padding and length-prefixed text. A text longer than the width is kept whole.
QString PadLeft(const QString& AText, int AWidth);
QString PadRight(const QString& AText, int AWidth);
QString LengthPrefixedStr(const QString& AText);       // "5:hello"
QString CutLengthPrefixedStr(QString& AText);          // raises EConvertError on a bad prefix

// ABiggestUnit 0..4: milliseconds, seconds, minutes, hours, days.
QString MsecToTimeStr(uint32_t AMilliseconds, int ABiggestUnit);

// Cutting. Positions are in characters.
QString CutWord(const QString& ASeparator, QString& AText);
int CutInteger(const QString& ASeparator, QString& AText);  // EConvertError on a bad number
uint8_t CutHexByte(const QString& ASeparator, QString& AText); // EConvertError on a bad byte
QString TextBeforeChar(QChar AChar, const QString& AText);
QString CrToBlank(const QString& AText);
QString ZeroPad(int32_t ANumber, int AWidth);
QString ZeroPad(uint64_t ANumber, int AWidth);
QString NameWithNumber(const QString& AText, int ANumber);
uint16_t StrToWord(const QString& AText); // EConvertError unless 0..65535

// Hexadecimal and binary text; upper-case digits when writing.
QString ByteToHex(uint8_t AValue);
QString WordToHex(uint16_t AValue);
QString LongWordToHex(uint32_t AValue);
QString PointerToHex(const void* AValue);
QString BytesToHex(const uint8_t* ABytes, int ACount);
uint8_t HexDigitValue(QChar AChar); // 0..15, or 255 for any other character

// AErrorPos is 0 on success, else the 1-based position of the first bad character.
void HexToInt64(const QString& AText, uint64_t& AValue, int& AErrorPos);
void HexToLongWord(const QString& AText, uint32_t& AValue, int& AErrorPos);
void HexToByte(const QString& AText, uint8_t& AValue, int& AErrorPos);
void BinToUInt64(const QString& AText, uint64_t& AValue, int& AErrorPos);
QString UInt64ToBin(uint64_t AValue, int ADigits);
QString ByteToBin(uint8_t AValue, QChar ASeparator); // a null separator puts nothing between the nibbles

// Numbers.
uint8_t MinByte(uint8_t A, uint8_t B);
uint16_t MinWord(uint16_t A, uint16_t B);
uint32_t MinLongWord(uint32_t A, uint32_t B);
int MinInteger(int A, int B);
int MaxInteger(int A, int B);
uint32_t ClampLongWord(uint32_t AValue, uint32_t ALow, uint32_t AHigh);
int CompareByte(uint8_t A, uint8_t B);
int CompareSmallInt(int16_t A, int16_t B);
int CompareInteger(int A, int B);
int CompareLongWord(uint32_t A, uint32_t B);
int TwoLog(uint8_t AValue); // EBug unless a power of two
void ReverseBytes(void* ABuffer, int ALength);
QString ByteSetToStr(const std::set<uint8_t>& ASet); // "[0..2,5,7..8]"

// Every "&" doubled, for file names in menu captions.
QString EscapeAmpersands(const QString& AText);

} // namespace kelvaro
