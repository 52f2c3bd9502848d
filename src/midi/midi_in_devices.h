#pragma once

// The MIDI input path, from the ports to the windows. The MIDI layer calls
// TMidiInDevice::MidiInCallback on a thread of its own; the callback time-stamps short
// messages and queues them, and hands returned SysEx buffers to the main thread, which
// reassembles them and queues the whole message. The main thread drains the queue and passes
// every message to the registered handlers.
//
// Threads: the callback (constant time, no allocation, nothing raised) and whatever it calls are
// marked "callback thread"; everything else belongs to the main thread.

#include "midi/midi_devices.h"
#include "midi/midi_in_assembler.h"
#include "midi/midi_out_devices.h"

#include <QObject>
#include <QStringList>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <memory>
#include <vector>

namespace kelvaro {

class TMidiInDevice;
class TMidiInDeviceList;

// ---------------------------------------------------------------- received messages

// What message-received handlers get, on the main thread.
class TMidiInMessage {
public:
  TMidiInMessage(TMidiInDevice* AMidiInDevice, TMachineTick ATick) : FTick(ATick), FMidiInDevice(AMidiInDevice) {}
  virtual ~TMidiInMessage() = default;

  TMachineTick Tick() const { return FTick; }
  TMidiInDevice* MidiInDevice() const { return FMidiInDevice; } // not owned

private:
  TMachineTick FTick;
  TMidiInDevice* FMidiInDevice;
};

class TShortMidiInMessage : public TMidiInMessage {
public:
  TShortMidiInMessage(TMidiInDevice* AMidiInDevice, TMachineTick ATick, const TMidiMessageRec& AShortMidiMessageRec)
      : TMidiInMessage(AMidiInDevice, ATick), FShortMidiMessageRec(AShortMidiMessageRec)
  {
  }

  const TMidiMessageRec& ShortMidiMessageRec() const { return FShortMidiMessageRec; }

private:
  TMidiMessageRec FShortMidiMessageRec;
};

// A whole SysEx message as received (normally 0xF0 to 0xF7, may be empty).
class TLongMidiInMessage : public TMidiInMessage {
public:
  TLongMidiInMessage(TMidiInDevice* AMidiInDevice, TMachineTick ATick, TDynamicByteArray ABytes, bool AInvalid)
      : TMidiInMessage(AMidiInDevice, ATick), FBytes(std::move(ABytes)), FInvalid(AInvalid)
  {
  }

  const TDynamicByteArray& Bytes() const { return FBytes; }
  // Incomplete, cut off, overflowed, or flagged by the platform.
  bool Invalid() const { return FInvalid; }

private:
  TDynamicByteArray FBytes;
  bool FInvalid;
};

// Optional recording list of dispatched messages.
class TMidiInMessageList : public TBasicObjectList<TMidiInMessage> {};

// ---------------------------------------------------------------- queue

enum TMidiInMessageRecType { dmimrtShort, dmimrtLong };

// Preallocated ring with two producers (the callback thread appends short entries, the main
// thread long ones) and one consumer (the main thread). Holds at most length - 1 entries.
// Lock-free: a producer reserves its slot by moving the put index, fills it and marks it ready;
// neither producer ever waits for the other, so the callback never waits on the main thread.
// The consumer takes a slot only once it is marked ready.
class TMidiInQueue {
public:
  explicit TMidiInQueue(int ALength);
  ~TMidiInQueue(); // frees the long messages still queued
  TMidiInQueue(const TMidiInQueue&) = delete;
  TMidiInQueue& operator=(const TMidiInQueue&) = delete;

  int Length() const { return FLength; }

