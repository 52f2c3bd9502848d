// The JACK backend against a real JACK server (the test script starts one with the dummy
// driver). The test's own JACK clients play the outside world: "kelvaro-test-source:to-kelvaro"
// sends into the program, "kelvaro-test-sink:from-kelvaro" receives what it sends.

#include "midi/services/midi_services_selection.h"
#include "midi/services/jack_midi_services.h"

#include "jack_test_client.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <iostream>
#include <thread>
#include <vector>

using namespace kelvaro;
using namespace kelvaro::testing;

namespace {

using Bytes = std::vector<uint8_t>;

const QString SourceName = QStringLiteral("kelvaro-test-source:to-kelvaro");
const QString SinkName = QStringLiteral("kelvaro-test-sink:from-kelvaro");

QCoreApplication& App()
{
  static int argc = 1;
  static char name[] = "kelvaro_jack_services_tests";
  static char* argv[] = {name, nullptr};
  static QCoreApplication app(argc, argv);
  return app;
}

// Runs the main thread's queued calls until AReady, or gives up after ten seconds.
template <typename TReady>
bool WaitFor(TReady AReady)
{
  QDeadlineTimer deadline(10000);
  while (!AReady()) {
    if (deadline.hasExpired())
      return false;
    QCoreApplication::processEvents();
    QThread::msleep(1);
  }
  return true;
}

// What our input callback saw. Short messages go to a preallocated array (the callback runs on
// JACK's process thread); returned buffers are handed to the main thread like the device model
// does, which collects their bytes and adds them again.
struct TInput {
  static constexpr size_t Capacity = 30000;
  std::vector<uint32_t> Shorts = std::vector<uint32_t>(Capacity);
  std::vector<uint32_t> Stamps = std::vector<uint32_t>(Capacity);
  std::atomic<size_t> ShortCount{0};
  std::atomic<bool> OnMainThread{false};
  std::thread::id MainThread = std::this_thread::get_id();

  TMidiServices* Services = nullptr;
  TMidiInHandle Handle = 0;
  std::vector<std::vector<uint8_t>> BufferData;
  std::vector<TMidiHeader> Headers;
  // Main thread only.
  std::vector<Bytes> Returned; // each returned buffer's bytes, in order
  Bytes AllSysEx;
  bool Closing = false;

  void Open(TMidiServices& AServices, uint32_t AID, size_t ABuffers)
  {
    Services = &AServices;
    ASSERT_EQ(AServices.InOpen(Handle, AID, &Callback, reinterpret_cast<uintptr_t>(this)), MidiNoError);
    BufferData.assign(ABuffers, std::vector<uint8_t>(256));
    Headers.assign(ABuffers, TMidiHeader());
    for (size_t i = 0; i < ABuffers; ++i) {
      Headers[i].Data = BufferData[i].data();
      Headers[i].BufferLength = 256;
      ASSERT_EQ(AServices.InPrepareHeader(Handle, &Headers[i]), MidiNoError);
      ASSERT_EQ(AServices.InAddBuffer(Handle, &Headers[i]), MidiNoError);
    }
    ASSERT_EQ(AServices.InStart(Handle), MidiNoError);
  }

  void Close()
  {
    if (!Handle)
      return;
    Closing = true;
    EXPECT_EQ(Services->InReset(Handle), MidiNoError);
    QCoreApplication::processEvents(); // buffers handed back by the reset
    for (TMidiHeader& header : Headers)
      EXPECT_EQ(Services->InUnprepareHeader(Handle, &header), MidiNoError);
    EXPECT_EQ(Services->InClose(Handle), MidiNoError);
    Handle = 0;
  }

  static void Callback(TMidiInHandle, uint32_t AMessage, uintptr_t AInstance, uintptr_t AParam1,
                       uintptr_t AParam2)
  {
    auto* input = reinterpret_cast<TInput*>(AInstance);
    if (std::this_thread::get_id() == input->MainThread)
      input->OnMainThread = true;
    if (AMessage == MimData) {
      const size_t at = input->ShortCount.load(std::memory_order_relaxed);
      if (at < Capacity) {
        input->Shorts[at] = static_cast<uint32_t>(AParam1);
        input->Stamps[at] = static_cast<uint32_t>(AParam2);
        input->ShortCount.store(at + 1, std::memory_order_release);
      }
    } else if (AMessage == MimLongData) {
      auto* header = reinterpret_cast<TMidiHeader*>(AParam1);
      QMetaObject::invokeMethod(
          QCoreApplication::instance(), [input, header] { input->BufferReturned(header); },
          Qt::QueuedConnection);
    }
  }

