// The SysEx workbench's dialogs, driven from inside their modal loops: the message dialog's text
// and its errors, the byte dialog's three views of one byte, the Roland dialog's messages from
// its inputs, and the send dialog over the virtual MIDI backend, its bytes read back at a
// looped-back input.
#include "controls/integer_up_down_edit.h"
#include "midi/midi_device_fixture.h"
#include "sysex/midi_byte_processors.h"
#include "windows/sysex/sysex_dialogs.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <deque>
#include <functional>

namespace kelvaro {
namespace {

using testing::TMidiDeviceFixture;
using testing::TScriptedUserDialogs;
using testing::VirtualPort;

// Plays one action each time the dialog is shown, from inside its modal loop. Showing it once
// more than scripted fails the test and cancels; actions left over fail it too.
class TDialogScript : public QObject {
public:
  // Copies the actions into a deque that is played from the front, one per showing, and watches
  // the dialog through an event filter so each showing can be caught from inside the dialog's own
  // Run.
  TDialogScript(QDialog& ADialog, std::initializer_list<std::function<void()>> AActions)
      : FDialog(ADialog), FActions(AActions)
  {
    // The script must exist before Run is called, because the Show event it reacts to only happens
    // inside Run.
    FDialog.installEventFilter(this);
  }
  // Several tests put a script in its own block so that each Run is watched by one script only;
  // ending the block ends that script.
  ~TDialogScript() override
  {
    // Removing the filter stops a finished script from reacting to showings that belong to a later
    // script on the same dialog.
    FDialog.removeEventFilter(this);
    EXPECT_TRUE(FActions.empty()) << FActions.size() << " scripted showing(s) did not happen";
  }

  // Counts every Show event, including unscripted ones, so a test can assert the dialog was never
  // shown (0) or shown exactly once.
  int Shown = 0;

protected:
  // Only Show events of the watched dialog count; every other object and event passes through
  // untouched.
  bool eventFilter(QObject* AObject, QEvent* AEvent) override
  {
    if (AObject != &FDialog || AEvent->type() != QEvent::Show)
      return false;
    ++Shown;
    if (FActions.empty()) {
      ADD_FAILURE() << "dialog shown once more than scripted";
      // Rejecting ends the modal loop, so an unexpected showing fails the test instead of hanging
      // it; the zero timer lets the call run once the loop is processing events.
      QTimer::singleShot(0, &FDialog, [this] { FDialog.reject(); });
    } else {
      // The action is queued rather than called here, so it runs inside the modal loop after the
      // dialog has finished showing. Using the dialog as context drops the timer if the dialog is
      // destroyed first.
      QTimer::singleShot(0, &FDialog, FActions.front());
      FActions.pop_front();
    }
    // Returning false lets the dialog handle its own Show event normally.
    return false;
  }

private:
  // The filtered dialog must outlive the script; every test declares the dialog first.
  QDialog& FDialog;
  std::deque<std::function<void()>> FActions;
};

// Joins each message's hex text with ", ". For example, two messages give "F0 01 F7, F0 02 F7",
// and an empty array gives an empty string, so whole result lists can be compared as one string.
QString Hex(const TDynamicByteArrayArray& AMessages)
{
  QStringList texts;
  for (const TDynamicByteArray& message : AMessages)
    texts << MessageToHexText(message);
  return texts.join(QStringLiteral(", "));
}

// Selecting all first makes the typed keys replace the edit's current text rather than add to it,
// so each case starts from just its own keys. Focus is given first so that the keys land as if a
// user had typed them.
void Type(TIntegerUpDownEdit* AField, const QString& AKeys)
{
  AField->Edit()->setFocus();
  AField->Edit()->selectAll();
  QTest::keyClicks(AField->Edit(), AKeys);
}

// ---------------------------------------------------------------- message dialog

class MessageDialog : public ::testing::Test {
protected:
  // Types AText, presses OK (and Cancel when the text is shown again after an error).
  bool RunWithText(const QString& AText, TDynamicByteArrayArray& AMessages)
  {
    // Only one action is scripted, so this helper suits texts that are accepted. An error would
    // show the dialog again, and the script would then fail the test and reject.
    TDialogScript script(Dialog, {[&] {
                                    Dialog.Memo()->setPlainText(AText);
                                    QTest::mouseClick(Dialog.OKButton(), Qt::LeftButton);
                                  }});
    // No given message is passed, so the memo's contents depend on the action, which sets them
    // every time.
    return Dialog.Run(nullptr, AMessages);
  }

