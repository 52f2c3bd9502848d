#pragma once

// What MIDI input and output devices have in common: the machine clock, the timer range check,
// traffic counters, the device and device-list bases, persistent device names, capability text,
// and the recognition of pipe ports.
//
// Threads: everything here belongs to the main thread, except TTransferCounter, which the input
// callback thread counts on as well.

#include "midi/midi_messages.h"
#include "midi/services/midi_services.h"
#include "shell/lists.h"

#include <QString>
#include <QStringList>
#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

namespace kelvaro {

// ---------------------------------------------------------------- machine clock

// Milliseconds of system up-time that keep counting past the wrap of the 32-bit platform
// counter. Main thread only.
class TMachineClock {
public:
  // Last raw reading, total and start tick all become ARaw.
  void Init(uint32_t ARaw);
  // The step since the last reading is taken modulo 2^32; the total saturates at 2^63-1.
  TMachineTick Advance(uint32_t ARaw);

  TMachineTick StartTick() const { return FStartTick; }
  TMachineTick Total() const { return FTotal; }
  // Puts the clock where a test needs it (near a wrap, near saturation).
  void SetState(uint32_t ALastRaw, TMachineTick ATotal) { FLastRaw = ALastRaw; FTotal = ATotal; }

private:
  uint32_t FLastRaw = 0;
  TMachineTick FTotal = 0;
  TMachineTick FStartTick = 0;
};

// The program's clock, read from MidiServices().TimeGetTime().
TMachineClock& MachineClock();
void InitMachineClock();
TMachineTick MachineTick();

// Time from the start tick to ATick (must be below 2^32 ms) written by MsecToTimeStr with
// ABiggestUnit 0..4. Ticks before the start give 0; longer spans are cut to 2^32-1.
QString ElapsedTimeText(TMachineTick ATick, int ABiggestUnit);

// ---------------------------------------------------------------- timer range

struct TMidiTimerRange {
  uint32_t PeriodMin = 0; // ms
  uint32_t PeriodMax = 0; // ms
};

// Reads the platform's timer period range once at start-up and remembers it. Raises EError
// "Cannot determine MIDI timer range" or "Invalid MIDI timer range"; the caller shows the
// error and ends the program.
void CheckMidiTimerRange();
const TMidiTimerRange& MidiTimerRange();

// ---------------------------------------------------------------- spin lock

// For state shared with the input callback thread, which must never sleep on a lock. Holders
// keep it for a few instructions; a waiter spins and yields now and then in case the holder
// was preempted. Taking it is an acquire, giving it back a release, so whatever one holder
// wrote is seen by the next.
class TSpinLock {
public:
  void Lock() noexcept;
  // Never waits: false when another thread holds the lock.
  bool TryLock() noexcept { return !FFlag.test_and_set(std::memory_order_acquire); }
  void Unlock() noexcept { FFlag.clear(std::memory_order_release); }

private:
  std::atomic_flag FFlag = ATOMIC_FLAG_INIT;
};

class TSpinLockGuard {
public:
  explicit TSpinLockGuard(TSpinLock& ALock) noexcept : FLock(ALock) { FLock.Lock(); }
  ~TSpinLockGuard() { FLock.Unlock(); }
  TSpinLockGuard(const TSpinLockGuard&) = delete;
  TSpinLockGuard& operator=(const TSpinLockGuard&) = delete;

private:
  TSpinLock& FLock;
};

// ---------------------------------------------------------------- traffic counters

// The gauge window of every counter (setup key "TimerWindow"), ms, 10..9990. Main thread.
uint16_t& TimerWindow();

using TTransferCounterIndex = int; // 0..1023
using TGaugedCount = int;          // 0..1024

// Messages that passed a device in the last TimerWindow() milliseconds. The input callback
// thread adds to it while the main thread adds, updates and reads it. Every operation holds
// FLock for a few instructions only: Update walks the ring outside it. AddTransfer never waits
// for the lock (the callback thread must not wait on the main thread): when it is taken, the
// transfer is set aside and goes into the ring at the next operation that holds the lock.
class TTransferCounter {
public:
  static constexpr int Size = 1024;

