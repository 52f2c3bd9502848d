/*
 * Implements MIDI input: devices open platform input ports whose callback, on another thread,
 * counts each short message, puts it in a multi-producer ring queue and wakes the main thread once
 * the queue is a quarter full, while returned SysEx buffers reach the main thread through a small
 * per-device ring and an eventfd. On the main thread HandleReturnedBuffers takes returns across
 * ports in posting order, feeds their bytes to each device's assembler and hands the buffer back
 * to the layer; assembled messages join the same queue. TransferMessages drains the queue to every
 * registered handler and, while recording, into the message list. Start prepares buffers on every
 * open device before starting any, and Stop resets running devices last to first and then drains
 * what is left. Errors met on the callback thread are parked in one fixed text slot and shown
 * later by ShowPendingInputError.
 */
#include "midi/midi_in_devices.h"

#include "shell/errors.h"
#include "shell/user_dialogs.h"

#include <QSocketNotifier>
#include <QThread>
#include <algorithm>
#include <limits>

#include <sys/eventfd.h>
#include <unistd.h>

namespace kelvaro {

namespace {

// Ceiling for the callback's start-plus-timestamp sum.
constexpr TMachineTick kMaxTick = std::numeric_limits<TMachineTick>::max();

QString inErrorText(const QString& AMessage, TMidiResult AResult)
{
  QString text;
  // The lookup's own result decides which text follows the message.
  const TMidiResult lookup = MidiServices().InGetErrorText(AResult, text);
  if (lookup == MidiNoError)
    return AMessage + QLatin1Char('\r') + text;
  QString lookupText;
  MidiServices().InGetErrorText(lookup, lookupText); // once: a failure here is not looked up again
  // On a failed lookup the text names that failure instead of the original result.
  return AMessage + QLatin1Char('\r') + QStringLiteral("Cannot get MIDI input error message") +
         QLatin1Char('\r') + lookupText;
}

} // namespace

EMidiInDevice::EMidiInDevice(const QString& AMessage, TMidiResult AResult) : EMidiDevice(inErrorText(AMessage, AResult))
{
}

// ---------------------------------------------------------------- queue

TMidiInQueue::TMidiInQueue(int ALength)
    : FLength(std::max(ALength, 1)), FMessages(std::make_unique<TEntry[]>(size_t(FLength)))
{
}

TMidiInQueue::~TMidiInQueue()
{
  // Walks from the consumer's index while entries are ready, freeing long messages never removed;
  // short entries own no memory.
  for (uint64_t get = FGetIndex.load(std::memory_order_acquire);; ++get) {
    TEntry& entry = FMessages[size_t(get % uint64_t(FLength))];
    if (!entry.Ready.load(std::memory_order_acquire))
      break;
    // Taking ownership here frees the message when this iteration ends.
    std::unique_ptr<TLongMidiInMessage> dropped(entry.LongMessage);
    entry.Ready.store(false, std::memory_order_relaxed);
  }
}

template <typename TFill>
bool TMidiInQueue::Append(TFill AFill)
{
  // Claims a slot by compare-exchange on FPutIndex, fills it, then publishes it through Ready.
  uint64_t put = FPutIndex.load(std::memory_order_relaxed);
  do {
    // At most FLength - 1 claimed entries may be ahead of the consumer; the acquire pairs with
    // RemoveMessage's release, so a freed slot is really free.
    if (put - FGetIndex.load(std::memory_order_acquire) >= uint64_t(FLength - 1))
      return false;
    // A failed exchange means the other producer took the slot: try the next one.
  } while (!FPutIndex.compare_exchange_weak(put, put + 1, std::memory_order_relaxed, std::memory_order_relaxed));
  TEntry& entry = FMessages[size_t(put % uint64_t(FLength))];
  AFill(entry);
  // The release publishes the filled fields to the consumer's acquire load of Ready.
  entry.Ready.store(true, std::memory_order_release);
  return true;
}

bool TMidiInQueue::AddShortRec(TMidiInDevice* AMidiInDevice, TMachineTick ATicks, const TMidiMessageRec& ARec)
{
  // The entry is rebuilt whole, so nothing of an earlier message stays in the slot.
  return Append([&](TEntry& AEntry) {
    AEntry.MessageType = dmimrtShort;
    AEntry.Short_MidiInDevice = AMidiInDevice;
    AEntry.TimedShortMessage = {ATicks, ARec};
    AEntry.LongMessage = nullptr;
  });
}

bool TMidiInQueue::AddLongMessage(std::unique_ptr<TLongMidiInMessage> AMessage)
{
  return Append([&](TEntry& AEntry) {
    AEntry.MessageType = dmimrtLong;
    AEntry.Short_MidiInDevice = nullptr;
    // On a full queue Append returns before the fill runs, so AMessage still owns the message and
    // frees it.
    AEntry.LongMessage = AMessage.release();
  });
}

bool TMidiInQueue::Empty() const
{
  const uint64_t get = FGetIndex.load(std::memory_order_relaxed);
  // Reads only the slot at the consumer index: a slot claimed but not yet published counts as
  // empty.
  return !FMessages[size_t(get % uint64_t(FLength))].Ready.load(std::memory_order_acquire);
}

bool TMidiInQueue::FillingUp() const
{
  // Relaxed: a stale index only moves the moment of the wake-up a little.
  const uint64_t put = FPutIndex.load(std::memory_order_relaxed);
  const uint64_t get = FGetIndex.load(std::memory_order_relaxed);
  // put >= get guards against stale relaxed loads where get outruns put and the unsigned
  // difference wraps; with 4096 entries the answer is true from 1024 outstanding.
  return put - get >= uint64_t(FLength / 4) && put >= get;
}

std::unique_ptr<TMidiInMessage> TMidiInQueue::RemoveMessage()
{
  const uint64_t get = FGetIndex.load(std::memory_order_relaxed); // only the consumer moves it
  TEntry& entry = FMessages[size_t(get % uint64_t(FLength))];
  // Empty, or its producer is still writing it: the entries behind it wait their turn.
  if (!entry.Ready.load(std::memory_order_acquire))
    return nullptr;
  std::unique_ptr<TMidiInMessage> result;
  // Short entries are turned into a new message object on the main thread, so the callback thread
  // allocates nothing for them.
  if (entry.MessageType == dmimrtShort) {
    result = std::make_unique<TShortMidiInMessage>(entry.Short_MidiInDevice, entry.TimedShortMessage.T,
                                                   entry.TimedShortMessage.MMR);
  } else {
    result.reset(entry.LongMessage);
    entry.LongMessage = nullptr;
  }
  // Ready is cleared before the index moves; the release on FGetIndex lets a producer that sees
  // the new index reuse the slot.
  entry.Ready.store(false, std::memory_order_relaxed);
  FGetIndex.store(get + 1, std::memory_order_release);
  return result;
}

// ---------------------------------------------------------------- deferred input error

namespace {

// 0 none, 1 pending, 2 on screen. While the raising thread writes the text the state is
// kWriting, so the main thread never reads a half-written text.
constexpr int kWriting = 3;
// Shared by every device: while one error is pending or shown, later ones are dropped.
std::atomic<int> deferredErrorState{0};
// Fixed storage, so the callback thread can write an error without allocating.
char deferredErrorText[256];

} // namespace

void RaiseDeferredInputError(const char* AText)
{
  int expected = 0;
  // Acquire: the main thread's reading of the previous text is over before we overwrite it.
  if (!deferredErrorState.compare_exchange_strong(expected, kWriting, std::memory_order_acquire))
    return;
  size_t length = 0;
  // Copies at most 255 bytes and always terminates, so a longer text is cut.
  for (; length < sizeof(deferredErrorText) - 1 && AText[length] != '\0'; ++length)
    deferredErrorText[length] = AText[length];
  deferredErrorText[length] = '\0';
  deferredErrorState.store(1, std::memory_order_release); // publishes the text
}

bool InputErrorPending()
{
  return deferredErrorState.load(std::memory_order_acquire) == 1;
}

void ShowPendingInputError()
{
  int expected = 1;
  // Only a pending error is shown; state 2 keeps new errors out while the dialog is up.
  if (!deferredErrorState.compare_exchange_strong(expected, 2, std::memory_order_acquire))
    return;
  const QString text = QString::fromUtf8(deferredErrorText);
  struct TFreeSlot {
    // The guard frees the slot even when ShowError throws, and only after it returns.
    ~TFreeSlot() { deferredErrorState.store(0, std::memory_order_release); }
  } freeSlot;
  UserDialogs().ShowError(QStringLiteral("Error:") + QLatin1Char('\r') + text);
}

// ---------------------------------------------------------------- device

TMidiInDevice::TMidiInDevice(TMidiInDeviceList& AList, int ADeviceIndex, uint32_t AID)
    : TMidiDevice(ADeviceIndex), FList(AList), FID(AID), FSysEx(std::make_unique<TSysExArea>()),
      FAssembler(static_cast<TMidiInAssembler::TTarget&>(*this), PendingSysExSize)
{
  // Capabilities are read once here; a failure leaves no device to add.
  const TMidiResult result = MidiServices().InGetDevCaps(AID, FCaps);
  if (result != MidiNoError)
    throw EMidiInDevice(
        QStringLiteral("Cannot determine capabilities of MIDI input device with ID ") + QString::number(AID), result);
  for (int i = 0; i < SysExBufferCount; ++i) {
    // Each buffer records its owner and slot number; the callback finds the buffer through the
    // header's User field and posts the number.
    FSysEx->Buffers[size_t(i)].Device = this;
    FSysEx->Buffers[size_t(i)].Index = uint8_t(i);
  }
  auto prepare = [this](std::array<char, 256>& AText, const QString& AWhat) {
    // Built now on the main thread because the callback thread must not allocate.
    const QByteArray text = (DeviceName() + AWhat).toUtf8();
    // Copies at most 255 bytes, never touching the last byte of the array.
    std::copy_n(text.constData(), std::min<qsizetype>(text.size(), qsizetype(AText.size()) - 1), AText.begin());
  };
  prepare(FSysExLostText, QStringLiteral(": System Exclusive bytes lost"));
  prepare(FPortGoneText, QStringLiteral(": the MIDI system dropped the port"));
  prepare(FThruLostText, QStringLiteral(": MIDI thru bytes lost"));
}

TMidiInDevice::~TMidiInDevice()
{
  try {
    // Errors are reported rather than thrown out of a destructor.
    Close();
  } catch (const std::exception& e) {
    ApplicationHandleException(e);
  }
}

bool TMidiInDevice::SomeBufferPrepared() const
{
  return std::any_of(FSysEx->Buffers.begin(), FSysEx->Buffers.end(),
                     [](const TMidiInSysExBuffer& ABuffer) { return ABuffer.Prepared; });
}

QString TMidiInDevice::CapsStr() const
{
  return CommonCapsStr(FCaps.ManufacturerID, FCaps.ProductID, FCaps.DriverVersion, FCaps.ProductName);
}

void TMidiInDevice::Open()
{
  // Opening an open device does nothing.
  if (IsOpen())
    return;
  TMidiInHandle handle = 0;
  // The device pointer is passed as the instance, so the static callback can find the device.
  const TMidiResult result =
      MidiServices().InOpen(handle, FID, &TMidiInDevice::MidiInCallback, reinterpret_cast<uintptr_t>(this));
  if (result != MidiNoError) {
    FHandle = 0;
    throw EMidiInDevice(QStringLiteral("Cannot open MIDI input device ") + DeviceName(), result);
  }
  FHandle = handle;
}

void TMidiInDevice::PrepareAndAddBuffer(TMidiInSysExBuffer& ABuffer)
{
  // The header is rebuilt on every add: BytesRecorded and Flags from the last return are cleared,
  // and User points back at the buffer.
  ABuffer.Header.Data = ABuffer.Data.data();
  ABuffer.Header.BufferLength = SysExBufferSize;
  ABuffer.Header.BytesRecorded = 0;
  ABuffer.Header.User = reinterpret_cast<uintptr_t>(&ABuffer);
  ABuffer.Header.Flags = 0;
  TMidiResult result = MidiServices().InPrepareHeader(FHandle, &ABuffer.Header);
  if (result != MidiNoError)
    throw EMidiInDevice(QStringLiteral("Error preparing MIDI input header"), result);
  // Set before the add, so a buffer whose add fails still counts as prepared and is unprepared in
  // Reset.
  ABuffer.Prepared = true;
  result = MidiServices().InAddBuffer(FHandle, &ABuffer.Header);
  if (result != MidiNoError)
    throw EMidiInDevice(QStringLiteral("Cannot add MIDI input buffer"), result);
}

void TMidiInDevice::UnprepareBuffer(TMidiInSysExBuffer& ABuffer)
{
  const TMidiResult result = MidiServices().InUnprepareHeader(FHandle, &ABuffer.Header);
  if (result != MidiNoError)
    throw EMidiInDevice(QStringLiteral("Error unpreparing MIDI input header"), result);
  ABuffer.Prepared = false;
}

void TMidiInDevice::PrepareBuffers()
{
  // A buffer still prepared from an earlier run means a reset did not finish; start is refused
  // rather than preparing it twice.
  if (SomeBufferPrepared())
    throw EMidiDevice(QStringLiteral("Cannot start MIDI input: System Exclusive buffers not cleaned up"));
  // A throw stops the loop, leaving the earlier buffers prepared and added.
  for (TMidiInSysExBuffer& buffer : FSysEx->Buffers)
    PrepareAndAddBuffer(buffer);
}

void TMidiInDevice::Start()
{
  // Taken just before InStart: the callback adds each message's timestamp, counted from the start,
  // to this tick.
  FStartTick.store(MachineTick(), std::memory_order_relaxed);
  const TMidiResult result = MidiServices().InStart(FHandle);
  if (result != MidiNoError)
    throw EMidiInDevice(QStringLiteral("Cannot start MIDI input device ") + DeviceName(), result);
  // Running only after a successful start; the callback ignores everything until then.
  FRunning.store(true, std::memory_order_release);
}

void TMidiInDevice::Reset()
{
  // First, so that the callback ignores the buffers the reset returns.
  FRunning.store(false, std::memory_order_release);
  // The reset returns the added buffers to the layer, which the callback now ignores.
  const TMidiResult result = MidiServices().InReset(FHandle);
  if (result != MidiNoError)
    throw EMidiInDevice(QStringLiteral("Cannot reset MIDI input device ") + DeviceName(), result);
  // Returns posted before the reset would name buffers that a later start re-adds: forget them.
  FReturnedGet.store(FReturnedPut.load(std::memory_order_acquire), std::memory_order_release);
  // The bytes of a SysEx the stop cut must not join the first ones after the next start.
  FAssembler.Cut();
  // Only prepared buffers are unprepared, so a reset after a failed prepare still works.
  for (TMidiInSysExBuffer& buffer : FSysEx->Buffers)
    if (buffer.Prepared)
      UnprepareBuffer(buffer);
}

void TMidiInDevice::Close()
{
  if (!IsOpen())
    return;
  // Reset comes first, so the buffers are back and unprepared before the handle closes.
  Reset();
  const TMidiResult result = MidiServices().InClose(FHandle);
  if (result != MidiNoError)
    throw EMidiInDevice(QStringLiteral("Cannot close MIDI input device ") + DeviceName(), result);
  // A failed close throws before this line, so the device stays open and keeps its handle.
  FHandle = 0;
}

void TMidiInDevice::AssembledSysEx(const uint8_t* ABytes, uint32_t ACount, bool AInvalid)
{
  // Assembled messages are stamped with the time they are completed on the main thread, not with
  // the layer's timestamp.
  const TMachineTick tick = MachineTick();
  TransferredExclusiveMessages().AddTransfer(tick);
  // The thru output counts the same traffic, when one is mapped and open.
  if (TMidiOutDevice* thru = FList.ThruOutDevice(DeviceIndex()))
    thru->TransferredExclusiveMessages().AddTransfer(tick);
  // The bytes are copied into the message, so the assembler can reuse its storage.
  auto message = std::make_unique<TLongMidiInMessage>(this, tick, TDynamicByteArray(ABytes, ABytes + ACount), AInvalid);
  // A full queue frees the message and counts it as lost.
  if (!FList.FQueue.AddLongMessage(std::move(message))) {
    FQueueFullLosses.fetch_add(1, std::memory_order_relaxed);
    RaiseDeferredInputError("Cannot store MIDI System Exclusive input message");
  }
}

void TMidiInDevice::AssembledShort(const TMidiMessageRec& AMessage)
{
  const TMachineTick tick = MachineTick();
  CountShortMessage(AMessage.Status, tick);
  if (TMidiOutDevice* thru = FList.ThruOutDevice(DeviceIndex()))
    thru->CountShortMessage(AMessage.Status, tick);
  if (!FList.FQueue.AddShortRec(this, tick, AMessage)) {
    FQueueFullLosses.fetch_add(1, std::memory_order_relaxed);
    RaiseDeferredInputError("Cannot store short MIDI input message");
  }
}

void TMidiInDevice::BufferReturned(int AIndex)
{
  // Returns for a device not running are ignored, because Reset unprepares those buffers itself.
  if (AIndex < 0 || AIndex >= SysExBufferCount || !Running())
    return;
  TMidiInSysExBuffer& buffer = FSysEx->Buffers[size_t(AIndex)];
  UnprepareBuffer(buffer);
  // Reading waits until the buffer is unprepared; the count is capped at the buffer size, and the
  // assembler joins a message split across buffers.
  FAssembler.Add(buffer.Data.data(), std::min(buffer.Header.BytesRecorded, SysExBufferSize), buffer.Error);
  // The same buffer goes straight back to the layer for more input.
  PrepareAndAddBuffer(buffer);
}

void TMidiInDevice::MidiInCallback(TMidiInHandle /*AHandle*/, uint32_t AMessage, uintptr_t AInstance,
                                   uintptr_t AParam1, uintptr_t AParam2) noexcept
{
  auto* device = reinterpret_cast<TMidiInDevice*>(AInstance);
  // Acquire pairs with the release in Start, so FStartTick is visible whenever running is seen.
  if (!device || !device->FRunning.load(std::memory_order_acquire))
    return;
  switch (AMessage) {
  case MimData: {
    const TMachineTick start = device->FStartTick.load(std::memory_order_relaxed);
    const uint64_t stamp = AParam2;
    // AParam2 counts milliseconds from the start; start 1000 and stamp 250 give 1250, and the sum
    // saturates instead of overflowing.
    const TMachineTick tick = stamp > uint64_t(kMaxTick - start) ? kMaxTick : start + TMachineTick(stamp);
    TMidiMessageRec message;
    message.SetLng(uint32_t(AParam1));
    device->CountShortMessage(message.Status, tick);
    if (TMidiOutDevice* thru = device->FList.ThruOutDevice(device->DeviceIndex()))
      thru->CountShortMessage(message.Status, tick);
    // Counting happens before queueing, so a lost message still shows in the traffic gauges.
    if (!device->FList.FQueue.AddShortRec(device, tick, message)) {
      device->FQueueFullLosses.fetch_add(1, std::memory_order_relaxed);
      RaiseDeferredInputError("Cannot store short MIDI input message");
    } else if (device->FList.FQueue.FillingUp())
      device->FList.WakeForDrain();
    break;
  }
  case MimLongData:
  case MimLongError: {
    const auto* header = reinterpret_cast<const TMidiHeader*>(AParam1);
    // A header without the back pointer is not one of this device's buffers.
    if (!header || !header->User)
      break;
    auto* buffer = reinterpret_cast<TMidiInSysExBuffer*>(header->User);
    // The error flag is written before the post, whose release store publishes it to the main
    // thread.
    buffer->Error = AMessage == MimLongError;
    device->PostBufferReturned(buffer->Index);
    break;
  }
  case MimSysExLost:
    device->FSysExLosses.fetch_add(1, std::memory_order_relaxed);
    // The text was built in the constructor, so nothing is allocated here.
    RaiseDeferredInputError(device->FSysExLostText.data());
    break;
  case MimPortGone:
    RaiseDeferredInputError(device->FPortGoneText.data());
    break;
  case MimThruLost:
    device->FThruLosses.fetch_add(1, std::memory_order_relaxed);
    RaiseDeferredInputError(device->FThruLostText.data());
    break;
  default: // invalid short messages, open and close notices
    break;
  }
}

void TMidiInDevice::PostBufferReturned(uint8_t AIndex) noexcept
{
  // The layer calls back for one port from one thread at a time, so this is the only producer.
  const uint32_t put = FReturnedPut.load(std::memory_order_relaxed);
  // The acquire on FReturnedGet ensures the main thread has finished reading a slot before it is
  // overwritten.
  if (put - FReturnedGet.load(std::memory_order_acquire) >= uint32_t(SysExBufferCount))
    return; // cannot happen: a buffer is in the ring at most once
  // A list-wide sequence number, so the main thread can order returns across ports.
  const uint64_t posted = FList.FReturnsPosted.fetch_add(1, std::memory_order_relaxed);
  FSysEx->Returned[put % SysExBufferCount] = {posted, AIndex};
  // The release publishes the entry to NextReturned's acquire load.
  FReturnedPut.store(put + 1, std::memory_order_release);
  FList.WakeForReturnedBuffers();
}

bool TMidiInDevice::NextReturned(uint64_t& APosted) const
{
  const uint32_t get = FReturnedGet.load(std::memory_order_relaxed);
  // Equal indices mean nothing is waiting.
  if (get == FReturnedPut.load(std::memory_order_acquire))
    return false;
  APosted = FSysEx->Returned[get % SysExBufferCount].Posted;
  return true;
}

void TMidiInDevice::TakeReturnedBuffer()
{
  const uint32_t get = FReturnedGet.load(std::memory_order_relaxed);
  const uint8_t index = FSysEx->Returned[get % SysExBufferCount].Index;
  // The slot is freed before handling, because BufferReturned re-adds the buffer and its next
  // return needs a free slot.
  FReturnedGet.store(get + 1, std::memory_order_release);
  try {
    BufferReturned(index);
  } catch (const std::exception& e) {
    // A failing buffer is reported, and HandleReturnedBuffers goes on with the other returns.
    ApplicationHandleException(e);
  }
}

// ---------------------------------------------------------------- list

// Wakes the main thread for returned buffers. The callback thread only adds to an eventfd (one
// system call: no allocation, no lock); a socket notifier of the main thread reads it back. One
// wake-up stands for any number of returns.
class TMidiInDeviceList::TNotifier {
public:
  // Non-blocking, so the read in the notifier and the write in Wake never stall.
  explicit TNotifier(TMidiInDeviceList& AList) : FFd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC))
  {
    if (FFd < 0)
      throw EError(QStringLiteral("Cannot create the MIDI input notification"));
    FNotifier = std::make_unique<QSocketNotifier>(FFd, QSocketNotifier::Read);
    // Runs on the main thread whenever the eventfd becomes readable.
    QObject::connect(FNotifier.get(), &QSocketNotifier::activated, FNotifier.get(), [this, &AList] {
      uint64_t count = 0;
      [[maybe_unused]] const ssize_t got = ::read(FFd, &count, sizeof(count)); // back to unreadable
      // Buffers are handled before the drain, so assembled messages join the queue first.
      AList.HandleReturnedBuffers();
      // A burst of short messages would overflow the queue before the next timer tick.
      if (AList.FDrainWanted.exchange(false, std::memory_order_acq_rel))
        AList.TransferMessages();
    });
  }
  ~TNotifier()
  {
    // The notifier goes first, so it no longer watches the descriptor when it is closed.
    FNotifier.reset();
    ::close(FFd);
  }
  TNotifier(const TNotifier&) = delete;
  TNotifier& operator=(const TNotifier&) = delete;

  // Callback thread.
  void Wake() noexcept
  {
    // Fails only when the count is about to overflow, and then the main thread is woken anyway.
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t put = ::write(FFd, &one, sizeof(one));
  }

