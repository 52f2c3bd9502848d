// The input message monitor of the real program under a burst: 20,000 short messages at 100,000
// messages a second from a JACK port of the test reach the monitor whole while its window is open
// and follows new messages; saved as a binary file, they come back byte for byte.
//
// The burst comes from a JACK client of this file that spaces the messages by their frames
// within each process cycle, so the rate is the server's, not the test thread's.

#include "program_run.h"

#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <jack/jack.h>
#include <jack/midiport.h>

#include <atomic>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using namespace kelvaro::e2e;

namespace {

constexpr int BurstMessages = 20000;
constexpr int BurstRate = 100000; // messages per second

// Message AIndex of the burst: a note on whose channel, note and velocity spell the index, so a
// lost, doubled or moved message shows in the bytes.
std::vector<uint8_t> BurstMessage(int AIndex)
{
  return {uint8_t(0x90 | (AIndex & 0x0F)), uint8_t((AIndex >> 4) & 0x7F), uint8_t((AIndex >> 11) & 0x7F)};
}

// A JACK client with one MIDI output that plays the burst once it is armed. Process thread: no
// allocation, no lock.
class TBurstSender {
public:
  explicit TBurstSender(const char* AClientName)
  {
    FClient = jack_client_open(AClientName, JackNoStartServer, nullptr);
    if (!FClient)
      throw std::runtime_error("no JACK server (JACK_DEFAULT_SERVER)");
    FOut = jack_port_register(FClient, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    if (!FOut || jack_set_process_callback(FClient, &Process, this) != 0 || jack_activate(FClient) != 0)
      throw std::runtime_error("cannot set up the burst's JACK client");
  }
  ~TBurstSender()
  {
    jack_deactivate(FClient);
    jack_client_close(FClient);
  }
  TBurstSender(const TBurstSender&) = delete;
  TBurstSender& operator=(const TBurstSender&) = delete;

  std::string OutPortName() const { return jack_port_name(FOut); }
  // Whether a port of AClient is connected to the output.
  bool ConnectedTo(const std::string& AClient) const
  {
    bool connected = false;
    if (const char** ports = jack_port_get_all_connections(FClient, FOut)) {
      for (const char** port = ports; *port; ++port)
        connected = connected || std::string(*port).rfind(AClient + ":", 0) == 0;
      jack_free(ports);
    }
    return connected;
  }

  void Start() { FArmed.store(true, std::memory_order_release); }
  int Sent() const { return FSent.load(std::memory_order_acquire); }
  // Messages the port's buffer had no room for.
  int Refused() const { return FRefused.load(std::memory_order_acquire); }

private:
  static int Process(jack_nframes_t AFrames, void* AArg)
  {
    static_cast<TBurstSender*>(AArg)->Write(AFrames);
    return 0;
  }

  void Write(jack_nframes_t AFrames)
  {
    void* buffer = jack_port_get_buffer(FOut, AFrames);
    jack_midi_clear_buffer(buffer);
    if (!FArmed.load(std::memory_order_acquire) || FNext >= BurstMessages)
      return;
    const uint64_t rate = jack_get_sample_rate(FClient);
    const uint64_t cycleEnd = FFramesPlayed + AFrames;
    // Message k is due at frame k * rate / BurstRate after the start.
    while (FNext < BurstMessages) {
      const uint64_t due = uint64_t(FNext) * rate / BurstRate;
      if (due >= cycleEnd)
        break;
      const uint8_t bytes[3] = {uint8_t(0x90 | (FNext & 0x0F)), uint8_t((FNext >> 4) & 0x7F),
                                uint8_t((FNext >> 11) & 0x7F)};
      if (jack_midi_event_write(buffer, jack_nframes_t(due - FFramesPlayed), bytes, 3) != 0)
        FRefused.fetch_add(1, std::memory_order_relaxed);
      ++FNext;
    }
    FFramesPlayed = cycleEnd;
    FSent.store(FNext, std::memory_order_release);
  }

  jack_client_t* FClient = nullptr;
  jack_port_t* FOut = nullptr;
  std::atomic<bool> FArmed{false};
  std::atomic<int> FSent{0};
  std::atomic<int> FRefused{0};
  int FNext = 0;               // process thread
  uint64_t FFramesPlayed = 0;  // process thread: frames since the burst started
};

class MonitorE2E : public testing::Test {
protected:
  void SetUp() override
  {
    try {
      Sender = std::make_unique<TBurstSender>("kelvaro-burst");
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

  // Selects every row of the monitor and saves them as a binary file through the file dialog.
  bool SaveAllAsBinary(const QString& AMonitor, const QString& AFileName)
  {
    const QString title = QStringLiteral("^Save selected messages to binary file$");
    if (!Run->Focus(AMonitor) || !Run->Key(QStringLiteral("ctrl+a")) ||
        !Run->PickMenuEntry(QStringLiteral("alt+f"), QStringLiteral("b")))
      return false;
    const QString dialog = Run->WaitForWindow(title);
    if (dialog.isEmpty() || !Run->Focus(dialog))
      return false;
    // The dialog opens with its file name field focused.
    return Run->Type(AFileName) && Run->Key(QStringLiteral("Return")) && Run->WaitForNoWindow(title);
  }

  std::unique_ptr<TBurstSender> Sender;
  std::unique_ptr<TProgramRun> Run;
};

} // namespace

TEST_F(MonitorE2E, BurstOfTwentyThousandMessagesReachesTheMonitorWhole)
{
  Run->WriteSetupFiles({QStringLiteral("MidiInEnabledDevices=") + EnabledDeviceEntry(Sender->OutPortName())});
  Run->Start({QStringLiteral("--midi=jack")});
  const QString mainWindow = Run->WaitForMainWindow();
  ASSERT_FALSE(mainWindow.isEmpty()) << "no main window";
  ASSERT_TRUE(WaitUntil([&] { return Sender->ConnectedTo("Kelvaro"); }, WindowLimitMs))
    << "the program did not open the burst's port";

  // "&View" → "Input &messages", then "S&tatus" → "&Record" (the button's Alt+R clicks only
  // after its press animation).
  ASSERT_TRUE(Run->Focus(mainWindow));
  ASSERT_TRUE(Run->PickMenuEntry(QStringLiteral("alt+v"), QStringLiteral("m")));
  const QString monitor = Run->WaitForWindow(QStringLiteral("^MIDI input messages$"));
  ASSERT_FALSE(monitor.isEmpty()) << "no monitor window";
  ASSERT_TRUE(Run->Focus(monitor));
  ASSERT_TRUE(Run->PickMenuEntry(QStringLiteral("alt+t"), QStringLiteral("r")));
  // The program reads its keys in order: once the Edit menu answers, it records.
  ASSERT_TRUE(Run->PickMenuEntry(QStringLiteral("alt+e"), QStringLiteral("Escape")));

  Sender->Start();
  ASSERT_TRUE(WaitUntil([&] { return Sender->Sent() == BurstMessages; }, WindowLimitMs)) << Sender->Sent() << " sent";
  ASSERT_EQ(Sender->Refused(), 0) << "the burst did not fit the server's MIDI buffers";

  QByteArray expected;
  for (int i = 0; i < BurstMessages; ++i) {
    const std::vector<uint8_t> message = BurstMessage(i);
    expected.append(reinterpret_cast<const char*>(message.data()), qsizetype(message.size()));
  }
  // The program may still be drawing the last rows: a save that comes too early is short, and
  // the next one is made under a new name.
  QByteArray saved;
  for (int attempt = 1; attempt <= 10 && saved.size() < expected.size(); ++attempt) {
    const QString fileName = Run->Folder() + QStringLiteral("/burst-") + QString::number(attempt) + QStringLiteral(".bin");
    ASSERT_TRUE(SaveAllAsBinary(monitor, fileName)) << "save " << attempt;
    ASSERT_TRUE(WaitUntil([&] { return QFileInfo::exists(fileName); }, WindowLimitMs)) << "nothing saved";
    QFile file(fileName);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    saved = file.readAll();
  }
  ASSERT_EQ(saved.size(), expected.size()) << "messages lost: " << (expected.size() - saved.size()) / 3;
  EXPECT_TRUE(saved == expected) << "the saved bytes differ from the burst";

  // The README's picture of the monitor with traffic.
  const QByteArray screenshot = qgetenv("KELVARO_E2E_MONITOR_SCREENSHOT");
  if (!screenshot.isEmpty()) {
    EXPECT_TRUE(Run->SaveImage(QString::fromLocal8Bit(screenshot), monitor)) << screenshot.constData();
  }
  ASSERT_TRUE(Run->Focus(mainWindow));
  ASSERT_TRUE(Run->Key(QStringLiteral("alt+x")));
  ASSERT_TRUE(Run->WaitForExit(ExitLimitMs)) << "still running after Alt+X";
  EXPECT_EQ(Run->ExitCode(), 0);
}
