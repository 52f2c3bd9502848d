// The LED gauge, the MIDI input and output meters over device lists of the virtual backend, and
// the MIDI error log as the application's exception handler.
#include "midi/midi_device_fixture.h"
#include "shell/application.h"
#include "shell/errors.h"
#include "windows/devices/led_gauge.h"
#include "windows/devices/meter_windows.h"
#include "windows/devices/midi_error_window.h"

#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace kelvaro {
namespace {

using testing::TMidiDeviceFixture;
using testing::VirtualPort;

// ---------------------------------------------------------------- plain functions

TEST(LedLevel, IsTheLogarithmOfTheCountCappedAtTen)
{
  // The level is one more than the floor of log2 of the count, 0 for a count of 0 and at most 10:
  // 8 gives 4, 512 and 600 give 10, and 1024 would give 11 and is capped.
  const struct {
    TGaugedCount Count;
    int Level;
  } cases[] = {{0, 0},   {1, 1},   {2, 2},   {3, 2},   {4, 3},   {7, 3},    {8, 4},    {15, 4},
               {16, 5},  {31, 5},  {32, 6},  {63, 6},  {64, 7},  {127, 7},  {128, 8},  {255, 8},
               {256, 9}, {511, 9}, {512, 10}, {600, 10}, {1023, 10}, {1024, 10}};
  for (const auto& c : cases)
    EXPECT_EQ(LedLevel(c.Count), c.Level) << "count " << c.Count;
}

TEST(LedRects, LeaveAPixelBetweenLedsAndAtTheSides)
{
  // 91 pixels and 10 LEDs: pitch 9, LED k spans y 82 - 9k .. 89 - 9k.
  const std::vector<QRect> rects = LedRects(11, 91, 10);
  // LEDs come bottom first: rects[0] is the lowest, and rects[9] is the top one, starting at y 1.
  ASSERT_EQ(rects.size(), 10u);
  EXPECT_EQ(rects[0], QRect(QPoint(1, 82), QPoint(9, 89)));
  EXPECT_EQ(rects[9], QRect(QPoint(1, 1), QPoint(9, 8)));
  // Each LED is the pitch minus one pixel tall, 8 here, and the width of 11 loses a pixel on each
  // side.
  for (int k = 0; k < 10; ++k)
    EXPECT_EQ(rects[k], QRect(1, 82 - 9 * k, 9, 8)) << "LED " << k;

  // Pitch (100 - 1) div 4 = 24: the spare pixels stay at the top.
  EXPECT_EQ(LedRects(20, 100, 4)[3], QRect(1, 4, 18, 23));
  // No LEDs give no rectangles; with 5 pixels for 10 LEDs the pitch (5 - 1) div 10 is 0, so every
  // rectangle is empty.
  EXPECT_TRUE(LedRects(11, 91, 0).empty());
  // Too low for one pixel per LED: nothing to draw, nothing inverted.
  for (const QRect& rect : LedRects(11, 5, 10))
    EXPECT_TRUE(rect.isEmpty() && rect.height() >= 0);
}

TEST(LedLit, ValueFromTheBottomAndThePeaksOwnLed)
{
  // LED k is lit when k is below the value, or when it is LED peak - 1 and the peak lies above the
  // value: value 2 with peak 6 lights LEDs 0, 1 and 5.
  const struct {
    int Value;
    int Peak;
    const char* Lit; // one character per LED, bottom first
  } cases[] = {
      {0, 0, "----------"}, {3, 3, "###-------"}, {10, 10, "##########"},
      {2, 6, "##---#----"}, {0, 1, "#---------"}, {0, 10, "---------#"},
      {4, 2, "####------"}, // a peak below the value shows nothing of its own
  };
  for (const auto& c : cases) {
    QString lit;
    for (int k = 0; k < 10; ++k)
      lit += LedLit(k, c.Value, c.Peak) ? QLatin1Char('#') : QLatin1Char('-');
    EXPECT_EQ(lit, QLatin1String(c.Lit)) << "value " << c.Value << " peak " << c.Peak;
  }
}

// ---------------------------------------------------------------- gauge

// The colour in the middle of each LED as painted, bottom first. Under QT_FONT_DPI=192 the
// image has two device pixels per logical one.
std::vector<QColor> PaintedLeds(TLedGauge& AGauge)
{
  // The grab holds device pixels, so each LED's logical centre is scaled by the device pixel ratio
  // before sampling.
  const QImage image = AGauge.grab().toImage();
  std::vector<QColor> colors;
  for (const QRect& rect : AGauge.Rects())
    colors.push_back(image.pixelColor((QRectF(rect).center() * image.devicePixelRatio()).toPoint()));
  return colors;
}

std::vector<QColor> Expected(const TLedGauge& AGauge, const char* ALit)
{
  std::vector<QColor> colors;
  // A lit LED must show its own colour from Colors, and an unlit one UnlitColor.
  for (int k = 0; k < AGauge.TotalLeds(); ++k)
    colors.push_back(ALit[k] == '#' ? AGauge.Colors()[k] : TLedGauge::UnlitColor);
  return colors;
}

TEST(LedGauge, StartsWithTwoLedsOfEachColourAndASingleValue)
{
  TLedGauge gauge;
  EXPECT_EQ(gauge.size(), QSize(100, 100));
  // The background defaults to the palette's button colour, and with no memory the peak is just
  // the current value.
  EXPECT_EQ(gauge.BackColor(), gauge.palette().color(QPalette::Button));
  EXPECT_EQ(gauge.MemoryLength(), 0);
  EXPECT_EQ(gauge.TotalLeds(), 10);
  // Bottom first, two LEDs of each colour from green up to red.
  const std::vector<QColor> colors{TLedGauge::GreenColor,  TLedGauge::GreenColor,       TLedGauge::YellowGreenColor,
                                   TLedGauge::YellowGreenColor, TLedGauge::YellowColor, TLedGauge::YellowColor,
                                   TLedGauge::OrangeColor, TLedGauge::OrangeColor,      TLedGauge::RedColor,
                                   TLedGauge::RedColor};
  EXPECT_EQ(gauge.Colors(), colors);
  EXPECT_EQ(gauge.Rects(), LedRects(100, 100, 10));

  gauge.SetBounds(3, 4, 11, 91);
  EXPECT_EQ(gauge.geometry(), QRect(3, 4, 11, 91));
  EXPECT_EQ(gauge.Rects(), LedRects(11, 91, 10));

  // Raising green to 4 makes 12 LEDs, and red stays at the top.
  gauge.SetLedsGreen(4);
  EXPECT_EQ(gauge.TotalLeds(), 12);
  EXPECT_EQ(gauge.Rects(), LedRects(11, 91, 12));
  EXPECT_EQ(gauge.Colors()[11], TLedGauge::RedColor);
  // With no red, the 10 LEDs are 4 green, 2 yellow-green, 2 yellow and 2 orange.
  gauge.SetLedsRed(0);
  EXPECT_EQ(gauge.TotalLeds(), 10);
  EXPECT_EQ(gauge.Colors()[3], TLedGauge::GreenColor);
  EXPECT_EQ(gauge.Colors()[4], TLedGauge::YellowGreenColor);
  EXPECT_EQ(gauge.Colors()[9], TLedGauge::OrangeColor);
}

TEST(LedGauge, PaintsValueAndPeakOfItsMemory)
{
  TLedGauge gauge;
  gauge.SetBackColor(Qt::black);
  gauge.SetBounds(0, 0, 11, 91);
  gauge.SetMemoryLength(2); // the newest three values
  gauge.SetValue(5);
  // With memory 2, after 5 and then 2 the value 2 lights LEDs 0 and 1, and the peak 5 lights LED 4
  // alone.
  gauge.SetValue(2);
  EXPECT_EQ(gauge.Value(), 2);
  EXPECT_EQ(gauge.Peak(), 5);
  EXPECT_EQ(PaintedLeds(gauge), Expected(gauge, "##--#-----"));
  // The corner pixel lies in the one-pixel margin and shows the back colour.
  EXPECT_EQ(gauge.grab().toImage().pixelColor(0, 0), QColor(Qt::black));

  gauge.SetValue(1); // the 5 is still the third newest
  EXPECT_EQ(gauge.Peak(), 5);
  // After 5, 2, 1, 1 the newest three are 2, 1, 1, so the peak drops to 2 and lights LED 1 just
  // above the value's single LED.
  gauge.SetValue(1);
  EXPECT_EQ(gauge.Peak(), 2);
  EXPECT_EQ(PaintedLeds(gauge), Expected(gauge, "##--------"));

  gauge.SetValue(200); // beyond the LEDs: all lit, no peak of its own
  // The shown value is capped at the LED count, and a peak at or beyond it adds nothing.
  EXPECT_EQ(gauge.ShownValue(), 10);
  EXPECT_EQ(PaintedLeds(gauge), Expected(gauge, "##########"));

  gauge.SetMemoryLength(0); // forgets everything
  EXPECT_EQ(gauge.Value(), 0);
  EXPECT_EQ(gauge.Peak(), 0);
  EXPECT_EQ(PaintedLeds(gauge), Expected(gauge, "----------"));
  gauge.SetValue(7);
  gauge.SetValue(3);
  EXPECT_EQ(gauge.Peak(), 3) << "a single value is its own peak";
}

// Counts the paint events a widget receives.
class TPaintCounter : public QObject {
public:
  // The filter goes on the watched widget at construction; the caller resets Count before each
  // step.
  explicit TPaintCounter(QWidget* AWidget) { AWidget->installEventFilter(this); }
  int Count = 0;

protected:
  bool eventFilter(QObject* /*AWatched*/, QEvent* AEvent) override
  {
    if (AEvent->type() == QEvent::Paint)
      ++Count;
    // Returning false lets each paint event still reach the widget after it is counted.
    return false;
  }
};

void Settle()
{
  // Repaints requested through update() arrive as posted events, so they are sent and processed
  // before the count is read.
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
}

TEST(LedGauge, RepaintsOnlyWhenWhatItShowsChanges)
{
  TLedGauge gauge;
  gauge.SetBounds(0, 0, 11, 91);
  gauge.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&gauge));
  // Paints from the first show are settled before counting starts, so they are not counted.
  Settle();
  TPaintCounter paints(&gauge);

  const struct {
    uint8_t Value;
    bool Repaints;
  } steps[] = {{3, true}, {3, false}, {4, true}, {12, true}, {15, false}, {10, false}, {0, true}, {0, false}};
  for (const auto& step : steps) {
    paints.Count = 0;
    gauge.SetValue(step.Value);
    Settle();
    EXPECT_EQ(paints.Count > 0, step.Repaints) << "value " << int(step.Value);
  }
}

