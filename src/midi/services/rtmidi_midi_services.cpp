#include "midi/services/rtmidi_midi_services.h"

#include "shell/errors.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QRegularExpression>
#include <rtmidi/RtMidi.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <deque>

namespace kelvaro {

namespace {

uint32_t steadyMilliseconds()
{
  const auto sinceEpoch = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<uint32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(sinceEpoch).count());
}

// RtMidi reports failures through this callback instead of throwing once it is installed; the
// failure of the last call on this thread is read right after the call.
thread_local bool gRtFailed = false;
thread_local RtMidiError::Type gRtError = RtMidiError::UNSPECIFIED;

void rtErrorCallback(RtMidiError::Type AType, const std::string&, void*)
{
  if (AType == RtMidiError::WARNING || AType == RtMidiError::DEBUG_WARNING)
    return;
  gRtFailed = true;
  gRtError = AType;
}

TMidiResult resultOf(RtMidiError::Type AType)
{
  switch (AType) {
  case RtMidiError::NO_DEVICES_FOUND:
  case RtMidiError::INVALID_DEVICE: return MidiErrorNoDevice;
  case RtMidiError::MEMORY_ERROR: return MidiErrorNoMemory;
  case RtMidiError::INVALID_PARAMETER: return MidiErrorInvalidParameter;
  case RtMidiError::INVALID_USE: return MidiErrorInvalidHandle;
  case RtMidiError::DRIVER_ERROR:
  case RtMidiError::SYSTEM_ERROR:
  case RtMidiError::THREAD_ERROR: return MidiErrorNoDriver;
  default: return MidiErrorUnspecified;
  }
}

// Length of the short message that starts with AStatus; 0 when it cannot be sent as one.
size_t shortMessageLength(uint8_t AStatus)
{
  if (AStatus < 0x80 || AStatus == 0xF0 || AStatus == 0xF7)
    return 0;
  if (AStatus < 0xC0 || (AStatus >= 0xE0 && AStatus < 0xF0) || AStatus == 0xF2)
    return 3;
  if (AStatus < 0xE0 || AStatus == 0xF1 || AStatus == 0xF3)
    return 2;
  return 1;
}

} // namespace

struct TRtMidiServices::TOutPort {
  int Index = 0;
  TMidiOutHandle Handle = 0;
  std::unique_ptr<RtMidiOut> Out;
  std::mutex SendLock; // one sender at a time: main thread or a thru forward
  TMidiOutDone Done;
  std::atomic<int> Pending{0};
};

struct TRtMidiServices::TInPort {
  TRtMidiServices* Owner = nullptr;
  int Index = 0;
  TMidiInHandle Handle = 0;
  std::unique_ptr<RtMidiIn> In;
  TMidiInCallback Callback = nullptr;
  uintptr_t Instance = 0;
  std::atomic<bool> Started{false};
  std::atomic<uint32_t> StartTime{0};
  std::atomic<TOutPort*> Thru{nullptr};
  std::atomic<bool> Forwarding{false}; // the input thread may be using Thru
  std::atomic<bool> Calling{false};    // the input thread is inside InputCallback
  std::atomic<bool> InSysEx{false};    // the last SysEx piece did not end with 0xF7

  // SysEx backlog: one producer (RtMidi's thread), one consumer (the filler); free-running counts.
  std::unique_ptr<uint8_t[]> Backlog{new uint8_t[MidiSysExBacklogSize]};
  std::atomic<size_t> Head{0};
  std::atomic<size_t> Tail{0};
  std::atomic<uint64_t> Lost{0};
  bool Overflowing = false; // RtMidi's thread only
  // RtMidi's thread only: a SysEx lost bytes and goes on; its later pieces are dropped too, so
  // that no message with a gap reaches the program framed F0 .. F7.
  bool DroppingSysEx = false;
  bool ThruFailing = false; // RtMidi's thread only: thru failures reported, again after a send went out

