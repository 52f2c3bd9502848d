/*
 * Tests the MIDI file reading and writing drivers: variable-length quantities and words, chunk
 * framing, header checks, track parsing into an event list, track writing against golden bytes,
 * and writing whole files to disk. Chunk builds a chunk in memory, TMemoryStream serves it through
 * a QBuffer-backed TMidiFileStream, and RaisedMessage turns an exception into its message so table
 * rows can compare error text. A header driver over an "MThd" chunk of any length serves as a
 * plain body reader. Track tests parse through ReadTrack, which wraps a body in an "MTrk" chunk
 * and calls GetTrack; write tests check Body() or the bytes sent to a buffer or file.
 */
#include "sysex/midi_files.h"

#include "shell/errors.h"
#include "sysex/midi_song.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <functional>

namespace kelvaro {
namespace {

using TBytes = TDynamicByteArray;

// Type, 4-byte big-endian length, body.
TBytes Chunk(const char* AType, const TBytes& ABody)
{
  // The length is the body size cut to 32 bits and stored high byte first, so a 6-byte body gives
  // 00 00 00 06.
  const auto n = uint32_t(ABody.size());
  // AType must supply at least four characters; exactly four are copied, with no terminator.
  TBytes result(AType, AType + 4);
  result.insert(result.end(), {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)});
  result.insert(result.end(), ABody.begin(), ABody.end());
  return result;
}

QByteArray ToQByteArray(const TBytes& ABytes)
{
  // The QByteArray holds its own copy of the bytes, so it does not depend on ABytes afterwards.
  return QByteArray(reinterpret_cast<const char*>(ABytes.data()), qsizetype(ABytes.size()));
}

TBytes ToBytes(const QByteArray& ABytes)
{
  return TBytes(ABytes.begin(), ABytes.end());
}

// A read-only stream over bytes in memory.
class TMemoryStream {
public:
  // Members are built in declaration order: FBytes first, then FBuffer pointing at it, then
  // FStream wrapping FBuffer.
  explicit TMemoryStream(const TBytes& ABytes) : FBytes(ToQByteArray(ABytes)), FBuffer(&FBytes)
  {
    // FStream was already built by its member initializer before this body runs, so the device is
    // opened after the stream wraps it.
    FBuffer.open(QIODevice::ReadOnly);
  }
  // The reference points into this object; tests keep the TMemoryStream alive for as long as a
  // reader uses it.
  TMidiFileStream& Stream() { return FStream; }

private:
  QByteArray FBytes;
  QBuffer FBuffer;
  // Declared last so it is built after FBuffer and destroyed before it.
  TMidiFileStream FStream{FBuffer};
};

// The full message of the exception f raises ("Error: ...", "Bug: ...", "Stream read error"),
// or "no exception".
QString RaisedMessage(const std::function<void()>& f)
{
  // Only exceptions derived from Exception are caught here; any other kind reaches gtest and fails
  // the test.
  try {
    f();
  } catch (const Exception& e) {
    return e.Message();
  }
  // Returned when f finishes normally, so a row that expects an error fails with a readable
  // mismatch.
  return QStringLiteral("no exception");
}

// A header driver is the simplest way to get a body to read from.
std::unique_ptr<TMidiFileHeaderChunkDriver> BodyReader(TMemoryStream& AMemory)
{
  // The chunk is read inside CreateFromMidiFile, so type, length and body errors are raised by
  // this call, before any body read.
  return TMidiFileHeaderChunkDriver::CreateFromMidiFile(AMemory.Stream());
}

// Parses one track body; the events land in AEvents.
std::unique_ptr<TReadMidiFileTrackChunkDriver> ReadTrack(const TBytes& ABody, TMidiEventList& AEvents,
                                                         TMidiTrackIndex ATrackIndex = 1)
{
  // The chunk length equals the body size, so reads past the body report an unexpected end of
  // chunk, not a stream error.
  TMemoryStream memory(Chunk("MTrk", ABody));
  // The default TTempoData is the starting point; tempo and time signature found in meta events
  // come back through the driver's TempoData().
  auto driver = TReadMidiFileTrackChunkDriver::CreateFromMidiFile(memory.Stream(), TTempoData(), ATrackIndex, AEvents);
  // GetTrack parses the whole body and appends events to AEvents; any exception reaches the caller
  // before the driver is returned.
  driver->GetTrack();
  // memory is destroyed on return, so callers afterwards query only what the driver already holds:
  // TrackName and TempoData.
  return driver;
}

// ---------------------------------------------------------------------------------------------
// Variable-length quantities

struct TVariableLengthRow {
  uint32_t Value;
  TBytes Encoded;
};

// Each row pairs a value with its encoding: 7 bits per byte, highest group first, bit 7 set on
// every byte but the last. For example 80h splits into groups 1 and 0, written 81 00. 0FFFFFFFh is
// the largest value that fits four bytes.
const TVariableLengthRow variableLengthRows[] = {
  {0x00000000, {0x00}},
  {0x00000040, {0x40}},
  {0x0000007F, {0x7F}},
  {0x00000080, {0x81, 0x00}},
  {0x00002000, {0xC0, 0x00}},
  {0x00003FFF, {0xFF, 0x7F}},
  {0x00004000, {0x81, 0x80, 0x00}},
  {0x001FFFFF, {0xFF, 0xFF, 0x7F}},
  {0x00200000, {0x81, 0x80, 0x80, 0x00}},
  {0x08000000, {0xC0, 0x80, 0x80, 0x00}},
  {0x0FFFFFFF, {0xFF, 0xFF, 0xFF, 0x7F}},
};

TEST(MidiFileChunkDriver, PutVariableLengthWritesMostSignificantGroupFirst)
{
  for (const auto& row : variableLengthRows) {
    // A fresh driver for each row, so Body() holds only that row's bytes.
    TWriteMidiFileTrackChunkDriver driver{TTempoData()};
    driver.PutVariableLength(row.Value);
    EXPECT_EQ(driver.Body(), row.Encoded) << std::hex << row.Value;
  }
}

TEST(MidiFileChunkDriver, GetVariableLengthReadsWhatPutWrote)
{
  for (const auto& row : variableLengthRows) {
    TMemoryStream memory(Chunk("MThd", row.Encoded));
    auto reader = BodyReader(memory);
    // The reader decodes what the writer's table says it produces, so the two directions agree on
    // every row.
    EXPECT_EQ(reader->GetVariableLength(), row.Value) << std::hex << row.Value;
    // The position equals the encoded size, proving the reader took exactly those bytes and no
    // more.
    EXPECT_EQ(reader->LoadBufferPosition(), row.Encoded.size());
  }
}

TEST(MidiFileChunkDriver, FourthVariableLengthByteEndsTheNumberWhateverItsBit7)
{
  // FF FF FF FF | 01: four groups of 7 bits, the fifth byte is not part of the number.
  TMemoryStream memory(Chunk("MThd", {0xFF, 0xFF, 0xFF, 0xFF, 0x01}));
  auto reader = BodyReader(memory);
  // The decoder stops after four bytes even though the fourth has bit 7 set.
  EXPECT_EQ(reader->GetVariableLength(), 0x0FFFFFFFu);
  EXPECT_EQ(reader->LoadBufferPosition(), 4u);
  // The next byte is the 01 left over, confirming where reading stopped.
  EXPECT_EQ(reader->GetByte(), 0x01);
}

TEST(MidiFileChunkDriver, VariableLengthAboveFourBytesIsABug)
{
  TWriteMidiFileTrackChunkDriver driver{TTempoData()};
  // 10000000h needs a fifth 7-bit group, past the four-byte limit, so the writer raises EBug
  // instead of emitting it.
  EXPECT_THROW(driver.PutVariableLength(0x10000000), EBug);
}

TEST(MidiFileChunkDriver, ReadingPastTheBodyIsUnexpectedEnd)
{
  // 81: a variable-length number whose continuation byte is missing.
  TMemoryStream memory(Chunk("MThd", {0x81}));
  auto reader = BodyReader(memory);
  // Reads past a loaded body raise an Error about the chunk, unlike "Stream read error", which
  // comes from loading the chunk itself.
  EXPECT_EQ(RaisedMessage([&] { reader->GetVariableLength(); }), "Error: Unexpected end of MIDI file chunk");

  TMemoryStream wordMemory(Chunk("MThd", {0x12}));
  auto wordReader = BodyReader(wordMemory);
  // GetWord needs two bytes and the body holds one.
  EXPECT_EQ(RaisedMessage([&] { wordReader->GetWord(); }), "Error: Unexpected end of MIDI file chunk");
}

TEST(MidiFileChunkDriver, WordsAreBigEndian)
{
  TMemoryStream memory(Chunk("MThd", {0x12, 0x34}));
  // 12 34 reads as 1234h: high byte first.
  EXPECT_EQ(BodyReader(memory)->GetWord(), 0x1234);

  TWriteMidiFileTrackChunkDriver driver{TTempoData()};
  // The writer mirrors this: ABCDh becomes AB CD.
  driver.PutWord(0xABCD);
  EXPECT_EQ(driver.Body(), (TBytes{0xAB, 0xCD}));
}

// ---------------------------------------------------------------------------------------------
// Reading chunks from a stream

struct TMalformedChunkRow {
  const char* Name;
  TBytes File;
  QString Message;
};

// A wrong type tag is reported by the driver as a chunk error, while the file running short inside
// the type, length or body raises "Stream read error" during CreateFromMidiFile.
TEST(MidiFileChunkDriver, MalformedChunksAreRejected)
{
  const TMalformedChunkRow rows[] = {
    // "MTrk" where the header chunk is expected.
    {"wrong type", Chunk("MTrk", {0, 0, 0, 1, 0, 96}), "Error: Wrong chunk type in MIDI file"},
    // "MTh": the file ends inside the type.
    {"truncated type", {'M', 'T', 'h'}, "Stream read error"},
    // MThd 00 00: the file ends inside the length.
    {"truncated length", {'M', 'T', 'h', 'd', 0x00, 0x00}, "Stream read error"},
    // MThd 00 00 00 06 00 00 00 01: two body bytes missing.
    {"truncated body", {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1}, "Stream read error"},
    // MThd FF FF FF FF + 12 bytes: a 20-byte file claiming a 4 GiB body.
    {"length past end", {'M', 'T', 'h', 'd', 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 1, 0, 96, 0, 0, 0, 0, 0, 0},
     "Stream read error"},
  };
  // Each row gets its own stream, so a partial read in one row cannot shift the next.
  for (const auto& row : rows) {
    TMemoryStream memory(row.File);
    // BodyReader alone triggers the read; the driver it returns is dropped.
    EXPECT_EQ(RaisedMessage([&] { BodyReader(memory); }), row.Message) << row.Name;
  }
}

TEST(MidiFileChunkDriver, LengthPastEndRaisesTheStreamReadError)
{
  // MTrk 7F FF FF FF 00 FF 2F 00: the body is 4 bytes, not 2 GiB.
  TMemoryStream memory({'M', 'T', 'r', 'k', 0x7F, 0xFF, 0xFF, 0xFF, 0x00, 0xFF, 0x2F, 0x00});
  TMidiEventList events;
  // The declared 7FFFFFFFh bytes are far more than the 8 left, so creating the track driver raises
  // EReadError before GetTrack is ever called.
  EXPECT_THROW(TReadMidiFileTrackChunkDriver::CreateFromMidiFile(memory.Stream(), TTempoData(), 1, events),
               EReadError);
}

TEST(MidiFileChunkDriver, ChunkLoadsBodyAndStopsAtItsEnd)
{
  // MThd 00 00 00 02 AB CD | 58: a trailing byte that belongs to the next chunk.
  TMemoryStream memory({'M', 'T', 'h', 'd', 0, 0, 0, 2, 0xAB, 0xCD, 0x58});
  auto reader = BodyReader(memory);
  // ChunkTypeStr gives the four tag bytes as read.
  EXPECT_EQ(reader->ChunkTypeStr(), QByteArray("MThd"));
  EXPECT_EQ(reader->LegalDataLength(), 2u);
  // Only the declared 2 bytes are loaded as the body.
  EXPECT_EQ(reader->Body(), (TBytes{0xAB, 0xCD}));
  // The trailing 58 stays unread in the stream, so a following chunk read would start there.
  EXPECT_EQ(memory.Stream().BytesLeft(), 1);
}

// ---------------------------------------------------------------------------------------------
// Header chunk

TEST(MidiFileHeaderChunkDriver, StandardHeaderChunkGoldenBytes)
{
  QByteArray written;
  // The header is written into an in-memory QByteArray through a write-only QBuffer.
  QBuffer buffer(&written);
  buffer.open(QIODevice::WriteOnly);
  TMidiFileStream stream(buffer);
  // The standard header takes no parameters; its fields are fixed.
  stream.WriteStandardHeaderChunk();
  // "MThd", length 6, format 0, 1 track, division 96.
  EXPECT_EQ(ToBytes(written), (TBytes{0x4D, 0x54, 0x68, 0x64, 0x00, 0x00, 0x00, 0x06, //
                                      0x00, 0x00, 0x00, 0x01, 0x00, 0x60}));
}

TEST(MidiFileHeaderChunkDriver, HeaderLengthMustBeSix)
{
  // MThd, length 8: format 0, 1 track, division 96 and two extra bytes.
  TMemoryStream memory(Chunk("MThd", {0, 0, 0, 1, 0, 96, 0, 0}));
  // Loading accepts the 8-byte body; the length check happens only in GetHeaderData.
  auto header = TMidiFileHeaderChunkDriver::CreateFromMidiFile(memory.Stream());
  EXPECT_EQ(RaisedMessage([&] { header->GetHeaderData(); }), "Error: Wrong header chunk length in MIDI file");
}

struct THeaderRow {
  uint16_t Format, NumberOfTracks, Division;
  bool Legal;
  // The track count expected after capping.
  TNumberOfMidiTracks TracksToRead;
};

TEST(MidiFileHeaderChunkDriver, LegalHeaderData)
{
  const THeaderRow rows[] = {
    {0, 1, 96, true, 1},
    {1, 3, 480, true, 3},
    {1, 300, 96, true, 256},      // at most 256 tracks are read
    {2, 1, 96, false, 1},         // format 2 is not read
    {0, 1, 0, false, 1},          // division 0
    {1, 2, 0xE728, true, 2},      // SMPTE division taken as a plain number
  };
  for (const auto& row : rows) {
    // The three fields go out as big-endian words, forming the six-byte header body.
    TMemoryStream memory(Chunk("MThd", {uint8_t(row.Format >> 8), uint8_t(row.Format),
                                        uint8_t(row.NumberOfTracks >> 8), uint8_t(row.NumberOfTracks),
                                        uint8_t(row.Division >> 8), uint8_t(row.Division)}));
    auto header = TMidiFileHeaderChunkDriver::CreateFromMidiFile(memory.Stream());
    // GetHeaderData decodes the body; LegalHeaderData then reports on the decoded values.
    header->GetHeaderData();
    // Sentinel values show the out parameters are set on every row, legal or not: format 2 is
    // rejected yet still reported as 2, and 300 tracks come back as 256.
    uint16_t format = 99;
    TNumberOfMidiTracks tracksToRead = -1;
    TTicksPerBeat ticksPerBeat = -1;
    EXPECT_EQ(header->LegalHeaderData(format, tracksToRead, ticksPerBeat), row.Legal) << row.Format;
    EXPECT_EQ(format, row.Format);
    EXPECT_EQ(tracksToRead, row.TracksToRead);
    EXPECT_EQ(ticksPerBeat, row.Division);
  }
}

// ---------------------------------------------------------------------------------------------
// Reading track chunks

TEST(ReadMidiFileTrackChunkDriver, ReadsChannelMessagesSysExAndMetaEvents)
{
  const TBytes body = {
    0x00, 0x90, 0x3C, 0x40,                   // 0: note on C4
    0x10, 0x3E, 0x41,                         // 16: running status: note on D4
    0x00, 0x80, 0x3C, 0x00,                   // 16: note off C4
    0x08, 0x90, 0x3E, 0x00,                   // 24: note on with velocity 0 is a note off
    0x00, 0xC0, 0x05,                         // 24: program change, one data byte
    0x00, 0x0A,                               // 24: running status with one data byte
    0x00, 0xB1, 0x07, 0x64,                   // 24: channel volume
    0x00, 0xB1, 0x79, 0x00,                   // 24: reset all controllers is a mode message
    0x00, 0xFF, 0x03, 0x04, 'B', 'a', 's', 0xE9, // track name, byte E9 is U+00E9
    0x00, 0xFF, 0x51, 0x03, 0x09, 0x27, 0xC0, // tempo 600,000 us: 100 beats per minute
    0x00, 0xFF, 0x58, 0x04, 0x03, 0x03, 0x18, 0x08, // 3/8, 24 clocks per click
    0x00, 0xFF, 0x7F, 0x02, 0x00, 0x01,       // meta event 7Fh: skipped
    0x81, 0x00, 0xF0, 0x03, 0x43, 0x12, 0xF7, // 152: SysEx
    0x00, 0xFF, 0x2F, 0x00,                   // end of track
  };
  TMidiEventList events;
  // Track index 7 is expected on every channel event.
  const auto driver = ReadTrack(body, events, 7);

  struct TExpected {
    uint32_t Tick;
    TMidiEventOrder Order;
    TMidiMessageRec Rec;
  };
  // FRec holds the status byte, up to two data bytes and a trailing zero. Running status supplies
  // 90h in the second row even though the body left it out; a note on with velocity 0 keeps status
  // 90h but is ordered as meoNoteOff; controller 79h counts as a mode message while 07h is a
  // control change.
  const TExpected expected[] = {
    {0, meoNoteOn, {0x90, 0x3C, 0x40, 0}},
    {16, meoNoteOn, {0x90, 0x3E, 0x41, 0}},
    {16, meoNoteOff, {0x80, 0x3C, 0x00, 0}},
    {24, meoNoteOff, {0x90, 0x3E, 0x00, 0}},
    {24, meoProgramChange, {0xC0, 0x05, 0x00, 0}},
    {24, meoProgramChange, {0xC0, 0x0A, 0x00, 0}},
    {24, meoControlChange, {0xB1, 0x07, 0x64, 0}},
    {24, meoMode, {0xB1, 0x79, 0x00, 0}},
  };
  // Meta events add nothing to the list, so it holds the eight channel messages plus the SysEx.
  ASSERT_EQ(events.size(), std::size(expected) + 1);
  for (size_t i = 0; i < std::size(expected); ++i) {
    const auto* event = dynamic_cast<const TMidiChannelEvent*>(events[i].get());
    ASSERT_NE(event, nullptr) << i;
    EXPECT_EQ(event->FTick, expected[i].Tick) << i;
    EXPECT_EQ(event->FOrder, expected[i].Order) << i;
    EXPECT_EQ(event->FRec, expected[i].Rec) << i;
    EXPECT_EQ(event->FTrackIndex, 7) << i;
  }
  // Note on and note off are created as link-carrying subclasses, including the velocity-zero note
  // on at index 3.
  EXPECT_NE(dynamic_cast<const TNoteOnWithLinkEvent*>(events[0].get()), nullptr);
  EXPECT_NE(dynamic_cast<const TNoteOffWithLinkEvent*>(events[2].get()), nullptr);
  EXPECT_NE(dynamic_cast<const TNoteOffWithLinkEvent*>(events[3].get()), nullptr);

  // The SysEx is last: its delta 81 00 is 128 ticks after 24, giving tick 152.
  const auto* sysEx = dynamic_cast<const TSysExEvent*>(events.back().get());
  ASSERT_NE(sysEx, nullptr);
  EXPECT_EQ(sysEx->FTick, 152u);
  EXPECT_EQ(sysEx->FOrder, meoSysEx);
  // The file stores length 3 after the F0 type byte; the event data starts with F0 again, giving
  // four bytes.
  EXPECT_EQ(sysEx->FData, (TBytes{0xF0, 0x43, 0x12, 0xF7}));

  // Byte E9 decodes to the single character é, so each name byte maps to one character.
  EXPECT_EQ(driver->TrackName(), QString::fromUtf8("Bas\u00E9"));
  // 600,000 microseconds per beat: 60,000,000 / 600,000 = 100.
  EXPECT_EQ(driver->TempoData().FBeatsPerMinute, 100);
  // Bytes 03 03 18 08: numerator 3, denominator 2 to the power 3 = 8, and 24 MIDI clocks per
  // click.
  EXPECT_EQ(driver->TempoData().FUp, 3);
  EXPECT_EQ(driver->TempoData().FDown, 8);
  EXPECT_EQ(driver->TempoData().FMidiPerMetro, 24);
}

TEST(ReadMidiFileTrackChunkDriver, SysExContinuationPackets)
{
  const TBytes body = {
    0x00, 0xF7, 0x02, 0x11, 0xF7,             // continuation with nothing pending: dropped
    0x00, 0xF0, 0x02, 0x43, 0x12,             // SysEx without its F7h: pending
    0x05, 0xF7, 0x00,                         // empty continuation: still pending
    0x05, 0xF7, 0x03, 0x00, 0x01, 0xF7,       // the rest, ending the message
    0x00, 0xF7, 0x01, 0x22,                   // nothing pending again: dropped
    0x00, 0xFF, 0x2F, 0x00,
  };
  TMidiEventList events;
  // Continuation packets (F7h) with nothing pending are dropped; an F0 packet without a final F7
  // stays pending; an empty continuation adds nothing; the continuation ending in F7 completes the
  // message.
  ReadTrack(body, events);
  ASSERT_EQ(events.size(), 1u);
  const auto& sysEx = dynamic_cast<const TSysExEvent&>(*events[0]);
  // The event keeps the tick of the opening F0 packet, 0, not the ticks 5 and 10 of its
  // continuations.
  EXPECT_EQ(sysEx.FTick, 0u);
  EXPECT_EQ(sysEx.FData, (TBytes{0xF0, 0x43, 0x12, 0x00, 0x01, 0xF7}));
}

struct TTempoRow {
  uint32_t Microseconds;
  QString Result; // beats per minute, or the error
};

TEST(ReadMidiFileTrackChunkDriver, TempoMetaEvent)
{
  // 60,000,001 microseconds does not fit the three bytes; the slowest tempo that does is
  // 16,777,215 microseconds, 3 beats per minute.
  const TTempoRow rows[] = {
    {500000, "120"},
    {1000000, "60"},
    {16777215, "3"},
    {1832, "32751"},
    {1831, "Error: Tempo in meta-event out of range in MIDI file"}, // 32,768 beats per minute
    {1, "Error: Tempo in meta-event out of range in MIDI file"},
    {0, "Error: Tempo 0 in meta-event in MIDI file"},
  };
  for (const auto& row : rows) {
    // The tempo is three big-endian bytes; the uint8_t casts drop anything above FFFFFFh, so every
    // row stays at or below 16,777,215.
    const TBytes body = {0x00, 0xFF, 0x51, 0x03, uint8_t(row.Microseconds >> 16), uint8_t(row.Microseconds >> 8),
                         uint8_t(row.Microseconds)};
    TMidiEventList events;
    QString result;
    try {
      // Numbers and error messages share one result column. Beats per minute is 60,000,000 divided
      // by the microseconds, truncated: 16,777,215 gives 3.58, read as 3; 1832 gives 32,751,
      // accepted; 1831 gives 32,768, rejected. Zero has its own message.
      result = QString::number(ReadTrack(body, events)->TempoData().FBeatsPerMinute);
    } catch (const Exception& e) {
      result = e.Message();
    }
    EXPECT_EQ(result, row.Result) << row.Microseconds;
  }
}

struct TBadTrackRow {
  const char* Name;
  TBytes Body;
  QString Message;
};

TBytes RepeatedMaxDeltas(int ACount)
{
  TBytes result;
  for (int i = 0; i < ACount; ++i)
    result.insert(result.end(), {0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0x01, 0x00}); // 0FFFFFFFh ticks, empty text
  return result;
}

TEST(ReadMidiFileTrackChunkDriver, MalformedEventsEndTheRead)
{
  // Every row must raise: status bytes not allowed in a file, a data byte above 7Fh, wrong meta
  // lengths, a denominator exponent of 8, reads past the body, data bytes after SysEx or meta
  // events have cleared running status, and tick overflow.
  const TBadTrackRow rows[] = {
    {"F1h", {0x00, 0xF1, 0x00}, "Error: Invalid event type in MIDI file"},
    {"F6h", {0x00, 0xF6}, "Error: Invalid event type in MIDI file"},
    {"F8h", {0x00, 0xF8}, "Error: Invalid event type in MIDI file"},
    {"FEh", {0x00, 0xFE}, "Error: Invalid event type in MIDI file"},
    {"second data byte", {0x00, 0x90, 0x3C, 0x80}, "Error: Invalid second data byte in MIDI message"},
    {"end of track with data", {0x00, 0xFF, 0x2F, 0x01, 0x00},
     "Error: Wrong length of end-of-track meta event in MIDI file"},
    {"tempo length", {0x00, 0xFF, 0x51, 0x02, 0x07, 0xA1}, "Error: Wrong length of tempo meta event in MIDI file"},
    {"time signature length", {0x00, 0xFF, 0x58, 0x03, 0x04, 0x02, 0x18},
     "Error: Wrong length of time signature meta event in MIDI file"},
    {"denominator exponent 8", {0x00, 0xFF, 0x58, 0x04, 0x04, 0x08, 0x18, 0x08},
     "Error: Wrong time signature meta event in MIDI file"},
    {"truncated delta", {0x81}, "Error: Unexpected end of MIDI file chunk"},
    {"missing data byte", {0x00, 0x90, 0x3C}, "Error: Unexpected end of MIDI file chunk"},
    {"SysEx past end", {0x00, 0xF0, 0x05, 0x43, 0x12, 0xF7}, "Error: Unexpected end of MIDI file chunk"},
    {"SysEx length 0FFFFFFFh", {0x00, 0xF0, 0xFF, 0xFF, 0xFF, 0x7F, 0xF7},
     "Error: Unexpected end of MIDI file chunk"},
    {"continuation past end", {0x00, 0xF7, 0x04, 0x01}, "Error: Unexpected end of MIDI file chunk"},
    {"name past end", {0x00, 0xFF, 0x03, 0x05, 'A'}, "Error: Unexpected end of MIDI file chunk"},
    {"meta length truncated", {0x00, 0xFF, 0x01, 0x81}, "Error: Unexpected end of MIDI file chunk"},
    {"tempo data missing", {0x00, 0xFF, 0x51, 0x03, 0x07}, "Error: Unexpected end of MIDI file chunk"},
    {"data byte at start", {0x00, 0x3C, 0x40}, "Error: Data byte without running status in MIDI file"},
    {"data byte after SysEx", {0x00, 0x90, 0x3C, 0x40, 0x00, 0xF0, 0x01, 0xF7, 0x00, 0x3E, 0x40},
     "Error: Data byte without running status in MIDI file"},
    {"data byte after meta event", {0x00, 0xC0, 0x01, 0x00, 0xFF, 0x01, 0x00, 0x00, 0x02},
     "Error: Data byte without running status in MIDI file"},
    {"status after status", {0x00, 0x90, 0x90, 0x40}, "Error: Status byte without data byte in MIDI file"},
    // 8 × 0FFFFFFFh = 2,147,483,640 ticks still fit; the ninth passes 2,147,483,647.
    {"tick past 31 bits", RepeatedMaxDeltas(9), "Error: Event time too large in MIDI file"},
  };
  for (const auto& row : rows) {
    TMidiEventList events;
    // A fresh event list per row, so earlier rows' events cannot affect the next.
    EXPECT_EQ(RaisedMessage([&] { ReadTrack(row.Body, events); }), row.Message) << row.Name;
  }

  TMidiEventList events;
  // Eight maximum deltas reach 2,147,483,640, still within 31 bits, so the overflow row fails only
  // on the ninth.
  EXPECT_NO_THROW(ReadTrack(RepeatedMaxDeltas(8), events));
}

TEST(ReadMidiFileTrackChunkDriver, ConductorTrackHoldsNoChannelMessages)
{
  const TBytes body = {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, // tempo: fine in track 0
                       0x00, 0xC0, 0x05};                          // program change: not
  TMidiEventList events;
  // Track index 0 accepts the tempo meta event but rejects the program change.
  EXPECT_EQ(RaisedMessage([&] { ReadTrack(body, events, 0); }),
            "Error: Channel message in conductor track of MIDI file");
  TMidiEventList otherEvents;
  // The same bytes read cleanly as track 1.
  EXPECT_NO_THROW(ReadTrack(body, otherEvents, 1));
}

// ---------------------------------------------------------------------------------------------
// Writing track chunks

TEST(WriteMidiFileTrackChunkDriver, TrackGoldenBytes)
{
  TWriteMidiFileTrackChunkDriver driver{TTempoData()};
  driver.PutTrackName(QStringLiteral("Mon"));
  // Writes key signature, tempo and time signature, in that order, each at delta 0.
  driver.PutTempoData();
  // Ticks given to the writer are absolute; it writes the delta from CurrentTick.
  driver.PutChannelMessage2(0, 0x90, 0x3C, 0x64);
  // Same status as before, so running status leaves out 90h.
  driver.PutChannelMessage2(10, 0x90, 0x3E, 0x64);
  // Delta 190 encodes as 81 3E (1 × 128 + 62); the written length is 3 because F0 is the event
  // type byte and is not repeated in the data.
  driver.PutSysExEvent(200, {0xF0, 0x43, 0x12, 0xF7});
  // The SysEx cleared running status, so 90h is written again.
  driver.PutChannelMessage2(200, 0x90, 0x3C, 0x00);
  driver.PutChannelMessage1(300, 0xC1, 0x05);
  // The end-of-track event goes out at delta 0 and does not move the tick.
  driver.PutEndOfTrackNow();

  QByteArray written;
  QBuffer buffer(&written);
  buffer.open(QIODevice::WriteOnly);
  TMidiFileStream stream(buffer);
  // WriteToMidiFile writes "MTrk" and the 4-byte body length, 53 = 35h, before the body.
  driver.WriteToMidiFile(stream);

  const TBytes expected = {
    0x4D, 0x54, 0x72, 0x6B, 0x00, 0x00, 0x00, 0x35, // "MTrk", 53 body bytes
    0x00, 0xFF, 0x03, 0x03, 0x4D, 0x6F, 0x6E,       // track name "Mon"
    0x00, 0xFF, 0x59, 0x02, 0x00, 0x00,             // key signature C major
    0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,       // tempo 500,000 us (120 beats per minute)
    0x00, 0xFF, 0x58, 0x04, 0x04, 0x02, 0x0C, 0x08, // 4/4, 12 clocks per click, 8 32nds per quarter
    0x00, 0x90, 0x3C, 0x64,                         // tick 0: note on
    0x0A, 0x3E, 0x64,                               // tick 10: running status
    0x81, 0x3E, 0xF0, 0x03, 0x43, 0x12, 0xF7,       // tick 200 (delta 190): SysEx, F0h not repeated in the data
    0x00, 0x90, 0x3C, 0x00,                         // tick 200: status written again after SysEx
    0x64, 0xC1, 0x05,                               // tick 300: one data byte
    0x00, 0xFF, 0x2F, 0x00,                         // end of track
  };
  EXPECT_EQ(ToBytes(written), expected);
  // CurrentTick is the tick of the last timed event; end of track adds nothing.
  EXPECT_EQ(driver.CurrentTick(), 300);
}

TEST(WriteMidiFileTrackChunkDriver, TempoAndTimeSignatureFromTempoData)
{
  TTempoData tempo;
  // 60,000,000 / 4 = 15,000,000 = E4E1C0h.
  tempo.FBeatsPerMinute = 4; // 15,000,000 us, the slowest that fits 24 bits
  tempo.FUp = 6;
  tempo.FDown = 8;
  tempo.FMidiPerMetro = 36;
  TWriteMidiFileTrackChunkDriver driver(tempo);
  driver.PutTempoData();
  // FDown 8 is written as the exponent 3, FMidiPerMetro 36 as 24h.
  EXPECT_EQ(driver.Body(), (TBytes{0x00, 0xFF, 0x59, 0x02, 0x00, 0x00,             //
                                   0x00, 0xFF, 0x51, 0x03, 0xE4, 0xE1, 0xC0,       // 15,000,000
                                   0x00, 0xFF, 0x58, 0x04, 0x06, 0x03, 0x24, 0x08})); // 6/8
}

TEST(WriteMidiFileTrackChunkDriver, TempoBelowFourBeatsPerMinuteIsABug)
{
  TTempoData tempo;
  tempo.FBeatsPerMinute = 3;
  TWriteMidiFileTrackChunkDriver driver(tempo);
  // At 3 beats per minute, 20,000,000 microseconds exceeds FFFFFFh, so the writer raises a Bug,
  // not an Error.
  EXPECT_EQ(RaisedMessage([&] { driver.PutTempoData(); }), "Bug: Track chunk tempo out of range in MIDI file");
}

TEST(WriteMidiFileTrackChunkDriver, TrackNameIsWrittenInWindows1252)
{
  TWriteMidiFileTrackChunkDriver driver{TTempoData()};
  driver.PutTrackName(QString::fromUtf8("\u20AC\u00E9"));
  // € becomes 80h and é becomes E9h, one byte each, so the name length is 2.
  EXPECT_EQ(driver.Body(), (TBytes{0x00, 0xFF, 0x03, 0x02, 0x80, 0xE9}));
}

TEST(WriteMidiFileTrackChunkDriver, DecreasingTickIsABug)
{
  TWriteMidiFileTrackChunkDriver driver{TTempoData()};
  driver.PutChannelMessage1(100, 0xC0, 1);
  // Ticks must not go backward; an earlier tick raises EBug.
  EXPECT_THROW(driver.PutChannelMessage1(99, 0xC0, 2), EBug);
}

TEST(WriteMidiFileTrackChunkDriver, GapLongerThanOneDeltaTimeIsBridgedByEmptyTextEvents)
{
  TWriteMidiFileTrackChunkDriver driver{TTempoData()};
  driver.PutChannelMessage2(0, 0x90, 0x3C, 0x64);
  // A delta holds at most 0FFFFFFFh, so the gap is split: two full steps, each carried by an empty
  // text meta event, then the remainder 3 before the message. The meta events cleared running
  // status, so 90h is written again.
  driver.PutChannelMessage2(0x0FFFFFFF * 2 + 3, 0x90, 0x3C, 0x00);
  EXPECT_EQ(driver.Body(), (TBytes{
                             0x00, 0x90, 0x3C, 0x64,                   // tick 0
                             0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0x01, 0x00, // largest delta: empty text event
                             0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0x01, 0x00, // and again
                             0x03, 0x90, 0x3C, 0x00,                   // the rest; status after the meta events
                           }));
  EXPECT_EQ(driver.CurrentTick(), 0x0FFFFFFF * 2 + 3);
}

TEST(WriteMidiFileTrackChunkDriver, WrittenTrackReadsBack)
{
  TTempoData tempo;
  // Written as 60,000,000 / 90 = 666,666 microseconds, which reads back as 90.
  tempo.FBeatsPerMinute = 90;
  TWriteMidiFileTrackChunkDriver writer(tempo);
  writer.PutTrackName(QStringLiteral("Round trip"));
  writer.PutTempoData();
  writer.PutChannelMessage2(5, 0x91, 0x40, 0x50);
  writer.PutSysExEvent(0x12345, TBytes{0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7});
  writer.PutChannelMessage2(0x12345, 0x91, 0x40, 0x00);
  writer.PutEndOfTrackNow();

  TMidiEventList events;
  // The writer's body is parsed unchanged; ReadTrack adds the chunk header.
  const auto reader = ReadTrack(writer.Body(), events, 3);
  EXPECT_EQ(reader->TrackName(), QStringLiteral("Round trip"));
  EXPECT_EQ(reader->TempoData().FBeatsPerMinute, 90);
  // The meta events produce no list entries, leaving the note, the SysEx and the note off.
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0]->FTick, 5u);
  EXPECT_EQ(events[1]->FTick, 0x12345u);
  EXPECT_EQ(dynamic_cast<const TSysExEvent&>(*events[1]).FData, (TBytes{0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}));
  // The velocity-zero note on keeps status 91h in FRec.
  EXPECT_EQ(dynamic_cast<const TMidiChannelEvent&>(*events[2]).FRec, (TMidiMessageRec{0x91, 0x40, 0x00, 0}));
}

