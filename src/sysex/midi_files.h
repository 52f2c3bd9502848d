#pragma once

// Standard MIDI Files as this program reads and writes them: an "MThd" header chunk followed
// by "MTrk" track chunks. A chunk driver holds one whole chunk body in memory: a reading
// driver loads the body and parses it from there, a writing driver builds the body and then
// writes type, length and body in one go.

#include "midi/midi_messages.h"
#include "shell/text_files.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

namespace kelvaro {

class TMyMidiEvent;
class TSysExEvent;
// Events read from one track chunk, in file order; the list owns them until the song takes them.
using TMidiEventList = std::vector<std::unique_ptr<TMyMidiEvent>>;

using TMidiTrackIndex = uint8_t;             // 0..255, 0 is the conductor track
using TNonConductorMidiTrackIndex = uint8_t; // 1..255
using TNumberOfMidiTracks = int;             // 0..256
using TTicksPerBeat = int32_t;               // 1..2147483647
using TBeatsPerMinute = int;                 // 1..32767

constexpr TNumberOfMidiTracks MaxMidiTracks = 256;

// Tempo and time signature.
class TTempoData {
public:
  TTempoData() = default; // 120 beats per minute, 4/4, 12 clocks per click

  TBeatsPerMinute FBeatsPerMinute = 120;
  uint8_t FUp = 4;          // numerator
  uint8_t FDown = 4;        // denominator as a note value: 1, 2, 4, 8 ...
  uint8_t FMidiPerMetro = 12; // MIDI clocks per metronome click

  friend bool operator==(const TTempoData&, const TTempoData&) = default;
};

// A file stream with the one extra operation MIDI files need. Reading goes through a QFile;
// writing goes through a TOutputFile, so a regular file appears only when Commit() succeeds and
// a failure never leaves a half-written file.
class TMidiFileStream {
public:
  // Over an open, random-access device that stays owned by the caller.
  explicit TMidiFileStream(QIODevice& ADevice);
  TMidiFileStream(const TMidiFileStream&) = delete;
  TMidiFileStream& operator=(const TMidiFileStream&) = delete;
  // A stream for writing that was not committed discards what was written.
  ~TMidiFileStream();

  // EInOutError when the file cannot be opened or created.
  static std::unique_ptr<TMidiFileStream> CreateForReading(const QString& AFileName);
  static std::unique_ptr<TMidiFileStream> CreateForWriting(const QString& AFileName);

  // EReadError ("Stream read error") when fewer than ACount bytes are left.
  void ReadBuffer(void* ABuffer, int64_t ACount);
  // EInOutError on a write failure.
  void WriteBuffer(const void* ABuffer, int64_t ACount);
  int64_t BytesLeft() const;
  // Puts a file opened with CreateForWriting in place; EInOutError on failure. Other
  // streams: nothing to do.
  void Commit();

  // MThd, length 6, format 0, 1 track, division 96.
  void WriteStandardHeaderChunk();

private:
  TMidiFileStream(std::unique_ptr<QIODevice> ADevice, const QString& AFileName);
  explicit TMidiFileStream(std::unique_ptr<TOutputFile> AOutput);

  std::unique_ptr<QIODevice> FOwnedDevice;
  QIODevice* FDevice = nullptr;          // reading, or a device given by the caller
  std::unique_ptr<TOutputFile> FOutput; // writing a file
  QString FFileName; // empty for a device given by the caller
};

class TMidiFileChunkDriver {
public:
  TMidiFileChunkDriver(const TMidiFileChunkDriver&) = delete;
  TMidiFileChunkDriver& operator=(const TMidiFileChunkDriver&) = delete;
  virtual ~TMidiFileChunkDriver() = default;

  // The four-character type this driver reads and writes.
  virtual QByteArray ChunkType() const = 0;

  // Type, body length as 4 bytes big-endian, body.
  void WriteToMidiFile(TMidiFileStream& AStream) const;

  // Writing. The body grows in steps of 65,536 bytes; EBug "MIDI file chunk buffer
  // overflow" past 7FFFFFFFh bytes.
  void PutByte(uint8_t AValue);
  void PutWord(uint16_t AValue); // big-endian
  // At most 0FFFFFFFh, the largest value a reader takes (4 bytes); EBug above.
  void PutVariableLength(uint32_t AValue);
  void PutText(const QByteArray& AText); // variable-length count, then the bytes

  // Reading. EError "Unexpected end of MIDI file chunk" past the end of the body.
  uint8_t GetByte();
  uint16_t GetWord();
  // At most 4 bytes; the fourth ends the number whatever its bit 7.
  uint32_t GetVariableLength();

  const QByteArray& ChunkTypeStr() const { return FChunkTypeStr; }
  uint32_t LegalDataLength() const { return FLegalDataLength; }
  uint32_t LoadBufferPosition() const { return FLoadBufferPosition; }
  // The body bytes in use.
  TDynamicByteArray Body() const;

protected:
  TMidiFileChunkDriver() = default;