  // Under FLock.
  std::deque<TMidiHeader*> Buffers;
  bool ResetAsked = false;
  bool Closing = false;
};

TRtMidiServices::TRtMidiServices(TRtMidiApi AApi, const QString& AClientName)
    : FApi(AApi), FClientName(AClientName.toStdString())
{
  std::vector<RtMidi::Api> compiled;
  RtMidi::getCompiledApi(compiled);
  const RtMidi::Api api = FApi == TRtMidiApi::Alsa ? RtMidi::LINUX_ALSA : RtMidi::UNIX_JACK;
  if (std::find(compiled.begin(), compiled.end(), api) == compiled.end())
    throw EError(QStringLiteral("RtMidi was built without %1 support").arg(Name()));
  if (FApi == TRtMidiApi::Alsa && !QFileInfo::exists(QStringLiteral("/dev/snd/seq")))
    throw EError(QStringLiteral("No ALSA sequencer (/dev/snd/seq)"));
  if (FApi == TRtMidiApi::Jack)
    throw EBug(QStringLiteral("JACK has its own backend; RtMidi serves ALSA"));
  FInputs = ListPorts(true);
  FOutputs = ListPorts(false);
  FFiller = std::thread([this] { FillerLoop(); });
}

TRtMidiServices::~TRtMidiServices()
{
  std::map<TMidiInHandle, std::unique_ptr<TInPort>> inPorts;
  std::map<TMidiOutHandle, std::shared_ptr<TOutPort>> outPorts;
  {
    std::lock_guard<std::mutex> lock(FLock);
    for (auto& [handle, inPort] : FInPorts)
      inPort->Closing = true;
  }
  // RtMidi's threads end before the filler does, so nothing signals a finished filler.
  for (auto& [handle, inPort] : FInPorts)
    inPort->In.reset();
  {
    std::lock_guard<std::mutex> lock(FLock);
    FStopping = true;
  }
  Signal();
  FFiller.join();
  for (auto& [handle, outPort] : FOutPorts)
    outPort->Out.reset();
}

QString TRtMidiServices::Name() const
{
  return FApi == TRtMidiApi::Alsa ? QStringLiteral("ALSA") : QStringLiteral("JACK");
}

uint32_t TRtMidiServices::TimeGetTime()
{
  return steadyMilliseconds();
}

TMidiResult TRtMidiServices::TimeGetDevCaps(uint32_t& APeriodMin, uint32_t& APeriodMax)
{
  APeriodMin = 1;
  APeriodMax = 1000000;
  return MidiNoError;
}

// --- Ports ---

namespace {
template <typename TRt>
std::unique_ptr<TRt> createRt(RtMidi::Api AApi, const std::string& AClientName)
{
  auto rt = std::make_unique<TRt>(AApi, AClientName);
  rt->setErrorCallback(&rtErrorCallback, nullptr);
  return rt;
}

} // namespace

QString RtMidiStablePortName(TRtMidiApi AApi, const std::string& ARtMidiName)
{
  QString name = QString::fromStdString(ARtMidiName);
  if (AApi == TRtMidiApi::Alsa) {
    // "Client:Port 128:0": the numbers change when a device is plugged in again.
    static const QRegularExpression numbers(QStringLiteral("\\s+\\d+:\\d+$"));
    name.remove(numbers);
  }
  return name;
}

bool IsOwnRtMidiClient(const QString& AStablePortName, const QString& AClientName)
{
  const QString client = AStablePortName.section(QLatin1Char(':'), 0, 0);
  if (client == AClientName)
    return true;
  // JACK makes a taken client name unique with "-NN".
  static const QRegularExpression suffix(QStringLiteral("^-\\d+$"));
  return client.startsWith(AClientName) && suffix.match(client.mid(AClientName.size())).hasMatch();
}

