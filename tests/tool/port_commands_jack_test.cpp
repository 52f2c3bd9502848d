// kelvaro-tool's port commands as a program on a real JACK server (the test script starts one
// with the dummy driver). The tests' own JACK clients play the equipment: a source the tool
// captures from, a sink it sends to, and a thru client that closes a loop.

#include "jack_test_client.h"

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <jack/jack.h>
#include <jack/midiport.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <stdexcept>
#include <thread>

using namespace kelvaro::testing;

namespace {

using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;

// A client of its own to look at the graph: whether the tool has connected to a port yet.
class TJackWatcher {
public:
  TJackWatcher()
  {
    FClient = jack_client_open("kt-watcher", JackNoStartServer, nullptr);
    if (!FClient)
      throw std::runtime_error("no JACK server (JACK_DEFAULT_SERVER)");
  }
  ~TJackWatcher() { jack_client_close(FClient); }

  bool Connected(const char* APort) const
  {
    jack_port_t* port = jack_port_by_name(FClient, APort);
    // jack_port_by_name takes the full "client:port" name; a port that does not exist yet reads as
    // not connected rather than as an error.
    if (!port)
      return false;
    // JACK returns a null-terminated array of the names connected to the port, or null when there
    // are none, so a non-null first entry means at least one connection.
    const char** connections = jack_port_get_all_connections(FClient, port);
    const bool connected = connections && connections[0];
    jack_free(connections);
    return connected;
  }

  // Waits up to ten seconds for the tool's port to appear at APort.
  bool WaitForConnection(const char* APort) const
  {
    // 1000 checks 10 ms apart make the ten seconds, plus whatever each check itself takes.
    for (int i = 0; i < 1000; ++i) {
      if (Connected(APort))
        return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }

private:
  jack_client_t* FClient = nullptr;
};

// Passes every event of its input to its output in the same cycle: a cable in the graph.
class TJackThru {
public:
  // Opens with JackNoStartServer so a missing server throws here instead of starting one; the
  // process callback is set before jack_activate, as JACK requires, and any failed step throws.
  TJackThru()
  {
    FClient = jack_client_open("kt-thru", JackNoStartServer, nullptr);
    if (!FClient)
      throw std::runtime_error("no JACK server (JACK_DEFAULT_SERVER)");
    FIn = jack_port_register(FClient, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    FOut = jack_port_register(FClient, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    if (!FIn || !FOut || jack_set_process_callback(FClient, &Process, this) != 0 || jack_activate(FClient) != 0)
      throw std::runtime_error("cannot set up the thru client");
  }
  // Deactivates before closing so the process callback stops running before the client goes away.
  ~TJackThru()
  {
    jack_deactivate(FClient);
    jack_client_close(FClient);
  }

private:
  // Runs on JACK's process thread once per cycle. The output buffer is cleared first, or events
  // from an earlier cycle would stay in it. Each event is written with its own frame offset, so
  // its timing within the cycle is kept. An event that cannot be read is skipped. Returning 0
  // keeps the client running.
  static int Process(jack_nframes_t AFrames, void* AArg)
  {
    auto* self = static_cast<TJackThru*>(AArg);
    void* in = jack_port_get_buffer(self->FIn, AFrames);
    void* out = jack_port_get_buffer(self->FOut, AFrames);
    jack_midi_clear_buffer(out);
    const uint32_t count = jack_midi_get_event_count(in);
    for (uint32_t i = 0; i < count; ++i) {
      jack_midi_event_t event;
      if (jack_midi_event_get(&event, in, i) == 0)
        jack_midi_event_write(out, event.time, event.buffer, event.size);
    }
    return 0;
  }

  jack_client_t* FClient = nullptr;
  jack_port_t* FIn = nullptr;
  jack_port_t* FOut = nullptr;
};

// Status stays -1 unless Finish fills it in; both outputs are decoded as UTF-8.
struct ToolProcess {
  int Status = -1;
  QString Out;
  QString Err;
};

// Each test gets a fresh temporary directory for its files and one QProcess running the tool built
// at KELVARO_TOOL_PATH.
class PortCommandsJack : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(FDir.isValid()); }

  // Every run gets --midi=jack appended, so the tool uses the JACK server the tests' own clients
  // are on. A failed ASSERT here returns from Start only, not from the test.
  void Start(const QStringList& AArguments)
  {
    FProcess.start(QStringLiteral(KELVARO_TOOL_PATH), AArguments + QStringList{QStringLiteral("--midi=jack")});
    ASSERT_TRUE(FProcess.waitForStarted(10000));
  }

