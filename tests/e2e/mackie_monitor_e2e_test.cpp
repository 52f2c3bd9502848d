// The Mackie monitors of the real program: display messages sent from the test's JACK port show
// in the monitor listening to it, read back from the window's pixels cell by cell; a flood of
// them leaves the last one shown.

#include "jack_midi_probe.h"
#include "program_run.h"

#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <memory>
#include <thread>

using namespace kelvaro::e2e;

namespace {

constexpr int LineLength = 56;

// F0 00 00 66 14 12 <position> <text> F7.
std::vector<uint8_t> displayMessage(int APosition, const std::string& AText, uint8_t ADevice = 0x14)
{
  std::vector<uint8_t> bytes{0xF0, 0x00, 0x00, 0x66, ADevice, 0x12, uint8_t(APosition)};
  bytes.insert(bytes.end(), AText.begin(), AText.end());
  bytes.push_back(0xF7);
  return bytes;
}

// What a text looks like in cells: '#' where a character leaves ink, '.' for a blank.
std::string inkOf(const std::string& AText)
{
  std::string ink;
  for (char c : AText)
    ink += c == ' ' ? '.' : '#';
  return ink;
}

// A monitor's picture: three lines of 56 equal cells; each line's background colour is that of
// its top-left pixel, which no glyph reaches.
class TMonitorPicture {
public:
  explicit TMonitorPicture(const QImage& AImage) : FImage(AImage.convertToFormat(QImage::Format_RGB32)) {}

  bool Valid() const { return !FImage.isNull() && FImage.width() >= LineLength && FImage.height() >= 3; }
  // '#' for each cell of ALine (0..2) with ink in it.
  std::string Ink(int ALine) const
  {
    std::string ink;
    for (int column = 0; column < LineLength; ++column)
      ink += Cell(ALine, column).isNull() || CellHasInk(ALine, column) ? '#' : '.';
    return ink;
  }
  // The pixels of one cell, without its outermost pixels (anti-aliasing reaches them).
  QImage Cell(int ALine, int AColumn) const
  {
    const int width = FImage.width() / LineLength;
    const int height = FImage.height() / 3;
    return FImage.copy(AColumn * width + 1, ALine * height + 1, width - 2, height - 2);
  }

private:
  bool CellHasInk(int ALine, int AColumn) const
  {
    const QImage cell = Cell(ALine, AColumn);
    const QRgb background = FImage.pixel(0, ALine * (FImage.height() / 3));
    for (int y = 0; y < cell.height(); ++y)
      for (int x = 0; x < cell.width(); ++x) {
        const QRgb pixel = cell.pixel(x, y);
        const int distance = std::abs(qRed(pixel) - qRed(background)) + std::abs(qGreen(pixel) - qGreen(background)) +
                             std::abs(qBlue(pixel) - qBlue(background));
        if (distance > 96)
          return true;
      }
    return false;
  }

  QImage FImage;
};

class MackieMonitorE2E : public testing::Test {
protected:
  void SetUp() override
  {
    try {
      Probe = std::make_unique<TJackMidiProbe>("kelvaro-e2e");
    } catch (const std::exception& e) {
      FAIL() << e.what() << "; scripts/test starts one for these tests";
    }
    Run = std::make_unique<TProgramRun>();
  }

  void TearDown() override
  {
    if (!HasFailure() || !Run)
      return;
    ReportFailedRun(*Run);
  }

  // The test's output port enabled as the program's input and given to the monitors 1 to
  // AMonitors, which show at start; ALooks adds appearance keys.
  void WriteSetupFiles(int AMonitors, const QStringList& ALooks = {})
  {
    const QString device = QStringLiteral("0/") + QString::fromStdString(Probe->OutPortName());
    QStringList lines{QStringLiteral("MidiInEnabledDevices=") + QString::number(device.size()) + QLatin1Char(':') + device};
    for (int i = 1; i <= AMonitors; ++i) {
      const QString prefix = QStringLiteral("MackieMonitor") + QString::number(i);
      // A window shows at start only with a place of its own; it stays where the test puts it
      // only when it does not snap to its neighbours.
      lines << prefix + QStringLiteral("MidiInDevice=") + device << prefix + QStringLiteral("WindowVisible=1")
            << prefix + QStringLiteral("WindowPosition=8,") + QString::number(200 * i - 192)
            << prefix + QStringLiteral("ScreenSnap=0");
    }
    Run->WriteSetupFiles(lines + ALooks);
  }