private:
  int FFd;
  std::unique_ptr<QSocketNotifier> FNotifier;
};

TMidiInDeviceList::TDeviceCount TMidiInDeviceList::CountDevices()
{
  TMidiInCaps caps;
  // The mapper counts only when it answers a capabilities query.
  const bool mapper = MidiServices().InGetDevCaps(MidiMapperID, caps) == MidiNoError;
  const uint64_t count = uint64_t(MidiServices().InGetNumDevs()) + (mapper ? 1 : 0);
  // The count must fit the int positions the list uses.
  if (count > uint64_t(std::numeric_limits<int32_t>::max()))
    throw EError(QStringLiteral("Too many MIDI input devices"));
  return {int(count), mapper};
}

TMidiInDeviceList::TMidiInDeviceList() : TMidiInDeviceList(CountDevices()) {}

// The queue holds QueueEntriesPerDevice entries per device, capped at the largest int; an empty
// list still gets one entry from the queue's minimum.
TMidiInDeviceList::TMidiInDeviceList(TDeviceCount ADevices)
    : TMidiDeviceList(ADevices.Count),
      FQueue(int(std::min<int64_t>(int64_t(ADevices.Count) * QueueEntriesPerDevice, std::numeric_limits<int>::max()))),
      FNotifier(std::make_unique<TNotifier>(*this))
{
  // The mapper takes position 0, so with a mapper, platform id 0 sits at position 1.
  if (ADevices.Mapper)
    Add(std::make_unique<TMidiInDevice>(*this, 0, MidiMapperID));
  for (uint32_t id = 0; Count() < ADevices.Count; ++id)
    Add(std::make_unique<TMidiInDevice>(*this, Count(), id));
}

