// The timing clock and active sensing of the real program while it is busy: first while the input
// monitor records a flood of notes from a JACK port of the test, then while the SysEx window sends
// 64 KiB messages to another port. Measured and printed for the README, not asserted; run with
// KELVARO_E2E_CLOCK_TIMING=1 (KELVARO_E2E_CLOCK_SECONDS sets each phase's length, 30 by default).

#include "clock_figures.h"
#include "jack_midi_probe.h"
#include "program_run.h"

#include <QFile>
#include <gtest/gtest.h>
#include <jack/jack.h>
#include <jack/midiport.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <cstdio>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

using namespace kelvaro::e2e;

namespace {

constexpr int FloodRate = 20000; // messages per second
constexpr int SysExLength = 65536;
constexpr int SysExCount = 100;

// A JACK client: "out" plays notes on and off at FloodRate while armed, spaced by their frames;
// "in" counts the bytes and the ends of SysEx messages that reach it, storing nothing. Process
// thread: no allocation, no lock.
class TLoadClient {
public:
  explicit TLoadClient(const char* AClientName)
  {
    FClient = jack_client_open(AClientName, JackNoStartServer, nullptr);
    if (!FClient)
      throw std::runtime_error("no JACK server (JACK_DEFAULT_SERVER)");
    FOut = jack_port_register(FClient, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    FIn = jack_port_register(FClient, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    if (!FOut || !FIn || jack_set_process_callback(FClient, &Process, this) != 0 || jack_activate(FClient) != 0)
      throw std::runtime_error("cannot set up the load's JACK client");
  }
  ~TLoadClient()
  {
    jack_deactivate(FClient);
    jack_client_close(FClient);
  }
  TLoadClient(const TLoadClient&) = delete;
  TLoadClient& operator=(const TLoadClient&) = delete;

  std::string OutPortName() const { return jack_port_name(FOut); }
  std::string InPortName() const { return jack_port_name(FIn); }
  bool Connected() const { return jack_port_connected(FOut) > 0 && jack_port_connected(FIn) > 0; }

  void SetFlooding(bool AValue) { FFlooding.store(AValue, std::memory_order_release); }
  uint64_t Flooded() const { return FFlooded.load(std::memory_order_acquire); }
  uint64_t SysExEnds() const { return FSysExEnds.load(std::memory_order_acquire); }
  uint64_t BytesIn() const { return FBytesIn.load(std::memory_order_acquire); }

private:
  static int Process(jack_nframes_t AFrames, void* AArg)
  {
    auto* self = static_cast<TLoadClient*>(AArg);
    self->Write(AFrames);
    self->Count(AFrames);
    return 0;
  }

  void Write(jack_nframes_t AFrames)
  {
    void* buffer = jack_port_get_buffer(FOut, AFrames);
    jack_midi_clear_buffer(buffer);
    if (!FFlooding.load(std::memory_order_acquire)) {
      FDue = 0;
      FFrames = 0;
      return;
    }
    const uint64_t rate = jack_get_sample_rate(FClient);
    const uint64_t cycleEnd = FFrames + AFrames;
    uint64_t flooded = FFlooded.load(std::memory_order_relaxed);
    for (;; ++FDue, ++flooded) {
      const uint64_t frame = FDue * rate / FloodRate;
      if (frame >= cycleEnd)
        break;
      const uint8_t bytes[3] = {uint8_t((FDue & 1) ? 0x80 : 0x90), uint8_t(36 + (FDue >> 1) % 48), 0x40};
      jack_midi_event_write(buffer, jack_nframes_t(frame - FFrames), bytes, 3);
    }
    FFrames = cycleEnd;
    FFlooded.store(flooded, std::memory_order_release);
  }

  void Count(jack_nframes_t AFrames)
  {
    void* buffer = jack_port_get_buffer(FIn, AFrames);
    const uint32_t count = jack_midi_get_event_count(buffer);
    for (uint32_t i = 0; i < count; ++i) {
      jack_midi_event_t event;
      if (jack_midi_event_get(&event, buffer, i) != 0 || event.size == 0)
        continue;
      FBytesIn.fetch_add(event.size, std::memory_order_relaxed);
      if (event.buffer[event.size - 1] == 0xF7)
        FSysExEnds.fetch_add(1, std::memory_order_release);
    }
  }

  jack_client_t* FClient = nullptr;
  jack_port_t* FOut = nullptr;
  jack_port_t* FIn = nullptr;
  std::atomic<bool> FFlooding{false};
  std::atomic<uint64_t> FFlooded{0};
  std::atomic<uint64_t> FSysExEnds{0};
  std::atomic<uint64_t> FBytesIn{0};
  uint64_t FDue = 0;    // process thread: the next message of the flood
  uint64_t FFrames = 0; // process thread: frames since the flood started
};

class ClockLoadE2E : public testing::Test {
protected:
  void SetUp() override
  {
    if (qEnvironmentVariableIsEmpty("KELVARO_E2E_CLOCK_TIMING"))
      GTEST_SKIP() << "set KELVARO_E2E_CLOCK_TIMING=1 to measure (about 2 minutes)";
    try {
      // The load's port comes first, so it is the devices' first choice: the system window is
      // moved to the clock's port by hand.
      Load = std::make_unique<TLoadClient>("kelvaro-ld-load");
      Clock = std::make_unique<TJackMidiProbe>("kelvaro-ld-clock");
    } catch (const std::exception& e) {
      FAIL() << e.what() << "; scripts/test starts one for these tests";
    }
    Run = std::make_unique<TProgramRun>();
  }
  void TearDown() override
  {
    if (Load)
      Load->SetFlooding(false);
    if (!HasFailure() || !Run)
      return;
    ReportFailedRun(*Run);
  }

  bool Keys(std::initializer_list<const char*> AKeys)
  {
    for (const char* key : AKeys)
      if (!Run->Key(QLatin1String(key)))
        return false;
    return true;
  }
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

  std::unique_ptr<TLoadClient> Load;
  std::unique_ptr<TJackMidiProbe> Clock;
  std::unique_ptr<TProgramRun> Run;
};

} // namespace

TEST_F(ClockLoadE2E, TimingClockWhileTheProgramIsBusy)
{
  const int seconds = qEnvironmentVariableIsSet("KELVARO_E2E_CLOCK_SECONDS")
                        ? qEnvironmentVariableIntValue("KELVARO_E2E_CLOCK_SECONDS")
                        : 30;
  constexpr int Bpm = 120;
  const QString syxFile = Run->Folder() + QStringLiteral("/big.syx");
  {
    QByteArray message(SysExLength, '\0');
    message[0] = char(0xF0);
    for (int i = 1; i + 1 < SysExLength; ++i)
      message[i] = char(i & 0x7F);
    message[SysExLength - 1] = char(0xF7);
    QFile file(syxFile);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    for (int i = 0; i < SysExCount; ++i)
      ASSERT_EQ(file.write(message), message.size());
  }
  Run->WriteSetupFiles({QStringLiteral("MidiInEnabledDevices=") + EnabledDeviceEntry(Load->OutPortName()),
                        QStringLiteral("MidiOutEnabledDevices=") + EnabledDeviceEntry(Load->InPortName()) +
                          EnabledDeviceEntry(Clock->InPortName())});
  Run->Start({QStringLiteral("--midi=jack")});
  const QString mainWindow = Run->WaitForMainWindow();
  ASSERT_FALSE(mainWindow.isEmpty()) << "no main window";
  ASSERT_TRUE(WaitUntil([&] { return Load->Connected() && !Clock->Connections(Clock->InPortName()).empty(); },
                        WindowLimitMs))
    << "the program did not open the test's ports";

  // The monitor records ("S&tatus" → "&Record").
  const QString monitor = OpenWindow(mainWindow, QStringLiteral("m"), QStringLiteral("^MIDI input messages$"));
  ASSERT_FALSE(monitor.isEmpty());
  ASSERT_TRUE(Run->PickMenuEntry(QStringLiteral("alt+t"), QStringLiteral("r")));

  // The system window on the clock's port (the second device), the clock at 120 BPM and active
  // sensing started; see the idle measurement for the keys.
  const QString system = OpenWindow(mainWindow, QStringLiteral("s"), QStringLiteral("^MIDI System messages$"));
  ASSERT_FALSE(system.isEmpty());
  ASSERT_TRUE(Keys({"alt+d", "Down", "alt+c", "Tab", "Tab", "ctrl+a"}));
  ASSERT_TRUE(Run->Type(QString::number(Bpm)));
  ASSERT_TRUE(Keys({"shift+Tab", "space", "alt+a", "Tab", "space"}));
  ASSERT_TRUE(WaitUntil([&] { return Clock->ReceivedCount() > 48; }, WindowLimitMs))
    << "no timing clock at the clock's port";

  auto measure = [&](const char* ASituation, const std::function<bool()>& AGoing) {
    const auto start = std::chrono::steady_clock::now();
    const size_t from = Clock->ReceivedCount();
    const auto end = start + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end && AGoing())
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const size_t to = Clock->ReceivedCount();
    const double window = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_TRUE(PrintClockFigures(*Clock, ASituation, Bpm, from, to, window)) << ASituation;
    EXPECT_TRUE(PrintActiveSensingFigures(*Clock, ASituation, from)) << ASituation;
    return window;
  };

