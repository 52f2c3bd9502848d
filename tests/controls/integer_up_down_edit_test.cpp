/*
 * Exercises the composite integer field, which is a nested line edit plus an up/down button pair
 * holding a 64-bit value within bounds. The value is displayed as value plus shift in base 10, 16
 * or 2, or as a string from a list. A fixture places one field on a form beside a second edit that
 * can take the focus, swaps the beep handler for a counter, and records the sender of every
 * OnChange. Tests drive the field through setters, typed keys, pastes, button clicks and
 * hand-fired repeat-timer timeouts. They then check the text, stored value, length limit, beeps,
 * notifications and the error messages collected by the scripted dialogs.
 */
#include "controls/integer_up_down_edit.h"

#include "shell/basic_window.h"
#include "support/scripted_user_dialogs.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <vector>

using namespace kelvaro;

namespace {

// These 64-bit extremes are used for the formatting and overflow cases.
constexpr int64_t Int64Min = std::numeric_limits<int64_t>::min();
constexpr int64_t Int64Max = std::numeric_limits<int64_t>::max();

// One field on a form with a second widget to move the focus to; counts beeps and change
// notifications with their senders.
class IntegerUpDownEditTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    // The previous handler is kept and restored in TearDown, so the counting handler only lives as
    // long as one test.
    FPreviousBeep = SetBeepHandler([this] { ++Beeps; });
    Form = std::make_unique<QWidget>();
    Form->resize(200, 100);
    Field = new TIntegerUpDownEdit(Form.get());
    // The other edit sits below the field and serves as a target to move the focus away and back.
    Other = new QLineEdit(Form.get());
    Other->move(0, 50);
    // Recording senders lets tests check both how many notifications came and that each came from
    // the composite rather than the nested edit.
    QObject::connect(Field, &TIntegerUpDownEdit::OnChange, [this](QObject* ASender) { Senders.push_back(ASender); });
  }

  void TearDown() override { SetBeepHandler(FPreviousBeep); }

  // The nested edit receives the keys and pastes, and holds the text and MaxLength that the tests
  // read.
  TNestedIntegerEdit* Edit() const { return Field->IntegerEdit(); }

  // The base is set before the bounds and value so the final display uses it. Senders is cleared
  // last because the SetValue call itself notifies.
  void Setup(TBase ABase, int64_t AMin, int64_t AMax, int64_t AShift = 0, int64_t AValue = 0)
  {
    Field->SetBase(ABase);
    Field->SetMinValue(AMin);
    Field->SetMaxValue(AMax);
    Field->SetShift(AShift);
    Field->SetValue(AValue);
    Senders.clear();
  }

  // Replaces the whole text the way the user would: select all, then type.
  void Retype(const QString& AKeys)
  {
    Edit()->selectAll();
    // keyClicks types one key at a time, so every prefix is validated and stored on its own.
    // Typing "16" passes through "1".
    QTest::keyClicks(Edit(), AKeys);
  }

  // Replaces the whole text at once, as a paste would.
  void ReplaceText(const QString& AText)
  {
    Edit()->selectAll();
    // A single insert means the field validates only the final text, not each prefix.
    Edit()->insert(AText);
  }

  // Whether the edit consumed the key.
  bool SendKey(int AKey, Qt::KeyboardModifiers AModifiers = Qt::NoModifier)
  {
    QKeyEvent event(QEvent::KeyPress, AKey, AModifiers);
    QApplication::sendEvent(Edit(), &event);
    // sendEvent delivers the event synchronously, so the accepted flag afterwards shows whether
    // the edit handled the key.
    return event.isAccepted();
  }

  void ShowForm()
  {
    Form->show();
    Form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Form.get()));
  }

  // Shown collects the texts of the messages the field reports, such as refused bounds.
  kelvaro::testing::TScriptedUserDialogs Dialogs;
  std::unique_ptr<QWidget> Form;
  TIntegerUpDownEdit* Field = nullptr;
  QLineEdit* Other = nullptr;
  int Beeps = 0;
  std::vector<QObject*> Senders;

private:
  TBeepHandler FPreviousBeep;
};

} // namespace

