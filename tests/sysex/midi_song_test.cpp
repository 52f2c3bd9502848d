/*
 * Tests loading standard MIDI files into a TMidiSong and writing its SysEx events out as .syx
 * files. Small helpers build MIDI byte streams (chunks with big-endian lengths, headers, tracks,
 * name events) and write them into a temporary directory. Each test then calls LoadMidiFile or
 * SaveSyxFiles on the fixture's song. It checks the track contents, the song-wide event list, the
 * meter ticker, the files on disk, and what the scripted dialogs recorded as shown or asked.
 * LoadMidiFile's second argument chooses whether the song is emptied first or the file's tracks
 * are added to what is already loaded.
 */
#include "sysex/midi_song.h"

#include "shell/errors.h"
#include "support/scripted_user_dialogs.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace kelvaro {
namespace {

using testing::TScriptedUserDialogs;
using TBytes = TDynamicByteArray;

// Appends the parts in the given order into one new array; an empty list gives an empty array.
TBytes Concat(std::initializer_list<TBytes> AParts)
{
  TBytes result;
  for (const TBytes& part : AParts)
    result.insert(result.end(), part.begin(), part.end());
  return result;
}

// Lays out four type bytes, then the body size as a 32-bit big-endian count, then the body. For
// example, a 3-byte body gets the length bytes 00 00 00 03. Only the first four characters of
// AType are read.
TBytes Chunk(const char* AType, const TBytes& ABody)
{
  const auto n = uint32_t(ABody.size());
  TBytes result(AType, AType + 4);
  result.insert(result.end(), {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)});
  result.insert(result.end(), ABody.begin(), ABody.end());
  return result;
}

// The six-byte header body holds format, number of tracks and division as big-endian 16-bit
// values; Header(0, 1, 480) gives 00 00 00 01 01 E0.
TBytes Header(uint16_t AFormat, uint16_t ANumberOfTracks, uint16_t ADivision)
{
  return Chunk("MThd", {uint8_t(AFormat >> 8), uint8_t(AFormat), uint8_t(ANumberOfTracks >> 8),
                        uint8_t(ANumberOfTracks), uint8_t(ADivision >> 8), uint8_t(ADivision)});
}

// A track chunk with the body followed by end of track (00 FF 2F 00).
TBytes Track(const TBytes& ABody)
{
  return Chunk("MTrk", Concat({ABody, {0x00, 0xFF, 0x2F, 0x00}}));
}

// Builds a track name meta event at delta 0. The length is a single byte, so names longer than 255
// bytes would not be represented correctly.
TBytes NameEvent(const QByteArray& AName)
{
  TBytes result = {0x00, 0xFF, 0x03, uint8_t(AName.size())};
  result.insert(result.end(), AName.begin(), AName.end());
  return result;
}

// If the file cannot be opened, this records a non-fatal test failure but still returns the path,
// so the test goes on. The QFile closes when it leaves scope, so the bytes are on disk before the
// caller uses the path.
QString WriteFile(const QTemporaryDir& ADir, const QString& AName, const TBytes& ABytes)
{
  const QString fileName = ADir.filePath(AName);
  QFile file(fileName);
  if (!file.open(QIODevice::WriteOnly))
    ADD_FAILURE() << "cannot write fixture " << fileName.toStdString();
  file.write(reinterpret_cast<const char*>(ABytes.data()), qint64(ABytes.size()));
  return fileName;
}

// Returns an empty array when the file cannot be opened, so a missing file compares equal to empty
// content.
TBytes ReadFile(const QString& AFileName)
{
  QFile file(AFileName);
  if (!file.open(QIODevice::ReadOnly))
    return {};
  const QByteArray bytes = file.readAll();
  return TBytes(bytes.begin(), bytes.end());
}

// Sorts the names, so tests can compare against a fixed list.
QStringList FilesIn(const QTemporaryDir& ADir, const QString& APattern)
{
  return QDir(ADir.path()).entryList({APattern}, QDir::Files, QDir::Name);
}

// A reference dynamic_cast throws std::bad_cast when the event is not a channel event, which fails
// the test; AEvent must not be null.
const TMidiChannelEvent& ChannelEvent(const TMyMidiEvent* AEvent)
{
  return dynamic_cast<const TMidiChannelEvent&>(*AEvent);
}

class MidiSong : public ::testing::Test {
protected:
  // Every test writes into this directory, so nothing can run without it.
  void SetUp() override { ASSERT_TRUE(FDir.isValid()); }