std::vector<TRtMidiServices::TPort> TRtMidiServices::ListPorts(bool AInputs)
{
  const RtMidi::Api api = FApi == TRtMidiApi::Alsa ? RtMidi::LINUX_ALSA : RtMidi::UNIX_JACK;
  std::vector<std::string> names;
  auto listNames = [&](RtMidi& ALister) {
    const unsigned count = ALister.getPortCount();
    for (unsigned i = 0; i < count; ++i)
      names.push_back(ALister.getPortName(i));
  };
  try {
    if (AInputs)
      listNames(*createRt<RtMidiIn>(api, FClientName));
    else
      listNames(*createRt<RtMidiOut>(api, FClientName));
  } catch (const RtMidiError& error) {
    throw EError(QStringLiteral("Cannot reach the %1 MIDI system: %2")
                     .arg(Name(), QString::fromStdString(error.getMessage())));
  }
  std::vector<TPort> ports;
  const QString ownClient = QString::fromStdString(FClientName);
  for (const std::string& rtName : names) {
    const QString stable = RtMidiStablePortName(FApi, rtName);
    if (stable.isEmpty() || IsOwnRtMidiClient(stable, ownClient))
      continue;
    TPort port;
    port.Name = stable.left(MidiProductNameMax);
    port.StableName = stable.toStdString();
    port.Rank = static_cast<int>(std::count_if(ports.begin(), ports.end(), [&](const TPort& p) {
      return p.StableName == port.StableName;
    }));
    ports.push_back(std::move(port));
  }
  return ports;
}

// Where APort is now among ARtMidi's ports; -1 when it is gone.
int TRtMidiServices::FindRtPort(const TPort& APort, RtMidi& ARtMidi)
{
  const unsigned count = ARtMidi.getPortCount();
  int rank = 0;
  for (unsigned i = 0; i < count; ++i) {
    if (RtMidiStablePortName(FApi, ARtMidi.getPortName(i)).toStdString() != APort.StableName)
      continue;
    if (rank++ == APort.Rank)
      return static_cast<int>(i);
  }
  return -1;
}

TRtMidiServices::TInPort* TRtMidiServices::FindIn(TMidiInHandle AHandle)
{
  const auto found = FInPorts.find(AHandle);
  return found == FInPorts.end() || found->second->Closing ? nullptr : found->second.get();
}

TRtMidiServices::TOutPort* TRtMidiServices::FindOut(TMidiOutHandle AHandle)
{
  const auto found = FOutPorts.find(AHandle);
  return found == FOutPorts.end() ? nullptr : found->second.get();
}

// --- Input ---

uint32_t TRtMidiServices::InGetNumDevs()
{
  return static_cast<uint32_t>(FInputs.size());
}

TMidiResult TRtMidiServices::InGetDevCaps(uint32_t AID, TMidiInCaps& ACaps)
{
  if (AID >= FInputs.size())
    return MidiErrorBadDeviceID;
  ACaps = TMidiInCaps();
  ACaps.DriverVersion = 0x0500; // RtMidi 5
  ACaps.ProductName = FInputs[AID].Name;
  return MidiNoError;
}

TMidiResult TRtMidiServices::InOpen(TMidiInHandle& AHandle, uint32_t AID, TMidiInCallback ACallback,
                                    uintptr_t AInstance)
{
  AHandle = 0;
  if (AID >= FInputs.size())
    return MidiErrorBadDeviceID;
  {
    std::lock_guard<std::mutex> lock(FLock);
    for (const auto& [handle, inPort] : FInPorts)
      if (inPort->Index == static_cast<int>(AID))
        return MidiErrorAllocated;
  }
  auto inPort = std::make_unique<TInPort>();
  inPort->Owner = this;
  inPort->Index = static_cast<int>(AID);
  inPort->Callback = ACallback;
  inPort->Instance = AInstance;
  gRtFailed = false;
  try {
    inPort->In = createRt<RtMidiIn>(FApi == TRtMidiApi::Alsa ? RtMidi::LINUX_ALSA : RtMidi::UNIX_JACK,
                                    FClientName);
    const int rtIndex = FindRtPort(FInputs[AID], *inPort->In);
    if (rtIndex < 0)
      return MidiErrorNoDevice;
    inPort->In->ignoreTypes(false, false, false);
    inPort->In->setCallback(&InputCallback, inPort.get());
    inPort->In->openPort(static_cast<unsigned>(rtIndex), "in");
  } catch (const RtMidiError& error) {
    return resultOf(error.getType());
  }
  if (gRtFailed)
    return resultOf(gRtError);
  std::lock_guard<std::mutex> lock(FLock);
  AHandle = FNextHandle++;
  inPort->Handle = AHandle;
  FInPorts.emplace(AHandle, std::move(inPort));
  return MidiNoError;
}

