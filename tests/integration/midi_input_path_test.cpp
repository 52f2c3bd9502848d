// The input path of the device lists over the JACK backend and a real JACK server (the test
// script starts one with the dummy driver). The test's own JACK clients play the outside world:
// "kelvaro-path-source:to-kelvaro" sends into the program, "kelvaro-path-sink:from-kelvaro"
// receives what the program's thru output passes on.

#include "midi/midi_in_devices.h"
#include "midi/midi_out_devices.h"
#include "midi/services/jack_midi_services.h"
#include "support/random_sysex.h"
#include "support/scripted_user_dialogs.h"

#include "jack_test_client.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>
#include <jack/jack.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <random>

using namespace kelvaro;
using namespace kelvaro::testing;

namespace {

using Bytes = std::vector<uint8_t>;

const QString SourceName = QStringLiteral("kelvaro-path-source:to-kelvaro");
const QString SinkName = QStringLiteral("kelvaro-path-sink:from-kelvaro");

QCoreApplication& App()
{
  static int argc = 1;
  static char name[] = "kelvaro_midi_input_integration_tests";
  static char* argv[] = {name, nullptr};
  static QCoreApplication app(argc, argv);
  return app;
}

Bytes SysEx(size_t ASize)
{
  Bytes bytes(ASize);
  for (size_t i = 0; i < ASize; ++i)
    bytes[i] = static_cast<uint8_t>((i * 7 + i / 128) & 0x7F);
  bytes.front() = 0xF0;
  bytes.back() = 0xF7;
  return bytes;
}

Bytes ShortBytes(const TMidiMessageRec& AMessage)
{
  const auto all = AMessage.Arr();
  return Bytes(all.begin(), all.begin() + MidiMessageLength(AMessage.Status));
}

// What the handler saw, copied: messages are freed after dispatch.
struct TGot {
  bool Long = false;
  TMidiInDevice* Device = nullptr;
  TMachineTick Tick = 0;
  Bytes Data;
  bool Invalid = false;
};

struct TReceiver {
  void Received(const TMidiInMessage& AMessage)
  {
    TGot got;
    got.Device = AMessage.MidiInDevice();
    got.Tick = AMessage.Tick();
    if (const auto* shortMessage = dynamic_cast<const TShortMidiInMessage*>(&AMessage)) {
      got.Data = ShortBytes(shortMessage->ShortMidiMessageRec());
    } else {
      const auto& longMessage = dynamic_cast<const TLongMidiInMessage&>(AMessage);
      got.Long = true;
      got.Data = longMessage.Bytes();
      got.Invalid = longMessage.Invalid();
    }
    Got.push_back(std::move(got));
  }
  std::vector<TGot> Got;
};

class MidiInputPath : public ::testing::Test {
protected:
  void SetUp() override
  {
    App();
    SetApplicationExceptionHandler([this](const std::exception& e) { Reported << ExceptionMessage(e); });
    try {
      FPrevious = SetMidiServices(std::make_unique<TJackMidiServices>());
      FInstalled = true;
    } catch (const std::exception& error) {
      FAIL() << "no JACK server (the test script starts one): " << error.what();
    }
    InitMachineClock();
    Out = std::make_unique<TMidiOutDeviceList>();
    In = std::make_unique<TMidiInDeviceList>();
    Thru.assign(size_t(In->Count()), -1);
    SourceIndex = IndexOf(*In, SourceName);
    SinkIndex = IndexOf(*Out, SinkName);
    ASSERT_GE(SourceIndex, 0) << "source port not listed";
    ASSERT_GE(SinkIndex, 0) << "sink port not listed";
    In->SetDevicesEnabled(std::vector<bool>(size_t(In->Count()), false));
    In->DeviceIndexToDevice(SourceIndex)->SetEnabled(true);
    In->OpenEnabledDevices();
    ASSERT_TRUE(In->DeviceOpen(SourceIndex));
    In->AddMessageReceivedEvent({&Receiver, &TReceiver::Received});
    In->SetMidiThru(&Thru, Out.get());
    XrunsBefore = Sink.Xruns();
  }

  void TearDown() override
  {
    In.reset();
    Out.reset();
    QCoreApplication::processEvents();
    if (FInstalled)
      SetMidiServices(std::move(FPrevious));
    ShowPendingInputError();
    SetApplicationExceptionHandler(nullptr);
    EXPECT_EQ(Sink.DroppedEvents(), 0u) << Sink.DroppedBytes() << " bytes found no room in the sink";
    if (HasFailure())
      std::cout << "The JACK server reported " << Sink.Xruns() - XrunsBefore << " xruns during this test.\n";
  }

