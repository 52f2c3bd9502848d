/*
 * Simulates a MIDI system in memory. A table lists the input and output devices: outputs whose
 * FeedsInput names an input loop their messages back into it, and outputs without one only record
 * what they get. Main-thread calls work under FLock. Whatever reaches an input (messages from a
 * feeding output, the Inject* test calls, fill and reset requests) is queued as a TDelivery and
 * handled one at a time by a delivery thread, which runs the input callbacks with the lock
 * released. SysEx passes through a ring backlog per input into the buffers the client adds. Every
 * sent message is logged per output, and per-device result fields let tests or the fault variable
 * make any operation fail.
 */
#include "midi/services/virtual_midi_services.h"

#include "shell/errors.h"

#include <QCoreApplication>
#include <algorithm>
#include <chrono>

namespace kelvaro {

namespace {

TVirtualMidiDevice port(const QString& AName, uint16_t AProductID)
{
  TVirtualMidiDevice device;
  device.Name = AName;
  device.ProductID = AProductID;
  return device;
}

// The count is cut to 32 bits, so the clock wraps after 2^32 ms (about 49.7 days), as the
// timestamps computed from it do.
uint32_t steadyMilliseconds()
{
  const auto sinceEpoch = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<uint32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(sinceEpoch).count());
}

// AIDs is filled parallel to ADevices: ordinary devices are numbered from 0 and the mapper gets
// MidiMapperID, so [A, mapper, B] gives [0, MidiMapperID, 1]. A second mapper is a bug in the
// table.
void assignIDs(const std::vector<TVirtualMidiDevice>& ADevices, std::vector<uint32_t>& AIDs)
{
  uint32_t next = 0;
  bool mapper = false;
  for (const TVirtualMidiDevice& device : ADevices) {
    if (device.Mapper) {
      if (mapper)
        throw EBug(QStringLiteral("Virtual MIDI device table has two mappers"));
      mapper = true;
      AIDs.push_back(MidiMapperID);
    } else {
      AIDs.push_back(next++);
    }
  }
}

} // namespace

// Each loopback output is a copy of its input with FeedsInput set to that input's name, so the two
// share name and product ID. The synth feeds no input, so what is sent to it is only logged.
TVirtualMidiDeviceTable DefaultVirtualMidiDeviceTable()
{
  TVirtualMidiDeviceTable table;
  table.Inputs.push_back(port(QStringLiteral("Kelvaro Loopback A"), 1));
  table.Inputs.push_back(port(QStringLiteral("Kelvaro Loopback B"), 2));
  for (const TVirtualMidiDevice& input : table.Inputs) {
    TVirtualMidiDevice output = input;
    output.FeedsInput = input.Name;
    table.Outputs.push_back(output);
  }
  TVirtualMidiDevice synth = port(QStringLiteral("Kelvaro Software Synth"), 3);
  synth.Technology = MidiTechSoftwareSynth;
  synth.Voices = 32;
  synth.Notes = 32;
  synth.Support = MidiCapsVolume | MidiCapsLRVolume;
  table.Outputs.push_back(synth);
  return table;
}

// State of one open input. Buffers holds the client's queued headers in the order they are filled,
// and Thru is the output that gets a copy of every short message and SysEx piece.
struct TVirtualMidiServices::TInPort {
  int Index = 0; // in FTable.Inputs
  TMidiInCallback Callback = nullptr;
  uintptr_t Instance = 0;
  bool Started = false;
  uint32_t StartTime = 0; // TimeGetTime at InStart
  std::deque<TMidiHeader*> Buffers;
  TMidiOutHandle Thru = 0;
  // SysEx waiting for a buffer: a ring of MidiSysExBacklogSize bytes, free-running counts.
  std::unique_ptr<uint8_t[]> Backlog{new uint8_t[MidiSysExBacklogSize]};
  // Head and Tail only grow, and slots are taken modulo MidiSysExBacklogSize. Head - Tail is the
  // number of bytes held, and it equals the size when the ring is full.
  size_t Head = 0;
  size_t Tail = 0;
  bool Overflowing = false; // lost bytes reported; again only after a message fitted whole
  // A SysEx lost bytes and goes on: its later pieces are dropped too, so that no message with a
  // gap reaches the device framed F0 .. F7.
  bool DroppingSysEx = false;
};

// Shared ownership lets a queued completion keep the port alive after OutClose or the backend's
// destruction. Pending counts long messages sent but not yet completed, and OutClose refuses while
// it is above 0.
struct TVirtualMidiServices::TOutPort {
  int Index = 0; // in FTable.Outputs
  TMidiOutHandle Handle = 0;
  TMidiOutDone Done;
  std::atomic<int> Pending{0};      // main thread writes; atomic so the completion needs no lock
  std::vector<TMidiHeader*> Stuck;  // held back, in send order (NeverCompletes)
};

// One event for the delivery thread. Finished is non-null only for a Reset and points at a flag on
// InReset's stack; InClose uses that to keep Resets in the queue.
struct TVirtualMidiServices::TDelivery {
  enum TKind { Short, Error, SysEx, LongError, Reset, Fill } Kind = Short;
  int InIndex = 0;
  TMidiInHandle Handle = 0; // Reset only
  uint32_t Message = 0;
  uint32_t TimeStamp = 0;
  std::vector<uint8_t> Bytes;
  bool* Finished = nullptr; // Reset only: set when the buffers are back
};

