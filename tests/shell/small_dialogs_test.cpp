/*
 * Exercises the small shell dialogs and the hint filter under a running Qt application, driving
 * them only through their public accessors. Each test sets the shared records (HintSettings,
 * KnobSettings and the two remembered places). It then opens a dialog directly or through
 * WhenModal, whose second argument receives the dialog opened by the first and drives it while it
 * is modal. Afterwards it checks the records, the dialog's widgets or the windows the dialog
 * moved. The fixture resets every shared record before and after each test, so tests may run in
 * any order. Hint timing is checked by calling the filter's WakeUp and HideHint directly instead
 * of waiting on its timers.
 */
#include "shell/small_dialogs.h"

#include "controls/integer_up_down_edit.h"
#include "controls/knob_settings.h"
#include "dialog_test_support.h"

#include <QCheckBox>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <gtest/gtest.h>

#include <memory>

using namespace kelvaro;
using kelvaro::testing::WhenModal;

namespace {

// Every test starts from the record's defaults and forgotten places, and leaves them so.
class SmallDialogsTest : public ::testing::Test {
protected:
  // Resetting first means a record changed by an earlier test cannot leak into this one.
  void SetUp() override { Reset(); }
  void TearDown() override
  {
    // The records go back to their defaults before ApplyHintSettings pushes them out, so the
    // installed filter and the application hold default hint timings again. Hiding the tool tip
    // stops VisibleTipLabel in a later test from finding a label left over from this one.
    Reset();
    ApplyHintSettings();
    QToolTip::hideText();
  }

