/*
 * Builds the two System Exclusive messages the system window sends and drives its Timing Clock.
 * TTimingClockSchedule is pure arithmetic over nanosecond timestamps: Start fixes tick 0, Advance
 * moves to the next tick, SetBpm changes tempo without losing phase, and Due gives the next tick's
 * time. TTimingClock wraps it in a single-shot QTimer: each expiry either re-arms for the time
 * still left or calls OnTick, advances and re-arms, so the timer's rounding never accumulates.
 */
#include "windows/senders/system_messages.h"

#include <QTimer>
#include <algorithm>
#include <chrono>

namespace kelvaro {

namespace {

// A tick this close to its due time goes out now: timers count in whole milliseconds.
constexpr int64_t EarlyNs = 500'000;
// One beat of ticks is the lateness past which the clock restarts.
constexpr int TicksPerBeat = 24;

} // namespace

TDynamicByteArray ExclusiveTestMessage(int ALength, TExclusiveData AData)
{
  // Example: ALength 2 becomes 3, 100000 becomes 65536.
  const int length = std::clamp(ALength, MinExclusiveLength, MaxExclusiveLength);
  TDynamicByteArray message(size_t(length), 0);
  message[0] = 0xF0;
  message[1] = 0x7D;
  if (AData == TExclusiveData::Counting)
    for (int i = 0; i < length - 3; ++i)
      message[size_t(i) + 2] = uint8_t(i & 0x7F);
  message[size_t(length) - 1] = 0xF7;
  return message;
}

TDynamicByteArray IdentityRequest(bool AGeneric, TMidiData ADevice)
{
  // The mask keeps ADevice within a data byte.
  return {0xF0, 0x7E, AGeneric ? uint8_t(0x7F) : uint8_t(ADevice & 0x7F), 0x06, 0x01, 0xF7};
}

// ---------------------------------------------------------------- schedule

int64_t TTimingClockSchedule::DueOffset(int64_t ATick, int ABpm)
{
  // Example: at 100 BPM tick 1 lies 2,500,000,000 / 100 = 25,000,000 ns, 25 ms, after the start.
  return ATick * NsPerTickAtOneBpm / ABpm;
}

void TTimingClockSchedule::Start(int64_t ANow, int ABpm)
{
  FBpm = std::clamp(ABpm, MinBpm, MaxBpm);
  FStart = ANow;
  FTick = 0;
  FBase = 0;
}

void TTimingClockSchedule::Advance()
{
  ++FTick;
  // Tick Bpm is due exactly 2.5 s after tick 0.
  while (FTick >= FBpm) {
    FStart += NsPerTickAtOneBpm;
    FTick -= FBpm;
    FBase += FBpm;
  }
}

void TTimingClockSchedule::SetBpm(int64_t ANow, int ABpm)
{
  const int bpm = std::clamp(ABpm, MinBpm, MaxBpm);
  if (bpm == FBpm)
    return;
  // ANow lies (ANow - FStart) × FBpm / 2.5 s ticks after the start; the same count of new
  // periods must lie between the new start and ANow.
  FStart = ANow - (ANow - FStart) * FBpm / bpm;
  FBpm = bpm;
  // A lower tempo can leave FTick at or above the new Bpm, for example 80 at 50 BPM; whole 2.5 s
  // spans bring it back below.
  while (FTick >= FBpm) {
    FStart += NsPerTickAtOneBpm;
    FTick -= FBpm;
    FBase += FBpm;
  }
}

// ---------------------------------------------------------------- clock

TTimingClock::TTimingClock(QObject* AParent) : QObject(AParent)
{
  FTimer = new QTimer(this);
  FTimer->setSingleShot(true);
  FTimer->setTimerType(Qt::PreciseTimer);
  connect(FTimer, &QTimer::timeout, this, [this] { TimerExpired(); });
}

TTimingClock::~TTimingClock() = default;

int64_t TTimingClock::Now()
{
  // A steady clock, so wall-clock adjustments do not move due times.
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
    .count();
}

void TTimingClock::Start(int ABpm)
{
  FSchedule.Start(Now(), ABpm);
  FActive = true;
  // Tick 0 is due now, so it is sent before Start returns.
  TimerExpired();
}

void TTimingClock::Stop()
{
  FActive = false;
  FTimer->stop();
}

void TTimingClock::SetBpm(int ABpm)
{
  if (!FActive) {
    // While stopped only the tempo is kept; Start sets the real start time.
    FSchedule.Start(0, ABpm);
    return;
  }
  FSchedule.SetBpm(Now(), ABpm);
  ScheduleNext();
}

bool TTimingClock::Active() const
{
  return FActive;
}

void TTimingClock::TimerExpired()
{
  if (!FActive)
    return;
  const int64_t now = Now();
  // More than half a millisecond early: re-arm for the rest without sending.
  if (FSchedule.Due() - now > EarlyNs) {
    ScheduleNext();
    return;
  }
  try {
    if (OnTick)
      OnTick();
  } catch (...) {
    Stop();
    throw;
  }
  // OnTick may have called Stop.
  if (!FActive) // the tick's handler stopped the clock
    return;
  FSchedule.Advance();
  // Example at 100 BPM: a period is 25 ms, so falling more than 600 ms behind restarts; less, and
  // Due is already past, so ScheduleNext arms 0 ms until caught up.
  if (now - FSchedule.Due() > TicksPerBeat * FSchedule.Period()) {
    // The tick just sent counts as the new tick 0 and the Advance puts the next one a period
    // later; TicksDone counts from here.
    FSchedule.Start(now, FSchedule.Bpm());
    FSchedule.Advance();
  }
  ScheduleNext();
}

void TTimingClock::ScheduleNext()
{
  const int64_t remaining = FSchedule.Due() - Now();
  // Rounds to the nearest millisecond: 24.6 ms left arms 25 ms, 24.4 ms arms 24 ms; half a
  // millisecond or less fires at once.
  const int64_t interval = remaining <= EarlyNs ? 0 : (remaining + EarlyNs) / 1'000'000;
  FTimer->start(int(interval));
}

} // namespace kelvaro
