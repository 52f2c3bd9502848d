/*
 * Exercises the text and number conversion helpers: padding, length-prefixed strings, millisecond
 * formatting, cutting pieces off the front of a string, hex and binary parsing, and small integer
 * helpers. The Cut functions take the text by reference and remove what they return, so repeated
 * calls walk through it, and on bad input they throw EConvertError. The parsers report an error
 * position: 0 means success, otherwise it is the 1-based position of the blamed character, or one
 * past the end when nothing but blanks is found.
 */
#include "shell/conversions.h"
#include "shell/errors.h"

#include <gtest/gtest.h>

using namespace kelvaro;

namespace {
// Builds each QString from UTF-8, so the expected texts can be written as plain literals.
QString S(const char* AText) { return QString::fromUtf8(AText); }
} // namespace

TEST(Padding, KeepsLongerTextWhole)
{
  EXPECT_EQ(PadLeft(S("7"), 3), S("  7"));
  EXPECT_EQ(PadRight(S("7"), 3), S("7  "));
  // Padding only ever adds blanks. A text already longer than the width comes back unchanged.
  EXPECT_EQ(PadLeft(S("1234"), 3), S("1234"));
  EXPECT_EQ(PadRight(S("1234"), 3), S("1234"));
}

TEST(LengthPrefixedText, RoundTripsAndCutsOnlyItsOwnPart)
{
  // The format is the decimal length, a colon, then exactly that many characters. So "a:b c"
  // becomes "5:a:b c": its inner colon is counted content, not a separator. An empty string is
  // just "0:".
  QString text = LengthPrefixedStr(S("a:b c")) + LengthPrefixedStr(QString()) + S("rest");
  EXPECT_EQ(text, S("5:a:b c0:rest"));
  // Each cut removes the prefix and the content from the front, so the second call sees "0:rest".
  EXPECT_EQ(CutLengthPrefixedStr(text), S("a:b c"));
  EXPECT_EQ(CutLengthPrefixedStr(text), QString());
  EXPECT_EQ(text, S("rest"));
  // No number in front of a colon, a negative one, or no colon at all (a bare number is not a
  // length prefix): the conversion error, and the text stays as it was.
  for (const char* text : {"x:abc", ":abc", "-1:abc", "12", "3"}) {
    QString bad = S(text);
    EXPECT_THROW(CutLengthPrefixedStr(bad), EConvertError) << text;
    EXPECT_EQ(bad, S(text));
  }
}

TEST(MsecToTimeStr, EachBiggestUnit)
{
  // 1 day, 2 hours, 3 minutes, 4 seconds, 5 milliseconds
  const uint32_t ms = ((((1 * 24 + 2) * 60 + 3) * 60) + 4) * 1000 + 5;
  struct Row {
    int unit;
    const char* expected;
  };
  // unit picks the biggest unit shown: 0 gives raw milliseconds, 1 seconds, 2 minutes (1563, with
  // hours folded in), 3 hours (26, with days folded in), 4 days. Smaller fields are padded to two
  // digits, and milliseconds to three.
  const Row rows[] = {
    {0, "93784005"}, {1, "93784.005"}, {2, "1563:04.005"}, {3, "26:03:04.005"}, {4, "1:02:03:04.005"},
  };
  for (const Row& row : rows)
    EXPECT_EQ(MsecToTimeStr(ms, row.unit), S(row.expected)) << "unit " << row.unit;
  EXPECT_EQ(MsecToTimeStr(0, 4), S("0:00:00:00.000"));
  // The largest 32-bit count, 4294967295 ms, shows as seconds without overflowing.
  EXPECT_EQ(MsecToTimeStr(0xFFFFFFFFu, 1), S("4294967.295"));
}

TEST(Cutting, WordsIntegersAndHexBytes)
{
  // CutWord splits at the whole separator ", " rather than at either of its characters. When the
  // separator is absent, it returns the rest and empties the text.
  QString text = S("ab, cd, ef");
  EXPECT_EQ(CutWord(S(", "), text), S("ab"));
  EXPECT_EQ(text, S("cd, ef"));
  EXPECT_EQ(CutWord(S(";"), text), S("cd, ef"));
  EXPECT_TRUE(text.isEmpty());

  QString numbers = S("12/-3/x");
  // The first two cuts remove "12/" and then "-3/". The remaining "x" throws with the message
  // checked below.
  EXPECT_EQ(CutInteger(S("/"), numbers), 12);
  EXPECT_EQ(CutInteger(S("/"), numbers), -3);
  try {
    CutInteger(S("/"), numbers);
    FAIL() << "x is no integer";
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), S("'x' is not a valid integer value"));
  }

  QString hex = S("   f0 7G");
  // Despite the three leading blanks, the first cut yields 0xF0 from the lower-case "f0".
  EXPECT_EQ(CutHexByte(S(" "), hex), 0xF0);
  try {
    CutHexByte(S(" "), hex);
    FAIL() << "7G is no byte";
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), S("'7G' is not a valid integer value"));
  }
}

