#include "midi/midi_in_devices.h"

#include "midi_device_fixture.h"
#include "shell/errors.h"
#include "support/random_sysex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <thread>

using namespace kelvaro;
using namespace kelvaro::testing;

namespace {

TDynamicByteArray SysEx(int ALength, uint8_t AFirst = 0xF0)
{
  TDynamicByteArray bytes(static_cast<size_t>(ALength));
  bytes.front() = AFirst;
  for (int i = 1; i < ALength - 1; ++i)
    bytes[size_t(i)] = uint8_t(i & 0x7F);
  bytes.back() = 0xF7;
  return bytes;
}

TDynamicByteArray Join(const TDynamicByteArray& A, const TDynamicByteArray& B)
{
  TDynamicByteArray result = A;
  result.insert(result.end(), B.begin(), B.end());
  return result;
}

// What a handler saw, copied, since messages are freed after dispatch.
struct TGot {
  bool Long = false;
  TMidiInDevice* Device = nullptr;
  TMachineTick Tick = 0;
  TMidiMessageRec Short;
  TDynamicByteArray Bytes;
  bool Invalid = false;
};

class TReceiver {
public:
  void Received(const TMidiInMessage& AMessage)
  {
    TGot got;
    got.Device = AMessage.MidiInDevice();
    got.Tick = AMessage.Tick();
    if (const auto* shortMessage = dynamic_cast<const TShortMidiInMessage*>(&AMessage)) {
      got.Short = shortMessage->ShortMidiMessageRec();
    } else {
      const auto& longMessage = dynamic_cast<const TLongMidiInMessage&>(AMessage);
      got.Long = true;
      got.Bytes = longMessage.Bytes();
      got.Invalid = longMessage.Invalid();
    }
    Got.push_back(got);
    if (OnReceived)
      OnReceived();
  }
  void Fail(const TMidiInMessage&) { throw EError(QStringLiteral("handler failed")); }

  TMidiInMessageReceivedEvent Event() { return {this, &TReceiver::Received}; }

  std::vector<TGot> Got;
  std::function<void()> OnReceived;
};

} // namespace

// ---------------------------------------------------------------- queue

namespace {
class TCountedLong : public TLongMidiInMessage {
public:
  TCountedLong(int& AFreed, TMachineTick ATick) : TLongMidiInMessage(nullptr, ATick, {0xF0, 0xF7}, false), FFreed(AFreed) {}
  ~TCountedLong() override { ++FFreed; }

private:
  int& FFreed;
};
} // namespace

TEST(MidiInQueue, HoldsLengthMinusOneAndKeepsOrderAcrossTheWrap)
{
  TMidiInQueue queue(4);
  int freed = 0;
  for (int round = 0; round < 3; ++round) {
    EXPECT_TRUE(queue.AddShortRec(nullptr, round * 10 + 1, TMidiMessageRec::CreateNoteOn(0, 60, 1)));
    EXPECT_TRUE(queue.AddLongMessage(std::make_unique<TCountedLong>(freed, round * 10 + 2)));
    EXPECT_TRUE(queue.AddShortRec(nullptr, round * 10 + 3, TMidiMessageRec::CreateNoteOff(1, 61, 2)));
    EXPECT_FALSE(queue.AddShortRec(nullptr, 99, TMidiMessageRec::CreateStatus(0xF8)));
    EXPECT_FALSE(queue.AddLongMessage(std::make_unique<TCountedLong>(freed, 99)));
    EXPECT_EQ(freed, 2 * round + 1); // the refused long message is freed at once

    for (int i = 1; i <= 3; ++i) {
      std::unique_ptr<TMidiInMessage> message = queue.RemoveMessage();
      ASSERT_TRUE(message);
      EXPECT_EQ(message->Tick(), round * 10 + i);
      EXPECT_EQ(dynamic_cast<TLongMidiInMessage*>(message.get()) != nullptr, i == 2);
    }
    EXPECT_EQ(queue.RemoveMessage(), nullptr);
  }
  EXPECT_EQ(freed, 2 * 3); // the refused ones and the ones handed out
}

TEST(MidiInQueue, DestructorFreesQueuedLongMessages)
{
  int freed = 0;
  {
    TMidiInQueue queue(8);
    queue.AddLongMessage(std::make_unique<TCountedLong>(freed, 1));
    queue.AddShortRec(nullptr, 2, TMidiMessageRec::CreateNoteOn(0, 60, 1));
    queue.AddLongMessage(std::make_unique<TCountedLong>(freed, 3));
    queue.RemoveMessage(); // the first is handed out and freed here
    EXPECT_EQ(freed, 1);
  }
  EXPECT_EQ(freed, 2);
}

TEST(MidiInQueue, TwoProducersOneConsumer)
{
  constexpr int perProducer = 20000;
  TMidiInQueue queue(64);
  std::thread callbackSide([&] {
    for (int i = 0; i < perProducer;)
      if (queue.AddShortRec(nullptr, i, TMidiMessageRec::CreateNoteOn(uint8_t(i & 0x0F), uint8_t(i & 0x7F), 1)))
        ++i;
  });
  int shortSeen = 0, longSeen = 0, longAdded = 0, freed = 0;
  while (shortSeen < perProducer || longSeen < perProducer) {
    if (longAdded < perProducer && queue.AddLongMessage(std::make_unique<TCountedLong>(freed, longAdded)))
      ++longAdded;
    while (std::unique_ptr<TMidiInMessage> message = queue.RemoveMessage()) {
      if (auto* shortMessage = dynamic_cast<TShortMidiInMessage*>(message.get())) {
        ASSERT_EQ(shortMessage->Tick(), shortSeen); // each producer's order is kept
        ASSERT_EQ(shortMessage->ShortMidiMessageRec(),
                  TMidiMessageRec::CreateNoteOn(uint8_t(shortSeen & 0x0F), uint8_t(shortSeen & 0x7F), 1));
        ++shortSeen;
      } else {
        ASSERT_EQ(message->Tick(), longSeen);
        ++longSeen;
      }
    }
  }
  callbackSide.join();
  EXPECT_EQ(queue.RemoveMessage(), nullptr);
}

// ---------------------------------------------------------------- deferred input error

