/*
 * Tests the about dialog's animation and widgets. TAboutAnimation is driven directly through Tick
 * with a fixed logo-phase length, so phase lengths and logo positions can be traced exactly. The
 * animation alternates between two phases: scrolling, with 30 ms ticks that move the text one
 * pixel from the line's right edge, and the logo phase, with 250 ms ticks that swing the logo in
 * 5-pixel steps. The TAboutDialog tests check label texts, file-name shortening, the timer's link
 * to window activation, and how TimerTick carries the animation over to widgets. The day-number
 * clock picks the logo's first direction, so dialog tests that depend on it fix the day.
 */
#include "shell/about_dialog.h"

#include "shell/setup.h"

#include <QFrame>
#include <QLabel>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>

using namespace kelvaro;

namespace {

// The facts exercise formatting: an ampersand in the title, a reserved size 1023 bytes over 10 MiB
// that truncates to 10240 KiB, and 2048 bytes used, which is exactly 2 KiB.
TAboutFacts TestFacts()
{
  TAboutFacts facts;
  facts.Title = QStringLiteral("R&D Kelvaro");
  facts.Version = QStringLiteral("1.2.3");
  facts.ProgramFile = QStringLiteral("/opt/kelvaro/bin/kelvaro");
  facts.Modified = QStringLiteral("01/02/2025 10:11");
  facts.ProcessId = 4242;
  facts.MemoryReserved = 10 * 1024 * 1024 + 1023;
  facts.MemoryUsed = 2048;
  return facts;
}

// Runs the animation until its phase changes; the number of ticks that took.
int TicksUntilPhaseChange(TAboutAnimation& AAnimation, int ALimit = 100000)
{
  const TAboutAnimation::TPhase phase = AAnimation.Phase();
  int ticks = 0;
  // ALimit stops the loop if the phase never changes. The result then equals ALimit, so the
  // callers' exact counts fail instead of hanging.
  while (AAnimation.Phase() == phase && ticks < ALimit) {
    AAnimation.Tick();
    ++ticks;
  }
  return ticks;
}

// Restores the system's day clock.
struct DayClockGuard {
  // An odd day makes the logo start moving left. The empty function passed in the destructor
  // undoes the override for later tests.
  explicit DayClockGuard(int64_t ADay) { SetDayNumberClock([ADay] { return ADay; }); }
  ~DayClockGuard() { SetDayNumberClock({}); }
};

} // namespace

TEST(AboutAnimation, TheTextScrollsAcrossTheLineThenTheLogoPhaseBegins)
{
  // The arguments as used here are panel width, logo width, line width, text width, whether the
  // logo starts left, and the source of logo-phase lengths, fixed at 37.
  TAboutAnimation animation(281, 60, 279, 120, false, [] { return 37; });
  EXPECT_EQ(animation.Phase(), TAboutAnimation::apScrolling);
  EXPECT_EQ(animation.Interval(), 30);
  EXPECT_TRUE(animation.ThanksVisible());
  EXPECT_EQ(animation.TextLeft(), 279); // at the line's right edge
  animation.Tick();
  EXPECT_EQ(animation.TextLeft(), 278);

  // The line's width plus the text's width in all.
  EXPECT_EQ(TicksUntilPhaseChange(animation), 279 + 120 - 1);
  // Counting the first tick, scrolling took 399 = 279 + 120 one-pixel ticks, so the text's left
  // edge went from 279 to -120, fully off the line.
  EXPECT_EQ(animation.Phase(), TAboutAnimation::apLogo);
  EXPECT_EQ(animation.Interval(), 250);
  EXPECT_FALSE(animation.ThanksVisible());
  EXPECT_EQ(animation.LogoTicksLeft(), 37);

  // The logo phase lasts exactly the 37 ticks the length function returned; then scrolling
  // restarts with 30 ms ticks.
  EXPECT_EQ(TicksUntilPhaseChange(animation), 37);
  EXPECT_TRUE(animation.ThanksVisible());
  EXPECT_EQ(animation.Interval(), 30);
  EXPECT_EQ(animation.TextLeft(), 279); // from the right edge again
}