  // Any producer thread; constant time, no allocation, never waits. False when full.
  bool AddShortRec(TMidiInDevice* AMidiInDevice, TMachineTick ATicks, const TMidiMessageRec& ARec);
  // Main thread. Takes the message; when full it is freed and the result is false.
  bool AddLongMessage(std::unique_ptr<TLongMidiInMessage> AMessage);
  // Main thread, the only consumer. Null when empty. A short entry becomes a message here.
  std::unique_ptr<TMidiInMessage> RemoveMessage();
  // Main thread, the only consumer: whether RemoveMessage would find nothing.
  bool Empty() const;
  // Any thread: a quarter of the places or more are taken, so the consumer should come soon.
  // Constant time.
  bool FillingUp() const;

private:
  // One cache line each: the producer writing an entry and the consumer reading the one before
  // it do not fight over a line (four times the throughput with a port thread and the drain
  // running at once).
  struct alignas(64) TEntry {
    TMidiInMessageRecType MessageType = dmimrtShort;
    TMidiInDevice* Short_MidiInDevice = nullptr;
    TTimedMidiMessageRec TimedShortMessage;
    TLongMidiInMessage* LongMessage = nullptr; // owned while queued
    // Release by the producer once the entry is written, acquire by the consumer before it
    // reads it; the consumer clears it before it moves the get index past the slot.
    std::atomic<bool> Ready{false};
  };

  // Reserves a slot, has AFill write it, then marks it ready.
  template <typename TFill>
  bool Append(TFill AFill);

  int FLength;
  std::unique_ptr<TEntry[]> FMessages;
  // Free-running counts of slots reserved and taken; an entry's slot is its count modulo the
  // length. 64 bits, so a producer delayed between reading and exchanging FPutIndex can never
  // see it wrap back to the same value. Producers reserve with a compare-and-swap on FPutIndex;
  // acquire on FGetIndex tells them a slot is free again. The consumer stores FGetIndex with
  // release after it has read and cleared the entry. Producers' and consumer's indexes on
  // separate cache lines.
  alignas(64) std::atomic<uint64_t> FPutIndex{0};
  alignas(64) std::atomic<uint64_t> FGetIndex{0};
};

// ---------------------------------------------------------------- deferred input error

// One process-wide error slot for failures where nothing may be raised (the callback thread),
// at most 255 characters. Dropped when an error is already pending or on screen. Any thread;
// never raises, never allocates.
void RaiseDeferredInputError(const char* AText);
// Main thread (idle handler): shows a pending error as "Error:" + carriage return + text
// through UserDialogs(), then frees the slot (also when showing fails).
void ShowPendingInputError();
// Any thread: an error waits to be shown.
bool InputErrorPending();

// ---------------------------------------------------------------- devices

// Message, carriage return, the platform's text for the code; when the platform has none,
// "Cannot get MIDI input error message" and the text for the lookup's own code.
class EMidiInDevice : public EMidiDevice {
public:
  EMidiInDevice(const QString& AMessage, TMidiResult AResult);
};

// One of the 256 SysEx buffers of a device.
struct TMidiInSysExBuffer {
  std::array<uint8_t, 256> Data{};
  TMidiInDevice* Device = nullptr;
  uint8_t Index = 0;
  TMidiHeader Header; // User = this record
  // Set by the callback thread before it hands the buffer to the main thread; the hand-over
  // (TMidiInDevice's returned-buffer ring) orders it, like the bytes the platform wrote.
  bool Error = false;
  bool Prepared = false; // main thread
};

class TMidiInDevice : public TMidiDevice, private TMidiInAssembler::TTarget {
public:
  static constexpr int SysExBufferCount = 256;
  static constexpr uint32_t SysExBufferSize = 256;
  static constexpr uint32_t PendingSysExSize = 65536;

  // EMidiInDevice when the capabilities cannot be read.
  TMidiInDevice(TMidiInDeviceList& AList, int ADeviceIndex, uint32_t AID);
  ~TMidiInDevice() override; // closes; a failure goes to the application's exception handler