  // Every call writes to the same song.mid, so a later fixture replaces the earlier one.
  QString Fixture(const TBytes& ABytes) { return WriteFile(FDir, QStringLiteral("song.mid"), ABytes); }
  // This is the name SaveSyxFiles is expected to produce from WithoutExtension(); track 2 gives
  // Song_2.syx.
  QString SyxName(int ATrack) const { return FDir.filePath(QStringLiteral("Song_%1.syx").arg(ATrack)); }
  QString WithoutExtension() const { return FDir.filePath(QStringLiteral("Song")); }

  QTemporaryDir FDir;
  TScriptedUserDialogs FDialogs;
  TMidiSong FSong{96};
};

// ---------------------------------------------------------------------------------------------
// Loading

TEST_F(MidiSong, Format0TrackBecomesTrack1)
{
  // In format 0 the single chunk lands on track 1, and track 0 stays empty.
  const QString fileName = Fixture(Concat({
    Header(0, 1, 480),
    Track({
      0x00, 0xFF, 0x03, 0x04, 'L', 'e', 'a', 'd', // name
      0x00, 0xFF, 0x51, 0x03, 0x09, 0x27, 0xC0,   // 100 beats per minute: not passed on in format 0
      0x00, 0x90, 0x3C, 0x40,                     // 0: note on
      0x60, 0x80, 0x3C, 0x00,                     // 96: note off
    }),
  }));
  // Set beforehand, so the check below shows that loading clears it.
  FSong.FChanged = true;
  FSong.LoadMidiFile(fileName, true);

  EXPECT_FALSE(FSong.FChanged);
  EXPECT_EQ(FSong.FMeterTicker.FTicksPerBeat, 480);
  // 1920 = 4 × 480, which is a four-beat measure because the file has no time signature.
  EXPECT_EQ(FSong.FMeterTicker.FTicksPerMeasure, 1920);
  // The format 0 tempo event is ignored, so the tempo stays at 120.
  EXPECT_EQ(FSong.FMeterTicker.FTempoData.FBeatsPerMinute, 120);
  EXPECT_EQ(FSong.Tracks(0).Count(), 0);
  EXPECT_FALSE(FSong.Tracks(0).FActive);

  const TMidiTrack& track = FSong.Tracks(1);
  EXPECT_TRUE(track.FActive);
  EXPECT_EQ(track.FTrackName, QStringLiteral("Lead"));
  ASSERT_EQ(track.Count(), 2);
  // The note on and note off must be linked to each other in both directions.
  auto* noteOn = dynamic_cast<TNoteOnWithLinkEvent*>(track[0]);
  auto* noteOff = dynamic_cast<TNoteOffWithLinkEvent*>(track[1]);
  ASSERT_TRUE(noteOn && noteOff);
  EXPECT_EQ(noteOn->FNoteOff, noteOff);
  EXPECT_EQ(noteOff->FNoteOn, noteOn);
  // The delta 0x60 is 96 ticks.
  EXPECT_EQ(noteOff->FTick, 96u);
  EXPECT_EQ(noteOff->FTrackIndex, 1);
  // The name and end-of-track events are not counted; the song's list holds only the two note
  // events.
  EXPECT_EQ(FSong.Events().size(), 2u);
  EXPECT_FALSE(FSong.Tracks(2).Substantial());
}

TEST_F(MidiSong, Format1ChunksBecomeTracksFromTheConductorOn)
{
  // In format 1 the first chunk is the conductor and goes to track 0. Tempo 09 27 C0 is 600000
  // microseconds per quarter note, which is 100 beats per minute. The time signature 03 02 means 3
  // over 2 to the power 2, that is 3/4.
  const QString fileName = Fixture(Concat({
    Header(1, 3, 96),
    Track({
      0x00, 0xFF, 0x51, 0x03, 0x09, 0x27, 0xC0,       // 100 beats per minute
      0x00, 0xFF, 0x58, 0x04, 0x03, 0x02, 0x18, 0x08, // 3/4
    }),
    Track(Concat({NameEvent("One"), {0x00, 0x90, 0x3C, 0x40, 0x10, 0x80, 0x3C, 0x00}})),
    Track(Concat({NameEvent("Two"), {0x00, 0xC3, 0x05}})),
  }));
  FSong.LoadMidiFile(fileName, true);

  EXPECT_EQ(FSong.FMeterTicker.FTempoData.FBeatsPerMinute, 100);
  EXPECT_EQ(FSong.FMeterTicker.FTempoData.FUp, 3);
  EXPECT_EQ(FSong.FMeterTicker.FTempoData.FDown, 4);
  EXPECT_EQ(FSong.Tracks(0).Count(), 0);
  EXPECT_FALSE(FSong.Tracks(0).FActive);
  EXPECT_EQ(FSong.Tracks(1).FTrackName, QStringLiteral("One"));
  EXPECT_EQ(FSong.Tracks(1).Count(), 2);
  EXPECT_EQ(FSong.Tracks(2).FTrackName, QStringLiteral("Two"));
  ASSERT_EQ(FSong.Tracks(2).Count(), 1);
  // A two-byte program change is stored with a zero second data byte.
  EXPECT_EQ(ChannelEvent(FSong.Tracks(2)[0]).FRec, (TMidiMessageRec{0xC3, 0x05, 0x00, 0}));
  EXPECT_FALSE(FSong.Tracks(3).Substantial());
}