TEST_F(IntegerUpDownEditTest, FormatsValuePlusShiftInEachBase)
{
  struct Row {
    TBase Base;
    int MinDigits;
    bool SuppressPlus;
    int64_t Min, Max, Shift, Value;
    const char* Text;
  };
  // The displayed number is value plus shift. A plus sign appears on positive numbers when the
  // displayable range reaches below zero. For example, with 0..100 and shift -50, value 60 shows
  // 60-50 = 10 as "+10".
  const Row rows[] = {
    {Base10, 0, false, 0, 15, 1, 0, "1"},   // channel 1..16
    {Base10, 0, false, 0, 15, 1, 15, "16"},
    {Base10, 0, false, -64, 63, 0, 5, "+5"}, // negative values possible: plus for positive ones
    {Base10, 0, false, -64, 63, 0, 0, "0"},
    {Base10, 0, false, -64, 63, 0, -3, "-3"},
    {Base10, 0, true, -64, 63, 0, 5, "5"},
    {Base10, 0, false, 0, 100, -50, 60, "+10"}, // the shift makes the display negative
    {Base10, 0, false, 0, 100, -50, 20, "-30"},
    {Base10, 3, false, 0, 999, 0, 7, "007"},
    {Base16, 2, false, 0, 255, 0, 10, "0A"},
    {Base16, 0, false, -255, 255, 0, -26, "-1A"},
    {Base16, 0, false, -255, 255, 0, 26, "+1A"},
    {Base2, 8, false, 0, 255, 0, 5, "00000101"},
    {Base2, 0, false, 0, 255, 0, 0, "0"},
    {Base10, 0, false, Int64Min, Int64Max, 0, Int64Min, "-9223372036854775808"},
    {Base16, 0, false, Int64Min, 0, 0, Int64Min, "-8000000000000000"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Text);
    Field->ChangeAll(row.Min, row.Max, row.Shift, nullptr, row.Value);
    Field->SetSuppressPlus(row.SuppressPlus);
    Field->SetMinDigits(row.MinDigits);
    Field->SetBase(row.Base);
    EXPECT_EQ(Edit()->text(), QString::fromLatin1(row.Text));
    EXPECT_EQ(Field->Value(), row.Value);
    // MinDigits and SuppressPlus are reset so that each row starts from the defaults.
    Field->SetMinDigits(0);
    Field->SetSuppressPlus(false);
  }
  EXPECT_TRUE(Dialogs.Shown.isEmpty());
}

TEST_F(IntegerUpDownEditTest, LengthLimitIsTheLongerDisplayOfTheBounds)
{
  struct Row {
    TBase Base;
    int64_t Min, Max, Shift;
    int Length;
  };
  // The limit is the longer display of min+shift and max+shift in the base. For example, 0..15
  // with shift 1 displays "1" and "16", which gives a limit of 2.
  const Row rows[] = {
    {Base10, 0, 16383, 0, 5},
    {Base10, -64, 63, 0, 3},   // "-64", "+63"
    {Base10, 0, 15, 1, 2},
    {Base10, 0, 100, -50, 3},  // "-50", "+50"
    {Base16, 0, 255, 0, 2},
    {Base2, 0, 255, 0, 8},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Length);
    Field->SetBase(row.Base);
    Field->ChangeAll(row.Min, row.Max, row.Shift, nullptr, 0);
    EXPECT_EQ(Edit()->MaxLength(), row.Length);
  }
  const QStringList names{QStringLiteral("Off"), QStringLiteral("On")};
  Field->SetStringsPtr(&names);
  // With display strings there is no typing, and the limit becomes 0.
  EXPECT_EQ(Edit()->MaxLength(), 0);
}

TEST_F(IntegerUpDownEditTest, BaseChangeRedisplaysButKeepsTheLimitWhichRestrictsTypingOnly)
{
  Setup(Base10, 0, 255, 0, 255);
  ASSERT_EQ(Edit()->MaxLength(), 3);
  // In base 2, 255 displays as eight digits, yet the limit stays at the 3 that "255" needed.
  // Typing "10101" is therefore cut to "101", which is 5.
  Field->SetBase(Base2);
  EXPECT_EQ(Edit()->text(), QStringLiteral("11111111")); // set by the control: shown whole
  EXPECT_EQ(Edit()->MaxLength(), 3);
  Retype(QStringLiteral("10101"));
  EXPECT_EQ(Edit()->text(), QStringLiteral("101"));
  EXPECT_EQ(Field->Value(), 5);
}

