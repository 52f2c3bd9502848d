/*
 * Reads and writes Standard MIDI Files. TMidiFileStream wraps a borrowed random-access device, an
 * opened QFile it owns, or a TOutputFile for writing. Chunk drivers load a whole chunk body into
 * FData through the stream and parse it with the Get methods, which advance FLoadBufferPosition;
 * or they build it with the Put methods, which grow FData and FLegalDataLength, before
 * WriteToMidiFile writes the type, the big-endian length and the body. Track reading turns delta
 * times, running status, SysEx packets joined across F7 continuations, and meta events into the
 * event list and tempo data. Track writing mirrors this and leaves out repeated status bytes.
 */
#include "sysex/midi_files.h"

#include "shell/conversions.h"
#include "shell/errors.h"
#include "shell/text_files.h"
#include "sysex/midi_song.h"

#include <QFile>
#include <algorithm>

namespace kelvaro {

namespace {

// PutByte grows the body buffer by this many bytes at a time rather than byte by byte.
constexpr uint32_t bodyGrowStep = 65536;
// Largest body PutByte builds; one more byte raises EBug.
constexpr uint32_t maxBodyLength = 0x7FFFFFFF;
// Largest value four variable-length bytes hold, 4 × 7 = 28 bits.
constexpr uint32_t maxVariableLength = 0x0FFFFFFF;
// FCurrentTick is int32_t, so absolute ticks beyond this are refused while reading.
constexpr int64_t maxTick = 0x7FFFFFFF;

// Raised by every read past a chunk's legal data, whether a single byte or a declared length.
[[noreturn]] void RaiseUnexpectedEnd()
{
  throw EError(QStringLiteral("Unexpected end of MIDI file chunk"));
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TMidiFileStream

TMidiFileStream::TMidiFileStream(QIODevice& ADevice) : FDevice(&ADevice)
{
  // BytesLeft subtracts pos() from size(), which only gives the bytes left on a random-access
  // device.
  if (FDevice->isSequential())
    throw EBug(QStringLiteral("MIDI file stream needs a random-access device"));
}

// The owned device is already open; FDevice points at it so reading works as for a borrowed
// device.
TMidiFileStream::TMidiFileStream(std::unique_ptr<QIODevice> ADevice, const QString& AFileName)
    : FOwnedDevice(std::move(ADevice)), FDevice(FOwnedDevice.get()), FFileName(AFileName)
{
}

// A writing stream has no FDevice, so ReadBuffer raises EBug and BytesLeft gives 0, while
// WriteBuffer goes to the output file.
TMidiFileStream::TMidiFileStream(std::unique_ptr<TOutputFile> AOutput)
    : FOutput(std::move(AOutput)), FFileName(FOutput->FileName())
{
}

TMidiFileStream::~TMidiFileStream() = default;

std::unique_ptr<TMidiFileStream> TMidiFileStream::CreateForReading(const QString& AFileName)
{
  auto file = std::make_unique<QFile>(AFileName);
  // The error names the file and adds Qt's reason.
  if (!file->open(QIODevice::ReadOnly))
    throw EInOutError(QStringLiteral("Cannot open file \"%1\" for reading. %2").arg(AFileName, file->errorString()));
  return std::unique_ptr<TMidiFileStream>(new TMidiFileStream(std::move(file), AFileName));
}

std::unique_ptr<TMidiFileStream> TMidiFileStream::CreateForWriting(const QString& AFileName)
{
  return std::unique_ptr<TMidiFileStream>(new TMidiFileStream(std::make_unique<TOutputFile>(AFileName)));
}

// Counts of zero or less read nothing.
void TMidiFileStream::ReadBuffer(void* ABuffer, int64_t ACount)
{
  if (ACount <= 0)
    return;
  if (!FDevice)
    throw EBug(QStringLiteral("MIDI file stream opened for writing is read"));
  // A short read, end of file included, raises EReadError, so callers never work on partial data.
  if (FDevice->read(static_cast<char*>(ABuffer), ACount) != ACount)
    throw EReadError();
}

void TMidiFileStream::WriteBuffer(const void* ABuffer, int64_t ACount)
{
  if (ACount <= 0)
    return;
  // The output file reports its own write errors; only the device path raises EInOutError here.
  if (FOutput) {
    FOutput->Write(ABuffer, ACount);
    return;
  }
  if (FDevice->write(static_cast<const char*>(ABuffer), ACount) != ACount)
    throw EInOutError(QStringLiteral("Cannot write file \"%1\". %2").arg(FFileName, FDevice->errorString()));
}

int64_t TMidiFileStream::BytesLeft() const
{
  if (!FDevice)
    return 0;
  // Clamped so a position past the end gives 0 rather than a negative count.
  const int64_t left = FDevice->size() - FDevice->pos();
  return left > 0 ? left : 0;
}

void TMidiFileStream::Commit()
{
  // Reading streams have nothing to commit, so this does nothing for them.
  if (FOutput)
    FOutput->Commit();
}

void TMidiFileStream::WriteStandardHeaderChunk()
{
  // Format 0, one track, 96 ticks per quarter; PutHeaderData must fill the body first, as
  // WriteToMidiFile writes only FLegalDataLength bytes.
  TMidiFileHeaderChunkDriver header(0, 1, 96);
  header.PutHeaderData();
  header.WriteToMidiFile(*this);
}

// ---------------------------------------------------------------------------------------------
// TMidiFileChunkDriver

void TMidiFileChunkDriver::LoadFromMidiFile(TMidiFileStream& AStream)
{
  char typeBytes[4];
  AStream.ReadBuffer(typeBytes, 4);
  // ChunkType is the derived driver's, so a chunk of any other type raises EError rather than
  // being skipped.
  if (QByteArray(typeBytes, 4) != ChunkType())
    throw EError(QStringLiteral("Wrong chunk type in MIDI file"));
  FChunkTypeStr = ChunkType();

  uint8_t lengthBytes[4];
  AStream.ReadBuffer(lengthBytes, 4);
  // Big-endian: bytes 00 00 00 06 give 6.
  const uint32_t length = (uint32_t(lengthBytes[0]) << 24) | (uint32_t(lengthBytes[1]) << 16) |
                          (uint32_t(lengthBytes[2]) << 8) | uint32_t(lengthBytes[3]);
  // A length past the end of the file would otherwise allocate up to 4 GiB before the read
  // fails; it fails the same way, only before the allocation.
  if (length > AStream.BytesLeft())
    throw EReadError();
  // The whole body is held in memory, and parsing starts at position 0.
  FData.assign(length, 0);
  AStream.ReadBuffer(FData.data(), length);
  FLegalDataLength = length;
  FLoadBufferPosition = 0;
}

void TMidiFileChunkDriver::WriteToMidiFile(TMidiFileStream& AStream) const
{
  // The type comes from FChunkTypeStr, which each constructor sets; the length is big-endian, as
  // LoadFromMidiFile reads it.
  AStream.WriteBuffer(FChunkTypeStr.constData(), FChunkTypeStr.size());
  const uint8_t lengthBytes[4] = {uint8_t(FLegalDataLength >> 24), uint8_t(FLegalDataLength >> 16),
                                  uint8_t(FLegalDataLength >> 8), uint8_t(FLegalDataLength)};
  AStream.WriteBuffer(lengthBytes, 4);
  // FData may be larger than the legal length because PutByte grows it in steps; only the legal
  // part is written.
  AStream.WriteBuffer(FData.data(), FLegalDataLength);
}

TDynamicByteArray TMidiFileChunkDriver::Body() const
{
  // The growth room past FLegalDataLength is left out.
  return TDynamicByteArray(FData.begin(), FData.begin() + FLegalDataLength);
}

void TMidiFileChunkDriver::PutByte(uint8_t AValue)
{
  if (FLegalDataLength >= maxBodyLength)
    throw EBug(QStringLiteral("MIDI file chunk buffer overflow"));
  // For example, after 65536 bytes the next byte grows the buffer to 131072.
  if (FLegalDataLength >= FData.size())
    FData.resize(std::min<uint64_t>(uint64_t(FData.size()) + bodyGrowStep, maxBodyLength));
  FData[FLegalDataLength++] = AValue;
}

void TMidiFileChunkDriver::PutWord(uint16_t AValue)
{
  PutByte(uint8_t(AValue >> 8));
  PutByte(uint8_t(AValue));
}

void TMidiFileChunkDriver::PutVariableLength(uint32_t AValue)
{
  // A fifth byte would be read as the start of the next item.
  if (AValue > maxVariableLength)
    throw EBug(QStringLiteral("Variable-length value too large for MIDI file"));
  // Splits into 7-bit groups, least significant first; they are written most significant first
  // with bit 7 set on all but the last. For example, 200 gives groups 48h and 01h and is written
  // as 81 48.
  uint8_t groups[4];
  int count = 0;
  do {
    groups[count++] = uint8_t(AValue & 0x7F);
    AValue >>= 7;
  } while (AValue != 0);
  while (count > 1)
    PutByte(groups[--count] | 0x80);
  PutByte(groups[0]);
}

void TMidiFileChunkDriver::PutText(const QByteArray& AText)
{
  // Length-prefixed, as meta events read their text.
  PutVariableLength(uint32_t(AText.size()));
  for (const char c : AText)
    PutByte(uint8_t(c));
}

uint8_t TMidiFileChunkDriver::GetByte()
{
  if (FLoadBufferPosition >= FLegalDataLength)
    RaiseUnexpectedEnd();
  return FData[FLoadBufferPosition++];
}

uint16_t TMidiFileChunkDriver::GetWord()
{
  // A separate statement fixes the order of the two reads; inside one expression, the order in
  // which the operands are evaluated would be unspecified.
  const uint16_t high = GetByte();
  return uint16_t((high << 8) | GetByte());
}

uint32_t TMidiFileChunkDriver::GetVariableLength()
{
  uint32_t result = 0;
  // At most 4 bytes: the fourth ends the number whatever its bit 7.
  for (int i = 0; i < 4; ++i) {
    const uint8_t b = GetByte();
    // 81 48 gives 1, then (1 << 7) | 48h = 200.
    result = (result << 7) | (b & 0x7F);
    if ((b & 0x80) == 0)
      break;
  }
  return result;
}

void TMidiFileChunkDriver::CheckBytesLeft(uint32_t ACount) const
{
  // Checks a declared length before it is used to copy or skip.
  if (ACount > BytesLeftInChunk())
    RaiseUnexpectedEnd();
}

void TMidiFileChunkDriver::SkipBytes(uint32_t ACount)
{
  CheckBytesLeft(ACount);
  FLoadBufferPosition += ACount;
}

// ---------------------------------------------------------------------------------------------
// TMidiFileHeaderChunkDriver

TMidiFileHeaderChunkDriver::TMidiFileHeaderChunkDriver()
{
  FChunkTypeStr = ChunkType();
}

TMidiFileHeaderChunkDriver::TMidiFileHeaderChunkDriver(uint16_t AFormat, uint16_t ANumberOfTracks, uint16_t ADivision)
    : FFormat(AFormat), FNumberOfTracks(ANumberOfTracks), FDivision(ADivision)
{
  FChunkTypeStr = ChunkType();
}

// Only loads the body; GetHeaderData decodes it.
std::unique_ptr<TMidiFileHeaderChunkDriver> TMidiFileHeaderChunkDriver::CreateFromMidiFile(TMidiFileStream& AStream)
{
  std::unique_ptr<TMidiFileHeaderChunkDriver> result(new TMidiFileHeaderChunkDriver());
  result->LoadFromMidiFile(AStream);
  return result;
}

QByteArray TMidiFileHeaderChunkDriver::ChunkType() const
{
  return QByteArrayLiteral("MThd");
}

void TMidiFileHeaderChunkDriver::PutHeaderData()
{
  PutWord(FFormat);
  PutWord(FNumberOfTracks);
  PutWord(FDivision);
}

void TMidiFileHeaderChunkDriver::GetHeaderData()
{
  // The body must be exactly three big-endian words.
  if (FLegalDataLength != 6)
    throw EError(QStringLiteral("Wrong header chunk length in MIDI file"));
  FFormat = GetWord();
  FNumberOfTracks = GetWord();
  FDivision = GetWord();
}

bool TMidiFileHeaderChunkDriver::LegalHeaderData(uint16_t& AFormat, TNumberOfMidiTracks& ATracksToRead,
                                                 TTicksPerBeat& ATicksPerBeat) const
{
  AFormat = FFormat;
  // The track count is capped so ATracksToRead never exceeds MaxMidiTracks.
  ATracksToRead = std::min<TNumberOfMidiTracks>(FNumberOfTracks, MaxMidiTracks);
  // A division with bit 15 set (SMPTE time) is taken as a plain number.
  ATicksPerBeat = FDivision;
  // The outputs are set even when the header is refused for another format or a division of 0.
  return (FFormat == 0 || FFormat == 1) && FDivision != 0;
}

// ---------------------------------------------------------------------------------------------
// TMidiFileTrackChunkDriver

TMidiFileTrackChunkDriver::TMidiFileTrackChunkDriver(const TTempoData& ATempoData) : FTempoData(ATempoData)
{
  FChunkTypeStr = ChunkType();
}

QByteArray TMidiFileTrackChunkDriver::ChunkType() const
{
  return QByteArrayLiteral("MTrk");
}

// ---------------------------------------------------------------------------------------------
// TReadMidiFileTrackChunkDriver

TReadMidiFileTrackChunkDriver::TReadMidiFileTrackChunkDriver(const TTempoData& ATempoData,
                                                             TMidiTrackIndex ATrackIndex, TMidiEventList& ATrack)
    : TMidiFileTrackChunkDriver(ATempoData), FTrackIndex(ATrackIndex), FTrack(ATrack)
{
}

std::unique_ptr<TReadMidiFileTrackChunkDriver> TReadMidiFileTrackChunkDriver::CreateFromMidiFile(
  TMidiFileStream& AStream, const TTempoData& ATempoData, TMidiTrackIndex ATrackIndex, TMidiEventList& ATrack)
{
  std::unique_ptr<TReadMidiFileTrackChunkDriver> result(
    new TReadMidiFileTrackChunkDriver(ATempoData, ATrackIndex, ATrack));
  // Only loads the body; GetTrack parses it.
  result->LoadFromMidiFile(AStream);
  return result;
}

void TReadMidiFileTrackChunkDriver::GetTrack()
{
  // Stops exactly at the end of the legal data; an event cut off by that end raises through
  // GetByte.
  while (FLoadBufferPosition != FLegalDataLength) {
    // Summed in 64 bits so the check catches overflow before narrowing: current tick 7FFFFFF0h
    // plus delta 20h exceeds maxTick.
    const int64_t tick = int64_t(FCurrentTick) + GetVariableLength();
    if (tick > maxTick)
      throw EError(QStringLiteral("Event time too large in MIDI file"));
    FCurrentTick = int32_t(tick);

    // Below 80h is a data byte under running status; 80h to EFh sets a new channel status; F0h,
    // F7h and FFh cancel running status; F1h to F6h and F8h to FEh are refused.
    const uint8_t b = GetByte();
    if (b < 0x80) {
      if (FRunningStatus == 0)
        throw EError(QStringLiteral("Data byte without running status in MIDI file"));
      GetChannelMessage(b);
    } else if (b <= 0xEF) {
      FRunningStatus = b;
      // Read here so that both paths hand GetChannelMessage its first data byte.
      const uint8_t data1 = GetByte();
      if (data1 >= 0x80)
        throw EError(QStringLiteral("Status byte without data byte in MIDI file"));
      GetChannelMessage(data1);
    } else if (b == 0xF0) {
      FRunningStatus = 0;
      GetSysExEvent();
    } else if (b == 0xF7) {
      FRunningStatus = 0;
      GetSysExContinuation();
    } else if (b == 0xFF) {
      FRunningStatus = 0;
      GetMetaEvent();
    } else {
      throw EError(QStringLiteral("Invalid event type in MIDI file"));
    }
  }
}

void TReadMidiFileTrackChunkDriver::GetChannelMessage(uint8_t AData1)
{
  TMidiMessageRec rec;
  rec.Status = FRunningStatus;
  rec.Data1 = AData1;
  // Status C0h to DFh carries one data byte; every other channel status carries two.
  if (FRunningStatus < 0xC0 || FRunningStatus >= 0xE0) {
    rec.Data2 = GetByte();
    // The file's fault, not the program's: an input error.
    if (rec.Data2 >= 0x80)
      throw EError(QStringLiteral("Invalid second data byte in MIDI message"));
  }
  // The conductor track of a format-1 file carries tempo and meter only.
  if (FTrackIndex == 0)
    throw EError(QStringLiteral("Channel message in conductor track of MIDI file"));
  FTrack.push_back(TMidiChannelEvent::CreateFor(uint32_t(FCurrentTick), FTrackIndex, rec));
}

void TReadMidiFileTrackChunkDriver::GetSysExEvent()
{
  const uint32_t length = GetVariableLength();
  CheckBytesLeft(length);
  TDynamicByteArray data;
  // The file's F0 event body leaves out F0, so it is put back in front.
  data.reserve(size_t(length) + 1);
  data.push_back(0xF0);
  data.insert(data.end(), FData.begin() + FLoadBufferPosition, FData.begin() + FLoadBufferPosition + length);
  FLoadBufferPosition += length;
  auto event = std::make_unique<TSysExEvent>(uint32_t(FCurrentTick), FTrackIndex, std::move(data));
  // A packet not ending in F7h stays pending so later F7 packets append to it. The pointer stays
  // valid after the move because FTrack then owns the same object. A zero-length body leaves just
  // F0, which is pending.
  FPendingSysEx = event->FData.back() == 0xF7 ? nullptr : event.get();
  FTrack.push_back(std::move(event));
}

void TReadMidiFileTrackChunkDriver::GetSysExContinuation()
{
  const uint32_t length = GetVariableLength();
  if (!FPendingSysEx) {
    // With nothing pending, the bytes are passed over by their declared length.
    SkipBytes(length); // an escape, or a packet whose start is missing
    return;
  }
  CheckBytesLeft(length);
  // An empty packet leaves the message pending.
  if (length == 0)
    return;
  TDynamicByteArray& data = FPendingSysEx->FData;
  data.insert(data.end(), FData.begin() + FLoadBufferPosition, FData.begin() + FLoadBufferPosition + length);
  FLoadBufferPosition += length;
  // Appending stops once a packet ends the message with F7h.
  if (data.back() == 0xF7)
    FPendingSysEx = nullptr;
}

void TReadMidiFileTrackChunkDriver::GetMetaEvent()
{
  const uint8_t type = GetByte();
  // The length is read for every type so that unknown types can be skipped by it.
  const uint32_t length = GetVariableLength();
  switch (type) {
  case 0x03: {
    CheckBytesLeft(length);
    // Each byte is the character with the same code.
    FTrackName = QString::fromLatin1(reinterpret_cast<const char*>(FData.data()) + FLoadBufferPosition,
                                     qsizetype(length));
    FLoadBufferPosition += length;
    break;
  }
  case 0x2F:
    if (length != 0)
      throw EError(QStringLiteral("Wrong length of end-of-track meta event in MIDI file"));
    break;
  case 0x51: {
    // The exact length check keeps the three GetByte calls in step with the declared body.
    if (length != 3)
      throw EError(QStringLiteral("Wrong length of tempo meta event in MIDI file"));
    uint32_t microseconds = GetByte();
    microseconds = (microseconds << 8) | GetByte();
    microseconds = (microseconds << 8) | GetByte();
    if (microseconds == 0)
      throw EError(QStringLiteral("Tempo 0 in meta-event in MIDI file"));
    // 500000 µs per quarter gives 120; the integer division truncates, and fewer than 1832 µs
    // exceeds 32767.
    const uint32_t beatsPerMinute = 60000000 / microseconds;
    if (beatsPerMinute < 1 || beatsPerMinute > 32767)
      throw EError(QStringLiteral("Tempo in meta-event out of range in MIDI file"));
    FTempoData.FBeatsPerMinute = TBeatsPerMinute(beatsPerMinute);
    break;
  }
  case 0x58: {
    if (length != 4)
      throw EError(QStringLiteral("Wrong length of time signature meta event in MIDI file"));
    const uint8_t up = GetByte();
    const uint8_t downExponent = GetByte();
    if (downExponent >= 8)
      throw EError(QStringLiteral("Wrong time signature meta event in MIDI file"));
    FTempoData.FUp = up;
    // Exponent 2 gives 4; refusing 8 or more keeps the result within uint8_t, at most 128.
    FTempoData.FDown = uint8_t(1u << downExponent);
    FTempoData.FMidiPerMetro = GetByte();
    GetByte(); // 32nd notes per quarter: not kept
    break;
  }
  default:
    SkipBytes(length);
    break;
  }
}

// ---------------------------------------------------------------------------------------------
// TWriteMidiFileTrackChunkDriver

TWriteMidiFileTrackChunkDriver::TWriteMidiFileTrackChunkDriver(const TTempoData& ATempoData)
    : TMidiFileTrackChunkDriver(ATempoData)
{
}

void TWriteMidiFileTrackChunkDriver::PutDeltaTime(int32_t ATick)
{
  // Ticks must not decrease, since the delta is unsigned in the file.
  if (ATick < FCurrentTick)
    throw EBug(QStringLiteral("Decreasing tick in MIDI file track chunk"));
  int64_t delta = int64_t(ATick) - FCurrentTick;
  // A gap longer than one delta time can hold (16 days of a monitor's recording) is bridged
  // by empty text events, so every event keeps its exact time.
  while (delta > maxVariableLength) {
    PutVariableLength(maxVariableLength);
    PutByte(0xFF);
    PutByte(0x01);
    PutByte(0x00);
    // The reader cancels running status at FFh, so the writer must do the same.
    FRunningStatus = 0;
    delta -= maxVariableLength;
  }
  PutVariableLength(uint32_t(delta));
  FCurrentTick = ATick;
}

void TWriteMidiFileTrackChunkDriver::PutMetaEventHeader()
{
  FRunningStatus = 0;
  // Delta 0: meta events go at the current tick.
  PutDeltaTime(FCurrentTick);
  PutByte(0xFF);
}

void TWriteMidiFileTrackChunkDriver::PutChannelStatus(uint8_t AStatus)
{
  // Writes the status only when it changes; the reader's running status restores it.
  if (AStatus != FRunningStatus) {
    PutByte(AStatus);
    FRunningStatus = AStatus;
  }
}

void TWriteMidiFileTrackChunkDriver::PutTrackName(const QString& ATrackName)
{
  PutMetaEventHeader();
  PutByte(0x03);
  // GetMetaEvent reads this text back as Latin-1.
  PutText(StringToAnsi(ATrackName));
}

void TWriteMidiFileTrackChunkDriver::PutTempoData()
{
  // Key signature: C major.
  PutMetaEventHeader();
  // Written at the current tick, before the tempo and time signature events.
  for (const uint8_t b : {0x59, 0x02, 0x00, 0x00})
    PutByte(b);

  // 120 beats per minute gives 500000; 3 or fewer exceeds the 24-bit field and raises EBug.
  const uint32_t microseconds = 60000000u / uint32_t(FTempoData.FBeatsPerMinute);
  if (microseconds > 0xFFFFFF)
    throw EBug(QStringLiteral("Track chunk tempo out of range in MIDI file"));
  PutMetaEventHeader();
  PutByte(0x51);
  PutByte(0x03);
  PutByte(uint8_t(microseconds >> 16));
  PutByte(uint8_t(microseconds >> 8));
  PutByte(uint8_t(microseconds));

  PutMetaEventHeader();
  PutByte(0x58);
  PutByte(0x04);
  PutByte(FTempoData.FUp);
  // Stored as the exponent, which GetMetaEvent turns back with 1 << exponent.
  PutByte(uint8_t(TwoLog(FTempoData.FDown)));
  PutByte(FTempoData.FMidiPerMetro);
  PutByte(8); // 32nd notes per quarter
}

void TWriteMidiFileTrackChunkDriver::PutSysExEvent(int32_t ATick, const TDynamicByteArray& AData)
{
  if (AData.empty())
    throw EBug(QStringLiteral("Empty SysEx event for MIDI file"));
  PutDeltaTime(ATick);
  PutByte(0xF0);
  // AData starts with F0h, which the event's own F0 byte replaces, so the length counts the rest:
  // F0 43 10 F7 is written as F0 03 43 10 F7.
  PutVariableLength(uint32_t(AData.size() - 1));
  for (size_t i = 1; i < AData.size(); ++i)
    PutByte(AData[i]);
  FRunningStatus = 0;
}

void TWriteMidiFileTrackChunkDriver::PutSysExEscapeEvent(int32_t ATick, const TDynamicByteArray& AData)
{
  PutDeltaTime(ATick);
  PutByte(0xF7);
  // Bytes go out exactly as given; a reader appends them to a pending SysEx or skips them.
  PutVariableLength(uint32_t(AData.size()));
  for (const uint8_t b : AData)
    PutByte(b);
  FRunningStatus = 0;
}

void TWriteMidiFileTrackChunkDriver::PutChannelMessage1(int32_t ATick, uint8_t AStatus, uint8_t AData1)
{
  PutDeltaTime(ATick);
  PutChannelStatus(AStatus);
  PutByte(AData1);
}

void TWriteMidiFileTrackChunkDriver::PutChannelMessage2(int32_t ATick, uint8_t AStatus, uint8_t AData1,
                                                        uint8_t AData2)
{
  // Sends the first data byte through PutChannelMessage1, then adds the second.
  PutChannelMessage1(ATick, AStatus, AData1);
  PutByte(AData2);
}

void TWriteMidiFileTrackChunkDriver::PutEndOfTrackNow()
{
  PutMetaEventHeader();
  // GetMetaEvent requires this length of 0.
  PutByte(0x2F);
  PutByte(0x00);
}

void WriteFormat0MidiFile(const QString& AFileName, const TWriteMidiFileTrackChunkDriver& ATrack)
{
  // ATrack must already hold its whole body, end of track included; WriteToMidiFile writes it as
  // it stands.
  const auto stream = TMidiFileStream::CreateForWriting(AFileName);
  stream->WriteStandardHeaderChunk();
  ATrack.WriteToMidiFile(*stream);
  // Called last, so an exception while writing the header or the track never reaches it.
  stream->Commit();
}

} // namespace kelvaro