  static int IndexOf(const TMidiDeviceList& AList, const QString& AName)
  {
    for (int i = 0; i < AList.Count(); ++i)
      if (AList.DeviceIndexToDevice(i)->DeviceName() == AName)
        return i;
    return -1;
  }

  TMidiInDevice* Device() { return In->DeviceIndexToDevice(SourceIndex); }

  // Runs the MIDI pump (returned buffers, the drain) until AReady, or gives up after ten seconds.
  template <typename TReady>
  bool Pump(TReady AReady)
  {
    QDeadlineTimer deadline(10000);
    for (;;) {
      QCoreApplication::processEvents();
      In->TransferMessages();
      if (AReady())
        return true;
      if (deadline.hasExpired())
        return false;
      QThread::msleep(1);
    }
  }

  void Send(const Bytes& ABytes) { Source.Send(ABytes); }

  // Switches input on and returns once the source's connection carries data (and, with
  // AThruSink, the thru output's connection to the sink too). JACK makes a new connection
  // effective at a later process cycle and drops what is sent before, which a loaded machine
  // made visible. Active-sensing probes go out until one arrives; a probe delayed rather than
  // lost is waited out, then what the probes left behind is cleared.
  void StartInput(TMidiOutDevice* AThruSink = nullptr)
  {
    In->StartDefaultMessages();
    auto arrived = [&] { return !Receiver.Got.empty() && (!AThruSink || Sink.Count() > 0); };
    QDeadlineTimer deadline(10000);
    while (!arrived() && !deadline.hasExpired()) {
      Send({0xFE});
      QDeadlineTimer probe(1000);
      while (!arrived() && !probe.hasExpired()) {
        QCoreApplication::processEvents();
        In->TransferMessages();
        QThread::msleep(1);
      }
    }
    ASSERT_TRUE(arrived()) << "the source never reached our input";
    QThread::msleep(200);
    QCoreApplication::processEvents();
    In->TransferMessages();
    Receiver.Got.clear();
    Sink.Take();
    Device()->TransferredOtherMessages().ClearQueue();
    if (AThruSink)
      AThruSink->TransferredOtherMessages().ClearQueue();
  }

  TJackTestClient Source{"kelvaro-path-source", "to-kelvaro", TJackTestClient::Sending};
  TJackTestClient Sink{"kelvaro-path-sink", "from-kelvaro", TJackTestClient::Receiving};
  TScriptedUserDialogs Dialogs;
  QStringList Reported;
  std::unique_ptr<TMidiOutDeviceList> Out;
  std::unique_ptr<TMidiInDeviceList> In;
  std::vector<int> Thru;
  int SourceIndex = -1;
  int SinkIndex = -1;
  TReceiver Receiver;
  uint64_t XrunsBefore = 0;

private:
  bool FInstalled = false;
  std::unique_ptr<TMidiServices> FPrevious;
};

} // namespace

TEST_F(MidiInputPath, NotesArriveInOrderWithTicksAndCounts)
{
  StartInput();
  const std::vector<Bytes> notes = {{0x90, 60, 100}, {0x80, 60, 0}, {0xC3, 5}, {0xF8}};
  for (const Bytes& note : notes)
    Send(note);
  ASSERT_TRUE(Pump([&] { return Receiver.Got.size() >= notes.size(); }));
  ASSERT_EQ(Receiver.Got.size(), notes.size());
  for (size_t i = 0; i < notes.size(); ++i) {
    const TGot& got = Receiver.Got[i];
    EXPECT_FALSE(got.Long);
    EXPECT_EQ(got.Device, Device());
    EXPECT_EQ(got.Data, notes[i]) << i;
    EXPECT_GE(got.Tick, Device()->StartTick());
    if (i > 0) {
      EXPECT_GE(got.Tick, Receiver.Got[i - 1].Tick);
    }
  }
  EXPECT_EQ(Device()->TransferredChannelMessages()[0].Count(), 2);
  EXPECT_EQ(Device()->TransferredChannelMessages()[3].Count(), 1);
  EXPECT_EQ(Device()->TransferredOtherMessages().Count(), 1);
  EXPECT_TRUE(Reported.isEmpty()) << Reported.join(QLatin1Char('\n')).toStdString();
}