TEST_F(MidiSong, ConductorPassesTempoOnlyWhileItIsEmpty)
{
  // Conductor with a SysEx event and 100 beats per minute.
  FSong.LoadMidiFile(WriteFile(FDir, "first.mid", Concat({Header(1, 1, 96),
                                                         Track({0x00, 0xFF, 0x51, 0x03, 0x09, 0x27, 0xC0, //
                                                                0x00, 0xF0, 0x02, 0x7E, 0xF7})})),
                     true);
  // The song was emptied and the conductor had no events, so its tempo was taken.
  EXPECT_EQ(FSong.FMeterTicker.FTempoData.FBeatsPerMinute, 100);
  // Added to the song: the conductor now holds an event, so 60 beats per minute is not taken.
  FSong.LoadMidiFile(WriteFile(FDir, "second.mid",
                               Concat({Header(1, 1, 96), Track({0x00, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40})})),
                     false);
  // The second file's tempo 0F 42 40 (1000000 microseconds per quarter note) is ignored because
  // track 0 already holds the SysEx event.
  EXPECT_EQ(FSong.FMeterTicker.FTempoData.FBeatsPerMinute, 100);
}

TEST_F(MidiSong, LoadingWithoutClearingAddsTracksAfterTheSubstantialOnes)
{
  const TBytes file = Concat({Header(0, 1, 96), Track({0x00, 0x90, 0x3C, 0x40, 0x10, 0x80, 0x3C, 0x00})});
  FSong.LoadMidiFile(Fixture(file), true);
  // When loading without clearing, the chunk goes to track 2, the first track after the
  // substantial ones.
  FSong.LoadMidiFile(Fixture(file), false);
  EXPECT_EQ(FSong.Tracks(1).Count(), 2);
  EXPECT_EQ(FSong.Tracks(2).Count(), 2);
  EXPECT_EQ(FSong.Events().size(), 4u);
  // Sorted by tick, order class, then track index.
  EXPECT_EQ(FSong.Events()[0]->FTrackIndex, 1);
  EXPECT_EQ(FSong.Events()[1]->FTrackIndex, 2);
  EXPECT_EQ(FSong.Events()[2]->FTrackIndex, 1);

  // Loading with clearing drops the appended track again.
  FSong.LoadMidiFile(Fixture(file), true);
  EXPECT_EQ(FSong.Events().size(), 2u);
  EXPECT_FALSE(FSong.Tracks(2).Substantial());
}

TEST_F(MidiSong, ChunkWithoutEventsOrNameLeavesItsTrackFree)
{
  const QString fileName = Fixture(Concat({
    Header(0, 3, 96),
    Track({}),                           // nothing: track 1 stays free
    Track({0x00, 0xC0, 0x07}),           // goes to track 1
    Track(NameEvent("Only a name")),     // goes to track 2
  }));
  FSong.LoadMidiFile(fileName, true);
  EXPECT_EQ(FSong.Tracks(1).Count(), 1);
  EXPECT_TRUE(FSong.Tracks(1).FActive);
  EXPECT_EQ(FSong.Tracks(2).Count(), 0);
  EXPECT_FALSE(FSong.Tracks(2).FActive);
  EXPECT_EQ(FSong.Tracks(2).FTrackName, QStringLiteral("Only a name"));
  // A name alone makes the track substantial, even though it stays inactive and has no events.
  EXPECT_TRUE(FSong.Tracks(2).Substantial());
}

struct TTrackCountRow {
  uint16_t Format;
  int Chunks;
  bool TooMany;
};