TEST(DeferredInputError, OnePendingErrorAtATime)
{
  TScriptedUserDialogs dialogs;
  ShowPendingInputError(); // nothing pending
  EXPECT_TRUE(dialogs.Shown.isEmpty());

  RaiseDeferredInputError("first");
  RaiseDeferredInputError("second");
  ShowPendingInputError();
  ShowPendingInputError();
  EXPECT_EQ(dialogs.Shown, QStringList{QStringLiteral("Error: Error:\rfirst")});

  const std::string longText(300, 'x');
  RaiseDeferredInputError(longText.c_str());
  ShowPendingInputError();
  ASSERT_EQ(dialogs.Shown.size(), 2);
  EXPECT_EQ(dialogs.Shown[1].toStdString(), "Error: Error:\r" + std::string(255, 'x'));
}

TEST(DeferredInputError, SlotIsFreedWhenShowingFails)
{
  class TFailingDialogs : public TScriptedUserDialogs {
  public:
    void ShowError(const QString& AStr) override
    {
      TScriptedUserDialogs::ShowError(AStr);
      throw EError(QStringLiteral("no screen"));
    }
  } dialogs;
  RaiseDeferredInputError("lost");
  EXPECT_THROW(ShowPendingInputError(), EError);
  RaiseDeferredInputError("next");
  EXPECT_THROW(ShowPendingInputError(), EError);
  EXPECT_EQ(dialogs.Shown.size(), 2);
}

// ---------------------------------------------------------------- input path

class MidiInput : public TMidiDeviceFixture {
protected:
  // Inputs "In A" (ID 0) and "In B" (ID 1); output "Out A".
  void SetUpDevices(TVirtualMidiDeviceTable ATable = {})
  {
    if (ATable.Inputs.empty()) {
      ATable.Inputs = {VirtualPort(QStringLiteral("In A")), VirtualPort(QStringLiteral("In B"))};
      ATable.Outputs = {VirtualPort(QStringLiteral("Out A"))};
    }
    Install(std::move(ATable));
    Out = std::make_unique<TMidiOutDeviceList>();
    In = std::make_unique<TMidiInDeviceList>();
    In->EnableNonMappers(true);
    In->AddMessageReceivedEvent(Receiver.Event());
  }
  void OpenAndStart(TMidiInMessageList* ARecording = nullptr)
  {
    In->OpenEnabledDevices();
    In->Start(ARecording);
  }
  TMidiInDevice* InA() { return In->DeviceIndexToDevice(0); }
  TMidiInDevice* InB() { return In->DeviceIndexToDevice(1); }
  // Delivers, drains, and returns what arrived since the last call.
  std::vector<TGot> Received()
  {
    Deliver();
    In->TransferMessages();
    return std::exchange(Receiver.Got, {});
  }

  TReceiver Receiver;
  std::vector<int> Thru;
};

TEST_F(MidiInput, ShortMessagesArriveInOrderWithTicksAndCounts)
{
  SetUpDevices();
  OpenAndStart();
  Services->InjectShort(0, TMidiMessageRec::CreateNoteOn(0, 60, 100).Lng(), 5);
  Services->InjectShort(0, TMidiMessageRec::CreateControlChange(15, 7, 127).Lng(), 6);
  Services->InjectShort(0, TMidiMessageRec::CreateStatus(0xF8).Lng(), 7);
  Services->InjectError(0, 0x12345678, 8); // an invalid short message is ignored

  const std::vector<TGot> got = Received();
  ASSERT_EQ(got.size(), 3u);
  const TMidiMessageRec expected[] = {TMidiMessageRec::CreateNoteOn(0, 60, 100),
                                      TMidiMessageRec::CreateControlChange(15, 7, 127),
                                      TMidiMessageRec::CreateStatus(0xF8)};
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_FALSE(got[i].Long);
    EXPECT_EQ(got[i].Device, InA());
    EXPECT_EQ(got[i].Short, expected[i]);
    EXPECT_EQ(got[i].Tick, InA()->StartTick() + 5 + TMachineTick(i));
  }
  EXPECT_EQ(InA()->TransferredChannelMessages()[0].Count(), 1);
  EXPECT_EQ(InA()->TransferredChannelMessages()[15].Count(), 1);
  EXPECT_EQ(InA()->TransferredOtherMessages().Count(), 1);
  EXPECT_EQ(InB()->TransferredOtherMessages().Count(), 0);
}

TEST_F(MidiInput, TicksAreRelativeToEachPortsOwnStart)
{
  SetUpDevices();
  In->OpenEnabledDevices();
  In->PrepareStart(nullptr);
  InA()->Start();
  Services->SetClockOffset(1000);
  InB()->Start();
  EXPECT_GE(InB()->StartTick() - InA()->StartTick(), 1000);

  Services->InjectShort(0, TMidiMessageRec::CreateNoteOn(0, 60, 1).Lng(), 20);
  Services->InjectShort(1, TMidiMessageRec::CreateNoteOn(0, 60, 1).Lng(), 20);
  const std::vector<TGot> got = Received();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].Tick, InA()->StartTick() + 20);
  EXPECT_EQ(got[1].Tick, InB()->StartTick() + 20);
}

TEST_F(MidiInput, ThruOutputCountsTooWhileItIsOpen)
{
  SetUpDevices();
  Thru = {0, -1};
  In->SetMidiThru(&Thru, Out.get());
  Out->DeviceIndexToDevice(0)->SetEnabled(true);
  Out->OpenEnabledDevices(nullptr);
  OpenAndStart();
  TMidiOutDevice* outA = Out->DeviceIndexToDevice(0);

  Services->InjectShort(0, TMidiMessageRec::CreateNoteOn(3, 60, 1).Lng(), 1);
  Services->InjectShort(0, TMidiMessageRec::CreateStatus(0xFE).Lng(), 1);
  Services->InjectShort(1, TMidiMessageRec::CreateNoteOn(3, 60, 1).Lng(), 1); // In B has no thru
  Services->InjectSysEx(0, SysEx(10), 1);
  ASSERT_EQ(Received().size(), 4u);
  EXPECT_EQ(outA->TransferredChannelMessages()[3].Count(), 1);
  EXPECT_EQ(outA->TransferredOtherMessages().Count(), 1);
  EXPECT_EQ(outA->TransferredExclusiveMessages().Count(), 1);
  EXPECT_EQ(InA()->TransferredExclusiveMessages().Count(), 1);

  In->Stop();
  outA->Close();
  In->Start(nullptr);
  Services->InjectShort(0, TMidiMessageRec::CreateNoteOn(3, 60, 1).Lng(), 1);
  ASSERT_EQ(Received().size(), 1u);
  EXPECT_EQ(outA->TransferredChannelMessages()[3].Count(), 1); // closed: not counted
  EXPECT_EQ(InA()->TransferredChannelMessages()[3].Count(), 2);
}