TVirtualMidiServices::TVirtualMidiServices() : TVirtualMidiServices(DefaultVirtualMidiDeviceTable()) {}

// The IDs must exist before the thread starts, because the thread reads the table through this.
TVirtualMidiServices::TVirtualMidiServices(TVirtualMidiDeviceTable ATable) : FTable(std::move(ATable))
{
  assignIDs(FTable.Inputs, FInIDs);
  assignIDs(FTable.Outputs, FOutIDs);
  FThread = std::thread([this] { DeliveryLoop(); });
}

// The flag is set under the lock so the waiting loop sees it. The loop then returns without
// handling what is still queued.
TVirtualMidiServices::~TVirtualMidiServices()
{
  {
    std::lock_guard<std::mutex> lock(FLock);
    FStopping = true;
  }
  FChanged.notify_all();
  FThread.join();
}

QString TVirtualMidiServices::Name() const
{
  return QStringLiteral("virtual");
}

uint32_t TVirtualMidiServices::TimeGetTime()
{
  // The offset lets a test move the clock, for instance close to the 32-bit wrap; the unsigned
  // addition wraps with it.
  return steadyMilliseconds() + FClockOffset.load(std::memory_order_relaxed);
}

TMidiResult TVirtualMidiServices::TimeGetDevCaps(uint32_t& APeriodMin, uint32_t& APeriodMax)
{
  APeriodMin = 1;
  APeriodMax = 1000000;
  return MidiNoError;
}

void TVirtualMidiServices::SetClockOffset(uint32_t AOffset)
{
  FClockOffset.store(AOffset, std::memory_order_relaxed);
}

// Maps an ID back to its table index through FInIDs, so MidiMapperID finds the mapper. -1 means no
// such device.
int TVirtualMidiServices::IndexOfIn(uint32_t AID) const
{
  const auto found = std::find(FInIDs.begin(), FInIDs.end(), AID);
  return found == FInIDs.end() ? -1 : static_cast<int>(found - FInIDs.begin());
}

int TVirtualMidiServices::IndexOfOut(uint32_t AID) const
{
  const auto found = std::find(FOutIDs.begin(), FOutIDs.end(), AID);
  return found == FOutIDs.end() ? -1 : static_cast<int>(found - FOutIDs.begin());
}

TVirtualMidiServices::TInPort* TVirtualMidiServices::FindIn(TMidiInHandle AHandle)
{
  const auto found = FInPorts.find(AHandle);
  return found == FInPorts.end() ? nullptr : found->second.get();
}

std::shared_ptr<TVirtualMidiServices::TOutPort> TVirtualMidiServices::FindOut(TMidiOutHandle AHandle)
{
  const auto found = FOutPorts.find(AHandle);
  return found == FOutPorts.end() ? nullptr : found->second;
}

// --- Input ---

uint32_t TVirtualMidiServices::InGetNumDevs()
{
  // The mapper is left out of the count because its ID is MidiMapperID rather than a number below
  // the count.
  return static_cast<uint32_t>(std::count_if(FTable.Inputs.begin(), FTable.Inputs.end(),
                                             [](const TVirtualMidiDevice& d) { return !d.Mapper; }));
}

TMidiResult TVirtualMidiServices::InGetDevCaps(uint32_t AID, TMidiInCaps& ACaps)
{
  const int index = IndexOfIn(AID);
  if (index < 0)
    return MidiErrorBadDeviceID;
  const TVirtualMidiDevice& device = FTable.Inputs[index];
  if (device.CapsResult != MidiNoError)
    return device.CapsResult;
  ACaps.ManufacturerID = device.ManufacturerID;
  ACaps.ProductID = device.ProductID;
  ACaps.DriverVersion = device.DriverVersion;
  ACaps.ProductName = device.Name.left(MidiProductNameMax);
  ACaps.Support = device.Support;
  return MidiNoError;
}

// The open fault is checked before the in-use test, so a faulted device fails the same way whether
// or not it is open. At most one handle per device is open. Inputs and outputs draw handles from
// the same counter, so their handles never collide.
TMidiResult TVirtualMidiServices::InOpen(TMidiInHandle& AHandle, uint32_t AID,
                                         TMidiInCallback ACallback, uintptr_t AInstance)
{
  AHandle = 0;
  const int index = IndexOfIn(AID);
  if (index < 0)
    return MidiErrorBadDeviceID;
  if (FTable.Inputs[index].OpenResult != MidiNoError)
    return FTable.Inputs[index].OpenResult;
  std::lock_guard<std::mutex> lock(FLock);
  for (const auto& [handle, inPort] : FInPorts)
    if (inPort->Index == index)
      return MidiErrorAllocated;
  auto inPort = std::make_unique<TInPort>();
  inPort->Index = index;
  inPort->Callback = ACallback;
  inPort->Instance = AInstance;
  AHandle = FNextHandle++;
  FInPorts.emplace(AHandle, std::move(inPort));
  return MidiNoError;
}