  // The accessors return the shared records by reference, so assigning default-constructed values
  // resets them in place. A default TRememberedPlace is undefined, so the next dialog opened is
  // centred again.
  static void Reset()
  {
    HintSettings() = THintSettings();
    KnobSettings() = TKnobSettings();
    HintOptionsPlace() = TRememberedPlace();
    MouseOptionsPlace() = TRememberedPlace();
  }
};

// The available area of the primary screen leaves out task bars and docks. The centring and
// clamping expectations below are computed against this rectangle.
QRect ScreenArea()
{
  return QGuiApplication::primaryScreen()->availableGeometry();
}

// A shown, active window with a title.
std::unique_ptr<QWidget> MakeWindow(const QString& ATitle, const QRect& AGeometry = QRect(20, 20, 200, 100))
{
  // EXPECT rather than ASSERT is used here because a helper that returns a value cannot use
  // ASSERT. If the window manager refuses activation the test fails but still gets its window. The
  // unique_ptr owns the window, and child widgets parented to it are deleted with it.
  auto window = std::make_unique<QWidget>();
  window->setWindowTitle(ATitle);
  window->setGeometry(AGeometry);
  window->show();
  window->activateWindow();
  EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
  return window;
}

// The tool tip is a top-level QLabel whose window type is Qt::ToolTip. Scanning the top-level
// widgets for a visible one lets a test measure the shown hint. The result is the first match, or
// null when no tip is showing.
QLabel* VisibleTipLabel()
{
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (auto* label = qobject_cast<QLabel*>(widget); label && label->windowType() == Qt::ToolTip && label->isVisible())
      return label;
  return nullptr;
}

// The synthetic move is sent synchronously with its global position mapped from the widget, so the
// filter sees the pointer over the widget without the real cursor moving. No buttons or modifiers
// are held.
void MoveMouseOver(QWidget* AWidget, const QPoint& APos)
{
  QMouseEvent move(QEvent::MouseMove, APos, AWidget->mapToGlobal(APos), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(AWidget, &move);
}

} // namespace

// --- Place memory ---------------------------------------------------------------------------

TEST_F(SmallDialogsTest, AnUndefinedPlaceCentresTheDialogAndThenRemembersIt)
{
  // Default-constructed, the place is undefined, which makes ShowModalAtPlace centre the dialog.
  TRememberedPlace place;
  QDialog dialog;
  dialog.resize(200, 120);
  QPoint shownAt;
  WhenModal<QDialog>([&] { EXPECT_TRUE(ShowModalAtPlace(dialog, place)); },
                     [&](QDialog* ADialog) {
                       shownAt = ADialog->pos();
                       ADialog->accept();
                     });
  const QRect area = ScreenArea();
  // Centring uses integer division on the available area. For example, an area of 1920x1040 at
  // (0,0) and a 200x120 dialog give ((1920-200)/2, (1040-120)/2) = (860, 460).
  EXPECT_EQ(shownAt, QPoint(area.left() + (area.width() - 200) / 2, area.top() + (area.height() - 120) / 2));
  EXPECT_TRUE(place.Defined);
  // The place is written back from where the dialog was actually shown, so reopening it lands in
  // the same spot.
  EXPECT_EQ(QPoint(place.Left, place.Top), shownAt);
}

TEST_F(SmallDialogsTest, AMovedAndCancelledHintDialogOpensAtItsNewPlaceNextTime)
{
  // Cancelling still stores the dialog's place; only the settings are left alone, and
  // ShowHintOptions reports false.
  WhenModal<THintOptionsDialog>([] { EXPECT_FALSE(ShowHintOptions()); },
                                [](THintOptionsDialog* ADialog) {
                                  ADialog->move(31, 47);
                                  QTest::mouseClick(ADialog->CancelButton(), Qt::LeftButton);
                                });
  EXPECT_TRUE(HintOptionsPlace().Defined);
  EXPECT_EQ(QPoint(HintOptionsPlace().Left, HintOptionsPlace().Top), QPoint(31, 47));

  QPoint shownAt;
  QSize shownSize;
  QSize designedSize;
  // The second showing reads the stored place and only restores the position. The size must equal
  // sizeHint, so the dialog opens at its designed size.
  WhenModal<THintOptionsDialog>([] { ShowHintOptions(); },
                                [&](THintOptionsDialog* ADialog) {
                                  shownAt = ADialog->pos();
                                  shownSize = ADialog->size();
                                  designedSize = ADialog->sizeHint();
                                });
  EXPECT_EQ(shownAt, QPoint(31, 47));
  EXPECT_EQ(shownSize, designedSize);
  EXPECT_FALSE(MouseOptionsPlace().Defined); // each dialog has its own place
}

// --- Hint options ---------------------------------------------------------------------------

TEST_F(SmallDialogsTest, HintOptionsLoadFromTheRecordAndEnableTheFieldsWithTheCheckBox)
{
  // The brace order is ShowHint, HintPause, HintHidePause, HintShortPause, HintMaxWidth, as the
  // expectations at the end of the next tests confirm.
  HintSettings() = {false, 1200, 34500, 250, 650};
  THintOptionsDialog dialog;
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Hint options"));
  EXPECT_FALSE(dialog.ShowHintCheckBox()->isChecked());
  EXPECT_EQ(dialog.PauseEdit()->Value(), 1200);
  EXPECT_EQ(dialog.HidePauseEdit()->Value(), 34500);
  EXPECT_EQ(dialog.ShortPauseEdit()->Value(), 250);
  EXPECT_EQ(dialog.MaxWidthEdit()->Value(), 650);

  // Each row pairs an edit with its limits, its step and the caption of the label EditLabel
  // returns for the same index. The '&' in a caption marks the label's mnemonic.
  struct Range {
    TIntegerUpDownEdit* Edit;
    int64_t Min, Max, Step;
    QString Caption;
  };
  const Range ranges[] = {
    {dialog.PauseEdit(), 0, 10000, 100, QStringLiteral("&Pause before showing hint (msec)")},
    {dialog.HidePauseEdit(), 0, 100000, 100, QStringLiteral("&Duration of hint (msec)")},
    {dialog.ShortPauseEdit(), 0, 1000, 10, QStringLiteral("Pause before &next hint (msec)")},
    {dialog.MaxWidthEdit(), 100, 1000, 50, QStringLiteral("&Maximum width (pixels)")},
  };
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(ranges[i].Edit->MinValue(), ranges[i].Min);
    EXPECT_EQ(ranges[i].Edit->MaxValue(), ranges[i].Max);
    EXPECT_EQ(ranges[i].Edit->Increment(), ranges[i].Step);
    EXPECT_EQ(dialog.EditLabel(i)->text(), ranges[i].Caption);
  }

