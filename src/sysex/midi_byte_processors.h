#pragma once

// Where SysEx bytes come from and where they go. A byte processor is either a source
// (EndOfInput, MidiIn) or a sink (MidiOut, grouped into blocks of one message each), so one
// reader serves hexadecimal text and .syx files alike, and one message builder produces both
// the text shown to the user and the byte arrays that are sent.

#include "midi/midi_messages.h"

#include <QFile>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

namespace kelvaro {

// System Exclusive errors are MIDI errors, so they go to the MIDI error log.
class EMidiSysEx : public EMidi {
public:
  using EMidi::EMidi;
};

// Base of sources and sinks. Reading from a sink or writing to a source is an internal error.
class TMidiByteProcessor {
public:
  virtual ~TMidiByteProcessor() = default;

  virtual bool EndOfInput();
  virtual uint8_t MidiIn();
  virtual void MidiOut(uint8_t AByte);
  // A block (one message) of at most AMaxLength bytes follows.
  virtual void BeginOutBlock(int32_t AMaxLength);
  virtual void EndOutBlock();
};

// Begins a block on construction and ends it on destruction, so a block that an error
// interrupts is still closed. End() closes it on the normal path, where an error of
// EndOutBlock itself must reach the caller.
class TMidiOutBlock {
public:
  TMidiOutBlock(TMidiByteProcessor& AProcessor, int32_t AMaxLength);
  ~TMidiOutBlock();
  TMidiOutBlock(const TMidiOutBlock&) = delete;
  TMidiOutBlock& operator=(const TMidiOutBlock&) = delete;

  void End();

private:
  TMidiByteProcessor& FProcessor;
  bool FOpen = true;
};

// Sink building one message in an array sized by BeginOutBlock.
class TCustomByteArrayMidiByteWriter : public TMidiByteProcessor {
public:
  TCustomByteArrayMidiByteWriter() = default;

  // Raises EMidiSysEx "MIDI System Exclusive message too long" past the announced size.
  void MidiOut(uint8_t AByte) override;
  void BeginOutBlock(int32_t AMaxLength) override; // a negative size counts as 0
  void EndOutBlock() override;

  const TDynamicByteArray& Bytes() const { return FBytes; }
  int32_t ActualLength() const { return FActualLength; }

protected:
  TDynamicByteArray FBytes;
  int32_t FActualLength = 0;
};

// Sink collecting one message per block, in the order written.
class TByteArrayArrayMidiByteWriter : public TCustomByteArrayMidiByteWriter {
public:
  TByteArrayArrayMidiByteWriter() = default;

  void EndOutBlock() override;

  const TDynamicByteArrayArray& ByteArrays() const { return FByteArrays; }

private:
  TDynamicByteArrayArray FByteArrays;
};

// Source reading hexadecimal text: tokens of 1 to 16 hexadecimal digits with a value of at
// most FFh, separated by spaces; control characters directly in front of a token are skipped.
class TStringMidiByteReader : public TMidiByteProcessor {
public:
  explicit TStringMidiByteReader(const QString& ABytesStr);

  bool EndOfInput() override;
  // Raises EConvertError when the next token is not a valid byte.
  uint8_t MidiIn() override;

  // The unread rest of the text.
  QString BytesStr() const { return FBytesStr.mid(FPos); }
  // Removes characters of code 32 or below from the end of the unread rest.
  void TrimRight();

private:
  // The text is kept whole and consumed by position, so reading is linear in its length.
  QString FBytesStr;
  qsizetype FPos = 0;
};

// Sink producing hexadecimal text: two upper-case digits per byte, single spaces between.
// Blocks are not marked: consecutive messages form one line.
class TStringMidiByteWriter : public TMidiByteProcessor {
public:
  TStringMidiByteWriter() = default;

  void MidiOut(uint8_t AByte) override;

  const QString& BytesStr() const { return FBytesStr; }

private:
  QString FBytesStr;
};

// Source reading a .syx file, or whatever else a file name reaches (a FIFO, "/dev/stdin"). The
// input ends when a read gives nothing: a pipe with nothing waiting yet has not ended.
class TSystemExclusiveFileProcessor : public TMidiByteProcessor {
public:
  // Raises EInOutError naming the file when it cannot be opened.
  static std::unique_ptr<TSystemExclusiveFileProcessor> CreateIn(const QString& AFileName);