TEST(Cutting, SmallTextHelpers)
{
  // Stops at the first '=', and returns the whole text when there is none.
  EXPECT_EQ(TextBeforeChar(QLatin1Char('='), S("Key=Value=2")), S("Key"));
  EXPECT_EQ(TextBeforeChar(QLatin1Char('='), S("Key")), S("Key"));
  // Each carriage return becomes one blank and line feeds stay, so the length does not change.
  EXPECT_EQ(CrToBlank(S("F0\r\n41\r")), S("F0 \n41 "));
  EXPECT_EQ(ZeroPad(int32_t(7), 3), S("007"));
  // Zero padding counts digits only, so the minus sign comes before three padded digits.
  EXPECT_EQ(ZeroPad(int32_t(-7), 3), S("-007"));
  // A number longer than the width is printed whole.
  EXPECT_EQ(ZeroPad(uint64_t(18446744073709551615u), 3), S("18446744073709551615"));
  EXPECT_EQ(NameWithNumber(S("Monitor"), 2), S("Monitor(2)"));
  EXPECT_EQ(StrToWord(S("65535")), 65535);
  // StrToWord accepts only 0..65535. Values out of range, negative text and empty text all throw.
  EXPECT_THROW(StrToWord(S("65536")), EConvertError);
  EXPECT_THROW(StrToWord(S("-1")), EConvertError);
  EXPECT_THROW(StrToWord(QString()), EConvertError);
  // Each & is doubled, since Qt labels and menus show && as one literal ampersand.
  EXPECT_EQ(EscapeAmpersands(S("Rock & Roll&.stp")), S("Rock && Roll&&.stp"));
}

TEST(HexText, Writing)
{
  EXPECT_EQ(ByteToHex(0x0A), S("0A"));
  EXPECT_EQ(WordToHex(0xBEEF), S("BEEF"));
  // The widths are fixed at two, four, eight and sixteen upper-case digits. BytesToHex puts blanks
  // only between bytes.
  EXPECT_EQ(LongWordToHex(0x12AB), S("000012AB"));
  EXPECT_EQ(PointerToHex(nullptr), S("0000000000000000"));
  const uint8_t bytes[] = {0xF0, 0x7E, 0x00, 0xF7};
  EXPECT_EQ(BytesToHex(bytes, 4), S("F0 7E 00 F7"));
  EXPECT_EQ(BytesToHex(bytes, 0), QString());
}

TEST(HexText, DigitValues)
{
  EXPECT_EQ(HexDigitValue(QLatin1Char('0')), 0);
  EXPECT_EQ(HexDigitValue(QLatin1Char('9')), 9);
  EXPECT_EQ(HexDigitValue(QLatin1Char('a')), 10);
  EXPECT_EQ(HexDigitValue(QLatin1Char('F')), 15);
  // Anything other than 0-9, a-f or A-F gives 255, a value no hex digit has.
  EXPECT_EQ(HexDigitValue(QLatin1Char('g')), 255);
  EXPECT_EQ(HexDigitValue(QLatin1Char(' ')), 255);
  EXPECT_EQ(HexDigitValue(QChar(0x0660)), 255); // an Arabic-Indic zero is no hexadecimal digit
}

TEST(HexText, ReadingWithErrorPositions)
{
  struct Row {
    const char* text;
    uint64_t value;
    int errorPos;
  };
  const Row rows[] = {
    {"0", 0, 0},
    {"  fF", 0xFF, 0},
    {"FFFFFFFFFFFFFFFF", 0xFFFFFFFFFFFFFFFFu, 0},
    {"0000000000000001", 1, 0},
    {"", 0, 1},
    {"   ", 0, 4},
    {"  1G", 0, 4},
    {"1 2", 0, 2},
    {"$FF", 0, 1},
    {"  11111111111111111", 0, 3}, // 17 digits: the first digit is blamed
  };
  for (const Row& row : rows) {
    uint64_t value = 99;
    int errorPos = -1;
    // value starts at 99 and errorPos at -1, so a call that left them untouched would fail. The
    // value is checked only for rows that expect no error.
    HexToInt64(S(row.text), value, errorPos);
    EXPECT_EQ(errorPos, row.errorPos) << '"' << row.text << '"';
    if (row.errorPos == 0) {
      EXPECT_EQ(value, row.value) << '"' << row.text << '"';
    }
  }
}