TEST_F(MidiSong, TooManyTracksIsAMessageAndKeepsWhatWasRead)
{
  // Rows are format, number of chunks and whether the too-many message is expected.
  const TTrackCountRow rows[] = {
    {1, 256, false}, // conductor and 255 tracks fit exactly
    {0, 255, false},
    {0, 256, true},  // format 0 starts at track 1: the last chunk finds no track
  };
  for (const auto& row : rows) {
    TBytes file = Header(row.Format, uint16_t(row.Chunks), 96);
    for (int i = 0; i < row.Chunks; ++i) {
      const bool conductor = row.Format == 1 && i == 0;
      // In format 1 the conductor chunk carries only a name and adds no event. Every other chunk
      // adds one program change, whose data byte is kept below 128.
      file = Concat({file, Track(conductor ? NameEvent("Conductor") : TBytes{0x00, 0xC0, uint8_t(i % 128)})});
    }
    // The dialog record persists across rows, so it is cleared before each load.
    FDialogs.Shown.clear();
    FSong.LoadMidiFile(Fixture(file), true);

    // For example, format 0 with 256 chunks gives 255 events on tracks 1 to 255, and the last
    // chunk is dropped.
    const int events = row.Format == 1 ? row.Chunks - 1 : std::min(row.Chunks, 255);
    EXPECT_EQ(FSong.Events().size(), size_t(events)) << row.Format << " " << row.Chunks;
    // In every row the last track that fits is filled.
    EXPECT_EQ(FSong.Tracks(255).Count(), 1);
    EXPECT_EQ(FDialogs.Shown,
              row.TooMany ? QStringList{QStringLiteral("Info: Too many tracks in MIDI file")} : QStringList{});
  }
}

TEST_F(MidiSong, NotesArePairedAndTheRestIsLegalised)
{
  const QString fileName = Fixture(Concat({
    Header(0, 1, 96),
    Track({
      0x00, 0x90, 0x3C, 0x40, // 0: A on
      0x00, 0x90, 0x3C, 0x41, // 0: B on, same note
      0x0A, 0x80, 0x3C, 0x00, // 10: off for A, the older one
      0x0A, 0x90, 0x3C, 0x00, // 20: off (velocity 0) for B
      0x00, 0x80, 0x3E, 0x00, // 20: off without a note on: removed
      0x0A, 0x91, 0x40, 0x40, // 30: C on, channel 2
      0x00, 0x90, 0x41, 0x40, // 30: D on, channel 1
      0x0A, 0xB1, 0x7B, 0x00, // 40: all notes off on channel 2: ends C, then removed
      0x0A, 0x90, 0x43, 0x40, // 50: E on
      0x05, 0xB0, 0x79, 0x00, // 55: reset all controllers stays
      0x05, 0x90, 0x45, 0x40, // 60: F on, on the last tick
    }),
  }));
  FSong.LoadMidiFile(fileName, true);

  struct TExpected {
    uint32_t Tick;
    TMidiMessageRec Rec;
  };
  // This is the track order after pairing and legalising. Created offs take the status of their
  // note's channel, so the off for C is 0x81.
  const TExpected expected[] = {
    {0, {0x90, 0x3C, 0x40, 0}},  // A
    {0, {0x90, 0x3C, 0x41, 0}},  // B
    {10, {0x80, 0x3C, 0x00, 0}}, // off A
    {20, {0x90, 0x3C, 0x00, 0}}, // off B
    {30, {0x91, 0x40, 0x40, 0}}, // C
    {30, {0x90, 0x41, 0x40, 0}}, // D
    {40, {0x81, 0x40, 0x00, 0}}, // created: off C where the notes were turned off
    {50, {0x90, 0x43, 0x40, 0}}, // E
    {55, {0xB0, 0x79, 0x00, 0}},
    {60, {0x80, 0x41, 0x00, 0}}, // created: off D at the last tick (channel 2 did not end it)
    {60, {0x80, 0x43, 0x00, 0}}, // created: off E at the last tick
    {60, {0x90, 0x45, 0x40, 0}}, // F
    {61, {0x80, 0x45, 0x00, 0}}, // created: off F one tick after its note on
  };
  const TMidiTrack& track = FSong.Tracks(1);
  ASSERT_EQ(track.Count(), int(std::size(expected)));
  for (int i = 0; i < track.Count(); ++i) {
    EXPECT_EQ(track[i]->FTick, expected[i].Tick) << i;
    EXPECT_EQ(ChannelEvent(track[i]).FRec, expected[i].Rec) << i;
    EXPECT_EQ(track[i]->FTrackIndex, 1) << i;
  }
  // These are index pairs into the expected list. For example, {5, 9} pairs D on at tick 30 with
  // the off created at tick 60.
  const std::pair<int, int> pairs[] = {{0, 2}, {1, 3}, {4, 6}, {5, 9}, {7, 10}, {11, 12}};
  for (const auto& [on, off] : pairs) {
    const auto& noteOn = dynamic_cast<const TNoteOnWithLinkEvent&>(*track[on]);
    const auto& noteOff = dynamic_cast<const TNoteOffWithLinkEvent&>(*track[off]);
    EXPECT_EQ(noteOn.FNoteOff, &noteOff) << on;
    EXPECT_EQ(noteOff.FNoteOn, &noteOn) << off;
  }
  // The song owns exactly the track's events, in the same order.
  ASSERT_EQ(FSong.Events().size(), size_t(track.Count()));
  for (int i = 0; i < track.Count(); ++i)
    EXPECT_EQ(FSong.Events()[i].get(), track[i]) << i;
}