  void BufferReturned(TMidiHeader* AHeader)
  {
    if (Closing)
      return;
    const Bytes bytes(AHeader->Data, AHeader->Data + AHeader->BytesRecorded);
    Returned.push_back(bytes);
    AllSysEx.insert(AllSysEx.end(), bytes.begin(), bytes.end());
    if (Handle && (Services->InUnprepareHeader(Handle, AHeader) != MidiNoError ||
                   Services->InPrepareHeader(Handle, AHeader) != MidiNoError ||
                   Services->InAddBuffer(Handle, AHeader) != MidiNoError))
      ADD_FAILURE() << "cannot give a buffer back";
  }
};

Bytes SysEx(size_t ASize)
{
  Bytes bytes(ASize);
  for (size_t i = 0; i < ASize; ++i)
    bytes[i] = static_cast<uint8_t>((i * 7 + i / 128) & 0x7F);
  bytes.front() = 0xF0;
  bytes.back() = 0xF7;
  return bytes;
}

uint32_t Packed(const Bytes& ABytes)
{
  uint32_t packed = 0;
  for (size_t i = 0; i < ABytes.size() && i < 3; ++i)
    packed |= static_cast<uint32_t>(ABytes[i]) << (8 * i);
  return packed;
}

class JackServicesTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    App();
    try {
      Services = std::make_unique<TJackMidiServices>();
    } catch (const std::exception& error) {
      FAIL() << "no JACK server (the test script starts one): " << error.what();
    }
    SourceID = FindID(true, SourceName);
    SinkID = FindID(false, SinkName);
    ASSERT_GE(SourceID, 0) << "source port not listed";
    ASSERT_GE(SinkID, 0) << "sink port not listed";
    XrunsBefore = Sink.Xruns();
  }

  void TearDown() override
  {
    if (Out) {
      Services->Disconnect(Input.Handle, Out);
      WaitFor([&] { return Services->OutClose(Out) == MidiNoError; });
    }
    Input.Close();
    Services.reset();
    EXPECT_EQ(Sink.DroppedEvents(), 0u) << Sink.DroppedBytes() << " bytes found no room in the sink";
    if (HasFailure())
      std::cout << "The JACK server reported " << Sink.Xruns() - XrunsBefore << " xruns during this test.\n";
  }

  int FindID(bool AInput, const QString& AName)
  {
    const uint32_t count = AInput ? Services->InGetNumDevs() : Services->OutGetNumDevs();
    for (uint32_t id = 0; id < count; ++id) {
      QString name;
      if (AInput) {
        TMidiInCaps caps;
        EXPECT_EQ(Services->InGetDevCaps(id, caps), MidiNoError);
        name = caps.ProductName;
      } else {
        TMidiOutCaps caps;
        EXPECT_EQ(Services->OutGetDevCaps(id, caps), MidiNoError);
        name = caps.ProductName;
      }
      if (name == AName)
        return static_cast<int>(id);
    }
    return -1;
  }

  void Send(const Bytes& ABytes) { Source.Send(ABytes); }

  // Opens our input on the test's source port and returns once the connection carries data.
  // JACK makes a new connection effective at a later process cycle, and what the source sends
  // before that is dropped, which a loaded machine made visible. An active-sensing byte is
  // sent until one arrives; a probe delayed rather than lost is waited out before the count
  // starts afresh.
  void OpenInput(size_t ABuffers)
  {
    Input.Open(*Services, static_cast<uint32_t>(SourceID), ABuffers);
    QDeadlineTimer deadline(10000);
    while (Input.ShortCount.load() == 0 && !deadline.hasExpired()) {
      Send({0xFE});
      QDeadlineTimer probe(1000);
      while (Input.ShortCount.load() == 0 && !probe.hasExpired())
        QThread::msleep(1);
    }
    ASSERT_GT(Input.ShortCount.load(), 0u) << "the source never reached our input";
    QThread::msleep(200);
    Input.ShortCount.store(0);
  }

  // Opens our output on the sink and returns once the connection carries data, the way
  // OpenInput does with active-sensing bytes sent through the output.
  void OpenOutput(TMidiOutDone ADone = {})
  {
    ASSERT_EQ(Services->OutOpen(Out, static_cast<uint32_t>(SinkID), nullptr, std::move(ADone)), MidiNoError);
    QDeadlineTimer deadline(10000);
    while (Sink.Count() == 0 && !deadline.hasExpired()) {
      ASSERT_EQ(Services->OutShortMsg(Out, 0xFE), MidiNoError);
      QDeadlineTimer probe(1000);
      while (Sink.Count() == 0 && !probe.hasExpired())
        QThread::msleep(1);
    }
    ASSERT_GT(Sink.Count(), 0u) << "the output never reached the sink";
    QThread::msleep(200);
    Sink.Take();
  }

  // Opens our input with buffers, our output on the sink, connects thru, and returns once the
  // output's connection to the sink carries data too.
  void OpenThruToSink()
  {
    OpenInput(256);
    ASSERT_EQ(Services->OutOpen(Out, static_cast<uint32_t>(SinkID), nullptr, {}), MidiNoError);
    ASSERT_EQ(Services->Connect(Input.Handle, Out), MidiNoError);
    QDeadlineTimer deadline(10000);
    while (Sink.Count() == 0 && !deadline.hasExpired()) {
      Send({0xFE});
      QDeadlineTimer probe(1000);
      while (Sink.Count() == 0 && !probe.hasExpired())
        QThread::msleep(1);
    }
    ASSERT_GT(Sink.Count(), 0u) << "thru never reached the sink";
    QThread::msleep(200);
    Sink.Take();
    Input.ShortCount.store(0);
  }

  TJackTestClient Source{"kelvaro-test-source", "to-kelvaro", TJackTestClient::Sending};
  TJackTestClient Sink{"kelvaro-test-sink", "from-kelvaro", TJackTestClient::Receiving};
  std::unique_ptr<TJackMidiServices> Services;
  TMidiOutHandle Out = 0;
  int SourceID = -1;
  int SinkID = -1;
  TInput Input;
  uint64_t XrunsBefore = 0;
};

} // namespace