TMidiInDeviceList::~TMidiInDeviceList()
{
  try {
    // Each step is tried on its own, so a failed stop does not keep the devices from closing.
    Stop();
  } catch (const std::exception& e) {
    ApplicationHandleException(e);
  }
  try {
    CloseDevices();
  } catch (const std::exception& e) {
    ApplicationHandleException(e);
  }
  // The devices go before the queue and the notifier they use. A device whose port failed to
  // close may still be called back by the layer: it stays alive, not running, for the rest of
  // the run, so that the callback finds it and ignores what comes.
  for (int i = 0; i < Count(); ++i)
    DeviceIndexToDevice(i)->FRunning.store(false, std::memory_order_release);
  // Never deleted: devices placed here outlive the list and are not destroyed at program end.
  static auto* const unclosed = new std::vector<std::unique_ptr<TMidiDevice>>;
  for (int i = LastIndex(); i >= 0; --i)
    if (DeviceIndexToDevice(i)->IsOpen())
      unclosed->push_back(Extract(DeviceIndexToDevice(i)));
  FreeObjectsAndSetCount0();
}

void TMidiInDeviceList::SetMidiThru(const std::vector<int>* AThruTable, const TMidiOutDeviceList* AOutDevices)
{
  // Both pointers are kept, not owned; the callback thread reads them through ThruOutDevice.
  FThruTable = AThruTable;
  FThruOutDevices = AOutDevices;
}