TEST_F(IntegerUpDownEditTest, TypingAcceptsTheDigitsOfTheBaseAndSignsWhereAllowed)
{
  struct Row {
    TBase Base;
    int64_t Min, Max;
    const char* Keys;
    const char* Text;
    int64_t Value;
    int Beeps;
  };
  // Each row gives keys, the resulting text, the stored value and the beeps. Only valid digits and
  // signs are inserted, and each bad key beeps once. In the "200" row, "20" is in 0..100 and
  // stored, while "200" is shown but not stored.
  const Row rows[] = {
    {Base10, 0, 255, "42", "42", 42, 0},
    {Base10, 0, 255, "4x2", "42", 42, 1},
    {Base10, 0, 255, "-5", "5", 5, 1},     // no minus where no negative value can be shown
    {Base10, 0, 255, "+7", "+7", 7, 0},    // the plus always
    {Base10, -64, 63, "-5", "-5", -5, 0},
    {Base10, 0, 100, "200", "200", 20, 0}, // "200" is out of range: the value stays at "20"
    {Base10, 0, 255, "12345", "123", 123, 0}, // the length limit
    {Base16, 0, 255, "aF", "aF", 0xAF, 0},
    {Base16, 0, 255, "g1", "1", 1, 1},
    {Base16, -64, 63, "-1", "-1", 0, 0},   // the minus is accepted, but hexadecimal has no sign
    {Base2, 0, 255, "1021", "101", 5, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Keys);
    Setup(row.Base, row.Min, row.Max);
    Beeps = 0;
    Retype(QString::fromLatin1(row.Keys));
    EXPECT_EQ(Edit()->text(), QString::fromLatin1(row.Text));
    EXPECT_EQ(Field->Value(), row.Value);
    EXPECT_EQ(Beeps, row.Beeps);
  }
}

TEST_F(IntegerUpDownEditTest, ChannelFieldStoresWhatIsInRangeAndRevertsTheRestOnLeaving)
{
  ShowForm();
  Setup(Base10, 0, 15, 1, 0);
  EXPECT_EQ(Edit()->text(), QStringLiteral("1"));

  Field->SetFocus();
  // "1" stores 0 and "16" stores 15, which makes two notifications.
  Retype(QStringLiteral("16")); // "1" stores 0, "16" stores 15
  EXPECT_EQ(Field->Value(), 15);
  EXPECT_EQ(Senders, (std::vector<QObject*>{Field, Field}));

  for (const char* typed : {"0", "17", "x"}) {
    SCOPED_TRACE(typed);
    Senders.clear();
    Field->SetFocus();
    // Text that is out of range or not a number is not stored. Leaving the field redisplays the
    // last stored 15, plus the shift, as "16" without notifying.
    ReplaceText(QString::fromLatin1(typed));
    EXPECT_EQ(Field->Value(), 15);
    EXPECT_TRUE(Senders.empty());
    Other->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(Edit()->text(), QStringLiteral("16"));
    EXPECT_TRUE(Senders.empty()); // re-displaying never notifies
  }
}

