#include "midi/services/jack_midi_services.h"

#include "shell/errors.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <jack/jack.h>
#include <jack/midiport.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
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

// A piece of SysEx: starts one, or goes on with one that did not end yet.
bool isSysExPiece(uint8_t AFirst, bool AInSysEx)
{
  return AFirst == 0xF0 || (AInSysEx && (AFirst < 0x80 || AFirst == 0xF7));
}

// Whether a SysEx is still open after a message or piece that starts with AFirst and ends with
// ALast. Real-time bytes may stand between two pieces; any other status ends a cut-off one.
bool sysExOpenAfter(uint8_t AFirst, uint8_t ALast, bool AInSysEx)
{
  if (isSysExPiece(AFirst, AInSysEx))
    return ALast != 0xF7;
  return AInSysEx && AFirst >= 0xF8;
}

// A long piece smaller than this waits for the next period rather than going out in crumbs.
constexpr size_t MinPiece = 256;
// How long a forwarded SysEx that stopped short may keep an output to itself, ms.
constexpr double ThruStallMs = 1000;

void quietJack(const char*) {}
void printJack(const char* AMessage)
{
  std::fprintf(stderr, "%s\n", AMessage);
}

} // namespace

bool IsOwnJackClient(const QString& APortName, const QString& AClientName)
{
  const QString client = APortName.section(QLatin1Char(':'), 0, 0);
  if (client == AClientName)
    return true;
  static const QRegularExpression suffix(QStringLiteral("^-\\d+$"));
  return client.startsWith(AClientName) && suffix.match(client.mid(AClientName.size())).hasMatch();
}

struct TJackMidiServices::TInPort {
  int Index = 0;
  int Slot = 0;
  TMidiInHandle Handle = 0;
  jack_port_t* Port = nullptr;
  TMidiInCallback Callback = nullptr;
  uintptr_t Instance = 0;
  std::atomic<bool> Started{false};
  std::atomic<uint32_t> StartTime{0};
  std::atomic<TOutPort*> Thru{nullptr}; // seq_cst, like the slots
  bool InSysEx = false;     // process thread
  bool Overflowing = false; // process thread
  // Process thread: a SysEx lost bytes and goes on; its later pieces are dropped too, so that
  // no message with a gap reaches the program framed F0 .. F7.
  bool DroppingSysEx = false;
  bool ThruOverflowing = false; // process thread: thru losses reported, again after a message fitted

  // SysEx backlog: one producer (the process thread), one consumer (the helper); free-running.
  std::unique_ptr<uint8_t[]> Backlog{new uint8_t[MidiSysExBacklogSize]};
  std::atomic<size_t> Head{0};
  std::atomic<size_t> Tail{0};
  std::atomic<uint64_t> Lost{0};

  // Under FLock.
  std::deque<TMidiHeader*> Buffers;
  bool ResetAsked = false;
  bool GoneTold = false;
};

struct TJackMidiServices::TOutPort {
  // One message from the main thread. A long one is written from the caller's header, which
  // stays untouched until the completion.
  struct TSend {
    const uint8_t* Data = nullptr;
    uint32_t Size = 0;
    uint8_t Short[3] = {};
    TMidiHeader* Header = nullptr; // long messages only
  };

  int Index = 0;
  int Slot = 0;
  TMidiOutHandle Handle = 0;
  jack_port_t* Port = nullptr;
  TMidiOutDone Done;
  std::atomic<int> Pending{0}; // long messages awaiting completion; main thread writes

  // Main thread -> process thread (after the server is gone: -> helper). Free-running counts.
  std::unique_ptr<TSend[]> Sends{new TSend[SendQueueLength]};
  std::atomic<size_t> SendPut{0};
  std::atomic<size_t> SendGet{0};
  // Process thread -> helper: headers whose bytes are all out. Each long send yields one; the
  // main thread queues a long send only while fewer than SendQueueLength of them wait to be
  // collected (LongSends - FinishedGet), so the ring cannot be overrun even when the helper
  // falls behind.
  std::unique_ptr<TMidiHeader*[]> Finished{new TMidiHeader*[SendQueueLength]};
  std::atomic<size_t> FinishedPut{0};
  std::atomic<size_t> FinishedGet{0};
  size_t LongSends = 0; // main thread: long sends ever queued

  // Thru, process thread only: whole messages as a 4-byte length and the bytes, in a ring.
  std::unique_ptr<uint8_t[]> Thru{new uint8_t[ThruBacklogSize]};
  size_t ThruHead = 0;
  size_t ThruTail = 0;
  bool ThruInSysEx = false; // a forwarded SysEx has not ended: nothing else may go out
  int ThruStalled = 0;      // periods it has been waited for without a byte of it coming
  std::atomic<uint64_t> ThruLost{0};