TEST_F(MidiSong, FileOrderOnOneTickSurvivesTheSort)
{
  // An event whose order class would sort it before an earlier event on the same tick is moved to
  // the next tick. Here the program change goes from 0 to 1, the control change stays beside it at
  // 1, and the aftertouch, which ranks below the control change, goes to 2.
  const QString fileName = Fixture(Concat({
    Header(0, 1, 96),
    Track({
      0x00, 0x90, 0x3C, 0x40, // 0: note on (order class after program change)
      0x00, 0xC0, 0x05,       // 0 -> 1: lower class than the note on
      0x00, 0xB0, 0x07, 0x64, // 0 -> 1: follows the program change
      0x00, 0xA0, 0x3C, 0x10, // 0 -> 1 -> 2: lower class than the control change
      0x05, 0x80, 0x3C, 0x00, // 5: note off
    }),
  }));
  FSong.LoadMidiFile(fileName, true);

  const std::pair<uint32_t, uint8_t> expected[] = {{0, 0x90}, {1, 0xC0}, {1, 0xB0}, {2, 0xA0}, {5, 0x80}};
  const TMidiTrack& track = FSong.Tracks(1);
  ASSERT_EQ(track.Count(), int(std::size(expected)));
  for (int i = 0; i < track.Count(); ++i) {
    EXPECT_EQ(track[i]->FTick, expected[i].first) << i;
    EXPECT_EQ(ChannelEvent(track[i]).FRec.Status, expected[i].second) << i;
  }
}

TEST_F(MidiSong, EventsOnOneTickAreSortedByMessage)
{
  // The lines with a 0x00 delta and only two data bytes use running status from the preceding
  // status byte.
  const QString fileName = Fixture(Concat({
    Header(0, 1, 96),
    Track({
      0x00, 0x90, 0x40, 0x64, // E4
      0x00, 0x3C, 0x64,       // C4
      0x00, 0x91, 0x3C, 0x50, // C4 on channel 2, softer
      0x10, 0x80, 0x40, 0x00, //
      0x00, 0x3C, 0x00,       //
      0x00, 0x81, 0x3C, 0x00, //
    }),
  }));
  FSong.LoadMidiFile(fileName, true);
  const TMidiTrack& track = FSong.Tracks(1);
  ASSERT_EQ(track.Count(), 6);
  // Data1, then Data2, then status.
  EXPECT_EQ(ChannelEvent(track[0]).FRec, (TMidiMessageRec{0x91, 0x3C, 0x50, 0}));
  EXPECT_EQ(ChannelEvent(track[1]).FRec, (TMidiMessageRec{0x90, 0x3C, 0x64, 0}));
  EXPECT_EQ(ChannelEvent(track[2]).FRec, (TMidiMessageRec{0x90, 0x40, 0x64, 0}));
  EXPECT_EQ(ChannelEvent(track[3]).FRec, (TMidiMessageRec{0x80, 0x3C, 0x00, 0}));
  EXPECT_EQ(ChannelEvent(track[4]).FRec, (TMidiMessageRec{0x81, 0x3C, 0x00, 0}));
  EXPECT_EQ(ChannelEvent(track[5]).FRec, (TMidiMessageRec{0x80, 0x40, 0x00, 0}));
}

// ---------------------------------------------------------------------------------------------
// Load errors