TEST_F(IntegerUpDownEditTest, EnteringSelectsAllUnlessByALeftClickInTheEdit)
{
  ShowForm();
  Setup(Base10, 0, 1000, 0, 123);

  Other->setFocus();
  Edit()->setFocus(Qt::TabFocusReason);
  EXPECT_EQ(Edit()->selectedText(), QStringLiteral("123"));

  Other->setFocus();
  // A left click at x 5 places the caret and selects nothing.
  QTest::mouseClick(Edit(), Qt::LeftButton, {}, QPoint(5, Edit()->height() / 2));
  ASSERT_TRUE(Edit()->hasFocus());
  EXPECT_FALSE(Edit()->hasSelectedText());

  Other->setFocus();
  // A right press on the buttons passes the focus to the edit, which selects all as for tab focus.
  QTest::mousePress(Field->UpDown(), Qt::RightButton, {}, QPoint(4, 4)); // the buttons pass the focus on
  QTest::mouseRelease(Field->UpDown(), Qt::RightButton, {}, QPoint(4, 4));
  ASSERT_TRUE(Edit()->hasFocus());
  EXPECT_EQ(Edit()->selectedText(), QStringLiteral("123"));
  EXPECT_EQ(Field->Value(), 123); // the right button does not step

  Field->SetAutoSelect(false);
  Other->setFocus();
  Edit()->setFocus(Qt::TabFocusReason);
  EXPECT_FALSE(Edit()->hasSelectedText());
}

TEST_F(IntegerUpDownEditTest, ArrowKeysStepByIncrementUpToTheBoundsAndAreConsumed)
{
  // With increment 100, 9950 would reach 10050, so the step lands on 10000. The next Up beeps and
  // changes nothing, yet the key is still consumed.
  Setup(Base10, 0, 10000, 0, 9950);
  Field->SetIncrement(100);

  EXPECT_TRUE(SendKey(Qt::Key_Up));
  EXPECT_EQ(Field->Value(), 10000); // lands on the bound
  EXPECT_EQ(Edit()->text(), QStringLiteral("10000"));
  EXPECT_EQ(Senders.size(), 1u);
  EXPECT_EQ(Beeps, 0);

  EXPECT_TRUE(SendKey(Qt::Key_Up)); // at the maximum: a beep and no change
  EXPECT_EQ(Field->Value(), 10000);
  EXPECT_EQ(Senders.size(), 1u);
  EXPECT_EQ(Beeps, 1);

  Field->SetValue(50);
  Senders.clear();
  EXPECT_TRUE(SendKey(Qt::Key_Down));
  EXPECT_EQ(Field->Value(), 0);
  EXPECT_TRUE(SendKey(Qt::Key_Down));
  EXPECT_EQ(Senders.size(), 1u);
  EXPECT_EQ(Beeps, 2);
}

TEST_F(IntegerUpDownEditTest, StepPastTheSixtyFourBitRangeFails)
{
  // Int64Max-1 plus 10 would overflow 64 bits, so the step fails with a beep instead of clamping
  // to the bound.
  Setup(Base10, Int64Min, Int64Max, 0, Int64Max - 1);
  Field->SetIncrement(10);
  EXPECT_FALSE(Edit()->StepUp());
  EXPECT_EQ(Field->Value(), Int64Max - 1);
  EXPECT_EQ(Beeps, 1);
  Field->SetValue(Int64Min + 1);
  EXPECT_FALSE(Edit()->StepDown());
  EXPECT_EQ(Field->Value(), Int64Min + 1);
  EXPECT_EQ(Beeps, 2);
}

TEST_F(IntegerUpDownEditTest, EveryValueAssignmentNotifiesOnceWithTheCompositeAsSender)
{
  Setup(Base10, 0, 100, 0, 40);
  // Even an unchanged value notifies. Setup already cleared the notification for 40.
  Field->SetValue(40); // unchanged
  EXPECT_EQ(Senders, std::vector<QObject*>{Field});
  Field->SetValue(41);
  // The value 1000 is clamped to the maximum of 100, and later -5 is clamped to the minimum of 0,
  // each with a notification.
  Field->SetValue(1000); // clamped
  EXPECT_EQ(Senders.size(), 3u);
  EXPECT_EQ(Field->Value(), 100);
  EXPECT_EQ(Edit()->text(), QStringLiteral("100"));
  Field->SetValue(-5);
  EXPECT_EQ(Field->Value(), 0);
  EXPECT_EQ(Edit()->ChangeKind(), ckTextChanged);
}