TMidiResult TRtMidiServices::InPrepareHeader(TMidiInHandle AHandle, TMidiHeader* AHeader)
{
  std::lock_guard<std::mutex> lock(FLock);
  if (!FindIn(AHandle))
    return MidiErrorInvalidHandle;
  if (const TMidiResult check = CheckMidiHeaderToPrepare(AHeader))
    return check;
  AHeader->Flags |= MidiHeaderPrepared;
  return MidiNoError;
}

TMidiResult TRtMidiServices::InUnprepareHeader(TMidiInHandle AHandle, TMidiHeader* AHeader)
{
  std::lock_guard<std::mutex> lock(FLock);
  if (!FindIn(AHandle))
    return MidiErrorInvalidHandle;
  if (const TMidiResult check = CheckMidiHeaderToUnprepare(AHeader))
    return check;
  AHeader->Flags &= ~MidiHeaderPrepared;
  return MidiNoError;
}

TMidiResult TRtMidiServices::InAddBuffer(TMidiInHandle AHandle, TMidiHeader* AHeader)
{
  {
    std::lock_guard<std::mutex> lock(FLock);
    TInPort* inPort = FindIn(AHandle);
    if (!inPort)
      return MidiErrorInvalidHandle;
    if (const TMidiResult check = CheckMidiHeaderToQueue(AHeader))
      return check;
    AHeader->BytesRecorded = 0;
    MarkMidiHeaderQueued(AHeader);
    inPort->Buffers.push_back(AHeader);
  }
  Signal(); // bytes may be waiting in the backlog
  return MidiNoError;
}

TMidiResult TRtMidiServices::InStart(TMidiInHandle AHandle)
{
  std::lock_guard<std::mutex> lock(FLock);
  TInPort* inPort = FindIn(AHandle);
  if (!inPort)
    return MidiErrorInvalidHandle;
  if (!inPort->Started.load(std::memory_order_relaxed)) {
    inPort->InSysEx.store(false, std::memory_order_relaxed);
    inPort->StartTime.store(TimeGetTime(), std::memory_order_relaxed);
    inPort->Started.store(true, std::memory_order_release);
  }
  return MidiNoError;
}

TMidiResult TRtMidiServices::InReset(TMidiInHandle AHandle)
{
  std::unique_lock<std::mutex> lock(FLock);
  TInPort* inPort = FindIn(AHandle);
  if (!inPort)
    return MidiErrorInvalidHandle;
  inPort->Started.store(false);
  // The device model changes what its callback reads (the thru table, for one) once input is
  // reset: a short message still on its way through the callback must be done by then.
  while (inPort->Calling.load())
    std::this_thread::yield();
  inPort->ResetAsked = true;
  lock.unlock();
  Signal();
  lock.lock();
  // The filler returns the buffers (callbacks never run on this thread).
  FChanged.wait(lock, [&] { return !inPort->ResetAsked; });
  return MidiNoError;
}