TMidiResult TVirtualMidiServices::InPrepareHeader(TMidiInHandle AHandle, TMidiHeader* AHeader)
{
  std::lock_guard<std::mutex> lock(FLock);
  TInPort* inPort = FindIn(AHandle);
  if (!inPort)
    return MidiErrorInvalidHandle;
  // Handle first, then the header check, then the injected fault: an invalid header wins over a
  // configured fault.
  if (const TMidiResult check = CheckMidiHeaderToPrepare(AHeader))
    return check;
  if (FTable.Inputs[inPort->Index].PrepareResult != MidiNoError)
    return FTable.Inputs[inPort->Index].PrepareResult;
  AHeader->Flags |= MidiHeaderPrepared;
  return MidiNoError;
}

TMidiResult TVirtualMidiServices::InUnprepareHeader(TMidiInHandle AHandle, TMidiHeader* AHeader)
{
  std::lock_guard<std::mutex> lock(FLock);
  TInPort* inPort = FindIn(AHandle);
  if (!inPort)
    return MidiErrorInvalidHandle;
  if (const TMidiResult check = CheckMidiHeaderToUnprepare(AHeader))
    return check;
  if (FTable.Inputs[inPort->Index].UnprepareResult != MidiNoError)
    return FTable.Inputs[inPort->Index].UnprepareResult;
  AHeader->Flags &= ~MidiHeaderPrepared;
  return MidiNoError;
}

TMidiResult TVirtualMidiServices::InAddBuffer(TMidiInHandle AHandle, TMidiHeader* AHeader)
{
  std::lock_guard<std::mutex> lock(FLock);
  TInPort* inPort = FindIn(AHandle);
  if (!inPort)
    return MidiErrorInvalidHandle;
  if (const TMidiResult check = CheckMidiHeaderToQueue(AHeader))
    return check;
  if (FTable.Inputs[inPort->Index].AddBufferResult != MidiNoError)
    return FTable.Inputs[inPort->Index].AddBufferResult;
  // The count starts at 0 because FillBuffers appends at BytesRecorded.
  AHeader->BytesRecorded = 0;
  MarkMidiHeaderQueued(AHeader);
  inPort->Buffers.push_back(AHeader);
  // If the backlog holds bytes, they are not copied here: a Fill is queued, so the buffer comes
  // back through the callback in the same order as deliveries that are already queued.
  if (inPort->Head != inPort->Tail) {
    // Held-back bytes go into it on the delivery thread, like everything else that arrives.
    TDelivery fill;
    fill.Kind = TDelivery::Fill;
    fill.InIndex = inPort->Index;
    Enqueue(std::move(fill));
  }
  return MidiNoError;
}

TMidiResult TVirtualMidiServices::InStart(TMidiInHandle AHandle)
{
  std::lock_guard<std::mutex> lock(FLock);
  TInPort* inPort = FindIn(AHandle);
  if (!inPort)
    return MidiErrorInvalidHandle;
  if (FTable.Inputs[inPort->Index].StartResult != MidiNoError)
    return FTable.Inputs[inPort->Index].StartResult;
  // A second InStart keeps the first StartTime, so timestamps go on counting from the first start
  // until a reset clears Started.
  if (!inPort->Started) {
    inPort->Started = true;
    inPort->StartTime = TimeGetTime();
  }
  return MidiNoError;
}

TMidiResult TVirtualMidiServices::InReset(TMidiInHandle AHandle)
{
  std::unique_lock<std::mutex> lock(FLock);
  TInPort* inPort = FindIn(AHandle);
  if (!inPort)
    return MidiErrorInvalidHandle;
  if (FTable.Inputs[inPort->Index].ResetResult != MidiNoError)
    return FTable.Inputs[inPort->Index].ResetResult;
  // The buffers go back on the delivery thread, behind whatever arrived before the reset.
  bool finished = false;
  TDelivery reset;
  reset.Kind = TDelivery::Reset;
  reset.InIndex = inPort->Index;
  reset.Handle = AHandle;
  reset.Finished = &finished;
  Enqueue(std::move(reset));
  // The flag lives on this stack and is set by the delivery thread after the callbacks for the
  // returned buffers, so InReset returns only once the client has every buffer back. DeliveryLoop
  // notifies after each delivery, which wakes this wait.
  FChanged.wait(lock, [&] { return finished; });
  return MidiNoError;
}

TMidiResult TVirtualMidiServices::InClose(TMidiInHandle AHandle)
{
  std::unique_lock<std::mutex> lock(FLock);
  TInPort* inPort = FindIn(AHandle);
  if (!inPort)
    return MidiErrorInvalidHandle;
  if (FTable.Inputs[inPort->Index].CloseResult != MidiNoError)
    return FTable.Inputs[inPort->Index].CloseResult;
  // Queued buffers must be returned first, by a reset, before the port may go.
  if (!inPort->Buffers.empty())
    return MidiErrorStillPlaying;
  // No callback may run once this returns.
  FChanged.wait(lock, [&] { return FDelivering != AHandle; });
  const int index = inPort->Index;
  // Queued Resets (non-null Finished) stay in the queue. Once the port is gone, Deliver finds no
  // port for them and only sets their flag, which still releases their waiting caller.
  std::erase_if(FQueue, [index](const TDelivery& d) { return d.InIndex == index && !d.Finished; });
  FInPorts.erase(AHandle);
  return MidiNoError;
}