// ---------------------------------------------------------------- meters

class MidiMeters : public TMidiDeviceFixture {
protected:
  void SetUp() override
  {
    TMidiDeviceFixture::SetUp();
    // TimerWindow is global and one test changes it, so it is saved here and restored in TearDown.
    FTimerWindow = TimerWindow();
  }
  void TearDown() override
  {
    // The windows go first, while the device lists they point at still exist.
    InWindow.reset();
    OutWindow.reset();
    TimerWindow() = FTimerWindow;
    TMidiDeviceFixture::TearDown();
  }

  // Two inputs and two outputs; "Port Out 1" feeds "Port In 1".
  void SetUpDevices()
  {
    TVirtualMidiDeviceTable table;
    table.Inputs = {VirtualPort(QStringLiteral("Port In 1")), VirtualPort(QStringLiteral("Port In 2"))};
    table.Outputs = {VirtualPort(QStringLiteral("Port Out 1")), VirtualPort(QStringLiteral("Port Out 2"))};
    // Messages sent on Port Out 1 arrive on Port In 1 once delivered, which the input meter test
    // uses.
    table.Outputs[0].FeedsInput = QStringLiteral("Port In 1");
    Install(table);
    // Ticks far above the counters' window, whatever the machine's up-time.
    Services->SetClockOffset(1000000);
    InitMachineClock();
    In = std::make_unique<TMidiInDeviceList>();
    Out = std::make_unique<TMidiOutDeviceList>();
    In->SetDevicesEnabled({true, true});
    Out->SetDevicesEnabled({true, true});
    InWindow = std::make_unique<TMidiInWindow>();
    OutWindow = std::make_unique<TMidiOutWindow>();
    // With this table the input window shows device 0 and the output window device 1, as the
    // caption test checks.
    InWindow->SetMidiDevices(In.get(), In->MostSuitableDeviceIndex());
    OutWindow->SetMidiDevices(Out.get(), Out->MostSuitableDeviceIndex());
  }