TMidiResult TRtMidiServices::InClose(TMidiInHandle AHandle)
{
  std::unique_ptr<RtMidiIn> rtIn;
  {
    std::lock_guard<std::mutex> lock(FLock);
    TInPort* inPort = FindIn(AHandle);
    if (!inPort)
      return MidiErrorInvalidHandle;
    if (!inPort->Buffers.empty())
      return MidiErrorStillPlaying;
    inPort->Closing = true;
    inPort->Started.store(false, std::memory_order_release);
    rtIn = std::move(inPort->In);
  }
  rtIn.reset(); // RtMidi's thread is gone after this
  std::unique_lock<std::mutex> lock(FLock);
  FChanged.wait(lock, [&] { return FDelivering != AHandle; });
  FInPorts.erase(AHandle);
  return MidiNoError;
}

TMidiResult TRtMidiServices::InGetErrorText(TMidiResult AResult, QString& AText)
{
  return MidiResultText(AResult, AText) ? MidiNoError : MidiErrorBadErrorNumber;
}

uint64_t TRtMidiServices::LostBytes(TMidiInHandle AHandle)
{
  std::lock_guard<std::mutex> lock(FLock);
  const TInPort* inPort = FindIn(AHandle);
  return inPort ? inPort->Lost.load(std::memory_order_relaxed) : 0;
}

// RtMidi's input thread: constant work, no allocation, no lock but the thru output's send lock.
void TRtMidiServices::InputCallback(double, std::vector<unsigned char>* AMessage, void* AUser)
{
  TInPort* port = static_cast<TInPort*>(AUser);
  // seq_cst pairs with InReset, which clears Started and then waits for Calling: once the reset
  // returns, no callback that still saw the input started is running.
  port->Calling.store(true);
  struct TLeave {
    std::atomic<bool>& Calling;
    ~TLeave() { Calling.store(false, std::memory_order_release); }
  } leave{port->Calling};
  if (!port->Started.load() || AMessage->empty())
    return;
  const uint8_t* bytes = AMessage->data();
  const size_t size = AMessage->size();
  const uint8_t first = bytes[0];
  const bool continuing = port->InSysEx.load(std::memory_order_relaxed);

  if (first == 0xF0 || (continuing && (first < 0x80 || first == 0xF7))) {
    // RtMidi joins the pieces of a SysEx message (ALSA sends it in chunks, a JACK sender may
    // split it into several events); a piece may still come alone, so the state is kept here.
    const bool goesOn = bytes[size - 1] != 0xF7;
    port->InSysEx.store(goesOn, std::memory_order_relaxed);
    if (first == 0xF0)
      port->DroppingSysEx = false;
    const size_t head = port->Head.load(std::memory_order_relaxed);
    const size_t room = MidiSysExBacklogSize - (head - port->Tail.load(std::memory_order_acquire));
    const size_t taken = port->DroppingSysEx ? 0 : std::min(room, size);
    port->DroppingSysEx = taken < size && goesOn;
    const size_t at = head % MidiSysExBacklogSize;
    const size_t untilEnd = std::min(taken, MidiSysExBacklogSize - at);
    std::memcpy(port->Backlog.get() + at, bytes, untilEnd);
    std::memcpy(port->Backlog.get(), bytes + untilEnd, taken - untilEnd);
    port->Head.store(head + taken, std::memory_order_release);
    if (taken < size) {
      port->Lost.fetch_add(size - taken, std::memory_order_relaxed);
      // Once per overflow: the device turns it into its deferred error.
      if (!port->Overflowing && port->Callback)
        port->Callback(port->Handle, MimSysExLost, port->Instance, size - taken, 0);
    }
    port->Overflowing = taken < size;
    port->Owner->Signal();
  } else {
    if (first >= 0x80 && first < 0xF8)
      port->InSysEx.store(false, std::memory_order_relaxed); // a status byte ends a cut-off SysEx
    uint32_t packed = 0;
    for (size_t i = 0; i < std::min<size_t>(size, 3); ++i)
      packed |= static_cast<uint32_t>(bytes[i]) << (8 * i);
    const bool valid = first >= 0x80 && size <= 3;
    const uint32_t stamp = steadyMilliseconds() - port->StartTime.load(std::memory_order_relaxed);
    if (port->Callback)
      port->Callback(port->Handle, valid ? MimData : MimError, port->Instance, packed, stamp);
    if (!valid)
      return;
  }

  // Thru: seq_cst pairs with OutClose/Disconnect, which clear Thru and then wait for Forwarding.
  port->Forwarding.store(true);
  if (TOutPort* thru = port->Thru.load()) {
    const bool failed = port->Owner->Send(*thru, bytes, size) != MidiNoError;
    if (failed && !port->ThruFailing && port->Callback)
      port->Callback(port->Handle, MimThruLost, port->Instance, size, 0);
    port->ThruFailing = failed;
  }
  port->Forwarding.store(false);
}