TMidiOutDevice* TMidiInDeviceList::ThruOutDevice(int ADeviceIndex) const
{
  // Any missing table or list, or a position outside the table, means no thru output.
  if (!FThruTable || !FThruOutDevices || ADeviceIndex < 0 || size_t(ADeviceIndex) >= FThruTable->size())
    return nullptr;
  TMidiOutDevice* device = FThruOutDevices->DeviceIndexToDevice((*FThruTable)[size_t(ADeviceIndex)]);
  // Only an open output counts as a thru target.
  return device && device->IsOpen() ? device : nullptr;
}

void TMidiInDeviceList::EnableNonMappers(bool APipes)
{
  for (int i = 0; i < Count(); ++i) {
    TMidiInDevice* device = DeviceIndexToDevice(i);
    // Mappers are always disabled, and pipes are enabled only when APipes is true.
    device->SetEnabled(!device->IsMapper() && (APipes || !IsInputPipe(device->DeviceName())));
  }
}

bool TMidiInDeviceList::HasPipes() const
{
  for (int i = 0; i < Count(); ++i)
    if (IsInputPipe(DeviceIndexToDevice(i)->DeviceName()))
      return true;
  return false;
}

int TMidiInDeviceList::GetEnabledMidiYokeNTDevices() const
{
  int count = 0;
  for (int i = 0; i < Count(); ++i) {
    const TMidiInDevice* device = DeviceIndexToDevice(i);
    const QString name = device->DeviceName().toUpper();
    // Counts enabled inputs with manufacturer and product ID 0 whose upper-case name starts with
    // one of two prefixes.
    if (device->Enabled() && device->Caps().ManufacturerID == 0 && device->Caps().ProductID == 0 &&
        (name.startsWith(QStringLiteral("IN FROM MIDI YOKE: ")) || name.startsWith(QStringLiteral("MIDI YOKE NT: "))))
      ++count;
  }
  return count;
}