TMidiResult TVirtualMidiServices::InGetErrorText(TMidiResult AResult, QString& AText)
{
  return MidiResultText(AResult, AText) ? MidiNoError : MidiErrorBadErrorNumber;
}

// --- Output ---

uint32_t TVirtualMidiServices::OutGetNumDevs()
{
  return static_cast<uint32_t>(std::count_if(FTable.Outputs.begin(), FTable.Outputs.end(),
                                             [](const TVirtualMidiDevice& d) { return !d.Mapper; }));
}

TMidiResult TVirtualMidiServices::OutGetDevCaps(uint32_t AID, TMidiOutCaps& ACaps)
{
  const int index = IndexOfOut(AID);
  if (index < 0)
    return MidiErrorBadDeviceID;
  const TVirtualMidiDevice& device = FTable.Outputs[index];
  if (device.CapsResult != MidiNoError)
    return device.CapsResult;
  ACaps.ManufacturerID = device.ManufacturerID;
  ACaps.ProductID = device.ProductID;
  ACaps.DriverVersion = device.DriverVersion;
  ACaps.ProductName = device.Name.left(MidiProductNameMax);
  ACaps.Technology = device.Technology;
  ACaps.Voices = device.Voices;
  ACaps.Notes = device.Notes;
  ACaps.ChannelMask = device.ChannelMask;
  ACaps.Support = device.Support;
  return MidiNoError;
}

TMidiResult TVirtualMidiServices::OutOpen(TMidiOutHandle& AHandle, uint32_t AID,
                                          QObject* /*AReceiver*/, TMidiOutDone ADone)
{
  AHandle = 0;
  const int index = IndexOfOut(AID);
  if (index < 0)
    return MidiErrorBadDeviceID;
  if (FTable.Outputs[index].OpenResult != MidiNoError)
    return FTable.Outputs[index].OpenResult;
  std::lock_guard<std::mutex> lock(FLock);
  for (const auto& [handle, outPort] : FOutPorts)
    if (outPort->Index == index)
      return MidiErrorAllocated;
  auto outPort = std::make_shared<TOutPort>();
  outPort->Index = index;
  outPort->Handle = FNextHandle++;
  outPort->Done = std::move(ADone);
  AHandle = outPort->Handle;
  FOutPorts.emplace(AHandle, std::move(outPort));
  return MidiNoError;
}

TMidiResult TVirtualMidiServices::OutShortMsg(TMidiOutHandle AHandle, uint32_t AMessage)
{
  std::lock_guard<std::mutex> lock(FLock);
  // Held as a shared_ptr, and the whole send runs under the lock, so the port stays alive while it
  // is used here.
  const std::shared_ptr<TOutPort> outPort = FindOut(AHandle);
  if (!outPort)
    return MidiErrorInvalidHandle;
  if (FTable.Outputs[outPort->Index].ShortMsgResult != MidiNoError)
    return FTable.Outputs[outPort->Index].ShortMsgResult;
  // A short message completes at once. It is logged, then forwarded to the fed input.
  TVirtualMidiSent sent;
  sent.Short = AMessage;
  SendOut(*outPort, sent);
  return MidiNoError;
}

TMidiResult TVirtualMidiServices::OutPrepareHeader(TMidiOutHandle AHandle, TMidiHeader* AHeader)
{
  std::lock_guard<std::mutex> lock(FLock);
  const std::shared_ptr<TOutPort> outPort = FindOut(AHandle);
  if (!outPort)
    return MidiErrorInvalidHandle;
  if (const TMidiResult check = CheckMidiHeaderToPrepare(AHeader))
    return check;
  if (FTable.Outputs[outPort->Index].PrepareResult != MidiNoError)
    return FTable.Outputs[outPort->Index].PrepareResult;
  AHeader->Flags |= MidiHeaderPrepared;
  return MidiNoError;
}

TMidiResult TVirtualMidiServices::OutUnprepareHeader(TMidiOutHandle AHandle, TMidiHeader* AHeader)
{
  std::lock_guard<std::mutex> lock(FLock);
  const std::shared_ptr<TOutPort> outPort = FindOut(AHandle);
  if (!outPort)
    return MidiErrorInvalidHandle;
  if (const TMidiResult check = CheckMidiHeaderToUnprepare(AHeader))
    return check;
  if (FTable.Outputs[outPort->Index].UnprepareResult != MidiNoError)
    return FTable.Outputs[outPort->Index].UnprepareResult;
  AHeader->Flags &= ~MidiHeaderPrepared;
  return MidiNoError;
}