  TTransferCounter() = default;
  TTransferCounter(const TTransferCounter&) = delete;
  TTransferCounter& operator=(const TTransferCounter&) = delete;

  // Any thread; constant time, never waits. A tick older than the newest ever added is stored
  // as the newest, so ticks in the ring never decrease.
  void AddTransfer(TMachineTick ATick);
  // Main thread.
  void AddTransferNow();
  void ClearQueue();
  // Drops entries not above ATick - TimerWindow(); true when the count differs from the one
  // last reported, which then becomes GaugedCount(). False without dropping while ATick is
  // smaller than the window.
  bool Update(TMachineTick ATick);

  int Count() const;
  TGaugedCount GaugedCount() const;
  TMachineTick LatestTick() const;

private:
  void Add(TMachineTick ATick); // FLock held
  void AddSetAside();           // FLock held: the transfers AddTransfer could not add itself

  mutable TSpinLock FLock;
  // Transfers that found FLock taken: how many, and the newest tick among them. Relaxed: they
  // are only counts; the lock's acquire and release order them with the ring.
  std::atomic<uint32_t> FSetAside{0};
  std::atomic<TMachineTick> FSetAsideTick{0};
  TMachineTick FLatestTick = 0;
  // Written under FLock, read by Update's walk without it (relaxed: an entry overwritten
  // meanwhile holds a newer tick, which only ends the walk early).
  std::array<std::atomic<TMachineTick>, Size> FTicks{};
  // Entries ever added and ever dropped; the ring holds FAdded - FDropped of them, the earliest
  // at FDropped % Size, the latest at (FAdded - 1) % Size.
  uint64_t FAdded = 0;
  uint64_t FDropped = 0;
  TGaugedCount FGaugedCount = 0;
};

using TChannelTransferCounterArray = std::array<TTransferCounter, 16>;

// ---------------------------------------------------------------- devices

// "Cannot ..." errors of MIDI devices; the input and output kinds add the platform's text.
class EMidiDevice : public EMidi {
public:
  using EMidi::EMidi;
};

class TMidiDevice {
public:
  explicit TMidiDevice(int ADeviceIndex) : FDeviceIndex(ADeviceIndex) {}
  virtual ~TMidiDevice() = default;
  TMidiDevice(const TMidiDevice&) = delete;
  TMidiDevice& operator=(const TMidiDevice&) = delete;

  int DeviceIndex() const { return FDeviceIndex; }

  virtual QString DeviceName() const = 0;
  // "DISABLED " + name for a disabled device.
  QString DeviceNameWithEnabledStatus() const;
  virtual bool Enabled() const = 0;
  virtual void SetEnabled(bool AValue) = 0;
  // The device has an open platform handle.
  virtual bool IsOpen() const = 0;
  // No-op when closed.
  virtual void Close() = 0;

  TTransferCounter& TransferredExclusiveMessages() { return FTransferredExclusiveMessages; }
  TTransferCounter& TransferredOtherMessages() { return FTransferredOtherMessages; }
  TChannelTransferCounterArray& TransferredChannelMessages() { return FTransferredChannelMessages; }
  // Channel messages (0x80..0xEF) on their channel's counter, anything else on "other".
  void CountShortMessage(uint8_t AStatus, TMachineTick ATick);

private:
  int FDeviceIndex;
  // Destroyed in reverse: channels 15..0, other, exclusive.
  TTransferCounter FTransferredExclusiveMessages;
  TTransferCounter FTransferredOtherMessages;
  TChannelTransferCounterArray FTransferredChannelMessages;
};

// A device named so that a setup survives changes in the order of the ports.
struct TIndexedDeviceName {
  int Index = -1; // rank among devices of the same name, 0 = first; -1 = no device
  QString Name;   // product name

  // For a device named in a setup but not present: "ABSENT Port A[3]"; empty for Index -1.
  QString AbsentStr() const;