  static void Count(TTransferCounter& ACounter, int ACount, TMachineTick ATick)
  {
    for (int i = 0; i < ACount; ++i)
      ACounter.AddTransfer(ATick);
  }

  // Every gauge's value: channels 1..16, SysEx, Other.
  static std::vector<int> Levels(const TMidiWindow& AWindow)
  {
    // The result always has 18 entries, in the positions that Only fills.
    std::vector<int> levels;
    for (TLedGauge* gauge : AWindow.Gauges())
      levels.push_back(gauge->Value());
    levels.push_back(AWindow.ExclusiveGauge()->Value());
    levels.push_back(AWindow.OtherGauge()->Value());
    return levels;
  }
  // Levels with the gauges named (channels 1..16, SysEx, Other) at their levels, the rest 0.
  static std::vector<int> Only(std::initializer_list<std::pair<int, int>> AGauges)
  {
    // Gauges are numbered from 1, so SysEx (17) and Other (18) are the last two of the 18 slots.
    std::vector<int> levels(18, 0);
    for (auto [gauge, level] : AGauges)
      levels[gauge - 1] = level;
    return levels;
  }
  static constexpr int SysEx = 17;
  static constexpr int Other = 18;

  std::unique_ptr<TMidiInWindow> InWindow;
  std::unique_ptr<TMidiOutWindow> OutWindow;

private:
  uint16_t FTimerWindow = 0;
};