void TMidiInDeviceList::AddMessageReceivedEvent(const TMidiInMessageReceivedEvent& AOnMessageReceived)
{
  // A handler already registered is not added twice, so it is called once per message.
  if (std::find(FOnMessageReceived.begin(), FOnMessageReceived.end(), AOnMessageReceived) == FOnMessageReceived.end())
    FOnMessageReceived.push_back(AOnMessageReceived);
}

void TMidiInDeviceList::RemoveMessageReceivedEvent(const TMidiInMessageReceivedEvent& AOnMessageReceived)
{
  // Searches from the end and removes the last equal entry only.
  for (size_t i = FOnMessageReceived.size(); i-- > 0;) {
    if (FOnMessageReceived[i] == AOnMessageReceived) {
      FOnMessageReceived.erase(FOnMessageReceived.begin() + std::ptrdiff_t(i));
      // With handlers A, B, C and B running at index 1, removing A moves B to 0; the index steps
      // back to 0, so Drain's increment lands on C and no handler is skipped.
      if (FDispatchIndex >= 0 && std::ptrdiff_t(i) <= FDispatchIndex)
        --FDispatchIndex;
      return;
    }
  }
}

void TMidiInDeviceList::OpenEnabledDevices()
{
  for (int i = 0; i < Count(); ++i) {
    TMidiInDevice* device = DeviceIndexToDevice(i);
    if (!device->Enabled())
      continue;
    try {
      // Only EMidiInDevice errors are reported per device; the other devices still open.
      device->Open();
    } catch (const EMidiInDevice& e) {
      ApplicationHandleException(e);
    }
  }
}