  friend bool operator==(const TIndexedDeviceName&, const TIndexedDeviceName&) = default;
};

// Lines of CapsStr common to inputs and outputs, joined by carriage returns.
QString CommonCapsStr(uint16_t AManufacturerID, uint16_t AProductID, uint32_t ADriverVersion,
                      const QString& AProductName);

// Name of a multimedia manufacturer identifier; an unknown one gives "<id> (name unknown)".
QString ManufacturerName(uint16_t AManufacturerID);
// Every (identifier, name) pair, in search order.
struct TManufacturer {
  uint16_t ID;
  const char* Name;
};
const std::vector<TManufacturer>& Manufacturers();

// ---------------------------------------------------------------- device lists

// Owning list of devices, addressed by position (the mapper, when present, is 0). Derived lists
// fill it in their constructors.
class TMidiDeviceList : public TObjectList<TMidiDevice> {
public:
  explicit TMidiDeviceList(int ACount) : TObjectList<TMidiDevice>(ACount, 0) {}

  TMidiDevice* DeviceIndexToDevice(int ADeviceIndex) const; // nullptr outside the list
  int FirstEnabledDeviceIndex() const;
  // The first enabled device, else 0 for a non-empty list, else -1.
  virtual int MostSuitableDeviceIndex() const;

  TIndexedDeviceName DeviceIndexToIndexedName(int ADeviceIndex) const;
  TMidiDevice* IndexedNameToDevice(const TIndexedDeviceName& AIndexedName) const;
  int IndexedNameToDeviceIndex(const TIndexedDeviceName& AIndexedName) const;
  // "0/Port A"; empty outside the list.
  QString DeviceIndexToIndexedStr(int ADeviceIndex) const;
  // -1 for an empty text or a device not present; EConvertError when the part before "/" is
  // not an integer.
  int IndexedStrToDeviceIndex(const QString& AIndexedStr) const;

  std::vector<bool> DevicesEnabled() const;
  void SetDevicesEnabled(const std::vector<bool>& AValue);
  // The enabled devices' indexed names, each length-prefixed: "8:0/Port A8:1/Port A".
  QString EnabledDeviceNames() const;
  // Enables exactly the devices named; unknown names are skipped. A malformed text raises
  // EConvertError and leaves every device as it was.
  void SetEnabledDeviceNames(const QString& AValue);

  // "[None]" first when AIncludeNone, then one name per device.
  void DeviceNamesToStrings(bool AIncludeNone, bool AIncludeEnabledStatus, QStringList& AStrings) const;
  bool DeviceOpen(int ADeviceIndex) const;
  // Last to first.
  void CloseDevices();

  // Device boxes of the sender windows, without the widget: the items and the selected index.
  // Fills the items with the names with enabled status, selects MostSuitableDeviceIndex and
  // returns that device (nullptr for an empty list).
  TMidiDevice* MostSuitableSetupComboBoxAndDevice(QStringList& AItems, int& AItemIndex) const;
  // Refills the items and keeps the selected index (-1 when it no longer fits).
  void UpdateDeviceComboBox(QStringList& AItems, int& AItemIndex) const;
};

// ---------------------------------------------------------------- pipes

// Port names of the loopback driver configured in "system.ini"; upper case.
struct TLoopbackPortNames {
  int ActivePorts = 0; // 0..4
  std::array<QString, 4> InNames;
  std::array<QString, 4> OutNames;
};

// Reads the "[midlpbk.drv]" section of a system.ini file; empty names when the file or the
// section is missing.
TLoopbackPortNames ReadLoopbackPortNames(const QString& AFileName);
// At start-up: $windir/system.ini when "windir" is set, otherwise no names.
void LoadLoopbackPortNames();
TLoopbackPortNames& LoopbackPortNames();

// AName already in upper case.
bool IsPipeName(const QString& AName);
bool IsInputPipe(const QString& AName);
bool IsOutputPipe(const QString& AName);

} // namespace kelvaro