TEST_F(MidiMeters, WindowsShowTheirCaptionsAndDeviceNames)
{
  SetUpDevices();
  // Disabling device 1 and refreshing its entry prefixes its name with DISABLED and leaves the
  // selection where it was.
  Out->DeviceIndexToDevice(1)->SetEnabled(false);
  OutWindow->UpdateDeviceComboBox(1);
  EXPECT_EQ(InWindow->windowTitle(), QStringLiteral("MIDI input meters"));
  EXPECT_EQ(OutWindow->windowTitle(), QStringLiteral("MIDI output meters"));
  // The windows are top-level and stay hidden until shown.
  EXPECT_FALSE(InWindow->parent());
  EXPECT_FALSE(InWindow->isVisible());

  QStringList names;
  for (int i = 0; i < OutWindow->DeviceComboBox()->count(); ++i)
    names << OutWindow->DeviceComboBox()->itemText(i);
  EXPECT_EQ(names, QStringList({QStringLiteral("Port Out 1"), QStringLiteral("DISABLED Port Out 2")}));
  EXPECT_EQ(OutWindow->SelectedDeviceIndex(), 1);
  EXPECT_EQ(InWindow->DeviceComboBox()->itemText(1), QStringLiteral("Port In 2"));
  EXPECT_EQ(InWindow->SelectedDeviceIndex(), 0);
}

TEST_F(MidiMeters, SentMessagesLightTheirChannelsOnTheLogScale)
{
  SetUpDevices();
  Out->OpenEnabledDevices(nullptr);
  TMidiOutDevice& out = *Out->DeviceIndexToDevice(1);
  // 1 message on channel 1, 3 on channel 2, 600 on channel 3.
  const struct {
    TMidiChannel Channel;
    int Messages;
    const char* Lit;
  } cases[] = {{0, 1, "#---------"}, {1, 3, "##--------"}, {2, 600, "##########"}};
  // Counts of 1, 3 and 600 give levels 1, 2 and 10 on channels 1 to 3.
  for (const auto& c : cases)
    for (int i = 0; i < c.Messages; ++i)
      out.SendNoteOn(c.Channel, 60, 100);
  OutWindow->DeviceComboBox()->setCurrentIndex(1);

  // Updating at the newest tick of the third channel keeps every note inside the window.
  OutWindow->UpdateTransferredMessagesAndGauges(out.TransferredChannelMessages()[2].LatestTick());
  EXPECT_EQ(Levels(*OutWindow), Only({{1, 1}, {2, 2}, {3, 10}}));
  for (const auto& c : cases) {
    TLedGauge& gauge = *OutWindow->Gauges()[c.Channel];
    EXPECT_EQ(PaintedLeds(gauge), Expected(gauge, c.Lit)) << "channel " << c.Channel + 1;
  }
  // A full gauge is green at the bottom and red in its top two LEDs; channel 4 got nothing and
  // stays unlit.
  const std::vector<QColor> full = PaintedLeds(*OutWindow->Gauges()[2]);
  EXPECT_EQ(full[0], TLedGauge::GreenColor);
  EXPECT_EQ(full[8], TLedGauge::RedColor);
  EXPECT_EQ(full[9], TLedGauge::RedColor);
  EXPECT_EQ(PaintedLeds(*OutWindow->Gauges()[3])[0], TLedGauge::UnlitColor);
}

