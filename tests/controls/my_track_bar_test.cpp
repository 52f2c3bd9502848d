/*
 * Tests how TMyTrackBar maps Value to Position and when it fires OnChange. A vertical bar reports
 * Value as Min + Max − Position, so the top reads as the maximum, while a horizontal bar's Value
 * is the same as its Position. The up and down keys follow Value. OnChange fires once for each
 * real change of Position, whether it comes from a setter, a key or a mouse drag.
 */
#include "controls/my_track_bar.h"

#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace kelvaro;

namespace {

// Where the style draws the thumb.
class TInspectedTrackBar : public TMyTrackBar {
public:
  using TMyTrackBar::TMyTrackBar;

  // Asks the current style where it draws the handle, so the tests can check the thumb's pixel
  // position rather than only the number.
  QRect ThumbRect() const
  {
    QStyleOptionSlider option;
    initStyleOption(&option);
    return style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
  }
};

struct TChangeLog {
  explicit TChangeLog(TMyTrackBar* ABar)
  {
    // Records the position at the moment each notification arrives and checks that the bar passes
    // itself as the sender.
    QObject::connect(ABar, &TMyTrackBar::OnChange, [this, ABar](QObject* ASender) {
      EXPECT_EQ(ASender, ABar);
      Positions.push_back(ABar->Position());
    });
  }
  std::vector<int> Positions; // at each OnChange
};

} // namespace

TEST(MyTrackBar, VerticalValueReadsMaxAtTheTopAndMinAtTheBottom)
{
  auto bar = std::make_unique<TInspectedTrackBar>(nullptr, Qt::Vertical);
  bar->resize(30, 200);
  bar->SetMin(0);
  bar->SetMax(80);
  bar->SetPosition(20);
  // Value is 0 + 80 − 20 = 60.
  EXPECT_EQ(bar->Value(), 60);

  bar->SetValue(0);
  EXPECT_EQ(bar->Position(), 80);
  // Value 0 puts the thumb at the bottom of the 200-pixel-high bar, below 150.
  EXPECT_GT(bar->ThumbRect().center().y(), 150);
  bar->SetValue(80);
  EXPECT_EQ(bar->Position(), 0);
  EXPECT_LT(bar->ThumbRect().center().y(), 50);

  bar->SetMin(-10);
  bar->SetMax(10);
  bar->SetValue(7);
  // With the range −10..10, Value 7 gives Position −10 + 10 − 7 = −7.
  EXPECT_EQ(bar->Position(), -7);
  EXPECT_EQ(bar->Value(), 7);
}

TEST(MyTrackBar, HorizontalValueIsThePosition)
{
  TMyTrackBar bar;
  bar.SetMax(80);
  bar.SetPosition(20);
  EXPECT_EQ(bar.Value(), 20);
  bar.SetValue(70);
  EXPECT_EQ(bar.Position(), 70);
}

TEST(MyTrackBar, UpKeyRaisesTheValueOfAVerticalBar)
{
  TMyTrackBar bar(nullptr, Qt::Vertical);
  bar.SetMax(10);
  bar.SetValue(5);
  QTest::keyClick(&bar, Qt::Key_Up);
  EXPECT_EQ(bar.Value(), 6);
  // PageDown moves Value down by the page step, here from 6 to 4.
  QTest::keyClick(&bar, Qt::Key_PageDown);
  EXPECT_EQ(bar.Value(), 4);
}

TEST(MyTrackBar, EachChangeOfPositionFiresOnceAndNoChangeFiresNothing)
{
  TMyTrackBar bar(nullptr, Qt::Vertical);
  bar.SetMax(10);
  TChangeLog log(&bar);

  bar.SetPosition(3);
  bar.SetPosition(3);
  // With Max 10, Value 7 is Position 3, which it already has, so nothing fires; Value 8 then gives
  // Position 2.
  bar.SetValue(7); // position 3 again
  bar.SetValue(8);
  EXPECT_EQ(log.Positions, (std::vector<int>{3, 2}));

  bar.SetValue(10);
  log.Positions.clear();
  // Value 10 is Position 0, the top, so Up cannot move the bar and fires nothing.
  QTest::keyClick(&bar, Qt::Key_Up); // already at the top
  EXPECT_TRUE(log.Positions.empty());
  // Down lowers Value to 9, which is Position 1.
  QTest::keyClick(&bar, Qt::Key_Down);
  EXPECT_EQ(log.Positions, std::vector<int>{1});
}

TEST(MyTrackBar, DraggingTheThumbFiresOncePerPositionChange)
{
  QWidget form;
  auto* bar = new TInspectedTrackBar(&form, Qt::Horizontal);
  bar->setGeometry(0, 0, 220, 30);
  bar->SetMax(10);
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  TChangeLog log(bar);

  QPoint at = bar->ThumbRect().center();
  QTest::mousePress(bar, Qt::LeftButton, {}, at);
  for (int step = 0; step < 40; ++step) {
    // Forty moves of 5 pixels cover 200 pixels from the thumb's centre, which runs past the right
    // end of the 220-pixel-wide bar, so the position stops at 10.
    at.rx() += 5; // several moves per position, past the end
    QTest::mouseMove(bar, at);
  }
  QTest::mouseMove(bar, at); // no move at all
  QTest::mouseRelease(bar, Qt::LeftButton, {}, at);

  EXPECT_EQ(bar->Position(), 10);
  ASSERT_FALSE(log.Positions.empty());
  EXPECT_EQ(log.Positions.back(), 10);
  for (size_t i = 1; i < log.Positions.size(); ++i)
    EXPECT_NE(log.Positions[i], log.Positions[i - 1]) << "a notification without a change";
  // At least five notifications show the bar fired during the drag and not only when the button
  // was released.
  EXPECT_GE(log.Positions.size(), 5u); // followed the drag, not only the release
}