TMidiResult TVirtualMidiServices::OutLongMsg(TMidiOutHandle AHandle, TMidiHeader* AHeader)
{
  std::shared_ptr<TOutPort> outPort;
  {
    std::lock_guard<std::mutex> lock(FLock);
    outPort = FindOut(AHandle);
    if (!outPort)
      return MidiErrorInvalidHandle;
    if (const TMidiResult check = CheckMidiHeaderToQueue(AHeader))
      return check;
    const TVirtualMidiDevice& device = FTable.Outputs[outPort->Index];
    if (device.LongMsgResult != MidiNoError)
      return device.LongMsgResult;
    TVirtualMidiSent sent;
    sent.Long = true;
    // The whole BufferLength is sent, not BytesRecorded.
    sent.Bytes.assign(AHeader->Data, AHeader->Data + AHeader->BufferLength);
    SendOut(*outPort, sent);
    MarkMidiHeaderQueued(AHeader);
    // Counted before the completion is posted, so Pending drops back only when the queued
    // completion runs.
    outPort->Pending.fetch_add(1, std::memory_order_relaxed);
    // A device marked NeverCompletes parks the header in Stuck until CompletePending posts it, so
    // tests can hold an output in the busy state.
    if (device.NeverCompletes) {
      outPort->Stuck.push_back(AHeader);
      return MidiNoError;
    }
  }
  // Posted after the lock is released, because PostCompletion takes FLock itself when there is no
  // application object.
  PostCompletion(outPort, AHeader);
  return MidiNoError;
}

void TVirtualMidiServices::PostCompletion(const std::shared_ptr<TOutPort>& APort, TMidiHeader* AHeader)
{
  // Not to the receiver: a call queued to it is dropped with it, and the buffer would never be
  // released.
  QObject* context = QCoreApplication::instance();
  if (!context) {
    // No application object, so no main loop to run it: it stays pending.
    std::lock_guard<std::mutex> lock(FLock);
    APort->Stuck.push_back(AHeader);
    return;
  }
  // The port is captured by value, so a completion still queued when the backend is gone is safe.
  QMetaObject::invokeMethod(
      context,
      [port = APort, AHeader] {
        MarkMidiHeaderDone(AHeader);
        port->Pending.fetch_sub(1, std::memory_order_relaxed);
        if (port->Done)
          port->Done(port->Handle, AHeader);
      },
      Qt::QueuedConnection);
}

TMidiResult TVirtualMidiServices::OutClose(TMidiOutHandle AHandle)
{
  std::lock_guard<std::mutex> lock(FLock);
  const std::shared_ptr<TOutPort> outPort = FindOut(AHandle);
  if (!outPort)
    return MidiErrorInvalidHandle;
  if (FTable.Outputs[outPort->Index].CloseResult != MidiNoError)
    return FTable.Outputs[outPort->Index].CloseResult;
  // Refused while a long message is still out, so no completion is pending for a closed handle.
  if (outPort->Pending.load(std::memory_order_relaxed) > 0)
    return MidiErrorStillPlaying;
  // Inputs that fed this output forget it, so that Connect can give them a new thru output and
  // does not answer MidiErrorNotReady for a stale handle.
  for (auto& [handle, inPort] : FInPorts)
    if (inPort->Thru == AHandle)
      inPort->Thru = 0;
  FOutPorts.erase(AHandle);
  return MidiNoError;
}

TMidiResult TVirtualMidiServices::OutGetErrorText(TMidiResult AResult, QString& AText)
{
  return MidiResultText(AResult, AText) ? MidiNoError : MidiErrorBadErrorNumber;
}

// --- Thru ---

TMidiResult TVirtualMidiServices::Connect(TMidiInHandle AIn, TMidiOutHandle AOut)
{
  std::lock_guard<std::mutex> lock(FLock);
  TInPort* inPort = FindIn(AIn);
  const std::shared_ptr<TOutPort> outPort = FindOut(AOut);
  if (!inPort || !outPort)
    return MidiErrorInvalidHandle;
  // Connecting the same output again succeeds and changes nothing.
  if (inPort->Thru != 0 && inPort->Thru != AOut)
    return MidiErrorNotReady; // an input feeds one thru output at a time
  // An output that feeds this very input would send everything round for ever.
  const QString& feeds = FTable.Outputs[size_t(outPort->Index)].FeedsInput;
  if (!feeds.isEmpty() && feeds == FTable.Inputs[size_t(inPort->Index)].Name)
    return MidiErrorInvalidParameter;
  inPort->Thru = AOut;
  return MidiNoError;
}

TMidiResult TVirtualMidiServices::Disconnect(TMidiInHandle AIn, TMidiOutHandle AOut)
{
  std::lock_guard<std::mutex> lock(FLock);
  TInPort* inPort = FindIn(AIn);
  if (!inPort || !FindOut(AOut))
    return MidiErrorInvalidHandle;
  // Only the output that is actually connected can be disconnected.
  if (inPort->Thru != AOut)
    return MidiErrorInvalidParameter;
  inPort->Thru = 0;
  return MidiNoError;
}

// --- Sending and delivery ---