  // The dialog opens unchecked here, so a single setChecked(false) would emit no toggle. Going
  // false, true, false exercises both directions of the enabling.
  for (const bool checked : {false, true, false}) {
    dialog.ShowHintCheckBox()->setChecked(checked);
    for (int i = 0; i < 4; ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(dialog.EditLabel(i)->isEnabled(), checked);
      EXPECT_EQ(ranges[i].Edit->isEnabled(), checked);
    }
  }
}

TEST_F(SmallDialogsTest, HintOptionsOkStoresDisabledFieldsAndAppliesCancelKeepsTheRecord)
{
  const THintSettings before = HintSettings();
  WhenModal<THintOptionsDialog>([] { EXPECT_FALSE(ShowHintOptions()); },
                                [](THintOptionsDialog* ADialog) {
                                  ADialog->PauseEdit()->SetValue(3000);
                                  // Escape rejects the dialog, so the value typed into the pause
                                  // edit must not reach the record.
                                  QTest::keyClick(ADialog, Qt::Key_Escape);
                                });
  EXPECT_EQ(HintSettings(), before);

  WhenModal<THintOptionsDialog>([] { EXPECT_TRUE(ShowHintOptions()); },
                                [](THintOptionsDialog* ADialog) {
                                  ADialog->PauseEdit()->SetValue(3000);
                                  ADialog->HidePauseEdit()->SetValue(4500);
                                  ADialog->ShortPauseEdit()->SetValue(70);
                                  ADialog->MaxWidthEdit()->SetValue(300);
                                  // Unchecking ShowHint disables the four edits, but OK still
                                  // stores their values.
                                  ADialog->ShowHintCheckBox()->setChecked(false);
                                  QTest::mouseClick(ADialog->OkButton(), Qt::LeftButton);
                                });
  const THintSettings expected{false, 3000, 4500, 70, 300};
  EXPECT_EQ(HintSettings(), expected);
  // OK also applies the settings, so the installed filter must carry the same record as
  // HintSettings.
  ASSERT_NE(THintFilter::Installed(), nullptr);
  EXPECT_EQ(THintFilter::Installed()->Settings(), expected);
}

TEST_F(SmallDialogsTest, TheDefaultsLieInsideTheKeyRangesAndComeFromTheApplication)
{
  // The default record must lie inside each field's Min..Max range and have hints switched on.
  const THintSettings defaults;
  EXPECT_TRUE(defaults.ShowHint);
  EXPECT_GE(defaults.HintPause, THintSettings::HintPauseMin);
  EXPECT_LE(defaults.HintPause, THintSettings::HintPauseMax);
  EXPECT_GE(defaults.HintHidePause, THintSettings::HintHidePauseMin);
  EXPECT_LE(defaults.HintHidePause, THintSettings::HintHidePauseMax);
  EXPECT_GE(defaults.HintShortPause, THintSettings::HintShortPauseMin);
  EXPECT_LE(defaults.HintShortPause, THintSettings::HintShortPauseMax);
  EXPECT_EQ(defaults.HintMaxWidth, 500);

  // What was applied is what the application has now; the maximum width is not its.
  HintSettings() = {false, 900, 2500, 50, 700};
  // ApplyHintSettings hands the timing values to the application. After the record is reset,
  // InitHintSettingsFromApplication reads back ShowHint and the three pauses. The maximum width
  // returns to 500 because the 700 was never held by the application.
  ApplyHintSettings();
  HintSettings() = THintSettings();
  InitHintSettingsFromApplication();
  const THintSettings expected{false, 900, 2500, 50, 500};
  EXPECT_EQ(HintSettings(), expected);
}

// --- The hint filter ------------------------------------------------------------------------