void TMidiInDeviceList::EnabledDevicesChanged()
{
  CloseDevices();
  // Waits 100 ms between closing and reopening.
  QThread::msleep(100);
  OpenEnabledDevices();
}

void TMidiInDeviceList::PrepareStart(TMidiInMessageList* AMessages)
{
  // Set before preparing, so messages drained from here on are recorded.
  FRecordingMessages = AMessages;
  for (int i = 0; i < Count(); ++i)
    if (DeviceIndexToDevice(i)->IsOpen())
      DeviceIndexToDevice(i)->PrepareBuffers();
}

void TMidiInDeviceList::ActualStart()
{
  for (int i = 0; i < Count(); ++i)
    if (DeviceIndexToDevice(i)->IsOpen())
      DeviceIndexToDevice(i)->Start();
}

void TMidiInDeviceList::Start(TMidiInMessageList* AMessages)
{
  try {
    // Buffers are prepared on every open device before any device starts.
    PrepareStart(AMessages);
    ActualStart();
  } catch (...) {
    // On any failure the running devices are stopped before the error goes on.
    Stop();
    throw;
  }
}

void TMidiInDeviceList::StartWorkingDevices()
{
  // Working without recording: drained messages go only to the handlers.
  FRecordingMessages = nullptr;
  auto closeFailed = [](TMidiInDevice* ADevice, const std::exception& AError) {
    ApplicationHandleException(AError);
    try {
      // Reset only when the device already runs; Close resets it anyway.
      if (ADevice->Running())
        ADevice->Reset();
      ADevice->Close();
    } catch (const std::exception& e) {
      ApplicationHandleException(e);
    }
  };
  // All buffers are prepared before any device starts; a device failing either pass is reported
  // and closed while the others go on.
  for (int i = 0; i < Count(); ++i) {
    TMidiInDevice* device = DeviceIndexToDevice(i);
    if (!device->IsOpen())
      continue;
    try {
      device->PrepareBuffers();
    } catch (const EMidi& e) {
      closeFailed(device, e);
    }
  }
  for (int i = 0; i < Count(); ++i) {
    TMidiInDevice* device = DeviceIndexToDevice(i);
    if (!device->IsOpen())
      continue;
    try {
      device->Start();
    } catch (const EMidi& e) {
      closeFailed(device, e);
    }
  }
}