  // Starts the program and waits for monitor ANumber listening to the test's port; the window id.
  QString StartAndFindMonitor(int ANumber)
  {
    Run->Start({QStringLiteral("--midi=jack")});
    const QString caption = QStringLiteral("Mackie monitor ") + QString::number(ANumber) + QStringLiteral(": ") +
                            QString::fromStdString(Probe->OutPortName());
    const QString monitor = Run->WaitForWindow(QLatin1Char('^') + QRegularExpression::escape(caption) + QLatin1Char('$'),
                                               StartLimitMs);
    EXPECT_FALSE(monitor.isEmpty()) << "no window " << caption.toStdString();
    // The program reads the port once it has connected to it.
    EXPECT_TRUE(WaitUntil([&] { return ProgramConnectedTo(Probe->OutPortName()); }, WindowLimitMs))
      << "the program did not open the test's port";
    return monitor;
  }

  bool ProgramConnectedTo(const std::string& APort) const
  {
    for (const std::string& port : Probe->Connections(APort))
      if (port.rfind("Kelvaro:", 0) == 0)
        return true;
    return false;
  }

  TMonitorPicture Picture(const QString& AWindow, const QString& AName)
  {
    const QString fileName = Run->Folder() + QLatin1Char('/') + AName + QStringLiteral(".png");
    if (!Run->SaveImage(fileName, AWindow))
      return TMonitorPicture(QImage());
    return TMonitorPicture(QImage(fileName));
  }

  // Waits until the two display lines show the ink of ALine1 and ALine2 (56 characters each).
  bool WaitForInk(const QString& AWindow, const std::string& ALine1, const std::string& ALine2, std::string& AShown)
  {
    return WaitUntil(
      [&] {
        const TMonitorPicture picture = Picture(AWindow, QStringLiteral("monitor"));
        AShown = picture.Valid() ? picture.Ink(0) + "|" + picture.Ink(1) : std::string("(no picture)");
        return AShown == inkOf(ALine1) + "|" + inkOf(ALine2);
      },
      WindowLimitMs);
  }

  // Runs xdotool with AArguments on the run's display; whether it succeeded.
  bool Xdotool(const QStringList& AArguments) const
  {
    QProcess tool;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), Run->Display());
    tool.setProcessEnvironment(environment);
    tool.start(QStringLiteral("xdotool"), AArguments);
    return tool.waitForFinished(10000) && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
  }

  void Exit()
  {
    const QString main = Run->WaitForMainWindow();
    ASSERT_FALSE(main.isEmpty());
    ASSERT_TRUE(Run->Focus(main));
    ASSERT_TRUE(Run->Key(QStringLiteral("alt+x")));
    ASSERT_TRUE(Run->WaitForExit(ExitLimitMs));
    EXPECT_EQ(Run->ExitCode(), 0);
  }

  std::unique_ptr<TJackMidiProbe> Probe;
  std::unique_ptr<TProgramRun> Run;
};

std::string blanks(size_t ACount)
{
  return std::string(ACount, ' ');
}

} // namespace

TEST_F(MackieMonitorE2E, DisplayMessagesFromAJackPortShowInTheMonitorOfThatPort)
{
  // Four monitors on the port, each of its own look, for the README's picture.
  WriteSetupFiles(4, {QStringLiteral("MackieMonitor2Background=00402000"), QStringLiteral("MackieMonitor2Foreground=0000FFFF"),
                      QStringLiteral("MackieMonitor2FontStyle=1"), QStringLiteral("MackieMonitor3Legend=0"),
                      QStringLiteral("MackieMonitor3Background=00000000"), QStringLiteral("MackieMonitor3Foreground=0000FF00"),
                      QStringLiteral("MackieMonitor4FontSize=12"), QStringLiteral("MackieMonitor4Background=00F0F0F0"),
                      QStringLiteral("MackieMonitor4Foreground=00000000")});
  const QString monitor = StartAndFindMonitor(1);
  ASSERT_FALSE(monitor.isEmpty());
  // One above the other, so that none hides another from the pictures.
  int top = 8;
  int right = 0;
  for (int i = 1; i <= 4; ++i) {
    const QString window = Run->WaitForWindow(QStringLiteral("^Mackie monitor ") + QString::number(i) + QLatin1Char(':'));
    ASSERT_FALSE(window.isEmpty()) << "monitor " << i;
    ASSERT_TRUE(Run->MoveWindow(window, 8, top)) << "monitor " << i;
    const QRect place = Run->WindowGeometry(window);
    top += place.height() + 8;
    right = std::max(right, 8 + place.width() + 8);
  }

  std::string shown;
  Probe->Send(displayMessage(0, "Hello"));
  ASSERT_TRUE(WaitForInk(monitor, "Hello" + blanks(51), blanks(56), shown)) << shown;
  {
    // Equal characters look equal, different ones do not.
    const TMonitorPicture picture = Picture(monitor, QStringLiteral("hello"));
    EXPECT_EQ(picture.Cell(0, 2), picture.Cell(0, 3)) << "l and l";
    EXPECT_NE(picture.Cell(0, 0), picture.Cell(0, 1)) << "H and e";
    EXPECT_EQ(picture.Ink(2), inkOf("   1      2      3      4      5      6      7      8   "));
  }

  // Across the line end: 6 characters on line 1, 4 on line 2.
  Probe->Send(displayMessage(50, "ABCDEFGHIJ"));
  ASSERT_TRUE(WaitForInk(monitor, "Hello" + blanks(45) + "ABCDEF", "GHIJ" + blanks(52), shown)) << shown;

  // Not display messages, then one that is: only the last changes the display.
  Probe->Send(displayMessage(10, "wrong", 0x80));
  Probe->Send({0xF0, 0x00, 0x00, 0x66, 0x14, 0x13, 10, 'x', 0xF7});
  Probe->Send(displayMessage(110, "VWXYZ"));
  ASSERT_TRUE(WaitForInk(monitor, "Hello" + blanks(45) + "ABCDEF", "GHIJ" + blanks(50) + "VW", shown)) << shown;

  // The README's picture: the four monitors one above the other.
  const QByteArray screenshot = qgetenv("KELVARO_E2E_MACKIE_SCREENSHOT");
  if (!screenshot.isEmpty()) {
    const std::string line1 = "Kick   Snare  HiHat  Bass   Gtr L  Gtr R  Keys   Vox    ";
    const std::string line2 = "  -3.2 -12.0  -inf    0.0  +1.5   -6.0  -20.4  -1.0     ";
    Probe->Send(displayMessage(0, line1 + line2));
    ASSERT_TRUE(WaitForInk(monitor, line1, line2, shown)) << shown;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const QString fileName = QString::fromLocal8Bit(screenshot);
    ASSERT_TRUE(Run->SaveImage(fileName)) << screenshot.constData();
    // Only the monitors, on the screen's own background.
    EXPECT_TRUE(QImage(fileName).copy(0, 0, right, top).save(fileName)) << screenshot.constData();
  }
  Exit();
}