TEST_F(SmallDialogsTest, HintsWaitForTheirPauseShowForTheirDurationAndFollowQuickly)
{
  // Here the pause is 1500 ms, the duration 7000 ms and the pause before a following hint 40 ms.
  HintSettings() = {true, 1500, 7000, 40, 500};
  ApplyHintSettings();
  THintFilter* filter = THintFilter::Installed();
  ASSERT_NE(filter, nullptr);
  auto window = MakeWindow(QStringLiteral("Hints"));
  // Both buttons are parented to the window and are deleted with it.
  auto* first = new QPushButton(QStringLiteral("One"), window.get());
  auto* second = new QPushButton(QStringLiteral("Two"), window.get());
  first->setGeometry(0, 0, 80, 30);
  second->setGeometry(100, 0, 80, 30);
  first->setToolTip(QStringLiteral("First hint"));
  second->setToolTip(QStringLiteral("Second hint"));
  first->show();
  second->show();

  // Qt's own tool tip event does not show a hint.
  QHelpEvent early(QEvent::ToolTip, QPoint(5, 5), first->mapToGlobal(QPoint(5, 5)));
  QApplication::sendEvent(first, &early);
  EXPECT_FALSE(QToolTip::isVisible());

  // The first move over a control with a hint arms the wake-up timer with the full pause.
  MoveMouseOver(first, QPoint(5, 5));
  EXPECT_TRUE(filter->WakeUpTimer()->isActive());
  EXPECT_EQ(filter->WakeUpTimer()->interval(), 1500);
  // WakeUp is called directly instead of waiting 1500 ms for the timer. It shows the hint and
  // starts the hide timer with the duration.
  filter->WakeUp();
  ASSERT_TRUE(QToolTip::isVisible());
  EXPECT_EQ(QToolTip::text(), QStringLiteral("First hint"));
  EXPECT_TRUE(filter->HideTimer()->isActive());
  EXPECT_EQ(filter->HideTimer()->interval(), 7000);
  EXPECT_EQ(first->toolTipDuration(), -1); // lent for the one hint only

  // While a hint is showing, moving onto another control re-arms the wake-up timer with the short
  // pause, so the next hint follows quickly.
  MoveMouseOver(second, QPoint(5, 5));
  EXPECT_EQ(filter->WakeUpTimer()->interval(), 40);
  filter->WakeUp();
  EXPECT_EQ(QToolTip::text(), QStringLiteral("Second hint"));

  // A key stops the waiting; the hide timer ends the hint.
  MoveMouseOver(second, QPoint(6, 6));
  // The extra move re-arms the waiting so that the Shift press has a running timer to stop.
  QTest::keyClick(second, Qt::Key_Shift);
  EXPECT_FALSE(filter->WakeUpTimer()->isActive());
  filter->HideHint();
  // qWaitFor allows up to five seconds because the tip label may not vanish in the same event loop
  // pass.
  EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 5000));
}

TEST_F(SmallDialogsTest, WithoutShowHintsNothingWaitsAndNothingShows)
{
  // Only ShowHint changes; the timings stay at their defaults.
  HintSettings().ShowHint = false;
  ApplyHintSettings();
  THintFilter* filter = THintFilter::Installed();
  auto window = MakeWindow(QStringLiteral("No hints"));
  window->setToolTip(QStringLiteral("Hidden hint"));
  MoveMouseOver(window.get(), QPoint(10, 10));
  // With hints off a move arms no timer, and even a direct WakeUp shows nothing.
  EXPECT_FALSE(filter->WakeUpTimer()->isActive());
  filter->WakeUp();
  EXPECT_FALSE(QToolTip::isVisible());

  // Switched on again, the same rest shows it.
  HintSettings().ShowHint = true;
  ApplyHintSettings();
  // A second move at the same point is enough to arm the timer once hints are back on.
  MoveMouseOver(window.get(), QPoint(10, 10));
  EXPECT_TRUE(filter->WakeUpTimer()->isActive());
  filter->WakeUp();
  EXPECT_TRUE(QToolTip::isVisible());
}