// ---------------------------------------------------------------------------------------------
// Files

TEST(MidiFileStream, Format0FileGoldenBytes)
{
  // The temporary directory and its contents are removed when dir is destroyed.
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString fileName = dir.filePath(QStringLiteral("out.mid"));
  TWriteMidiFileTrackChunkDriver track{TTempoData()};
  track.PutChannelMessage2(0, 0x90, 0x3C, 0x64);
  track.PutEndOfTrackNow();
  // WriteFormat0MidiFile writes the standard header chunk followed by the track chunk.
  WriteFormat0MidiFile(fileName, track);

  QFile file(fileName);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(ToBytes(file.readAll()), (TBytes{0x4D, 0x54, 0x68, 0x64, 0x00, 0x00, 0x00, 0x06, // MThd, 6
                                             0x00, 0x00, 0x00, 0x01, 0x00, 0x60,             // format 0, 1, 96
                                             0x4D, 0x54, 0x72, 0x6B, 0x00, 0x00, 0x00, 0x08, // MTrk, 8
                                             0x00, 0x90, 0x3C, 0x64, 0x00, 0xFF, 0x2F, 0x00}));
}

TEST(MidiFileStream, UncommittedWriteLeavesTheOldFile)
{
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString fileName = dir.filePath(QStringLiteral("old.mid"));
  {
    QFile old(fileName);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old");
  }
  {
    // Without Commit, destroying the stream must leave the old content and no other file in the
    // directory.
    const auto stream = TMidiFileStream::CreateForWriting(fileName);
    stream->WriteStandardHeaderChunk();
    // no Commit: as when an error ends the write
  }
  QFile file(fileName);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), QByteArray("old"));
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("old.mid")});
}

TEST(MidiFileStream, FilesThatCannotBeOpenedRaiseInOutErrors)
{
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // Opening a missing file for reading raises EInOutError.
  EXPECT_THROW(TMidiFileStream::CreateForReading(dir.filePath(QStringLiteral("missing.mid"))), EInOutError);
  TWriteMidiFileTrackChunkDriver track{TTempoData()};
  // Writing into a folder that does not exist raises EInOutError as well.
  EXPECT_THROW(WriteFormat0MidiFile(dir.filePath(QStringLiteral("no/such/folder.mid")), track), EInOutError);
}

} // namespace
} // namespace kelvaro