void TVirtualMidiServices::SendOut(TOutPort& APort, const TVirtualMidiSent& AMessage)
{
  // Called with FLock held. Each device index has its own log, which survives closing and
  // reopening the port.
  TSentLog& log = FSent[APort.Index];
  log.Messages.push_back(AMessage);
  log.Bytes += AMessage.Bytes.size();
  // Oldest entries go first. Over SentKeptBytes the log still keeps its last message, so one SysEx
  // bigger than the limit is still logged.
  while (log.Messages.size() > SentKeptMessages || (log.Bytes > SentKeptBytes && log.Messages.size() > 1)) {
    log.Bytes -= log.Messages.front().Bytes.size();
    log.Messages.pop_front();
  }
  const QString& target = FTable.Outputs[APort.Index].FeedsInput;
  if (target.isEmpty())
    return;
  // Every open and started input of the target name gets a copy; an input that is not started gets
  // nothing.
  for (const auto& [handle, inPort] : FInPorts) {
    if (FTable.Inputs[inPort->Index].Name != target || !inPort->Started)
      continue;
    TDelivery delivery;
    delivery.Kind = AMessage.Long ? TDelivery::SysEx : TDelivery::Short;
    delivery.InIndex = inPort->Index;
    delivery.Message = AMessage.Short;
    delivery.Bytes = AMessage.Bytes;
    // For example, with StartTime 1000 and a clock at 1250 the timestamp is 250.
    delivery.TimeStamp = TimeGetTime() - inPort->StartTime; // wraps with the clock
    Enqueue(std::move(delivery));
  }
}

void TVirtualMidiServices::Enqueue(TDelivery ADelivery)
{
  // The caller holds FLock; the notify wakes the delivery thread.
  FQueue.push_back(std::move(ADelivery));
  FChanged.notify_all();
}

void TVirtualMidiServices::DeliveryLoop()
{
  // The lock is held for the whole loop and released only while waiting and around the callbacks
  // inside Deliver.
  std::unique_lock<std::mutex> lock(FLock);
  for (;;) {
    FChanged.wait(lock, [this] { return FStopping || !FQueue.empty(); });
    if (FStopping)
      return;
    TDelivery delivery = std::move(FQueue.front());
    FQueue.pop_front();
    // FBusy tells WaitUntilDelivered that a delivery was taken from the queue but is not done yet.
    FBusy = true;
    Deliver(lock, delivery);
    FBusy = false;
    // Wakes InReset, InClose and WaitUntilDelivered, which all wait on FChanged for the state
    // after a delivery.
    FChanged.notify_all();
  }
}

namespace {
// Moves held-back SysEx bytes into the queued buffers; a buffer goes back when full or when 0xF7
// went into it.
template <typename TPort, typename TGiveBack>
void FillBuffers(TPort& APort, uint32_t ATimeStamp, TGiveBack& AGiveBack)
{
  while (APort.Tail != APort.Head && !APort.Buffers.empty()) {
    TMidiHeader* header = APort.Buffers.front();
    // Tail grows before the modulo: if the ring held 8 bytes, Tail 10 would read slot 2.
    const uint8_t byte = APort.Backlog[(APort.Tail++) % MidiSysExBacklogSize];
    header->Data[header->BytesRecorded++] = byte;
    // A buffer that is neither full nor ended by 0xF7 stays at the front and takes the next piece
    // of the same message.
    if (header->BytesRecorded == header->BufferLength || byte == 0xF7)
      AGiveBack(MimLongData, ATimeStamp);
  }
}
} // namespace