void TRtMidiServices::Signal()
{
  FSignal.fetch_add(1, std::memory_order_release);
  FSignal.notify_one();
}

// The filler thread: moves backlog bytes into queued buffers, returns buffers through the
// callback, and answers resets.
void TRtMidiServices::FillerLoop()
{
  struct TReturn {
    TMidiHeader* Header;
    uint32_t TimeStamp;
  };
  std::vector<TReturn> returns;
  returns.reserve(512);
  std::unique_lock<std::mutex> lock(FLock);
  for (;;) {
    const uint32_t seen = FSignal.load(std::memory_order_acquire);
    if (FStopping)
      return;
    for (auto& [handle, inPortOwner] : FInPorts) {
      TInPort& port = *inPortOwner;
      if (port.Closing)
        continue;
      returns.clear();
      const uint32_t now = TimeGetTime() - port.StartTime.load(std::memory_order_relaxed);
      auto giveBack = [&] {
        TMidiHeader* header = port.Buffers.front();
        port.Buffers.pop_front();
        MarkMidiHeaderDone(header);
        returns.push_back({header, now});
      };
      const bool reset = port.ResetAsked;
      size_t tail = port.Tail.load(std::memory_order_relaxed);
      const size_t head = port.Head.load(std::memory_order_acquire);
      if (reset) {
        tail = head; // what was not delivered before the reset is dropped
        while (!port.Buffers.empty())
          giveBack();
      } else {
        while (tail != head && !port.Buffers.empty()) {
          TMidiHeader* header = port.Buffers.front();
          const uint8_t byte = port.Backlog[tail % MidiSysExBacklogSize];
          ++tail;
          header->Data[header->BytesRecorded++] = byte;
          if (header->BytesRecorded == header->BufferLength || byte == 0xF7)
            giveBack();
        }
      }
      port.Tail.store(tail, std::memory_order_release);
      if (!returns.empty() && port.Callback) {
        FDelivering = handle;
        lock.unlock();
        for (const TReturn& r : returns)
          port.Callback(handle, MimLongData, port.Instance, reinterpret_cast<uintptr_t>(r.Header),
                        r.TimeStamp);
        lock.lock();
        FDelivering = 0;
      }
      if (reset)
        port.ResetAsked = false;
    }
    FChanged.notify_all();
    if (FSignal.load(std::memory_order_acquire) != seen)
      continue;
    lock.unlock();
    FSignal.wait(seen, std::memory_order_acquire);
    lock.lock();
  }
}

// --- Output ---

uint32_t TRtMidiServices::OutGetNumDevs()
{
  return static_cast<uint32_t>(FOutputs.size());
}

TMidiResult TRtMidiServices::OutGetDevCaps(uint32_t AID, TMidiOutCaps& ACaps)
{
  if (AID >= FOutputs.size())
    return MidiErrorBadDeviceID;
  ACaps = TMidiOutCaps();
  ACaps.DriverVersion = 0x0500;
  ACaps.ProductName = FOutputs[AID].Name;
  ACaps.Technology = MidiTechPort;
  return MidiNoError;
}