  uint32_t ID() const { return FID; }
  const TMidiInCaps& Caps() const { return FCaps; }
  bool IsMapper() const { return FID == MidiMapperID; }
  QString DeviceName() const override { return FCaps.ProductName; }
  bool Enabled() const override { return FEnabled; }
  void SetEnabled(bool AValue) override { FEnabled = AValue; }
  bool IsOpen() const override { return FHandle != 0; }
  TMidiInHandle Handle() const { return FHandle; }
  bool Running() const { return FRunning.load(std::memory_order_acquire); }
  TMachineTick StartTick() const { return FStartTick.load(std::memory_order_relaxed); }
  // Bytes of an unfinished SysEx message, 0..65536.
  uint32_t PendingSysExFilled() const { return FAssembler.Pending(); }
  // Any thread: messages of this device the full queue turned away, and the times the layer
  // reported SysEx bytes lost, since the device was created. For reports of lost input.
  uint64_t QueueFullLosses() const { return FQueueFullLosses.load(std::memory_order_relaxed); }
  uint64_t SysExLosses() const { return FSysExLosses.load(std::memory_order_relaxed); }
  // Any thread: the times the layer reported MIDI thru losing what reached this input.
  uint64_t ThruLosses() const { return FThruLosses.load(std::memory_order_relaxed); }
  bool SomeBufferPrepared() const;

  // The four common lines.
  QString CapsStr() const;

  // No-op when open.
  void Open();
  // EMidiDevice when a buffer is still prepared (nothing touched then); EMidiInDevice when
  // preparing or adding fails.
  void PrepareBuffers();
  void Start();
  // Back to open: input stopped, buffers unprepared; a SysEx the stop cut comes out invalid.
  void Reset();
  // Reset, then close; no-op when closed. The handle stays when closing fails.
  void Close() override;

  // Main thread: a returned SysEx buffer, reassembled into whole messages.
  void BufferReturned(int AIndex);

  // The TMidiInCallback of every port; AInstance is the device. Callback thread.
  static void MidiInCallback(TMidiInHandle AHandle, uint32_t AMessage, uintptr_t AInstance, uintptr_t AParam1,
                             uintptr_t AParam2) noexcept;

private:
  friend class TMidiInDeviceList;

  // Returned buffers travel to the main thread through a ring of their indexes: one producer
  // (the callback thread of this port), one consumer (the main thread). A buffer comes back
  // once before it is added again, so 256 places always suffice. Each return carries the list's
  // posting number, by which the main thread takes the returns of all ports in posting order.
  struct TReturned {
    uint64_t Posted;
    uint8_t Index;
  };
  struct TSysExArea {
    std::array<TMidiInSysExBuffer, SysExBufferCount> Buffers;
    std::array<TReturned, SysExBufferCount> Returned;
  };

  void PrepareAndAddBuffer(TMidiInSysExBuffer& ABuffer);
  void UnprepareBuffer(TMidiInSysExBuffer& ABuffer);
  // What the assembler makes of the returned buffers: counted and queued.
  void AssembledSysEx(const uint8_t* ABytes, uint32_t ACount, bool AInvalid) override;
  void AssembledShort(const TMidiMessageRec& AMessage) override;
  // Callback thread.
  void PostBufferReturned(uint8_t AIndex) noexcept;
  // Main thread: the posting number of the oldest return not yet taken; false when none.
  bool NextReturned(uint64_t& APosted) const;
  // Main thread: BufferReturned for that return.
  void TakeReturnedBuffer();