struct TLoadErrorRow {
  // The name is streamed with each failed expectation to identify the row.
  const char* Name;
  TBytes File;
  QString Message;
};

TEST_F(MidiSong, BadFilesEmptyTheSongAndPassTheErrorOn)
{
  const TBytes goodTrack = Track({0x00, 0xC0, 0x05});
  // The SMPTE row has the division high bit set; as an unsigned 59176 it exceeds the measure
  // limit, just as 16384 does.
  const TLoadErrorRow rows[] = {
    {"empty file", {}, "Stream read error"},
    {"format 2", Concat({Header(2, 1, 96), goodTrack}), "Error: Invalid header chunk in MIDI file"},
    {"division 0", Concat({Header(0, 1, 0), goodTrack}), "Error: Invalid header chunk in MIDI file"},
    // MThd, length 8.
    {"header length 8", Concat({Chunk("MThd", {0, 0, 0, 1, 0, 96, 0, 0}), goodTrack}),
     "Error: Wrong header chunk length in MIDI file"},
    {"unknown chunk between tracks",
     Concat({Header(1, 3, 96), Track({}), Chunk("XYZW", {1, 2, 3}), goodTrack}),
     "Error: Wrong chunk type in MIDI file"},
    {"fewer chunks than the header says", Concat({Header(0, 2, 96), goodTrack}), "Stream read error"},
    // MTrk 00 00 00 0A and only 4 body bytes.
    {"truncated track", Concat({Header(0, 1, 96), {'M', 'T', 'r', 'k', 0, 0, 0, 10, 0x00, 0xC0, 0x05, 0x00}}),
     "Stream read error"},
    // 22 bytes claiming a 4 GiB track chunk.
    {"track length past end", Concat({Header(0, 1, 96), {'M', 'T', 'r', 'k', 0xFF, 0xFF, 0xFF, 0xFF}}),
     "Stream read error"},
    {"invalid event", Concat({Header(0, 1, 96), Track({0x00, 0xF4})}), "Error: Invalid event type in MIDI file"},
    {"channel message in conductor", Concat({Header(1, 2, 96), Track({0x00, 0x90, 0x3C, 0x40}), goodTrack}),
     "Error: Channel message in conductor track of MIDI file"},
    {"division 16384", Concat({Header(0, 1, 16384), goodTrack}), "Error: Too many ticks per measure in MIDI file"},
    {"SMPTE division", Concat({Header(0, 1, 0xE728), goodTrack}), "Error: Too many ticks per measure in MIDI file"},
  };
  // This file has only a note on, so legalising adds a note off, giving the two events asserted
  // below.
  const QString good = WriteFile(FDir, "good.mid", Concat({Header(0, 1, 96), Track({0x00, 0x90, 0x3C, 0x40})}));
  for (const auto& row : rows) {
    FSong.LoadMidiFile(good, true);
    ASSERT_EQ(FSong.Events().size(), 2u);
    // If no exception is thrown, this default makes the comparison fail.
    QString message = QStringLiteral("no exception");
    try {
      // The load is without clearing, so the test shows that an error empties the song anyway.
      FSong.LoadMidiFile(Fixture(row.File), false);
    } catch (const Exception& e) {
      message = e.Message();
    }
    EXPECT_EQ(message, row.Message) << row.Name;
    EXPECT_TRUE(FSong.Events().empty()) << row.Name;
    // Every track index is checked, including the conductor.
    for (int i = 0; i < MaxMidiTracks; ++i)
      EXPECT_FALSE(FSong.Tracks(TMidiTrackIndex(i)).Substantial()) << row.Name << " " << i;
  }
}

TEST_F(MidiSong, LargestDivisionThatFitsAMeasure)
{
  // 16383 is the largest division whose four-beat measure, 65532 ticks, stays below 65536; 16384
  // is rejected in the error table.
  FSong.LoadMidiFile(Fixture(Concat({Header(0, 1, 16383), Track({0x00, 0xC0, 0x05})})), true);
  EXPECT_EQ(FSong.FMeterTicker.FTicksPerBeat, 16383);
  EXPECT_EQ(FSong.FMeterTicker.FTicksPerMeasure, 65532);
}

TEST_F(MidiSong, MissingFileRaisesInOutError)
{
  // A file that cannot be opened raises EInOutError, while an empty readable file gives "Stream
  // read error".
  EXPECT_THROW(FSong.LoadMidiFile(FDir.filePath(QStringLiteral("missing.mid")), true), EInOutError);
}

// ---------------------------------------------------------------------------------------------
// .syx files