TMidiResult TRtMidiServices::OutOpen(TMidiOutHandle& AHandle, uint32_t AID, QObject* /*AReceiver*/,
                                     TMidiOutDone ADone)
{
  AHandle = 0;
  if (AID >= FOutputs.size())
    return MidiErrorBadDeviceID;
  {
    std::lock_guard<std::mutex> lock(FLock);
    for (const auto& [handle, outPort] : FOutPorts)
      if (outPort->Index == static_cast<int>(AID))
        return MidiErrorAllocated;
  }
  auto outPort = std::make_shared<TOutPort>();
  outPort->Index = static_cast<int>(AID);
  outPort->Done = std::move(ADone);
  gRtFailed = false;
  try {
    outPort->Out = createRt<RtMidiOut>(FApi == TRtMidiApi::Alsa ? RtMidi::LINUX_ALSA : RtMidi::UNIX_JACK,
                                       FClientName);
    const int rtIndex = FindRtPort(FOutputs[AID], *outPort->Out);
    if (rtIndex < 0)
      return MidiErrorNoDevice;
    outPort->Out->openPort(static_cast<unsigned>(rtIndex), "out");
  } catch (const RtMidiError& error) {
    return resultOf(error.getType());
  }
  if (gRtFailed)
    return resultOf(gRtError);
  std::lock_guard<std::mutex> lock(FLock);
  AHandle = FNextHandle++;
  outPort->Handle = AHandle;
  FOutPorts.emplace(AHandle, std::move(outPort));
  return MidiNoError;
}

// Main thread, or a thru forward on ALSA's input thread. One sender at a time, so messages go
// out whole; the input thread may wait for a send of the main thread (ALSA's input thread is
// not a real-time one, and what it holds back waits in the sequencer).
TMidiResult TRtMidiServices::Send(TOutPort& APort, const uint8_t* ABytes, size_t ASize)
{
  std::lock_guard<std::mutex> sending(APort.SendLock);
  gRtFailed = false;
  APort.Out->sendMessage(ABytes, ASize);
  return gRtFailed ? resultOf(gRtError) : MidiNoError;
}

TMidiResult TRtMidiServices::OutShortMsg(TMidiOutHandle AHandle, uint32_t AMessage)
{
  TOutPort* outPort;
  {
    std::lock_guard<std::mutex> lock(FLock);
    outPort = FindOut(AHandle);
  }
  if (!outPort)
    return MidiErrorInvalidHandle;
  const uint8_t bytes[3] = {static_cast<uint8_t>(AMessage), static_cast<uint8_t>(AMessage >> 8),
                            static_cast<uint8_t>(AMessage >> 16)};
  const size_t length = shortMessageLength(bytes[0]);
  if (length == 0)
    return MidiErrorInvalidParameter;
  return Send(*outPort, bytes, length);
}

TMidiResult TRtMidiServices::OutPrepareHeader(TMidiOutHandle AHandle, TMidiHeader* AHeader)
{
  std::lock_guard<std::mutex> lock(FLock);
  if (!FindOut(AHandle))
    return MidiErrorInvalidHandle;
  if (const TMidiResult check = CheckMidiHeaderToPrepare(AHeader))
    return check;
  AHeader->Flags |= MidiHeaderPrepared;
  return MidiNoError;
}

TMidiResult TRtMidiServices::OutUnprepareHeader(TMidiOutHandle AHandle, TMidiHeader* AHeader)
{
  std::lock_guard<std::mutex> lock(FLock);
  if (!FindOut(AHandle))
    return MidiErrorInvalidHandle;
  if (const TMidiResult check = CheckMidiHeaderToUnprepare(AHeader))
    return check;
  AHeader->Flags &= ~MidiHeaderPrepared;
  return MidiNoError;
}