TEST(AboutAnimation, TheLogoSwingsBetweenItsLimits)
{
  // Panel 281, logo 60: limits 25 and 281 - 25 - 60 = 196; the logo starts centred at 110.
  TAboutAnimation animation(281, 60, 279, 0, false, [] { return 60; });
  EXPECT_EQ(animation.LeftLimit(), 25);
  EXPECT_EQ(animation.RightLimit(), 196);
  EXPECT_EQ(animation.LogoLeft(), 110);
  // With a text width of 0, scrolling lasts 279 ticks.
  TicksUntilPhaseChange(animation);
  ASSERT_EQ(animation.Phase(), TAboutAnimation::apLogo);

  std::vector<int> lefts;
  while (animation.Phase() == TAboutAnimation::apLogo) {
    animation.Tick();
    lefts.push_back(animation.LogoLeft());
  }
  // The phase lasts 60 ticks from the length function, and the logo moves right first because the
  // starts-left argument is false.
  ASSERT_EQ(lefts.size(), 60u);
  // Right in steps of 5 up to 195 (4 or fewer short of 196 turns it), left down to 25 (the
  // limit itself), then right again.
  EXPECT_EQ(lefts[0], 115);
  // 115 + 16 × 5 = 195, and a further step would reach 200, past 196. So the next tick reverses
  // and lands on 190 rather than pausing.
  EXPECT_EQ(lefts[16], 195);
  EXPECT_EQ(lefts[17], 190);
  // From 190 at index 17, 33 more steps of 5 reach exactly 25, which is allowed. 20 would pass it,
  // so the next tick turns back to 30.
  EXPECT_EQ(lefts[50], 25);
  EXPECT_EQ(lefts[51], 30);
  EXPECT_EQ(*std::max_element(lefts.begin(), lefts.end()), 195);
  EXPECT_EQ(*std::min_element(lefts.begin(), lefts.end()), 25);
  // Every tick moves the logo, turning ticks included.
  for (size_t i = 1; i < lefts.size(); ++i)
    EXPECT_EQ(std::abs(lefts[i] - lefts[i - 1]), 5) << i;

  // The next logo phase goes on from where this one stopped.
  TicksUntilPhaseChange(animation);
  animation.Tick();
  // Index 59 is 70, still heading right, so position and direction carry over and the next phase's
  // first tick gives 75.
  EXPECT_EQ(animation.LogoLeft(), lefts.back() + 5);
}

TEST(AboutAnimation, TheDayNumberChoosesTheFirstDirection)
{
  // In the cases checked, odd day numbers start the logo moving left, negative ones included, and
  // even ones start it right.
  EXPECT_TRUE(LogoStartsLeft(45001));
  EXPECT_FALSE(LogoStartsLeft(45002));
  EXPECT_TRUE(LogoStartsLeft(-3));
  for (const bool left : {true, false}) {
    TAboutAnimation animation(281, 60, 100, 0, left, [] { return 30; });
    TicksUntilPhaseChange(animation);
    const int before = animation.LogoLeft();
    animation.Tick();
    // Starting centred at 110, far from both limits, the first logo tick is a plain 5-pixel step
    // in the chosen direction.
    EXPECT_EQ(animation.LogoLeft(), before + (left ? -5 : 5));
    EXPECT_EQ(animation.MovingLeft(), left);
  }
}

TEST(AboutAnimation, ALogoWiderThanThePanelAllowsStaysAtTheLeftLimit)
{
  TAboutAnimation animation(100, 90, 100, 0, true, [] { return 30; });
  // A 100-pixel panel leaves no room for a 90-pixel logo between margins of 25, and both limits
  // become 8, so every logo tick keeps it in place.
  EXPECT_EQ(animation.LeftLimit(), 8);
  EXPECT_EQ(animation.RightLimit(), 8);
  TicksUntilPhaseChange(animation);
  for (int i = 0; i < 10; ++i) {
    animation.Tick();
    EXPECT_EQ(animation.LogoLeft(), 8);
  }
}

TEST(AboutAnimation, RandomLogoPhasesLastThirtyToSixtyTicks)
{
  // With no length function given, 40 rounds must all last 30 to 60 ticks inclusive, and not all
  // of them the same.
  TAboutAnimation animation(281, 60, 10, 0, false);
  std::set<int> lengths;
  for (int round = 0; round < 40; ++round) {
    TicksUntilPhaseChange(animation); // scrolling
    const int ticks = TicksUntilPhaseChange(animation);
    EXPECT_GE(ticks, 30);
    EXPECT_LE(ticks, 60);
    lengths.insert(ticks);
  }
  EXPECT_GT(lengths.size(), 1u);
}