TEST_F(MidiInputPath, SysExOf300BytesIsOneValidMessage)
{
  StartInput();
  const Bytes message = SysEx(300);
  Send(message);
  ASSERT_TRUE(Pump([&] { return !Receiver.Got.empty(); }));
  ASSERT_EQ(Receiver.Got.size(), 1u);
  EXPECT_TRUE(Receiver.Got[0].Long);
  EXPECT_EQ(Receiver.Got[0].Data, message);
  EXPECT_FALSE(Receiver.Got[0].Invalid);
  EXPECT_EQ(Receiver.Got[0].Device, Device());
  EXPECT_EQ(Device()->TransferredExclusiveMessages().Count(), 1);
}

// One message, sent in pieces over the periods it needs; the device cuts it at 64 KiB: the
// first 64 KiB from the F0, then the rest up to the F7, neither of them a whole message.
TEST_F(MidiInputPath, SysExOf70000BytesArrivesInTwoInvalidPieces)
{
  StartInput();
  const Bytes message = SysEx(70000);
  Send(message);
  ASSERT_TRUE(Pump([&] { return Receiver.Got.size() >= 2; })) << Receiver.Got.size() << " messages";
  const QDeadlineTimer settle(300); // nothing more comes
  Pump([&] { return settle.hasExpired(); });
  ASSERT_EQ(Receiver.Got.size(), 2u);
  EXPECT_EQ(Receiver.Got[0].Data, Bytes(message.begin(), message.begin() + 65536));
  EXPECT_TRUE(Receiver.Got[0].Invalid);
  EXPECT_EQ(Receiver.Got[1].Data, Bytes(message.begin() + 65536, message.end()));
  EXPECT_TRUE(Receiver.Got[1].Invalid);
  EXPECT_EQ(Device()->TransferredExclusiveMessages().Count(), 2);
}

// Seeded rounds on a real server: SysEx of 2 to 70,000 bytes (cut into the events a period
// carries), some cut off before their F7, some sent as a head and a tail with a clock event
// between them, clock events between messages. Exactly the messages sent whole arrive valid,
// in order, and every clock arrives on its own. More rounds with KELVARO_TORTURE_ROUNDS.
TEST_F(MidiInputPath, SysExTortureThroughAJackPort)
{
  int rounds = 3;
  if (const char* more = std::getenv("KELVARO_TORTURE_ROUNDS"))
    rounds = std::max(1, std::atoi(more));
  StartInput();
  for (int round = 0; round < rounds; ++round) {
    Receiver.Got.clear();
    std::mt19937 random(uint32_t(round) * 2246822519u + 3);
    auto below = [&](uint32_t AMax) { return uint32_t(random() % AMax); };
    std::vector<Bytes> whole;
    size_t clocks = 0;
    size_t events = 0; // what the handler gets: messages, pieces and clocks
    const int messages = 10 + int(below(20));
    for (int m = 0; m < messages; ++m) {
      const uint32_t length = 4 + (below(15) == 0 ? below(70000) : below(600));
      const Bytes message = kelvaro::testing::RandomSysEx(random, length);
      switch (below(6)) {
      case 0: { // cut off: the next message's F0 ends it
        const size_t head = 1 + below(length - 2);
        Send(Bytes(message.begin(), message.begin() + std::ptrdiff_t(head)));
        events += 1 + (head > TMidiInDevice::PendingSysExSize ? 1 : 0);
        break;
      }
      case 1: { // a clock between its head and its tail (the tail at most 256 bytes)
        const size_t tail = 1 + below(std::min<uint32_t>(length - 2, 200));
        Send(Bytes(message.begin(), message.end() - std::ptrdiff_t(tail)));
        Send({0xF8});
        Send(Bytes(message.end() - std::ptrdiff_t(tail), message.end()));
        ++clocks;
        whole.push_back(message);
        events += 2 + (length > TMidiInDevice::PendingSysExSize ? 1 : 0);
        break;
      }
      default:
        Send(message);
        whole.push_back(message);
        events += 1 + (length > TMidiInDevice::PendingSysExSize ? 1 : 0);
        break;
      }
      if (below(3) == 0) {
        Send({0xF8});
        ++clocks;
        ++events;
      }
    }
    Send(SysEx(4)); // ends a cut message at the end
    whole.push_back(SysEx(4));
    ++events;
    ASSERT_TRUE(Pump([&] { return Receiver.Got.size() >= events; }))
      << "round " << round << ": " << Receiver.Got.size() << " of " << events;
    std::vector<Bytes> valid;
    size_t clocksSeen = 0;
    for (const TGot& got : Receiver.Got) {
      if (!got.Long) {
        EXPECT_EQ(got.Data, Bytes{0xF8}) << "round " << round;
        ++clocksSeen;
      } else if (!got.Invalid) {
        valid.push_back(got.Data);
      }
    }
    EXPECT_EQ(clocksSeen, clocks) << "round " << round;
    std::vector<Bytes> expected;
    for (const Bytes& message : whole)
      if (message.size() <= TMidiInDevice::PendingSysExSize)
        expected.push_back(message);
    ASSERT_EQ(valid.size(), expected.size()) << "round " << round;
    for (size_t i = 0; i < valid.size(); ++i)
      ASSERT_EQ(valid[i], expected[i]) << "round " << round << ", valid message " << i;
  }
  EXPECT_TRUE(Reported.isEmpty()) << Reported.join(QLatin1Char('\n')).toStdString();
}