TEST_F(IntegerUpDownEditTest, WhileLoadingSettersStoreOnlyAndEndLoadShowsTheValue)
{
  // Between BeginLoad and EndLoad the setters only store their values. The text stays "0" with a
  // limit of 1, and nothing is notified.
  Field->BeginLoad();
  Field->SetMinValue(-64);
  Field->SetMaxValue(63);
  Field->SetBase(Base16);
  Field->SetValue(10);
  EXPECT_TRUE(Senders.empty());
  EXPECT_EQ(Edit()->text(), QStringLiteral("0"));
  EXPECT_EQ(Edit()->MaxLength(), 1);
  Field->EndLoad();
  // EndLoad shows 10 in base 16 with a plus, because the minimum is negative, giving "+A". The
  // limit becomes 3 from "-40" and "+3F".
  EXPECT_EQ(Edit()->text(), QStringLiteral("+A"));
  EXPECT_EQ(Edit()->MaxLength(), 3);
  EXPECT_TRUE(Senders.empty());
}

TEST_F(IntegerUpDownEditTest, OverflowingBoundsAndShiftsAreRefusedWithAMessage)
{
  // With shift 10, a maximum of Int64Max would overflow when displayed, so it is refused. The same
  // applies to Int64Min with shift -10, and to shift 6 on a maximum of Int64Max-5. Each refusal
  // keeps the old value and reports its message in this order.
  Setup(Base10, 0, 100, 10, 50);
  Field->SetMaxValue(Int64Max);
  EXPECT_EQ(Field->MaxValue(), 100);
  Field->SetShift(-10);
  Field->SetMinValue(Int64Min);
  EXPECT_EQ(Field->MinValue(), 0);
  Field->SetMaxValue(Int64Max - 5);
  Field->SetShift(0);
  Field->SetShift(6);
  EXPECT_EQ(Field->Shift(), 0);
  EXPECT_EQ(Dialogs.Shown, (QStringList{QStringLiteral("Error: Invalid maximum value ignored"),
                                        QStringLiteral("Error: Invalid minimum value ignored"),
                                        QStringLiteral("Error: Invalid shift value ignored")}));

  // Shift 5 is accepted because Int64Max-5 plus 5 still fits. The value 50 is redisplayed as "55".
  Field->SetShift(5); // valid: re-displayed
  EXPECT_EQ(Edit()->text(), QStringLiteral("55"));
  // Bounds neither clamp nor re-display the value.
  Field->SetMinValue(60);
  EXPECT_EQ(Field->Value(), 50);
  EXPECT_EQ(Edit()->text(), QStringLiteral("55"));
  EXPECT_TRUE(Senders.empty());
}

TEST_F(IntegerUpDownEditTest, DisplayStringsReplaceTheNumberAndTyping)
{
  const QStringList names{QStringLiteral("Off"), QStringLiteral("Low"), QStringLiteral("High")};
  // The string shown is the one at value minus minimum. Here 11-10 gives 1, which is "Low".
  // Strings turn the editor off.
  Field->ChangeAll(10, 12, 0, &names, 11);
  EXPECT_EQ(Edit()->text(), QStringLiteral("Low"));
  EXPECT_FALSE(Field->EditorEnabled());
  EXPECT_EQ(Senders.size(), 1u);

  Beeps = 0;
  QTest::keyClicks(Edit(), QStringLiteral("1"));
  EXPECT_EQ(Beeps, 1);
  EXPECT_EQ(Edit()->text(), QStringLiteral("Low"));
  SendKey(Qt::Key_Up);
  EXPECT_EQ(Edit()->text(), QStringLiteral("High"));

  // Parameters only: value and text stay as they are.
  Field->ChangeParameters(20, 0, nullptr);
  EXPECT_EQ(Edit()->text(), QStringLiteral("High"));
  EXPECT_TRUE(Field->EditorEnabled());
  EXPECT_EQ(Field->MaxValue(), 20);

  // A string array shorter than the range is refused rather than read past its end.
  EXPECT_THROW(Field->ChangeRange(13, &names, 13), EBug);
  EXPECT_EQ(Edit()->ChangeKind(), ckTextChanged);
}