  // Records the text of each user dialog the code under test shows, so tests can check that no
  // error was reported or which error was.
  TScriptedUserDialogs Dialogs;
  TMidiSysExDialog Dialog;
};

TEST_F(MessageDialog, TextReadsAsMessagesWithLineBreaksAsSpaces)
{
  EXPECT_EQ(Dialog.windowTitle(), QStringLiteral("MIDI System Exclusive message(s)"));
  struct TCase {
    const char* Text;
    size_t Count;
    const char* Messages;
  };
  // The cases show how text is read. Blank or whitespace-only text yields zero messages and Run
  // still succeeds. A line break inside a message reads as a space, so "F0 41 10\n42 12 F7" is one
  // message. Lowercase hex and the single digit "5" are read as 05.
  const TCase cases[] = {
    {"", 0, ""},
    {"  \n ", 0, ""},
    {"F0 41 10\n42 12 F7", 1, "F0 41 10 42 12 F7"},
    {"F0 01 F7\r\nF0 02 F7", 2, "F0 01 F7, F0 02 F7"},
    {"F0 01 F7\nF0 7E 7F 06 01 F7\n", 2, "F0 01 F7, F0 7E 7F 06 01 F7"},
    {"f0  5 f7", 1, "F0 05 F7"},
  };
  for (const TCase& c : cases) {
    // The array is pre-filled so the test proves that Run replaces its contents rather than
    // appending to them.
    TDynamicByteArrayArray messages{{0x99}}; // emptied by Run
    EXPECT_TRUE(RunWithText(QString::fromLatin1(c.Text), messages)) << c.Text;
    EXPECT_EQ(messages.size(), c.Count) << c.Text;
    EXPECT_EQ(Hex(messages), QString::fromLatin1(c.Messages)) << c.Text;
  }
  // None of the valid texts may have raised an error dialog.
  EXPECT_TRUE(Dialogs.Shown.isEmpty()) << Dialogs.Shown.join(u'|').toStdString();
}

TEST_F(MessageDialog, ErrorIsShownAndTheDialogComesBackWithTheText)
{
  struct TCase {
    const char* Text;
    const char* Error;
  };
  // Positions count from 1 within each message, with F0 as byte 1. In "F0 02 XY F7", XY is byte 3
  // of message 2. In "F0 41", the missing terminator is reported at byte 3, one past the end.
  const TCase cases[] = {
    {"F0 41", "Error: Message 1, byte 3: Unterminated message"},
    {"F0 01 F7\n41", "Error: Message 2, byte 1: F0 expected"},
    {"F0 01 F7 F0 02 XY F7", "Error: Message 2, byte 3: hexadecimal number expected"},
  };
  for (const TCase& c : cases) {
    const QString text = QString::fromLatin1(c.Text);
    QString textWhenBack;
    // The first OK fails, which shows the error and then the dialog again. The second action
    // records what the memo holds on that showing and cancels.
    TDialogScript script(Dialog, {[&] {
                                    Dialog.Memo()->setPlainText(text);
                                    QTest::mouseClick(Dialog.OKButton(), Qt::LeftButton);
                                  },
                                  [&] {
                                    textWhenBack = Dialog.Memo()->toPlainText();
                                    QTest::mouseClick(Dialog.CancelButton(), Qt::LeftButton);
                                  }});
    TDynamicByteArrayArray messages;
    // Cancelling after an error returns false and leaves the output empty.
    EXPECT_FALSE(Dialog.Run(nullptr, messages)) << c.Text;
    EXPECT_TRUE(messages.empty()) << c.Text;
    // The rejected text comes back unchanged, so the user can correct it.
    EXPECT_EQ(textWhenBack, text);
    // Each case reports exactly its one error. The list is cleared afterwards so the next case is
    // compared alone.
    EXPECT_EQ(Dialogs.Shown, QStringList{QString::fromLatin1(c.Error)});
    Dialogs.Shown.clear();
  }

  // Corrected the second time, the text is taken.
  TDialogScript script(Dialog, {[&] {
                                  // The first attempt is unterminated and raises one error. The
                                  // second action appends "F7" on a new line, and because a line
                                  // break reads as a space, the text becomes the single message F0
                                  // 41 F7.
                                  Dialog.Memo()->setPlainText(QStringLiteral("F0 41"));
                                  QTest::mouseClick(Dialog.OKButton(), Qt::LeftButton);
                                },
                                [&] {
                                  Dialog.Memo()->appendPlainText(QStringLiteral("F7"));
                                  QTest::mouseClick(Dialog.OKButton(), Qt::LeftButton);
                                }});
  TDynamicByteArrayArray messages;
  EXPECT_TRUE(Dialog.Run(nullptr, messages));
  EXPECT_EQ(Hex(messages), QStringLiteral("F0 41 F7"));
  // Only the first, failed attempt raised an error.
  EXPECT_EQ(Dialogs.Shown.size(), 1);
}

TEST_F(MessageDialog, GivenMessageIsShownAndOtherwiseTheLastTextStays)
{
  // A complete message made of six bytes.
  const TDynamicByteArray message{0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7};
  QString shown;
  {
    TDialogScript script(Dialog, {[&] {
                                    shown = Dialog.Memo()->toPlainText();
                                    QTest::mouseClick(Dialog.OKButton(), Qt::LeftButton);
                                  }});
    TDynamicByteArrayArray messages;
    // A given message is written into the memo as hex, and OK hands back exactly that one message.
    EXPECT_TRUE(Dialog.Run(&message, messages));
    EXPECT_EQ(messages, TDynamicByteArrayArray{message});
  }
  EXPECT_EQ(shown, QStringLiteral("F0 7E 7F 06 01 F7"));

  // New message: the memo keeps what it had, also text typed before a Cancel.
  {
    // With no given message, the memo still shows the last message handed in. The action then
    // types new text and cancels.
    TDialogScript script(Dialog, {[&] {
                                    shown = Dialog.Memo()->toPlainText();
                                    Dialog.Memo()->setPlainText(QStringLiteral("F0 11 F7"));
                                    QTest::mouseClick(Dialog.CancelButton(), Qt::LeftButton);
                                  }});
    TDynamicByteArrayArray messages;
    EXPECT_FALSE(Dialog.Run(nullptr, messages));
  }
  EXPECT_EQ(shown, QStringLiteral("F0 7E 7F 06 01 F7"));
  {
    // The text typed before the Cancel is still in the memo, and OK now reads it.
    TDialogScript script(Dialog, {[&] {
                                    shown = Dialog.Memo()->toPlainText();
                                    QTest::mouseClick(Dialog.OKButton(), Qt::LeftButton);
                                  }});
    TDynamicByteArrayArray messages;
    EXPECT_TRUE(Dialog.Run(nullptr, messages));
    EXPECT_EQ(Hex(messages), QStringLiteral("F0 11 F7"));
  }
  EXPECT_EQ(shown, QStringLiteral("F0 11 F7"));
}

// ---------------------------------------------------------------- byte dialog

TEST(ByteDialog, EachEditUpdatesTheOthersAndTheCharacter)
{
  TByteDialog dialog;
  struct TCase {
    // A pointer to the getter for one of the three edits, so a single table can drive whichever
    // edit each case types into.
    TIntegerUpDownEdit* (TByteDialog::*Edit)() const;
    const char* Keys;
    int Decimal;
    const char* Hexadecimal;
    const char* Binary;
    const char* Char;
  };
  // Cases run in order during one showing, each replacing the previous value. Bytes with no
  // printable character (7F, FF, 1F, 05) show "(none)", while 20 shows a space. The edit that was
  // typed into keeps its text as typed ("11111", "5"), and the other edits are padded, so binary 5
  // reads "00000101".
  const TCase cases[] = {
    {&TByteDialog::HexadecimalEdit, "7F", 127, "7F", "01111111", "(none)"},
    {&TByteDialog::HexadecimalEdit, "41", 65, "41", "01000001", "A"},
    {&TByteDialog::DecimalEdit, "32", 32, "20", "00100000", " "},
    {&TByteDialog::DecimalEdit, "126", 126, "7E", "01111110", "~"},
    {&TByteDialog::BinaryEdit, "11111111", 255, "FF", "11111111", "(none)"},
    // The edit typed into keeps the keys as typed.
    {&TByteDialog::BinaryEdit, "11111", 31, "1F", "11111", "(none)"},
    {&TByteDialog::HexadecimalEdit, "5", 5, "5", "00000101", "(none)"},
  };
  // 0x10 starts as decimal 16, hex "10" and binary "00010000", which the first checks expect.
  uint8_t byte = 0x10;
  bool ran = false;
  TDialogScript script(dialog, {[&] {
                                  ran = true;
                                  // The title is the string passed to Run, word for word.
                                  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Byte 3 : 0A"));
                                  // The hexadecimal edit has focus when the dialog opens.
                                  EXPECT_EQ(dialog.focusWidget(), dialog.HexadecimalEdit()->Edit());
                                  EXPECT_EQ(dialog.DecimalEdit()->Edit()->text(), QStringLiteral("16"));
                                  EXPECT_EQ(dialog.HexadecimalEdit()->Edit()->text(), QStringLiteral("10"));
                                  EXPECT_EQ(dialog.BinaryEdit()->Edit()->text(), QStringLiteral("00010000"));
                                  EXPECT_EQ(dialog.CharLabel()->text(), QStringLiteral("(none)"));
                                  for (const TCase& c : cases) {
                                    Type((dialog.*c.Edit)(), QString::fromLatin1(c.Keys));
                                    EXPECT_EQ(dialog.DecimalEdit()->Value(), c.Decimal) << c.Keys;
                                    EXPECT_EQ(dialog.HexadecimalEdit()->Edit()->text(),
                                              QString::fromLatin1(c.Hexadecimal)) << c.Keys;
                                    EXPECT_EQ(dialog.BinaryEdit()->Edit()->text(), QString::fromLatin1(c.Binary))
                                      << c.Keys;
                                    EXPECT_EQ(dialog.CharLabel()->text(), QString::fromLatin1(c.Char)) << c.Keys;
                                  }
                                  // Decimal 200 is typed last, and OK writes it back through the
                                  // reference.
                                  Type(dialog.DecimalEdit(), QStringLiteral("200"));
                                  QTest::mouseClick(dialog.OKButton(), Qt::LeftButton);
                                }});
  // OK makes Run return true.
  EXPECT_TRUE(dialog.Run(QStringLiteral("Byte 3 : 0A"), byte));
  EXPECT_TRUE(ran);
  EXPECT_EQ(byte, 200);
}

TEST(ByteDialog, CancelKeepsTheByteAndEachRunShowsItsOwn)
{
  TByteDialog dialog;
  uint8_t byte = 0x41;
  QString shownChar;
  // The first showing reads the character label for 0x41, then types 7F and cancels.
  TDialogScript script(dialog, {[&] {
                                  shownChar = dialog.CharLabel()->text();
                                  Type(dialog.HexadecimalEdit(), QStringLiteral("7F"));
                                  QTest::mouseClick(dialog.CancelButton(), Qt::LeftButton);
                                },
                                [&] {
                                  // The edits show this run's byte, not the 7F typed before.
                                  EXPECT_EQ(dialog.HexadecimalEdit()->Edit()->text(), QStringLiteral("41"));
                                  // Both edits show this run's byte again, so nothing typed before
                                  // the earlier Cancel carried over.
                                  EXPECT_EQ(dialog.BinaryEdit()->Edit()->text(), QStringLiteral("01000001"));
                                  QTest::mouseClick(dialog.OKButton(), Qt::LeftButton);
                                }});
  // Cancel returns false and leaves the byte as it was.
  EXPECT_FALSE(dialog.Run(QStringLiteral("Byte 1 : 00"), byte));
  EXPECT_EQ(byte, 0x41);
  EXPECT_EQ(shownChar, QStringLiteral("A"));
  // OK with the edits unchanged hands back the same 0x41.
  EXPECT_TRUE(dialog.Run(QStringLiteral("Byte 1 : 00"), byte));
  EXPECT_EQ(byte, 0x41);
}

// ---------------------------------------------------------------- Roland dialog

class RolandDialog : public ::testing::Test {
protected:
  // The defaults match the dialog's initial state as checked in the first Roland test, so a case
  // only spells out what it changes.
  struct TInputs {
    int Device = 0; // 0..127, shown plus 1
    const char* Model = "01";
    // The number of address (and size) bytes. A shorter address or size is padded with leading
    // zeros up to this length.
    int Length = 4;
    bool RQ1 = false;
    const char* Address = "00 00 00 00";
    const char* Size = "00 00 00 00";
    int MaxDataSize = 256;
    const char* Data = "";
  };