TEST_F(MackieMonitorE2E, EachInputsDisplayMessagesReachOnlyTheMonitorsOfThatInput)
{
  // Three outputs of one client; the program has the first and the third enabled, the middle
  // one present but disabled. Monitor 1 listens to the third, 2 to the first, 3 to the middle.
  TJackMidiProbe three("kelvaro-e2e-three", 3);
  auto indexed = [&](int APort) { return QStringLiteral("0/") + QString::fromStdString(three.OutPortName(APort)); };
  QStringList lines{QStringLiteral("MidiInEnabledDevices=") + EnabledDeviceEntry(three.OutPortName(0)) +
                    EnabledDeviceEntry(three.OutPortName(2))};
  const int ports[] = {2, 0, 1};
  for (int i = 1; i <= 3; ++i) {
    const QString prefix = QStringLiteral("MackieMonitor") + QString::number(i);
    lines << prefix + QStringLiteral("MidiInDevice=") + indexed(ports[i - 1]) << prefix + QStringLiteral("WindowVisible=1")
          << prefix + QStringLiteral("WindowPosition=8,") + QString::number(200 * i - 192)
          << prefix + QStringLiteral("ScreenSnap=0");
  }
  Run->WriteSetupFiles(lines);
  Run->Start({QStringLiteral("--midi=jack")});
  QString monitors[3];
  for (int i = 0; i < 3; ++i) {
    const QString caption = QStringLiteral("Mackie monitor ") + QString::number(i + 1) + QStringLiteral(": ") +
                            (ports[i] == 1 ? QStringLiteral("DISABLED ") : QString()) +
                            QString::fromStdString(three.OutPortName(ports[i]));
    monitors[i] = Run->WaitForWindow(QLatin1Char('^') + QRegularExpression::escape(caption) + QLatin1Char('$'), StartLimitMs);
    ASSERT_FALSE(monitors[i].isEmpty()) << "no window " << caption.toStdString();
  }
  auto connected = [&](int APort) {
    for (const std::string& port : three.Connections(three.OutPortName(APort)))
      if (port.rfind("Kelvaro:", 0) == 0)
        return true;
    return false;
  };
  ASSERT_TRUE(WaitUntil([&] { return connected(0) && connected(2); }, WindowLimitMs)) << "the program did not open both";
  EXPECT_FALSE(connected(1)) << "the disabled input was opened";

  std::string shown;
  three.Send(displayMessage(0, "Hello"), ports[0]);
  ASSERT_TRUE(WaitForInk(monitors[0], "Hello" + blanks(51), blanks(56), shown)) << shown;
  three.Send(displayMessage(0, "World!!"), ports[1]);
  ASSERT_TRUE(WaitForInk(monitors[1], "World!!" + blanks(49), blanks(56), shown)) << shown;
  three.Send(displayMessage(0, "Lost"), ports[2]);
  three.Send(displayMessage(0, "Again  Again"), ports[0]);
  ASSERT_TRUE(WaitForInk(monitors[0], "Again  Again" + blanks(44), blanks(56), shown)) << shown;
  // By now the others would show what was not theirs.
  EXPECT_TRUE(WaitForInk(monitors[1], "World!!" + blanks(49), blanks(56), shown)) << "monitor 2: " << shown;
  EXPECT_TRUE(WaitForInk(monitors[2], blanks(56), blanks(56), shown)) << "monitor 3: " << shown;
  Exit();
}