TEST_F(SmallDialogsTest, AHintWiderThanTheMaximumWidthIsWrapped)
{
  // A 150-pixel limit is narrow enough that the long text below cannot fit on one line.
  HintSettings().HintMaxWidth = 150;
  ApplyHintSettings();
  auto window = MakeWindow(QStringLiteral("Wide hints"));
  window->setToolTip(QStringLiteral("A hint text long enough to need several lines at one hundred and fifty pixels"));
  MoveMouseOver(window.get(), QPoint(10, 10));
  THintFilter::Installed()->WakeUp();
  QLabel* tip = VisibleTipLabel();
  ASSERT_NE(tip, nullptr);
  // A wrapped hint is exactly the maximum width, with word wrap on and at least two text lines
  // tall.
  EXPECT_EQ(tip->width(), 150);
  EXPECT_TRUE(tip->wordWrap());
  EXPECT_GE(tip->height(), 2 * tip->fontMetrics().height());

  // A short hint keeps its own width.
  QToolTip::hideText();
  ASSERT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 5000));
  window->setToolTip(QStringLiteral("Short"));
  MoveMouseOver(window.get(), QPoint(12, 12));
  THintFilter::Installed()->WakeUp();
  tip = VisibleTipLabel();
  ASSERT_NE(tip, nullptr);
  // The width only caps a hint; a short one stays narrower than the limit.
  EXPECT_LT(tip->width(), 150);
}

// --- Mouse options for knobs ----------------------------------------------------------------

TEST_F(SmallDialogsTest, MouseOptionsEnableThePixelRangeExceptForCircularMode)
{
  // Only circular mode ignores the pixel count, so the edit and its label are disabled for it
  // alone.
  for (uint8_t mode : {kmmCircular, kmmHorizontal, kmmVertical}) {
    SCOPED_TRACE(int(mode));
    KnobSettings() = {mode, 120};
    TMouseOptionsDialog dialog;
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Mouse options for knobs"));
    EXPECT_TRUE(dialog.ModeButton(mode)->isChecked());
    EXPECT_EQ(dialog.PixelEdit()->Value(), 120);
    EXPECT_EQ(dialog.PixelEdit()->isEnabled(), mode != kmmCircular);
    EXPECT_EQ(dialog.PixelLabel()->isEnabled(), mode != kmmCircular);
  }
  // With the records reset this dialog starts from the default settings.
  TMouseOptionsDialog dialog;
  EXPECT_EQ(dialog.PixelEdit()->MinValue(), 2);
  EXPECT_EQ(dialog.PixelEdit()->MaxValue(), 999);
  // Switching to vertical and back to circular checks that enabling follows the radio buttons
  // live, not only when the dialog loads.
  dialog.ModeButton(kmmVertical)->setChecked(true);
  EXPECT_TRUE(dialog.PixelEdit()->isEnabled());
  dialog.ModeButton(kmmCircular)->setChecked(true);
  EXPECT_FALSE(dialog.PixelEdit()->isEnabled());
  EXPECT_FALSE(dialog.PixelLabel()->isEnabled());
}

TEST_F(SmallDialogsTest, MouseOptionsOkWritesTheSettingsCancelDoesNot)
{
  // Both runs make the same change, so the only difference between them is the button that closes
  // the dialog.
  const auto change = [](TMouseOptionsDialog* ADialog) {
    ADialog->ModeButton(kmmHorizontal)->setChecked(true);
    ADialog->PixelEdit()->SetValue(333);
  };
  WhenModal<TMouseOptionsDialog>([] { EXPECT_FALSE(ShowMouseOptions()); },
                                 [&](TMouseOptionsDialog* ADialog) {
                                   change(ADialog);
                                   QTest::mouseClick(ADialog->CancelButton(), Qt::LeftButton);
                                 });
  // The reset defaults are circular mode and 50 pixels. Cancel leaves them as they are but still
  // remembers the dialog's place.
  EXPECT_EQ(KnobSettings().MouseMode, kmmCircular);
  EXPECT_EQ(KnobSettings().MousePixels, 50);
  EXPECT_TRUE(MouseOptionsPlace().Defined);

  WhenModal<TMouseOptionsDialog>([] { EXPECT_TRUE(ShowMouseOptions()); },
                                 [&](TMouseOptionsDialog* ADialog) {
                                   change(ADialog);
                                   QTest::mouseClick(ADialog->OkButton(), Qt::LeftButton);
                                 });
  EXPECT_EQ(KnobSettings().MouseMode, kmmHorizontal);
  EXPECT_EQ(KnobSettings().MousePixels, 333);
}

