/*
 * Tests the single setup items, each of which ties one variable to the text of one setup line:
 * SetValueStr parses a text into that variable and returns whether it accepted it, and GetValueStr
 * formats the variable's current value. The cases cover the number kinds with their ranges,
 * colours, points, boolean arrays, strings, the slots of a used-string list, the fixed group sets
 * of each file kind and the day numbers with their replaceable clock. An item works on the
 * variable it was given, so each case builds fresh variables with known start values and a
 * rejected text shows as an unchanged variable.
 */
#include "shell/errors.h"
#include "shell/setup.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <ostream>

// Lets gtest print QString values in failure messages as quoted text; setup_test.cpp declares this
// same function and relies on this definition.
void PrintTo(const QString& AStr, std::ostream* AOut)
{
  *AOut << '"' << AStr.toStdString() << '"';
}

using namespace kelvaro;

namespace {

// One variable per number kind, each starting at a value no case below writes, so that a
// rejected text shows as the unchanged start value.
struct TNumberVariables {
  int64_t Int64 = 5;
  int32_t Integer = 5;
  uint32_t LongWord = 5;
  uint16_t Word = 5;
  uint8_t Byte = 5;
  bool Boolean = true;
  uint8_t Frequency = 5;
  int64_t LastCheck = 5;
};

// Builds the item for a kind name over the matching field of AVariables, named after the kind and
// in group 0; an unknown name gives nullptr, which the caller's ASSERT_TRUE reports.
std::unique_ptr<TSetupNumber> MakeNumberItem(const QString& AKind, TNumberVariables& AVariables)
{
  if (AKind == QLatin1String("Int64"))
    return std::make_unique<TSetupInt64>(AKind, 0, &AVariables.Int64);
  if (AKind == QLatin1String("Integer"))
    return std::make_unique<TSetupInteger>(AKind, 0, &AVariables.Integer);
  if (AKind == QLatin1String("LongWord"))
    return std::make_unique<TSetupLongWord>(AKind, 0, &AVariables.LongWord);
  if (AKind == QLatin1String("Word"))
    return std::make_unique<TSetupWord>(AKind, 0, &AVariables.Word);
  if (AKind == QLatin1String("Byte"))
    return std::make_unique<TSetupByte>(AKind, 0, &AVariables.Byte);
  if (AKind == QLatin1String("Boolean"))
    return std::make_unique<TSetupBoolean>(AKind, 0, &AVariables.Boolean);
  // As the setup registers "UpdateFrequency" and "UpdateLastCheck".
  if (AKind == QLatin1String("Frequency"))
    return std::make_unique<TSetupByte>(AKind, 0, &AVariables.Frequency, 1, 99);
  // -1 is the lowest value accepted, with the whole positive int64 range above it, so only -2 and
  // below are rejected.
  if (AKind == QLatin1String("LastCheck"))
    return std::make_unique<TSetupInt64>(AKind, 0, &AVariables.LastCheck, -1, std::numeric_limits<int64_t>::max());
  return nullptr;
}

} // namespace

TEST(SetupItems, NumbersParseTrimmedSignedDecimalWithinTheirRange)
{
  struct Case {
    const char* Kind;
    const char* Text;
    const char* Written; // after SetValueStr; the start value "5" ("1" for Boolean) when rejected
    bool Accepted;
  };
  // Only optionally signed decimal digits, trimmed of blanks, within the item's range are
  // accepted; an overflow by one, a hex prefix, an exponent, an inner blank, a stray sign and a
  // non-ASCII digit are all rejected, while leading zeros and -0 are allowed.
  const Case cases[] = {
    {"Int64", "9223372036854775807", "9223372036854775807", true},
    {"Int64", "-9223372036854775808", "-9223372036854775808", true},
    {"Int64", "9223372036854775808", "5", false},
    {"Int64", "-9223372036854775809", "5", false},
    {"Int64", "99999999999999999999999", "5", false},
    {"Int64", " \t42  ", "42", true},
    {"Int64", "+7", "7", true},
    {"Int64", "007", "7", true},
    {"Int64", "-0", "0", true},
    {"Int64", "", "5", false},
    {"Int64", "   ", "5", false},
    {"Int64", "-", "5", false},
    {"Int64", "+-1", "5", false},
    {"Int64", "4 2", "5", false},
    {"Int64", "42x", "5", false},
    {"Int64", "0x10", "5", false},
    {"Int64", "$10", "5", false},
    {"Int64", "1e3", "5", false},
    {"Int64", "\xd9\xa3", "5", false}, // ARABIC-INDIC DIGIT THREE
    {"Integer", "2147483647", "2147483647", true},
    {"Integer", "-2147483648", "-2147483648", true},
    {"Integer", "2147483648", "5", false},
    {"Integer", "-2147483649", "5", false},
    {"LongWord", "4294967295", "4294967295", true},
    {"LongWord", "0", "0", true},
    {"LongWord", "4294967296", "5", false},
    {"LongWord", "-1", "5", false},
    {"Word", "65535", "65535", true},
    {"Word", "65536", "5", false},
    {"Byte", "255", "255", true},
    {"Byte", "256", "5", false},
    {"Byte", "-1", "5", false},
    {"Boolean", " 0 ", "0", true},
    {"Boolean", "1", "1", true},
    {"Boolean", "2", "1", false},
    {"Boolean", "-1", "1", false},
    {"Boolean", "true", "1", false},
    {"Frequency", "1", "1", true},
    {"Frequency", "99", "99", true},
    {"Frequency", "0", "5", false},
    {"Frequency", "100", "5", false},
    {"LastCheck", "-1", "-1", true},
    {"LastCheck", "-2", "5", false},
  };
  for (const Case& c : cases) {
    // Fresh variables for each case, so every text is judged against the start value 5, or true
    // for Boolean.
    TNumberVariables variables;
    const auto item = MakeNumberItem(QString::fromLatin1(c.Kind), variables);
    ASSERT_TRUE(item) << c.Kind;
    const QString text = QString::fromUtf8(c.Text);
    // Both the return value and the formatted variable are checked, so an item that writes a value
    // but reports failure, or the reverse, fails a case.
    EXPECT_EQ(item->SetValueStr(text), c.Accepted) << c.Kind << " '" << c.Text << "'";
    EXPECT_EQ(item->GetValueStr(), QString::fromLatin1(c.Written)) << c.Kind << " '" << c.Text << "'";
  }
}