TEST_F(MidiInput, FullQueueLosesMessagesAndShowsOneError)
{
  SetUpDevices();
  OpenAndStart();
  const int capacity = 2 * TMidiInDeviceList::QueueEntriesPerDevice - 1;
  for (int i = 0; i < capacity + 100; ++i)
    Services->InjectShort(0, TMidiMessageRec::CreateNoteOn(0, uint8_t(i & 0x7F), 1).Lng(), uint32_t(i));
  Deliver();
  ShowPendingInputError();
  ShowPendingInputError();
  EXPECT_EQ(Dialogs.Shown, QStringList{QStringLiteral("Error: Error:\rCannot store short MIDI input message")});
  const std::vector<TGot> got = Received();
  ASSERT_EQ(int(got.size()), capacity);
  EXPECT_EQ(got.back().Tick, InA()->StartTick() + capacity - 1); // the first ones were kept

  // Room again: input goes on.
  Services->InjectShort(0, TMidiMessageRec::CreateNoteOn(0, 1, 1).Lng(), 1);
  EXPECT_EQ(Received().size(), 1u);
}

TEST_F(MidiInput, FullQueueLosesSysExAndShowsItsError)
{
  SetUpDevices();
  OpenAndStart();
  const int capacity = 2 * TMidiInDeviceList::QueueEntriesPerDevice - 1;
  for (int i = 0; i < capacity; ++i)
    Services->InjectShort(0, TMidiMessageRec::CreateNoteOn(0, 1, 1).Lng(), 1);
  Services->InjectSysEx(1, SysEx(20), 1);
  Deliver();
  ShowPendingInputError();
  EXPECT_EQ(Dialogs.Shown, QStringList{QStringLiteral("Error: Error:\rCannot store MIDI System Exclusive input message")});
  EXPECT_EQ(InB()->TransferredExclusiveMessages().Count(), 1); // counted before it was lost
}

// Every case of the reassembly of returned buffers, as (what is injected, what arrives).
TEST_F(MidiInput, SysExReassembly)
{
  SetUpDevices();
  OpenAndStart();
  const TDynamicByteArray message300 = SysEx(300);

  // 256 bytes starting with 0xF0, then 44 ending with 0xF7: one valid message.
  Services->InjectSysEx(0, message300, 1);
  std::vector<TGot> got = Received();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_TRUE(got[0].Long);
  EXPECT_EQ(got[0].Bytes, message300);
  EXPECT_FALSE(got[0].Invalid);
  EXPECT_EQ(got[0].Device, InA());

  // A whole message in one buffer.
  Services->InjectSysEx(0, SysEx(6), 1);
  got = Received();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].Bytes, SysEx(6));
  EXPECT_FALSE(got[0].Invalid);

  // A new message while 256 bytes are pending: the pending bytes first, as invalid.
  TDynamicByteArray cut(256, 0x11);
  cut[0] = 0xF0;
  Services->InjectSysEx(0, cut, 1);
  EXPECT_TRUE(Received().empty());
  EXPECT_EQ(InA()->PendingSysExFilled(), 256u);
  Services->InjectSysEx(0, SysEx(5), 1);
  got = Received();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].Bytes, cut);
  EXPECT_TRUE(got[0].Invalid);
  EXPECT_EQ(got[1].Bytes, SysEx(5));
  EXPECT_FALSE(got[1].Invalid);

  // A buffer starting with 0xF0 returned with the error flag.
  Services->InjectSysEx(0, {0xF0, 0x41, 0x10}, 1);
  Services->InjectLongError(0, 1);
  got = Received();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].Bytes, (TDynamicByteArray{0xF0, 0x41, 0x10}));
  EXPECT_TRUE(got[0].Invalid);

  // A continuation with nothing pending and the error flag: its bytes only, invalid.
  Services->InjectSysEx(0, {0x01, 0x02, 0x03}, 1);
  Services->InjectLongError(0, 1);
  got = Received();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].Bytes, (TDynamicByteArray{0x01, 0x02, 0x03}));
  EXPECT_TRUE(got[0].Invalid);

  // A continuation with an error while bytes are pending: the message so far, invalid.
  Services->InjectSysEx(0, cut, 1);
  Services->InjectSysEx(0, {0x05, 0x06}, 1);
  Services->InjectLongError(0, 1);
  got = Received();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].Bytes, Join(cut, {0x05, 0x06}));
  EXPECT_TRUE(got[0].Invalid);

  // A continuation ending with 0xF7 and nothing pending lost its start: invalid.
  Services->InjectSysEx(0, {0x01, 0x02, 0xF7}, 1);
  got = Received();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].Bytes, (TDynamicByteArray{0x01, 0x02, 0xF7}));
  EXPECT_TRUE(got[0].Invalid);

  // An empty buffer returned (with an error) yields nothing and goes back into use.
  Services->InjectLongError(0, 1);
  EXPECT_TRUE(Received().empty());
  size_t small = 0;
  for (int round = 0; round < 3; ++round) { // more buffers than a device has: every one was added again
    for (int i = 0; i < 100; ++i)
      Services->InjectSysEx(0, SysEx(4), 1);
    small += Received().size();
  }
  EXPECT_EQ(small, 300u);
  EXPECT_EQ(Services->LostBytes(0), 0u);
  EXPECT_EQ(InA()->TransferredExclusiveMessages().Count(), 1 + 1 + 2 + 1 + 1 + 1 + 1 + 300);
}

