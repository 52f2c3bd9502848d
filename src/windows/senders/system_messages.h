#pragma once

// What the system messages window sends and when, without widgets: the generated System
// Exclusive test message, the identity request, and the timing clock's schedule.
//
// Threads: main thread only; the clock's timer runs on the thread that created it.

#include "midi/midi_messages.h"

#include <QObject>
#include <cstdint>
#include <functional>

class QTimer;

namespace kelvaro {

// The data bytes of the test message: all 00, or 00, 01 ... 7F and again from 00.
enum class TExclusiveData { Zeros, Counting };

constexpr int MinExclusiveLength = 3;
constexpr int MaxExclusiveLength = 65536;

// F0 7D, ALength - 3 data bytes, F7. ALength is clamped to 3..65536.
TDynamicByteArray ExclusiveTestMessage(int ALength, TExclusiveData AData);
// F0 7E dd 06 01 F7: dd is 7F ("any device") for a generic request, else ADevice (0..7E).
TDynamicByteArray IdentityRequest(bool AGeneric, TMidiData ADevice);

// When the ticks of a timing clock are due: tick k at start + k × 2,500 / BPM milliseconds
// (24 ticks per beat), computed from the start each time, so whole-millisecond timers do not
// add up to a wrong tempo. Times are nanoseconds of a steady clock.
class TTimingClockSchedule {
public:
  static constexpr int64_t NsPerTickAtOneBpm = 2'500'000'000;
  static constexpr int MinBpm = 1;
  static constexpr int MaxBpm = 250;

  // Tick 0 is due at ANow. ABpm is clamped to 1..250.
  void Start(int64_t ANow, int ABpm);
  // The tempo changes at ANow and the phase is kept: the part of the current tick's period that
  // has passed stays the same fraction of the new period.
  void SetBpm(int64_t ANow, int ABpm);
  // The next tick is the following one.
  void Advance();

  int Bpm() const { return FBpm; }
  // Ticks passed by Advance since Start.
  int64_t TicksDone() const { return FBase + FTick; }
  // When the next tick is due.
  int64_t Due() const { return FStart + DueOffset(FTick, FBpm); }
  int64_t Period() const { return NsPerTickAtOneBpm / FBpm; }

private:
  static int64_t DueOffset(int64_t ATick, int ABpm);

  // Kept below Bpm by moving the start a whole 2.5 s on, so the sums stay small.
  int64_t FStart = 0;
  int64_t FTick = 0;
  int64_t FBase = 0; // ticks moved into FStart
  int FBpm = 100;
};

// A timing clock on a precise single-shot timer that is set again for each tick's due time.
// A tick is sent when the timer comes within half a millisecond of its due time. Falling behind
// by less than a beat (24 ticks), the missed ticks follow at once; by more, the clock starts
// afresh, as sending a beat in a burst would jolt whatever follows it.
class TTimingClock : public QObject {
  Q_OBJECT
public:
  explicit TTimingClock(QObject* AParent = nullptr);
  ~TTimingClock() override;

  // Called for each tick. An exception stops the clock and goes on to the caller.
  std::function<void()> OnTick;

  // The first tick is sent at once.
  void Start(int ABpm);
  void Stop();
  void SetBpm(int ABpm);
  bool Active() const;
  int Bpm() const { return FSchedule.Bpm(); }
  const TTimingClockSchedule& Schedule() const { return FSchedule; }
  QTimer* Timer() const { return FTimer; }

  // Nanoseconds of the steady clock.
  static int64_t Now();

private:
  void TimerExpired();
  void ScheduleNext();

  TTimingClockSchedule FSchedule;
  QTimer* FTimer = nullptr;
  bool FActive = false;
};

} // namespace kelvaro
