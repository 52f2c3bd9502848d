// What the sender windows compute without widgets: the data calculator's two sides and its
// buttons, the (N)RPN buttons' flags and number halves, the System Exclusive test message, the
// identity request and the timing clock's schedule.
#include "windows/senders/data_calculator.h"
#include "windows/senders/parameter_messages.h"
#include "windows/senders/system_messages.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace kelvaro {
namespace {

// ---------------------------------------------------------------- data calculator

struct TCalculatorSides {
  // Normal total as NormalTotal returns it, which may exceed what four MIDI data bytes can hold.
  uint32_t Normal;
  // Packed MIDI total; when the normal side is out of range it keeps the last valid value rather
  // than following.
  uint32_t Midi;
  std::array<uint8_t, 4> MidiBytes; // A..D as shown
};

// Takes a snapshot of both totals and the four shown MIDI bytes so a test can check that an
// operation left the MIDI side untouched.
TCalculatorSides Sides(const TMidiDataCalculator& ACalculator)
{
  // The byte array starts empty and is filled from MidiByte below, index 0 being byte A.
  TCalculatorSides sides{ACalculator.NormalTotal(), ACalculator.MidiTotal(), {}};
  for (int i = 0; i < 4; ++i)
    sides.MidiBytes[i] = ACalculator.MidiByte(i);
  return sides;
}

// Each 7-bit group of the normal total goes into one MIDI byte, top group in byte A. Example:
// 0x0ABCDEF1 is 28 bits 1010101 1110011 0111101 1110001, which gives the bytes 55 73 3D 71. Every
// case fits in 28 bits, so neither error flag is set.
TEST(MidiDataCalculator, NormalTotalsThatFitArePackedMostSignificantGroupFirst)
{
  const struct {
    uint32_t Normal;
    uint32_t Midi;
  } cases[] = {
    {0, 0x00000000},          {1, 0x00000001},          {127, 0x0000007F},         {128, 0x00000100},
    {16383, 0x00007F7F},      {16384, 0x00010000},      {2097151, 0x007F7F7F},     {2097152, 0x01000000},
    {0x0FFFFFFF, 0x7F7F7F7F}, {0x0ABCDEF1, 0x55733D71},
  };
  // A fresh calculator for each case, so no earlier value can leak into the MIDI side.
  for (const auto& c : cases) {
    TMidiDataCalculator calculator;
    calculator.SetNormalTotal(c.Normal);
    EXPECT_EQ(calculator.MidiTotal(), c.Midi) << std::hex << c.Normal;
    for (int i = 0; i < 4; ++i) {
      // Byte i sits at bits 24 - 8i of the packed total, so index 0 is the most significant byte
      // and index 3 the lowest.
      EXPECT_EQ(calculator.MidiByte(i), uint8_t(c.Midi >> (24 - 8 * i))) << std::hex << c.Normal << " byte " << i;
      // The normal side's bytes use the same order, taken straight from the unpacked total.
      EXPECT_EQ(calculator.NormalByte(i), uint8_t(c.Normal >> (24 - 8 * i)));
    }
    // 0x0FFFFFFF is the largest case and still fits, so no case reports a too-high normal total.
    EXPECT_FALSE(calculator.NormalTooHigh());
    EXPECT_FALSE(calculator.MidiInvalid());

    // And back: the MIDI total typed in gives the normal total.
    TMidiDataCalculator back;
    back.SetMidiTotal(c.Midi);
    EXPECT_EQ(back.NormalTotal(), c.Normal) << std::hex << c.Midi;
  }
}

TEST(MidiDataCalculator, OutOfRangeSidesLeaveTheOtherSideAndShowTheirError)
{
  // 16383 first gives the MIDI side a valid value (0x7F7F), which the out-of-range total must
  // leave in place.
  TMidiDataCalculator calculator;
  calculator.SetNormalTotal(16383);
  // 0x10000000 is one above the 28-bit limit, so the normal side takes it while the MIDI side
  // stays at 0x7F7F.
  calculator.SetNormalTotal(0x10000000);
  EXPECT_EQ(calculator.NormalTotal(), 0x10000000u);
  EXPECT_EQ(calculator.MidiTotal(), 0x00007F7Fu);
  EXPECT_EQ(calculator.MidiByte(3), 0x7F);
  // Only the side holding the bad value carries the error text; the other caption stays plain.
  EXPECT_EQ(calculator.NormalCaption(), QStringLiteral("Normal bytes: ERROR: Value too high to fit in 4 MIDI data bytes"));
  EXPECT_EQ(calculator.MidiCaption(), QStringLiteral("MIDI data bytes"));

  TMidiDataCalculator midi;
  // Setting byte D (index 3) to 0x7F on a zero total gives a MIDI total of 0x7F, which is 127 on
  // the normal side.
  midi.SetMidiByte(3, 0x7F);
  EXPECT_EQ(midi.NormalTotal(), 127u);
  // Byte D of 0x80 has its top bit set, so the MIDI total is shown but the normal side keeps 127.
  midi.SetMidiTotal(0x00000080);
  EXPECT_EQ(midi.MidiTotal(), 0x80u);
  EXPECT_EQ(midi.NormalTotal(), 127u);
  EXPECT_EQ(midi.MidiByte(3), 0x7F); // bytes still show the last valid total
  EXPECT_EQ(midi.MidiCaption(), QStringLiteral("MIDI data bytes: ERROR: Invalid bit(s)"));
  EXPECT_EQ(midi.NormalCaption(), QStringLiteral("Normal bytes"));

  // A byte edit on an invalid total keeps the other bytes of that total: still invalid.
  midi.SetMidiByte(0, 0x01);
  // Byte A becomes 01 while byte D is still 0x80, so the total 0x01000080 stays invalid and the
  // normal side keeps 127.
  EXPECT_EQ(midi.MidiTotal(), 0x01000080u);
  EXPECT_EQ(midi.NormalTotal(), 127u);
  // Mending the bad byte makes the total valid again; everything follows it.
  midi.SetMidiByte(3, 0x02);
  // With bytes 01 00 00 02 the total is valid again: byte A has weight 2^21, so the normal total
  // is 2^21 + 2.
  EXPECT_EQ(midi.MidiTotal(), 0x01000002u);
  EXPECT_EQ(midi.NormalTotal(), (1u << 21) + 2);
  EXPECT_EQ(midi.MidiCaption(), QStringLiteral("MIDI data bytes"));
}

// A byte edit on either side replaces one byte of that side's total. The other side follows only
// when the result is valid.
TEST(MidiDataCalculator, ByteEditsReplaceOneByteOfTheirTotal)
{
  const struct {
    uint32_t Normal;
    int Index;
    uint8_t Byte;
    uint32_t NewNormal;
    // Set when the new normal total fits in 28 bits.
    std::optional<uint32_t> NewMidi; // none: the MIDI side stays
  } cases[] = {
    {0x00003456, 0, 0x12, 0x12003456, std::nullopt},
    {0x00003456, 1, 0xFF, 0x00FF3456, PackQuadMidiData(0x00FF3456)},
    {0x00003456, 2, 0x00, 0x00000056, 0x00000056},
    {0xFFFFFFFF, 3, 0x00, 0xFFFFFF00, std::nullopt},
    {0x1FFFFFFF, 0, 0x0F, 0x0FFFFFFF, 0x7F7F7F7F},
  };
  for (const auto& c : cases) {
    TMidiDataCalculator calculator;
    calculator.SetNormalTotal(c.Normal);
    // Read before the edit because cases with no new MIDI total expect this value unchanged.
    const uint32_t midiBefore = calculator.MidiTotal();
    calculator.SetNormalByte(c.Index, c.Byte);
    EXPECT_EQ(calculator.NormalTotal(), c.NewNormal) << std::hex << c.Normal << " byte " << c.Index;
    EXPECT_EQ(calculator.MidiTotal(), c.NewMidi.value_or(midiBefore)) << std::hex << c.Normal << " byte " << c.Index;
  }

  const struct {
    uint32_t Midi;
    int Index;
    uint8_t Byte;
    uint32_t NewMidi;
    uint32_t NewNormal;
  } midiCases[] = {
    {0x00000000, 3, 0x7F, 0x0000007F, 127},
    {0x00000000, 2, 0x01, 0x00000100, 128},
    {0x7F7F7F7F, 0, 0x00, 0x007F7F7F, 0x001FFFFF},
    {0x01020304, 1, 0x7F, 0x017F0304, (1u << 21) | (0x7Fu << 14) | (3u << 7) | 4},
  };
  for (const auto& c : midiCases) {
    TMidiDataCalculator calculator;
    calculator.SetMidiTotal(c.Midi);
    calculator.SetMidiByte(c.Index, c.Byte);
    EXPECT_EQ(calculator.MidiTotal(), c.NewMidi) << std::hex << c.Midi << " byte " << c.Index;
    EXPECT_EQ(calculator.NormalTotal(), c.NewNormal) << std::hex << c.Midi << " byte " << c.Index;
  }
}

// Shift, fill, invert and sanitize all act on the 32-bit normal total. The MIDI side follows only
// when the result fits in 28 bits.
TEST(MidiDataCalculator, ButtonsWorkOnTheNormalTotal)
{
  using TOperation = std::function<void(TMidiDataCalculator&)>;
  const struct {
    const char* Name;
    uint32_t Normal;
    // Member function pointers such as &TMidiDataCalculator::Shl convert to this std::function,
    // which takes the calculator as its argument.
    TOperation Operation;
    uint32_t NewNormal;
    std::optional<uint32_t> NewMidi; // none: the MIDI side stays
  } cases[] = {
    {"SHL", 0x80000001, &TMidiDataCalculator::Shl, 0x00000002, 0x00000002},
    {"SHL", 0x08000000, &TMidiDataCalculator::Shl, 0x10000000, std::nullopt},
    {"SHR", 0x80000001, &TMidiDataCalculator::Shr, 0x40000000, std::nullopt},
    {"SHR", 0x00000003, &TMidiDataCalculator::Shr, 0x00000001, 0x00000001},
    {"All 0", 0x12345678, &TMidiDataCalculator::All0, 0, 0},
    {"All 1", 0x00000005, &TMidiDataCalculator::All1, 0xFFFFFFFF, std::nullopt},
    {"NOT", 0xF0000000, &TMidiDataCalculator::Not, 0x0FFFFFFF, 0x7F7F7F7F},
    {"NOT", 0x00000000, &TMidiDataCalculator::Not, 0xFFFFFFFF, std::nullopt},
    {"Sanitize", 0xFFFFFFFF, &TMidiDataCalculator::Sanitize, 0x0FFFFFFF, 0x7F7F7F7F},
    {"Sanitize", 0x10000080, &TMidiDataCalculator::Sanitize, 0x00000080, 0x00000100},
  };
  for (const auto& c : cases) {
    TMidiDataCalculator calculator;
    calculator.SetNormalTotal(c.Normal);
    // Snapshot taken before the button so out-of-range results can be checked against the
    // unchanged MIDI side.
    const TCalculatorSides before = Sides(calculator);
    c.Operation(calculator);
    EXPECT_EQ(calculator.NormalTotal(), c.NewNormal) << c.Name << " on " << std::hex << c.Normal;
    if (c.NewMidi) {
      EXPECT_EQ(calculator.MidiTotal(), *c.NewMidi) << c.Name << " on " << std::hex << c.Normal;
      // Byte D is the lowest byte of the new packed total.
      EXPECT_EQ(calculator.MidiByte(3), uint8_t(*c.NewMidi));
    } else {
      EXPECT_EQ(calculator.MidiTotal(), before.Midi) << c.Name << " on " << std::hex << c.Normal;
      // The individual MIDI bytes must also be unchanged, not just their total.
      EXPECT_EQ(Sides(calculator).MidiBytes, before.MidiBytes);
    }
  }

  // "All 1" keeps what the MIDI side showed; "Sanitize" then fills it.
  TMidiDataCalculator calculator;
  // 300 packs to 0x0000022C. All 1 gives 0xFFFFFFFF, which cannot be packed, so the MIDI total
  // stays at PackQuadMidiData(300).
  calculator.SetNormalTotal(300);
  calculator.All1();
  EXPECT_EQ(calculator.MidiTotal(), PackQuadMidiData(300));
  // Sanitize cuts 0xFFFFFFFF to 0x0FFFFFFF, which fits, so the MIDI side becomes 0x7F7F7F7F.
  calculator.Sanitize();
  EXPECT_EQ(calculator.NormalTotal(), 0x0FFFFFFFu);
  EXPECT_EQ(calculator.MidiTotal(), 0x7F7F7F7Fu);
}

// ---------------------------------------------------------------- (N)RPN

TEST(ParameterMessages, EachButtonSendsItsPartOfTheSequence)
{
  // Flag order is parameter MSB, parameter LSB, value MSB, value LSB, as the window test below
  // lays them out. This one picks the two MSBs.
  const TParameterFlags sequence{true, false, true, false};
  // Each single button maps to fixed flags whatever the boxes say. Only Sequence passes the boxes'
  // flags through.
  const struct {
    TParameterButton Button;
    TParameterFlags Flags;
  } cases[] = {
    {TParameterButton::Parameter, {true, true, false, false}},
    {TParameterButton::ParameterMSB, {true, false, false, false}},
    {TParameterButton::ParameterLSB, {false, true, false, false}},
    {TParameterButton::Value, {false, false, true, true}},
    {TParameterButton::ValueMSB, {false, false, true, false}},
    {TParameterButton::ValueLSB, {false, false, false, true}},
    {TParameterButton::Sequence, sequence},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ParameterButtonFlags(c.Button, sequence), c.Flags) << int(c.Button);
  // Default flags have nothing set, so Any is false. One set flag is enough for true.
  EXPECT_FALSE(TParameterFlags().Any());
  EXPECT_TRUE(TParameterFlags({false, false, false, true}).Any());
}

TEST(ParameterMessages, WholeNumbersAndTheirHalves)
{
  // MSB is the whole number divided by 128 and LSB the remainder. Example: 300 = 2 * 128 + 44.
  // ParameterWhole recombines the two halves.
  const struct {
    TPackedDoubleMidiData Whole;
    TMidiData MSB;
    TMidiData LSB;
  } cases[] = {{0, 0, 0}, {127, 0, 127}, {128, 1, 0}, {261, 2, 5}, {300, 2, 44}, {8192, 64, 0}, {16383, 127, 127}};
  for (const auto& c : cases) {
    EXPECT_EQ(ParameterMSB(c.Whole), c.MSB) << c.Whole;
    EXPECT_EQ(ParameterLSB(c.Whole), c.LSB) << c.Whole;
    EXPECT_EQ(ParameterWhole(c.MSB, c.LSB), c.Whole) << c.Whole;
  }
}

// ---------------------------------------------------------------- system messages

TEST(ExclusiveTestMessage, HasTheLengthAskedForAndThePatternsData)
{
  // The length asked for counts F0, 7D and F7. It is raised to 3 when smaller (case 2) and cut to
  // 65536 when larger (case 70000).
  const struct {
    int Length;
    TExclusiveData Data;
    size_t Size;
  } cases[] = {
    {3, TExclusiveData::Zeros, 3},        {3, TExclusiveData::Counting, 3},     {130, TExclusiveData::Counting, 130},
    {131, TExclusiveData::Counting, 131}, {131, TExclusiveData::Zeros, 131},    {65536, TExclusiveData::Counting, 65536},
    {65536, TExclusiveData::Zeros, 65536}, {2, TExclusiveData::Zeros, 3},       {70000, TExclusiveData::Counting, 65536},
  };
  for (const auto& c : cases) {
    const TDynamicByteArray message = ExclusiveTestMessage(c.Length, c.Data);
    // ASSERT stops the case here so the indexing below never reads past a wrong-sized message.
    ASSERT_EQ(message.size(), c.Size) << c.Length;
    EXPECT_EQ(message[0], 0xF0);
    EXPECT_EQ(message[1], 0x7D);
    EXPECT_EQ(message.back(), 0xF7);
    // Data bytes run from index 2 to the one before F7. They are either all zero or count i - 2
    // modulo 128.
    for (size_t i = 2; i + 1 < message.size(); ++i)
      ASSERT_EQ(message[i], c.Data == TExclusiveData::Zeros ? 0 : (i - 2) % 128) << c.Length << " at " << i;
  }
  // Length 3 leaves no room for data, whatever the pattern.
  EXPECT_EQ(ExclusiveTestMessage(3, TExclusiveData::Counting), TDynamicByteArray({0xF0, 0x7D, 0xF7}));
  // The length counts F0, 7D and F7 too: 130 bytes carry data 00..7E, 131 end with 7F, and the
  // 129th data byte starts again at 00.
  const auto tail = [](int ALength) {
    const TDynamicByteArray message = ExclusiveTestMessage(ALength, TExclusiveData::Counting);
    return TDynamicByteArray(message.end() - 3, message.end());
  };
  EXPECT_EQ(tail(130), TDynamicByteArray({0x7D, 0x7E, 0xF7}));
  EXPECT_EQ(tail(131), TDynamicByteArray({0x7E, 0x7F, 0xF7}));
  EXPECT_EQ(tail(132), TDynamicByteArray({0x7F, 0x00, 0xF7}));
}

// With the first argument true the device byte is 7F whatever device is passed. With it false, the
// passed device (10 or 00) is used as given.
TEST(IdentityRequest, GenericAsksAnyDevice)
{
  EXPECT_EQ(IdentityRequest(true, 0x10), TDynamicByteArray({0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7}));
  EXPECT_EQ(IdentityRequest(false, 0x10), TDynamicByteArray({0xF0, 0x7E, 0x10, 0x06, 0x01, 0xF7}));
  EXPECT_EQ(IdentityRequest(false, 0x00), TDynamicByteArray({0xF0, 0x7E, 0x00, 0x06, 0x01, 0xF7}));
}

// ---------------------------------------------------------------- timing clock schedule

int64_t DueAfter(int ABpm, int64_t ATicks, int64_t AStart = 0)
{
  // Starts the schedule at AStart, advances it ATicks times and returns when the next tick is due.
  TTimingClockSchedule schedule;
  schedule.Start(AStart, ABpm);
  for (int64_t k = 0; k < ATicks; ++k)
    schedule.Advance();
  // TicksDone counts the Advance calls since Start.
  EXPECT_EQ(schedule.TicksDone(), ATicks);
  return schedule.Due();
}

// Tick k is due k * 2500 / BPM ms after the start, truncated to whole ns. Example: 120 BPM, tick
// 1: 2500 / 120 ms = 20.8333 ms, giving 20'833'333. At 101 BPM, tick 144000 is 360'000'000 / 101
// ms, giving 3'564'356'435'643 ns. BPM is clamped to 1..250.
TEST(TimingClockSchedule, TickKIsDueAtKTimes2500ByBpmMilliseconds)
{
  const struct {
    int Bpm;
    int64_t Tick;
    int64_t Due; // nanoseconds after the start
  } cases[] = {
    {100, 0, 0},
    {100, 1, 25'000'000},
    {120, 1, 20'833'333},
    {120, 3, 62'500'000},
    {120, 2880, 60'000'000'000}, // one minute: no drift from whole-millisecond steps
    {7, 1, 357'142'857},
    {7, 168, 60'000'000'000},
    {7, 169, 60'357'142'857},
    {250, 1, 10'000'000},
    {250, 6000, 60'000'000'000},
    {1, 1, 2'500'000'000},
    {1, 24, 60'000'000'000},
    {0, 1, 2'500'000'000},    // clamped to 1 BPM
    {300, 1, 10'000'000},     // clamped to 250 BPM
    {101, 144'000, 3'564'356'435'643},
  };
  for (const auto& c : cases)
    EXPECT_EQ(DueAfter(c.Bpm, c.Tick), c.Due) << c.Bpm << " BPM, tick " << c.Tick;
  // The start time is added as is: the minute at 120 BPM lands at 60 s past 1'000'000'007.
  EXPECT_EQ(DueAfter(120, 2880, 1'000'000'007), 61'000'000'007);
}

// SetBpm(now, bpm) keeps the fraction of the current period already gone and applies it to the new
// period. After that, every tick is one new period apart.
TEST(TimingClockSchedule, ATempoChangeKeepsThePhase)
{
  const struct {
    int Bpm;
    int64_t TicksSent;
    int64_t Now;
    int NewBpm;
    int64_t NextDue;
    int64_t FollowingDue;
  } cases[] = {
    // Tick 3 went out at 75 ms; at 90 ms 60 % of the 25 ms period is gone: 40 % of 12.5 ms is left.
    {100, 4, 90'000'000, 200, 95'000'000, 107'500'000},
    // The same towards a slower tempo: 40 % of 50 ms.
    {100, 4, 90'000'000, 50, 110'000'000, 160'000'000},
    // Just before a whole 2.5 s (tick 100 is due at 2.5 s).
    {100, 100, 2'490'000'000, 50, 2'510'000'000, 2'560'000'000},
    // Changed right at a tick: the next one is a whole new period away.
    {120, 3, 41'666'666, 60, 83'333'333, 125'000'000},
    // The same tempo changes nothing.
    {100, 4, 90'000'000, 100, 100'000'000, 125'000'000},
  };
  for (const auto& c : cases) {
    TTimingClockSchedule schedule;
    schedule.Start(0, c.Bpm);
    for (int64_t k = 0; k < c.TicksSent; ++k)
      schedule.Advance();
    // Now is given in the same nanosecond time as the start (0 here).
    schedule.SetBpm(c.Now, c.NewBpm);
    EXPECT_EQ(schedule.Bpm(), c.NewBpm);
    // A 2 ns tolerance absorbs truncation when scaling the remaining fraction to the new period.
    EXPECT_NEAR(double(schedule.Due()), double(c.NextDue), 2.0) << c.Bpm << " to " << c.NewBpm;
    schedule.Advance();
    EXPECT_NEAR(double(schedule.Due()), double(c.FollowingDue), 2.0) << c.Bpm << " to " << c.NewBpm;
  }
}

TEST(TimingClockSchedule, KeepsTheNewTempoExactlyAfterAChange)
{
  // After a tempo change the following ticks are counted from the first tick after the change. So
  // 2880 ticks at 120 BPM add exactly 60 s, with no truncation piling up.
  TTimingClockSchedule schedule;
  schedule.Start(0, 100);
  schedule.Advance();
  schedule.SetBpm(10'000'000, 120); // 40 % into the first period
  const int64_t next = schedule.Due();
  for (int k = 0; k < 2880; ++k)
    schedule.Advance();
  EXPECT_EQ(schedule.Due() - next, 60'000'000'000);
}

} // namespace
} // namespace kelvaro