// Delivery thread, FLock held on entry and exit; released only around the callbacks.
void TVirtualMidiServices::Deliver(std::unique_lock<std::mutex>& ALock, TDelivery& ADelivery)
{
  TMidiInHandle handle = 0;
  TInPort* inPort = nullptr;
  // Open refuses a second handle on a device, so at most one port matches the index.
  for (const auto& [h, p] : FInPorts) {
    if (p->Index == ADelivery.InIndex) {
      handle = h;
      inPort = p.get();
    }
  }
  // A Reset goes by handle, not by index.
  if (ADelivery.Kind == TDelivery::Reset) {
    // The port cannot go away meanwhile: InReset holds the main thread until this is done.
    inPort = FindIn(ADelivery.Handle);
    handle = ADelivery.Handle;
  }
  // Deliveries to a closed or stopped input are dropped: only SysEx bytes count as lost, and a
  // waiting reset or close is still released.
  if (!inPort || (ADelivery.Kind != TDelivery::Reset && !inPort->Started)) {
    if (inPort && ADelivery.Kind == TDelivery::SysEx)
      FLost[ADelivery.InIndex] += ADelivery.Bytes.size();
    if (ADelivery.Finished)
      *ADelivery.Finished = true;
    return;
  }
  // Read while the lock is held, because the lock is released before the callbacks run.
  const TMidiInCallback callback = inPort->Callback;
  const uintptr_t instance = inPort->Instance;
  // Fill and Reset carry no timestamp of their own and use the time since start.
  const uint32_t now = TimeGetTime() - inPort->StartTime;

  // What goes back, in order: (message, param1, param2).
  struct TReturn {
    uint32_t Message;
    uintptr_t Param1;
    uintptr_t Param2;
  };
  // Results are gathered under the lock and handed to the callback afterwards, in the order they
  // arose.
  std::vector<TReturn> returns;
  // Each returned buffer becomes one callback: Param1 is the header and Param2 the timestamp.
  auto giveBack = [&](uint32_t AMessage, uint32_t ATimeStamp) {
    TMidiHeader* header = inPort->Buffers.front();
    inPort->Buffers.pop_front();
    MarkMidiHeaderDone(header);
    returns.push_back({AMessage, reinterpret_cast<uintptr_t>(header), ATimeStamp});
  };

  // Looked up now, so a thru output closed in the meantime gets nothing.
  const std::shared_ptr<TOutPort> thru = inPort->Thru ? FindOut(inPort->Thru) : nullptr;
  switch (ADelivery.Kind) {
  case TDelivery::Short:
  case TDelivery::Error:
    returns.push_back({ADelivery.Kind == TDelivery::Short ? MimData : MimError, ADelivery.Message,
                       ADelivery.TimeStamp});
    // Errors go only to the callback; they are never passed thru.
    if (thru && ADelivery.Kind == TDelivery::Short) {
      TVirtualMidiSent sent;
      sent.Short = ADelivery.Message;
      SendOut(*thru, sent);
    }
    break;
  case TDelivery::SysEx: {
    const std::vector<uint8_t>& piece = ADelivery.Bytes;
    // An 0xF0 starts a new message, which ends the dropping left over from a damaged one.
    if (!piece.empty() && piece.front() == 0xF0)
      inPort->DroppingSysEx = false;
    size_t taken = 0;
    // When the ring is full, buffers are filled first to make room; if it stays full (no buffers),
    // the loop stops. For example, a ring of 8 holding 6 with no buffers takes 2 bytes of a 5-byte
    // piece and loses 3.
    for (; !inPort->DroppingSysEx && taken < piece.size(); ++taken) {
      if (inPort->Head - inPort->Tail == MidiSysExBacklogSize)
        FillBuffers(*inPort, ADelivery.TimeStamp, giveBack);
      if (inPort->Head - inPort->Tail == MidiSysExBacklogSize)
        break;
      inPort->Backlog[(inPort->Head++) % MidiSysExBacklogSize] = ADelivery.Bytes[taken];
    }
    FillBuffers(*inPort, ADelivery.TimeStamp, giveBack);
    const size_t lost = piece.size() - taken;
    // Dropping goes on only if the lost tail did not end the message with 0xF7.
    inPort->DroppingSysEx = lost > 0 && !piece.empty() && piece.back() != 0xF7;
    if (lost > 0) {
      FLost[ADelivery.InIndex] += lost;
      // MimSysExLost is reported once per run of losses, and the run ends with the first piece
      // that fits whole.
      if (!inPort->Overflowing)
        returns.push_back({MimSysExLost, lost, ADelivery.TimeStamp});
    }
    inPort->Overflowing = lost > 0;
    // The thru output gets the whole piece, even the bytes the backlog could not hold.
    if (thru) {
      TVirtualMidiSent sent;
      sent.Long = true;
      sent.Bytes = ADelivery.Bytes;
      SendOut(*thru, sent);
    }
    break;
  }
  case TDelivery::Fill:
    FillBuffers(*inPort, now, giveBack);
    break;
  case TDelivery::LongError:
    // The front buffer goes back as it is, with whatever it already holds; with no buffer queued
    // nothing is reported.
    if (!inPort->Buffers.empty())
      giveBack(MimLongError, ADelivery.TimeStamp);
    break;
  case TDelivery::Reset:
    inPort->Started = false;
    // Stopping, dropping the backlog and clearing both SysEx flags leave the port as freshly
    // opened, apart from its thru link.
    inPort->Tail = inPort->Head; // what no buffer took before the reset is dropped
    inPort->Overflowing = false;
    inPort->DroppingSysEx = false;
    while (!inPort->Buffers.empty())
      giveBack(MimLongData, now);
    break;
  }

  // FDelivering makes InClose wait until these calls end. With the lock released, a callback may
  // call methods that take FLock, such as InAddBuffer.
  if (callback && !returns.empty()) {
    FDelivering = handle;
    ALock.unlock();
    for (const TReturn& r : returns)
      callback(handle, r.Message, instance, r.Param1, r.Param2);
    ALock.lock();
    FDelivering = 0;
  }
  // Set only after the callbacks, so InReset returns once the client has seen every returned
  // buffer.
  if (ADelivery.Finished)
    *ADelivery.Finished = true;
}

// --- Test side ---

TVirtualMidiDevice& TVirtualMidiServices::InDevice(uint32_t AID)
{
  const int index = IndexOfIn(AID);
  if (index < 0)
    throw EBug(QStringLiteral("No virtual MIDI input with ID %1").arg(AID));
  return FTable.Inputs[index];
}

TVirtualMidiDevice& TVirtualMidiServices::OutDevice(uint32_t AID)
{
  const int index = IndexOfOut(AID);
  if (index < 0)
    throw EBug(QStringLiteral("No virtual MIDI output with ID %1").arg(AID));
  return FTable.Outputs[index];
}

namespace {
// Throws EBug for an unknown ID, so the test helpers never index the tables with -1.
int checkedIndex(int AIndex, uint32_t AID, const char* ADirection)
{
  if (AIndex < 0)
    throw EBug(QStringLiteral("No virtual MIDI %1 with ID %2").arg(QLatin1String(ADirection)).arg(AID));
  return AIndex;
}
} // namespace