// --- Window list ----------------------------------------------------------------------------

TEST_F(SmallDialogsTest, TheWindowListHoldsTheVisibleWindowsWithTheActiveOneSelected)
{
  // The hidden window is never shown, so the list must leave it out. The '&' in Alpha's title must
  // come through as plain text.
  auto alpha = MakeWindow(QStringLiteral("Alpha & Co"));
  auto hidden = std::make_unique<QWidget>();
  hidden->setWindowTitle(QStringLiteral("Hidden"));
  auto beta = MakeWindow(QStringLiteral("Beta"));
  auto gamma = MakeWindow(QStringLiteral("Gamma"));
  // Beta is activated again after Gamma, so the active window is not simply the last one created.
  beta->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(beta.get()));

  TWindowListDialog dialog;
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Window list"));
  ASSERT_EQ(dialog.WindowList()->count(), 3);
  // The application's order: as the windows were first shown.
  EXPECT_EQ(dialog.WindowList()->item(0)->text(), QStringLiteral("Alpha & Co"));
  EXPECT_EQ(dialog.WindowList()->item(1)->text(), QStringLiteral("Beta"));
  EXPECT_EQ(dialog.WindowList()->item(2)->text(), QStringLiteral("Gamma"));
  EXPECT_EQ(dialog.Windows()[0], alpha.get());
  EXPECT_EQ(dialog.Windows()[2], gamma.get());
  // The list opens with the active window selected, and Cancel is the default button.
  EXPECT_EQ(dialog.SelectedWindow(), beta.get());
  EXPECT_TRUE(dialog.ThisVisibleButton()->isEnabled());
  EXPECT_TRUE(dialog.AllVisibleButton()->isEnabled());
  EXPECT_TRUE(dialog.SelectButton()->isEnabled());
  EXPECT_TRUE(dialog.CancelButton()->isDefault());

  // "&Select" follows whether the selected window is enabled.
  gamma->setEnabled(false);
  // Selecting the disabled Gamma turns Select off, and choosing the enabled Alpha turns it back
  // on.
  dialog.WindowList()->setCurrentRow(2);
  EXPECT_FALSE(dialog.SelectButton()->isEnabled());
  dialog.WindowList()->setCurrentRow(0);
  EXPECT_TRUE(dialog.SelectButton()->isEnabled());
}

TEST_F(SmallDialogsTest, TheWindowListOfOnlyTheMainWindowAndOfNone)
{
  {
    // The inner scope destroys the main window before the second dialog is built, so that dialog
    // finds no windows at all.
    auto main = MakeWindow(QStringLiteral("Kelvaro"));
    TWindowListDialog dialog;
    ASSERT_EQ(dialog.WindowList()->count(), 1);
    EXPECT_EQ(dialog.WindowList()->item(0)->text(), QStringLiteral("Kelvaro"));
    EXPECT_EQ(dialog.SelectedWindow(), main.get());
  }
  TWindowListDialog dialog;
  // The dialog itself is never shown, so with no windows the list is empty and every action button
  // is disabled.
  EXPECT_EQ(dialog.WindowList()->count(), 0);
  EXPECT_FALSE(dialog.ThisVisibleButton()->isEnabled());
  EXPECT_FALSE(dialog.AllVisibleButton()->isEnabled());
  EXPECT_FALSE(dialog.SelectButton()->isEnabled());
}

