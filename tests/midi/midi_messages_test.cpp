/*
 * Checks the four-byte MIDI message record and the free functions built around it. The record's
 * 32-bit, 16-bit and per-byte views share the same bytes, with Status always in the lowest byte.
 * The tests also cover which bytes each factory sets, how 14- and 28-bit values split into 7-bit
 * data bytes and back, how a first byte maps to a message length and a kind name, how two messages
 * are ordered, and the controller name table. Most tests are table-driven: each row pairs an input
 * with the expected bytes or text, and a failure prints the row's name and the message in hex.
 */
#include "midi/midi_messages.h"

#include <gtest/gtest.h>

#include <set>
#include <type_traits>

using namespace kelvaro;

namespace {

using Bytes = TMidiMessageAsBytes;

// Prints all four bytes, the unused one included, as two-digit hex, so a failing row shows which
// byte differs; for example NoteOn(9, 36, 100) prints "99 24 64 00".
std::string Hex(const TMidiMessageRec& AMessage)
{
  return QString::asprintf("%02X %02X %02X %02X", AMessage.Status, AMessage.Data1, AMessage.Data2,
                           AMessage.XXXUnusedXXX)
      .toStdString();
}

} // namespace

// ---------------------------------------------------------------- the record

static_assert(sizeof(TMidiMessageRec) == 4);
// The tests below read the record as four raw bytes and as one 32-bit word. These asserts fix that
// layout at compile time, so adding a field or a virtual member breaks the build instead of
// failing a test.
static_assert(std::is_standard_layout_v<TMidiMessageRec>);
static_assert(std::is_trivially_copyable_v<TMidiMessageRec>);

// Lng is checked with shifts and masks rather than through memory, so the expectation holds on any
// byte order. Pitch bend on channel index 15 with LSB 0 and MSB 64 gives 0xEF in bits 0-7, 0x00 in
// bits 8-15 and 0x40 in bits 16-23, which makes 0x004000EF.
TEST(MidiMessageRec, LngPutsStatusInTheLowestByteOnAnyByteOrder)
{
  const TMidiMessageRec pitchBend = TMidiMessageRec::CreatePitchBend(15, 0, 64);
  EXPECT_EQ(pitchBend.Arr(), (Bytes{0xEF, 0x00, 0x40, 0x00}));
  EXPECT_EQ(pitchBend.Lng() & 0xFF, 0xEFu);
  EXPECT_EQ((pitchBend.Lng() >> 8) & 0xFF, 0x00u);
  EXPECT_EQ((pitchBend.Lng() >> 16) & 0xFF, 0x40u);
  EXPECT_EQ(pitchBend.Lng() >> 24, 0u);
  EXPECT_EQ(pitchBend.Lng(), 0x004000EFu);
}

TEST(MidiMessageRec, SetLngFillsTheFieldsInOrder)
{
  TMidiMessageRec message;
  // SetLng is the inverse of Lng: bits 0-7 go to Status and bits 24-31 go to the unused byte.
  message.SetLng(0x11643C90); // 90 3C 64, unused 11
  EXPECT_EQ(message.Status, 0x90);
  EXPECT_EQ(message.Data1, 0x3C);
  EXPECT_EQ(message.Data2, 0x64);
  EXPECT_EQ(message.XXXUnusedXXX, 0x11);
  EXPECT_EQ(message.Lng(), 0x11643C90u);
}

TEST(MidiMessageRec, ViewsShareTheSameFourBytes)
{
  TMidiMessageRec message = TMidiMessageRec::CreateNoteOn(2, 0x3C, 0x7F);
  // Data1and2 puts Data1 in the low byte: 0x3C | 0x7F << 8 = 0x7F3C. Only a non-zero second byte
  // is checked here.
  EXPECT_EQ(message.Data1and2(), 0x7F3C); // first data byte low
  EXPECT_EQ(message.NonZeroData2(), 0x7F);

  // Writing the 16-bit view changes only the two data bytes; Status stays 0x92, which is NoteOn on
  // channel index 2.
  message.SetData1and2(0x0102);
  EXPECT_EQ(message.Data1, 0x02);
  EXPECT_EQ(message.Data2, 0x01);
  EXPECT_EQ(message.Status, 0x92);

  // Arr(i) returns a writable reference into the record, and index 3 is the unused byte. That is
  // why writing through it shows up in XXXUnusedXXX.
  message.Arr(3) = 0x55;
  message.Arr(0) = 0xB1;
  EXPECT_EQ(message.XXXUnusedXXX, 0x55);
  EXPECT_EQ(message.Arr(), (Bytes{0xB1, 0x02, 0x01, 0x55}));
  for (TMidiMessageIndex i = 0; i < 4; ++i)
    EXPECT_EQ(message.Arr(i), message.Arr()[i]) << "index " << i;
}