TEST(SetupItems, RangeMustFitTheVariable)
{
  uint8_t byte = 0;
  int32_t integer = 0;
  // A range must fit the variable's type and have its minimum not above its maximum: 256 is too
  // big for a byte, 10 to 9 is reversed and -2147483649 is below int32; a one-value range such as
  // 7 to 7 is allowed.
  EXPECT_THROW(TSetupByte(QStringLiteral("B"), 0, &byte, 0, 256), EBug);
  EXPECT_THROW(TSetupInteger(QStringLiteral("I"), 0, &integer, 10, 9), EBug);
  EXPECT_THROW(TSetupInteger(QStringLiteral("I"), 0, &integer, -2147483649LL, 0), EBug);
  EXPECT_NO_THROW(TSetupInteger(QStringLiteral("I"), 0, &integer, 7, 7));
}

TEST(SetupItems, ColorIsEightUpperCaseHexDigitsAndReadsOneToSixteen)
{
  struct Case {
    const char* Text;
    bool Accepted;
    uint32_t Value; // 0x5A5A5A5A (the start value) when rejected
  };
  // Up to sixteen hex digits of either case are read after leading blanks, as long as the value
  // fits 32 bits; a trailing blank, a prefix, a non-hex letter or an empty text is rejected.
  const Case cases[] = {
    {"0000FFFF", true, 0x0000FFFF},
    {"ff", true, 0xFF},
    {"  aBc", true, 0xABC},
    {"00000000FFFFFFFF", true, 0xFFFFFFFF}, // 16 digits, value fits
    {"000000000FFFFFFFF", false, 0x5A5A5A5A}, // 17 digits
    {"100000000", false, 0x5A5A5A5A},         // 33 bits
    {"$FF", false, 0x5A5A5A5A},
    {"0xFF", false, 0x5A5A5A5A},
    {"FF ", false, 0x5A5A5A5A},
    {"FG", false, 0x5A5A5A5A},
    {"", false, 0x5A5A5A5A},
    {"  ", false, 0x5A5A5A5A},
  };
  for (const Case& c : cases) {
    uint32_t color = 0x5A5A5A5A;
    TSetupColor item(QStringLiteral("Color"), 0, &color);
    EXPECT_EQ(item.SetValueStr(QString::fromLatin1(c.Text)), c.Accepted) << c.Text;
    EXPECT_EQ(color, c.Value) << c.Text;
  }

  // Formatting always gives eight upper-case digits, zero-padded, so 0 becomes 00000000.
  uint32_t color = 0x00ABCDEF;
  TSetupColor item(QStringLiteral("Color"), 0, &color);
  EXPECT_EQ(item.GetValueStr(), QStringLiteral("00ABCDEF"));
  color = 0;
  EXPECT_EQ(item.GetValueStr(), QStringLiteral("00000000"));
  // The formatted text reads back to the same value.
  ASSERT_TRUE(item.SetValueStr(QStringLiteral("00ABCDEF")));
  EXPECT_EQ(color, 0x00ABCDEFu);
}