TEST_F(IntegerUpDownEditTest, ReadOnlyRefusesTypingAndSteppingWithABeepAndPastingSilently)
{
  Setup(Base10, 0, 100, 0, 5);
  Field->SetReadOnly(true);
  QApplication::clipboard()->setText(QStringLiteral("9"));

  // While read-only, typing, Backspace, the Up key and a button press each beep once. The press
  // also starts no repeat timer.
  QTest::keyClicks(Edit(), QStringLiteral("7"));
  EXPECT_EQ(Beeps, 1);
  QTest::keyClick(Edit(), Qt::Key_Backspace);
  EXPECT_EQ(Beeps, 2);
  SendKey(Qt::Key_Up);
  EXPECT_EQ(Beeps, 3);
  QTest::mousePress(Field->UpDown(), Qt::LeftButton, {}, QPoint(4, 2));
  EXPECT_EQ(Beeps, 4);
  EXPECT_EQ(Field->UpDown()->Timer(), nullptr);
  QTest::mouseRelease(Field->UpDown(), Qt::LeftButton, {}, QPoint(4, 2));

  Edit()->selectAll();
  // Both the paste shortcut and a direct PasteFromClipboard are ignored without a beep, leaving
  // the value and notifications untouched.
  QTest::keySequence(Edit(), QKeySequence::Paste);
  Edit()->PasteFromClipboard();
  EXPECT_EQ(Beeps, 4);
  EXPECT_EQ(Edit()->text(), QStringLiteral("5"));
  EXPECT_EQ(Field->Value(), 5);
  EXPECT_TRUE(Senders.empty());
}

TEST_F(IntegerUpDownEditTest, WithTheEditorDisabledOnlySteppingChangesTheValue)
{
  Setup(Base10, 0, 100, 0, 5);
  Field->SetEditorEnabled(false);
  QApplication::clipboard()->setText(QStringLiteral("9"));

  // The typed "7" and the Backspace cost one beep each. Cut and paste then change nothing and do
  // not beep, and the clipboard still holds "9".
  Retype(QStringLiteral("7"));
  QTest::keyClick(Edit(), Qt::Key_Backspace);
  EXPECT_EQ(Beeps, 2);
  Edit()->selectAll();
  QTest::keySequence(Edit(), QKeySequence::Cut);
  QTest::keySequence(Edit(), QKeySequence::Paste);
  EXPECT_EQ(Edit()->text(), QStringLiteral("5"));
  EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("9"));
  EXPECT_EQ(Beeps, 2);

  // The edit menu's cut and paste actions are found by object name. Both must exist and both must
  // be disabled.
  std::unique_ptr<QMenu> menu(Edit()->CreateEditMenu());
  int boundActions = 0;
  for (QAction* action : menu->actions())
    if (action->objectName() == QLatin1String("edit-cut") || action->objectName() == QLatin1String("edit-paste")) {
      ++boundActions;
      EXPECT_FALSE(action->isEnabled()) << action->objectName().toStdString();
    }
  EXPECT_EQ(boundActions, 2);

  // Stepping still works with the editor off, moving 5 to 6.
  SendKey(Qt::Key_Up);
  EXPECT_EQ(Field->Value(), 6);
}

TEST_F(IntegerUpDownEditTest, PasteIsCutToTheLengthLimit)
{
  Setup(Base10, 0, 999, 0, 5);
  QApplication::clipboard()->setText(QStringLiteral("98765"));
  Edit()->selectAll();
  // A paste is cut to the three-character limit, so "98765" becomes "987".
  QTest::keySequence(Edit(), QKeySequence::Paste);
  EXPECT_EQ(Edit()->text(), QStringLiteral("987"));
  EXPECT_EQ(Field->Value(), 987);

  // The context menu's paste does the same.
  Edit()->selectAll();
  QApplication::clipboard()->setText(QStringLiteral("4321"));
  std::unique_ptr<QMenu> menu(Edit()->CreateEditMenu());
  for (QAction* action : menu->actions())
    if (action->objectName() == QLatin1String("edit-paste"))
      action->trigger();
  EXPECT_EQ(Edit()->text(), QStringLiteral("432"));
}