TEST_F(MidiSong, Format1SysExGoesToOneFilePerTrack)
{
  // Each SysEx event's length-prefixed body is written after a leading F0, so F0 03 41 01 F7
  // becomes F0 41 01 F7.
  const TBytes sysExTrack = {
    0x00, 0xF0, 0x03, 0x41, 0x01, 0xF7, // F0 41 01 F7
    0x00, 0xC0, 0x05,                   // not SysEx: not written
    0x10, 0xF0, 0x03, 0x41, 0x02, 0xF7, // F0 41 02 F7
  };
  // The conductor has only a tempo, so no Song_0.syx is created.
  FSong.LoadMidiFile(Fixture(Concat({
                       Header(1, 3, 96),
                       Track({0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20}), // tempo only
                       Track(sysExTrack),
                       Track(sysExTrack),
                     })),
                     true);
  FSong.SaveSyxFiles(WithoutExtension());

  // One file is written per track that has SysEx, named from the base path plus an underscore and
  // the track number.
  EXPECT_EQ(FilesIn(FDir, "*.syx"), (QStringList{"Song_1.syx", "Song_2.syx"}));
  const TBytes both = {0xF0, 0x41, 0x01, 0xF7, 0xF0, 0x41, 0x02, 0xF7};
  EXPECT_EQ(ReadFile(SyxName(1)), both);
  EXPECT_EQ(ReadFile(SyxName(2)), both);
  // Each created file produces one info message, in track order.
  EXPECT_EQ(FDialogs.Shown, (QStringList{"Info: Created: " + SyxName(1), "Info: Created: " + SyxName(2)}));
  // No file existed beforehand, so nothing is asked.
  EXPECT_TRUE(FDialogs.Asked.isEmpty());
}

TEST_F(MidiSong, SysExInTheConductorGoesToFile0)
{
  // The empty second chunk takes no track, so only file 0 appears.
  FSong.LoadMidiFile(Fixture(Concat({Header(1, 2, 96), Track({0x00, 0xF0, 0x02, 0x7E, 0xF7}), Track({})})), true);
  FSong.SaveSyxFiles(WithoutExtension());
  EXPECT_EQ(FilesIn(FDir, "*.syx"), QStringList{"Song_0.syx"});
  EXPECT_EQ(ReadFile(SyxName(0)), (TBytes{0xF0, 0x7E, 0xF7}));
}

TEST_F(MidiSong, Format0SysExGoesToFile1)
{
  FSong.LoadMidiFile(Fixture(Concat({Header(0, 1, 96), Track({0x00, 0xF0, 0x02, 0x7E, 0xF7})})), true);
  FSong.SaveSyxFiles(WithoutExtension());
  EXPECT_EQ(FilesIn(FDir, "*.syx"), QStringList{"Song_1.syx"});
}

TEST_F(MidiSong, ContinuationPacketsMakeOneMessage)
{
  // An F7 packet continues a pending F0 message. F0 43 10 has no closing F7, so it stays pending,
  // and 4C 00 F7 completes it. The lone leading F7 has nothing to continue.
  FSong.LoadMidiFile(Fixture(Concat({
                       Header(0, 1, 96),
                       Track({
                         0x00, 0xF7, 0x02, 0x55, 0xF7,       // no pending message: dropped
                         0x00, 0xF0, 0x02, 0x43, 0x10,       // F0 43 10 ... pending
                         0x60, 0xF7, 0x03, 0x4C, 0x00, 0xF7, // ... 4C 00 F7
                         0x00, 0xF0, 0x02, 0x43, 0x20,       // never completed: written as it is
                       }),
                     })),
                     true);
  FSong.SaveSyxFiles(WithoutExtension());
  EXPECT_EQ(ReadFile(SyxName(1)), (TBytes{0xF0, 0x43, 0x10, 0x4C, 0x00, 0xF7, 0xF0, 0x43, 0x20}));
}