TMidiResult TRtMidiServices::OutLongMsg(TMidiOutHandle AHandle, TMidiHeader* AHeader)
{
  std::shared_ptr<TOutPort> outPort;
  {
    std::lock_guard<std::mutex> lock(FLock);
    const auto found = FOutPorts.find(AHandle);
    if (found == FOutPorts.end())
      return MidiErrorInvalidHandle;
    outPort = found->second;
  }
  if (const TMidiResult check = CheckMidiHeaderToQueue(AHeader))
    return check;
  const TMidiResult result = Send(*outPort, AHeader->Data, AHeader->BufferLength);
  if (result != MidiNoError)
    return result;
  // Sent already; the completion still arrives as a queued call, like a driver's notice.
  MarkMidiHeaderQueued(AHeader);
  outPort->Pending.fetch_add(1, std::memory_order_relaxed);
  // Not to the receiver: a call queued to it is dropped with it, and the buffer would never be
  // released.
  QObject* context = QCoreApplication::instance();
  if (!context) {
    // No main loop to tell: the buffer is simply done.
    MarkMidiHeaderDone(AHeader);
    outPort->Pending.fetch_sub(1, std::memory_order_relaxed);
    return MidiNoError;
  }
  QMetaObject::invokeMethod(
      context,
      [port = outPort, AHeader] {
        MarkMidiHeaderDone(AHeader);
        port->Pending.fetch_sub(1, std::memory_order_relaxed);
        if (port->Done)
          port->Done(port->Handle, AHeader);
      },
      Qt::QueuedConnection);
  return MidiNoError;
}

TMidiResult TRtMidiServices::OutClose(TMidiOutHandle AHandle)
{
  std::shared_ptr<TOutPort> outPort;
  {
    std::lock_guard<std::mutex> lock(FLock);
    const auto found = FOutPorts.find(AHandle);
    if (found == FOutPorts.end())
      return MidiErrorInvalidHandle;
    if (found->second->Pending.load(std::memory_order_relaxed) > 0)
      return MidiErrorStillPlaying;
    outPort = found->second;
    for (auto& [handle, inPort] : FInPorts) {
      TOutPort* expected = outPort.get();
      if (inPort->Thru.compare_exchange_strong(expected, nullptr))
        while (inPort->Forwarding.load())
          std::this_thread::yield();
    }
    FOutPorts.erase(found);
  }
  outPort->Out.reset();
  return MidiNoError;
}

TMidiResult TRtMidiServices::OutGetErrorText(TMidiResult AResult, QString& AText)
{
  return MidiResultText(AResult, AText) ? MidiNoError : MidiErrorBadErrorNumber;
}

// --- Thru: no port-to-port connection is made; the input thread forwards. ---

TMidiResult TRtMidiServices::Connect(TMidiInHandle AIn, TMidiOutHandle AOut)
{
  std::lock_guard<std::mutex> lock(FLock);
  TInPort* inPort = FindIn(AIn);
  TOutPort* outPort = FindOut(AOut);
  if (!inPort || !outPort)
    return MidiErrorInvalidHandle;
  TOutPort* current = inPort->Thru.load();
  if (current && current != outPort)
    return MidiErrorNotReady; // an input feeds one thru output at a time
  inPort->Thru.store(outPort);
  return MidiNoError;
}

TMidiResult TRtMidiServices::Disconnect(TMidiInHandle AIn, TMidiOutHandle AOut)
{
  std::lock_guard<std::mutex> lock(FLock);
  TInPort* inPort = FindIn(AIn);
  TOutPort* outPort = FindOut(AOut);
  if (!inPort || !outPort)
    return MidiErrorInvalidHandle;
  TOutPort* expected = outPort;
  if (!inPort->Thru.compare_exchange_strong(expected, nullptr))
    return MidiErrorInvalidParameter;
  while (inPort->Forwarding.load())
    std::this_thread::yield();
  return MidiNoError;
}

} // namespace kelvaro