TEST_F(MidiMeters, InputMetersCountWhatArrives)
{
  SetUpDevices();
  Out->OpenEnabledDevices(nullptr);
  In->OpenEnabledDevices();
  In->Start(nullptr);
  TMidiOutDevice& out = *Out->DeviceIndexToDevice(0);
  for (int i = 0; i < 3; ++i)
    out.SendControlChange(9, 7, 100);
  out.SendShortMessage(TMidiMessageRec{0xF8, 0, 0, 0}); // clock
  // Deliver carries what Port Out 1 sent to Port In 1, so both meters count the same messages.
  Deliver();

  TMidiDevice& in = *In->DeviceIndexToDevice(0);
  ASSERT_EQ(in.TransferredChannelMessages()[9].Count(), 3);
  // Updating at the later of the two newest ticks keeps both counts inside the window.
  const TMachineTick tick = std::max(in.TransferredChannelMessages()[9].LatestTick(),
                                     in.TransferredOtherMessages().LatestTick());
  InWindow->UpdateTransferredMessagesAndGauges(tick);
  OutWindow->UpdateTransferredMessagesAndGauges(tick);
  EXPECT_EQ(Levels(*InWindow), Only({{10, 2}, {Other, 1}}));
  EXPECT_EQ(Levels(*OutWindow), Only({{10, 2}, {Other, 1}}));
  In->Stop();
}

TEST_F(MidiMeters, GaugesFallToZeroOnceTheNewestMessageIsOlderThanTheWindow)
{
  SetUpDevices();
  TimerWindow() = 400;
  TMidiDevice& in = *In->DeviceIndexToDevice(0);
  // Channel 5 gets 9 messages (level 4), SysEx gets 2 (level 2) and Other gets 40 (level 6).
  const TMachineTick t = MachineTick();
  Count(in.TransferredChannelMessages()[4], 8, t - 100);
  Count(in.TransferredChannelMessages()[4], 1, t);
  Count(in.TransferredExclusiveMessages(), 2, t);
  Count(in.TransferredOtherMessages(), 40, t - 300);

  InWindow->UpdateTransferredMessagesAndGauges(t);
  EXPECT_EQ(Levels(*InWindow), Only({{5, 4}, {SysEx, 2}, {Other, 6}}));
  // Not above t + 300 - 400: the eight older ones and the other messages go.
  InWindow->UpdateTransferredMessagesAndGauges(t + 300);
  EXPECT_EQ(Levels(*InWindow), Only({{5, 1}, {SysEx, 2}}));
  // A transfer counts while its tick is above the update tick minus the window, so the one at t
  // survives t + 399 and goes at t + 400.
  InWindow->UpdateTransferredMessagesAndGauges(t + 399);
  EXPECT_EQ(Levels(*InWindow), Only({{5, 1}, {SysEx, 2}}));
  InWindow->UpdateTransferredMessagesAndGauges(t + 400);
  EXPECT_EQ(Levels(*InWindow), Only({}));
  EXPECT_EQ(PaintedLeds(*InWindow->Gauges()[4]), Expected(*InWindow->Gauges()[4], "----------"));
}

TEST_F(MidiMeters, ChoosingAnotherDeviceShowsItsLevelsAtOnce)
{
  SetUpDevices();
  TMidiDevice& first = *In->DeviceIndexToDevice(0);
  TMidiDevice& second = *In->DeviceIndexToDevice(1);
  const TMachineTick t = MachineTick();
  // Only the first device is shown, with channel 1 at level 1; the second's 20 messages would give
  // level 5.
  Count(first.TransferredChannelMessages()[0], 1, t);
  Count(second.TransferredChannelMessages()[15], 20, t);
  Count(second.TransferredExclusiveMessages(), 1, t);
  InWindow->UpdateTransferredMessagesAndGauges(t);
  EXPECT_EQ(Levels(*InWindow), Only({{1, 1}}));

  // The user picks the second device: no further update needed.
  QTest::keyClick(InWindow->DeviceComboBox(), Qt::Key_Down);
  ASSERT_EQ(InWindow->SelectedDeviceIndex(), 1);
  EXPECT_EQ(Levels(*InWindow), Only({{16, 5}, {SysEx, 1}}));

  // The first device's counters kept expiring while it was not shown.
  InWindow->UpdateTransferredMessagesAndGauges(t + TimerWindow());
  // At t plus the window every transfer stamped t has gone, so the shown second device reads zero.
  EXPECT_EQ(Levels(*InWindow), Only({}));
  Count(second.TransferredChannelMessages()[15], 1, t + TimerWindow());
  InWindow->UpdateTransferredMessagesAndGauges(t + TimerWindow());
  // Going back to the first device shows nothing, even though the second device was just counted
  // again.
  QTest::keyClick(InWindow->DeviceComboBox(), Qt::Key_Up);
  ASSERT_EQ(InWindow->SelectedDeviceIndex(), 0);
  EXPECT_EQ(Levels(*InWindow), Only({}));
}