  // The message going out now, process thread only.
  enum TSource { None, FromMain, FromThru } Current = None;
  size_t CurrentSize = 0;
  size_t CurrentDone = 0;
  uint8_t CurrentFirst = 0;
  uint8_t CurrentLast = 0;

  void ThruCopyOut(size_t AAt, uint8_t* ATo, size_t ACount) const
  {
    for (size_t i = 0; i < ACount; ++i)
      ATo[i] = Thru[(AAt + i) % ThruBacklogSize];
  }
  uint32_t ThruLength() const
  {
    uint8_t length[4];
    ThruCopyOut(ThruTail, length, 4);
    return uint32_t(length[0]) | uint32_t(length[1]) << 8 | uint32_t(length[2]) << 16 | uint32_t(length[3]) << 24;
  }
};

TJackMidiServices::TJackMidiServices(const QString& AClientName, const QString& AServerName)
    : FClientName(AClientName.toStdString())
{
  // Ask quietly: libjack prints its attempts when there is no server.
  jack_set_error_function(&quietJack);
  jack_status_t status;
  const std::string server = AServerName.toStdString();
  FClient = AServerName.isEmpty()
                ? jack_client_open(FClientName.c_str(), JackNoStartServer, &status)
                : jack_client_open(FClientName.c_str(), jack_options_t(JackNoStartServer | JackServerName), &status,
                                   server.c_str());
  jack_set_error_function(&printJack);
  if (!FClient)
    throw EError(QStringLiteral("No JACK server is running"));
  FMsPerFrame = 1000.0 / std::max<jack_nframes_t>(1, jack_get_sample_rate(FClient));
  jack_set_process_callback(FClient, &Process, this);
  jack_on_info_shutdown(
      FClient, [](jack_status_t ACode, const char* AReason, void* AArg) { ShutDown(int(ACode), AReason, AArg); },
      this);
  FInputs = ListPorts(true);
  FOutputs = ListPorts(false);
  FHelper = std::thread([this] { HelperLoop(); });
  if (jack_activate(FClient) != 0) {
    {
      std::lock_guard<std::mutex> lock(FLock);
      FStopping = true;
    }
    Signal();
    FHelper.join();
    jack_client_close(FClient);
    throw EError(QStringLiteral("Cannot activate the JACK client"));
  }
}

TJackMidiServices::~TJackMidiServices()
{
  // Deactivating ends the process cycles; the ports go with the client.
  if (!FServerGone.load())
    jack_deactivate(FClient);
  {
    std::lock_guard<std::mutex> lock(FLock);
    FStopping = true;
  }
  Signal();
  FHelper.join();
  jack_client_close(FClient);
}

std::unique_ptr<TMidiServices> CreateJackMidiServices()
{
  return std::make_unique<TJackMidiServices>();
}

QString TJackMidiServices::Name() const
{
  return QStringLiteral("JACK");
}

uint32_t TJackMidiServices::TimeGetTime()
{
  return steadyMilliseconds();
}

TMidiResult TJackMidiServices::TimeGetDevCaps(uint32_t& APeriodMin, uint32_t& APeriodMax)
{
  APeriodMin = 1;
  APeriodMax = 1000000;
  return MidiNoError;
}

// --- Ports ---

std::vector<TJackMidiServices::TPort> TJackMidiServices::ListPorts(bool AInputs)
{
  // Our inputs read from the ports other clients write to, and the other way round.
  const char** names =
      jack_get_ports(FClient, nullptr, JACK_DEFAULT_MIDI_TYPE, AInputs ? JackPortIsOutput : JackPortIsInput);
  std::vector<TPort> ports;
  const QString ownClient = QString::fromStdString(FClientName);
  for (const char** name = names; name && *name; ++name) {
    const QString fullName = QString::fromUtf8(*name);
    if (IsOwnJackClient(fullName, ownClient))
      continue;
    ports.push_back({fullName.left(MidiProductNameMax), *name});
  }
  jack_free(names);
  return ports;
}

TJackMidiServices::TInPort* TJackMidiServices::FindIn(TMidiInHandle AHandle)
{
  const auto found = FInPorts.find(AHandle);
  return found == FInPorts.end() ? nullptr : found->second.get();
}

TJackMidiServices::TOutPort* TJackMidiServices::FindOut(TMidiOutHandle AHandle)
{
  const auto found = FOutPorts.find(AHandle);
  return found == FOutPorts.end() ? nullptr : found->second.get();
}

