// The keyboard and the controllers window of the real program, played with its keys and the
// mouse, checked byte for byte at a JACK port of the test: nothing at start-up, "Send &all" on a
// fresh setup, "&Send settings", a key pressed at its top and bottom, the slider ends, a one-shot
// chord and its arpeggio. One more case measures the arpeggio's timing (printed, not asserted).

#include "jack_midi_probe.h"
#include "program_run.h"

#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace kelvaro::e2e;

namespace {

using Lines = std::vector<std::string>;

std::string Text(const std::vector<uint8_t>& ABytes)
{
  std::string text;
  for (uint8_t byte : ABytes) {
    char hex[4];
    std::snprintf(hex, sizeof hex, text.empty() ? "%02X" : " %02X", byte);
    text += hex;
  }
  return text;
}

class KeyboardControllersE2E : public testing::Test {
protected:
  void SetUp() override
  {
    try {
      Probe = std::make_unique<TJackMidiProbe>("kelvaro-kc");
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

  // Starts the program with the probe's input as its only output and waits until it opened it.
  QString Start()
  {
    Run->WriteSetupFiles({QStringLiteral("MidiOutEnabledDevices=") + EnabledDeviceEntry(Probe->InPortName())});
    Run->Start({QStringLiteral("--midi=jack")});
    const QString window = Run->WaitForMainWindow();
    EXPECT_FALSE(window.isEmpty()) << "no main window";
    EXPECT_TRUE(WaitUntil([&] { return !Probe->Connections(Probe->InPortName()).empty(); }, WindowLimitMs))
      << "the program did not open the probe's port";
    return window;
  }
  // Opens a tool window from "&View" with AKey and gives it the keyboard.
  QString OpenWindow(const QString& AMainWindow, const QString& AKey, const QString& ATitle)
  {
    EXPECT_TRUE(Run->Focus(AMainWindow));
    EXPECT_TRUE(Run->PickMenuEntry(QStringLiteral("alt+v"), AKey));
    const QString window = Run->WaitForWindow(ATitle);
    EXPECT_FALSE(window.isEmpty()) << ATitle.toStdString();
    if (!window.isEmpty()) {
      EXPECT_TRUE(Run->Focus(window));
    }
    return window;
  }
  // What reached the probe from the AFrom-th event on, once ACount events are there.
  Lines Received(size_t AFrom, size_t ACount)
  {
    WaitUntil([&] { return Probe->ReceivedCount() >= AFrom + ACount; }, WindowLimitMs);
    // Anything more that was still on its way.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Lines lines;
    for (const TJackMidiProbe::TEvent& event : Probe->Received(AFrom))
      lines.push_back(Text(event.Bytes));
    return lines;
  }
  bool Mouse(const QStringList& AArguments) const
  {
    QProcess tool;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), Run->Display());
    tool.setProcessEnvironment(environment);
    tool.start(QStringLiteral("xdotool"), AArguments);
    return tool.waitForFinished(10000) && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
  }
  // A click of AButton (1 left, 3 right) at a point of the screen.
  bool Click(const QPoint& APoint, int AButton)
  {
    return Mouse({QStringLiteral("mousemove"), QString::number(APoint.x()), QString::number(APoint.y()),
                  QStringLiteral("click"), QString::number(AButton)});
  }
  // Middle C on the screen: the box of its blue outline in a picture of the window.
  QRect MiddleC(const QString& AWindow)
  {
    const QString file = Run->Folder() + QStringLiteral("/keyboard.png");
    if (!Run->SaveImage(file, AWindow))
      return {};
    const QImage image(file);
    QRect box;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        if (image.pixelColor(x, y) == QColor(0, 0, 255))
          box |= QRect(x, y, 1, 1);
    return box.translated(Run->WindowGeometry(AWindow).topLeft());
  }

  std::unique_ptr<TJackMidiProbe> Probe;
  std::unique_ptr<TProgramRun> Run;
};

} // namespace