void TMidiInDeviceList::Stop()
{
  struct TEndRecording {
    TMidiInDeviceList& List;
    // Recording ends when Stop returns, even when a reset throws.
    ~TEndRecording() { List.FRecordingMessages = nullptr; }
  } endRecording{*this};
  // Last to first, as CloseDevices does.
  for (int i = LastIndex(); i >= 0; --i)
    if (DeviceIndexToDevice(i)->Running())
      DeviceIndexToDevice(i)->Reset();
  // A drain in progress lies below us on this thread's stack (Stop was reached from a nested
  // event loop inside a handler): it cannot end while we wait, and it delivers what is left
  // itself when it resumes.
  if (FTransferringMessages)
    return;
  // Delivers what the queue still holds, including messages assembled from the buffers the resets
  // returned.
  TransferMessages();
}

void TMidiInDeviceList::TransferMessages()
{
  // The flag guards against nested calls from a handler running its own event loop.
  if (FTransferringMessages)
    return;
  FTransferringMessages = true;
  struct TEndTransfer {
    bool& Flag;
    // Cleared even when a handler's error escapes the drain.
    ~TEndTransfer() { Flag = false; }
  } endTransfer{FTransferringMessages};
  Drain();
}

void TMidiInDeviceList::Drain()
{
  while (std::unique_ptr<TMidiInMessage> message = FQueue.RemoveMessage()) {
    // Read afresh at each step: handlers may register or remove handlers (a removal adjusts
    // FDispatchIndex).
    for (FDispatchIndex = 0; FDispatchIndex < std::ptrdiff_t(FOnMessageReceived.size()); ++FDispatchIndex) {
      // Copied, so removing this handler from the vector during its own call does not destroy the
      // running handler.
      const TMidiInMessageReceivedEvent handler = FOnMessageReceived[size_t(FDispatchIndex)];
      try {
        handler(*message);
      } catch (const std::exception& e) {
        ApplicationHandleException(e);
      }
    }
    FDispatchIndex = -1;
    // Handlers see the message before the recording list takes ownership of it.
    if (FRecordingMessages)
      FRecordingMessages->Add(std::move(message));
  }
}

