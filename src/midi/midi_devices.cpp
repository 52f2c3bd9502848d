/*
 * Implements the shared MIDI device support: a 64-bit millisecond clock built from wrapping 32-bit
 * platform readings, the timer range check, ring counters that gauge message traffic over a
 * sliding window, name and enabled-flag handling for device lists, and recognition of pipe ports
 * from name patterns and a system.ini section. InitMachineClock should run before MachineTick and
 * ElapsedTimeText, because Advance measures each step from the last raw reading and the start tick
 * comes from Init. Each TTransferCounter is fed by AddTransfer from any thread and trimmed by
 * Update on the main thread, with lock-free set-aside counts covering the moments its lock is
 * busy. Device lists translate between positions, "rank/name" strings and length-prefixed lists of
 * enabled names, so a setup still finds its ports after they are reordered.
 */
#include "midi/midi_devices.h"

#include "shell/conversions.h"
#include "shell/errors.h"
#include "shell/text_files.h"

#include <QDir>
#include <QFileInfo>
#include <limits>
#include <thread>

namespace kelvaro {

namespace {

// Saturation ceiling for the running total and for any sum built from it.
constexpr TMachineTick kMaxTick = std::numeric_limits<TMachineTick>::max();

QString NotAValidInteger(const QString& APiece)
{
  // Text for EConvertError that quotes the offending piece: "x" gives 'x' is not a valid integer
  // value.
  return QLatin1Char('\'') + APiece + QStringLiteral("' is not a valid integer value");
}

} // namespace

// ---------------------------------------------------------------- machine clock

void TMachineClock::Init(uint32_t ARaw)
{
  // All three start at the same reading, so elapsed time is Total minus StartTick and counts from
  // zero at Init.
  FLastRaw = ARaw;
  FTotal = ARaw;
  FStartTick = ARaw;
}

TMachineTick TMachineClock::Advance(uint32_t ARaw)
{
  // Example: last reading 4294967290 and new reading 5 give a step of 11, so a counter wrap adds
  // 11 ms instead of going backwards.
  const uint32_t step = ARaw - FLastRaw; // unsigned: a smaller reading is a wrap
  // Compares against kMaxTick minus the step before adding, so the sum itself can never overflow;
  // once saturated, every later call returns kMaxTick.
  FTotal = FTotal > kMaxTick - TMachineTick(step) ? kMaxTick : FTotal + step;
  FLastRaw = ARaw;
  return FTotal;
}

TMachineClock& MachineClock()
{
  // Function-local static: one clock for the whole program, built on first use.
  static TMachineClock clock;
  return clock;
}

void InitMachineClock()
{
  // Without this call the start tick stays 0 and the first step is measured from raw 0.
  MachineClock().Init(MidiServices().TimeGetTime());
}

TMachineTick MachineTick()
{
  // Two readings must be less than 2^32 ms (about 49.7 days) apart, or a whole wrap is lost from
  // the step.
  return MachineClock().Advance(MidiServices().TimeGetTime());
}

QString ElapsedTimeText(TMachineTick ATick, int ABiggestUnit)
{
  const TMachineTick start = MachineClock().StartTick();
  // A tick earlier than the start gives zero instead of a negative span.
  const TMachineTick elapsed = ATick < start ? 0 : ATick - start;
  // MsecToTimeStr takes 32 bits, so longer spans are clamped to the largest uint32_t value.
  const uint32_t milliseconds =
      elapsed > TMachineTick(std::numeric_limits<uint32_t>::max()) ? std::numeric_limits<uint32_t>::max()
                                                                   : uint32_t(elapsed);
  return MsecToTimeStr(milliseconds, ABiggestUnit);
}

// ---------------------------------------------------------------- timer range

namespace {
TMidiTimerRange& timerRange()
{
  // Stays at zero for both periods until CheckMidiTimerRange succeeds.
  static TMidiTimerRange range;
  return range;
}
} // namespace

void CheckMidiTimerRange()
{
  // Filled into a local first, so a failed or inverted reading leaves the stored range untouched.
  TMidiTimerRange range;
  if (MidiServices().TimeGetDevCaps(range.PeriodMin, range.PeriodMax) != MidiNoError)
    throw EError(QStringLiteral("Cannot determine MIDI timer range"));
  // Equal bounds pass; only a maximum below the minimum is rejected.
  if (range.PeriodMax < range.PeriodMin)
    throw EError(QStringLiteral("Invalid MIDI timer range"));
  timerRange() = range;
}

const TMidiTimerRange& MidiTimerRange()
{
  return timerRange();
}

// ---------------------------------------------------------------- traffic counters

uint16_t& TimerWindow()
{
  // 400 ms until the setup assigns another value through the returned reference.
  static uint16_t window = 400;
  return window;
}

void TSpinLock::Lock() noexcept
{
  int spins = 0;
  // test_and_set both tests and takes the flag in one step; the acquire makes the previous
  // holder's writes visible.
  while (FFlag.test_and_set(std::memory_order_acquire)) {
    // Every 64th failed attempt gives up the time slice, so a preempted holder can run and
    // release.
    if (++spins % 64 == 0)
      std::this_thread::yield();
  }
}

void TTransferCounter::AddTransfer(TMachineTick ATick)
{
  // The callback thread must not wait here: if the lock is busy, the transfer is only counted as
  // set aside.
  if (!FLock.TryLock()) {
    TMachineTick newest = FSetAsideTick.load(std::memory_order_relaxed);
    // Lock-free maximum: a failed exchange reloads newest, and the loop ends once FSetAsideTick is
    // at least ATick.
    while (newest < ATick && !FSetAsideTick.compare_exchange_weak(newest, ATick, std::memory_order_relaxed)) {
    }
    FSetAside.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  // Set-aside transfers go in before ATick, so they take their place ahead of it in the ring.
  AddSetAside();
  Add(ATick);
  FLock.Unlock();
}

void TTransferCounter::Add(TMachineTick ATick)
{
  // Clamping keeps the ring non-decreasing, which Update's front-to-back walk relies on: ticks 100
  // then 90 are stored as 100 and 100.
  if (ATick < FLatestTick)
    ATick = FLatestTick;
  else
    FLatestTick = ATick;
  // FAdded % Size is the next free slot; once the ring is full this slot holds the oldest entry.
  FTicks[FAdded % Size].store(ATick, std::memory_order_relaxed);
  ++FAdded;
  // With Size 1024, the 1025th add makes FAdded 1025 while FDropped is 0, so FDropped becomes 1
  // and the earliest entry stops counting.
  if (FAdded - FDropped > uint64_t(Size))
    FDropped = FAdded - Size; // full: the oldest goes
}

void TTransferCounter::AddSetAside()
{
  // Exchange takes the count and zeroes it in one step, so transfers set aside afterwards wait for
  // the next call instead of being lost or counted twice.
  uint32_t count = FSetAside.exchange(0, std::memory_order_relaxed);
  if (count == 0)
    return;
  // Every set-aside transfer gets the one newest tick; their individual times are not kept.
  const TMachineTick tick = FSetAsideTick.load(std::memory_order_relaxed);
  // More than the ring holds would only push each other out again.
  for (count = std::min<uint32_t>(count, Size); count > 0; --count)
    Add(tick);
}

void TTransferCounter::AddTransferNow()
{
  // MachineTick advances the main-thread clock, so this is for the main thread only.
  AddTransfer(MachineTick());
}

void TTransferCounter::ClearQueue()
{
  TSpinLockGuard lock(FLock);
  AddSetAside();
  // Every entry counts as dropped and the gauge goes to zero, so Update reports a change only once
  // new transfers arrive.
  FDropped = FAdded;
  FGaugedCount = 0;
}

bool TTransferCounter::Update(TMachineTick ATick)
{
  const TMachineTick window = TimerWindow();
  // Early in the run ATick minus the window would fall below zero, and no entry can be old enough
  // yet.
  if (ATick < window)
    return false;
  // With window 400 and ATick 1000, entries with ticks of 600 and below are dropped.
  const TMachineTick oldest = ATick - window;
  uint64_t from, to;
  {
    TSpinLockGuard lock(FLock);
    // The live range is snapshotted under the lock; the walk below runs without it, so AddTransfer
    // seldom finds the lock busy.
    AddSetAside();
    from = FDropped;
    to = FAdded;
  }
  // Ticks never decrease along the ring: the entries to drop are a run from the earliest.
  uint64_t kept = from;
  // The walk stops at the first tick inside the window, so it visits only the entries it drops
  // plus one.
  while (kept < to && FTicks[kept % Size].load(std::memory_order_relaxed) <= oldest)
    ++kept;
  TSpinLockGuard lock(FLock);
  FDropped = std::max(FDropped, kept); // entries the callback dropped meanwhile stay dropped
  // May include entries added after the snapshot; they are newer than the walk's limit, so they
  // belong in the window.
  const int count = int(FAdded - FDropped);
  // Only a changed count is stored and reported, so callers redraw only when the shown number
  // changes.
  if (count == FGaugedCount)
    return false;
  FGaugedCount = count;
  return true;
}

int TTransferCounter::Count() const
{
  TSpinLockGuard lock(FLock);
  const uint64_t setAside = FSetAside.load(std::memory_order_relaxed);
  // Includes transfers still set aside; capped at Size because they can at most fill the ring once
  // they go in.
  return int(std::min<uint64_t>(FAdded - FDropped + setAside, Size));
}

TGaugedCount TTransferCounter::GaugedCount() const
{
  TSpinLockGuard lock(FLock);
  return FGaugedCount;
}

TMachineTick TTransferCounter::LatestTick() const
{
  TSpinLockGuard lock(FLock);
  // Transfers not yet in the ring may carry a newer tick than the ring's latest.
  if (FSetAside.load(std::memory_order_relaxed) > 0)
    return std::max(FLatestTick, FSetAsideTick.load(std::memory_order_relaxed));
  return FLatestTick;
}

// ---------------------------------------------------------------- devices

QString TMidiDevice::DeviceNameWithEnabledStatus() const
{
  return Enabled() ? DeviceName() : QStringLiteral("DISABLED ") + DeviceName();
}

void TMidiDevice::CountShortMessage(uint8_t AStatus, TMachineTick ATick)
{
  // Status 0x80..0xEF are channel messages whose low nibble is the channel, so 0x93 counts on
  // channel 3; system status bytes go to the other counter.
  if (AStatus >= 0x80 && AStatus <= 0xEF)
    FTransferredChannelMessages[AStatus & 0x0F].AddTransfer(ATick);
  else
    FTransferredOtherMessages.AddTransfer(ATick);
}

QString TIndexedDeviceName::AbsentStr() const
{
  // -1 means no device was named, so there is nothing to show as absent.
  if (Index == -1)
    return QString();
  QString result = QStringLiteral("ABSENT ") + Name;
  // The shown number is the one-based rank and appears only after the first: Index 0 gives the
  // bare name, Index 2 gives [3].
  if (Index > 0)
    result += QLatin1Char('[') + QString::number(Index + 1) + QLatin1Char(']');
  return result;
}

QString CommonCapsStr(uint16_t AManufacturerID, uint16_t AProductID, uint32_t ADriverVersion,
                      const QString& AProductName)
{
  // Bits 8..15 of the driver version are the major and bits 0..7 the minor number: 0x0105 reads as
  // 1.5.
  return QStringLiteral("Manufacturer: ") + ManufacturerName(AManufacturerID) + QLatin1Char('\r') +
         QStringLiteral("Product: ") + QString::number(AProductID) + QLatin1Char('\r') +
         QStringLiteral("Version: ") + QString::number((ADriverVersion >> 8) & 0xFF) + QLatin1Char('.') +
         QString::number(ADriverVersion & 0xFF) + QLatin1Char('\r') + QStringLiteral("Name: ") + AProductName;
}

QString ManufacturerName(uint16_t AManufacturerID)
{
  // Linear search in table order; the first entry with a matching ID wins.
  for (const TManufacturer& manufacturer : Manufacturers())
    if (manufacturer.ID == AManufacturerID)
      return QString::fromUtf8(manufacturer.Name);
  return QString::number(AManufacturerID) + QStringLiteral(" (name unknown)");
}

// ---------------------------------------------------------------- device lists

TMidiDevice* TMidiDeviceList::DeviceIndexToDevice(int ADeviceIndex) const
{
  // Any position outside the list, including the -1 that the searches return, gives nullptr.
  return ValidIndex(ADeviceIndex) ? Items(ADeviceIndex) : nullptr;
}

int TMidiDeviceList::FirstEnabledDeviceIndex() const
{
  for (int i = 0; i < Count(); ++i)
    if (Items(i)->Enabled())
      return i;
  return -1;
}

int TMidiDeviceList::MostSuitableDeviceIndex() const
{
  const int enabled = FirstEnabledDeviceIndex();
  if (enabled >= 0)
    return enabled;
  // No enabled device falls back to position 0, which is the mapper when one is present.
  return Count() > 0 ? 0 : -1;
}

TIndexedDeviceName TMidiDeviceList::DeviceIndexToIndexedName(int ADeviceIndex) const
{
  TIndexedDeviceName result;
  if (!ValidIndex(ADeviceIndex))
    return result;
  result.Name = Items(ADeviceIndex)->DeviceName();
  result.Index = 0;
  // The rank counts earlier devices with the same name: with names A, B, A, position 2 gets Index
  // 1.
  for (int i = 0; i < ADeviceIndex; ++i)
    if (Items(i)->DeviceName() == result.Name)
      ++result.Index;
  return result;
}

int TMidiDeviceList::IndexedNameToDeviceIndex(const TIndexedDeviceName& AIndexedName) const
{
  if (AIndexedName.Index < 0)
    return -1;
  // Counts matching names in list order until the wanted rank, the inverse of
  // DeviceIndexToIndexedName.
  int rank = 0;
  for (int i = 0; i < Count(); ++i) {
    if (Items(i)->DeviceName() == AIndexedName.Name) {
      if (rank == AIndexedName.Index)
        return i;
      ++rank;
    }
  }
  return -1;
}

TMidiDevice* TMidiDeviceList::IndexedNameToDevice(const TIndexedDeviceName& AIndexedName) const
{
  return DeviceIndexToDevice(IndexedNameToDeviceIndex(AIndexedName));
}

QString TMidiDeviceList::DeviceIndexToIndexedStr(int ADeviceIndex) const
{
  if (!ValidIndex(ADeviceIndex))
    return QString();
  const TIndexedDeviceName name = DeviceIndexToIndexedName(ADeviceIndex);
  // Names may contain '/', which IndexedStrToDeviceIndex handles by splitting at the first slash
  // only.
  return QString::number(name.Index) + QLatin1Char('/') + name.Name;
}

int TMidiDeviceList::IndexedStrToDeviceIndex(const QString& AIndexedStr) const
{
  if (AIndexedStr.isEmpty())
    return -1;
  const int slash = AIndexedStr.indexOf(QLatin1Char('/'));
  // "1/Port/A" gives rank 1 and name "Port/A"; a text with no slash is all rank and gets an empty
  // name.
  const QString indexText = slash < 0 ? AIndexedStr : AIndexedStr.left(slash);
  bool ok = false;
  TIndexedDeviceName name;
  name.Index = indexText.toInt(&ok);
  // The trimmed-length check rejects a rank with surrounding blanks, such as " 1", whatever toInt
  // makes of it.
  if (!ok || indexText.trimmed().size() != indexText.size())
    throw EConvertError(NotAValidInteger(indexText));
  name.Name = slash < 0 ? QString() : AIndexedStr.mid(slash + 1);
  // A negative rank, or a rank beyond the devices of that name, gives -1.
  return IndexedNameToDeviceIndex(name);
}

std::vector<bool> TMidiDeviceList::DevicesEnabled() const
{
  std::vector<bool> result;
  for (int i = 0; i < Count(); ++i)
    result.push_back(Items(i)->Enabled());
  return result;
}

void TMidiDeviceList::SetDevicesEnabled(const std::vector<bool>& AValue)
{
  // Stops at the shorter of the two: extra flags are ignored, and devices past the end of the
  // vector keep their state.
  for (int i = 0; i < Count() && i < int(AValue.size()); ++i)
    Items(i)->SetEnabled(AValue[i]);
}

QString TMidiDeviceList::EnabledDeviceNames() const
{
  QString result;
  for (int i = 0; i < Count(); ++i)
    if (Items(i)->Enabled())
      result += LengthPrefixedStr(DeviceIndexToIndexedStr(i));
  return result;
}

void TMidiDeviceList::SetEnabledDeviceNames(const QString& AValue)
{
  // The whole text is read before any flag changes, so a rejected text changes nothing.
  std::vector<bool> enabled(size_t(Count()), false);
  QString rest = AValue;
  while (!rest.isEmpty()) {
    const QString item = CutLengthPrefixedStr(rest);
    // A name not present gives -1 and is skipped; a duplicate only sets the same flag again.
    const int index = IndexedStrToDeviceIndex(item);
    if (index >= 0)
      enabled[size_t(index)] = true;
  }
  // Every device not named in the text ends up disabled.
  SetDevicesEnabled(enabled);
}

void TMidiDeviceList::DeviceNamesToStrings(bool AIncludeNone, bool AIncludeEnabledStatus,
                                           QStringList& AStrings) const
{
  AStrings.clear();
  if (AIncludeNone)
    AStrings << QStringLiteral("[None]");
  for (int i = 0; i < Count(); ++i)
    AStrings << (AIncludeEnabledStatus ? Items(i)->DeviceNameWithEnabledStatus() : Items(i)->DeviceName());
}

bool TMidiDeviceList::DeviceOpen(int ADeviceIndex) const
{
  return ValidIndex(ADeviceIndex) && Items(ADeviceIndex)->IsOpen();
}

void TMidiDeviceList::CloseDevices()
{
  // A throwing Close stops the loop, leaving the earlier devices open.
  for (int i = LastIndex(); i >= 0; --i)
    Items(i)->Close();
}

TMidiDevice* TMidiDeviceList::MostSuitableSetupComboBoxAndDevice(QStringList& AItems, int& AItemIndex) const
{
  DeviceNamesToStrings(false, true, AItems);
  // An empty list gives index -1 and a nullptr device.
  AItemIndex = MostSuitableDeviceIndex();
  return DeviceIndexToDevice(AItemIndex);
}

void TMidiDeviceList::UpdateDeviceComboBox(QStringList& AItems, int& AItemIndex) const
{
  DeviceNamesToStrings(false, true, AItems);
  // An index still inside the list is kept even if it now names another device; only one past the
  // end becomes -1.
  if (AItemIndex >= AItems.size())
    AItemIndex = -1;
}

// ---------------------------------------------------------------- pipes

TLoopbackPortNames ReadLoopbackPortNames(const QString& AFileName)
{
  TLoopbackPortNames names;
  // A missing file gives ActivePorts 0 and empty names, so no loopback name can match.
  if (!QFileInfo::exists(AFileName))
    return names;
  TTextFileReader reader(AFileName);
  bool inSection = false;
  while (!reader.EndOfFile()) {
    const QString line = reader.ReadLine().trimmed();
    if (!inSection) {
      // Lines before the section header are skipped; the header match ignores case and surrounding
      // blanks.
      inSection = line.toLower() == QStringLiteral("[midlpbk.drv]");
      continue;
    }
    // The next section header ends the section and the reading.
    if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']')))
      break;
    const int equals = line.indexOf(QLatin1Char('='));
    if (equals < 0)
      continue;
    QString key = line.left(equals);
    // Only right-hand blanks are trimmed here, since the line trim already removed the left ones;
    // upper-casing then makes key matching case-blind.
    while (!key.isEmpty() && key.back().isSpace())
      key.chop(1);
    key = key.toUpper();
    const QString value = line.mid(equals + 1);
    if (key == QStringLiteral("ACTIVEPORTS")) {
      bool ok = false;
      const int ports = value.trimmed().toInt(&ok);
      // A non-numeric or out-of-range count leaves the earlier value, initially 0.
      if (ok && ports >= 1 && ports <= 4)
        names.ActivePorts = ports;
      continue;
    }
    const bool lbPort = key.size() >= 3 && key.startsWith(QStringLiteral("LB")) &&
                        key[2] >= QLatin1Char('1') && key[2] <= QLatin1Char('4');
    if (!lbPort)
      continue;
    // Digit '1' maps to slot 0 and '4' to slot 3.
    const int port = key[2].unicode() - '1';
    QString portName = value;
    // The value loses its left blanks (right ones went with the line trim) and is upper-cased to
    // match device names compared in upper case.
    while (!portName.isEmpty() && portName.front().isSpace())
      portName.remove(0, 1);
    portName = portName.toUpper();
    // A bare LBn key names both directions and LBnIN only the input; any other suffix is ignored,
    // and a later line overwrites an earlier one.
    if (key.size() == 3) {
      names.InNames[port] = portName;
      names.OutNames[port] = portName;
    } else if (key.mid(3) == QStringLiteral("IN")) {
      names.InNames[port] = portName;
    }
  }
  return names;
}