TEST(AboutDialog, TextsAreCentredAndShowAmpersandsAsTheyAre)
{
  // Byte counts are divided down to whole KiB, dropping remainders: 10485760 + 1023 gives 10240
  // and 2047 gives 1.
  EXPECT_EQ(AboutMemoryText(10 * 1024 * 1024 + 1023, 2047), QStringLiteral("Memory: 10240 KiB reserved, 1 KiB used"));
  // Equal first and last years give a single year, and different ones give a range.
  EXPECT_EQ(AboutCopyrightText(2025, 2025), QStringLiteral("Copyright \u00A9 2025 Fernhollow"));
  EXPECT_EQ(AboutCopyrightText(2024, 2026), QStringLiteral("Copyright \u00A9 2024-2026 Fernhollow"));
#if defined(Q_OS_LINUX) && Q_PROCESSOR_WORDSIZE == 8
  // The version text names the word size and system, so it is checked only on 64-bit Linux.
  EXPECT_EQ(AboutVersionText(QStringLiteral("0.1.0")), QStringLiteral("Version 0.1.0 (64-bit) for Linux"));
#endif

  TAboutDialog dialog(2024, QStringLiteral("Ann & Bob"), TestFacts());
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("About R&D Kelvaro"));
  QStringList texts;
  for (const QLabel* label : dialog.InfoLabels()) {
    texts << label->text();
    // Plain text makes the ampersand in R&D show as written rather than being interpreted.
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_TRUE(label->alignment() & Qt::AlignHCenter);
  }
  EXPECT_EQ(texts, (QStringList{QStringLiteral("R&D Kelvaro"), AboutVersionText(QStringLiteral("1.2.3")),
                                AboutCopyrightText(2024, QDate::currentDate().year()),
                                QStringLiteral("File: /opt/kelvaro/bin/kelvaro"),
                                QStringLiteral("Modified: 01/02/2025 10:11"), QStringLiteral("Process ID: 4242"),
                                QStringLiteral("Memory: 10240 KiB reserved, 2 KiB used")}));
  EXPECT_EQ(dialog.InfoLabels()[3]->toolTip(), QStringLiteral("/opt/kelvaro/bin/kelvaro"));
  EXPECT_TRUE(dialog.ThanksLabel()->font().italic());
  EXPECT_EQ(dialog.ThanksLabel()->text(), QStringLiteral("Special thanks to:"));
}

TEST(AboutDialog, ALongFileNameIsShortenedAndKeptWholeInItsHint)
{
  TAboutFacts facts = TestFacts();
  facts.ProgramFile = QStringLiteral("/home/user/") + QString(300, QLatin1Char('x')) + QStringLiteral("/kelvaro");
  TAboutDialog dialog(2025, QStringLiteral("Ann"), facts);
  // The file label's text is cut in the middle to fit the panel, keeping the leading directory and
  // the file name, while the tooltip keeps the whole path.
  const QLabel* file = dialog.InfoLabels()[3];
  EXPECT_EQ(file->toolTip(), facts.ProgramFile);
  EXPECT_TRUE(file->text().startsWith(QStringLiteral("File: /home/")));
  EXPECT_TRUE(file->text().endsWith(QStringLiteral("/kelvaro")));
  EXPECT_LT(file->fontMetrics().horizontalAdvance(file->text()), dialog.Panel()->width());
}

TEST(AboutDialog, TheTimerRunsOnlyWhileTheDialogIsActive)
{
  TAboutDialog dialog(2025, QStringLiteral("Ann"), TestFacts());
  // The timer starts only once the shown dialog becomes the active window, at the scrolling
  // interval, and it stops while another window is active. This needs a platform where windows can
  // be activated.
  EXPECT_FALSE(dialog.Timer()->isActive());
  dialog.show();
  dialog.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
  EXPECT_TRUE(dialog.Timer()->isActive());
  EXPECT_EQ(dialog.Timer()->interval(), 30);

  QWidget other;
  other.show();
  other.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
  EXPECT_FALSE(dialog.Timer()->isActive());

  dialog.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
  EXPECT_TRUE(dialog.Timer()->isActive());
}

TEST(AboutDialog, TicksHideTheThanksLabelAndMoveTheLogo)
{
  // Day 45001 is odd, so the logo starts moving left and its first logo tick is -5.
  const DayClockGuard odd(45001);
  TAboutDialog dialog(2025, QStringLiteral("Ann"), TestFacts());
  EXPECT_TRUE(dialog.Animation().MovingLeft());
  const int logoX = dialog.Logo()->x();
  // The logo widget's x lies inside the panel's frame, so adding the frame width gives LogoLeft,
  // which counts from the panel's outer edge.
  EXPECT_EQ(logoX + dialog.Panel()->frameWidth(), dialog.Animation().LogoLeft());

  // TimerTick advances the animation and applies it: the thanks label is hidden during the logo
  // phase, and the timer's interval follows the phase.
  while (dialog.Animation().Phase() == TAboutAnimation::apScrolling)
    dialog.TimerTick();
  EXPECT_TRUE(dialog.ThanksLabel()->isHidden());
  EXPECT_EQ(dialog.Timer()->interval(), 250);
  dialog.TimerTick();
  EXPECT_EQ(dialog.Logo()->x(), logoX - 5);

  while (dialog.Animation().Phase() == TAboutAnimation::apLogo)
    dialog.TimerTick();
  EXPECT_FALSE(dialog.ThanksLabel()->isHidden());
  EXPECT_EQ(dialog.Timer()->interval(), 30);
}