TEST_F(IntegerUpDownEditTest, MiddleClickPastesTheSelectionOnlyWhereAPasteIsAllowed)
{
  QClipboard* clipboard = QApplication::clipboard();
  // The selection clipboard exists only on some platforms, so the test is skipped where it is
  // missing.
  if (!clipboard->supportsSelection())
    GTEST_SKIP() << "no selection clipboard on this platform (X11 has one)";
  ShowForm();
  struct Row {
    bool EditorEnabled;
    bool ReadOnly;
    const char* Text;
  };
  // A middle click pastes only when the editor is enabled and the field is not read-only. The
  // click at the right end appends "98765" after "5" and is cut to "598".
  const Row rows[] = {
    {false, false, "5"},
    {true, true, "5"},
    {true, false, "598"}, // cut to the length limit, as any paste
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Text);
    Setup(Base10, 0, 999, 0, 5);
    Field->SetEditorEnabled(row.EditorEnabled);
    Field->SetReadOnly(row.ReadOnly);
    clipboard->setText(QStringLiteral("98765"), QClipboard::Selection);
    QTest::mouseClick(Edit(), Qt::MiddleButton, {}, QPoint(Edit()->width() - 4, Edit()->height() / 2));
    EXPECT_EQ(Edit()->text(), QString::fromLatin1(row.Text));
    EXPECT_EQ(Field->Value(), Edit()->text().toLongLong());
  }
  EXPECT_EQ(Beeps, 0);
}

TEST_F(IntegerUpDownEditTest, ButtonAtTheMaximumBeepsOnceAndStartsNoTimer)
{
  // At the maximum a press beeps once, starts no timer and leaves the buttons in their normal
  // state.
  Setup(Base10, 0, 10, 0, 10);
  TUpDownForNumberEdit* buttons = Field->UpDown();
  QTest::mousePress(buttons, Qt::LeftButton, {}, QPoint(4, 2));
  EXPECT_EQ(Beeps, 1);
  EXPECT_EQ(buttons->Timer(), nullptr);
  EXPECT_EQ(buttons->State(), snudNormal);
  QTest::mouseRelease(buttons, Qt::LeftButton, {}, QPoint(4, 2));
  EXPECT_TRUE(Senders.empty());
}

TEST_F(IntegerUpDownEditTest, HeldButtonStepsAtOnceThenRepeatsOnEveryTick)
{
  Setup(Base10, 0, 10, 0, 9);
  TUpDownForNumberEdit* buttons = Field->UpDown();
  // A press on the upper half steps 9 to 10 at once. The timer's first delay is 400 ms, and each
  // tick then sets it to 100 ms.
  QTest::mousePress(buttons, Qt::LeftButton, {}, QPoint(4, 2));
  EXPECT_EQ(Field->Value(), 10);
  EXPECT_EQ(Senders.size(), 1u);
  EXPECT_EQ(buttons->State(), snudUp);
  ASSERT_NE(buttons->Timer(), nullptr);
  EXPECT_TRUE(buttons->Timer()->isActive());
  EXPECT_EQ(buttons->Timer()->interval(), 400);

  for (int tick = 1; tick <= 3; ++tick) {
    QMetaObject::invokeMethod(buttons->Timer(), "timeout");
    EXPECT_EQ(buttons->Timer()->interval(), 100);
    EXPECT_EQ(Beeps, tick); // at the maximum: each repetition beeps
  }
  EXPECT_EQ(Senders.size(), 1u);

  QTest::mouseRelease(buttons, Qt::LeftButton, {}, QPoint(4, 2));
  EXPECT_EQ(buttons->Timer(), nullptr);
  EXPECT_EQ(buttons->State(), snudNormal);

  // The lower half steps down, and keeps stepping while held.
  QTest::mousePress(buttons, Qt::LeftButton, {}, QPoint(4, buttons->height() - 2));
  EXPECT_EQ(buttons->State(), snudDown);
  QMetaObject::invokeMethod(buttons->Timer(), "timeout");
  QMetaObject::invokeMethod(buttons->Timer(), "timeout");
  EXPECT_EQ(Field->Value(), 7);
  // Disabling the field ends the repetition, as no release will come.
  Field->setEnabled(false);
  EXPECT_EQ(buttons->Timer(), nullptr);
  EXPECT_EQ(buttons->State(), snudNormal);
}