// Equality also looks at the unused fourth byte, so two messages that differ only there are
// unequal. The timed record compares its time as well as its message.
TEST(MidiMessageRec, EqualityComparesAllFourBytes)
{
  const TMidiMessageRec a = TMidiMessageRec::CreateProgramChange(0, 5);
  TMidiMessageRec b = a;
  EXPECT_EQ(a, b);
  b.XXXUnusedXXX = 1;
  EXPECT_NE(a, b);
  EXPECT_NE(a, TMidiMessageRec::CreateProgramChange(1, 5));

  const TTimedMidiMessageRec timed{1000, a};
  EXPECT_EQ(timed, (TTimedMidiMessageRec{1000, a}));
  EXPECT_NE(timed, (TTimedMidiMessageRec{1001, a}));
}

// Each expected status is the kind's high nibble plus the 0-based channel, for example 0x90 + 9 =
// 0x99. The song position splits into 7-bit groups with the low group first: 200 = 1 * 128 + 72
// gives 0x48 then 0x01, and 16383 gives 0x7F 0x7F.
TEST(MidiMessageRec, ConstructorsSetTheirBytesAndLeaveTheRestZero)
{
  struct Row {
    const char* Name;
    TMidiMessageRec Message;
    Bytes Expected;
  };
  const Row rows[] = {
      {"NoteOff", TMidiMessageRec::CreateNoteOff(0, 60, 64), {0x80, 60, 64, 0}},
      {"NoteOn", TMidiMessageRec::CreateNoteOn(9, 36, 100), {0x99, 36, 100, 0}},
      {"NoteAftertouch", TMidiMessageRec::CreateNoteAftertouch(3, 61, 20), {0xA3, 61, 20, 0}},
      {"ControlChange", TMidiMessageRec::CreateControlChange(15, 7, 127), {0xBF, 7, 127, 0}},
      {"AllNotesOff", TMidiMessageRec::CreateAllNotesOff(0), {0xB0, 123, 0, 0}},
      {"AllNotesOff ch16", TMidiMessageRec::CreateAllNotesOff(15), {0xBF, 123, 0, 0}},
      {"ProgramChange", TMidiMessageRec::CreateProgramChange(4, 17), {0xC4, 17, 0, 0}},
      {"ChannelAftertouch", TMidiMessageRec::CreateChannelAftertouch(5, 99), {0xD5, 99, 0, 0}},
      {"PitchBend", TMidiMessageRec::CreatePitchBend(15, 0, 64), {0xEF, 0x00, 0x40, 0}},
      {"SongPosition 0", TMidiMessageRec::CreateSongPositionPointer(0), {0xF2, 0, 0, 0}},
      {"SongPosition 200", TMidiMessageRec::CreateSongPositionPointer(200), {0xF2, 0x48, 0x01, 0}},
      {"SongPosition max", TMidiMessageRec::CreateSongPositionPointer(16383), {0xF2, 0x7F, 0x7F, 0}},
      {"SongSelect", TMidiMessageRec::CreateSongSelect(12), {0xF3, 12, 0, 0}},
      {"Status clock", TMidiMessageRec::CreateStatus(0xF8), {0xF8, 0, 0, 0}},
      {"Status tune request", TMidiMessageRec::CreateStatus(0xF6), {0xF6, 0, 0, 0}},
  };
  for (const Row& row : rows)
    EXPECT_EQ(row.Message.Arr(), row.Expected) << row.Name << ": " << Hex(row.Message);
}

// ---------------------------------------------------------------- 7-bit packing