TEST_F(MidiMeters, NoDevicesLeaveEveryGaugeAtZero)
{
  SetUpDevices();
  const TMachineTick t = MachineTick();
  Count(In->DeviceIndexToDevice(0)->TransferredChannelMessages()[0], 9, t);
  InWindow->UpdateTransferredMessagesAndGauges(t);
  ASSERT_EQ(Levels(*InWindow), Only({{1, 4}}));

  // The system now has no ports at all.
  Out.reset();
  In.reset();
  Install({});
  In = std::make_unique<TMidiInDeviceList>();
  InWindow->SetMidiDevices(In.get(), In->MostSuitableDeviceIndex());
  // With no ports the combo box is empty, nothing is selected and every gauge stays at zero, even
  // after an update and a clear.
  EXPECT_EQ(InWindow->DeviceComboBox()->count(), 0);
  EXPECT_EQ(InWindow->SelectedDeviceIndex(), -1);
  EXPECT_EQ(Levels(*InWindow), Only({}));
  InWindow->UpdateTransferredMessagesAndGauges(t + 1);
  InWindow->ClearTransferredMessagesAndGauges();
  EXPECT_EQ(Levels(*InWindow), Only({}));
}

TEST_F(MidiMeters, ClearingEmptiesCountersAndGaugesAndForgetsTheList)
{
  SetUpDevices();
  const TMachineTick t = MachineTick();
  for (int i = 0; i < In->Count(); ++i) {
    TMidiDevice& device = *In->DeviceIndexToDevice(i);
    // Device i gets five messages on channel i + 1, so the shown device 0 reads level 3 on channel
    // 1 and on Other.
    Count(device.TransferredChannelMessages()[i], 5, t);
    Count(device.TransferredOtherMessages(), 5, t);
  }
  InWindow->UpdateTransferredMessagesAndGauges(t);
  ASSERT_EQ(Levels(*InWindow), Only({{1, 3}, {Other, 3}}));

  // Clearing zeroes the counters of every device in the list, not only the shown one, but keeps
  // the list and its selection.
  InWindow->ClearTransferredMessagesAndGauges();
  EXPECT_EQ(Levels(*InWindow), Only({}));
  for (int i = 0; i < In->Count(); ++i) {
    EXPECT_EQ(In->DeviceIndexToDevice(i)->TransferredChannelMessages()[i].Count(), 0);
    EXPECT_EQ(In->DeviceIndexToDevice(i)->TransferredOtherMessages().GaugedCount(), 0);
  }
  EXPECT_EQ(InWindow->SelectedDeviceIndex(), 0) << "the list stays";

  Count(In->DeviceIndexToDevice(0)->TransferredChannelMessages()[0], 5, t);
  InWindow->UpdateTransferredMessagesAndGauges(t);
  ASSERT_EQ(Levels(*InWindow), Only({{1, 3}}));
  // ClearMidiDevices also detaches the list, leaving no device, no names and no selection.
  InWindow->ClearMidiDevices();
  EXPECT_EQ(Levels(*InWindow), Only({}));
  EXPECT_EQ(InWindow->MidiDevices(), nullptr);
  EXPECT_EQ(InWindow->DeviceComboBox()->count(), 0);
  EXPECT_EQ(InWindow->SelectedDeviceIndex(), -1);
  // The lists may go now: the window no longer looks at them.
  In.reset();
  InWindow->UpdateTransferredMessagesAndGauges(t + 1);
  EXPECT_EQ(Levels(*InWindow), Only({}));
}

TEST_F(MidiMeters, RefilledNamesKeepTheSelectionAndShowItsLevels)
{
  SetUpDevices();
  const TMachineTick t = MachineTick();
  // Device 1 gets two messages on channel 7 (level 2) while device 0 is shown.
  Count(In->DeviceIndexToDevice(1)->TransferredChannelMessages()[6], 2, t);
  InWindow->UpdateTransferredMessagesAndGauges(t);
  In->DeviceIndexToDevice(1)->SetEnabled(false);
  // Refreshing entry 1 selects it and shows its levels at once, even though the device is now
  // disabled.
  InWindow->UpdateDeviceComboBox(1);
  EXPECT_EQ(InWindow->DeviceComboBox()->itemText(1), QStringLiteral("DISABLED Port In 2"));
  EXPECT_EQ(InWindow->SelectedDeviceIndex(), 1);
  EXPECT_EQ(Levels(*InWindow), Only({{7, 2}}));
  // An index outside the list clears the selection and the gauges.
  InWindow->UpdateDeviceComboBox(5); // no longer there
  EXPECT_EQ(InWindow->SelectedDeviceIndex(), -1);
  EXPECT_EQ(Levels(*InWindow), Only({}));
}