TEST_F(IntegerUpDownEditTest, ButtonPairIsPaintedAsTwoRaisedButtonsWithTriangles)
{
  // 16 x 22 at 96 dpi: halves of height 11, triangles from x 5 to 10.
  if (ScaleByDpi(16) != 16)
    GTEST_SKIP() << "needs a 96 dpi screen";
  TUpDownForNumberEdit* buttons = Field->UpDown();
  ASSERT_EQ(buttons->size(), QSize(16, 22));
  // This is the face colour expected between the edges and the triangles.
  const QColor face(212, 208, 200);

  QImage image = buttons->grab().toImage();
  EXPECT_EQ(image.pixelColor(0, 5), QColor(Qt::white));  // left edge of the upper half
  EXPECT_EQ(image.pixelColor(5, 0), QColor(Qt::white));  // its top edge
  EXPECT_EQ(image.pixelColor(15, 5), QColor(Qt::black)); // its right edge
  EXPECT_EQ(image.pixelColor(5, 10), QColor(Qt::black)); // its bottom edge
  EXPECT_EQ(image.pixelColor(5, 11), QColor(Qt::white)); // top edge of the lower half
  EXPECT_EQ(image.pixelColor(2, 2), face);
  EXPECT_EQ(image.pixelColor(8, 5), QColor(Qt::black));  // inside the upward triangle
  EXPECT_EQ(image.pixelColor(8, 3), QColor(Qt::black));  // its apex (8, 3)
  EXPECT_EQ(image.pixelColor(8, 2), face);
  EXPECT_EQ(image.pixelColor(5, 7), QColor(Qt::black));  // a base corner
  EXPECT_EQ(image.pixelColor(8, 18), QColor(Qt::black)); // apex of the downward triangle
  EXPECT_EQ(image.pixelColor(8, 19), face);

  // At value 5 the upper half can step, so it stays held while the image is taken.
  Setup(Base10, 0, 10, 0, 5);
  QTest::mousePress(buttons, Qt::LeftButton, {}, QPoint(4, 2));
  image = buttons->grab().toImage();
  QTest::mouseRelease(buttons, Qt::LeftButton, {}, QPoint(4, 2));
  EXPECT_EQ(image.pixelColor(0, 5), QColor(Qt::black)); // held: edges swapped
  EXPECT_EQ(image.pixelColor(15, 5), QColor(Qt::white));
  EXPECT_EQ(image.pixelColor(8, 3), face);              // triangle one pixel right and down
  EXPECT_EQ(image.pixelColor(9, 4), QColor(Qt::black));
  EXPECT_EQ(image.pixelColor(5, 7), face);
  EXPECT_EQ(image.pixelColor(11, 8), QColor(Qt::black));
  EXPECT_EQ(image.pixelColor(0, 15), QColor(Qt::white)); // the lower half is not held
}

TEST_F(IntegerUpDownEditTest, CompositeLaysOutTheEditAndTheButtonsAtTheRightEdge)
{
  // By default the field is 66 by 22. The buttons take the right 16 units, scaled by dpi, and the
  // edit fills the rest. SetBounds moves the field and recomputes both parts.
  EXPECT_EQ(Field->size(), QSize(66, 22));
  const int buttonWidth = ScaleByDpi(16);
  EXPECT_EQ(Field->UpDown()->geometry(), QRect(66 - buttonWidth, 0, buttonWidth, 22));
  EXPECT_EQ(Edit()->geometry(), QRect(0, 0, 66 - buttonWidth, 22));
  Field->SetBounds(10, 20, 100, 30);
  EXPECT_EQ(Field->UpDown()->geometry(), QRect(100 - buttonWidth, 0, buttonWidth, 30));
  EXPECT_EQ(Edit()->geometry(), QRect(0, 0, 100 - buttonWidth, 30));
  EXPECT_EQ(Field->pos(), QPoint(10, 20));
  EXPECT_TRUE(Edit()->alignment() & Qt::AlignRight);

  // Disabling the composite disables both the edit and the buttons.
  Field->setEnabled(false);
  EXPECT_FALSE(Edit()->isEnabled());
  EXPECT_FALSE(Field->UpDown()->isEnabled());
}
