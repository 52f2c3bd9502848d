// The data calculator window: typed edits in every kind of field, the buttons, the captions and
// the options with their dialog.
#include "controls/integer_up_down_edit.h"
#include "windows/senders/data_calculator_window.h"

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace kelvaro {
namespace {

using TWindow = TMidiDataCalculatorWindow;

class DataCalculatorWindow : public ::testing::Test {
protected:
  // Each test starts and ends with default options, so a stored choice such as the hidden binary
  // column from the options test never reaches another test's window.
  void SetUp() override { MidiDataCalculatorOptions() = TMidiDataCalculatorOptions(); }
  void TearDown() override { MidiDataCalculatorOptions() = TMidiDataCalculatorOptions(); }

  // Focusing and selecting all first makes the keys replace the whole text, and each key is its
  // own edit, so the window passes through every prefix of AKeys; the cases below rely on those
  // prefixes.
  static void Type(TIntegerUpDownEdit* AField, const QString& AKeys)
  {
    AField->Edit()->setFocus();
    AField->Edit()->selectAll();
    QTest::keyClicks(AField->Edit(), AKeys);
  }
  // Text returns the digits as shown, zero padding included, which Value alone would not reveal.
  QString Text(int ARow, TWindow::TColumn AColumn) const { return Window.Field(ARow, AColumn)->Edit()->text(); }
  // Every field of a row shows AValue.
  void ExpectRow(int ARow, int64_t AValue, const char* AWhat) const
  {
    // All bases of a row must agree, so each check covers the decimal, hexadecimal and binary
    // fields alike.
    for (int column = 0; column < TWindow::ColumnCount; ++column)
      EXPECT_EQ(Window.Field(ARow, TWindow::TColumn(column))->Value(), AValue)
        << AWhat << ": row " << ARow << ", column " << column;
  }
  // ANormal and AMidi are the two totals, and each is split into bytes A to D, with A the most
  // significant.
  void ExpectSides(uint32_t ANormal, uint32_t AMidi, const char* AWhat) const
  {
    ExpectRow(TWindow::rNormalTotal, ANormal, AWhat);
    ExpectRow(TWindow::rMidiTotal, AMidi, AWhat);
    for (int i = 0; i < 4; ++i) {
      // For i = 0 the shift is 24, so row A takes the top byte; for 0x00007F7F rows C and D hold
      // 0x7F and rows A and B hold 0.
      ExpectRow(TWindow::rNormalA + i, (ANormal >> (24 - 8 * i)) & 0xFF, AWhat);
      // The byte fields keep what they showed while the MIDI total is invalid.
      if ((AMidi & 0x80808080) == 0)
        ExpectRow(TWindow::rMidiA + i, (AMidi >> (24 - 8 * i)) & 0xFF, AWhat);
    }
  }

  // The member is built before SetUp runs, so its options are the defaults only because the
  // previous TearDown reset them.
  TWindow Window;
};

TEST_F(DataCalculatorWindow, StartsAtZeroWithItsCaptionsAndDigitCounts)
{
  EXPECT_EQ(Window.windowTitle(), QStringLiteral("MIDI data calculator"));
  ExpectSides(0, 0, "start");
  EXPECT_EQ(Window.NormalGroup()->title(), QStringLiteral("Normal bytes"));
  EXPECT_EQ(Window.MidiGroup()->title(), QStringLiteral("MIDI data bytes"));
  // 16 bits by default: totals with 4 hexadecimal and 16 binary digits, bytes with 2 and 8.
  EXPECT_EQ(Text(TWindow::rNormalTotal, TWindow::cHexadecimal), QStringLiteral("0000"));
  EXPECT_EQ(Text(TWindow::rMidiTotal, TWindow::cBinary), QStringLiteral("0000000000000000"));
  EXPECT_EQ(Text(TWindow::rNormalA, TWindow::cHexadecimal), QStringLiteral("00"));
  EXPECT_EQ(Text(TWindow::rMidiD, TWindow::cBinary), QStringLiteral("00000000"));
  EXPECT_EQ(Text(TWindow::rNormalTotal, TWindow::cDecimal), QStringLiteral("0"));
  // A normal byte goes up to 255 but a MIDI data byte only to 127, while the MIDI total accepts
  // any 32-bit value so that values with invalid bits can be typed and reported.
  EXPECT_EQ(Window.Field(TWindow::rNormalA, TWindow::cDecimal)->MaxValue(), 255);
  EXPECT_EQ(Window.Field(TWindow::rMidiA, TWindow::cDecimal)->MaxValue(), 127);
  EXPECT_EQ(Window.Field(TWindow::rMidiTotal, TWindow::cHexadecimal)->MaxValue(), 0xFFFFFFFFLL);
  EXPECT_EQ(Window.Field(TWindow::rMidiD, TWindow::cDecimal)->property("tag").toInt(), 9);
}

TEST_F(DataCalculatorWindow, TypedValuesUpdateEveryOtherField)
{
  // Cases run in order, each on the state the one before left; the byte C case keeps byte D at 5
  // from the "101" case.
  const struct {
    int Row;
    TWindow::TColumn Column;
    const char* Keys;
    // 16383 is 0x3FFF, fourteen bits split seven by seven into MIDI 0x7F7F, and 0x0FFFFFFF fills
    // all 28 MIDI bits, giving 0x7F7F7F7F.
    uint32_t Normal;
    // Typing 1 into byte C makes the normal total 0x105 = 261 = 2 * 128 + 5, hence MIDI 0x0205; a
    // 1 in MIDI byte A is 1 << 21 on the normal side.
    uint32_t Midi;
    // For "10000000" the last fitting prefix is 0x1000000, bit 24, which lands in MIDI byte A as
    // 8; for "80" the prefix 8 fits, but 0x80 has bit 7 set.
    const char* NormalCaption;
    const char* MidiCaption;
  } cases[] = {
    {TWindow::rNormalTotal, TWindow::cDecimal, "16383", 16383, 0x00007F7F, "Normal bytes", "MIDI data bytes"},
    {TWindow::rNormalTotal, TWindow::cHexadecimal, "FFFFFFF", 0x0FFFFFFF, 0x7F7F7F7F, "Normal bytes",
     "MIDI data bytes"},
    // Too high: the MIDI side stays at the last value that fitted, 1000000 typed on the way.
    {TWindow::rNormalTotal, TWindow::cHexadecimal, "10000000", 0x10000000, 0x08000000,
     "Normal bytes: ERROR: Value too high to fit in 4 MIDI data bytes", "MIDI data bytes"},
    {TWindow::rNormalTotal, TWindow::cBinary, "101", 5, 5, "Normal bytes", "MIDI data bytes"},
    {TWindow::rNormalA + 2, TWindow::cBinary, "1", 0x00000105, 0x00000205, "Normal bytes", "MIDI data bytes"},
    {TWindow::rMidiTotal, TWindow::cDecimal, "0", 0, 0, "Normal bytes", "MIDI data bytes"},
    {TWindow::rMidiD, TWindow::cDecimal, "127", 127, 0x7F, "Normal bytes", "MIDI data bytes"},
    {TWindow::rMidiA, TWindow::cHexadecimal, "1", (1u << 21) + 127, 0x0100007F, "Normal bytes", "MIDI data bytes"},
    // Invalid bits: the normal side stays at the 8 typed on the way.
    {TWindow::rMidiTotal, TWindow::cHexadecimal, "80", 8, 0x80, "Normal bytes",
     "MIDI data bytes: ERROR: Invalid bit(s)"},
  };
  // Each case types its keys, then checks both totals, every byte and both captions, with failures
  // labelled by the typed keys.
  for (const auto& c : cases) {
    Type(Window.Field(c.Row, c.Column), QString::fromLatin1(c.Keys));
    ExpectSides(c.Normal, c.Midi, c.Keys);
    EXPECT_EQ(Window.NormalGroup()->title(), QString::fromLatin1(c.NormalCaption)) << c.Keys;
    EXPECT_EQ(Window.MidiGroup()->title(), QString::fromLatin1(c.MidiCaption)) << c.Keys;
  }
  // After the invalid total the byte fields still show the last valid one.
  EXPECT_EQ(Window.Field(TWindow::rMidiD, TWindow::cDecimal)->Value(), 8);
  // Byte A keeps the 0 it had when the total was last valid.
  EXPECT_EQ(Window.Field(TWindow::rMidiA, TWindow::cHexadecimal)->Value(), 0);
  // An invalid total assigned at once (as a paste does) leaves the normal side too.
  Window.Field(TWindow::rMidiTotal, TWindow::cDecimal)->SetValue(0x100);
  EXPECT_EQ(Window.Calculator().NormalTotal(), 128u);
  // 0x00808000 sets bit 7 in bytes B and C, so the normal total keeps 128 and byte C keeps the 1
  // from 0x100, while the total field itself shows the new value.
  Window.Field(TWindow::rMidiTotal, TWindow::cDecimal)->SetValue(0x00808000);
  ExpectRow(TWindow::rNormalTotal, 128, "assigned");
  ExpectRow(TWindow::rMidiA + 2, 1, "assigned");
  ExpectRow(TWindow::rMidiTotal, 0x00808000, "assigned");
}

TEST_F(DataCalculatorWindow, ButtonsChangeTheNormalSideAndTheMidiSideWhenItFits)
{
  // 300 is 2 * 128 + 44, so the MIDI side starts at 0x022C, which the first button leaves in
  // place.
  Type(Window.Field(TWindow::rNormalTotal, TWindow::cDecimal), QStringLiteral("300"));
  // Each button acts on the normal total, and the MIDI side follows only while the result fits in
  // 28 bits, so after All1, Not and Shr it keeps its last fitting value.
  const struct {
    QPushButton* Button;
    uint32_t Normal;
    uint32_t Midi;
  } cases[] = {
    {Window.All1Button(), 0xFFFFFFFF, 0x0000022C},
    {Window.SanitizeButton(), 0x0FFFFFFF, 0x7F7F7F7F},
    {Window.NotButton(), 0xF0000000, 0x7F7F7F7F},
    {Window.ShrButton(), 0x78000000, 0x7F7F7F7F},
    {Window.All0Button(), 0, 0},
    {Window.NotButton(), 0xFFFFFFFF, 0},
    {Window.ShlButton(), 0xFFFFFFFE, 0},
  };
  for (const auto& c : cases) {
    // Cases run on the value the previous click left: Sanitize cuts 0xFFFFFFFF to 0x0FFFFFFF, Shr
    // halves 0xF0000000 into 0x78000000, which is still too high, and Shl on 0xFFFFFFFF drops the
    // top bit.
    QTest::mouseClick(c.Button, Qt::LeftButton);
    ExpectSides(c.Normal, c.Midi, qPrintable(c.Button->text()));
  }
  // The decimal field reads the total as unsigned: 0xFFFFFFFE shows as 4294967294.
  EXPECT_EQ(Text(TWindow::rNormalTotal, TWindow::cDecimal), QStringLiteral("4294967294"));

  Type(Window.Field(TWindow::rNormalTotal, TWindow::cHexadecimal), QStringLiteral("80000001"));
  // Shl on 0x80000001 loses bit 31 and gives 2, which fits, so both sides become 2 and the error
  // caption goes away.
  QTest::mouseClick(Window.ShlButton(), Qt::LeftButton);
  ExpectSides(2, 2, "SHL on 80000001");
  EXPECT_EQ(Window.NormalGroup()->title(), QStringLiteral("Normal bytes"));
}

TEST_F(DataCalculatorWindow, OptionsHideOrDisableBasesAndSetTheTotalsDigits)
{
  // The window is given this dialog, so the test can answer the same dialog the Options button
  // opens.
  TMidiDataCalculatorOptionsDialog dialog;
  TWindow window(&dialog);
  // With the default 16 bits, 5 shows as 0005 in hexadecimal and with 16 binary digits.
  Type(window.Field(TWindow::rNormalTotal, TWindow::cDecimal), QStringLiteral("5"));
  EXPECT_EQ(window.Field(TWindow::rNormalTotal, TWindow::cHexadecimal)->Edit()->text(), QStringLiteral("0005"));
  EXPECT_EQ(window.Field(TWindow::rNormalTotal, TWindow::cBinary)->Edit()->text(), QStringLiteral("0000000000000101"));

  bool ran = false;
  // The click on Options returns only after the dialog has been answered, so the answer is queued
  // on a zero timer first; the timer runs while the dialog is open and sets ran to prove it.
  auto answer = [&](bool AOk) {
    QTimer::singleShot(0, &dialog, [&, AOk] {
      ran = true;
      EXPECT_TRUE(dialog.ModeButton(TMidiDataCalculatorOptionsDialog::cDecimal, 0)->isChecked());
      // For each column, mode 0 shows and enables the fields, 1 shows them disabled and 2 hides
      // them, as the checks after OK confirm.
      dialog.ModeButton(TMidiDataCalculatorOptionsDialog::cBinary, 2)->click();
      dialog.ModeButton(TMidiDataCalculatorOptionsDialog::cHexadecimal, 1)->click();
      dialog.MinBitsEdit()->SetValue(9);
      (AOk ? dialog.OkButton() : dialog.CancelButton())->click();
    });
    QTest::mouseClick(window.OptionsButton(), Qt::LeftButton);
  };

  // Cancel leaves the stored options at their defaults and the binary fields shown.
  answer(false);
  EXPECT_TRUE(ran);
  EXPECT_EQ(MidiDataCalculatorOptions().ShowBase2, 0);
  EXPECT_EQ(MidiDataCalculatorOptions().MinBits, 16);
  EXPECT_FALSE(window.Field(TWindow::rMidiD, TWindow::cBinary)->isHidden());

  ran = false;
  // OK stores the choices in the global options and applies them to the window that opened the
  // dialog.
  answer(true);
  EXPECT_TRUE(ran);
  const TMidiDataCalculatorOptions& options = MidiDataCalculatorOptions();
  EXPECT_EQ(options.ShowBase2, 2);
  EXPECT_EQ(options.ShowBase16, 1);
  EXPECT_EQ(options.ShowBase10, 0);
  EXPECT_EQ(options.MinBits, 9);
  for (int row = 0; row < TWindow::RowCount; ++row) {
    EXPECT_TRUE(window.Field(row, TWindow::cBinary)->isHidden()) << row;
    EXPECT_FALSE(window.Field(row, TWindow::cBinary)->isEnabled()) << row;
    EXPECT_FALSE(window.Field(row, TWindow::cHexadecimal)->isHidden()) << row;
    EXPECT_FALSE(window.Field(row, TWindow::cHexadecimal)->isEnabled()) << row;
    EXPECT_TRUE(window.Field(row, TWindow::cDecimal)->isEnabled()) << row;
  }
  // The base labels of both groups follow their column: binary hidden, hexadecimal disabled.
  for (int group = 0; group < 2; ++group) {
    EXPECT_TRUE(window.BaseLabel(group, TWindow::cBinary)->isHidden());
    EXPECT_FALSE(window.BaseLabel(group, TWindow::cHexadecimal)->isEnabled());
  }
  // 9 bits: 3 hexadecimal digits; bytes keep 2.
  EXPECT_EQ(window.Field(TWindow::rNormalTotal, TWindow::cHexadecimal)->Edit()->text(), QStringLiteral("005"));
  // The hidden binary field is still kept up to date, now with 9 digits.
  EXPECT_EQ(window.Field(TWindow::rMidiTotal, TWindow::cBinary)->Edit()->text(), QStringLiteral("000000101"));
  EXPECT_EQ(window.Field(TWindow::rNormalD, TWindow::cHexadecimal)->Edit()->text(), QStringLiteral("05"));
  // Re-showing the digits is no edit: the values stay.
  EXPECT_EQ(window.Calculator().NormalTotal(), 5u);

  // A window made later starts with the stored options.
  TWindow later;
  // later reads the stored options when it is built, which is why TearDown must reset them.
  EXPECT_TRUE(later.Field(TWindow::rNormalTotal, TWindow::cBinary)->isHidden());
}

} // namespace
} // namespace kelvaro