TEST(MidiPacking, DoubleRoundTrips)
{
  // Packed holds a plain 14-bit number, while Bytes holds the two 7-bit data bytes in message
  // order.
  struct Row {
    TPackedDoubleMidiData Packed;
    TDoubleMidiData Bytes; // low byte first data byte
  };
  // A row is traced as 128 = 1 * 128 + 0, giving low byte 0x00 and high byte 0x01, so 0x0100.
  // Likewise 8192 = 64 * 128 gives 0x4000.
  const Row rows[] = {
      {0, 0x0000},
      {1, 0x0001},
      {127, 0x007F},
      {128, 0x0100},
      {8192, 0x4000}, // pitch bend centre
      {16383, 0x7F7F},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(PackDoubleMidiData(row.Packed), row.Bytes) << row.Packed;
    EXPECT_EQ(UnpackDoubleMidiData(row.Bytes), row.Packed) << row.Packed;
  }
}

// Packing keeps only the low 14 or 28 bits. 16384 is bit 14 alone and packs to zero, and 0xFFFF
// keeps fourteen ones, which gives 0x7F7F.
TEST(MidiPacking, PackDropsBitsThatDoNotFit)
{
  EXPECT_EQ(PackDoubleMidiData(16384), 0x0000);
  EXPECT_EQ(PackDoubleMidiData(0xFFFF), 0x7F7F);
  EXPECT_EQ(PackQuadMidiData(0x10000000), 0x00000000u);
  EXPECT_EQ(PackQuadMidiData(0xFFFFFFFF), 0x7F7F7F7Fu);
}

TEST(MidiPacking, QuadRoundTrips)
{
  struct Row {
    TPackedQuadMidiData Packed;
    TQuadMidiData Bytes; // lowest byte first data byte
  };
  // Byte k of the result holds bits 7k to 7k+6 of the packed value. For 0x01234567 the groups are
  // 0x67, (>>7) & 0x7F = 0x0A, (>>14) & 0x7F = 0x0D and (>>21) = 0x09.
  const Row rows[] = {
      {0, 0x00000000},
      {127, 0x0000007F},
      {128, 0x00000100},
      {16384, 0x00010000},
      {2097152, 0x01000000},
      {0x01234567, 0x090D0A67}, // 7-bit groups 0x09 0x0D 0x0A 0x67
      {0x0FFFFFFF, 0x7F7F7F7F},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(PackQuadMidiData(row.Packed), row.Bytes) << row.Packed;
    EXPECT_EQ(UnpackQuadMidiData(row.Bytes), row.Packed) << row.Packed;
  }
}

// Each data byte position is tried on its own, so the range check must look at bit 7 of every byte
// and not only the top one.
TEST(MidiPacking, UnpackRaisesRangeErrorWhenADataByteHasBit7)
{
  for (TDoubleMidiData bad : {TDoubleMidiData(0x0080), TDoubleMidiData(0x8000), TDoubleMidiData(0xFFFF)})
    EXPECT_THROW(UnpackDoubleMidiData(bad), ERangeError) << std::hex << bad;
  for (TQuadMidiData bad : {0x80000000u, 0x00800000u, 0x00008000u, 0x00000080u, 0xFFFFFFFFu})
    EXPECT_THROW(UnpackQuadMidiData(bad), ERangeError) << std::hex << bad;
}

// ---------------------------------------------------------------- classification

TEST(MidiMessageLength, EveryFirstByteFollowsTheTable)
{
  struct Row {
    int From, To, Length;
  };
  // Rows run in ascending order of first byte. The lengths are taken as they stand, including 4
  // for 0x00-0x7F and for several single system bytes.
  const Row rows[] = {
      {0x00, 0x7F, 4}, {0x80, 0xBF, 3}, {0xC0, 0xDF, 2}, {0xE0, 0xEF, 3}, {0xF0, 0xF0, 4},
      {0xF1, 0xF1, 2}, {0xF2, 0xF2, 3}, {0xF3, 0xF3, 2}, {0xF4, 0xF5, 4}, {0xF6, 0xF7, 1},
      {0xF8, 0xF8, 1}, {0xF9, 0xF9, 4}, {0xFA, 0xFC, 1}, {0xFD, 0xFD, 4}, {0xFE, 0xFF, 1},
  };
  // Counting every byte visited up to 256 catches a row left out or a range mistyped, which the
  // per-byte checks alone would miss.
  int covered = 0;
  for (const Row& row : rows)
    for (int b = row.From; b <= row.To; ++b, ++covered)
      EXPECT_EQ(MidiMessageLength(uint8_t(b)), row.Length) << std::hex << "first byte 0x" << b;
  EXPECT_EQ(covered, 256);

  EXPECT_EQ(MidiMessageLength(0x45), 4);
  EXPECT_EQ(MidiMessageLength(0xF6), 1);
  EXPECT_EQ(MidiMessageLength(0xF9), 4);
}