// A value too big for the narrower type is reported at position 1, whatever blanks come before it.
// A bad character keeps its own position, as 'x' at 2 shows, and "0F0" fits a byte because its
// leading zero adds nothing.
TEST(HexText, NarrowReadersRejectBigValuesAtPositionOne)
{
  uint32_t longWord = 0;
  uint8_t byte = 0;
  int errorPos = -1;
  HexToLongWord(S("FFFFFFFF"), longWord, errorPos);
  EXPECT_EQ(errorPos, 0);
  EXPECT_EQ(longWord, 0xFFFFFFFFu);
  HexToLongWord(S("  100000000"), longWord, errorPos);
  EXPECT_EQ(errorPos, 1);
  HexToByte(S("0F0"), byte, errorPos);
  EXPECT_EQ(errorPos, 0);
  EXPECT_EQ(byte, 0xF0);
  HexToByte(S("100"), byte, errorPos);
  EXPECT_EQ(errorPos, 1);
  HexToByte(S("1x"), byte, errorPos);
  EXPECT_EQ(errorPos, 2);
}

TEST(BinaryText, ReadingAndWriting)
{
  uint64_t value = 0;
  int errorPos = -1;
  // Binary parsing follows the same rules: leading blanks are skipped, '2' is blamed at position
  // 3, blanks alone are blamed one past the end, and 65 digits, too wide for 64 bits, are reported
  // at 1.
  BinToUInt64(S(" 101"), value, errorPos);
  EXPECT_EQ(errorPos, 0);
  EXPECT_EQ(value, 5u);
  BinToUInt64(S("102"), value, errorPos);
  EXPECT_EQ(errorPos, 3);
  BinToUInt64(S("  "), value, errorPos);
  EXPECT_EQ(errorPos, 3);
  BinToUInt64(QString(64, QLatin1Char('1')), value, errorPos);
  EXPECT_EQ(errorPos, 0);
  EXPECT_EQ(value, ~uint64_t(0));
  BinToUInt64(QString(65, QLatin1Char('1')), value, errorPos);
  EXPECT_EQ(errorPos, 1);

  // The second argument is a minimum digit count: 0 still yields "0", 5 is padded to 8 digits, and
  // 0x1FF keeps all nine digits.
  EXPECT_EQ(UInt64ToBin(0, 0), S("0"));
  EXPECT_EQ(UInt64ToBin(5, 8), S("00000101"));
  EXPECT_EQ(UInt64ToBin(0x1FF, 4), S("111111111"));
  // The separator goes between the two nibbles, and a null QChar means no separator.
  EXPECT_EQ(ByteToBin(0x5F, QLatin1Char(' ')), S("0101 1111"));
  EXPECT_EQ(ByteToBin(0x5F, QChar()), S("01011111"));
}

TEST(Numbers, MinimaClampAndCompare)
{
  EXPECT_EQ(MinByte(3, 200), 3);
  EXPECT_EQ(MinWord(65535, 2), 2);
  EXPECT_EQ(MinLongWord(0xFFFFFFFF, 7), 7u);
  EXPECT_EQ(MinInteger(-1, 1), -1);
  EXPECT_EQ(MaxInteger(-1, 1), 1);
  EXPECT_EQ(ClampLongWord(5, 10, 20), 10u);
  EXPECT_EQ(ClampLongWord(25, 10, 20), 20u);
  EXPECT_EQ(ClampLongWord(15, 10, 20), 15u);
  // The Compare functions return -1, 0 or 1. CompareLongWord reads 0x80000000 as unsigned, so it
  // ranks above 1.
  EXPECT_EQ(CompareByte(200, 100), 1);
  EXPECT_EQ(CompareSmallInt(-5, 5), -1);
  EXPECT_EQ(CompareInteger(4, 4), 0);
  EXPECT_EQ(CompareLongWord(0x80000000u, 1), 1);
}

// TwoLog gives n for 1 << n. It throws EBug for 0 and for bytes like 3, 6 and 255 that have
// several bits set.
TEST(Numbers, TwoLogOnlyForPowersOfTwo)
{
  for (int n = 0; n < 8; ++n)
    EXPECT_EQ(TwoLog(uint8_t(1u << n)), n);
  for (int b : {0, 3, 6, 255}) {
    try {
      TwoLog(uint8_t(b));
      FAIL() << b;
    } catch (const EBug& e) {
      EXPECT_EQ(e.Message(), S("Bug: Invalid argument to 2log"));
    }
  }
}

TEST(Numbers, ReverseBytesAndByteSets)
{
  uint8_t bytes[] = {1, 2, 3, 4, 5};
  // Only the first four bytes are reversed, because the fifth lies outside the count.
  ReverseBytes(bytes, 4);
  EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 5), (std::vector<uint8_t>{4, 3, 2, 1, 5}));
  // Runs of two or more consecutive values print as a..b, and other values print alone.
  EXPECT_EQ(ByteSetToStr({0, 1, 2, 5, 7, 8}), S("[0..2,5,7..8]"));
  EXPECT_EQ(ByteSetToStr({}), S("[]"));
  EXPECT_EQ(ByteSetToStr({255}), S("[255]"));
  EXPECT_EQ(ByteSetToStr({0, 254, 255}), S("[0,254..255]"));
}