// In blocks of 1,000, each waited for: the callback's queue holds 4,096 messages per device, and
// an overflow of it is a behaviour of its own, not this test's.
TEST_F(MidiInputPath, BurstOf20000ShortMessagesArrivesWholeAndInOrder)
{
  StartInput();
  constexpr uint32_t total = 20000;
  constexpr uint32_t block = 1000;
  for (uint32_t sent = 0; sent < total;) {
    for (const uint32_t end = sent + block; sent < end; ++sent)
      Send({static_cast<uint8_t>(0xB0 | (sent >> 14)), static_cast<uint8_t>((sent >> 7) & 0x7F),
            static_cast<uint8_t>(sent & 0x7F)});
    ASSERT_TRUE(Pump([&] { return Receiver.Got.size() >= sent; })) << Receiver.Got.size() << " of " << sent;
  }
  ASSERT_EQ(Receiver.Got.size(), total);
  for (uint32_t i = 0; i < total; ++i) {
    const Bytes expected = {static_cast<uint8_t>(0xB0 | (i >> 14)), static_cast<uint8_t>((i >> 7) & 0x7F),
                            static_cast<uint8_t>(i & 0x7F)};
    ASSERT_EQ(Receiver.Got[i].Data, expected) << "message " << i;
    ASSERT_EQ(Receiver.Got[i].Device, Device());
    if (i > 0) {
      ASSERT_GE(Receiver.Got[i].Tick, Receiver.Got[i - 1].Tick);
    }
  }
  EXPECT_EQ(Device()->TransferredChannelMessages()[0].Count(), 1024); // the ring keeps the newest
  EXPECT_EQ(Device()->TransferredChannelMessages()[1].Count(), 1024);
  EXPECT_EQ(Device()->TransferredChannelMessages()[1].LatestTick(), Receiver.Got.back().Tick);
  ShowPendingInputError();
  EXPECT_TRUE(Dialogs.Shown.isEmpty()) << Dialogs.Shown.join(QLatin1Char('\n')).toStdString();
}

// The engine's part (opening the output, connecting thru) done by hand: what the source sends
// reaches the sink, the handlers still get it, and the thru output counts it.
TEST_F(MidiInputPath, ThruFromAJackInputToAJackOutput)
{
  Out->SetDevicesEnabled(std::vector<bool>(size_t(Out->Count()), false));
  Out->DeviceIndexToDevice(SinkIndex)->SetEnabled(true);
  Out->OpenEnabledDevices(nullptr);
  TMidiOutDevice* sink = Out->DeviceIndexToDevice(SinkIndex);
  ASSERT_TRUE(sink->IsOpen());
  Thru[size_t(SourceIndex)] = SinkIndex;
  ASSERT_EQ(MidiServices().Connect(Device()->Handle(), sink->Handle()), MidiNoError);
  StartInput(sink);

  const std::vector<Bytes> sent = {{0x90, 64, 90}, SysEx(500), {0xE0, 0, 64}};
  for (const Bytes& message : sent)
    Send(message);
  ASSERT_TRUE(Pump([&] { return Sink.Count() >= sent.size() && Receiver.Got.size() >= sent.size(); }));
  EXPECT_EQ(Sink.Take(), sent);
  // Short messages are queued by the callback, SysEx only once the main thread has reassembled
  // it: each kind keeps its order, but the SysEx may come after the pitch bend.
  std::vector<Bytes> shorts, longs;
  for (const TGot& got : Receiver.Got)
    (got.Long ? longs : shorts).push_back(got.Data);
  EXPECT_EQ(shorts, (std::vector<Bytes>{sent[0], sent[2]}));
  EXPECT_EQ(longs, (std::vector<Bytes>{sent[1]}));
  EXPECT_EQ(sink->TransferredChannelMessages()[0].Count(), 2);
  EXPECT_EQ(sink->TransferredExclusiveMessages().Count(), 1);

  In->Stop();
  ASSERT_EQ(MidiServices().Disconnect(Device()->Handle(), sink->Handle()), MidiNoError);
  In->SetMidiThru(nullptr, nullptr);
}