TEST_F(JackServicesTest, PortsHaveStableNamesAndOurOwnAreSkipped)
{
  EXPECT_EQ(Services->Name(), QStringLiteral("JACK"));
  OpenInput(0);
  // A second listing sees the test's ports but not the port our first instance opened.
  TJackMidiServices again;
  for (uint32_t id = 0; id < again.OutGetNumDevs(); ++id) {
    TMidiOutCaps caps;
    ASSERT_EQ(again.OutGetDevCaps(id, caps), MidiNoError);
    EXPECT_FALSE(caps.ProductName.startsWith(QStringLiteral("Kelvaro"))) << caps.ProductName.toStdString();
    EXPECT_LE(caps.ProductName.size(), MidiProductNameMax);
  }
  bool sinkListed = false;
  for (uint32_t id = 0; id < again.OutGetNumDevs(); ++id) {
    TMidiOutCaps caps;
    again.OutGetDevCaps(id, caps);
    sinkListed = sinkListed || caps.ProductName == SinkName;
  }
  EXPECT_TRUE(sinkListed);
}

TEST_F(JackServicesTest, NotesArriveWithTimeStampsOffTheMainThread)
{
  OpenInput(0);
  const std::vector<Bytes> notes = {{0x90, 60, 100}, {0x80, 60, 0}, {0xC3, 5}, {0xF8}};
  for (const Bytes& note : notes)
    Send(note);
  ASSERT_TRUE(WaitFor([&] { return Input.ShortCount.load() >= notes.size(); }));
  EXPECT_EQ(Input.ShortCount.load(), notes.size());
  for (size_t i = 0; i < notes.size(); ++i) {
    EXPECT_EQ(Input.Shorts[i], Packed(notes[i]));
    EXPECT_LT(Input.Stamps[i], 60000u); // ms since InStart
    if (i > 0) {
      EXPECT_GE(Input.Stamps[i], Input.Stamps[i - 1]);
    }
  }
  EXPECT_FALSE(Input.OnMainThread);
}