// The name comes from the first byte, with one exception: for 0xB0-0xBF a Data1 of 0x79 or more
// gives "Mode", while 0x78 still gives "Control Change". A SysEx start in a four-byte record gets
// the "ABNORMAL" prefix.
TEST(MidiMessageKindName, NamesByFirstByte)
{
  struct Row {
    Bytes Message;
    const char* Name;
  };
  const Row rows[] = {
      {{0x00, 0, 0, 0}, "NO STATUS BYTE"},
      {{0x7F, 0, 0, 0}, "NO STATUS BYTE"},
      {{0x80, 60, 0, 0}, "Note Off"},
      {{0x8F, 60, 0, 0}, "Note Off"},
      {{0x90, 60, 100, 0}, "Note On"},
      {{0x90, 60, 0, 0}, "Note On"}, // velocity 0 keeps its name
      {{0xAF, 60, 1, 0}, "Note Aftertouch"},
      {{0xB0, 0, 0, 0}, "Control Change"},
      {{0xB3, 0x78, 0x00, 0}, "Control Change"}, // 120, all sounds off
      {{0xB3, 0x79, 0x00, 0}, "Mode"},
      {{0xBF, 127, 0, 0}, "Mode"},
      {{0xC0, 5, 0, 0}, "Program Change"},
      {{0xCF, 5, 0, 0}, "Program Change"},
      {{0xD0, 5, 0, 0}, "Channel Aftertouch"},
      {{0xEF, 0, 64, 0}, "Pitch Bend"},
      {{0xF0, 0x41, 0x10, 0x42}, "ABNORMAL System Exclusive"},
      {{0xF1, 0, 0, 0}, "System Common"},
      {{0xF2, 0, 0, 0}, "System Common"},
      {{0xF7, 0, 0, 0}, "System Common"},
      {{0xF8, 0, 0, 0}, "System Real-time"},
      {{0xFD, 0, 0, 0}, "System Real-time"},
      {{0xFF, 0, 0, 0}, "System Real-time"},
  };
  for (const Row& row : rows) {
    // Aggregate initialisation fills the fields in declaration order: Status, Data1, Data2, then
    // the unused byte.
    const TMidiMessageRec message{row.Message[0], row.Message[1], row.Message[2], row.Message[3]};
    EXPECT_EQ(MidiMessageKindName(message), QString::fromLatin1(row.Name)) << Hex(message);
  }
}

TEST(MidiMessageKindName, SysExByValidity)
{
  EXPECT_EQ(SysExKindName(false), QStringLiteral("System Exclusive"));
  EXPECT_EQ(SysExKindName(true), QStringLiteral("INVALID System Exclusive"));
}

// The comparison looks at Data1 first, then Data2 only for kinds that carry it, and Status last.
// For example, 59 < 60 gives -1 even though 0x90 > 0x80. Data1 is compared unsigned, so 0x80 >
// 0x7F. For channel aftertouch Data2 is ignored, so 0xD0 < 0xD1 decides even though 99 > 0.
TEST(CompareMidiMessages, DataBytesDecideBeforeStatus)
{
  using M = TMidiMessageRec;
  struct Row {
    const char* Case;
    TMidiMessageRec A, B;
    int Expected;
  };
  const Row rows[] = {
      {"velocity before status", M::CreateNoteOn(0, 60, 100), M::CreateNoteOff(0, 60, 0), 1},
      {"status when no second byte", M::CreateProgramChange(0, 5), M::CreateProgramChange(1, 5), -1},
      {"data1 first", M::CreateNoteOn(0, 59, 127), M::CreateNoteOff(0, 60, 0), -1},
      {"data1 unsigned", M{0x90, 0x80, 0, 0}, M{0x90, 0x7F, 0, 0}, 1},
      {"equal", M::CreateControlChange(3, 7, 100), M::CreateControlChange(3, 7, 100), 0},
      {"pitch bend data2", M::CreatePitchBend(0, 0, 63), M::CreatePitchBend(0, 0, 64), -1},
      {"aftertouch data2", M::CreateNoteAftertouch(0, 60, 9), M::CreateNoteAftertouch(0, 60, 8), 1},
      // Channel aftertouch carries no second byte: a stray Data2 must not count.
      {"channel aftertouch ignores data2", M{0xD0, 10, 99, 0}, M{0xD1, 10, 0, 0}, -1},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(CompareMidiMessages(row.A, row.B), row.Expected) << row.Case;
    // Swapping the arguments is checked only for rows whose messages share a high nibble. Rows
    // that mix NoteOn and NoteOff are checked in one direction only.
    if (row.A.Status >> 4 == row.B.Status >> 4) {
      EXPECT_EQ(CompareMidiMessages(row.B, row.A), -row.Expected) << row.Case << " (swapped)";
    }
  }
}