  TMidiInDeviceList& FList;
  uint32_t FID;
  TMidiInCaps FCaps;
  TMidiInHandle FHandle = 0;
  // Written before FRunning is set; relaxed is enough behind FRunning's release and acquire.
  std::atomic<TMachineTick> FStartTick{0};
  bool FEnabled = false;
  // Release when set, acquire in the callback: the callback sees the start tick written before.
  std::atomic<bool> FRunning{false};
  std::unique_ptr<TSysExArea> FSysEx; // one fixed block for the life of the device
  TMidiInAssembler FAssembler; // its buffer allocated once, with the device
  // The deferred error for SysEx bytes the layer lost, made ready here: the callback cannot
  // build a text.
  std::array<char, 256> FSysExLostText{};
  std::array<char, 256> FPortGoneText{};
  std::array<char, 256> FThruLostText{};
  std::atomic<uint64_t> FQueueFullLosses{0};
  std::atomic<uint64_t> FSysExLosses{0};
  std::atomic<uint64_t> FThruLosses{0};
  // Release by the side that moves it, acquire by the other side.
  std::atomic<uint32_t> FReturnedPut{0};
  std::atomic<uint32_t> FReturnedGet{0};
};

// ---------------------------------------------------------------- handlers

// A message-received handler: an object and one of its member functions, found again by
// identity (same object and same function).
class TMidiInMessageReceivedEvent {
public:
  template <typename T>
  TMidiInMessageReceivedEvent(T* AObject, void (T::*AMethod)(const TMidiInMessage&))
      : FObject(AObject), FInvoke(&Invoke<T>), FSameMethod(&SameMethod<T>)
  {
    static_assert(sizeof(AMethod) <= sizeof(FMethod), "member function pointer too large");
    std::memcpy(FMethod, &AMethod, sizeof(AMethod));
  }

  void operator()(const TMidiInMessage& AMessage) const { FInvoke(*this, AMessage); }

  friend bool operator==(const TMidiInMessageReceivedEvent& A, const TMidiInMessageReceivedEvent& B)
  {
    return A.FObject == B.FObject && A.FInvoke == B.FInvoke && A.FSameMethod(A, B);
  }

private:
  template <typename T>
  using TMethod = void (T::*)(const TMidiInMessage&);

  template <typename T>
  static TMethod<T> MethodOf(const TMidiInMessageReceivedEvent& AEvent)
  {
    TMethod<T> method;
    std::memcpy(&method, AEvent.FMethod, sizeof(method));
    return method;
  }
  template <typename T>
  static void Invoke(const TMidiInMessageReceivedEvent& AEvent, const TMidiInMessage& AMessage)
  {
    (static_cast<T*>(AEvent.FObject)->*MethodOf<T>(AEvent))(AMessage);
  }
  template <typename T>
  static bool SameMethod(const TMidiInMessageReceivedEvent& A, const TMidiInMessageReceivedEvent& B)
  {
    return MethodOf<T>(A) == MethodOf<T>(B);
  }

  void* FObject;
  alignas(std::max_align_t) unsigned char FMethod[2 * sizeof(void*)];
  void (*FInvoke)(const TMidiInMessageReceivedEvent&, const TMidiInMessage&);
  bool (*FSameMethod)(const TMidiInMessageReceivedEvent&, const TMidiInMessageReceivedEvent&);
};

// ---------------------------------------------------------------- list

class TMidiInDeviceList : public TMidiDeviceList {
public:
  static constexpr int QueueEntriesPerDevice = 4096;

  // The mapper first when the platform has one; EError "Too many MIDI input devices". Must be
  // created on the main thread: returned buffers are announced to it there.
  TMidiInDeviceList();
  ~TMidiInDeviceList() override; // Stop, then closes the devices

  TMidiInDevice* DeviceIndexToDevice(int ADeviceIndex) const
  {
    return static_cast<TMidiInDevice*>(TMidiDeviceList::DeviceIndexToDevice(ADeviceIndex));
  }
  TMidiInQueue& Queue() { return FQueue; }

  // The MIDI thru table (one output index or -1 per input device) and the output list it
  // indexes, both owned elsewhere. The callback reads them: change them only while input is
  // stopped. Null: no thru counting.
  void SetMidiThru(const std::vector<int>* AThruTable, const TMidiOutDeviceList* AOutDevices);
  // Callback thread too: the open output device that input ADeviceIndex is routed to.
  TMidiOutDevice* ThruOutDevice(int ADeviceIndex) const;