// Returned buffers are handled in the order the ports gave them back, across ports too.
TEST_F(MidiInput, SysExFromTwoPortsKeepsTheOrderOfTheReturnedBuffers)
{
  SetUpDevices();
  OpenAndStart();
  Services->InjectSysEx(1, SysEx(5), 1);
  Services->InjectSysEx(0, SysEx(6), 1);
  Services->InjectSysEx(1, SysEx(300), 1); // two buffers
  Services->InjectSysEx(0, SysEx(7), 1);
  const std::vector<TGot> got = Received(); // one wake-up of the main thread for all of them
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0].Device, InB());
  EXPECT_EQ(got[0].Bytes, SysEx(5));
  EXPECT_EQ(got[1].Device, InA());
  EXPECT_EQ(got[1].Bytes, SysEx(6));
  EXPECT_EQ(got[2].Device, InB());
  EXPECT_EQ(got[2].Bytes, SysEx(300));
  EXPECT_EQ(got[3].Device, InA());
  EXPECT_EQ(got[3].Bytes, SysEx(7));
}

TEST_F(MidiInput, SysExLongerThan64KiBArrivesInPieces)
{
  SetUpDevices();
  OpenAndStart();
  const TDynamicByteArray message = SysEx(70000); // 273 full buffers and one of 112 bytes
  // The port fills the buffers the main thread gives back; hand them back as they come.
  constexpr size_t chunk = 100 * 256;
  std::vector<TGot> got;
  for (size_t at = 0; at < message.size(); at += chunk) {
    Services->InjectSysEx(0, TDynamicByteArray(message.begin() + std::ptrdiff_t(at),
                                               message.begin() + std::ptrdiff_t(std::min(at + chunk, message.size()))),
                          1);
    for (TGot& g : Received())
      got.push_back(std::move(g));
  }
  EXPECT_EQ(Services->LostBytes(0), 0u);
  // The first 64 KiB from the F0, then the rest up to the F7; neither is a whole message.
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].Bytes, TDynamicByteArray(message.begin(), message.begin() + 65536));
  EXPECT_TRUE(got[0].Invalid);
  EXPECT_EQ(got[1].Bytes, TDynamicByteArray(message.begin() + 65536, message.end()));
  EXPECT_TRUE(got[1].Invalid);
}

// The built-in loopback holds back what finds no buffer and hands it on as the device adds its
// buffers again, so a burst bigger than the 256 buffers arrives whole.
class MidiLoopback : public MidiInput {
protected:
  void SetUp() override
  {
    MidiInput::SetUp();
    SetUpDevices(DefaultVirtualMidiDeviceTable());
    In->SetDevicesEnabled({true, false});
    Out->DeviceIndexToDevice(0)->SetEnabled(true); // "Kelvaro Loopback A"
    Out->OpenEnabledDevices(nullptr);
    OpenAndStart();
  }
  // Pumps until AWanted messages arrived or nothing moves any more.
  std::vector<TGot> ReceiveAll(size_t AWanted)
  {
    std::vector<TGot> got;
    for (int idle = 0; got.size() < AWanted && idle < 50;) {
      std::vector<TGot> more = Received();
      idle = more.empty() ? idle + 1 : 0;
      got.insert(got.end(), more.begin(), more.end());
    }
    QCoreApplication::processEvents(); // completions
    return got;
  }
};

TEST_F(MidiLoopback, ThreeHundredSysExSentAtOnceArriveWhole)
{
  std::vector<TDynamicByteArray> sent;
  for (int i = 0; i < 300; ++i) {
    sent.push_back(SysEx(20 + i % 7));
    sent.back()[1] = uint8_t(i & 0x7F);
    sent.back()[2] = uint8_t(i >> 7);
    Out->DeviceIndexToDevice(0)->SendExclusive(sent.back());
  }
  const std::vector<TGot> got = ReceiveAll(sent.size());
  ASSERT_EQ(got.size(), sent.size());
  for (size_t i = 0; i < sent.size(); ++i) {
    ASSERT_EQ(got[i].Bytes, sent[i]) << "message " << i;
    ASSERT_FALSE(got[i].Invalid);
  }
  EXPECT_EQ(Services->LostBytes(0), 0u);
  ShowPendingInputError();
  EXPECT_TRUE(Dialogs.Shown.isEmpty()) << Dialogs.Shown.join(QLatin1Char('\n')).toStdString();
}

TEST_F(MidiLoopback, SysExOf70000BytesSentAtOnceArrivesInItsTwoPieces)
{
  const TDynamicByteArray message = SysEx(70000);
  Out->DeviceIndexToDevice(0)->SendExclusive(message);
  const std::vector<TGot> got = ReceiveAll(2);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].Bytes, TDynamicByteArray(message.begin(), message.begin() + 65536));
  EXPECT_EQ(got[1].Bytes, TDynamicByteArray(message.begin() + 65536, message.end()));
  EXPECT_TRUE(got[0].Invalid && got[1].Invalid);
  EXPECT_EQ(Services->LostBytes(0), 0u);
}

// Only a full backlog loses bytes, and the input says so once through the deferred error.
TEST_F(MidiLoopback, OverflowOfTheBacklogIsReportedOnce)
{
  // The main thread gives no buffer back meanwhile: the second message finds the backlog full.
  const TDynamicByteArray big = SysEx(int(MidiSysExBacklogSize));
  for (int i = 0; i < 3; ++i)
    Services->InjectSysEx(0, big, 1);
  Deliver();
  ShowPendingInputError();
  ShowPendingInputError();
  EXPECT_EQ(Dialogs.Shown,
            QStringList{QStringLiteral("Error: Error:\rKelvaro Loopback A: System Exclusive bytes lost")});
  EXPECT_GT(Services->LostBytes(0), 0u);
}

// What the layer reports of MIDI thru losing input is counted and reaches the error log with
// the input's name.
TEST_F(MidiInput, ThruLossesAreCountedAndReportedWithTheDeviceName)
{
  SetUpDevices();
  OpenAndStart();
  TMidiInDevice::MidiInCallback(InA()->Handle(), MimThruLost, reinterpret_cast<uintptr_t>(InA()), 12, 0);
  EXPECT_EQ(InA()->ThruLosses(), 1u);
  EXPECT_EQ(InB()->ThruLosses(), 0u);
  ShowPendingInputError();
  EXPECT_EQ(Dialogs.Shown, QStringList{QStringLiteral("Error: Error:\rIn A: MIDI thru bytes lost")});
}