  bool EndOfInput() override;
  // Raises EInOutError naming the file when the file cannot be read.
  uint8_t MidiIn() override;
  // For readers that take whole buffers: up to AMaximum bytes, 0 at the end of the input.
  // EInOutError naming the file when it cannot be read.
  qint64 ReadBytes(uint8_t* ABuffer, qint64 AMaximum);

private:
  explicit TSystemExclusiveFileProcessor(const QString& AFileName);
  bool FillBuffer();

  QFile FFile;
  std::vector<uint8_t> FBuffer;
  size_t FBufferPos = 0;
  size_t FBufferEnd = 0;
};

// Source reading the hexadecimal text of a text file the way a multi-line text box gives it:
// every line break counts as a carriage return turned blank, and what ends the file after the
// last token (blanks, line breaks, control characters) is ignored. The file is read in pieces,
// so its size does not matter. UTF-8 with byte-order mark or Windows-1252, like TTextFileReader;
// only ASCII hexadecimal digits make a valid token in either.
class THexTextFileMidiByteReader : public TMidiByteProcessor {
public:
  // EInOutError naming the file when it cannot be opened.
  explicit THexTextFileMidiByteReader(const QString& AFileName);

  bool EndOfInput() override;
  // Raises EConvertError when the next token is not a valid byte; EInOutError on a read failure.
  uint8_t MidiIn() override;

private:
  // The byte at the read position, reading on when needed; false at the end of the file.
  bool Peek(uint8_t& AByte);
  void SkipBlanks();

  std::unique_ptr<TSystemExclusiveFileProcessor> FFile;
  std::vector<uint8_t> FBuffer;
  size_t FPos = 0;
  size_t FEnd = 0;
  bool FEnded = false;
};

// Message builder: writes a message's header and trailer to a sink it does not own.
class TSystemExclusiveDriver {
public:
  explicit TSystemExclusiveDriver(TMidiByteProcessor& AMidiByteProcessor);
  virtual ~TSystemExclusiveDriver() = default;
  TSystemExclusiveDriver(const TSystemExclusiveDriver&) = delete;
  TSystemExclusiveDriver& operator=(const TSystemExclusiveDriver&) = delete;

  virtual void MidiOutHeader();  // F0h
  virtual void MidiOutTrailer(); // F7h

  TMidiByteProcessor& MidiByteProcessor() const { return *FMidiByteProcessor; }
  void SetMidiByteProcessor(TMidiByteProcessor& AValue) { FMidiByteProcessor = &AValue; }

protected:
  TMidiByteProcessor* FMidiByteProcessor; // never null
};

// Builder of messages with a one-byte manufacturer ID and a 7-bit checksum before F7h.
class TManufacturerExclusiveDriver : public TSystemExclusiveDriver {
public:
  TManufacturerExclusiveDriver(TMidiByteProcessor& AMidiByteProcessor, uint8_t AManufacturer);

  void MidiOutHeader() override;  // F0h, manufacturer
  void MidiOutTrailer() override; // checksum, F7h

  // ASum: the covered bytes summed modulo 256. The checksum brings the 7-bit sum of the
  // covered bytes and itself to 0.
  void SetChecksumFromSum(uint8_t ASum);

  uint8_t Manufacturer() const { return FManufacturer; }
  void SetManufacturer(uint8_t AValue) { FManufacturer = AValue; }
  uint8_t Checksum() const { return FChecksum; }
  void SetChecksum(uint8_t AValue) { FChecksum = AValue; }

protected:
  uint8_t FManufacturer;
  uint8_t FChecksum = 0; // 0..127
};

// Largest message the reader accepts, F0h and F7h included.
inline constexpr int MaxSysExMessageLength = 65536;

// The broken pieces a reader passed over: how many, and where the first ones stood (whole
// messages and broken pieces counted alike, from 1). Only the first Named are kept, so a
// hostile file cannot make the list grow with its size.
struct TBrokenSysExPieces {
  static constexpr size_t Named = 20;
  uint64_t Count = 0;
  std::vector<uint64_t> First;