  // Phase 1: the flood.
  Load->SetFlooding(true);
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const uint64_t floodFrom = Load->Flooded();
  const double floodSeconds = measure("monitor recording a flood", [] { return true; });
  std::printf("flood: %.0f messages a second reached the program's port\n",
              double(Load->Flooded() - floodFrom) / floodSeconds);
  Load->SetFlooding(false);

  // Phase 2: the SysEx window sends 100 messages of 64 KiB to the load's port (its first choice),
  // round after round for the phase's length: "&Insert" (Ctrl+I), "Select &all", "Pla&y" (F9).
  const QString sysEx = OpenWindow(mainWindow, QStringLiteral("e"), QStringLiteral("^MIDI System Exclusive messages$"));
  ASSERT_FALSE(sysEx.isEmpty());
  ASSERT_TRUE(Run->Key(QStringLiteral("ctrl+i")));
  const QString dialog = Run->WaitForWindow(QStringLiteral("^Insert messages$"));
  ASSERT_FALSE(dialog.isEmpty());
  ASSERT_TRUE(Run->Focus(dialog) && Run->Type(syxFile) && Run->Key(QStringLiteral("Return")));
  ASSERT_TRUE(Run->WaitForNoWindow(QStringLiteral("^Insert messages$")));
  ASSERT_TRUE(Run->Focus(sysEx));
  ASSERT_TRUE(Run->PickMenuEntry(QStringLiteral("alt+e"), QStringLiteral("a")));
  const uint64_t bytesFrom = Load->BytesIn();
  uint64_t roundFrom = Load->SysExEnds();
  int rounds = 0;
  bool stalled = false;
  // A round ends when its last message arrived; the next F9 starts the next one.
  auto playRound = [&] {
    roundFrom = Load->SysExEnds();
    ++rounds;
    // The send dialog that closed took the keyboard with it.
    Run->Focus(sysEx);
    Run->Key(QStringLiteral("F9"));
  };
  auto roundDone = [&] { return Load->SysExEnds() - roundFrom >= uint64_t(SysExCount); };
  const auto sendStart = std::chrono::steady_clock::now();
  playRound();
  // On a busy machine the key can come before the window took the keyboard back from the menu.
  if (!WaitUntil([&] { return Load->BytesIn() > bytesFrom; }, 5000)) {
    ASSERT_TRUE(Run->Focus(sysEx) && Run->Key(QStringLiteral("F9")));
  }
  auto lastProgress = std::chrono::steady_clock::now();
  uint64_t lastBytes = Load->BytesIn();
  measure("SysEx window sending 64 KiB messages to another port", [&] {
    const auto now = std::chrono::steady_clock::now();
    if (Load->BytesIn() != lastBytes) {
      lastBytes = Load->BytesIn();
      lastProgress = now;
    } else if (now - lastProgress > std::chrono::seconds(10)) {
      stalled = true;
      return false;
    }
    if (roundDone())
      playRound();
    return true;
  });
  ASSERT_FALSE(stalled) << "the SysEx stopped arriving: " << Load->BytesIn() - bytesFrom << " bytes in " << rounds
                        << " rounds";
  ASSERT_TRUE(WaitUntil(roundDone, 120000)) << "the last round did not end";
  const double sendSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - sendStart).count();
  std::printf("SysEx: %d rounds of %d messages of %d bytes in %.3f s (%.0f bytes a second)\n", rounds, SysExCount,
              SysExLength, sendSeconds, double(Load->BytesIn() - bytesFrom) / sendSeconds);

  ASSERT_TRUE(Run->Focus(mainWindow));
  ASSERT_TRUE(Run->Key(QStringLiteral("alt+x")));
  ASSERT_TRUE(Run->WaitForExit(ExitLimitMs)) << "still running after Alt+X";
}