// Seeded rounds through the built-in ports and the whole input path: SysEx of 2 to 70,000 bytes
// handed to the port in pieces split at random points, clock bytes inside them, messages whose
// tail never came, and stops in the middle. Exactly the SysEx sent whole and not cut by a stop
// (or longer than 64 KiB) arrive valid, in order; every clock byte arrives on its own. More
// rounds with KELVARO_TORTURE_ROUNDS.
TEST_F(MidiInput, SysExTortureThroughTheBuiltInPorts)
{
  int rounds = 12;
  if (const char* more = std::getenv("KELVARO_TORTURE_ROUNDS"))
    rounds = std::max(1, std::atoi(more));
  SetUpDevices();
  OpenAndStart();
  for (int round = 0; round < rounds; ++round) {
    std::mt19937 random(uint32_t(round) * 40503u + 7);
    auto below = [&](uint32_t AMax) { return uint32_t(random() % AMax); };
    std::vector<TDynamicByteArray> whole;
    std::vector<bool> spoilt; // by a stop or its own size
    size_t clocks = 0;
    std::vector<TGot> got;
    auto take = [&] {
      for (TGot& g : Received())
        got.push_back(std::move(g));
    };
    // Until the port has handed on all it holds: a stop drops what is still on its way.
    auto drain = [&] {
      for (int idle = 0; idle < 3;) {
        const size_t before = got.size();
        const uint32_t pendingBefore = InA()->PendingSysExFilled();
        take();
        idle = got.size() == before && InA()->PendingSysExFilled() == pendingBefore ? idle + 1 : 0;
      }
    };
    TDynamicByteArray pending; // bytes for the port, handed on in random pieces
    auto flush = [&] {
      for (size_t at = 0; at < pending.size();) {
        const size_t size = std::min<size_t>(pending.size() - at, 1 + below(600));
        Services->InjectSysEx(0, TDynamicByteArray(pending.begin() + std::ptrdiff_t(at),
                                                   pending.begin() + std::ptrdiff_t(at + size)),
                              1);
        at += size;
        if (below(4) == 0)
          take(); // the main thread catches up now and then
      }
      pending.clear();
    };
    const int messages = 5 + int(below(30));
    for (int m = 0; m < messages; ++m) {
      const uint32_t length = 2 + (below(20) == 0 ? below(70000) : below(400));
      const TDynamicByteArray message = kelvaro::testing::RandomSysEx(random, length);
      const bool cutTail = below(8) == 0;
      const size_t keep = cutTail ? 1 + below(length - 1) : length;
      // A stop of the input in the middle of the message spoils it.
      // A stop drops what the port holds of an unfinished message, clock bytes too: only
      // messages that end before any stop get clock bytes.
      const size_t stopAt = below(10) == 0 ? 1 + below(uint32_t(keep)) : keep + 1;
      for (size_t i = 0; i < keep; ++i) {
        if (i == stopAt) {
          flush();
          drain();
          In->Stop();
          In->Start(nullptr);
        }
        pending.push_back(message[i]);
        if (i + 1 < keep && below(100) == 0 && stopAt > keep && !cutTail) {
          pending.push_back(0xF8);
          ++clocks;
        }
      }
      if (!cutTail) {
        whole.push_back(message);
        spoilt.push_back(stopAt < keep || length > TMidiInDevice::PendingSysExSize);
      }
    }
    flush();
    drain();
    In->Stop(); // what is still pending comes out, invalid
    In->Start(nullptr);
    take();

    std::vector<TDynamicByteArray> valid;
    size_t clocksSeen = 0;
    for (const TGot& g : got) {
      if (!g.Long) {
        EXPECT_EQ(g.Short.Status, 0xF8) << "round " << round;
        ++clocksSeen;
      } else if (!g.Invalid) {
        valid.push_back(g.Bytes);
      }
    }
    EXPECT_EQ(clocksSeen, clocks) << "round " << round;
    std::vector<TDynamicByteArray> expected;
    for (size_t i = 0; i < whole.size(); ++i)
      if (!spoilt[i])
        expected.push_back(whole[i]);
    ASSERT_EQ(valid.size(), expected.size()) << "round " << round;
    for (size_t i = 0; i < valid.size(); ++i)
      ASSERT_EQ(valid[i], expected[i]) << "round " << round << ", valid message " << i;
    EXPECT_EQ(Services->LostBytes(0), 0u) << "round " << round;
  }
}

TEST_F(MidiInput, StopInTheMiddleOfASysExDeliversItsStartInvalidAndTheRestDoesNotJoinIt)
{
  SetUpDevices();
  OpenAndStart();
  TDynamicByteArray cut(256, 0x22);
  cut[0] = 0xF0;
  Services->InjectSysEx(0, cut, 1);
  EXPECT_TRUE(Received().empty());
  In->Stop();
  In->Start(nullptr);
  // What came during the stop is gone: the rest of the message cannot make it whole.
  Services->InjectSysEx(0, {0x33, 0xF7}, 1);
  Services->InjectSysEx(0, SysEx(5), 1);
  const std::vector<TGot> got = Received();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].Bytes, cut);
  EXPECT_TRUE(got[0].Invalid);
  EXPECT_EQ(got[1].Bytes, (TDynamicByteArray{0x33, 0xF7}));
  EXPECT_TRUE(got[1].Invalid);
  EXPECT_EQ(got[2].Bytes, SysEx(5));
  EXPECT_FALSE(got[2].Invalid);
}

TEST_F(MidiInput, BuffersReturnedBeforeAStopAreNotHandledAfterTheNextStart)
{
  SetUpDevices();
  OpenAndStart();
  Services->InjectSysEx(0, SysEx(10), 1);
  Services->WaitUntilDelivered(); // posted, not yet handled on the main thread
  In->Stop();
  In->Start(nullptr);
  QCoreApplication::processEvents();
  EXPECT_TRUE(Reported.isEmpty()) << Reported.join(QLatin1Char('\n')).toStdString();
  Services->InjectSysEx(0, SysEx(8), 1);
  const std::vector<TGot> got = Received();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].Bytes, SysEx(8));
}

// ---------------------------------------------------------------- handlers and the drain