// ---------------------------------------------------------------- error log

TApplication& App()
{
  // Relies on the running application being a TApplication.
  return *qobject_cast<TApplication*>(QCoreApplication::instance());
}

// Routes the core's exception handler to the application, as the application object does.
void RouteCoreErrorsToTheApplication()
{
  SetApplicationExceptionHandler([](const std::exception& AException) { App().HandleException(AException); });
}

class MidiErrorLog : public TMidiDeviceFixture {
protected:
  void SetUp() override
  {
    TMidiDeviceFixture::SetUp();
    RouteCoreErrorsToTheApplication();
    FSaved = App().ExceptionHandler();
    // The recorder is installed before the window is made, so the non-MIDI errors the window
    // passes on land in Passed.
    App().SetExceptionHandler([this](const std::exception& AException) { Passed << ExceptionMessage(AException); });
    Window = std::make_unique<TMidiErrorWindow>();
  }
  void TearDown() override
  {
    // The window goes first so it gives the handler back, then the saved handler returns, and core
    // errors are routed again after the base tear-down.
    Window.reset();
    App().SetExceptionHandler(FSaved);
    TMidiDeviceFixture::TearDown();
    RouteCoreErrorsToTheApplication();
  }

  std::unique_ptr<TMidiErrorWindow> Window;
  QStringList Passed; // what the handler before the log received

private:
  TApplication::TExceptionHandler FSaved;
};

TEST_F(MidiErrorLog, DeviceThatFailsToOpenIsLoggedWithThePlatformsText)
{
  TVirtualMidiDeviceTable table;
  table.Outputs = {VirtualPort(QStringLiteral("Out A")), VirtualPort(QStringLiteral("Out B"))};
  // Out A fails to open as already allocated, and the log shows the platform's text under the
  // error line.
  table.Outputs[0].OpenResult = MidiErrorAllocated;
  Install(table);
  Out = std::make_unique<TMidiOutDeviceList>();
  Out->EnablePorts(false);
  Out->OpenEnabledDevices(nullptr);

  EXPECT_TRUE(Window->isVisible());
  EXPECT_EQ(Window->Lines(), QStringList({QStringLiteral("Error: Cannot open MIDI output device Out A"),
                                          QStringLiteral("The device is already in use by another program or port.")}));
  EXPECT_TRUE(Passed.isEmpty());
  // Nothing reached the recorder or the fixture's Reported list: the log took the error.
  EXPECT_TRUE(Reported.isEmpty());
  EXPECT_TRUE(Out->DeviceOpen(1)) << "the other device still opens";
}

TEST_F(MidiErrorLog, TakesMidiErrorsAndPassesOthersOn)
{
  EXPECT_EQ(Window->windowTitle(), QStringLiteral("MIDI error log"));
  EXPECT_FALSE(Window->isVisible());
  // Device and MIDI errors go to the log; EError, EBug and EConvertError go to the previous
  // handler, with whatever prefix ExceptionMessage adds.
  App().HandleException(EMidiDevice(QStringLiteral("Cannot open MIDI output device Port A")));
  App().HandleException(EError(QStringLiteral("Cannot write file x.txt")));
  App().HandleException(EBug(QStringLiteral("Lost")));
  // Through the event loop, as from a timer or a window's handler.
  QTimer::singleShot(0, [] { throw EMidi(QStringLiteral("From a timer")); });
  QTimer::singleShot(0, [] { throw EConvertError(QStringLiteral("'x' is not a valid integer value")); });
  // Settle runs both timers, and their exceptions reach the application's handler.
  Settle();

  EXPECT_TRUE(Window->isVisible());
  // Messages in the log are separated by one empty line.
  EXPECT_EQ(Window->Lines(), QStringList({QStringLiteral("Error: Cannot open MIDI output device Port A"), QString(),
                                          QStringLiteral("Error: From a timer")}));
  EXPECT_EQ(Window->Memo()->toPlainText(), Window->Lines().join(QLatin1Char('\n')));
  EXPECT_EQ(Passed, QStringList({QStringLiteral("Error: Cannot write file x.txt"), QStringLiteral("Bug: Lost"),
                                 QStringLiteral("'x' is not a valid integer value")}));

  Window.reset(); // gives the handler back
  App().HandleException(EMidi(QStringLiteral("After the log")));
  EXPECT_EQ(Passed.last(), QStringLiteral("Error: After the log"));
}