// The server going away under a running input is the program's news, not its end: the input
// reports it through the deferred error, and the devices still close without an error.
TEST(MidiInputPathServerGone, ServerKilledUnderARunningInputIsReportedAndTheDevicesClose)
{
  App();
  QStringList reported;
  SetApplicationExceptionHandler([&](const std::exception& e) { reported << ExceptionMessage(e); });
  TScriptedUserDialogs dialogs;
  const QString server = QStringLiteral("kelvaro-gone-%1").arg(QCoreApplication::applicationPid());
  QProcess jackd;
  jackd.setProcessChannelMode(QProcess::MergedChannels);
  jackd.start(QStringLiteral("jackd"), {QStringLiteral("-n"), server, QStringLiteral("--no-realtime"),
                                        QStringLiteral("-t"), QStringLiteral("5000"), QStringLiteral("-d"),
                                        QStringLiteral("dummy")});
  ASSERT_TRUE(jackd.waitForStarted(5000));
  struct TStopServer {
    QProcess& Server;
    ~TStopServer()
    {
      if (Server.state() != QProcess::NotRunning) {
        Server.terminate(); // never left to QProcess, which would kill it outright
        Server.waitForFinished(10000);
      }
    }
  } stopServer{jackd};
  // A client of the test's own provides the port our input reads.
  const std::string serverName = server.toStdString();
  jack_client_t* source = nullptr;
  QDeadlineTimer deadline(10000);
  while (!source && !deadline.hasExpired()) {
    source = jack_client_open("kelvaro-gone-source", jack_options_t(JackNoStartServer | JackServerName), nullptr,
                              serverName.c_str());
    if (!source)
      QThread::msleep(100);
  }
  ASSERT_TRUE(source) << "jackd " << serverName << " did not come up";
  ASSERT_TRUE(jack_port_register(source, "to-kelvaro", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0));
  ASSERT_EQ(jack_activate(source), 0);

  std::unique_ptr<TMidiServices> previous =
      SetMidiServices(std::make_unique<TJackMidiServices>(QStringLiteral("Kelvaro"), server));
  auto* services = static_cast<TJackMidiServices*>(&MidiServices());
  InitMachineClock();
  {
    TMidiOutDeviceList out;
    TMidiInDeviceList in;
    ASSERT_EQ(in.Count(), 1);
    ASSERT_EQ(in.DeviceIndexToDevice(0)->DeviceName(), QStringLiteral("kelvaro-gone-source:to-kelvaro"));
    in.DeviceIndexToDevice(0)->SetEnabled(true);
    in.OpenEnabledDevices();
    in.StartDefaultMessages();

    // SIGTERM: a server killed outright leaves its entry in JACK's registry of servers, and
    // after a few of those no server starts any more on this machine.
    jackd.terminate();
    ASSERT_TRUE(jackd.waitForFinished(10000));
    QDeadlineTimer told(10000);
    while (dialogs.Shown.isEmpty() && !told.hasExpired()) {
      QCoreApplication::processEvents();
      in.TransferMessages();
      ShowPendingInputError();
      QThread::msleep(5);
    }
    EXPECT_TRUE(services->ServerGone());
    EXPECT_EQ(dialogs.Shown, QStringList{QStringLiteral(
                                 "Error: Error:\rkelvaro-gone-source:to-kelvaro: the MIDI system dropped the port")});
    in.Stop();
    in.CloseDevices();
    EXPECT_FALSE(in.DeviceOpen(0));
  }
  EXPECT_TRUE(reported.isEmpty()) << reported.join(QLatin1Char('\n')).toStdString();
  SetMidiServices(std::move(previous));
  jack_client_close(source);
  SetApplicationExceptionHandler(nullptr);
}