TEST_F(SmallDialogsTest, MakeFullyVisibleMovesAWindowOntoItsScreen)
{
  const QRect area = ScreenArea();
  struct Case {
    const char* Name;
    QPoint Start; // the frame's top left
    QSize Size;
    std::function<QPoint(const QSize& AFrame)> Expected;
  };
  // QRect::right() is left + width - 1, so putting the frame's right edge on area.right() needs
  // left = area.right() - width + 1. For example, with an area spanning x 0..1919 and a 302-pixel
  // frame, left is 1618.
  const Case cases[] = {
    {"past the bottom right", QPoint(area.right() - 100, area.bottom() - 50), QSize(300, 200),
     [&](const QSize& f) { return QPoint(area.right() - f.width() + 1, area.bottom() - f.height() + 1); }},
    {"past the top left", QPoint(area.left() - 40, area.top() - 30), QSize(300, 200),
     [&](const QSize&) { return area.topLeft(); }},
    {"inside", QPoint(area.left() + 10, area.top() + 20), QSize(300, 200),
     [&](const QSize&) { return QPoint(area.left() + 10, area.top() + 20); }},
    {"larger than the screen", QPoint(area.left() + 50, area.top() + 50), area.size() + QSize(100, 100),
     [&](const QSize&) { return area.topLeft(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    auto window = MakeWindow(QStringLiteral("Off"), QRect(c.Start, c.Size));
    // For a top-level window, QWidget::move positions the frame, so this puts the frame's top left
    // at Start as the Case field describes. The window manager may have adjusted it when the
    // window was shown.
    window->move(c.Start);
    MakeFullyVisible(window.get());
    // The expected point comes from the frame size measured after the window is shown, since the
    // decorations add to the 300x200 client size.
    EXPECT_EQ(window->frameGeometry().topLeft(), c.Expected(window->frameGeometry().size()));
  }
}

TEST_F(SmallDialogsTest, TheVisibleButtonsMoveWindowsAndKeepTheListOpen)
{
  const QRect area = ScreenArea();
  // Left starts 80 pixels past the left edge and Right sticks out past the right edge. Each is
  // then moved again so its frame sits at exactly those points.
  auto left = MakeWindow(QStringLiteral("Left"), QRect(area.left() - 80, area.top() + 10, 200, 100));
  auto right = MakeWindow(QStringLiteral("Right"), QRect(area.right() - 50, area.top() + 10, 200, 100));
  left->move(area.left() - 80, area.top() + 10);
  right->move(area.right() - 50, area.top() + 10);

  TWindowListDialog dialog;
  dialog.show();
  // Right was activated last, so the list selects it.
  ASSERT_EQ(dialog.SelectedWindow(), right.get());
  // "This visible" moves only the selected window and leaves the list open; Left stays off the
  // screen.
  QTest::mouseClick(dialog.ThisVisibleButton(), Qt::LeftButton);
  EXPECT_EQ(right->frameGeometry().right(), area.right());
  EXPECT_EQ(left->frameGeometry().left(), area.left() - 80);
  EXPECT_TRUE(dialog.isVisible());

  // "All visible" then brings Left onto the screen as well.
  QTest::mouseClick(dialog.AllVisibleButton(), Qt::LeftButton);
  EXPECT_EQ(left->frameGeometry().left(), area.left());
  EXPECT_TRUE(dialog.isVisible());
}

TEST_F(SmallDialogsTest, SelectShowsTheChosenWindowRestored)
{
  auto chosen = MakeWindow(QStringLiteral("Chosen"));
  auto other = MakeWindow(QStringLiteral("Other"));
  chosen->showMinimized();
  ASSERT_TRUE(chosen->isMinimized());

  WhenModal<TWindowListDialog>([] { EXPECT_TRUE(ShowWindowList()); },
                               [&](TWindowListDialog* ADialog) {
                                 // The list keeps the application's window order, so the row is
                                 // found by looking the window up in Windows().
                                 const auto& windows = ADialog->Windows();
                                 const auto at = std::find(windows.begin(), windows.end(), chosen.get());
                                 ASSERT_NE(at, windows.end());
                                 ADialog->WindowList()->setCurrentRow(static_cast<int>(at - windows.begin()));
                                 QTest::mouseClick(ADialog->SelectButton(), Qt::LeftButton);
                               });
  EXPECT_FALSE(chosen->isMinimized());
  EXPECT_TRUE(chosen->isVisible());
  // Activation is asynchronous, so it is awaited rather than checked at once.
  EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == chosen.get(); }, 5000));

  WhenModal<TWindowListDialog>([] { EXPECT_FALSE(ShowWindowList()); },
                               [](TWindowListDialog* ADialog) { QTest::keyClick(ADialog, Qt::Key_Escape); });
}