TEST_F(JackServicesTest, SysExOf300BytesFillsTwoBuffers)
{
  OpenInput(16);
  const Bytes message = SysEx(300);
  Send(message);
  ASSERT_TRUE(WaitFor([&] { return Input.AllSysEx.size() >= message.size(); }));
  EXPECT_EQ(Input.AllSysEx, message);
  ASSERT_EQ(Input.Returned.size(), 2u);
  EXPECT_EQ(Input.Returned[0].size(), 256u);
  EXPECT_EQ(Input.Returned[1].size(), 44u);
}

// More than a period's port buffer takes: the source sends it in pieces over several periods,
// the backend joins them and cuts the message into the 256 buffers the main thread keeps adding
// again.
TEST_F(JackServicesTest, SysExOf70000BytesReachesTheBuffersInOrder)
{
  OpenInput(256);
  const Bytes message = SysEx(70000);
  Send(message);
  ASSERT_TRUE(WaitFor([&] { return Input.AllSysEx.size() >= message.size(); }))
      << Input.AllSysEx.size() << " bytes arrived";
  EXPECT_EQ(Input.AllSysEx, message);
  ASSERT_EQ(Input.Returned.size(), 274u); // 273 full buffers and one of 112 bytes
  EXPECT_EQ(Input.Returned.back().size(), 112u);
  EXPECT_EQ(Services->LostBytes(Input.Handle), 0u);
}

// As fast as the port buffers carry them: several periods full of events, each read whole.
TEST_F(JackServicesTest, BurstOf20000ShortMessagesArrivesWholeAndInOrder)
{
  OpenInput(0);
  constexpr uint32_t total = 20000;
  std::vector<Bytes> burst;
  for (uint32_t i = 0; i < total; ++i)
    burst.push_back({static_cast<uint8_t>(0xB0 | (i >> 14)), static_cast<uint8_t>((i >> 7) & 0x7F),
                     static_cast<uint8_t>(i & 0x7F)});
  Source.SendTogether(burst);
  ASSERT_TRUE(WaitFor([&] { return Input.ShortCount.load() >= total; }))
      << Input.ShortCount.load() << " of " << total << " arrived";
  QThread::msleep(50);
  ASSERT_EQ(Input.ShortCount.load(), total);
  for (uint32_t i = 0; i < total; ++i) {
    const uint32_t expected = (0xB0u | (i >> 14)) | (((i >> 7) & 0x7F) << 8) | ((i & 0x7F) << 16);
    ASSERT_EQ(Input.Shorts[i], expected) << "message " << i;
  }
}

TEST_F(JackServicesTest, ThruForwardsFromAJackInputToAJackOutput)
{
  OpenThruToSink();
  const std::vector<Bytes> sent = {{0x90, 64, 90}, SysEx(500), {0xE0, 0, 64}};
  for (const Bytes& message : sent)
    Send(message);
  ASSERT_TRUE(WaitFor([&] { return Sink.Count() >= sent.size(); }));
  EXPECT_EQ(Sink.Take(), sent);
  ASSERT_TRUE(WaitFor([&] { return Input.AllSysEx.size() >= 500; })); // the input still has it

  ASSERT_EQ(Services->Disconnect(Input.Handle, Out), MidiNoError);
  Send({0x90, 65, 90});
  ASSERT_TRUE(WaitFor([&] { return Input.ShortCount.load() >= 3; }));
  EXPECT_EQ(Sink.Count(), 0u);
  EXPECT_EQ(Services->OutClose(Out), MidiNoError);
  Out = 0;
}