TEST_F(MackieMonitorE2E, AFloodOfDisplayMessagesLeavesTheLastOneShown)
{
  WriteSetupFiles(1);
  const QString monitor = StartAndFindMonitor(1);
  ASSERT_FALSE(monitor.isEmpty());

  // 10,000 messages at 1,000 a second, each filling the first ten cells; the last one leaves
  // gaps no earlier one has.
  constexpr int Count = 10000;
  const std::string last = "L  A  S  T";
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < Count; ++i) {
    std::string text;
    for (int k = 0; k < 10; ++k)
      text += char('0' + (i + k) % 10);
    std::this_thread::sleep_until(start + std::chrono::microseconds(1000 * i));
    // A stalled server makes the test wait rather than overflow the probe's queue.
    while (Probe->PendingSends() >= 200)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    Probe->Send(displayMessage(0, i == Count - 1 ? last : text));
  }
  const auto sent = std::chrono::steady_clock::now();
  std::string shown;
  ASSERT_TRUE(WaitForInk(monitor, last + blanks(46), blanks(56), shown)) << shown;
  const auto seen = std::chrono::steady_clock::now();
  std::cout << "10,000 display messages sent in "
            << std::chrono::duration_cast<std::chrono::milliseconds>(sent - start).count()
            << " ms; the last one shown "
            << std::chrono::duration_cast<std::chrono::milliseconds>(seen - sent).count() << " ms after it was sent"
            << std::endl;
  Exit();
}

TEST_F(MackieMonitorE2E, WithoutTitleBarTheTextDragsTheWindowOntoTheScreenEdgeAndARightClickOpensTheOptions)
{
  const QString device = QStringLiteral("0/") + QString::fromStdString(Probe->OutPortName());
  Run->WriteSetupFiles({QStringLiteral("MidiInEnabledDevices=") + QString::number(device.size()) + QLatin1Char(':') + device,
                        QStringLiteral("MackieMonitor1MidiInDevice=") + device, QStringLiteral("MackieMonitor1WindowVisible=1"),
                        QStringLiteral("MackieMonitor1WindowPosition=300,300"), QStringLiteral("MackieMonitor1CaptionSize=0"),
                        QStringLiteral("MackieMonitor1SnapBuffer=10")});
  const QString monitor = StartAndFindMonitor(1);
  ASSERT_FALSE(monitor.isEmpty());
  ASSERT_EQ(Run->WindowGeometry(monitor).topLeft(), QPoint(300, 300));

  // No window manager runs here, so the window moves itself; it ends 6 pixels from the left edge
  // of the screen and snaps onto it.
  ASSERT_TRUE(Xdotool({QStringLiteral("mousemove"), QStringLiteral("310"), QStringLiteral("305")}));
  ASSERT_TRUE(Xdotool({QStringLiteral("mousedown"), QStringLiteral("1")}));
  for (const auto& [x, y] : {std::pair{250, 280}, std::pair{100, 270}, std::pair{16, 265}})
    ASSERT_TRUE(Xdotool({QStringLiteral("mousemove"), QString::number(x), QString::number(y)}));
  ASSERT_TRUE(Xdotool({QStringLiteral("mouseup"), QStringLiteral("1")}));
  QPoint place;
  EXPECT_TRUE(WaitUntil([&] { return (place = Run->WindowGeometry(monitor).topLeft()) == QPoint(0, 260); }, WindowLimitMs))
    << place.x() << "," << place.y();

  ASSERT_TRUE(Xdotool({QStringLiteral("mousemove"), QStringLiteral("20"), QStringLiteral("270")}));
  ASSERT_TRUE(Xdotool({QStringLiteral("click"), QStringLiteral("3")}));
  const QString options = Run->WaitForWindow(QStringLiteral("^Mackie monitor 1: options$"));
  ASSERT_FALSE(options.isEmpty()) << "no options dialog";
  ASSERT_TRUE(Run->Focus(options));
  ASSERT_TRUE(Run->Key(QStringLiteral("Escape")));
  ASSERT_TRUE(Run->WaitForNoWindow(QStringLiteral("^Mackie monitor 1: options$")));
  Exit();
  // The place is kept for the next run.
  EXPECT_TRUE(Run->ProgramFileLines(QStringLiteral("kelvaro.stp")).contains(QStringLiteral("MackieMonitor1WindowPosition=0,260")));
}