void TJackMidiServices::WaitForCycle()
{
  // Pairs with Process, which sets FInProcess before it reads a slot: a cycle that begins after
  // the caller cleared a slot does not see it; one already running is waited out.
  // A server that went away starts no more cycles, but the one it was running may still be
  // reading the ports: it is waited out too, for at most a second (it never blocks).
  const uint64_t seen = FCycles.load();
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  while (FInProcess.load() && FCycles.load() == seen &&
         (!FServerGone.load() || std::chrono::steady_clock::now() < giveUp))
    std::this_thread::sleep_for(std::chrono::microseconds(200));
}

void TJackMidiServices::WaitForCycles(uint64_t ACount)
{
  const uint64_t until = FCycles.load() + ACount;
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  while (FCycles.load() < until && !FServerGone.load() && std::chrono::steady_clock::now() < giveUp)
    std::this_thread::sleep_for(std::chrono::microseconds(500));
}

bool TJackMidiServices::WaitForRoom(TOutPort& APort, bool ALong)
{
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (APort.SendPut.load(std::memory_order_relaxed) - APort.SendGet.load(std::memory_order_acquire) >=
           SendQueueLength ||
         (ALong && APort.LongSends - APort.FinishedGet.load(std::memory_order_acquire) >= SendQueueLength)) {
    if (FServerGone.load() || std::chrono::steady_clock::now() > giveUp)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

void TJackMidiServices::Signal()
{
  FSignal.fetch_add(1, std::memory_order_release);
  FSignal.notify_one();
}

// --- The process thread ---

int TJackMidiServices::Process(jack_nframes_t AFrames, void* AArg)
{
  auto* self = static_cast<TJackMidiServices*>(AArg);
  self->FInProcess.store(true);
  const uint32_t now = steadyMilliseconds();
  // Inputs first: what thru forwards goes out in this same cycle.
  for (std::atomic<TInPort*>& slot : self->FInSlots)
    if (TInPort* port = slot.load())
      self->ReadInput(*port, AFrames, now);
  for (std::atomic<TOutPort*>& slot : self->FOutSlots)
    if (TOutPort* port = slot.load())
      self->WriteOutput(*port, AFrames);
  self->FCycles.fetch_add(1);
  self->FInProcess.store(false);
  return 0;
}

void TJackMidiServices::ReadInput(TInPort& APort, jack_nframes_t AFrames, uint32_t ANow)
{
  void* buffer = jack_port_get_buffer(APort.Port, AFrames);
  // seq_cst: pairs with InReset, which clears Started and then waits for the cycle.
  if (!buffer || !APort.Started.load())
    return;
  const uint32_t count = jack_midi_get_event_count(buffer);
  const uint32_t start = APort.StartTime.load(std::memory_order_relaxed);
  TOutPort* thru = APort.Thru.load();
  bool parked = false;
  for (uint32_t i = 0; i < count; ++i) {
    jack_midi_event_t event;
    if (jack_midi_event_get(&event, buffer, i) != 0 || event.size == 0)
      continue;
    const uint8_t* bytes = event.buffer;
    const size_t size = event.size;
    const uint8_t first = bytes[0];
    const uint32_t stamp = ANow - start + uint32_t(event.time * FMsPerFrame);
    if (isSysExPiece(first, APort.InSysEx)) {
      APort.InSysEx = bytes[size - 1] != 0xF7;
      if (first == 0xF0)
        APort.DroppingSysEx = false;
      const size_t head = APort.Head.load(std::memory_order_relaxed);
      const size_t room = MidiSysExBacklogSize - (head - APort.Tail.load(std::memory_order_acquire));
      const size_t taken = APort.DroppingSysEx ? 0 : std::min(room, size);
      APort.DroppingSysEx = taken < size && APort.InSysEx;
      const size_t at = head % MidiSysExBacklogSize;
      const size_t untilEnd = std::min(taken, MidiSysExBacklogSize - at);
      std::memcpy(APort.Backlog.get() + at, bytes, untilEnd);
      std::memcpy(APort.Backlog.get(), bytes + untilEnd, taken - untilEnd);
      APort.Head.store(head + taken, std::memory_order_release);
      parked = parked || taken > 0;
      if (taken < size) {
        APort.Lost.fetch_add(size - taken, std::memory_order_relaxed);
        if (!APort.Overflowing && APort.Callback)
          APort.Callback(APort.Handle, MimSysExLost, APort.Instance, size - taken, stamp);
      }
      APort.Overflowing = taken < size;
    } else {
      if (first >= 0x80 && first < 0xF8)
        APort.InSysEx = false; // a status byte ends a cut-off SysEx
      uint32_t packed = 0;
      for (size_t b = 0; b < std::min<size_t>(size, 3); ++b)
        packed |= uint32_t(bytes[b]) << (8 * b);
      const bool valid = first >= 0x80 && size <= 3;
      if (APort.Callback)
        APort.Callback(APort.Handle, valid ? MimData : MimError, APort.Instance, packed, stamp);
      if (!valid)
        continue;
    }
    if (!thru)
      continue;
    // Thru: the whole event behind what the output still holds back; nothing is cut.
    if (ThruBacklogSize - (thru->ThruHead - thru->ThruTail) < size + 4) {
      thru->ThruLost.fetch_add(size, std::memory_order_relaxed);
      if (!APort.ThruOverflowing && APort.Callback)
        APort.Callback(APort.Handle, MimThruLost, APort.Instance, size, stamp);
      APort.ThruOverflowing = true;
      continue;
    }
    APort.ThruOverflowing = false;
    const uint8_t length[4] = {uint8_t(size), uint8_t(size >> 8), uint8_t(size >> 16), uint8_t(size >> 24)};
    for (const uint8_t byte : length)
      thru->Thru[(thru->ThruHead++) % ThruBacklogSize] = byte;
    for (size_t b = 0; b < size; ++b)
      thru->Thru[(thru->ThruHead++) % ThruBacklogSize] = bytes[b];
  }
  if (parked)
    Signal();
}

void TJackMidiServices::WriteOutput(TOutPort& APort, jack_nframes_t AFrames)
{
  void* buffer = jack_port_get_buffer(APort.Port, AFrames);
  if (!buffer)
    return;
  jack_midi_clear_buffer(buffer);
  bool finished = false;
  for (;;) {
    if (APort.Current == TOutPort::None) {
      // Thru first: it was forwarded while the port was busy. A forwarded SysEx that has not
      // ended keeps the port until it does.
      if (APort.ThruHead != APort.ThruTail) {
        APort.ThruStalled = 0;
        APort.Current = TOutPort::FromThru;
        APort.CurrentSize = APort.ThruLength();
        APort.ThruTail += 4;
      } else if (!APort.ThruInSysEx &&
                 APort.SendGet.load(std::memory_order_relaxed) != APort.SendPut.load(std::memory_order_acquire)) {
        APort.Current = TOutPort::FromMain;
        APort.CurrentSize = APort.Sends[APort.SendGet.load(std::memory_order_relaxed) % SendQueueLength].Size;
      } else {
        // A sender that never ends its SysEx must not keep the program's own messages back for
        // ever: after about a second without a byte of it, the port is free again.
        if (APort.ThruInSysEx && ++APort.ThruStalled * AFrames * FMsPerFrame > ThruStallMs)
          APort.ThruInSysEx = false;
        break;
      }
      APort.CurrentDone = 0;
    }
    const size_t remaining = APort.CurrentSize - APort.CurrentDone;
    const size_t room = jack_midi_max_event_size(buffer);
    const bool isShort = APort.CurrentSize <= 3;
    if (isShort ? room < remaining : room < std::min(remaining, MinPiece))
      break; // the next period goes on from here
    const size_t piece = std::min(remaining, room);
    jack_midi_data_t* to = jack_midi_event_reserve(buffer, 0, piece);
    if (!to)
      break;
    if (APort.Current == TOutPort::FromThru) {
      APort.ThruCopyOut(APort.ThruTail, to, piece);
      if (APort.CurrentDone == 0)
        APort.CurrentFirst = to[0];
      APort.ThruTail += piece;
    } else {
      const TOutPort::TSend& send = APort.Sends[APort.SendGet.load(std::memory_order_relaxed) % SendQueueLength];
      std::memcpy(to, (send.Header ? send.Data : send.Short) + APort.CurrentDone, piece);
    }
    APort.CurrentDone += piece;
    APort.CurrentLast = to[piece - 1];
    if (APort.CurrentDone < APort.CurrentSize)
      continue;
    if (APort.Current == TOutPort::FromThru) {
      APort.ThruInSysEx = sysExOpenAfter(APort.CurrentFirst, APort.CurrentLast, APort.ThruInSysEx);
    } else {
      const size_t get = APort.SendGet.load(std::memory_order_relaxed);
      if (TMidiHeader* header = APort.Sends[get % SendQueueLength].Header) {
        const size_t put = APort.FinishedPut.load(std::memory_order_relaxed);
        APort.Finished[put % SendQueueLength] = header;
        APort.FinishedPut.store(put + 1, std::memory_order_release);
        finished = true;
      }
      APort.SendGet.store(get + 1, std::memory_order_release);
    }
    APort.Current = TOutPort::None;
  }
  if (finished)
    Signal();
}

void TJackMidiServices::ShutDown(int, const char*, void* AArg)
{
  // A thread of libjack: only flags and a wake-up; the helper tells the inputs.
  auto* self = static_cast<TJackMidiServices*>(AArg);
  self->FServerGone.store(true, std::memory_order_release);
  self->Signal();
}

// --- The helper thread ---

void TJackMidiServices::HelperLoop()
{
  struct TReturn {
    uint32_t Message;
    uintptr_t Param1;
    uint32_t TimeStamp;
  };
  std::vector<TReturn> returns;
  returns.reserve(512);
  std::vector<std::pair<std::shared_ptr<TOutPort>, TMidiHeader*>> completions;
  std::unique_lock<std::mutex> lock(FLock);
  for (;;) {
    const uint32_t seen = FSignal.load(std::memory_order_acquire);
    if (FStopping)
      return;
    const bool gone = FServerGone.load(std::memory_order_acquire);
    for (auto& [handle, inPortOwner] : FInPorts) {
      TInPort& port = *inPortOwner;
      returns.clear();
      const uint32_t now = TimeGetTime() - port.StartTime.load(std::memory_order_relaxed);
      auto giveBack = [&] {
        TMidiHeader* header = port.Buffers.front();
        port.Buffers.pop_front();
        MarkMidiHeaderDone(header);
        returns.push_back({MimLongData, reinterpret_cast<uintptr_t>(header), now});
      };
      const bool reset = port.ResetAsked;
      size_t tail = port.Tail.load(std::memory_order_relaxed);
      const size_t head = port.Head.load(std::memory_order_acquire);
      if (reset) {
        tail = head; // what no buffer took before the reset is dropped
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
      if (gone && !port.GoneTold && port.Started.load()) {
        port.GoneTold = true;
        returns.push_back({MimPortGone, MidiErrorNoDevice, now});
      }
      if (!returns.empty() && port.Callback) {
        FDelivering = handle;
        lock.unlock();
        for (const TReturn& r : returns)
          port.Callback(handle, r.Message, port.Instance, r.Param1, r.TimeStamp);
        lock.lock();
        FDelivering = 0;
      }
      if (reset)
        port.ResetAsked = false;
    }
    completions.clear();
    for (auto& [handle, outPort] : FOutPorts) {
      TOutPort& port = *outPort;
      if (gone && !FInProcess.load()) {
        // No cycle will write what is queued: it is done, so that its buffers are released.
        for (size_t get = port.SendGet.load(std::memory_order_relaxed);
             get != port.SendPut.load(std::memory_order_acquire); ++get) {
          if (TMidiHeader* header = port.Sends[get % SendQueueLength].Header) {
            const size_t put = port.FinishedPut.load(std::memory_order_relaxed);
            port.Finished[put % SendQueueLength] = header;
            port.FinishedPut.store(put + 1, std::memory_order_release);
          }
          port.SendGet.store(get + 1, std::memory_order_release);
        }
      }
      for (size_t get = port.FinishedGet.load(std::memory_order_relaxed);
           get != port.FinishedPut.load(std::memory_order_acquire); ++get) {
        completions.emplace_back(outPort, port.Finished[get % SendQueueLength]);
        port.FinishedGet.store(get + 1, std::memory_order_release);
      }
    }
    for (const auto& [port, header] : completions)
      PostCompletion(port, header);
    FChanged.notify_all();
    if (FSignal.load(std::memory_order_acquire) != seen)
      continue;
    lock.unlock();
    FSignal.wait(seen, std::memory_order_acquire);
    lock.lock();
  }
}

void TJackMidiServices::PostCompletion(const std::shared_ptr<TOutPort>& APort, TMidiHeader* AHeader)
{
  // To the application object, not the receiver: a call queued to a receiver is dropped with it,
  // and the buffer would never be released.
  QObject* context = QCoreApplication::instance();
  if (!context)
    return; // no main loop: it stays pending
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

// --- Input ---

uint32_t TJackMidiServices::InGetNumDevs()
{
  return static_cast<uint32_t>(FInputs.size());
}

TMidiResult TJackMidiServices::InGetDevCaps(uint32_t AID, TMidiInCaps& ACaps)
{
  if (AID >= FInputs.size())
    return MidiErrorBadDeviceID;
  ACaps = TMidiInCaps();
  ACaps.DriverVersion = 0x0100;
  ACaps.ProductName = FInputs[AID].Name;
  return MidiNoError;
}

TMidiResult TJackMidiServices::InOpen(TMidiInHandle& AHandle, uint32_t AID, TMidiInCallback ACallback,
                                      uintptr_t AInstance)
{
  AHandle = 0;
  if (AID >= FInputs.size())
    return MidiErrorBadDeviceID;
  if (FServerGone.load())
    return MidiErrorNoDevice;
  std::unique_lock<std::mutex> lock(FLock);
  int slot = -1;
  for (int i = 0; i < MaxPorts && slot < 0; ++i)
    if (!FInSlots[i].load())
      slot = i;
  for (const auto& [handle, inPort] : FInPorts)
    if (inPort->Index == static_cast<int>(AID))
      return MidiErrorAllocated;
  if (slot < 0)
    return MidiErrorNoMemory;
  auto inPort = std::make_unique<TInPort>();
  inPort->Index = static_cast<int>(AID);
  inPort->Slot = slot;
  inPort->Handle = FNextHandle++;
  inPort->Callback = ACallback;
  inPort->Instance = AInstance;
  lock.unlock();
  const std::string portName = "in-" + std::to_string(inPort->Handle);
  inPort->Port = jack_port_register(FClient, portName.c_str(), JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
  if (!inPort->Port)
    return MidiErrorNoMemory;
  if (jack_connect(FClient, FInputs[AID].FullName.c_str(), jack_port_name(inPort->Port)) != 0) {
    jack_port_unregister(FClient, inPort->Port);
    return MidiErrorNoDevice;
  }
  lock.lock();
  AHandle = inPort->Handle;
  FInSlots[slot].store(inPort.get());
  FInPorts.emplace(AHandle, std::move(inPort));
  return MidiNoError;
}

TMidiResult TJackMidiServices::InPrepareHeader(TMidiInHandle AHandle, TMidiHeader* AHeader)
{
  std::lock_guard<std::mutex> lock(FLock);
  if (!FindIn(AHandle))
    return MidiErrorInvalidHandle;
  if (const TMidiResult check = CheckMidiHeaderToPrepare(AHeader))
    return check;
  AHeader->Flags |= MidiHeaderPrepared;
  return MidiNoError;
}

TMidiResult TJackMidiServices::InUnprepareHeader(TMidiInHandle AHandle, TMidiHeader* AHeader)
{
  std::lock_guard<std::mutex> lock(FLock);
  if (!FindIn(AHandle))
    return MidiErrorInvalidHandle;
  if (const TMidiResult check = CheckMidiHeaderToUnprepare(AHeader))
    return check;
  AHeader->Flags &= ~MidiHeaderPrepared;
  return MidiNoError;
}

TMidiResult TJackMidiServices::InAddBuffer(TMidiInHandle AHandle, TMidiHeader* AHeader)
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

TMidiResult TJackMidiServices::InStart(TMidiInHandle AHandle)
{
  std::lock_guard<std::mutex> lock(FLock);
  TInPort* inPort = FindIn(AHandle);
  if (!inPort)
    return MidiErrorInvalidHandle;
  if (!inPort->Started.load(std::memory_order_relaxed)) {
    inPort->StartTime.store(TimeGetTime(), std::memory_order_relaxed);
    inPort->Started.store(true, std::memory_order_release);
  }
  return MidiNoError;
}

TMidiResult TJackMidiServices::InReset(TMidiInHandle AHandle)
{
  std::unique_lock<std::mutex> lock(FLock);
  TInPort* inPort = FindIn(AHandle);
  if (!inPort)
    return MidiErrorInvalidHandle;
  inPort->Started.store(false);
  // The device model changes what its callback reads once input is reset: a cycle still
  // calling it must be over.
  WaitForCycle();
  inPort->ResetAsked = true;
  lock.unlock();
  Signal();
  lock.lock();
  FChanged.wait(lock, [&] { return !inPort->ResetAsked; });
  return MidiNoError;
}

TMidiResult TJackMidiServices::InClose(TMidiInHandle AHandle)
{
  TInPort* inPort;
  {
    std::lock_guard<std::mutex> lock(FLock);
    inPort = FindIn(AHandle);
    if (!inPort)
      return MidiErrorInvalidHandle;
    if (!inPort->Buffers.empty())
      return MidiErrorStillPlaying;
    inPort->Started.store(false);
    FInSlots[inPort->Slot].store(nullptr);
  }
  WaitForCycle();
  if (!FServerGone.load())
    jack_port_unregister(FClient, inPort->Port);
  std::unique_lock<std::mutex> lock(FLock);
  FChanged.wait(lock, [&] { return FDelivering != AHandle; });
  FInPorts.erase(AHandle);
  return MidiNoError;
}

TMidiResult TJackMidiServices::InGetErrorText(TMidiResult AResult, QString& AText)
{
  return MidiResultText(AResult, AText) ? MidiNoError : MidiErrorBadErrorNumber;
}

uint64_t TJackMidiServices::LostBytes(TMidiInHandle AHandle)
{
  std::lock_guard<std::mutex> lock(FLock);
  const TInPort* inPort = FindIn(AHandle);
  return inPort ? inPort->Lost.load(std::memory_order_relaxed) : 0;
}

uint64_t TJackMidiServices::ThruLostBytes(TMidiOutHandle AHandle)
{
  std::lock_guard<std::mutex> lock(FLock);
  const TOutPort* outPort = FindOut(AHandle);
  return outPort ? outPort->ThruLost.load(std::memory_order_relaxed) : 0;
}

// --- Output ---

uint32_t TJackMidiServices::OutGetNumDevs()
{
  return static_cast<uint32_t>(FOutputs.size());
}

TMidiResult TJackMidiServices::OutGetDevCaps(uint32_t AID, TMidiOutCaps& ACaps)
{
  if (AID >= FOutputs.size())
    return MidiErrorBadDeviceID;
  ACaps = TMidiOutCaps();
  ACaps.DriverVersion = 0x0100;
  ACaps.ProductName = FOutputs[AID].Name;
  ACaps.Technology = MidiTechPort;
  return MidiNoError;
}

TMidiResult TJackMidiServices::OutOpen(TMidiOutHandle& AHandle, uint32_t AID, QObject* /*AReceiver*/,
                                       TMidiOutDone ADone)
{
  AHandle = 0;
  if (AID >= FOutputs.size())
    return MidiErrorBadDeviceID;
  if (FServerGone.load())
    return MidiErrorNoDevice;
  std::unique_lock<std::mutex> lock(FLock);
  int slot = -1;
  for (int i = 0; i < MaxPorts && slot < 0; ++i)
    if (!FOutSlots[i].load())
      slot = i;
  for (const auto& [handle, outPort] : FOutPorts)
    if (outPort->Index == static_cast<int>(AID))
      return MidiErrorAllocated;
  if (slot < 0)
    return MidiErrorNoMemory;
  auto outPort = std::make_shared<TOutPort>();
  outPort->Index = static_cast<int>(AID);
  outPort->Slot = slot;
  outPort->Handle = FNextHandle++;
  outPort->Done = std::move(ADone);
  const std::string portName = "out-" + std::to_string(outPort->Handle);
  outPort->Port = jack_port_register(FClient, portName.c_str(), JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
  if (!outPort->Port)
    return MidiErrorNoMemory;
  // A new port's buffer may still hold what an earlier port wrote into the same memory: the
  // process callback clears it for a whole cycle before the connection could carry it.
  FOutSlots[slot].store(outPort.get());
  lock.unlock();
  WaitForCycles(2);
  if (jack_connect(FClient, jack_port_name(outPort->Port), FOutputs[AID].FullName.c_str()) != 0) {
    lock.lock();
    FOutSlots[slot].store(nullptr);
    lock.unlock();
    WaitForCycle();
    jack_port_unregister(FClient, outPort->Port);
    return MidiErrorNoDevice;
  }
  lock.lock();
  AHandle = outPort->Handle;
  FOutPorts.emplace(AHandle, std::move(outPort));
  return MidiNoError;
}

TMidiResult TJackMidiServices::OutShortMsg(TMidiOutHandle AHandle, uint32_t AMessage)
{
  TOutPort* outPort;
  {
    std::lock_guard<std::mutex> lock(FLock);
    outPort = FindOut(AHandle);
  }
  if (!outPort)
    return MidiErrorInvalidHandle;
  const uint8_t status = static_cast<uint8_t>(AMessage);
  const size_t length = shortMessageLength(status);
  if (length == 0)
    return MidiErrorInvalidParameter;
  if (FServerGone.load())
    return MidiErrorNoDevice;
  if (!WaitForRoom(*outPort))
    return MidiErrorNotReady;
  const size_t put = outPort->SendPut.load(std::memory_order_relaxed);
  TOutPort::TSend& send = outPort->Sends[put % SendQueueLength];
  send.Header = nullptr;
  send.Data = nullptr;
  send.Size = static_cast<uint32_t>(length);
  for (size_t i = 0; i < 3; ++i)
    send.Short[i] = static_cast<uint8_t>(AMessage >> (8 * i));
  outPort->SendPut.store(put + 1, std::memory_order_release);
  return MidiNoError;
}

TMidiResult TJackMidiServices::OutPrepareHeader(TMidiOutHandle AHandle, TMidiHeader* AHeader)
{
  std::lock_guard<std::mutex> lock(FLock);
  if (!FindOut(AHandle))
    return MidiErrorInvalidHandle;
  if (const TMidiResult check = CheckMidiHeaderToPrepare(AHeader))
    return check;
  AHeader->Flags |= MidiHeaderPrepared;
  return MidiNoError;
}

TMidiResult TJackMidiServices::OutUnprepareHeader(TMidiOutHandle AHandle, TMidiHeader* AHeader)
{
  std::lock_guard<std::mutex> lock(FLock);
  if (!FindOut(AHandle))
    return MidiErrorInvalidHandle;
  if (const TMidiResult check = CheckMidiHeaderToUnprepare(AHeader))
    return check;
  AHeader->Flags &= ~MidiHeaderPrepared;
  return MidiNoError;
}

TMidiResult TJackMidiServices::OutLongMsg(TMidiOutHandle AHandle, TMidiHeader* AHeader)
{
  TOutPort* outPort;
  {
    std::lock_guard<std::mutex> lock(FLock);
    outPort = FindOut(AHandle);
  }
  if (!outPort)
    return MidiErrorInvalidHandle;
  if (const TMidiResult check = CheckMidiHeaderToQueue(AHeader))
    return check;
  if (FServerGone.load())
    return MidiErrorNoDevice;
  if (!WaitForRoom(*outPort, true))
    return MidiErrorNotReady;
  MarkMidiHeaderQueued(AHeader);
  ++outPort->LongSends;
  outPort->Pending.fetch_add(1, std::memory_order_relaxed);
  const size_t put = outPort->SendPut.load(std::memory_order_relaxed);
  TOutPort::TSend& send = outPort->Sends[put % SendQueueLength];
  send.Header = AHeader;
  send.Data = AHeader->Data;
  send.Size = AHeader->BufferLength;
  outPort->SendPut.store(put + 1, std::memory_order_release);
  Signal(); // after the server is gone the helper completes it
  return MidiNoError;
}

TMidiResult TJackMidiServices::OutClose(TMidiOutHandle AHandle)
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
  }
  // Short messages still queued go out first (a few periods at most).
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (outPort->SendGet.load(std::memory_order_acquire) != outPort->SendPut.load(std::memory_order_relaxed) &&
         !FServerGone.load() && std::chrono::steady_clock::now() < giveUp)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Disconnected first: a port the callback no longer clears would hand its last cycle's
  // events to the destination again in every cycle until it is gone.
  if (!FServerGone.load())
    jack_port_disconnect(FClient, outPort->Port);
  {
    std::lock_guard<std::mutex> lock(FLock);
    for (auto& [handle, inPort] : FInPorts) {
      TOutPort* expected = outPort.get();
      inPort->Thru.compare_exchange_strong(expected, nullptr);
    }
    FOutSlots[outPort->Slot].store(nullptr);
  }
  WaitForCycle();
  if (!FServerGone.load())
    jack_port_unregister(FClient, outPort->Port);
  std::lock_guard<std::mutex> lock(FLock);
  FOutPorts.erase(AHandle);
  return MidiNoError;
}

TMidiResult TJackMidiServices::OutGetErrorText(TMidiResult AResult, QString& AText)
{
  return MidiResultText(AResult, AText) ? MidiNoError : MidiErrorBadErrorNumber;
}

// --- Thru: copied from input to output inside the process callback. ---

TMidiResult TJackMidiServices::Connect(TMidiInHandle AIn, TMidiOutHandle AOut)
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

TMidiResult TJackMidiServices::Disconnect(TMidiInHandle AIn, TMidiOutHandle AOut)
{
  {
    std::lock_guard<std::mutex> lock(FLock);
    TInPort* inPort = FindIn(AIn);
    TOutPort* outPort = FindOut(AOut);
    if (!inPort || !outPort)
      return MidiErrorInvalidHandle;
    TOutPort* expected = outPort;
    if (!inPort->Thru.compare_exchange_strong(expected, nullptr))
      return MidiErrorInvalidParameter;
  }
  WaitForCycle();
  return MidiNoError;
}

} // namespace kelvaro