// What thru forwards and what the main thread sends share the output: they take turns at
// message boundaries only, so every note reaches the sink in order and the big SysEx whole.
TEST_F(JackServicesTest, ThruPassesEveryNoteInOrderWhileABigSysExGoesToTheSameOutput)
{
  OpenThruToSink();
  std::vector<Bytes> notes;
  for (int i = 0; i < 400; ++i) {
    notes.push_back({0x90, static_cast<uint8_t>(i & 0x7F), static_cast<uint8_t>(1 + i / 128)});
    notes.push_back({0x80, static_cast<uint8_t>(i & 0x7F), 0});
  }
  std::atomic<bool> started{false};
  std::thread player([&] {
    for (size_t i = 0; i < notes.size(); ++i) {
      Send(notes[i]);
      started = true;
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
  });
  while (!started.load())
    std::this_thread::yield();
  Bytes big = SysEx(256 * 1024);
  TMidiHeader header;
  header.Data = big.data();
  header.BufferLength = static_cast<uint32_t>(big.size());
  ASSERT_EQ(Services->OutPrepareHeader(Out, &header), MidiNoError);
  ASSERT_EQ(Services->OutLongMsg(Out, &header), MidiNoError);
  player.join();

  ASSERT_TRUE(WaitFor([&] { return Sink.Count() >= notes.size() + 1; })) << Sink.Count() << " arrived";
  QThread::msleep(100);
  std::vector<Bytes> thru;
  int bigOnes = 0;
  for (Bytes& message : Sink.Take()) {
    if (message.size() > 3) {
      EXPECT_EQ(message, big);
      ++bigOnes;
    } else {
      thru.push_back(std::move(message));
    }
  }
  EXPECT_EQ(bigOnes, 1);
  EXPECT_EQ(thru, notes);
  EXPECT_EQ(Services->ThruLostBytes(Out), 0u);
  ASSERT_TRUE(WaitFor([&] { return Services->OutUnprepareHeader(Out, &header) == MidiNoError; }));
}

// SysEx bigger than a period's buffer comes in pieces over several periods and goes on in the
// next periods, whole, and what follows it comes after.
TEST_F(JackServicesTest, ThruPassesSysExBiggerThanAPeriodWhole)
{
  OpenThruToSink();
  for (const size_t size : {size_t(14000), size_t(100000), size_t(400000)}) {
    const Bytes message = SysEx(size);
    const Bytes note = {0x90, 0x3C, static_cast<uint8_t>(size & 0x7F)};
    Source.SendTogether({message, note});
    ASSERT_TRUE(WaitFor([&] { return Sink.Count() >= 2; })) << size << ": " << Sink.Count() << " arrived";
    QThread::msleep(50);
    const std::vector<Bytes> received = Sink.Take();
    ASSERT_EQ(received.size(), 2u) << size;
    EXPECT_EQ(received[0], message) << size << " bytes sent, " << received[0].size() << " arrived";
    EXPECT_EQ(received[1], note) << size;
  }
  EXPECT_EQ(Services->ThruLostBytes(Out), 0u);
  EXPECT_EQ(Services->LostBytes(Input.Handle), 0u);
}

// Two messages arriving in one period leave as two messages.
TEST_F(JackServicesTest, ThruKeepsTwoSysExOfOnePeriodApart)
{
  OpenThruToSink();
  const Bytes first = SysEx(6000);
  Bytes second = SysEx(8192);
  second[1] = 0x41;
  Source.SendTogether({first, second}); // queued together: both fit into the source's next period
  ASSERT_TRUE(WaitFor([&] { return Sink.Count() >= 2; })) << Sink.Count() << " arrived";
  QThread::msleep(50);
  EXPECT_EQ(Sink.Take(), (std::vector<Bytes>{first, second}));
}

TEST_F(JackServicesTest, OutputSendsShortAndBigLongMessagesAndCompletesOnTheMainThread)
{
  std::vector<TMidiHeader*> done;
  bool doneOnMain = true;
  const auto mainThread = std::this_thread::get_id();
  OpenOutput([&](TMidiOutHandle, TMidiHeader* AHeader) {
    done.push_back(AHeader);
    doneOnMain = doneOnMain && std::this_thread::get_id() == mainThread;
  });
  const TMidiOutHandle out = Out;
  EXPECT_EQ(Services->OutShortMsg(out, 0x00643C90), MidiNoError);
  Bytes big = SysEx(70000);
  TMidiHeader header;
  header.Data = big.data();
  header.BufferLength = static_cast<uint32_t>(big.size());
  ASSERT_EQ(Services->OutPrepareHeader(out, &header), MidiNoError);
  ASSERT_EQ(Services->OutLongMsg(out, &header), MidiNoError);
  EXPECT_EQ(Services->OutClose(out), MidiErrorStillPlaying);
  ASSERT_TRUE(WaitFor([&] { return done.size() == 1 && Sink.Count() >= 2; }));
  EXPECT_EQ(done[0], &header);
  EXPECT_TRUE(doneOnMain);
  const std::vector<Bytes> received = Sink.Take();
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[0], (Bytes{0x90, 0x3C, 0x64}));
  EXPECT_EQ(received[1].size(), big.size());
  EXPECT_EQ(received[1], big);
  EXPECT_EQ(Services->OutUnprepareHeader(out, &header), MidiNoError);
  EXPECT_EQ(Services->OutClose(out), MidiNoError);
  Out = 0;
}