void TMidiInDeviceList::WakeForDrain() noexcept
{
  // The flag is set before the wake, so the notifier finds it after the eventfd is read.
  FDrainWanted.store(true, std::memory_order_release);
  WakeForReturnedBuffers();
}

void TMidiInDeviceList::WakeForReturnedBuffers() noexcept
{
  // The exchange pairs with the one in HandleReturnedBuffers: a return published after the main
  // thread took the flag finds it false and posts again; one published before it is seen.
  if (!FWakePending.exchange(true, std::memory_order_acq_rel))
    FNotifier->Wake();
}

void TMidiInDeviceList::HandleReturnedBuffers()
{
  // Cleared before the loop, so returns posted while the loop runs ask for another wake-up.
  FWakePending.exchange(false, std::memory_order_acq_rel);
  // Across the ports in posting order: the oldest waiting return first.
  for (;;) {
    TMidiInDevice* oldest = nullptr;
    uint64_t oldestPosted = 0;
    for (int i = 0; i < Count(); ++i) {
      TMidiInDevice* device = DeviceIndexToDevice(i);
      uint64_t posted = 0;
      // Picks the smallest sequence number among the ports' next returns: ports with returns 5 and
      // 3 waiting give port 3's first.
      if (device->NextReturned(posted) && (!oldest || posted < oldestPosted)) {
        oldest = device;
        oldestPosted = posted;
      }
    }
    if (!oldest)
      return;
    // One return per pass, because handling it can post new returns on any port.
    oldest->TakeReturnedBuffer();
  }
}

void TMidiInDeviceList::FillIndexedDeviceNameItems(const TIndexedDeviceName& AName, QStringList& AItems,
                                                   int& AItemIndex) const
{
  // Items: "[None]" at 0, devices from 1 on, and an absent entry at the end when the named device
  // is missing.
  DeviceNamesToStrings(true, true, AItems);
  if (AName.Index == -1) {
    AItemIndex = 0;
    return;
  }
  const int deviceIndex = IndexedNameToDeviceIndex(AName);
  if (deviceIndex >= 0) {
    // Item positions are one more than device positions because of the "[None]" entry.
    AItemIndex = deviceIndex + 1;
    return;
  }
  AItems << AName.AbsentStr();
  AItemIndex = int(AItems.size()) - 1;
}

void TMidiInDeviceList::ApplyIndexedDeviceNameItem(int AFilledIndex, int ASelectedIndex, TIndexedDeviceName& AName) const
{
  // An unchanged selection keeps AName as it is, so an absent device's name survives the dialog.
  if (ASelectedIndex == AFilledIndex)
    return;
  // Item 0 clears the name; any other item names the device one position lower, and items past the
  // devices, such as the absent entry, change nothing.
  if (ASelectedIndex == 0)
    AName = TIndexedDeviceName();
  else if (ValidIndex(ASelectedIndex - 1))
    AName = DeviceIndexToIndexedName(ASelectedIndex - 1);
}

} // namespace kelvaro