  // A tool that outlives the timeout is killed and reaped, and a failure is recorded. Its status
  // and whatever it printed are still read, so the log shows how far it got. The default wait is
  // 60 s.
  ToolProcess Finish(int ATimeoutMs = 60000)
  {
    ToolProcess result;
    if (!FProcess.waitForFinished(ATimeoutMs)) {
      FProcess.kill();
      FProcess.waitForFinished();
      ADD_FAILURE() << "the tool did not end";
    }
    result.Status = FProcess.exitCode();
    result.Out = QString::fromUtf8(FProcess.readAllStandardOutput());
    result.Err = QString::fromUtf8(FProcess.readAllStandardError());
    return result;
  }

  QString Path(const QString& AName) const { return FDir.filePath(AName); }

  // An unreadable or absent file reads as "<missing>", so a byte comparison fails with visible
  // text instead of quietly matching an empty expectation.
  QByteArray ReadFile(const QString& AName) const
  {
    QFile file(Path(AName));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
  }

  QTemporaryDir FDir;
  QProcess FProcess;
};

// Every body byte is masked to 7 bits, so no status byte turns up between the F0 and the F7. The i
// / 128 term shifts the pattern once per 128 bytes, and the seed makes each message differ. With
// size 5 and seed 0, i = 0..4 give 00 07 0E 15 1C; after framing the message is F0 07 0E 15 F7.
Bytes SysEx(size_t ASize, uint8_t ASeed)
{
  Bytes bytes(ASize);
  for (size_t i = 0; i < ASize; ++i)
    bytes[i] = uint8_t((i * 7 + ASeed + i / 128) & 0x7F);
  bytes.front() = 0xF0;
  bytes.back() = 0xF7;
  return bytes;
}

// Message AIndex of a burst: a note on whose channel, note and velocity spell the index.
Bytes BurstMessage(int AIndex)
{
  // The low 4 bits go to the channel, bits 4 to 10 to the note and bits 11 to 17 to the velocity,
  // so every index below 2^18 gives a distinct message. Index 19999 (4E1Fh) becomes 9F 61 09.
  return {uint8_t(0x90 | (AIndex & 0x0F)), uint8_t((AIndex >> 4) & 0x7F), uint8_t((AIndex >> 11) & 0x7F)};
}

TEST_F(PortCommandsJack, DumpKeepsABurstOf20000MessagesWhole)
{
  constexpr int messages = 20000;
  TJackTestClient source("kt-burst", "out", TJackTestClient::Sending);
  TJackWatcher watcher;
  Start({QStringLiteral("dump"), QStringLiteral("kt-burst:out"), QStringLiteral("--format=bin"),
         QStringLiteral("--out"), Path(QStringLiteral("burst.bin")), QStringLiteral("--count=20000"),
         QStringLiteral("--timeout=10")});
  // The burst starts only once the tool's port is connected; anything sent before that would not
  // reach it.
  ASSERT_TRUE(watcher.WaitForConnection("kt-burst:out")) << "the tool never listened";
  // About 100,000 messages a second: a hundred every millisecond.
  const auto start = std::chrono::steady_clock::now();
  // 200 groups of 100 messages. Each sleep is until an absolute time, start + (group + 1) ms, so a
  // late group does not push back the ones after it.
  for (int group = 0; group < messages / 100; ++group) {
    std::vector<Bytes> together;
    for (int i = group * 100; i < (group + 1) * 100; ++i)
      together.push_back(BurstMessage(i));
    source.SendTogether(together);
    std::this_thread::sleep_until(start + (group + 1) * 1ms);
  }
  const ToolProcess run = Finish();
  EXPECT_EQ(run.Status, 0) << run.Err.toStdString();
  // 20000 note-on messages of 3 bytes each make 60000 bytes.
  EXPECT_TRUE(run.Out.contains(QLatin1String("Received 20000 message(s), 60000 byte(s)"))) << run.Out.toStdString();
  EXPECT_TRUE(run.Out.contains(QLatin1String("lost 0 (queue full 0, SysEx cut off 0, SysEx backlog full 0)"))) << run.Out.toStdString();
  Bytes expected;
  for (int i = 0; i < messages; ++i) {
    const Bytes message = BurstMessage(i);
    expected.insert(expected.end(), message.begin(), message.end());
  }
  const QByteArray got = ReadFile(QStringLiteral("burst.bin"));
  EXPECT_TRUE(got == QByteArray(reinterpret_cast<const char*>(expected.data()), qsizetype(expected.size())))
    << got.size() << " bytes, not the burst byte for byte";
  // The elapsed time and the source's xrun count are printed for the log, never asserted.
  std::cout << "Burst sent in " << std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()
            << " s; " << source.Xruns() << " xrun(s)\n";
}

// KELVARO_TOOL_SYSEX_COUNT sends more of them, for the figures in the README.
TEST_F(PortCommandsJack, DumpKeeps70000ByteSysExBackToBack)
{
  // qEnvironmentVariableIntValue gives 0 for an unset or non-numeric variable, which falls back to
  // 20 messages.
  const int messages = qEnvironmentVariableIntValue("KELVARO_TOOL_SYSEX_COUNT") > 0
                         ? qEnvironmentVariableIntValue("KELVARO_TOOL_SYSEX_COUNT")
                         : 20;
  TJackTestClient source("kt-sysex", "out", TJackTestClient::Sending);
  TJackWatcher watcher;
  Start({QStringLiteral("dump"), QStringLiteral("kt-sysex:out"), QStringLiteral("--format=syx"),
         QStringLiteral("--out"), Path(QStringLiteral("big.syx")), QStringLiteral("--count=%1").arg(messages),
         QStringLiteral("--timeout=20")});
  ASSERT_TRUE(watcher.WaitForConnection("kt-sysex:out")) << "the tool never listened";
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < messages; ++i)
    source.Send(SysEx(70000, uint8_t(i)));
  // At least two minutes, and 100 ms per message beyond that: 2000 messages get 200 s.
  const ToolProcess run = Finish(std::max(120000, messages * 100));
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(run.Status, 0) << run.Err.toStdString();
  // The count times 70000: 1,400,000 bytes for the default 20.
  const QString received = QStringLiteral("Received %1 message(s), %2 byte(s)").arg(messages).arg(messages * 70000);
  EXPECT_TRUE(run.Out.contains(received)) << run.Out.toStdString();
  QFile file(Path(QStringLiteral("big.syx")));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  // The file is read back in 70000-byte slices, and each slice is compared with its message
  // regenerated from the same seed; atEnd then rules out trailing bytes.
  for (int i = 0; i < messages; ++i) {
    const Bytes message = SysEx(70000, uint8_t(i));
    ASSERT_TRUE(file.read(70000) == QByteArray(reinterpret_cast<const char*>(message.data()), 70000))
      << "message " << i << " not byte for byte";
  }
  EXPECT_TRUE(file.atEnd());
  // Throughput is bytes over seconds over 1e6; the seconds are measured from the first send to the
  // tool's exit.
  std::cout << messages << " SysEx messages of 70,000 bytes captured in " << seconds << " s ("
            << double(messages) * 70000 / seconds / 1e6 << " MB/s); " << source.Xruns() << " xrun(s)\n";
}

// The time is printed for whoever reads the log, never compared.
TEST_F(PortCommandsJack, PacedSendReachesTheSink)
{
  // The sink is registered before the tool starts, so the port named in the send command already
  // exists.
  TJackTestClient sink("kt-sink", "in", TJackTestClient::Receiving);
  const Bytes message = SysEx(25, 3);
  QFile file(Path(QStringLiteral("paced.syx")));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  // 50 copies of a 25-byte message make 1250 bytes; at --rate=3125 that is 0.4 s.
  for (int i = 0; i < 50; ++i)
    file.write(reinterpret_cast<const char*>(message.data()), qsizetype(message.size()));
  file.close();
  Start({QStringLiteral("send"), QStringLiteral("kt-sink:in"), Path(QStringLiteral("paced.syx")),
         QStringLiteral("--rate=3125")});
  const ToolProcess run = Finish();
  EXPECT_EQ(run.Status, 0) << run.Err.toStdString();
  // Waits up to 5 s, in 10 ms steps, for all 50 messages to reach the sink after the tool has
  // exited.
  for (int i = 0; i < 500 && sink.Count() < 50; ++i)
    std::this_thread::sleep_for(10ms);
  const std::vector<Bytes> got = sink.Take();
  EXPECT_EQ(got, std::vector<Bytes>(50, message));
  EXPECT_TRUE(run.Err.isEmpty()) << "no progress bar off a terminal: " << run.Err.toStdString();
  std::cout << "Paced send over JACK, 1250 bytes at 3125 bytes/s (0.4 s expected): " << run.Out.toStdString();
}

// The source plays a clock at 120 BPM for two seconds between start and stop. The tempo is
// checked only against gross errors (a wrong factor); its exact figure is printed.
TEST_F(PortCommandsJack, ClockAt120BpmFromASource)
{
  TJackTestClient source("kt-clock", "out", TJackTestClient::Sending);
  TJackWatcher watcher;
  // --seconds=3 gives the tool a window longer than the two seconds the source plays.
  Start({QStringLiteral("clock"), QStringLiteral("kt-clock:out"), QStringLiteral("--seconds=3")});
  ASSERT_TRUE(watcher.WaitForConnection("kt-clock:out")) << "the tool never listened";
  const auto start = std::chrono::steady_clock::now();
  // Start (FAh) goes first. Then 96 clocks (F8h) are sent 1e6 / 48 µs apart: 48 a second is 24 a
  // beat at 120 BPM, so the 96 clocks span two seconds. Stop (FCh) comes last.
  source.Send({0xFA});
  for (int i = 0; i < 96; ++i) {
    std::this_thread::sleep_until(start + i * std::chrono::microseconds(1000000 / 48));
    source.Send({0xF8});
  }
  source.Send({0xFC});
  const ToolProcess run = Finish();
  EXPECT_EQ(run.Status, 0) << run.Err.toStdString();
  EXPECT_TRUE(run.Out.contains(QLatin1String("Timing clocks: 96 in"))) << run.Out.toStdString();
  const qsizetype at = run.Out.indexOf(QLatin1String("Tempo: "));
  ASSERT_GE(at, 0) << run.Out.toStdString();
  // Takes the text after "Tempo: " (7 characters) up to the next space and parses it as a number.
  const double bpm = run.Out.mid(at + 7, run.Out.indexOf(QLatin1Char(' '), at + 7) - at - 7).toDouble();
  // The 110 to 130 band catches a halved or doubled tempo (60 or 240) without depending on the
  // scheduler's precision.
  EXPECT_GT(bpm, 110);
  EXPECT_LT(bpm, 130);
  EXPECT_TRUE(run.Out.contains(QRegularExpression(QStringLiteral("Start at [0-9.]+ s, Stop at [0-9.]+ s\n"))))
    << run.Out.toStdString();
  std::cout << run.Out.toStdString();
}

// The thru client echoes the request: a DT1 message answers itself, and one with a wrong
// checksum fails the check.
TEST_F(PortCommandsJack, RequestThroughAJackConnection)
{
  // The request goes into kt-thru:in and comes back out of kt-thru:out, so what the tool hears is
  // exactly what it sent.
  TJackThru thru;
  struct Case {
    const char* Name;
    QByteArray Request;
    int Status;
  };
  const Case cases[] = {
    {"right", QByteArray::fromHex("F04110421240007F0041F7F04110421240007F0041F7"), 0},
    {"wrong checksum", QByteArray::fromHex("F04110421240007F0042F7"), 1},
  };
  for (const Case& c : cases) {
    QFile request(Path(QStringLiteral("request.syx")));
    ASSERT_TRUE(request.open(QIODevice::WriteOnly));
    request.write(c.Request);
    request.close();
    // Clears the previous case's dump file, so the exists check below sees only this run's output.
    QFile::remove(Path(QStringLiteral("dump.syx")));
    Start({QStringLiteral("request"), QStringLiteral("kt-thru:in"), QStringLiteral("kt-thru:out"),
           Path(QStringLiteral("request.syx")), QStringLiteral("--out"), Path(QStringLiteral("dump.syx")),
           QStringLiteral("--timeout=1")});
    const ToolProcess run = Finish();
    EXPECT_EQ(run.Status, c.Status) << c.Name << ": " << run.Out.toStdString() << run.Err.toStdString();
    // The passing case expects the dump file to hold the echoed request byte for byte.
    if (c.Status == 0) {
      EXPECT_TRUE(ReadFile(QStringLiteral("dump.syx")) == c.Request) << c.Name;
    } else {
      EXPECT_FALSE(QFile::exists(Path(QStringLiteral("dump.syx")))) << c.Name;
    }
  }
}

TEST_F(PortCommandsJack, LinkTestThroughAJackConnection)
{
  TJackThru thru;
  // 2000 messages at 2000 a second take about one second around the thru loop; zero counts in all
  // four categories are expected.
  Start({QStringLiteral("linktest"), QStringLiteral("kt-thru:in"), QStringLiteral("kt-thru:out"),
         QStringLiteral("--count=2000"), QStringLiteral("--rate=2000")});
  const ToolProcess run = Finish();
  EXPECT_EQ(run.Status, 0) << run.Out.toStdString() << run.Err.toStdString();
  EXPECT_TRUE(run.Out.contains(QLatin1String("Lost 0, reordered 0, duplicates 0, foreign 0"))) << run.Out.toStdString();
  std::cout << run.Out.toStdString();
}

} // namespace