  // Reads type, length and body. The length is checked against what is left of the stream
  // before the body is allocated.
  void LoadFromMidiFile(TMidiFileStream& AStream);
  uint32_t BytesLeftInChunk() const { return FLegalDataLength - FLoadBufferPosition; }
  // EError "Unexpected end of MIDI file chunk" when fewer are left.
  void CheckBytesLeft(uint32_t ACount) const;
  void SkipBytes(uint32_t ACount);

  TDynamicByteArray FData;
  QByteArray FChunkTypeStr; // at most 4 characters
  uint32_t FLegalDataLength = 0;
  uint32_t FLoadBufferPosition = 0;
};

class TMidiFileHeaderChunkDriver : public TMidiFileChunkDriver {
public:
  // For writing.
  TMidiFileHeaderChunkDriver(uint16_t AFormat, uint16_t ANumberOfTracks, uint16_t ADivision);
  static std::unique_ptr<TMidiFileHeaderChunkDriver> CreateFromMidiFile(TMidiFileStream& AStream);

  QByteArray ChunkType() const override;

  void PutHeaderData();
  // EError "Wrong header chunk length in MIDI file" unless the body is 6 bytes.
  void GetHeaderData();
  // False unless the format is 0 or 1 and the division is not 0. At most 256 tracks are read.
  bool LegalHeaderData(uint16_t& AFormat, TNumberOfMidiTracks& ATracksToRead, TTicksPerBeat& ATicksPerBeat) const;

  uint16_t FFormat = 0;
  uint16_t FNumberOfTracks = 0;
  uint16_t FDivision = 0;

private:
  TMidiFileHeaderChunkDriver();
};

class TMidiFileTrackChunkDriver : public TMidiFileChunkDriver {
public:
  QByteArray ChunkType() const override;

  const TTempoData& TempoData() const { return FTempoData; }
  int32_t CurrentTick() const { return FCurrentTick; }

protected:
  explicit TMidiFileTrackChunkDriver(const TTempoData& ATempoData);

  TTempoData FTempoData;     // the driver's own copy
  uint8_t FRunningStatus = 0; // 0: none
  int32_t FCurrentTick = 0;   // absolute tick of the latest event
};

class TReadMidiFileTrackChunkDriver : public TMidiFileTrackChunkDriver {
public:
  // ATrack receives the events of GetTrack and must outlive the driver.
  static std::unique_ptr<TReadMidiFileTrackChunkDriver> CreateFromMidiFile(
    TMidiFileStream& AStream, const TTempoData& ATempoData, TMidiTrackIndex ATrackIndex, TMidiEventList& ATrack);

  // Reads every event of the chunk into the track; the last tempo and time signature met end
  // up in TempoData().
  void GetTrack();

  const QString& TrackName() const { return FTrackName; }

private:
  TReadMidiFileTrackChunkDriver(const TTempoData& ATempoData, TMidiTrackIndex ATrackIndex, TMidiEventList& ATrack);

  void GetChannelMessage(uint8_t AData1);
  void GetSysExEvent();
  void GetSysExContinuation();
  void GetMetaEvent();

  TMidiTrackIndex FTrackIndex;
  TMidiEventList& FTrack;
  QString FTrackName;
  TSysExEvent* FPendingSysEx = nullptr; // in FTrack, still waiting for its F7h
};

// Ticks passed to the Put operations are absolute and must never decrease.
class TWriteMidiFileTrackChunkDriver : public TMidiFileTrackChunkDriver {
public:
  explicit TWriteMidiFileTrackChunkDriver(const TTempoData& ATempoData);

  // Converted to Windows-1252.
  void PutTrackName(const QString& ATrackName);
  // Key signature C major, tempo, time signature, all at the current tick.
  void PutTempoData();
  // AData starts with F0h, which is not repeated in the file.
  void PutSysExEvent(int32_t ATick, const TDynamicByteArray& AData);
  // An F7h escape event carrying all of AData: for bytes that are no message of their own (a
  // piece of a SysEx message without its F0h).
  void PutSysExEscapeEvent(int32_t ATick, const TDynamicByteArray& AData);
  void PutChannelMessage1(int32_t ATick, uint8_t AStatus, uint8_t AData1);
  void PutChannelMessage2(int32_t ATick, uint8_t AStatus, uint8_t AData1, uint8_t AData2);
  void PutEndOfTrackNow();

private:
  void PutDeltaTime(int32_t ATick);
  void PutMetaEventHeader();
  void PutChannelStatus(uint8_t AStatus);
};

// A complete format-0 file: the standard header chunk and ATrack, which should be finished
// with PutEndOfTrackNow. Written through a temporary file that replaces AFileName only when
// complete.
void WriteFormat0MidiFile(const QString& AFileName, const TWriteMidiFileTrackChunkDriver& ATrack);

} // namespace kelvaro