TEST_F(KeyboardControllersE2E, NothingAtStartUpAndSendAllOfAFreshSetupSendsTheNinetySixControllers)
{
  const QString mainWindow = Start();
  ASSERT_FALSE(mainWindow.isEmpty());
  // Both windows exist from the start: a second's grace for anything they might send.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  EXPECT_EQ(Probe->ReceivedCount(), 0u) << Text(Probe->Received().front().Bytes);

  const QString controls = OpenWindow(mainWindow, QStringLiteral("c"), QStringLiteral("^MIDI controllers$"));
  ASSERT_FALSE(controls.isEmpty());
  const size_t from = Probe->ReceivedCount();
  ASSERT_TRUE(Run->Key(QStringLiteral("alt+a")));
  Lines expected;
  for (int i = 0; i < 96; ++i) {
    char line[16];
    std::snprintf(line, sizeof line, "B0 %02X 00", i);
    expected.push_back(line);
  }
  EXPECT_EQ(Received(from, 96), expected);

  ASSERT_TRUE(Run->Focus(mainWindow));
  ASSERT_TRUE(Run->Key(QStringLiteral("alt+x")));
  ASSERT_TRUE(Run->WaitForExit(ExitLimitMs)) << "still running after Alt+X";
  EXPECT_EQ(Run->ExitCode(), 0);
}

TEST_F(KeyboardControllersE2E, KeyboardSendsSettingsKeysSlidersAndAChordWithItsArpeggio)
{
  const QString mainWindow = Start();
  ASSERT_FALSE(mainWindow.isEmpty());
  const QString keyboard = OpenWindow(mainWindow, QStringLiteral("k"), QStringLiteral("^MIDI keyboard$"));
  ASSERT_FALSE(keyboard.isEmpty());
  EXPECT_EQ(Probe->ReceivedCount(), 0u);

  size_t from = Probe->ReceivedCount();
  ASSERT_TRUE(Run->Key(QStringLiteral("alt+s")));
  EXPECT_EQ(Received(from, 4), Lines({"C0 00", "B0 07 5F", "E0 00 40", "B0 01 00"}));

  // The volume slider to its ends: Home is the top.
  from = Probe->ReceivedCount();
  ASSERT_TRUE(Run->Key(QStringLiteral("alt+v")));
  ASSERT_TRUE(Run->Key(QStringLiteral("Home")));
  ASSERT_TRUE(Run->Key(QStringLiteral("End")));
  EXPECT_EQ(Received(from, 2), Lines({"B0 07 7F", "B0 07 00"}));

  // Middle C at its very top and its very bottom.
  const QRect c4 = MiddleC(keyboard);
  ASSERT_TRUE(c4.isValid() && c4.height() > 20) << "middle C not found";
  from = Probe->ReceivedCount();
  ASSERT_TRUE(Click(QPoint(c4.center().x(), c4.top()), 1));
  ASSERT_TRUE(Click(QPoint(c4.center().x(), c4.bottom()), 1));
  EXPECT_EQ(Received(from, 4), Lines({"90 3C 01", "90 3C 00", "90 3C 7F", "90 3C 00"}));

  // One-shot chord C4 E4 G4 held with the right button near the bottom, then up and down.
  ASSERT_TRUE(Run->Focus(keyboard));
  ASSERT_TRUE(Run->Key(QStringLiteral("alt+h")));
  ASSERT_TRUE(Run->Key(QStringLiteral("Home")));
  from = Probe->ReceivedCount();
  const int unit = c4.width();
  for (int whites : {0, 2, 4})
    ASSERT_TRUE(Click(QPoint(c4.center().x() + whites * unit, c4.bottom()), 3));
  EXPECT_EQ(Received(from, 3), Lines({"90 3C 7F", "90 40 7F", "90 43 7F"}));

  from = Probe->ReceivedCount();
  ASSERT_TRUE(Run->Focus(keyboard));
  ASSERT_TRUE(Run->Key(QStringLiteral("alt+h")));
  // "Arpeggio up & down" chosen in the list, so no mode in between is taken.
  ASSERT_TRUE(Run->Key(QStringLiteral("F4")));
  for (const char* key : {"Down", "Down", "Down", "Down", "Return"})
    ASSERT_TRUE(Run->Key(QLatin1String(key)));
  Lines arpeggio = Received(from, 14);
  ASSERT_GE(arpeggio.size(), 14u);
  arpeggio.resize(14);
  // The chord goes off, then the arpeggio plays up and down without repeating its ends.
  const Lines expected = {"90 43 00", "90 40 00", "90 3C 00", "90 3C 7F", "90 3C 00", "90 40 7F", "90 40 00",
                          "90 43 7F", "90 43 00", "90 40 7F", "90 40 00", "90 3C 7F", "90 3C 00", "90 40 7F"};
  EXPECT_EQ(arpeggio, expected);

  ASSERT_TRUE(Run->Focus(keyboard));
  ASSERT_TRUE(Run->Key(QStringLiteral("alt+r")));
  ASSERT_TRUE(Run->Focus(mainWindow));
  ASSERT_TRUE(Run->Key(QStringLiteral("alt+x")));
  ASSERT_TRUE(Run->WaitForExit(ExitLimitMs)) << "still running after Alt+X";
  EXPECT_EQ(Run->ExitCode(), 0);

  // Every note that went on went off again.
  std::vector<int> sounding(128, 0);
  for (const TJackMidiProbe::TEvent& event : Probe->Received())
    if (event.Bytes.size() == 3 && (event.Bytes[0] & 0xF0) == 0x90)
      sounding[event.Bytes[1]] = event.Bytes[2] != 0;
  EXPECT_EQ(std::count(sounding.begin(), sounding.end(), 1), 0);
}