void TVirtualMidiServices::InjectShort(uint32_t AInID, uint32_t AMessage, uint32_t ATimeStamp)
{
  // Kind keeps its default, Short. The ID is checked before the lock is taken, and the message
  // reaches the callback only if the input is open and started when it is delivered.
  TDelivery delivery;
  delivery.InIndex = checkedIndex(IndexOfIn(AInID), AInID, "input");
  delivery.Message = AMessage;
  delivery.TimeStamp = ATimeStamp;
  std::lock_guard<std::mutex> lock(FLock);
  Enqueue(std::move(delivery));
}

void TVirtualMidiServices::InjectError(uint32_t AInID, uint32_t AMessage, uint32_t ATimeStamp)
{
  TDelivery delivery;
  delivery.Kind = TDelivery::Error;
  delivery.InIndex = checkedIndex(IndexOfIn(AInID), AInID, "input");
  delivery.Message = AMessage;
  delivery.TimeStamp = ATimeStamp;
  std::lock_guard<std::mutex> lock(FLock);
  Enqueue(std::move(delivery));
}

void TVirtualMidiServices::InjectSysEx(uint32_t AInID, std::vector<uint8_t> ABytes, uint32_t ATimeStamp)
{
  TDelivery delivery;
  delivery.Kind = TDelivery::SysEx;
  delivery.InIndex = checkedIndex(IndexOfIn(AInID), AInID, "input");
  delivery.Bytes = std::move(ABytes);
  delivery.TimeStamp = ATimeStamp;
  std::lock_guard<std::mutex> lock(FLock);
  Enqueue(std::move(delivery));
}

void TVirtualMidiServices::InjectLongError(uint32_t AInID, uint32_t ATimeStamp)
{
  TDelivery delivery;
  delivery.Kind = TDelivery::LongError;
  delivery.InIndex = checkedIndex(IndexOfIn(AInID), AInID, "input");
  delivery.TimeStamp = ATimeStamp;
  std::lock_guard<std::mutex> lock(FLock);
  Enqueue(std::move(delivery));
}

void TVirtualMidiServices::WaitUntilDelivered()
{
  std::unique_lock<std::mutex> lock(FLock);
  // A thru copy sent to a looped input during a delivery is queued before FBusy clears, so it is
  // waited for too.
  FChanged.wait(lock, [this] { return FQueue.empty() && !FBusy; });
}

uint64_t TVirtualMidiServices::LostBytes(uint32_t AInID)
{
  const int index = checkedIndex(IndexOfIn(AInID), AInID, "input");
  std::lock_guard<std::mutex> lock(FLock);
  // The total for the device; InOpen does not reset it.
  return FLost[index];
}

std::vector<TVirtualMidiSent> TVirtualMidiServices::Sent(uint32_t AOutID)
{
  const int index = checkedIndex(IndexOfOut(AOutID), AOutID, "output");
  std::lock_guard<std::mutex> lock(FLock);
  // The log may already be trimmed to SentKeptMessages and SentKeptBytes, so the copy shows only
  // its newest part.
  const std::deque<TVirtualMidiSent>& messages = FSent[index].Messages;
  return std::vector<TVirtualMidiSent>(messages.begin(), messages.end());
}

std::vector<uint32_t> TVirtualMidiServices::SentShort(uint32_t AOutID)
{
  std::vector<uint32_t> result;
  // Keeps the send order and leaves out the SysEx entries.
  for (const TVirtualMidiSent& sent : Sent(AOutID))
    if (!sent.Long)
      result.push_back(sent.Short);
  return result;
}

std::vector<std::vector<uint8_t>> TVirtualMidiServices::SentLong(uint32_t AOutID)
{
  std::vector<std::vector<uint8_t>> result;
  for (const TVirtualMidiSent& sent : Sent(AOutID))
    if (sent.Long)
      result.push_back(sent.Bytes);
  return result;
}

void TVirtualMidiServices::ClearSent(uint32_t AOutID)
{
  const int index = checkedIndex(IndexOfOut(AOutID), AOutID, "output");
  std::lock_guard<std::mutex> lock(FLock);
  // Clears both the messages and the byte count that trimming relies on.
  FSent[index] = TSentLog();
}

int TVirtualMidiServices::PendingLong(uint32_t AOutID)
{
  const int index = checkedIndex(IndexOfOut(AOutID), AOutID, "output");
  std::lock_guard<std::mutex> lock(FLock);
  for (const auto& [handle, outPort] : FOutPorts)
    if (outPort->Index == index)
      return outPort->Pending.load(std::memory_order_relaxed);
  // An output that is not open has nothing pending.
  return 0;
}

void TVirtualMidiServices::CompletePending(uint32_t AOutID)
{
  const int index = checkedIndex(IndexOfOut(AOutID), AOutID, "output");
  std::shared_ptr<TOutPort> outPort;
  std::vector<TMidiHeader*> stuck;
  {
    std::lock_guard<std::mutex> lock(FLock);
    for (const auto& [handle, p] : FOutPorts)
      if (p->Index == index)
        outPort = p;
    if (!outPort)
      return;
    // Swapped out under the lock and posted after it is released, because PostCompletion takes
    // FLock when there is no application object; in that case the headers go straight back into
    // Stuck.
    stuck.swap(outPort->Stuck);
  }
  for (TMidiHeader* header : stuck)
    PostCompletion(outPort, header);
}

} // namespace kelvaro