  // Every input is set on each call, so no case inherits a value left by the case before it.
  // Clicking the mode button has the same effect as a user's click, including enabling or
  // disabling the size and data inputs.
  void Set(const TInputs& AInputs)
  {
    Dialog.DeviceEdit()->SetValue(AInputs.Device);
    Dialog.ModelEdit()->setText(QString::fromLatin1(AInputs.Model));
    Dialog.LengthEdit()->SetValue(AInputs.Length);
    (AInputs.RQ1 ? Dialog.RQ1Button() : Dialog.DT1Button())->click();
    Dialog.AddressEdit()->setText(QString::fromLatin1(AInputs.Address));
    Dialog.SizeEdit()->setText(QString::fromLatin1(AInputs.Size));
    Dialog.MaxDataSizeEdit()->SetValue(AInputs.MaxDataSize);
    Dialog.DataMemo()->setPlainText(QString::fromLatin1(AInputs.Data));
  }
  // Holds either all built messages on one line or the word "Invalid".
  QString Shown() const { return Dialog.MessagesMemo()->toPlainText(); }

  TRolandSysExDialog Dialog;
};

TEST_F(RolandDialog, StartsWithItsInitialValuesAndNothingValid)
{
  EXPECT_EQ(Dialog.windowTitle(), QStringLiteral("Roland System Exclusive message(s)"));
  EXPECT_EQ(Dialog.DeviceEdit()->Value(), 0);
  // Device value 0 is displayed as "1".
  EXPECT_EQ(Dialog.DeviceEdit()->Edit()->text(), QStringLiteral("1"));
  EXPECT_EQ(Dialog.ModelEdit()->text(), QStringLiteral("01"));
  EXPECT_EQ(Dialog.LengthEdit()->Value(), 4);
  EXPECT_TRUE(Dialog.DT1Button()->isChecked());
  EXPECT_EQ(Dialog.AddressEdit()->text(), QStringLiteral("00 00 00 00"));
  EXPECT_EQ(Dialog.SizeEdit()->text(), QStringLiteral("00 00 00 00"));
  // In DT1 mode the size is unused, so its edit starts disabled.
  EXPECT_FALSE(Dialog.SizeEdit()->isEnabled());
  EXPECT_EQ(Dialog.MaxDataSizeEdit()->Value(), 256);
  EXPECT_TRUE(Dialog.MaxDataSizeEdit()->isEnabled());
  EXPECT_TRUE(Dialog.DataMemo()->isEnabled());
  EXPECT_TRUE(Dialog.DataMemo()->toPlainText().isEmpty());
  EXPECT_TRUE(Dialog.MessagesMemo()->isReadOnly());
  // No data yet.
  EXPECT_EQ(Shown(), QStringLiteral("Invalid"));
  EXPECT_FALSE(Dialog.OKButton()->isEnabled());
  EXPECT_TRUE(Dialog.Messages().empty());
  // Eleven characters are exactly four bytes written as "00 00 00 00", that is 4 × 2 digits plus 3
  // spaces.
  for (QLineEdit* edit : {Dialog.ModelEdit(), Dialog.AddressEdit(), Dialog.SizeEdit()})
    EXPECT_EQ(edit->maxLength(), 11);

  // RQ1 needs a size and carries no data, so the inputs swap their enabled state. Clicking DT1
  // swaps them back.
  Dialog.RQ1Button()->click();
  EXPECT_TRUE(Dialog.SizeEdit()->isEnabled());
  EXPECT_FALSE(Dialog.MaxDataSizeEdit()->isEnabled());
  EXPECT_FALSE(Dialog.DataMemo()->isEnabled());
  Dialog.DT1Button()->click();
  EXPECT_FALSE(Dialog.SizeEdit()->isEnabled());
  EXPECT_TRUE(Dialog.DataMemo()->isEnabled());
}

TEST_F(RolandDialog, InputsGiveTheirMessagesOrInvalid)
{
  struct TCase {
    const char* What;
    TInputs Inputs;
    const char* Shown;
  };
  // Checksum: 80h minus the 7-bit sum of address, size and data bytes, in 7 bits.
  const TCase cases[] = {
    {"DT1 of one byte", {16, "42", 3, false, "40 00 7F", "", 256, "00"}, "F0 41 10 42 12 40 00 7F 00 41 F7"},
    {"DT1 with short address", {16, "42", 4, false, "10 00", "", 256, "01"}, "F0 41 10 42 12 00 00 10 00 01 6F F7"},
    {"last device", {127, "42", 1, false, "00", "", 256, "7F"}, "F0 41 7F 42 12 00 7F 01 F7"},
    {"model with two prefix zeros", {0, "00 00 01", 1, false, "10", "", 256, "05"}, "F0 41 00 00 00 01 12 10 05 6B F7"},
    {"RQ1", {16, "42", 4, true, "00 00 00 00", "00 00 00 01", 256, ""},
     "F0 41 10 42 11 00 00 00 00 00 00 00 01 7F F7"},
    {"RQ1 with short size", {16, "42", 2, true, "01 02", "03", 256, ""}, "F0 41 10 42 11 01 02 00 03 7A F7"},
    {"RQ1 of size 0", {16, "42", 4, true, "00 00 00 00", "00 00 00 00", 256, "01"}, "Invalid"},
    {"RQ1 size longer than the length", {16, "42", 2, true, "00", "00 00 01", 256, ""}, "Invalid"},
    {"model 00", {0, "00", 4, false, "00", "", 256, "01"}, "Invalid"},
    {"model with a non-zero prefix", {0, "01 01", 4, false, "00", "", 256, "01"}, "Invalid"},
    {"model empty", {0, "", 4, false, "00", "", 256, "01"}, "Invalid"},
    {"model not a data byte", {0, "80", 4, false, "00", "", 256, "01"}, "Invalid"},
    {"address longer than the length", {0, "42", 2, false, "00 00 00", "", 256, "01"}, "Invalid"},
    {"address empty", {0, "42", 2, false, "", "", 256, "01"}, "Invalid"},
    {"address not data bytes", {0, "42", 2, false, "00 80", "", 256, "01"}, "Invalid"},
    {"data not hexadecimal", {0, "42", 1, false, "00", "", 256, "01 0G"}, "Invalid"},
    {"data not data bytes", {0, "42", 1, false, "00", "", 256, "01 80"}, "Invalid"},
    // One message from the top address holds both bytes; split, the second would wrap to 00h.
    {"two bytes at the top address", {0, "42", 1, false, "7F", "", 256, "01 02"}, "F0 41 00 42 12 7F 01 02 7E F7"},
    {"second block beyond the top address", {0, "42", 1, false, "7F", "", 1, "01 02"}, "Invalid"},
    {"split below the top address", {0, "42", 1, false, "7E", "", 1, "01 02"},
     "F0 41 00 42 12 7E 01 01 F7 F0 41 00 42 12 7F 02 7F F7"},
  };
  for (const TCase& c : cases) {
    Set(c.Inputs);
    EXPECT_EQ(Shown(), QString::fromLatin1(c.Shown)) << c.What;
    // Validity is taken from the expected text, so the OK button and Messages() are checked
    // against every case.
    const bool valid = QString::fromLatin1(c.Shown) != QStringLiteral("Invalid");
    EXPECT_EQ(Dialog.OKButton()->isEnabled(), valid) << c.What;
    EXPECT_EQ(Dialog.Messages().empty(), !valid) << c.What;
    // The messages memo and the built messages agree: one line, one space between messages.
    if (valid) {
      QStringList texts;
      for (const TDynamicByteArray& message : Dialog.Messages())
        texts << MessageToHexText(message);
      // Messages() and the memo are built from the same inputs and must agree byte for byte.
      EXPECT_EQ(texts.join(u' '), Shown()) << c.What;
    }
  }
  // Device 16 is displayed as 17.
  Set({16, "42", 3, false, "40 00 7F", "", 256, "00"});
  EXPECT_EQ(Dialog.DeviceEdit()->Edit()->text(), QStringLiteral("17"));
}

TEST_F(RolandDialog, LongDataIsSplitWithAdvancingAddresses)
{
  QStringList data;
  // Six hundred data bytes whose values 00..7F repeat, so each byte's expected value is its
  // overall position modulo 128.
  for (int i = 0; i < 600; ++i)
    data << QStringLiteral("%1").arg(i % 128, 2, 16, QLatin1Char('0'));
  Set({0, "42", 4, false, "00 01 00 00", "", 256, ""});
  // The data is set after Set, which had cleared the memo, and it is too long to write inline.
  Dialog.DataMemo()->setPlainText(data.join(u' '));
  const TDynamicByteArrayArray& messages = Dialog.Messages();
  // With at most 256 data bytes per message, 600 bytes split into 256 + 256 + 88.
  ASSERT_EQ(messages.size(), 3u);
  // F0 41 device model 12, four address bytes, the data, checksum, F7.
  const size_t sizes[] = {256, 256, 88};
  // Each address byte holds 7 bits, so advancing by 256 bytes adds 2 to the third byte (256 = 2 ×
  // 128): 00 01 00 00, then 00 01 02 00, then 00 01 04 00.
  const char* addresses[] = {"00 01 00 00", "00 01 02 00", "00 01 04 00"};
  size_t offset = 0;
  for (size_t m = 0; m < messages.size(); ++m) {
    const TDynamicByteArray& message = messages[m];
    // Five header bytes, four address bytes, the data, then the checksum and F7.
    ASSERT_EQ(message.size(), 5 + 4 + sizes[m] + 2) << m;
    EXPECT_EQ(MessageToHexText(TDynamicByteArray(message.begin() + 5, message.begin() + 9)),
              QString::fromLatin1(addresses[m]))
      << m;
    for (size_t i = 0; i < sizes[m]; ++i)
      ASSERT_EQ(message[9 + i], (offset + i) % 128) << m << ", " << i;
    offset += sizes[m];
    EXPECT_EQ(message.back(), 0xF7);
  }
  EXPECT_TRUE(Dialog.OKButton()->isEnabled());
}

TEST_F(RolandDialog, RunGivesTheMessagesOnOKAndKeepsTheInputs)
{
  // With empty data there is nothing to send, so OK starts disabled.
  Set({16, "42", 3, false, "40 00 7F", "", 256, ""});
  EXPECT_FALSE(Dialog.OKButton()->isEnabled());
  {
    // Enter in the data memo breaks no line: the default button takes it.
    TDialogScript script(Dialog, {[&] {
                                    Dialog.DataMemo()->setFocus();
                                    // Typing the one data byte makes the inputs valid, which
                                    // enables OK before Return is pressed.
                                    QTest::keyClicks(Dialog.DataMemo(), QStringLiteral("00"));
                                    QTest::keyClick(Dialog.DataMemo(), Qt::Key_Return);
                                  }});
    // The array is pre-filled so the test proves that Run replaces its contents.
    TDynamicByteArrayArray messages{{0x99}};
    EXPECT_TRUE(Dialog.Run(messages));
    EXPECT_EQ(Hex(messages), QStringLiteral("F0 41 10 42 12 40 00 7F 00 41 F7"));
  }
  // The memo holds no line break, and the typed data stays for the next Run.
  EXPECT_EQ(Dialog.DataMemo()->toPlainText(), QStringLiteral("00"));
  {
    TDialogScript script(Dialog, {[&] {
                                    // Kept from the last use.
                                    EXPECT_EQ(Dialog.AddressEdit()->text(), QStringLiteral("40 00 7F"));
                                    // The device value, like the address, is kept from the last
                                    // Run.
                                    EXPECT_EQ(Dialog.DeviceEdit()->Value(), 16);
                                    QTest::mouseClick(Dialog.CancelButton(), Qt::LeftButton);
                                  }});
    TDynamicByteArrayArray messages{{0x99}};
    // Cancel returns false and empties the output.
    EXPECT_FALSE(Dialog.Run(messages));
    EXPECT_TRUE(messages.empty());
  }
}

// ---------------------------------------------------------------- send dialog

// "Port Out" (ID 0) loops back to "Port In"; "Port Out 2" (ID 1) stays closed.
class SendDialog : public TMidiDeviceFixture {
protected:
  struct TReceiver {
    // Only long (System Exclusive) messages are collected, as raw bytes in arrival order.
    void Received(const TMidiInMessage& AMessage)
    {
      if (const auto* message = dynamic_cast<const TLongMidiInMessage*>(&AMessage))
        Got.push_back(message->Bytes());
    }
    TDynamicByteArrayArray Got;
  };

