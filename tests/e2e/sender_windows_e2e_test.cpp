// The (N)RPN window, the program changer and the system messages window of the real program,
// driven by their keys, checked byte for byte at a JACK port of the test: an NRPN and an RPN
// sequence, the program changer's sequence, song position, the identity request, a test SysEx
// message, and repetitions across a device change. One more case measures the timing clock and
// active sensing (printed, not asserted).

#include "clock_figures.h"
#include "jack_midi_probe.h"
#include "program_run.h"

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

class SenderWindowsE2E : public testing::Test {
protected:
  void SetUp() override
  {
    try {
      Probe = std::make_unique<TJackMidiProbe>("kelvaro-sw");
      // A second port the program lists but does not open: a closed device to change to.
      Closed = std::make_unique<TJackMidiProbe>("kelvaro-sw-closed");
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

  // Starts the program with the probe's input as its only enabled output.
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
  // The keys in order; false at the first that xdotool refused.
  bool Keys(std::initializer_list<const char*> AKeys)
  {
    for (const char* key : AKeys)
      if (!Run->Key(QLatin1String(key)))
        return false;
    return true;
  }
  // Replaces the focused number field's text.
  bool Enter(const QString& AText) { return Run->Key(QStringLiteral("ctrl+a")) && Run->Type(AText); }
  // What reached the probe from the AFrom-th event on, once ACount events are there.
  Lines Received(size_t AFrom, size_t ACount)
  {
    WaitUntil([&] { return Probe->ReceivedCount() >= AFrom + ACount; }, WindowLimitMs);
    std::this_thread::sleep_for(std::chrono::milliseconds(300)); // anything more on its way
    Lines lines;
    for (const TJackMidiProbe::TEvent& event : Probe->Received(AFrom))
      lines.push_back(Text(event.Bytes));
    return lines;
  }
  void Exit(const QString& AMainWindow)
  {
    ASSERT_TRUE(Run->Focus(AMainWindow));
    ASSERT_TRUE(Run->Key(QStringLiteral("alt+x")));
    ASSERT_TRUE(Run->WaitForExit(ExitLimitMs)) << "still running after Alt+X";
    EXPECT_EQ(Run->ExitCode(), 0);
  }

  std::unique_ptr<TJackMidiProbe> Probe;
  std::unique_ptr<TJackMidiProbe> Closed;
  std::unique_ptr<TProgramRun> Run;
};

} // namespace

TEST_F(SenderWindowsE2E, NRPNAndProgramChangerSequencesArriveInOrder)
{
  const QString mainWindow = Start();
  ASSERT_FALSE(mainWindow.isEmpty());
  const QString nrpn = OpenWindow(mainWindow, QStringLiteral("n"), QStringLiteral("^\\(N\\)RPN messages$"));
  ASSERT_FALSE(nrpn.isEmpty());
  EXPECT_EQ(Probe->ReceivedCount(), 0u) << "something was sent at start-up";

  // Parameter 261, value 8192. From "&Value" the tabs pass its three numbers with their "Send"
  // buttons and the four sequence boxes to the sequence's "Send".
  size_t from = Probe->ReceivedCount();
  ASSERT_TRUE(Run->Key(QStringLiteral("alt+p")));
  ASSERT_TRUE(Enter(QStringLiteral("261")));
  ASSERT_TRUE(Run->Key(QStringLiteral("alt+v")));
  ASSERT_TRUE(Enter(QStringLiteral("8192")));
  ASSERT_TRUE(Keys({"Tab", "Tab", "Tab", "Tab", "Tab", "Tab", "Tab", "Tab", "Tab", "Tab", "space"}));
  EXPECT_EQ(Received(from, 4), Lines({"B0 63 02", "B0 62 05", "B0 06 40", "B0 26 00"}));

  // "RPN", channel 16, and "Value: LSB" left out.
  from = Probe->ReceivedCount();
  ASSERT_TRUE(Keys({"alt+t", "Right", "alt+c"}));
  ASSERT_TRUE(Enter(QStringLiteral("16")));
  ASSERT_TRUE(Keys({"alt+v", "Tab", "Tab", "Tab", "Tab", "Tab", "Tab", "Tab", "Tab", "Tab", "space", "Tab", "space"}));
  EXPECT_EQ(Received(from, 3), Lines({"BF 65 02", "BF 64 05", "BF 06 40"}));

  const QString programs = OpenWindow(mainWindow, QStringLiteral("p"), QStringLiteral("^MIDI program changer$"));
  ASSERT_FALSE(programs.isEmpty());
  // From "&Program": its "Send", the three sequence boxes, the sequence's "Send".
  from = Probe->ReceivedCount();
  ASSERT_TRUE(Keys({"alt+p", "Tab", "Tab", "Tab", "Tab", "Tab", "space"}));
  EXPECT_EQ(Received(from, 3), Lines({"B0 00 00", "B0 20 00", "C0 00"}));
  // The last program, "128: Gunshot"; choosing it sends nothing by itself.
  from = Probe->ReceivedCount();
  ASSERT_TRUE(Keys({"alt+p", "End", "Tab", "Tab", "Tab", "Tab", "Tab", "space"}));
  EXPECT_EQ(Received(from, 3), Lines({"B0 00 00", "B0 20 00", "C0 7F"}));
  Exit(mainWindow);
}

TEST_F(SenderWindowsE2E, SystemMessagesAndARepetitionStoppedAfterADeviceChange)
{
  const QString mainWindow = Start();
  ASSERT_FALSE(mainWindow.isEmpty());
  const QString system = OpenWindow(mainWindow, QStringLiteral("s"), QStringLiteral("^MIDI System messages$"));
  ASSERT_FALSE(system.isEmpty());

  // A group's mnemonic focuses its checked radio button, else its first button.
  size_t from = Probe->ReceivedCount();
  ASSERT_TRUE(Keys({"alt+s", "Tab"}));
  ASSERT_TRUE(Enter(QStringLiteral("8192")));
  ASSERT_TRUE(Keys({"shift+Tab", "space", "Tab"}));
  ASSERT_TRUE(Enter(QStringLiteral("16383")));
  ASSERT_TRUE(Keys({"shift+Tab", "space", "alt+i", "shift+Tab", "space"}));
  EXPECT_EQ(Received(from, 3), Lines({"F2 00 40", "F2 7F 7F", "F0 7E 7F 06 01 F7"}));

  // The test message of 131 bytes: data 00 to 7F. "Length" comes before the checked "0, 1, 2...",
  // "Send" after it.
  from = Probe->ReceivedCount();
  ASSERT_TRUE(Keys({"alt+e", "shift+Tab"}));
  ASSERT_TRUE(Enter(QStringLiteral("131")));
  ASSERT_TRUE(Keys({"Tab", "Tab", "space"}));
  std::vector<uint8_t> expected = {0xF0, 0x7D};
  for (int i = 0; i < 128; ++i)
    expected.push_back(uint8_t(i));
  expected.push_back(0xF7);
  EXPECT_EQ(Received(from, 1), Lines({Text(expected)}));

  // Timing clock and tune request running (a started "Start" hands the focus to "Stop"); then
  // the device box goes to the closed port.
  ASSERT_TRUE(Keys({"alt+c", "Tab", "space", "alt+t", "Tab", "space"}));
  ASSERT_TRUE(WaitUntil([&] { return Probe->ReceivedCount() >= from + 12; }, WindowLimitMs));
  ASSERT_TRUE(Keys({"alt+d", "Down"}));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const size_t afterChange = Probe->ReceivedCount();
  // The tune request's group gives the focus back to its "Stop", still enabled.
  ASSERT_TRUE(Keys({"alt+t", "space", "alt+d", "Up"}));
  // Back on the probe's port: the clock was stopped by the change, the tune request by "Stop".
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  EXPECT_EQ(Probe->ReceivedCount(), afterChange) << "a repetition went on";
  const Lines sent = Received(from + 1, 0);
  EXPECT_EQ(std::count(sent.begin(), sent.end(), "F6"), 1) << "the tune request's first message, at once";
  EXPECT_GE(std::count(sent.begin(), sent.end(), "F8"), 10);
  EXPECT_EQ(std::count(sent.begin(), sent.end(), "F8") + 1, long(sent.size()));
  EXPECT_TRUE(Closed->Received().empty());
  Exit(mainWindow);
}

// The timing clock at 100 and 250 BPM and active sensing at 250 ms, on the JACK clock of the
// probe. Figures for the README; nothing about them is asserted. Each run lasts
// KELVARO_E2E_CLOCK_SECONDS (default 60).
TEST_F(SenderWindowsE2E, TimingClockMeasurement)
{
  if (qEnvironmentVariableIsEmpty("KELVARO_E2E_CLOCK_TIMING"))
    GTEST_SKIP() << "set KELVARO_E2E_CLOCK_TIMING=1 to measure (about 3 minutes)";
  const int seconds = qEnvironmentVariableIsSet("KELVARO_E2E_CLOCK_SECONDS")
                        ? qEnvironmentVariableIntValue("KELVARO_E2E_CLOCK_SECONDS")
                        : 60;
  const QString mainWindow = Start();
  ASSERT_FALSE(mainWindow.isEmpty());
  const QString system = OpenWindow(mainWindow, QStringLiteral("s"), QStringLiteral("^MIDI System messages$"));
  ASSERT_FALSE(system.isEmpty());

  // "BPM" is two tabs after "Send" ("Stop" is disabled), "Start" one back; once started, the
  // focus is on "Stop", and "BPM" one tab on. The tempo changes while the clock runs.
  ASSERT_TRUE(Keys({"alt+c", "Tab", "Tab"}));
  ASSERT_TRUE(Enter(QStringLiteral("100")));
  ASSERT_TRUE(Keys({"shift+Tab", "space"}));
  // The first second is left out: it shares the main thread with the key strokes.
  auto measure = [&](int ABpm) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const auto start = std::chrono::steady_clock::now();
    const size_t from = Probe->ReceivedCount();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const size_t to = Probe->ReceivedCount();
    EXPECT_TRUE(PrintClockFigures(*Probe, "program idle", ABpm, from, to,
                                  std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()))
      << "too few ticks";
  };
  measure(100);
  // "2" and "25" come on the way to 250; the second left out covers them.
  ASSERT_TRUE(Run->Key(QStringLiteral("Tab")));
  ASSERT_TRUE(Enter(QStringLiteral("250")));
  measure(250);
  ASSERT_TRUE(Keys({"shift+Tab", "space"}));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));

  // Active sensing at its 250 ms: the largest gap.
  const size_t from = Probe->ReceivedCount();
  ASSERT_TRUE(Keys({"alt+a", "Tab", "space"}));
  std::this_thread::sleep_for(std::chrono::seconds(std::min(seconds, 30)));
  ASSERT_TRUE(Run->Key(QStringLiteral("space"))); // "Stop" has the focus
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(PrintActiveSensingFigures(*Probe, "program idle", from)) << "too few messages";
  Exit(mainWindow);
}