TLoopbackPortNames& LoopbackPortNames()
{
  static TLoopbackPortNames names;
  return names;
}

void LoadLoopbackPortNames()
{
  const QString windir = qEnvironmentVariable("windir");
  // Without the variable there is no file to read, so the stored names are reset to empty.
  if (windir.isEmpty()) {
    LoopbackPortNames() = TLoopbackPortNames();
    return;
  }
  QString folder = windir;
  // Adds a separator only when missing, accepting either '/' or the native separator.
  if (!folder.endsWith(QLatin1Char('/')) && !folder.endsWith(QDir::separator()))
    folder += QLatin1Char('/');
  LoopbackPortNames() = ReadLoopbackPortNames(folder + QStringLiteral("system.ini"));
}

bool IsPipeName(const QString& AName)
{
  // Plain substring and prefix tests, so a name not already upper-cased never matches.
  return AName.contains(QStringLiteral("MIDI YOKE")) || AName.contains(QStringLiteral("LOOPMIDI")) ||
         AName.startsWith(QStringLiteral("MAPLE MIDI ")) || AName.contains(QStringLiteral(". INTERNAL MIDI")) ||
         AName == QStringLiteral("LOOPBE INTERNAL MIDI") ||
         AName.contains(QStringLiteral("SONIC FOUNDRY MIDI ROUTER"));
}

namespace {
bool isLoopbackPort(const QString& AUpperName, const std::array<QString, 4>& ANames)
{
  // Only the first ActivePorts slots count; with ActivePorts 0 nothing matches.
  for (int i = 0; i < LoopbackPortNames().ActivePorts; ++i)
    if (ANames[size_t(i)] == AUpperName)
      return true;
  return false;
}
} // namespace

bool IsInputPipe(const QString& AName)
{
  // Upper-cased once here, since both IsPipeName and the stored loopback names are upper case.
  const QString upper = AName.toUpper();
  return IsPipeName(upper) || isLoopbackPort(upper, LoopbackPortNames().InNames);
}

bool IsOutputPipe(const QString& AName)
{
  const QString upper = AName.toUpper();
  return IsPipeName(upper) || isLoopbackPort(upper, LoopbackPortNames().OutNames);
}

} // namespace kelvaro
