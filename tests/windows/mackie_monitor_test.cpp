// The Mackie display decoder, captions, colours, fonts and snapping as plain functions; the
// monitor windows and their options dialog over device lists of the virtual backend.
#include "midi/midi_device_fixture.h"
#include "windows/senders/mackie_display.h"
#include "windows/senders/mackie_monitor_options_dialog.h"
#include "windows/senders/mackie_monitor_window.h"

#include "controls/integer_up_down_edit.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <array>
#include <memory>

namespace kelvaro {
namespace {

using testing::TMidiDeviceFixture;
using testing::VirtualPort;

// F0 00 00 66 <device> 12 <position> <text> F7.
TDynamicByteArray DisplayMessage(int APosition, const QByteArray& AText, uint8_t ADevice = 0x14)
{
  // The decoder accepts any device byte below 0x80; 0x14 is only the default here.
  TDynamicByteArray bytes{0xF0, 0x00, 0x00, 0x66, ADevice, 0x12, uint8_t(APosition)};
  bytes.insert(bytes.end(), AText.begin(), AText.end());
  bytes.push_back(0xF7);
  return bytes;
}

QString Blanks(int ACount)
{
  return QString(ACount, QLatin1Char(' '));
}

QString Lines(const TMackieDisplay& ADisplay)
{
  // The two lines are joined with '|' so that one comparison covers both.
  return ADisplay.LineText(0) + QLatin1Char('|') + ADisplay.LineText(1);
}

// ---------------------------------------------------------------- decoder

TEST(MackieDisplay, WritesFromThePositionAndRefreshesTheLinesItReached)
{
  const QString line2Hello = QStringLiteral("Hello") + Blanks(51);
  const struct {
    const char* What;
    TDynamicByteArray Message;
    TMackieDisplayChange Change;
    QString Line1;
    QString Line2;
  } cases[] = {
    {"Hello at the start", {0xF0, 0x00, 0x00, 0x66, 0x14, 0x12, 0x00, 0x48, 0x65, 0x6C, 0x6C, 0x6F, 0xF7},
     {true, false}, QStringLiteral("Hello") + Blanks(51), Blanks(56)},
    {"50 with ten characters across the line end", DisplayMessage(50, "ABCDEFGHIJ"), {true, true},
     Blanks(50) + QStringLiteral("ABCDEF"), QStringLiteral("GHIJ") + Blanks(52)},
    {"110 with five: two written", DisplayMessage(110, "VWXYZ"), {false, true}, Blanks(56),
     Blanks(54) + QStringLiteral("VW")},
    {"56 is line 2 only", DisplayMessage(56, "Hello"), {false, true}, Blanks(56), line2Hello},
    {"55 with one character is line 1 only", DisplayMessage(55, "x"), {true, false}, Blanks(55) + QStringLiteral("x"),
     Blanks(56)},
    {"111 with one character", DisplayMessage(111, "z"), {false, true}, Blanks(56), Blanks(55) + QStringLiteral("z")},
    {"one character, nine bytes", DisplayMessage(0, "A"), {true, false}, QStringLiteral("A") + Blanks(55), Blanks(56)},
    {"control codes and 7F show as blanks", DisplayMessage(0, QByteArray("a\x01\n\x7F" "b", 5)), {true, false},
     QStringLiteral("a   b") + Blanks(51), Blanks(56)},
    {"markup is text", DisplayMessage(0, "<b>&amp;"), {true, false}, QStringLiteral("<b>&amp;") + Blanks(48),
     Blanks(56)},
    // Messages that change nothing.
    {"position 112", DisplayMessage(112, "Hello"), {}, Blanks(56), Blanks(56)},
    {"position 127", DisplayMessage(127, "Hello"), {}, Blanks(56), Blanks(56)},
    {"byte 5 is not 12", {0xF0, 0x00, 0x00, 0x66, 0x14, 0x13, 0x00, 0x48, 0xF7}, {}, Blanks(56), Blanks(56)},
    {"device ID 80", DisplayMessage(0, "Hello", 0x80), {}, Blanks(56), Blanks(56)},
    {"last byte not F7", {0xF0, 0x00, 0x00, 0x66, 0x14, 0x12, 0x00, 0x48, 0x65}, {}, Blanks(56), Blanks(56)},
    {"eight bytes", {0xF0, 0x00, 0x00, 0x66, 0x14, 0x12, 0x00, 0xF7}, {}, Blanks(56), Blanks(56)},
    {"another maker", {0xF0, 0x00, 0x00, 0x67, 0x14, 0x12, 0x00, 0x48, 0xF7}, {}, Blanks(56), Blanks(56)},
    {"not System Exclusive", {0xF1, 0x00, 0x00, 0x66, 0x14, 0x12, 0x00, 0x48, 0xF7}, {}, Blanks(56), Blanks(56)},
    {"a byte of 80h or above in the text", DisplayMessage(0, QByteArray("AB\x90" "C", 4)), {}, Blanks(56),
     Blanks(56)},
    {"an F7 inside", DisplayMessage(0, QByteArray("AB\xF7" "C", 4)), {}, Blanks(56), Blanks(56)},
  };
  // Each case gets a fresh display, so it starts from blanks.
  for (const auto& c : cases) {
    TMackieDisplay display;
    EXPECT_EQ(display.HandleExclusiveMessage(c.Message), c.Change) << c.What;
    EXPECT_EQ(display.LineText(0), c.Line1) << c.What;
    EXPECT_EQ(display.LineText(1), c.Line2) << c.What;
  }
}

TEST(MackieDisplay, KeepsWhatEarlierMessagesWrote)
{
  TMackieDisplay display;
  display.HandleExclusiveMessage(DisplayMessage(0, "Hello"));
  display.HandleExclusiveMessage(DisplayMessage(60, "World"));
  display.HandleExclusiveMessage(DisplayMessage(1, "a"));
  display.HandleExclusiveMessage(DisplayMessage(200, "lost")); // ignored
  EXPECT_EQ(Lines(display), QStringLiteral("Hallo") + Blanks(51) + QStringLiteral("|    World") + Blanks(47));
  // The stored codes stay as received, even those shown as blanks.
  display.HandleExclusiveMessage(DisplayMessage(2, QByteArray("\x07", 1)));
  // Text() holds the raw 0x07, while LineText shows it as a blank.
  EXPECT_EQ(display.Text()[2], 0x07);
  EXPECT_EQ(display.LineText(0).left(5), QStringLiteral("Ha lo"));
}

TEST(MackieDisplay, AcceptsEveryDeviceIdBelow80)
{
  // Covers every device byte from 0 to 0x7F, the range the decoder accepts.
  for (int device = 0; device < 0x80; ++device) {
    TMackieDisplay display;
    EXPECT_TRUE(display.HandleExclusiveMessage(DisplayMessage(0, "x", uint8_t(device))).Line1) << device;
    EXPECT_EQ(display.LineText(0).at(0), QLatin1Char('x')) << device;
  }
}

TEST(MackieDisplay, TheLegendNumbersTheStripsInSevenCharacterCells)
{
  // The legend is eight cells of seven characters, with the strip number in the fourth cell: "   1
  // " through "   8   ".
  const QString legend = MackieMonitorLegend();
  ASSERT_EQ(legend.size(), 56);
  for (int strip = 0; strip < 8; ++strip)
    EXPECT_EQ(legend.mid(strip * 7, 7), QStringLiteral("   ") + QString::number(strip + 1) + QStringLiteral("   "));
}

// ---------------------------------------------------------------- colours, fonts, snapping

TEST(MackieColors, StoredFormToShownColour)
{
  // Each palette role gets distinct values, so every case shows which role was chosen.
  QPalette palette;
  palette.setColor(QPalette::Active, QPalette::Base, QColor(1, 2, 3));
  palette.setColor(QPalette::Active, QPalette::Button, QColor(4, 5, 6));
  palette.setColor(QPalette::Active, QPalette::WindowText, QColor(7, 8, 9));
  palette.setColor(QPalette::Disabled, QPalette::Text, QColor(10, 11, 12));
  const struct {
    uint32_t Stored;
    QColor Shown;
  } cases[] = {
    {0x000000FF, QColor(255, 0, 0)},   {0x00FFFFFF, QColor(255, 255, 255)}, {0x00FF8040, QColor(0x40, 0x80, 0xFF)},
    {0x00000000, QColor(0, 0, 0)},     {0xFF000005, QColor(1, 2, 3)},        {0xFF00000F, QColor(4, 5, 6)},
    {0xFF000011, QColor(10, 11, 12)},  {0xFF0000FF, QColor(7, 8, 9)},        {0x02102030, QColor(0x30, 0x20, 0x10)},
  };
  for (const auto& c : cases)
    EXPECT_EQ(MackieColorToQColor(c.Stored, palette), c.Shown) << std::hex << c.Stored;
  // This is the reverse of the plain case: red goes back into the lowest byte.
  EXPECT_EQ(QColorToMackieColor(QColor(0x40, 0x80, 0xFF)), 0x00FF8040u);
  EXPECT_EQ(QColorToMackieColor(QColor(255, 0, 0)), 0x000000FFu);
}

TEST(MackieFonts, MissingFamilyFallsBackToFixedPitchAndTheSizeIsClamped)
{
  TMackieMonitorWindowSetupRec setup; // "Fixedsys", which this system lacks
  ASSERT_FALSE(QFontDatabase::hasFamily(setup.FontName));
  // When the family is missing, the fallback font is fixed pitch, here at 9 points.
  const QFont fallback = MackieMonitorFont(setup);
  EXPECT_TRUE(QFontInfo(fallback).fixedPitch()) << fallback.family().toStdString();
  EXPECT_EQ(fallback.pointSize(), 9);
  // The fallback does not write back into the record.
  EXPECT_EQ(setup.FontName, QStringLiteral("Fixedsys"));

  const struct {
    int32_t Stored;
    int Applied;
  } sizes[] = {{9, 9}, {4, 4}, {3, 4}, {0, 4}, {-20, 4}, {144, 144}, {145, 144}, {INT32_MAX, 144}, {INT32_MIN, 4}};
  for (const auto& c : sizes) {
    setup.FontSize = c.Stored;
    EXPECT_EQ(MackieMonitorFont(setup).pointSize(), c.Applied) << c.Stored;
  }

  const QString mono = QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
  setup.FontName = mono;
  setup.FontSize = 12;
  // All 16 style values survive a round trip through MackieFontStyle.
  for (uint8_t style = 0; style < 16; ++style) {
    setup.FontStyle = style;
    const QFont font = MackieMonitorFont(setup);
    EXPECT_EQ(font.family(), mono);
    EXPECT_EQ(MackieFontStyle(font), style);
  }
}

TEST(MackieSnapping, EdgesWithinTheZoneSnapTheNearestWins)
{
  // The result is the new top-left corner. An edge within Buffer of an area edge or another
  // window's edge moves onto it, and the nearer edge wins. In "nearest of two", the left edge at 4
  // is 4 from 0 and the right edge at 997 is 3 from 1000, so x becomes 7. In "right and bottom",
  // 995 snaps to 1000 and 795 to 800, giving 900, 750. Another window attracts only when the frame
  // overlaps its span on the other axis.
  const QRect area(0, 0, 1000, 800);
  const QRect other(500, 300, 200, 100); // right edge 700, bottom 400
  const struct {
    const char* What;
    QRect Frame;
    std::vector<QRect> Others;
    int Buffer;
    QPoint Expected;
  } cases[] = {
    {"far from every edge", {100, 100, 100, 50}, {}, 10, {100, 100}},
    {"left and top within the zone", {8, 10, 100, 50}, {}, 10, {0, 0}},
    {"just outside the zone", {11, 11, 100, 50}, {}, 10, {11, 11}},
    {"right and bottom edges", {895, 745, 100, 50}, {}, 10, {900, 750}},
    {"beyond the edge comes back", {-7, 755, 100, 50}, {}, 10, {0, 750}},
    {"zone 0 snaps nothing", {3, 3, 100, 50}, {}, 0, {3, 3}},
    {"zone 100", {95, 60, 100, 50}, {}, 100, {0, 0}},
    {"beside another window", {704, 320, 100, 50}, {other}, 10, {700, 320}},
    {"under another window, aligned left", {497, 406, 100, 50}, {other}, 10, {500, 400}},
    {"another window far above does not attract", {704, 600, 100, 50}, {other}, 10, {704, 600}},
    {"nearest of two edges", {4, 100, 993, 50}, {}, 10, {7, 100}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(SnapFramePosition(c.Frame, area, c.Others, c.Buffer), c.Expected) << c.What;
}

// ---------------------------------------------------------------- windows

class MackieMonitor : public TMidiDeviceFixture {
protected:
  void SetUpDevices()
  {
    TVirtualMidiDeviceTable table;
    table.Inputs = {VirtualPort(QStringLiteral("Surface A")), VirtualPort(QStringLiteral("Surface B")),
                    VirtualPort(QStringLiteral("Keys"))};
    table.Outputs = {VirtualPort(QStringLiteral("Out A"))};
    Install(std::move(table));
    Out = std::make_unique<TMidiOutDeviceList>();
    In = std::make_unique<TMidiInDeviceList>();
    // Keys is left disabled, which gives the "DISABLED" caption case.
    In->SetDevicesEnabled({true, true, false});
  }
  // Needed only by tests that inject through the backend. Tests that add directly to the queue
  // skip it.
  void OpenAndStart()
  {
    In->OpenEnabledDevices();
    In->StartDefaultMessages();
  }
  TMackieMonitorContext Context()
  {
    TMackieMonitorContext context;
    context.MidiInDevices = In.get();
    // Maps each tag to its Setups entry, so a test can change a record and have the monitor reread
    // it.
    context.SetupRec = [this](int AIndex) -> TMackieMonitorSetupRec& { return Setups[size_t(AIndex)]; };
    // Records which tag asked to be edited and answers with EditAnswer, so each test chooses
    // between confirm and cancel.
    context.EditMackieMonitorSetup = [this](int AIndex) {
      Edited.push_back(AIndex);
      return EditAnswer;
    };
    return context;
  }
  std::unique_ptr<TMackieMonitorWindow> Monitor(int ATag, const QString& ADevice)
  {
    // An empty name gives an empty TIndexedDeviceName, meaning no device. Otherwise the record
    // names the first device with that name.
    Setups[size_t(ATag)].IndexedMidiInDeviceName = ADevice.isEmpty() ? TIndexedDeviceName{} : TIndexedDeviceName{0, ADevice};
    auto monitor = std::make_unique<TMackieMonitorWindow>(ATag, Context());
    // SetSetup reads the record, sets the caption and registers the message handler.
    monitor->SetSetup();
    return monitor;
  }
  void Receive()
  {
    // Deliver hands over what the backend received, and TransferMessages passes the queued
    // messages to the registered handlers.
    Deliver();
    In->TransferMessages();
  }
  void TearDown() override
  {
    // The windows go before the fixture tears down the devices, so they remove their handlers
    // while the input list still exists.
    Windows.clear();
    TMidiDeviceFixture::TearDown();
  }

  std::array<TMackieMonitorSetupRec, 4> Setups;
  std::vector<int> Edited;
  bool EditAnswer = false;
  std::vector<std::unique_ptr<TMackieMonitorWindow>> Windows;
};

TEST_F(MackieMonitor, CaptionNamesTheDeviceWithItsStateAndListensOnlyToAnEnabledOne)
{
  SetUpDevices();
  const struct {
    int Tag;
    QString Device;
    QString Caption;
    bool Listening;
  } cases[] = {
    {0, QStringLiteral("Surface A"), QStringLiteral("Mackie monitor 1: Surface A"), true},
    {1, QString(), QStringLiteral("Mackie monitor 2: [None]"), false},
    {2, QStringLiteral("Keys"), QStringLiteral("Mackie monitor 3: DISABLED Keys"), false},
    {3, QStringLiteral("Gone"), QStringLiteral("Mackie monitor 4: [None]"), false}, // not present
  };
  for (const auto& c : cases) {
    auto monitor = Monitor(c.Tag, c.Device);
    EXPECT_EQ(monitor->windowTitle(), c.Caption);
    EXPECT_EQ(monitor->Listening(), c.Listening) << c.Caption.toStdString();
  }
  // Every window took its handler away with it.
  EXPECT_EQ(In->MessageReceivedEventCount(), 0);
}

TEST_F(MackieMonitor, DevicesChangedFollowsTheEnabledState)
{
  SetUpDevices();
  auto monitor = Monitor(0, QStringLiteral("Surface B"));
  EXPECT_TRUE(monitor->Listening());
  EXPECT_EQ(In->MessageReceivedEventCount(), 1);
  // This disables "Surface B" at index 1. The monitor notices only when AudioDevicesChanged runs.
  In->SetDevicesEnabled({true, false, false});
  monitor->AudioDevicesChanged();
  EXPECT_FALSE(monitor->Listening());
  EXPECT_EQ(In->MessageReceivedEventCount(), 0);
  EXPECT_EQ(monitor->windowTitle(), QStringLiteral("Mackie monitor 1: DISABLED Surface B"));
  In->SetDevicesEnabled({true, true, false});
  monitor->AudioDevicesChanged();
  // The repeated call leaves one handler, not two.
  monitor->AudioDevicesChanged(); // twice registers once
  EXPECT_EQ(In->MessageReceivedEventCount(), 1);
  // StopRecording removes the handler.
  monitor->StopRecording();
  EXPECT_EQ(In->MessageReceivedEventCount(), 0);
}

TEST_F(MackieMonitor, ShowsDisplayMessagesOfItsOwnDeviceOnly)
{
  SetUpDevices();
  auto first = Monitor(0, QStringLiteral("Surface A"));
  auto second = Monitor(1, QStringLiteral("Surface B"));
  // The monitors register before the devices are opened and started.
  OpenAndStart();
  Services->InjectSysEx(0, DisplayMessage(0, "Hello"), 1);
  // Device 1 is "Surface B", so this text reaches only the second monitor.
  Services->InjectSysEx(1, DisplayMessage(50, "ABCDEFGHIJ"), 2);
  Services->InjectShort(0, 0x403C90, 3); // a note changes nothing
  Receive();
  EXPECT_EQ(first->Line1Label()->Text(), QStringLiteral("Hello") + Blanks(51));
  EXPECT_EQ(first->Line2Label()->Text(), Blanks(56));
  EXPECT_EQ(second->Line1Label()->Text(), Blanks(50) + QStringLiteral("ABCDEF"));
  EXPECT_EQ(second->Line2Label()->Text(), QStringLiteral("GHIJ") + Blanks(52));
  // The third line holds the legend, which is shown by default.
  EXPECT_EQ(first->Line3Label()->Text(), MackieMonitorLegend());

  // Turned off, the window keeps its text and ignores what comes.
  first->UpdateMidiActions(false);
  Services->InjectSysEx(0, DisplayMessage(0, "Bye!!"), 4);
  Receive();
  EXPECT_EQ(first->Line1Label()->Text(), QStringLiteral("Hello") + Blanks(51));
  In->Stop();
}

TEST_F(MackieMonitor, MessagesFlaggedInvalidChangeNothing)
{
  SetUpDevices();
  auto monitor = Monitor(0, QStringLiteral("Surface A"));
  TMidiInDevice* device = In->DeviceIndexToDevice(0);
  // The first message is flagged invalid and skipped. The second is written from position 3.
  In->Queue().AddLongMessage(std::make_unique<TLongMidiInMessage>(device, 1, DisplayMessage(0, "Bad"), true));
  In->Queue().AddLongMessage(std::make_unique<TLongMidiInMessage>(device, 2, DisplayMessage(3, "Good"), false));
  In->TransferMessages();
  EXPECT_EQ(monitor->Line1Label()->Text(), Blanks(3) + QStringLiteral("Good") + Blanks(49));
}

TEST_F(MackieMonitor, WindowSetupAppliesBorderColoursLegendAndSize)
{
  SetUpDevices();
  auto monitor = Monitor(0, QString());
  const QFontMetrics metrics(monitor->Line1Label()->fontMetrics());
  // A line is 56 advances of 'M' wide and one font height tall, and the window stacks three lines.
  const QSize line(metrics.horizontalAdvance(QLatin1Char('M')) * 56, metrics.height());
  EXPECT_EQ(monitor->size(), QSize(line.width(), 3 * line.height()));
  EXPECT_EQ(monitor->Line2Label()->geometry(), QRect(QPoint(0, line.height()), line));
  EXPECT_EQ(monitor->Line3Label()->geometry(), QRect(QPoint(0, 2 * line.height()), line));
  // The defaults are a red background with white text. The legend swaps them: white background
  // with red text.
  EXPECT_EQ(monitor->palette().color(QPalette::Window), QColor(255, 0, 0));
  EXPECT_EQ(monitor->Line1Label()->palette().color(QPalette::WindowText), QColor(255, 255, 255));
  EXPECT_EQ(monitor->Line3Label()->palette().color(QPalette::Window), QColor(255, 255, 255));
  EXPECT_EQ(monitor->Line3Label()->palette().color(QPalette::WindowText), QColor(255, 0, 0));
  EXPECT_TRUE(monitor->windowFlags().testFlag(Qt::WindowTitleHint));
  EXPECT_FALSE(monitor->windowFlags().testFlag(Qt::WindowStaysOnTopHint));

  TMackieMonitorWindowSetupRec look;
  look.CaptionSize = csNone;
  look.StayOnTop = true;
  look.Legend = false;
  look.ForegroundColor = 0x0000FF00;
  look.BackgroundColor = 0x00400000;
  look.FontSize = 20;
  look.AlphaBlend = true;
  // 51 out of 255 gives an opacity of 0.2.
  look.AlphaBlendValue = 51;
  monitor->move(40, 50);
  monitor->show();
  // The setup is applied while the window is shown. The checks that follow expect it to stay
  // visible at the same position despite the flag change.
  monitor->SetWindowSetup(look);
  EXPECT_TRUE(monitor->isVisible());
  EXPECT_EQ(monitor->pos(), QPoint(40, 50));
  EXPECT_TRUE(monitor->windowFlags().testFlag(Qt::FramelessWindowHint));
  EXPECT_TRUE(monitor->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  EXPECT_TRUE(monitor->StayOnTop());
  EXPECT_FALSE(monitor->Line3Label()->isVisible());
  EXPECT_EQ(monitor->font().pointSize(), 20);
  const QSize bigLine = monitor->Line1Label()->sizeHint();
  EXPECT_GT(bigLine.height(), line.height());
  // The hidden legend's place stays part of the window.
  EXPECT_EQ(monitor->size(), QSize(bigLine.width(), 3 * bigLine.height()));
  EXPECT_EQ(monitor->palette().color(QPalette::Window), QColor(0, 0, 0x40));
  EXPECT_EQ(monitor->Line2Label()->palette().color(QPalette::WindowText), QColor(0, 255, 0));
  EXPECT_NEAR(monitor->windowOpacity(), 0.2, 0.01);

  look.CaptionSize = csSmall;
  look.StayOnTop = false;
  look.AlphaBlend = false;
  monitor->SetWindowSetup(look);
  // csSmall gives a tool window that keeps its title.
  EXPECT_TRUE(monitor->windowFlags().testFlag(Qt::Tool));
  EXPECT_TRUE(monitor->windowFlags().testFlag(Qt::WindowTitleHint));
  EXPECT_FALSE(monitor->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  EXPECT_DOUBLE_EQ(monitor->windowOpacity(), 1.0);
}

TEST_F(MackieMonitor, RightClickOpensTheOptionsAndAConfirmedChangeApplies)
{
  SetUpDevices();
  auto monitor = Monitor(2, QString());
  // The record changes after creation. A cancelled edit does not reread it, so the caption stays
  // "[None]"; a confirmed edit does reread it.
  Setups[2].IndexedMidiInDeviceName = {0, QStringLiteral("Surface A")};
  Setups[2].WindowSetup.Legend = false;
  EditAnswer = false;
  QTest::mouseClick(monitor.get(), Qt::RightButton, {}, QPoint(5, 5));
  // The edit request carries tag 2.
  EXPECT_EQ(Edited, std::vector<int>{2});
  EXPECT_EQ(monitor->windowTitle(), QStringLiteral("Mackie monitor 3: [None]")); // cancelled
  EditAnswer = true;
  QTest::mouseClick(monitor.get(), Qt::RightButton, {}, QPoint(5, 5));
  EXPECT_EQ(monitor->windowTitle(), QStringLiteral("Mackie monitor 3: Surface A"));
  EXPECT_TRUE(monitor->Listening());
  EXPECT_FALSE(monitor->WindowSetup().Legend);
}

TEST_F(MackieMonitor, LeftDragMovesAWindowWithoutTitleBarAndSnapsToTheScreenEdge)
{
  SetUpDevices();
  Setups[0].WindowSetup.CaptionSize = csNone;
  // The monitor has no title bar and a snap zone of 10 pixels.
  Setups[0].WindowSetup.SnapBuffer = 10;
  auto monitor = Monitor(0, QString());
  const QRect area = monitor->screen()->availableGeometry();
  monitor->move(area.left() + 100, area.top() + 100);
  monitor->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(monitor.get()));
  const QPoint start(10, 10);
  QTest::mousePress(monitor.get(), Qt::LeftButton, {}, start);
  // No window manager here: the window follows the mouse itself.
  ASSERT_TRUE(monitor->ManualDragging());
  QTest::mouseMove(monitor.get(), start + QPoint(30, 20));
  // Moving the mouse by (30, 20) moves the window by the same amount, from +100,+100 to +130,+120.
  EXPECT_EQ(monitor->pos(), QPoint(area.left() + 130, area.top() + 120));
  // 6 pixels from the left edge: snapped onto it.
  QTest::mouseMove(monitor.get(), monitor->mapFromGlobal(QPoint(area.left() + 6 + start.x(), area.top() + 200 + start.y())));
  EXPECT_EQ(monitor->pos(), QPoint(area.left(), area.top() + 200));
  QTest::mouseRelease(monitor.get(), Qt::LeftButton, {}, monitor->mapFromGlobal(QCursor::pos()));
  EXPECT_FALSE(monitor->ManualDragging());

  // With a title bar the left button does nothing of its own.
  TMackieMonitorWindowSetupRec look = monitor->WindowSetup();
  look.CaptionSize = csNormal;
  monitor->SetWindowSetup(look);
  QTest::mousePress(monitor.get(), Qt::LeftButton, {}, start);
  EXPECT_FALSE(monitor->ManualDragging());
  QTest::mouseRelease(monitor.get(), Qt::LeftButton, {}, start);
}

// ---------------------------------------------------------------- options dialog

TEST_F(MackieMonitor, OptionsDialogLoadsTheRecordAndStoresOnlyWhatChanged)
{
  SetUpDevices();
  TMackieMonitorSetupRec record;
  // No present device has index 1 with this name. The combo box adds its AbsentStr as a last
  // entry, index 4, and selects it.
  record.IndexedMidiInDeviceName = {1, QStringLiteral("Surface B")}; // not present: the second of that name
  record.WindowSetup.FontSize = 300;                                  // kept as read
  record.WindowSetup.ForegroundColor = 0x00123456;                    // custom
  record.WindowSetup.BackgroundColor = 0xFF00000F;                    // button face
  // The record allows 100, but the zone edit's range is 0..99, so it shows 99.
  record.WindowSetup.SnapBuffer = 100; // the setup allows 100, the dialog's zone 0..99

  TMackieMonitorOptionsDialog dialog;
  dialog.Load(*In, record);
  QStringList items;
  for (int i = 0; i < dialog.DeviceComboBox()->count(); ++i)
    items << dialog.DeviceComboBox()->itemText(i);
  EXPECT_EQ(items, (QStringList{QStringLiteral("[None]"), QStringLiteral("Surface A"), QStringLiteral("Surface B"),
                                QStringLiteral("DISABLED Keys"), record.IndexedMidiInDeviceName.AbsentStr()}));
  EXPECT_EQ(dialog.DeviceComboBox()->currentIndex(), 4);
  EXPECT_EQ(dialog.CaptionGroup()->checkedId(), int(csNormal));
  // Index 0 is the custom entry, and Selected returns that entry's stored value.
  EXPECT_EQ(dialog.ForegroundBox()->currentIndex(), 0);
  EXPECT_EQ(dialog.ForegroundBox()->Selected(), 0x00123456u);
  EXPECT_EQ(dialog.BackgroundBox()->currentText(), QStringLiteral("Button face"));
  EXPECT_EQ(dialog.ZoneEdit()->MinValue(), 0);
  EXPECT_EQ(dialog.ZoneEdit()->MaxValue(), 99);
  EXPECT_EQ(dialog.ZoneEdit()->Value(), 99);
  EXPECT_TRUE(dialog.ZoneEdit()->isEnabled());
  // AlphaBlend is off by default, so the opacity controls start disabled.
  EXPECT_FALSE(dialog.OpacityEdit()->isEnabled());
  EXPECT_FALSE(dialog.OpacityLabel()->isEnabled());

  // Untouched, the record comes back as it was, but for the zone, which the dialog cannot show
  // above 99.
  TMackieMonitorSetupRec stored = record;
  dialog.Store(stored);
  EXPECT_EQ(stored.IndexedMidiInDeviceName, record.IndexedMidiInDeviceName);
  // Store does not clamp the font size: 300 is written back although the font itself clamps to
  // 144.
  EXPECT_EQ(stored.WindowSetup.FontSize, 300);
  EXPECT_EQ(stored.WindowSetup.FontName, QStringLiteral("Fixedsys"));
  EXPECT_EQ(stored.WindowSetup.ForegroundColor, 0x00123456u);
  EXPECT_EQ(stored.WindowSetup.BackgroundColor, 0xFF00000Fu);
  EXPECT_EQ(stored.WindowSetup.SnapBuffer, 99);

  dialog.DeviceComboBox()->setCurrentIndex(1);
  dialog.StayOnTopCheckBox()->setChecked(true);
  dialog.CaptionGroup()->button(csNone)->setChecked(true);
  dialog.LegendCheckBox()->setChecked(false);
  dialog.TransparentCheckBox()->setChecked(true);
  // Checking Transparent enables the opacity edit.
  EXPECT_TRUE(dialog.OpacityEdit()->isEnabled());
  dialog.OpacityEdit()->SetValue(77);
  dialog.SnapCheckBox()->setChecked(false);
  // Turning snapping off disables the zone edit and its label.
  EXPECT_FALSE(dialog.ZoneEdit()->isEnabled());
  EXPECT_FALSE(dialog.ZoneLabel()->isEnabled());
  dialog.BackgroundBox()->setCurrentIndex(dialog.BackgroundBox()->findText(QStringLiteral("Navy")));
  dialog.Store(stored);
  EXPECT_EQ(stored.IndexedMidiInDeviceName, (TIndexedDeviceName{0, QStringLiteral("Surface A")}));
  EXPECT_TRUE(stored.WindowSetup.StayOnTop);
  EXPECT_EQ(stored.WindowSetup.CaptionSize, csNone);
  EXPECT_FALSE(stored.WindowSetup.Legend);
  EXPECT_TRUE(stored.WindowSetup.AlphaBlend);
  EXPECT_EQ(stored.WindowSetup.AlphaBlendValue, 77);
  EXPECT_FALSE(stored.WindowSetup.ScreenSnap);
  // Navy is stored as 0x00800000, which puts blue 0x80 in the third byte.
  EXPECT_EQ(stored.WindowSetup.BackgroundColor, 0x00800000u);
}

TEST_F(MackieMonitor, OptionsDialogTakesFontAndCustomColourOnlyWhenConfirmed)
{
  SetUpDevices();
  TMackieMonitorSetupRec record;
  TMackieMonitorOptionsDialog dialog;
  dialog.Load(*In, record);
  const QString mono = QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
  bool confirm = false;
  // The chooser always changes the font, but reports confirmation only when confirm is true.
  dialog.FontChooser = [&](QFont& AFont) {
    AFont = QFont(mono, 15);
    AFont.setItalic(true);
    return confirm;
  };
  dialog.FontButton()->click();
  TMackieMonitorSetupRec stored = record;
  dialog.Store(stored);
  // Without confirmation, the record keeps the default font.
  EXPECT_EQ(stored.WindowSetup.FontName, QStringLiteral("Fixedsys"));
  confirm = true;
  dialog.FontButton()->click();
  dialog.Store(stored);
  EXPECT_EQ(stored.WindowSetup.FontName, mono);
  EXPECT_EQ(stored.WindowSetup.FontSize, 15);
  EXPECT_EQ(stored.WindowSetup.FontStyle, fsItalic);
  EXPECT_TRUE(dialog.FontLabel()->text().contains(QStringLiteral("15 pt, italic")));

  bool accept = false;
  dialog.ForegroundBox()->ColorChooser = [&](QColor& AColor) {
    AColor = QColor(1, 2, 3);
    return accept;
  };
  // Activating index 0, the custom entry, opens the colour chooser. A cancel keeps white, the
  // default foreground.
  emit dialog.ForegroundBox()->activated(0);
  EXPECT_EQ(dialog.ForegroundBox()->Selected(), 0x00FFFFFFu); // cancelled: white stays
  accept = true;
  emit dialog.ForegroundBox()->activated(0);
  // QColor(1, 2, 3) is stored with red in the lowest byte: 0x00030201.
  EXPECT_EQ(dialog.ForegroundBox()->Selected(), 0x00030201u);
}

TEST_F(MackieMonitor, OptionsDialogExecuteHasTheCaptionAndCancelChangesNothing)
{
  SetUpDevices();
  TMackieMonitorSetupRec record;
  TMackieMonitorOptionsDialog dialog;
  QString caption;
  // A zero-delay timer runs once the dialog's modal loop starts, so it sees the title and can
  // close the dialog.
  QTimer::singleShot(0, &dialog, [&] {
    caption = dialog.windowTitle();
    dialog.LegendCheckBox()->setChecked(false);
    dialog.reject();
  });
  // Tag 3 gives the caption "Mackie monitor 4: options". The rejected dialog does not store into
  // the record, so the unchecked legend is lost.
  EXPECT_FALSE(dialog.Execute(3, *In, record));
  EXPECT_EQ(caption, QStringLiteral("Mackie monitor 4: options"));
  EXPECT_TRUE(record.WindowSetup.Legend);
  QTimer::singleShot(0, &dialog, [&] {
    dialog.LegendCheckBox()->setChecked(false);
    dialog.accept();
  });
  // Accepting stores the dialog's state into the record.
  EXPECT_TRUE(dialog.Execute(3, *In, record));
  EXPECT_FALSE(record.WindowSetup.Legend);
}

} // namespace
} // namespace kelvaro