TEST_F(MidiInput, HandlersAreKeptOnceAndRemovedByIdentity)
{
  SetUpDevices();
  TReceiver other;
  In->AddMessageReceivedEvent(Receiver.Event()); // already there
  EXPECT_EQ(In->MessageReceivedEventCount(), 1);
  In->AddMessageReceivedEvent(other.Event());
  In->AddMessageReceivedEvent({&other, &TReceiver::Fail}); // same object, other function
  EXPECT_EQ(In->MessageReceivedEventCount(), 3);
  In->RemoveMessageReceivedEvent(Receiver.Event());
  EXPECT_EQ(In->MessageReceivedEventCount(), 2);
  In->RemoveMessageReceivedEvent(Receiver.Event()); // not there: nothing
  In->RemoveMessageReceivedEvent({&other, &TReceiver::Fail});
  EXPECT_EQ(In->MessageReceivedEventCount(), 1);

  In->Queue().AddShortRec(nullptr, 1, TMidiMessageRec::CreateStatus(0xFA));
  In->TransferMessages();
  EXPECT_TRUE(Receiver.Got.empty());
  EXPECT_EQ(other.Got.size(), 1u);
}

TEST_F(MidiInput, HandlersChangedDuringDispatch)
{
  SetUpDevices();
  TReceiver second, third, late;
  In->AddMessageReceivedEvent(second.Event());
  In->AddMessageReceivedEvent(third.Event());
  // On the first message the first handler removes the third and adds a late one.
  Receiver.OnReceived = [&] {
    if (Receiver.Got.size() == 1) {
      In->RemoveMessageReceivedEvent(third.Event());
      In->AddMessageReceivedEvent(late.Event());
    }
  };
  In->Queue().AddShortRec(nullptr, 1, TMidiMessageRec::CreateStatus(0xFA));
  In->Queue().AddShortRec(nullptr, 2, TMidiMessageRec::CreateStatus(0xFC));
  In->TransferMessages();
  EXPECT_EQ(Receiver.Got.size(), 2u);
  EXPECT_EQ(second.Got.size(), 2u);
  EXPECT_EQ(third.Got.size(), 0u);
  EXPECT_EQ(late.Got.size(), 2u); // read afresh: the new handler gets the message being dispatched
}

TEST_F(MidiInput, AHandlerRemovingItselfOrAnEarlierOneSkipsNobody)
{
  SetUpDevices();
  TReceiver second, third;
  In->AddMessageReceivedEvent(second.Event());
  In->AddMessageReceivedEvent(third.Event());
  // The second stops recording on the first message (as the monitor's "Stop" does), and on
  // the same message the first one goes too; the third still gets every message.
  second.OnReceived = [&] {
    In->RemoveMessageReceivedEvent(second.Event());
    In->RemoveMessageReceivedEvent(Receiver.Event());
  };
  In->Queue().AddShortRec(nullptr, 1, TMidiMessageRec::CreateStatus(0xFA));
  In->Queue().AddShortRec(nullptr, 2, TMidiMessageRec::CreateStatus(0xFC));
  In->TransferMessages();
  EXPECT_EQ(Receiver.Got.size(), 1u);
  EXPECT_EQ(second.Got.size(), 1u);
  EXPECT_EQ(third.Got.size(), 2u);
}

TEST_F(MidiInput, EachHandlerHasItsOwnErrorGuard)
{
  SetUpDevices();
  TReceiver failing, after;
  In->RemoveMessageReceivedEvent(Receiver.Event());
  In->AddMessageReceivedEvent({&failing, &TReceiver::Fail});
  In->AddMessageReceivedEvent(after.Event());
  In->Queue().AddShortRec(nullptr, 1, TMidiMessageRec::CreateStatus(0xFA));
  In->Queue().AddShortRec(nullptr, 2, TMidiMessageRec::CreateStatus(0xFB));
  In->TransferMessages();
  EXPECT_EQ(after.Got.size(), 2u);
  EXPECT_EQ(Reported, (QStringList{"Error: handler failed", "Error: handler failed"}));
}

TEST_F(MidiInput, NestedTransferReturnsAtOnce)
{
  SetUpDevices();
  int nestedSaw = -1;
  Receiver.OnReceived = [&] {
    if (Receiver.Got.size() == 1) {
      In->TransferMessages(); // a drain is running: nothing happens here
      nestedSaw = int(Receiver.Got.size());
    }
  };
  In->Queue().AddShortRec(nullptr, 1, TMidiMessageRec::CreateStatus(0xFA));
  In->Queue().AddShortRec(nullptr, 2, TMidiMessageRec::CreateStatus(0xFB));
  In->TransferMessages();
  EXPECT_EQ(nestedSaw, 1);
  EXPECT_EQ(Receiver.Got.size(), 2u);
}

TEST_F(MidiInput, RecordingKeepsDispatchedMessagesUntilStop)
{
  SetUpDevices();
  TMidiInMessageList recording;
  OpenAndStart(&recording);
  Services->InjectShort(0, TMidiMessageRec::CreateNoteOn(0, 60, 1).Lng(), 1);
  Services->InjectSysEx(1, SysEx(5), 1);
  Received();
  ASSERT_EQ(recording.Count(), 2);
  EXPECT_NE(dynamic_cast<TLongMidiInMessage*>(recording.Items(1)), nullptr);
  EXPECT_EQ(recording.Items(1)->MidiInDevice(), InB());

  Services->InjectShort(0, TMidiMessageRec::CreateNoteOn(0, 61, 1).Lng(), 1);
  Deliver();
  In->Stop(); // delivers what is left, still recorded, then recording ends
  EXPECT_EQ(recording.Count(), 3);
  In->Queue().AddShortRec(nullptr, 1, TMidiMessageRec::CreateStatus(0xFA));
  In->TransferMessages();
  EXPECT_EQ(recording.Count(), 3);
}

TEST_F(MidiInput, StopWithoutStartedDevicesStillDrains)
{
  SetUpDevices();
  In->Queue().AddLongMessage(std::make_unique<TLongMidiInMessage>(nullptr, 7, SysEx(4), false));
  In->Stop();
  ASSERT_EQ(Receiver.Got.size(), 1u);
  EXPECT_EQ(Receiver.Got[0].Tick, 7);
}