  bool Empty() const { return Count == 0; }
  void Add(uint64_t ANumber)
  {
    if (First.size() < Named)
      First.push_back(ANumber);
    ++Count;
  }
};

// Receives each complete message while reading; the bytes are valid during the call only.
using TSysExMessageHandler = std::function<void(const uint8_t* AMessage, size_t ALength)>;

// The message reader's rules over bytes that arrive in pieces of any size.
class TSysExMessageParser {
public:
  explicit TSysExMessageParser(TSysExMessageHandler AOnMessage);

  // False once an error was found; Error() has its text and further bytes are ignored.
  bool Parse(const uint8_t* ABytes, size_t ACount);
  // At the end of the input: the error text, "" on success.
  QString Finish();

  // Records AError at the current position, for a source that could not give the next byte.
  // Returns false.
  bool Fail(const char* AError);

  const QString& Error() const { return FError; }
  uint64_t MessageCount() const { return FMessageCount; }

  // Instead of stopping at the first error, a broken piece is passed over up to the next F0,
  // and its number (counting whole messages and broken pieces alike, from 1) is kept.
  void SetSkipBroken(bool AValue) { FSkipBroken = AValue; }
  const TBrokenSysExPieces& BrokenMessages() const { return FBroken; }

private:
  bool Broken(const char* AError); // Fail, or pass the piece over when skipping

  TSysExMessageHandler FOnMessage;
  TDynamicByteArray FMessage; // the message being read
  size_t FLength = 0;         // 0: between messages
  uint64_t FMessageCount = 0;
  QString FError;
  bool FSkipBroken = false;
  bool FSkipping = false; // up to the next F0
  TBrokenSysExPieces FBroken;
};

// Reads complete messages from a source until it ends. Returns the empty text on success,
// else "Message m, byte b: " + the error; AMessages then holds the messages completed before
// the error. Errors of the source other than EConvertError (file errors) propagate.
QString ReadMessages(TMidiByteProcessor& AMidiByteProcessor, TDynamicByteArrayArray& AMessages);
// The same, handing each message on as it completes instead of keeping it.
QString ReadMessages(TMidiByteProcessor& AMidiByteProcessor, const TSysExMessageHandler& AOnMessage);

// The messages of a hexadecimal text, or none when the text has an error.
TDynamicByteArrayArray HexTextToMessages(const QString& AText);

// Data bytes (00h..7Fh) of a hexadecimal text; trailing blanks and line breaks are accepted.
// Empty when the text is empty or any token is invalid.
TDynamicMidiDataArray StrToMidiDataArray(const QString& AText);

// One whole SysEx message: F0, data bytes only, F7.
bool IsWholeSysExMessage(std::span<const uint8_t> AMessage);

// "F0 7E 7F 06 01 F7"; the empty array gives the empty text.
QString MessageToHexText(const TDynamicByteArray& AMessage);

// .syx files: the messages back to back, nothing else. Writing goes through a TOutputFile (a
// regular file is replaced only when complete); failure raises EInOutError naming the file.
void WriteSyxFile(const QString& AFileName, const TDynamicByteArrayArray& AMessages);
// On a format error AError gets the reader's text and no messages are returned. A file that
// cannot be opened or read raises EInOutError.
TDynamicByteArrayArray ReadSyxFile(const QString& AFileName, QString& AError);
// Streaming: each message goes to AOnMessage as soon as it is read; returns the reader's error
// text, "" on success (the messages before an error have been handed on).
QString ReadSyxFile(const QString& AFileName, const TSysExMessageHandler& AOnMessage);
// Recordings may hold cut messages: every whole message is read, each broken piece passed over
// up to the next F0. Returns the broken pieces. A file that cannot be opened or read raises
// EInOutError.
TBrokenSysExPieces ReadSyxFileSkippingBroken(const QString& AFileName, const TSysExMessageHandler& AOnMessage);
// Stops reading once it holds AMaxMessages messages: a few more may come from the last piece of
// the file it read, so a caller that must not take more than n can ask for n + 1 and tell that
// there were more.
TDynamicByteArrayArray ReadSyxFileSkippingBroken(const QString& AFileName, TBrokenSysExPieces& ABroken,
                                                 size_t AMaxMessages = SIZE_MAX);
// "2 broken messages skipped: 2, 7" (the numbers kept, then "..." for the rest); empty when none.
QString SkippedBrokenMessagesText(const TBrokenSysExPieces& ABroken);

} // namespace kelvaro