  // The fixture is set up first, then the virtual ports are installed, and only then are the
  // device lists created and opened.
  void SetUp() override
  {
    TMidiDeviceFixture::SetUp();
    TVirtualMidiDeviceTable table;
    table.Inputs = {VirtualPort(QStringLiteral("Port In"))};
    table.Outputs = {VirtualPort(QStringLiteral("Port Out")), VirtualPort(QStringLiteral("Port Out 2"))};
    // Bytes sent to "Port Out" are delivered back at "Port In", which is how sent messages are
    // read back.
    table.Outputs[0].FeedsInput = QStringLiteral("Port In");
    Install(table);
    In = std::make_unique<TMidiInDeviceList>();
    Out = std::make_unique<TMidiOutDeviceList>();
    In->SetDevicesEnabled({true});
    // The second output is left disabled, so it is never opened. The closed-device test relies on
    // this.
    Out->SetDevicesEnabled({true, false});
    In->OpenEnabledDevices();
    Out->OpenEnabledDevices(nullptr);
    // The handler is registered before the input starts working, so no message can arrive before
    // there is a receiver.
    In->AddMessageReceivedEvent({&Receiver, &TReceiver::Received});
    In->StartWorkingDevices();
    // Every progress step as the dialog showed it.
    QObject::connect(Dialog.ProgressBar(), &QProgressBar::valueChanged, [this](int AValue) {
      if (AValue > 0)
        Progress << Dialog.InfoLabel()->text();
    });
  }
  void TearDown() override
  {
    // The handler is removed before the fixture tears down.
    In->RemoveMessageReceivedEvent({&Receiver, &TReceiver::Received});
    TMidiDeviceFixture::TearDown();
  }