// The backend paces its own output to what a period carries, so a burst sent as fast as the
// main thread can loses nothing.
TEST_F(JackServicesTest, OutputBurstOf20000ShortMessagesArrivesWhole)
{
  OpenOutput();
  const TMidiOutHandle out = Out;
  constexpr uint32_t total = 20000;
  for (uint32_t i = 0; i < total; ++i)
    ASSERT_EQ(Services->OutShortMsg(out, 0xB0u | (((i >> 7) & 0x7F) << 8) | ((i & 0x7F) << 16)), MidiNoError);
  ASSERT_TRUE(WaitFor([&] { return Sink.Count() >= total; })) << Sink.Count() << " arrived";
  const std::vector<Bytes> received = Sink.Take();
  ASSERT_EQ(received.size(), total);
  for (uint32_t i = 0; i < total; ++i)
    ASSERT_EQ(received[i], (Bytes{0xB0, static_cast<uint8_t>((i >> 7) & 0x7F), static_cast<uint8_t>(i & 0x7F)}))
        << "message " << i;
  EXPECT_EQ(Services->OutClose(out), MidiNoError);
  Out = 0;
}

// An output is ready when its open returns: the first message sent at once reaches the port,
// round after round (JACK makes a new connection carry data only from a later cycle).
TEST_F(JackServicesTest, FirstMessageSentRightAfterOpeningArrives)
{
  for (uint8_t round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(Services->OutOpen(Out, static_cast<uint32_t>(SinkID), nullptr, {}), MidiNoError);
    ASSERT_EQ(Services->OutShortMsg(Out, 0x00400090u | (uint32_t(round) << 8)), MidiNoError);
    ASSERT_TRUE(WaitFor([&] { return Sink.Count() >= 1; })) << "the first message was lost";
    EXPECT_EQ(Sink.Take(), std::vector<Bytes>({Bytes{0x90, round, 0x40}}));
    ASSERT_EQ(Services->OutClose(Out), MidiNoError);
    Out = 0;
  }
}

TEST_F(JackServicesTest, AutoChoosesJackWithoutAnAlsaSequencer)
{
  if (QFileInfo::exists(QStringLiteral("/dev/snd/seq")))
    GTEST_SKIP() << "this machine has an ALSA sequencer, which auto prefers";
  const TMidiServicesSelection selection = CreateMidiServices(TMidiSystem::Auto);
  EXPECT_EQ(selection.Description, QStringLiteral("JACK"));
  EXPECT_EQ(selection.Services->Name(), QStringLiteral("JACK"));
}

// The tests' own clients, source straight to sink: what they report is what went over the wire.
// A SysEx larger than a port buffer leaves in several events and comes out joined, in order with
// the messages around it.
TEST(JackTestClient, SourceToSinkCarriesEveryMessageWholeAndInOrder)
{
  TJackTestClient source{"kelvaro-loop-source", "out", TJackTestClient::Sending};
  TJackTestClient sink{"kelvaro-loop-sink", "in", TJackTestClient::Receiving};
  ASSERT_TRUE(source.Connect(sink.PortName()));
  // A new connection carries data from a later cycle on.
  QDeadlineTimer deadline(10000);
  while (sink.Count() == 0 && !deadline.hasExpired()) {
    source.Send({0xFE});
    QThread::msleep(100);
  }
  ASSERT_GT(sink.Count(), 0u) << "the connection never carried data";
  while (source.PendingSends() > 0)
    QThread::msleep(1);
  QThread::msleep(200);
  sink.Take();
  const uint64_t eventsBefore = sink.ReceivedEvents();

  const std::vector<Bytes> sent = {{0x90, 60, 100}, SysEx(70000), {0xF8}, SysEx(10), {0xC1, 7}, SysEx(300000)};
  source.SendTogether(sent);
  QDeadlineTimer arrived(10000);
  while (sink.Count() < sent.size() && !arrived.hasExpired())
    QThread::msleep(5);
  QThread::msleep(50);
  EXPECT_EQ(sink.Take(), sent) << sink.Xruns() << " xruns since the sink opened";
  EXPECT_GT(sink.ReceivedEvents() - eventsBefore, sent.size()); // the big ones went in pieces
  EXPECT_EQ(source.PendingSends(), 0u);
  EXPECT_EQ(sink.DroppedEvents(), 0u);
}