TEST(SetupItems, PointIsXCommaYEachTrimmed)
{
  struct Case {
    const char* Text;
    bool Accepted;
    QPoint Value; // (7, 8) when rejected
  };
  // Exactly one comma with a valid int on each side; blanks around each part are allowed, blanks
  // inside a number are not, and 2147483648 overflows int.
  const Case cases[] = {
    {"10,20", true, {10, 20}},
    {" -5 , 7 ", true, {-5, 7}},
    {"-2147483648,2147483647", true, {std::numeric_limits<int>::min(), std::numeric_limits<int>::max()}},
    {"10", false, {7, 8}},
    {"10,20,30", false, {7, 8}},
    {"10,", false, {7, 8}},
    {",20", false, {7, 8}},
    {"2147483648,0", false, {7, 8}},
    {"1 0,2", false, {7, 8}},
  };
  for (const Case& c : cases) {
    QPoint point(7, 8);
    TSetupPoint item(QStringLiteral("Position"), 3, &point);
    EXPECT_EQ(item.SetValueStr(QString::fromLatin1(c.Text)), c.Accepted) << c.Text;
    EXPECT_EQ(point, c.Value) << c.Text;
  }
  QPoint point(-3, 40);
  // Formatting joins x and y with a comma and no blanks.
  EXPECT_EQ(TSetupPoint(QStringLiteral("Position"), 3, &point).GetValueStr(), QStringLiteral("-3,40"));
}

TEST(SetupItems, BooleanArrayNeedsExactlyAllValues)
{
  // As "MidiControllersVisible": 128 values.
  const auto values = [](int ACount, const char* ATail = "") {
    // Every third value is 1, starting with the first, so a list shifted by one place does not
    // match.
    QStringList parts;
    for (int i = 0; i < ACount; ++i)
      parts << (i % 3 == 0 ? QStringLiteral("1") : QStringLiteral("0"));
    return parts.join(QLatin1Char(',')) + QLatin1String(ATail);
  };
  struct Case {
    QString Text;
    bool Accepted;
  };
  // The text must hold exactly as many comma-separated 0 or 1 values as the array has, with
  // trailing blanks allowed but no leading blank, trailing comma, trailing word or blank after a
  // comma.
  const Case cases[] = {
    {values(128), true},
    {values(128, "  "), true},
    {values(127), false},
    {values(129), false},
    {values(128, ","), false},
    {values(128, " x"), false},
    {QLatin1Char(' ') + values(128), false},
    {values(128).replace(QStringLiteral("1,0"), QStringLiteral("1, 0")), false},
  };
  for (const Case& c : cases) {
    std::array<bool, 128> visible{};
    TSetupBooleanArray item(QStringLiteral("MidiControllersVisible"), 0, visible);
    EXPECT_EQ(item.SetValueStr(c.Text), c.Accepted) << c.Text.toStdString();
    if (c.Accepted) {
      // An accepted text formats back exactly, without the trailing blanks.
      EXPECT_EQ(item.GetValueStr(), values(128));
    }
  }
}

TEST(SetupItems, BooleanArrayKeepsWhatItReadBeforeABadValue)
{
  std::array<bool, 4> flags{false, false, false, false};
  TSetupBooleanArray item(QStringLiteral("Flags"), 0, flags);
  // Values are stored as they are read: the first two 1s are already in the array when the third
  // value 2 is rejected, and the last entry keeps its old false.
  EXPECT_FALSE(item.SetValueStr(QStringLiteral("1,1,2,1")));
  EXPECT_EQ(flags, (std::array<bool, 4>{true, true, false, false}));
  EXPECT_EQ(item.GetValueStr(), QStringLiteral("1,1,0,0"));
}

TEST(SetupItems, StringKeepsTheWholeValueText)
{
  QString value = QStringLiteral("old");
  TSetupString item(QStringLiteral("OpenDir"), 0, &value);
  // Every text is accepted and kept as given, with its blanks, empty, or containing an equals
  // sign.
  for (const QString& text : {QStringLiteral(" /data/midi  "), QString(), QStringLiteral("a=b")}) {
    EXPECT_TRUE(item.SetValueStr(text));
    EXPECT_EQ(value, text);
    EXPECT_EQ(item.GetValueStr(), text);
  }

  QString fileName;
  // Opened() tells whether this item's line was read at all, whatever its value.
  TSetupSetupFileName setupFile(QStringLiteral("SetupFile"), 2, &fileName);
  EXPECT_FALSE(setupFile.Opened());
  EXPECT_TRUE(setupFile.SetValueStr(QString()));
  EXPECT_TRUE(setupFile.Opened()) << "an empty value still counts as a SetupFile line";
}