  // Index 0 is "Port Out", the looped-back output.
  TMidiOutDevice* Port() const { return Out->DeviceIndexToDevice(0); }
  // Everything that arrived at the input so far.
  TDynamicByteArrayArray Received()
  {
    // Pending virtual traffic is delivered and then transferred to the handler. Got accumulates
    // across calls, so tests clear it themselves.
    Deliver();
    In->TransferMessages();
    return Receiver.Got;
  }
  // Message i carries i split into two 7-bit bytes, so 130 gives F0 7D 01 02 F7. Messages are
  // distinct up to 16384, which makes order checks meaningful.
  static TDynamicByteArrayArray Messages(int ACount)
  {
    TDynamicByteArrayArray messages;
    for (int i = 0; i < ACount; ++i)
      messages.push_back({0xF0, 0x7D, uint8_t(i / 128), uint8_t(i % 128), 0xF7});
    return messages;
  }

  TReceiver Receiver;
  TMidiSysExSendDialog Dialog;
  QStringList Progress;
};

TEST_F(SendDialog, OneMessageWithoutDelayGoesOutWithoutTheDialog)
{
  const TDynamicByteArrayArray messages = Messages(1);
  // An empty script fails the test if the dialog is shown at all.
  TDialogScript script(Dialog, {});
  EXPECT_EQ(Dialog.SendMessages(messages, Port(), 0, QStringLiteral("Sending")), TMidiSysExSendDialog::srSent);
  EXPECT_EQ(script.Shown, 0);
  EXPECT_EQ(Received(), messages);
}

TEST_F(SendDialog, AllMessagesGoOutInOrderWithTheProgressShown)
{
  struct TCase {
    int Count;
    uint32_t Delay;
  };
  // Contrast with the test above: a single message with a nonzero delay, here 5, does show the
  // dialog, as do 100 messages with no delay.
  const TCase cases[] = {{100, 0}, {1, 5}, {3, 2}};
  for (const TCase& c : cases) {
    const TDynamicByteArrayArray messages = Messages(c.Count);
    Receiver.Got.clear();
    Progress.clear();
    QString title;
    int maximum = -1;
    // Nothing to do inside: the dialog closes by itself.
    TDialogScript script(Dialog, {[&] {
                           title = Dialog.windowTitle();
                           maximum = Dialog.ProgressBar()->maximum();
                         }});
    EXPECT_EQ(Dialog.SendMessages(messages, Port(), c.Delay, QStringLiteral("Sending %1").arg(c.Count)),
              TMidiSysExSendDialog::srSent)
      << c.Count;
    EXPECT_EQ(script.Shown, 1);
    EXPECT_FALSE(Dialog.isVisible());
    EXPECT_EQ(title, QStringLiteral("Sending %1").arg(c.Count));
    // The progress bar's maximum is the number of messages.
    EXPECT_EQ(maximum, c.Count);
    EXPECT_EQ(Dialog.MessagesSent(), c.Count);
    ASSERT_EQ(Progress.size(), c.Count);
    // For 100 messages, the first step reads "sent: 1; to send: 99" and the last reads "sent: 100;
    // to send: 0".
    EXPECT_EQ(Progress.front(), QStringLiteral("Messages sent: 1; messages to send: %1").arg(c.Count - 1));
    EXPECT_EQ(Progress.back(), QStringLiteral("Messages sent: %1; messages to send: 0").arg(c.Count));
    EXPECT_EQ(Received(), messages) << c.Count;
  }
  EXPECT_TRUE(Dialogs.Shown.isEmpty()) << Dialogs.Shown.join(u'|').toStdString();
}

TEST_F(SendDialog, ThePauseFollowsTheLastMessageToo)
{
  // The dialog closes only once the device has had the pause after the last message as well:
  // it is still open half way through that pause and returns no sooner than the pause ends.
  struct TCase {
    int Count;
    uint32_t Delay;
  };
  const TCase cases[] = {{1, 60}, {3, 40}};
  for (const TCase& c : cases) {
    QElapsedTimer sinceLast;
    bool openHalfWay = false;
    // c is captured by value because the lambda outlives nothing past this iteration but must see
    // its own count. When the bar reaches Count, the last message has gone out: timing starts, and
    // visibility is checked half a pause later, for example after 30 ms for a 60 ms delay.
    QObject::connect(Dialog.ProgressBar(), &QProgressBar::valueChanged, &Dialog, [&, c](int AValue) {
      if (AValue != c.Count)
        return;
      sinceLast.start();
      QTimer::singleShot(int(c.Delay / 2), &Dialog, [&] { openHalfWay = Dialog.isVisible(); });
    });
    // One showing is expected, with nothing to do in it.
    TDialogScript script(Dialog, {[] {}});
    EXPECT_EQ(Dialog.SendMessages(Messages(c.Count), Port(), c.Delay, QStringLiteral("Sending")),
              TMidiSysExSendDialog::srSent);
    ASSERT_TRUE(sinceLast.isValid()) << c.Count;
    // Run returned no sooner than the full delay after the last send.
    EXPECT_GE(sinceLast.elapsed(), qint64(c.Delay)) << c.Count;
    EXPECT_TRUE(openHalfWay) << c.Count;
    EXPECT_EQ(Received().size(), size_t(c.Count));
    Receiver.Got.clear();
    // Removes only the lambdas connected with the dialog as context, leaving the fixture's
    // Progress connection. The next case's lambda must not meet this case's locals.
    Dialog.ProgressBar()->disconnect(&Dialog);
  }
}

TEST_F(SendDialog, CancelDuringThePauseSendsNothingMore)
{
  const TDynamicByteArrayArray messages = Messages(10);
  // Cancel pressed while the dialog waits after the third message.
  QObject::connect(Dialog.ProgressBar(), &QProgressBar::valueChanged, &Dialog, [this](int AValue) {
    // The click is queued so it arrives from the event loop while the dialog waits out the 30 ms
    // after the third message.
    if (AValue == 3)
      QTimer::singleShot(0, &Dialog, [this] { QTest::mouseClick(Dialog.CancelButton(), Qt::LeftButton); });
  });
  {
    TDialogScript script(Dialog, {[] {}});
    EXPECT_EQ(Dialog.SendMessages(messages, Port(), 30, QStringLiteral("Sending")),
              TMidiSysExSendDialog::srCancelled);
  }
  // Messages already sent stay counted, and no fourth message went out.
  EXPECT_EQ(Dialog.MessagesSent(), 3);
  // Longer than the pause: a timer of the cancelled run would have sent by now.
  QTest::qWait(100);
  EXPECT_EQ(Received(), TDynamicByteArrayArray(messages.begin(), messages.begin() + 3));
  // The last progress step shows the counts at the moment of cancelling.
  EXPECT_EQ(Progress.back(), QStringLiteral("Messages sent: 3; messages to send: 7"));

  // The next run starts from the beginning.
  Receiver.Got.clear();
  Progress.clear();
  // The block above has already ended the first script, so only `again` watches the next run.
  Dialog.ProgressBar()->disconnect(&Dialog);
  TDialogScript again(Dialog, {[] {}});
  EXPECT_EQ(Dialog.SendMessages(Messages(2), Port(), 0, QStringLiteral("Sending")), TMidiSysExSendDialog::srSent);
  EXPECT_EQ(Received(), Messages(2));
  // Counting restarts at 1 rather than continuing from 3.
  EXPECT_EQ(Progress.front(), QStringLiteral("Messages sent: 1; messages to send: 1"));
}

TEST_F(SendDialog, FailingSendStopsTheRunUncountedAndNamesTheMessage)
{
  const TDynamicByteArrayArray messages = Messages(5);
  // The port fails from the third message on.
  QObject::connect(Dialog.ProgressBar(), &QProgressBar::valueChanged, &Dialog, [this](int AValue) {
    // The value reaches 2 after the second message is sent, so the failure applies from the third
    // message onward.
    if (AValue == 2)
      Services->OutDevice(0).LongMsgResult = MidiErrorUnspecified;
  });
  TDialogScript script(Dialog, {[] {}});
  // A failing send ends the run with srFailed and closes the dialog.
  EXPECT_EQ(Dialog.SendMessages(messages, Port(), 0, QStringLiteral("Sending")), TMidiSysExSendDialog::srFailed);
  EXPECT_FALSE(Dialog.isVisible());
  // The failed message is not counted, and progress stays at 2 of 5.
  EXPECT_EQ(Dialog.MessagesSent(), 2);
  EXPECT_EQ(Progress.back(), QStringLiteral("Messages sent: 2; messages to send: 3"));
  ASSERT_EQ(Dialogs.Shown.size(), 1);
  // Messages are numbered from 1, so the third message is named "Message 3", followed by the
  // port's error text.
  EXPECT_TRUE(Dialogs.Shown[0].startsWith(
    QStringLiteral("Error: Message 3 could not be sent:\nError: Error sending MIDI System Exclusive message")))
    << Dialogs.Shown[0].toStdString();
  // Only the two messages sent before the failure arrived.
  EXPECT_EQ(Received(), TDynamicByteArrayArray(messages.begin(), messages.begin() + 2));

  // Alone and without delay, the failure is reported the same way.
  Dialog.ProgressBar()->disconnect(&Dialog);
  // The port still fails. A single message with no delay goes out without the dialog, so the spent
  // script sees no further showing.
  Dialogs.Shown.clear();
  EXPECT_EQ(Dialog.SendMessages(Messages(1), Port(), 0, QStringLiteral("Sending")), TMidiSysExSendDialog::srFailed);
  ASSERT_EQ(Dialogs.Shown.size(), 1);
  // The lone message is reported as message 1.
  EXPECT_TRUE(Dialogs.Shown[0].startsWith(QStringLiteral("Error: Message 1 could not be sent:\n")))
    << Dialogs.Shown[0].toStdString();
}

TEST_F(SendDialog, ClosedDeviceSendsNothingAndCountsEveryMessage)
{
  // Index 1 was never opened, because it was left disabled in SetUp.
  TMidiOutDevice* closed = Out->DeviceIndexToDevice(1);
  ASSERT_FALSE(closed->IsOpen());
  TDialogScript script(Dialog, {[] {}});
  // Sending to a closed device still reports srSent and counts all four messages.
  EXPECT_EQ(Dialog.SendMessages(Messages(4), closed, 0, QStringLiteral("Sending")), TMidiSysExSendDialog::srSent);
  EXPECT_EQ(Dialog.MessagesSent(), 4);
  // Nothing reached the closed port.
  EXPECT_TRUE(Services->Sent(1).empty());
  EXPECT_TRUE(Dialogs.Shown.isEmpty());
}

} // namespace
} // namespace kelvaro