TEST_F(MidiErrorLog, KeepsTheNewestFiftyLinesAndSeparatesMessages)
{
  // The carriage return splits one message into two lines.
  Window->ShowMidiErrorMessage(QStringLiteral("Error: Cannot open\rThe device is in use"));
  Window->ShowMidiErrorMessage(QStringLiteral("Error: Next"));
  EXPECT_EQ(Window->Lines(), QStringList({QStringLiteral("Error: Cannot open"), QStringLiteral("The device is in use"),
                                          QString(), QStringLiteral("Error: Next")}));

  // Hiding the window clears the log.
  Window->hide();
  ASSERT_TRUE(Window->Lines().isEmpty());
  for (int i = 1; i <= 60; ++i)
    Window->ShowMidiErrorMessage(QStringLiteral("Error: %1").arg(i));
  // Trimmed to 49 before each message and separator: messages 35..60 remain.
  QStringList expected;
  // 26 messages and 25 separators make 51 lines, one above MaxLines.
  for (int i = 35; i <= 60; ++i) {
    if (!expected.isEmpty())
      expected << QString();
    expected << QStringLiteral("Error: %1").arg(i);
  }
  EXPECT_EQ(Window->Lines(), expected);
  EXPECT_EQ(Window->Lines().size(), TMidiErrorWindow::MaxLines + 1);
}

TEST_F(MidiErrorLog, OkHidesAndTheNextErrorStartsAFreshLog)
{
  Window->ShowMidiErrorMessage(QStringLiteral("Error: First"));
  Window->ShowMidiErrorMessage(QStringLiteral("Error: Second"));
  ASSERT_TRUE(Window->isVisible());
  // OK hides the log and clears both the line list and the memo.
  QTest::mouseClick(Window->OKButton(), Qt::LeftButton);
  EXPECT_FALSE(Window->isVisible());
  EXPECT_TRUE(Window->Lines().isEmpty());
  EXPECT_TRUE(Window->Memo()->toPlainText().isEmpty());

  Window->ShowMidiErrorMessage(QStringLiteral("Error: Third"));
  EXPECT_TRUE(Window->isVisible());
  EXPECT_EQ(Window->Lines(), QStringList{QStringLiteral("Error: Third")});

  // OK is the cancel button too.
  QTest::keyClick(Window->Memo(), Qt::Key_Escape);
  EXPECT_FALSE(Window->isVisible());
  EXPECT_TRUE(Window->Lines().isEmpty());
}

TEST_F(MidiErrorLog, FatalModeShowsTheLogModallyUntilOk)
{
  Window->ShowMidiErrorMessage(QStringLiteral("Error: Before the start-up failed"));
  // In fatal mode the next error shows the log modally, and handling returns only after OK.
  Window->SetFatalException(true);

  struct {
    bool Ran = false;
    bool Modal = false;
    bool Visible = false;
    QStringList Lines;
    bool NestedReturned = false;
  } seen;
  // The timer runs inside the modal loop that HandleException starts below.
  QTimer::singleShot(0, Window.get(), [&] {
    seen.Ran = true;
    seen.Modal = Window->ShownModally() && QApplication::activeModalWidget() == Window.get();
    seen.Visible = Window->isVisible();
    // Another error while the log is modal only adds its lines.
    Window->ShowMidiErrorMessage(QStringLiteral("Error: While modal"));
    seen.NestedReturned = true;
    seen.Lines = Window->Lines();
    // Clicking OK ends the modal loop and lets HandleException return.
    QTest::mouseClick(Window->OKButton(), Qt::LeftButton);
  });
  App().HandleException(EMidi(QStringLiteral("Cannot start")));

  ASSERT_TRUE(seen.Ran);
  EXPECT_TRUE(seen.Modal);
  EXPECT_TRUE(seen.Visible);
  EXPECT_TRUE(seen.NestedReturned);
  EXPECT_EQ(seen.Lines, QStringList({QStringLiteral("Error: Before the start-up failed"), QString(),
                                     QStringLiteral("Error: Cannot start"), QString(),
                                     QStringLiteral("Error: While modal")}));
  // After OK the log is hidden, non-modal again and empty.
  EXPECT_FALSE(Window->isVisible());
  EXPECT_FALSE(Window->ShownModally());
  EXPECT_EQ(Window->windowModality(), Qt::NonModal);
  EXPECT_TRUE(Window->Lines().isEmpty());
}

} // namespace
} // namespace kelvaro