TEST_F(MidiInput, StopFromANestedLoopInsideAHandlerDoesNotWaitForTheDrain)
{
  SetUpDevices();
  OpenAndStart();
  Receiver.OnReceived = [&] {
    if (Receiver.Got.size() == 1)
      In->Stop(); // stands for a nested event loop that reaches MidiInOff
  };
  In->Queue().AddShortRec(nullptr, 1, TMidiMessageRec::CreateStatus(0xFA));
  In->Queue().AddShortRec(nullptr, 2, TMidiMessageRec::CreateStatus(0xFB));
  In->TransferMessages();
  EXPECT_EQ(Receiver.Got.size(), 2u); // the running drain delivered the rest
  EXPECT_FALSE(InA()->Running());
}

// ---------------------------------------------------------------- device states and errors

TEST_F(MidiInput, FailedStartLeavesBuffersPreparedUntilTheDeviceIsClosed)
{
  SetUpDevices();
  In->OpenEnabledDevices();
  Services->InDevice(1).StartResult = MidiErrorNotReady;
  try {
    In->Start(nullptr);
    FAIL() << "start succeeded";
  } catch (const EMidiInDevice& e) {
    EXPECT_EQ(e.Message().toStdString(), "Error: Cannot start MIDI input device In B\rThe device is busy; try again later.");
  }
  EXPECT_FALSE(InA()->Running());
  EXPECT_FALSE(InA()->SomeBufferPrepared()); // In A was started, so Stop reset it
  EXPECT_TRUE(InB()->SomeBufferPrepared());

  Services->InDevice(1).StartResult = MidiNoError;
  try {
    In->Start(nullptr);
    FAIL() << "start succeeded";
  } catch (const EMidiInDevice&) {
    FAIL() << "expected the device error without platform text";
  } catch (const EMidiDevice& e) {
    EXPECT_EQ(e.Message().toStdString(), "Error: Cannot start MIDI input: System Exclusive buffers not cleaned up");
  }

  EXPECT_TRUE(InA()->SomeBufferPrepared()); // prepared again before In B failed, never started

  In->CloseDevices(); // closing resets and unprepares
  EXPECT_FALSE(InA()->SomeBufferPrepared());
  EXPECT_FALSE(InB()->SomeBufferPrepared());
  In->OpenEnabledDevices();
  In->Start(nullptr);
  EXPECT_TRUE(InA()->Running());
  EXPECT_TRUE(InB()->Running());
  Services->InjectSysEx(1, SysEx(300), 1);
  EXPECT_EQ(Received().size(), 1u);
}

TEST_F(MidiInput, OpeningReportsEachFailingDeviceAndGoesOn)
{
  SetUpDevices();
  Services->InDevice(0).OpenResult = MidiErrorAllocated;
  In->OpenEnabledDevices();
  EXPECT_EQ(Reported, QStringList{QStringLiteral(
                          "Error: Cannot open MIDI input device In A\rThe device is already in use by another "
                          "program or port.")});
  EXPECT_FALSE(In->DeviceOpen(0));
  EXPECT_TRUE(In->DeviceOpen(1));
  EXPECT_FALSE(In->DeviceOpen(2));
}

TEST_F(MidiInput, PlatformErrorsCarryTheirTexts)
{
  SetUpDevices();
  In->OpenEnabledDevices();
  const struct {
    TMidiResult TVirtualMidiDevice::*Fault;
    std::function<void()> Action;
    const char* Text;
  } cases[] = {
      {&TVirtualMidiDevice::PrepareResult, [&] { InA()->PrepareBuffers(); },
       "Error: Error preparing MIDI input header\rAn invalid parameter was passed."},
      {&TVirtualMidiDevice::AddBufferResult, [&] { InA()->PrepareBuffers(); },
       "Error: Cannot add MIDI input buffer\rAn invalid parameter was passed."},
      {&TVirtualMidiDevice::ResetResult, [&] { InA()->Reset(); },
       "Error: Cannot reset MIDI input device In A\rAn invalid parameter was passed."},
      {&TVirtualMidiDevice::CloseResult, [&] { InA()->Close(); },
       "Error: Cannot close MIDI input device In A\rAn invalid parameter was passed."},
      // No text for the code: the lookup's own failure is named instead.
      {&TVirtualMidiDevice::ResetResult, [&] { InA()->Reset(); },
       "Error: Cannot reset MIDI input device In A\rCannot get MIDI input error message\rThe error number is "
       "unknown."},
  };
  int row = 0;
  for (const auto& c : cases) {
    Services->InDevice(0).*c.Fault = row == 4 ? TMidiResult(999) : TMidiResult(MidiErrorInvalidParameter);
    try {
      c.Action();
      ADD_FAILURE() << "no error in row " << row;
    } catch (const EMidiInDevice& e) {
      EXPECT_EQ(e.Message().toStdString(), c.Text) << row;
    }
    Services->InDevice(0).*c.Fault = MidiNoError;
    InA()->Close(); // back to a clean open device
    InA()->Open();
    ++row;
  }
  EXPECT_TRUE(InA()->IsOpen());
}

TEST_F(MidiInput, CloseKeepsTheHandleWhenItFails)
{
  SetUpDevices();
  OpenAndStart();
  Services->InDevice(0).CloseResult = MidiErrorUnspecified;
  EXPECT_THROW(InA()->Close(), EMidiInDevice);
  EXPECT_TRUE(InA()->IsOpen());
  EXPECT_FALSE(InA()->Running());
  Services->InDevice(0).CloseResult = MidiNoError;
  InA()->Close();
  EXPECT_FALSE(InA()->IsOpen());
}

TEST_F(MidiInput, UnreadableCapabilitiesFailTheList)
{
  TVirtualMidiDeviceTable table;
  table.Inputs = {VirtualPort(QStringLiteral("In A")), VirtualPort(QStringLiteral("In B"))};
  table.Inputs[1].CapsResult = MidiErrorNoDriver;
  Install(table);
  try {
    TMidiInDeviceList list;
    FAIL() << "list created";
  } catch (const EMidiInDevice& e) {
    EXPECT_EQ(e.Message().toStdString(),
              "Error: Cannot determine capabilities of MIDI input device with ID 1\rNo MIDI system is available for "
              "this device.");
  }
}