// ---------------------------------------------------------------- controllers

TEST(ControllerNames, NamedEntriesAndUndefinedGaps)
{
  // The table is indexed by controller number 0-127 and returned by reference.
  const auto& names = ControllerNames();
  struct Row {
    int Number;
    const char* Name;
  };
  const Row rows[] = {
      {0, "Bank Select"},
      {7, "Channel Volume"},
      {32, "Bank Select LSB"},
      {64, "Damper Pedal (Sustain)"},
      {74, "Sound Controller 5 (Cutoff Frequency/Brightness)"},
      {79, "Sound Controller 10 (undefined)"},
      {96, "Data Entry +1 (Increment)"},
      {97, "Data Entry -1 (Decrement)"},
      {101, "RPN MSB"},
      {120, "All Sounds Off"},
      {126, "Poly Mode Off/Mono Mode On"},
      {127, "Poly Mode On/Mono Mode Off"},
  };
  for (const Row& row : rows)
    EXPECT_EQ(names[row.Number], QString::fromLatin1(row.Name)) << row.Number;

  // Every number outside these gaps must carry a real name. So an entry put at the wrong index
  // fails in one branch or the other.
  std::set<int> undefined = {3, 9, 14, 15, 35, 41, 46, 47};
  for (int n = 20; n <= 31; ++n)
    undefined.insert(n);
  for (int n = 52; n <= 63; ++n)
    undefined.insert(n);
  for (int n = 85; n <= 90; ++n)
    undefined.insert(n);
  for (int n = 102; n <= 119; ++n)
    undefined.insert(n);
  for (int n = 0; n < 128; ++n) {
    if (undefined.count(n)) {
      EXPECT_EQ(names[n], QStringLiteral("Undefined")) << n;
    } else {
      EXPECT_NE(names[n], QStringLiteral("Undefined")) << n;
    }
  }
  // A second call returns the same object, which shows the table is built once rather than on each
  // call.
  EXPECT_EQ(&ControllerNames(), &names); // built once
}

// The number is right-aligned to width 3 before ": " and the name. 128 is past the table and
// throws ERangeError instead of indexing out of range.
TEST(ControllerNames, TextIsPaddedNumberAndName)
{
  struct Row {
    TMidiData Controller;
    const char* Text;
  };
  const Row rows[] = {
      {0, "  0: Bank Select"},
      {3, "  3: Undefined"},
      {7, "  7: Channel Volume"},
      {99, " 99: NRPN MSB"},
      {120, "120: All Sounds Off"},
      {127, "127: Poly Mode On/Mono Mode Off"},
  };
  for (const Row& row : rows)
    EXPECT_EQ(ControllerText(row.Controller), QString::fromLatin1(row.Text)) << int(row.Controller);
  EXPECT_THROW(ControllerText(128), ERangeError);
}

// ---------------------------------------------------------------- errors

TEST(MidiErrors, EMidiIsAUserError)
{
  // EMidi can be caught as EError, and it keeps its dynamic type there. Its Message() adds the
  // "Error: " prefix to the text given.
  try {
    throw EMidi(QStringLiteral("Device busy"));
  } catch (const EError& e) {
    EXPECT_EQ(e.Message(), QStringLiteral("Error: Device busy"));
    EXPECT_NE(dynamic_cast<const EMidi*>(&e), nullptr);
  }
}