TEST(SetupItems, UsedStringSlotsPadTheList)
{
  TUsedStringList list(10);
  list << QStringLiteral("a.stp") << QStringLiteral("b.stp");
  // The index is zero-based, so slot index 4 belongs to SetupFile5 and index 1 to SetupFile2.
  TSetupStringInUsedStringList slot5(QStringLiteral("SetupFile5"), &list, 4);
  TSetupStringInUsedStringList slot2(QStringLiteral("SetupFile2"), &list, 1);
  EXPECT_EQ(slot5.Group(), SetupGroupUsedStrings);

  // Writing index 4 of a two-entry list pads indexes 2 and 3 with empty strings, giving five
  // entries.
  EXPECT_TRUE(slot5.SetValueStr(QStringLiteral("e.stp")));
  EXPECT_EQ(list, (QStringList{QStringLiteral("a.stp"), QStringLiteral("b.stp"), QString(), QString(), QStringLiteral("e.stp")}));
  // Writing inside the list replaces that entry without changing the size.
  EXPECT_TRUE(slot2.SetValueStr(QStringLiteral("x.stp")));
  EXPECT_EQ(list.at(1), QStringLiteral("x.stp"));
  EXPECT_EQ(list.size(), 5);

  // Index 9 of a five-entry list: reading gives an empty value and still grows the list to ten
  // entries.
  TSetupStringInUsedStringList slot10(QStringLiteral("SetupFile10"), &list, 9);
  EXPECT_EQ(slot10.GetValueStr(), QString());
  EXPECT_EQ(list.size(), 10) << "formatting pads the list to the slot";
  EXPECT_EQ(slot2.GetValueStr(), QStringLiteral("x.stp"));
}

TEST(SetupGroupSets, FixedSetsOfTheFourFiles)
{
  struct Case {
    const char* Name;
    TSetupGroupSet Set;
    std::function<bool(int)> Contains;
  };
  // Group numbers run from 0 to 255; the setup file reads groups 0 and 3 to 127, the reopen list
  // reads 128 only, and group 1 is in every write set but in no read set, while group 2 is written
  // only to the main setup file.
  const Case cases[] = {
    {"setup file write", SetupFileWriteGroups, [](int g) { return g <= 1 || (g >= 3 && g <= 127); }},
    {"setup file read", SetupFileReadGroups, [](int g) { return g == 0 || (g >= 3 && g <= 127); }},
    {"reopen-list write", ReopenFileWriteGroups, [](int g) { return g == 1 || g == 128; }},
    {"reopen-list read", ReopenFileReadGroups, [](int g) { return g == 128; }},
    {"main setup file write", MainSetupFileWriteGroups, [](int g) { return g == 1 || g == 2; }},
    {"desktop write", DesktopFileWriteGroups, [](int g) { return g == 1 || g == 3; }},
    {"desktop read", DesktopFileReadGroups, [](int g) { return g == 3; }},
    {"all", TSetupGroupSet::All(), [](int) { return true; }},
    {"none", TSetupGroupSet(), [](int) { return false; }},
  };
  // Every group from 0 to 255 is checked against each set, so a set may differ from its lambda
  // nowhere.
  for (const Case& c : cases)
    for (int group = 0; group <= 255; ++group)
      EXPECT_EQ(c.Set.Contains(static_cast<uint8_t>(group)), c.Contains(group)) << c.Name << ", group " << group;
}

TEST(DayNumbers, CountFrom1899_12_30)
{
  struct Case {
    QDate Date;
    int64_t DayNumber;
  };
  // Day 0 is 1899-12-30, so 1900-01-01 is day 2, earlier dates are negative and 2000-01-01 is day
  // 36526.
  const Case cases[] = {
    {QDate(1899, 12, 30), 0},
    {QDate(1900, 1, 1), 2},
    {QDate(1899, 12, 29), -1},
    {QDate(2000, 1, 1), 36526},
    {QDate(2024, 2, 29), 45351},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DateToDayNumber(c.Date), c.DayNumber) << c.Date.toString(Qt::ISODate).toStdString();
    EXPECT_EQ(DayNumberToDate(c.DayNumber), c.Date);
  }
  // The two int64 extremes give an invalid date in both directions.
  EXPECT_FALSE(DayNumberToDate(std::numeric_limits<int64_t>::max()).isValid());
  EXPECT_FALSE(DayNumberToDate(std::numeric_limits<int64_t>::min()).isValid());
}

TEST(DayNumbers, TodayComesFromTheInstalledClock)
{
  // SetDayNumberClock returns the clock it replaces, which is put back so that later tests see the
  // real date.
  const TDayNumberClock previous = SetDayNumberClock([] { return int64_t(45000); });
  EXPECT_EQ(TodayDayNumber(), 45000);
  SetDayNumberClock(previous);
  // The test expects the clock in place before it to follow QDate::currentDate().
  EXPECT_EQ(TodayDayNumber(), DateToDayNumber(QDate::currentDate()));
}