TEST_F(MidiInput, DestroyingARunningListStopsAndClosesEverything)
{
  SetUpDevices();
  TMidiInMessageList recording;
  OpenAndStart(&recording);
  Services->InjectShort(0, TMidiMessageRec::CreateNoteOn(0, 60, 1).Lng(), 1);
  Services->InjectSysEx(1, SysEx(600), 1);
  Services->WaitUntilDelivered();
  In.reset(); // delivers what was queued, then closes
  EXPECT_EQ(Receiver.Got.size(), 1u);
  EXPECT_EQ(recording.Count(), 1);
  EXPECT_TRUE(Reported.isEmpty()) << Reported.join(QLatin1Char('\n')).toStdString();
}

// A port that cannot be reset or closed stays open with the layer and may still call back; the
// list must not leave it a freed device to call (AddressSanitizer sees the difference).
TEST_F(MidiInput, APortThatCannotCloseNeverCallsAFreedDevice)
{
  SetUpDevices();
  OpenAndStart();
  Services->InDevice(0).ResetResult = MidiErrorNotReady;
  Services->InDevice(0).CloseResult = MidiErrorNotReady;
  In.reset();
  EXPECT_EQ(Reported.size(), 2) << Reported.join(QLatin1Char('\n')).toStdString();
  Services->InjectShort(0, TMidiMessageRec::CreateNoteOn(0, 60, 1).Lng(), 1);
  Services->InjectSysEx(0, SysEx(10), 1);
  Deliver();
  EXPECT_TRUE(Receiver.Got.empty());
  Services->InDevice(0).ResetResult = MidiNoError; // let the backend go at the end of the test
  Services->InDevice(0).CloseResult = MidiNoError;
}

// ---------------------------------------------------------------- enabling and names

TEST_F(MidiInput, DefaultEnablingLeavesTheMapperAndPipesOff)
{
  TVirtualMidiDeviceTable table;
  TVirtualMidiDevice mapper = VirtualPort(QStringLiteral("MIDI Mapper"));
  mapper.Mapper = true;
  table.Inputs = {mapper, VirtualPort(QStringLiteral("USB In")), VirtualPort(QStringLiteral("loopMIDI Port")),
                  VirtualPort(QStringLiteral("In From MIDI Yoke:  1")), VirtualPort(QStringLiteral("MIDI Yoke NT:  2"))};
  table.Inputs[4].ProductID = 3; // not counted by the Yoke NT check
  Install(table);
  In = std::make_unique<TMidiInDeviceList>();
  EXPECT_TRUE(In->HasPipes());
  In->EnableNonMappers(false);
  EXPECT_EQ(In->DevicesEnabled(), (std::vector<bool>{false, true, false, false, false}));
  EXPECT_EQ(In->GetEnabledMidiYokeNTDevices(), 0);
  In->EnableNonMappers(true);
  EXPECT_EQ(In->DevicesEnabled(), (std::vector<bool>{false, true, true, true, true}));
  EXPECT_EQ(In->GetEnabledMidiYokeNTDevices(), 1);
  EXPECT_EQ(In->DeviceIndexToDevice(1)->CapsStr().toStdString(),
            "Manufacturer: 0 (name unknown)\rProduct: 0\rVersion: 1.0\rName: USB In");
}

TEST_F(MidiInput, PersistedInputNameInADeviceBox)
{
  TVirtualMidiDeviceTable table;
  table.Inputs = {VirtualPort(QStringLiteral("Port A")), VirtualPort(QStringLiteral("Port B")),
                  VirtualPort(QStringLiteral("Port A"))};
  Install(table);
  In = std::make_unique<TMidiInDeviceList>();
  In->SetDevicesEnabled({true, false, true});

  QStringList items;
  int filled = -1;
  In->FillIndexedDeviceNameItems({1, QStringLiteral("Port A")}, items, filled);
  EXPECT_EQ(items, (QStringList{"[None]", "Port A", "DISABLED Port B", "Port A"}));
  EXPECT_EQ(filled, 3);
  In->FillIndexedDeviceNameItems({}, items, filled);
  EXPECT_EQ(filled, 0);
  In->FillIndexedDeviceNameItems({2, QStringLiteral("Port A")}, items, filled);
  EXPECT_EQ(items.size(), 5);
  EXPECT_EQ(items[4].toStdString(), "ABSENT Port A[3]");
  EXPECT_EQ(filled, 4);

  TIndexedDeviceName name{2, QStringLiteral("Port A")};
  In->ApplyIndexedDeviceNameItem(filled, filled, name); // unchanged selection keeps the absent name
  EXPECT_EQ(name, (TIndexedDeviceName{2, QStringLiteral("Port A")}));
  In->ApplyIndexedDeviceNameItem(filled, 3, name);
  EXPECT_EQ(name, (TIndexedDeviceName{1, QStringLiteral("Port A")}));
  In->ApplyIndexedDeviceNameItem(3, 2, name);
  EXPECT_EQ(name, (TIndexedDeviceName{0, QStringLiteral("Port B")}));
  In->ApplyIndexedDeviceNameItem(2, 0, name);
  EXPECT_EQ(name, TIndexedDeviceName());
}

TEST_F(MidiInput, EnabledDevicesChangedReopensTheEnabledSet)
{
  SetUpDevices();
  In->OpenEnabledDevices();
  In->SetDevicesEnabled({false, true});
  In->EnabledDevicesChanged();
  EXPECT_FALSE(InA()->IsOpen());
  EXPECT_TRUE(InB()->IsOpen());
  EXPECT_FALSE(InB()->Running());
}

TEST_F(MidiInput, AFillingQueueWakesTheMainThreadToDrainIt)
{
  SetUpDevices();
  OpenAndStart();
  const int quarter = In->Queue().Length() / 4;
  for (int i = 0; i < quarter - 1; ++i)
    Services->InjectShort(0, TMidiMessageRec::CreateStatus(0xF8).Lng(), uint32_t(i));
  Deliver();
  // Below a quarter the queue waits for the timer or the idle drain.
  EXPECT_TRUE(Receiver.Got.empty());

  // A burst: the callback wakes the main thread, whose events alone hand everything on.
  for (int i = 0; i < quarter; ++i)
    Services->InjectShort(1, TMidiMessageRec::CreateStatus(0xFE).Lng(), uint32_t(i));
  Deliver();
  ASSERT_EQ(Receiver.Got.size(), size_t(2 * quarter - 1));
  EXPECT_EQ(Receiver.Got.back().Device, InB());
  EXPECT_TRUE(In->Queue().Empty());
  EXPECT_FALSE(InputErrorPending());
}