TEST_F(MidiSong, OverwriteAnswersNoSkipsAndCancelEnds)
{
  const TBytes sysEx = {0x00, 0xF0, 0x01, 0xF7};
  // Four format 0 chunks fill tracks 1 to 4, each with the SysEx F0 F7.
  FSong.LoadMidiFile(Fixture(Concat({Header(0, 4, 96), Track(sysEx), Track(sysEx), Track(sysEx), Track(sysEx)})),
                     true);
  WriteFile(FDir, "Song_1.syx", {'o', 'l', 'd'});
  WriteFile(FDir, "Song_3.syx", {'o', 'l', 'd'});
  // No keeps Song_1.syx and moves on. Song_2.syx did not exist, so it is written without asking.
  // Cancel on Song_3.syx stops the save, so Song_4.syx is never created.
  FDialogs.Answers = {TQuestionAnswer::No, TQuestionAnswer::Cancel};

  FSong.SaveSyxFiles(WithoutExtension());

  EXPECT_EQ(FDialogs.Asked, (QStringList{"Overwrite " + SyxName(1) + "?", "Overwrite " + SyxName(3) + "?"}));
  // Each question offers Cancel and defaults to Yes.
  EXPECT_EQ(FDialogs.DefaultYes, (std::vector<bool>{true, true}));
  EXPECT_EQ(FDialogs.WithCancel, (std::vector<bool>{true, true}));
  EXPECT_EQ(FDialogs.Shown, QStringList{"Info: Created: " + SyxName(2)});
  EXPECT_EQ(ReadFile(SyxName(1)), (TBytes{'o', 'l', 'd'}));
  EXPECT_EQ(ReadFile(SyxName(2)), (TBytes{0xF0, 0xF7}));
  EXPECT_EQ(ReadFile(SyxName(3)), (TBytes{'o', 'l', 'd'}));
  EXPECT_FALSE(QFile::exists(SyxName(4)));
}

TEST_F(MidiSong, OverwriteAnswerYesReplacesTheFile)
{
  FSong.LoadMidiFile(Fixture(Concat({Header(0, 1, 96), Track({0x00, 0xF0, 0x01, 0xF7})})), true);
  // The old content is longer than the new one, so the result shows the file is truncated and not
  // partly overwritten.
  WriteFile(FDir, "Song_1.syx", {'o', 'l', 'd', ' ', 'a', 'n', 'd', ' ', 'l', 'o', 'n', 'g'});
  FDialogs.Answers = {TQuestionAnswer::Yes};
  FSong.SaveSyxFiles(WithoutExtension());
  EXPECT_EQ(ReadFile(SyxName(1)), (TBytes{0xF0, 0xF7}));
  EXPECT_EQ(FDialogs.Shown, QStringList{"Info: Created: " + SyxName(1)});
}

TEST_F(MidiSong, SyxFileThatCannotBeCreatedRaisesInOutError)
{
  FSong.LoadMidiFile(Fixture(Concat({Header(0, 1, 96), Track({0x00, 0xF0, 0x01, 0xF7})})), true);
  // Creation fails in a folder that does not exist, and the error is raised before any Created
  // message is shown.
  EXPECT_THROW(FSong.SaveSyxFiles(FDir.filePath(QStringLiteral("no/such/folder/Song"))), EInOutError);
  EXPECT_TRUE(FDialogs.Shown.isEmpty());
}

// ---------------------------------------------------------------------------------------------
// Round trip with the writer

TEST_F(MidiSong, WrittenFormat0FileLoadsBack)
{
  // The writer builds a format 0 file with a name, the tempo, a note on, a SysEx at tick 48, and a
  // velocity-0 note on at tick 96.
  TWriteMidiFileTrackChunkDriver writer{TTempoData()};
  writer.PutTrackName(QStringLiteral("Monitor"));
  writer.PutTempoData();
  writer.PutChannelMessage2(0, 0x90, 0x3C, 0x40);
  writer.PutSysExEvent(48, {0xF0, 0x41, 0x10, 0xF7});
  writer.PutChannelMessage2(96, 0x90, 0x3C, 0x00);
  writer.PutEndOfTrackNow();
  const QString fileName = FDir.filePath(QStringLiteral("monitor.mid"));
  WriteFormat0MidiFile(fileName, writer);

  FSong.LoadMidiFile(fileName, true);
  const TMidiTrack& track = FSong.Tracks(1);
  EXPECT_EQ(track.FTrackName, QStringLiteral("Monitor"));
  // The tempo and end-of-track events are not counted, leaving the note on, the SysEx and the note
  // off.
  ASSERT_EQ(track.Count(), 3);
  EXPECT_EQ(dynamic_cast<const TSysExEvent&>(*track[1]).FData, (TBytes{0xF0, 0x41, 0x10, 0xF7}));
  // The velocity-0 note on is taken as the note off and linked to the first note on.
  EXPECT_EQ(dynamic_cast<const TNoteOnWithLinkEvent&>(*track[0]).FNoteOff, track[2]);
}

} // namespace
} // namespace kelvaro