  // Every device but the mapper; pipes only when APipes.
  void EnableNonMappers(bool APipes);
  bool HasPipes() const;
  // Enabled devices with manufacturer and product 0 named like a MIDI Yoke NT port.
  int GetEnabledMidiYokeNTDevices() const;

  // Once per handler (same object and function); called in registration order.
  void AddMessageReceivedEvent(const TMidiInMessageReceivedEvent& AOnMessageReceived);
  void RemoveMessageReceivedEvent(const TMidiInMessageReceivedEvent& AOnMessageReceived);
  int MessageReceivedEventCount() const { return int(FOnMessageReceived.size()); }

  // Each failing device goes to the application's exception handler; the others still open.
  void OpenEnabledDevices();
  // Close all, 100 ms pause, open the enabled ones; left open, not started.
  void EnabledDevicesChanged();

  // AMessages (may be null, not owned) receives every dispatched message until Stop.
  void PrepareStart(TMidiInMessageList* AMessages);
  void ActualStart();
  // PrepareStart, then ActualStart; on failure Stop, and the error goes on.
  void Start(TMidiInMessageList* AMessages);
  void StartDefaultMessages() { Start(nullptr); }
  // Like StartDefaultMessages, but a device that fails to prepare or start is reported to the
  // application's exception handler and closed, and the others start all the same.
  void StartWorkingDevices();
  // Resets the running devices (last to first), delivers what is left in the queue and ends
  // recording. Not from inside a message-received handler.
  void Stop();
  // Hands every queued message to the handlers; returns at once when a drain is running.
  void TransferMessages();

  // Binding of a device box to a persisted input name (the Mackie monitor options), without the
  // widget. Fill: "[None]", then every name with enabled status; selects 0 for no device, the
  // device's position + 1, or an appended AbsentStr item.
  void FillIndexedDeviceNameItems(const TIndexedDeviceName& AName, QStringList& AItems, int& AItemIndex) const;
  // Apply: changes AName only when the selection moved away from AFilledIndex.
  void ApplyIndexedDeviceNameItem(int AFilledIndex, int ASelectedIndex, TIndexedDeviceName& AName) const;

private:
  friend class TMidiInDevice;
  class TNotifier;
  struct TDeviceCount {
    int Count;
    bool Mapper;
  };

  explicit TMidiInDeviceList(TDeviceCount ADevices);
  static TDeviceCount CountDevices();

  void Drain();
  // Callback thread: wakes the main thread unless a wake-up is already on its way.
  void WakeForReturnedBuffers() noexcept;
  // Callback thread: the queue fills up faster than the timer drains it; wakes the main thread
  // to drain it now.
  void WakeForDrain() noexcept;
  // Main thread.
  void HandleReturnedBuffers();

  TMidiInQueue FQueue;
  TMidiInMessageList* FRecordingMessages = nullptr;
  std::vector<TMidiInMessageReceivedEvent> FOnMessageReceived;
  bool FTransferringMessages = false;
  // The handler being called during a drain; a handler removed before it moves it back, so the
  // next one is not skipped. -1 when no dispatch runs.
  std::ptrdiff_t FDispatchIndex = -1;
  const std::vector<int>* FThruTable = nullptr;
  const TMidiOutDeviceList* FThruOutDevices = nullptr;
  // True from the post of a wake-up until the main thread starts on it (acq_rel both sides).
  std::atomic<bool> FWakePending{false};
  // Set by the callback thread before its wake-up (release), taken by the main thread (acq_rel).
  std::atomic<bool> FDrainWanted{false};
  // Numbers the returned buffers of all ports as they are posted (uniqueness is all it needs).
  std::atomic<uint64_t> FReturnsPosted{0};
  std::unique_ptr<TNotifier> FNotifier; // lives on the main thread
};

} // namespace kelvaro