// The arpeggio's steps against its interval, on the JACK clock of the probe: 10 seconds of
// "Arpeggio up & down" over three keys at 100 ms. Figures for the README; nothing is asserted about
// them but the order of each note off before the next note on.
TEST_F(KeyboardControllersE2E, ArpeggioTimingMeasurement)
{
  if (qEnvironmentVariableIsEmpty("KELVARO_E2E_ARPEGGIO_TIMING"))
    GTEST_SKIP() << "set KELVARO_E2E_ARPEGGIO_TIMING=1 to measure (10 s)";
  const QString mainWindow = Start();
  ASSERT_FALSE(mainWindow.isEmpty());
  const QString keyboard = OpenWindow(mainWindow, QStringLiteral("k"), QStringLiteral("^MIDI keyboard$"));
  ASSERT_FALSE(keyboard.isEmpty());
  // "&Interval (ms)" to 100; the held keys play "Arpeggio up & down", the first mode.
  ASSERT_TRUE(Run->Key(QStringLiteral("alt+i")));
  ASSERT_TRUE(Run->Key(QStringLiteral("ctrl+a")));
  ASSERT_TRUE(Run->Type(QStringLiteral("100")));
  ASSERT_TRUE(Run->Key(QStringLiteral("Tab")));
  const QRect c4 = MiddleC(keyboard);
  ASSERT_TRUE(c4.isValid());
  const size_t from = Probe->ReceivedCount();
  for (int whites : {0, 2, 4})
    ASSERT_TRUE(Click(QPoint(c4.center().x() + whites * c4.width(), c4.bottom()), 3));
  std::this_thread::sleep_for(std::chrono::seconds(10));
  ASSERT_TRUE(Run->Focus(keyboard));
  ASSERT_TRUE(Run->Key(QStringLiteral("alt+r")));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));

  std::vector<uint64_t> onTimes;
  int offBeforeNextOn = 0;
  int onWhileSounding = 0;
  int sounding = 0;
  for (const TJackMidiProbe::TEvent& event : Probe->Received(from)) {
    if (event.Bytes.size() != 3 || (event.Bytes[0] & 0xF0) != 0x90)
      continue;
    if (event.Bytes[2] == 0) {
      sounding = std::max(0, sounding - 1);
      ++offBeforeNextOn;
    } else {
      onWhileSounding += sounding > 0;
      ++sounding;
      onTimes.push_back(event.Time);
    }
  }
  EXPECT_EQ(onWhileSounding, 0) << "a note on came before the previous note's off";
  ASSERT_GT(onTimes.size(), 50u);
  std::vector<double> deviations; // milliseconds from 100
  // From the sixth step on: the first ones share the main thread with the clicks on the keys.
  for (size_t i = 6; i < onTimes.size(); ++i)
    deviations.push_back(std::fabs((onTimes[i] - onTimes[i - 1]) / 1000.0 - 100.0));
  std::sort(deviations.begin(), deviations.end());
  double sum = 0;
  for (double d : deviations)
    sum += d;
  const double p99 = deviations[std::min(deviations.size() - 1, size_t(std::ceil(deviations.size() * 0.99)) - 1)];
  std::printf("arpeggio timing: %zu steps, mean deviation %.3f ms, p99 %.3f ms, max %.3f ms\n", deviations.size(),
              sum / double(deviations.size()), p99, deviations.back());
  ASSERT_TRUE(Run->Focus(mainWindow));
  ASSERT_TRUE(Run->Key(QStringLiteral("alt+x")));
  ASSERT_TRUE(Run->WaitForExit(ExitLimitMs));
}
