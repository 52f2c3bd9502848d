#include "sysex/midi_byte_processors.h"

#include "shell/conversions.h"
#include "shell/errors.h"

#include "shell/text_files.h"

#include <QStringList>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace kelvaro {

// TMidiByteProcessor

bool TMidiByteProcessor::EndOfInput()
{
  throw EBug(QStringLiteral("MIDI end-of-input method undefined"));
}

uint8_t TMidiByteProcessor::MidiIn()
{
  throw EBug(QStringLiteral("MIDI input method undefined"));
}

void TMidiByteProcessor::MidiOut(uint8_t)
{
  throw EBug(QStringLiteral("MIDI output method undefined"));
}

void TMidiByteProcessor::BeginOutBlock(int32_t) {}

void TMidiByteProcessor::EndOutBlock() {}

// TMidiOutBlock

TMidiOutBlock::TMidiOutBlock(TMidiByteProcessor& AProcessor, int32_t AMaxLength) : FProcessor(AProcessor)
{
  FProcessor.BeginOutBlock(AMaxLength);
}

TMidiOutBlock::~TMidiOutBlock()
{
  if (!FOpen)
    return;
  // Only reached while another error unwinds; that error is the one the caller must see.
  try {
    FProcessor.EndOutBlock();
  } catch (...) {
  }
}

void TMidiOutBlock::End()
{
  FOpen = false;
  FProcessor.EndOutBlock();
}

// TCustomByteArrayMidiByteWriter

void TCustomByteArrayMidiByteWriter::MidiOut(uint8_t AByte)
{
  if (static_cast<size_t>(FActualLength) >= FBytes.size())
    throw EMidiSysEx(QStringLiteral("MIDI System Exclusive message too long"));
  FBytes[static_cast<size_t>(FActualLength)] = AByte;
  ++FActualLength;
}

void TCustomByteArrayMidiByteWriter::BeginOutBlock(int32_t AMaxLength)
{
  FBytes.assign(static_cast<size_t>(std::max<int32_t>(AMaxLength, 0)), 0);
  FActualLength = 0;
}

void TCustomByteArrayMidiByteWriter::EndOutBlock()
{
  FBytes.resize(static_cast<size_t>(FActualLength));
}

// TByteArrayArrayMidiByteWriter

void TByteArrayArrayMidiByteWriter::EndOutBlock()
{
  TCustomByteArrayMidiByteWriter::EndOutBlock();
  FByteArrays.push_back(FBytes);
}

// TStringMidiByteReader

TStringMidiByteReader::TStringMidiByteReader(const QString& ABytesStr) : FBytesStr(ABytesStr) {}

bool TStringMidiByteReader::EndOfInput()
{
  return FPos >= FBytesStr.size();
}

namespace {

// 0..15 for an ASCII hexadecimal digit, 255 for anything else.
constexpr std::array<uint8_t, 128> MakeHexDigitValues()
{
  std::array<uint8_t, 128> values{};
  for (auto& value : values)
    value = 255;
  for (int i = 0; i < 10; ++i)
    values[size_t('0' + i)] = uint8_t(i);
  for (int i = 0; i < 6; ++i) {
    values[size_t('A' + i)] = uint8_t(10 + i);
    values[size_t('a' + i)] = uint8_t(10 + i);
  }
  return values;
}
constexpr std::array<uint8_t, 128> hexDigitValues = MakeHexDigitValues();

uint8_t HexDigitOf(char16_t ACharacter)
{
  return ACharacter < 128 ? hexDigitValues[ACharacter] : 255;
}

// Collects one token: 1 to 16 hexadecimal digits with a value of at most FFh.
class TTokenValue {
public:
  void Add(char16_t ACharacter)
  {
    const uint8_t digit = HexDigitOf(ACharacter);
    if (digit > 15)
      FValid = false;
    else if (FValue <= 0xFF) // beyond that the token is invalid anyway; no overflow
      FValue = FValue * 16 + digit;
    ++FDigits;
  }
  void Invalidate() { FValid = false; }
  bool Valid() const { return FValid && FDigits >= 1 && FDigits <= 16 && FValue <= 0xFF; }
  uint8_t Value() const { return uint8_t(FValue); }

private:
  unsigned FValue = 0;
  int FDigits = 0;
  bool FValid = true;
};

[[noreturn]] void RaiseNotAByte(const QString& AToken)
{
  throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(AToken));
}

} // namespace

uint8_t TStringMidiByteReader::MidiIn()
{
  const qsizetype length = FBytesStr.size();
  const QChar* text = FBytesStr.constData();
  while (FPos < length && text[FPos].unicode() <= 32)
    ++FPos;
  // The token ends at the first space only; any other control character stays in it and
  // makes it invalid.
  const qsizetype start = FPos;
  TTokenValue token;
  while (FPos < length && text[FPos] != QLatin1Char(' '))
    token.Add(text[FPos++].unicode());
  const qsizetype end = FPos;
  if (FPos < length)
    ++FPos; // the space
  if (!token.Valid())
    RaiseNotAByte(FBytesStr.mid(start, end - start));
  return token.Value();
}

void TStringMidiByteReader::TrimRight()
{
  qsizetype end = FBytesStr.size();
  while (end > FPos && FBytesStr.at(end - 1).unicode() <= 32)
    --end;
  FBytesStr.truncate(end);
}

// TStringMidiByteWriter

void TStringMidiByteWriter::MidiOut(uint8_t AByte)
{
  static constexpr char16_t digits[] = u"0123456789ABCDEF";
  // Written in place after growing the text geometrically: one append per byte costs more
  // than the byte's digits.
  const qsizetype size = FBytesStr.size();
  const qsizetype added = size == 0 ? 2 : 3;
  if (FBytesStr.capacity() < size + added)
    FBytesStr.reserve(std::max<qsizetype>(64, 2 * (size + added)));
  FBytesStr.resize(size + added);
  QChar* out = FBytesStr.data() + size;
  if (size > 0)
    *out++ = QLatin1Char(' ');
  out[0] = QChar(digits[AByte >> 4]);
  out[1] = QChar(digits[AByte & 0x0F]);
}

// TSystemExclusiveFileProcessor

namespace {

constexpr size_t fileBufferSize = 256 * 1024;

} // namespace

TSystemExclusiveFileProcessor::TSystemExclusiveFileProcessor(const QString& AFileName) : FFile(AFileName) {}

std::unique_ptr<TSystemExclusiveFileProcessor> TSystemExclusiveFileProcessor::CreateIn(const QString& AFileName)
{
  std::unique_ptr<TSystemExclusiveFileProcessor> processor(new TSystemExclusiveFileProcessor(AFileName));
  // Unbuffered: the processor keeps its own buffer and reads the system's handle directly.
  if (!processor->FFile.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
    throw EInOutError(
        QStringLiteral("Cannot open file \"%1\": %2").arg(AFileName, processor->FFile.errorString()));
  return processor;
}

qint64 TSystemExclusiveFileProcessor::ReadBytes(uint8_t* ABuffer, qint64 AMaximum)
{
  if (FBufferPos < FBufferEnd) {
    const size_t count = std::min(size_t(AMaximum), FBufferEnd - FBufferPos);
    std::memcpy(ABuffer, FBuffer.data() + FBufferPos, count);
    FBufferPos += count;
    return qint64(count);
  }
  for (;;) {
    // A pipe's read waits for data and gives 0 only when the writer has closed it.
    const ssize_t count = ::read(FFile.handle(), ABuffer, size_t(AMaximum));
    if (count >= 0)
      return count;
    if (errno != EINTR)
      throw EInOutError(QStringLiteral("Cannot read file \"%1\": %2")
                          .arg(FFile.fileName(), QString::fromLocal8Bit(std::strerror(errno))));
  }
}

bool TSystemExclusiveFileProcessor::FillBuffer()
{
  if (FBufferPos < FBufferEnd)
    return true;
  FBuffer.resize(fileBufferSize);
  FBufferPos = 0;
  FBufferEnd = 0;
  FBufferEnd = size_t(ReadBytes(FBuffer.data(), qint64(FBuffer.size())));
  return FBufferEnd > 0;
}

bool TSystemExclusiveFileProcessor::EndOfInput()
{
  return !FillBuffer();
}

uint8_t TSystemExclusiveFileProcessor::MidiIn()
{
  if (!FillBuffer())
    throw EInOutError(QStringLiteral("Cannot read file \"%1\": Read beyond end of file").arg(FFile.fileName()));
  return FBuffer[FBufferPos++];
}

// THexTextFileMidiByteReader

THexTextFileMidiByteReader::THexTextFileMidiByteReader(const QString& AFileName)
    : FFile(TSystemExclusiveFileProcessor::CreateIn(AFileName)), FBuffer(fileBufferSize)
{
  // The UTF-8 byte-order mark, possibly split over several reads of a pipe.
  static constexpr uint8_t bom[3] = {0xEF, 0xBB, 0xBF};
  while (FEnd < 3) {
    const qint64 count = FFile->ReadBytes(FBuffer.data() + FEnd, qint64(FBuffer.size() - FEnd));
    if (count == 0)
      break;
    FEnd += size_t(count);
  }
  if (FEnd >= 3 && std::memcmp(FBuffer.data(), bom, 3) == 0)
    FPos = 3;
}

inline bool THexTextFileMidiByteReader::Peek(uint8_t& AByte)
{
  if (FPos == FEnd) [[unlikely]] {
    if (FEnded)
      return false;
    FPos = 0;
    FEnd = size_t(FFile->ReadBytes(FBuffer.data(), qint64(FBuffer.size())));
    if (FEnd == 0) {
      FEnded = true;
      return false;
    }
  }
  AByte = FBuffer[FPos];
  return true;
}

void THexTextFileMidiByteReader::SkipBlanks()
{
  uint8_t byte = 0;
  while (Peek(byte) && byte <= 32)
    ++FPos;
}

bool THexTextFileMidiByteReader::EndOfInput()
{
  // Blanks up to the end of the file are trimmed away, so they never start a token.
  SkipBlanks();
  uint8_t byte = 0;
  return !Peek(byte);
}

uint8_t THexTextFileMidiByteReader::MidiIn()
{
  SkipBlanks();
  TTokenValue token;
  char text[32]; // the start of the token, for the error message only
  int textLength = 0;
  uint8_t byte = 0;
  // A line break is a blank in front of the next line, so it ends the token like a space.
  while (Peek(byte) && byte != ' ' && byte != '\r' && byte != '\n') {
    ++FPos;
    if (byte < 32) {
      // Inside the token unless only blanks follow up to the end of the file.
      SkipBlanks();
      if (Peek(byte))
        token.Invalidate();
      break;
    }
    if (textLength < int(sizeof text))
      text[textLength++] = char(byte);
    token.Add(char16_t(byte >= 0x80 ? 0xFFFD : byte));
  }
  if (byte == ' ')
    ++FPos;
  if (!token.Valid())
    RaiseNotAByte(AnsiToString(QByteArray(text, textLength)));
  return token.Value();
}

// TSystemExclusiveDriver

TSystemExclusiveDriver::TSystemExclusiveDriver(TMidiByteProcessor& AMidiByteProcessor)
    : FMidiByteProcessor(&AMidiByteProcessor)
{
}

void TSystemExclusiveDriver::MidiOutHeader()
{
  FMidiByteProcessor->MidiOut(0xF0);
}

void TSystemExclusiveDriver::MidiOutTrailer()
{
  FMidiByteProcessor->MidiOut(0xF7);
}

// TManufacturerExclusiveDriver

TManufacturerExclusiveDriver::TManufacturerExclusiveDriver(TMidiByteProcessor& AMidiByteProcessor,
                                                           uint8_t AManufacturer)
    : TSystemExclusiveDriver(AMidiByteProcessor), FManufacturer(AManufacturer)
{
}

void TManufacturerExclusiveDriver::MidiOutHeader()
{
  TSystemExclusiveDriver::MidiOutHeader();
  FMidiByteProcessor->MidiOut(FManufacturer);
}

void TManufacturerExclusiveDriver::MidiOutTrailer()
{
  FMidiByteProcessor->MidiOut(FChecksum);
  TSystemExclusiveDriver::MidiOutTrailer();
}

void TManufacturerExclusiveDriver::SetChecksumFromSum(uint8_t ASum)
{
  FChecksum = static_cast<uint8_t>((256 - ASum) & 0x7F);
}

// TSysExMessageParser

TSysExMessageParser::TSysExMessageParser(TSysExMessageHandler AOnMessage)
    : FOnMessage(std::move(AOnMessage)), FMessage(MaxSysExMessageLength)
{
}

bool TSysExMessageParser::Broken(const char* AError)
{
  if (!FSkipBroken)
    return Fail(AError);
  // The piece counts in the numbering, so that a report names it where it stands in the file.
  FBroken.Add(FMessageCount + FBroken.Count + 1);
  FLength = 0;
  FSkipping = true;
  return true;
}

bool TSysExMessageParser::Fail(const char* AError)
{
  FError = QStringLiteral("Message %1, byte %2: %3")
             .arg(static_cast<qulonglong>(FMessageCount + 1))
             .arg(static_cast<qulonglong>(FLength + 1))
             .arg(QLatin1String(AError));
  return false;
}

namespace {

// The first byte of 80h or more, or AEnd. Eight bytes at a time: data runs are most of a .syx
// file.
const uint8_t* FindStatusByte(const uint8_t* ABegin, const uint8_t* AEnd)
{
  const uint8_t* p = ABegin;
  while (AEnd - p >= 8) {
    uint64_t word = 0;
    std::memcpy(&word, p, 8);
    if ((word & 0x8080808080808080ULL) != 0)
      break;
    p += 8;
  }
  while (p < AEnd && *p < 0x80)
    ++p;
  return p;
}

} // namespace

bool TSysExMessageParser::Parse(const uint8_t* ABytes, size_t ACount)
{
  if (!FError.isEmpty())
    return false;
  const uint8_t* p = ABytes;
  const uint8_t* const end = ABytes + ACount;
  while (p < end) {
    if (FSkipping) {
      // After a broken piece: on at the next message's F0.
      p = std::find(p, end, uint8_t(0xF0));
      if (p == end)
        break;
      FSkipping = false;
    }
    if (FLength == 0) {
      // Nothing may stand between two messages.
      if (*p != 0xF0) {
        if (!Broken("F0 expected"))
          return false;
        continue;
      }
      // A message that lies whole in this piece goes out from the piece itself; any other
      // takes the byte-counting path below, which also finds the error positions.
      const uint8_t* const stop = FindStatusByte(p + 1, end);
      if (stop < end && *stop == 0xF7 && size_t(stop - p) < FMessage.size()) {
        ++FMessageCount;
        FOnMessage(p, size_t(stop - p) + 1);
        p = stop + 1;
        continue;
      }
      FMessage[FLength++] = *p++;
      continue;
    }
    const uint8_t* const runEnd = FindStatusByte(p, end);
    const size_t run = size_t(runEnd - p);
    const size_t room = FMessage.size() - FLength;
    std::memcpy(FMessage.data() + FLength, p, std::min(run, room));
    if (run > room) {
      FLength += room;
      if (!Broken("message too long"))
        return false;
      p += room;
      continue;
    }
    FLength += run;
    p = runEnd;
    if (p == end)
      break;
    // Checked before the byte is looked at: a message holds at most 65,536 bytes.
    if (FLength == FMessage.size() || *p != 0xF7) {
      if (!Broken(FLength == FMessage.size() ? "message too long" : "F7 expected"))
        return false;
      continue;
    }
    FMessage[FLength++] = *p++;
    ++FMessageCount;
    const size_t length = FLength;
    FLength = 0;
    FOnMessage(FMessage.data(), length);
  }
  return true;
}

QString TSysExMessageParser::Finish()
{
  if (FError.isEmpty() && FLength > 0)
    Broken("Unterminated message");
  return FError;
}

// Reading messages

QString ReadMessages(TMidiByteProcessor& AMidiByteProcessor, const TSysExMessageHandler& AOnMessage)
{
  TSysExMessageParser parser(AOnMessage);
  // Files are read a buffer at a time, not byte by byte.
  if (auto* file = dynamic_cast<TSystemExclusiveFileProcessor*>(&AMidiByteProcessor)) {
    std::vector<uint8_t> buffer(fileBufferSize);
    while (const qint64 count = file->ReadBytes(buffer.data(), qint64(buffer.size())))
      if (!parser.Parse(buffer.data(), size_t(count)))
        return parser.Error();
    return parser.Finish();
  }
  while (!AMidiByteProcessor.EndOfInput()) {
    uint8_t byte = 0;
    try {
      byte = AMidiByteProcessor.MidiIn();
    } catch (const EConvertError&) {
      parser.Fail("hexadecimal number expected");
      return parser.Error();
    }
    if (!parser.Parse(&byte, 1))
      return parser.Error();
  }
  return parser.Finish();
}

QString ReadMessages(TMidiByteProcessor& AMidiByteProcessor, TDynamicByteArrayArray& AMessages)
{
  AMessages.clear();
  const QString error = ReadMessages(AMidiByteProcessor, [&](const uint8_t* AMessage, size_t ALength) {
    AMessages.emplace_back(AMessage, AMessage + ALength);
  });
  AMessages.shrink_to_fit();
  return error;
}

TDynamicByteArrayArray HexTextToMessages(const QString& AText)
{
  TStringMidiByteReader reader(AText);
  TDynamicByteArrayArray messages;
  if (!ReadMessages(reader, messages).isEmpty())
    messages.clear();
  return messages;
}

TDynamicMidiDataArray StrToMidiDataArray(const QString& AText)
{
  TStringMidiByteReader reader(AText);
  // Trimmed before the first token too, so that a single byte followed by a line break reads
  // like several bytes followed by one.
  reader.TrimRight();
  TDynamicMidiDataArray result;
  try {
    do {
      const uint8_t value = reader.MidiIn();
      if (value > 0x7F)
        return {};
      result.push_back(value);
    } while (!reader.EndOfInput());
  } catch (const EConvertError&) {
    return {};
  }
  return result;
}

bool IsWholeSysExMessage(std::span<const uint8_t> AMessage)
{
  return AMessage.size() >= 2 && AMessage.front() == 0xF0 && AMessage.back() == 0xF7 &&
         FindStatusByte(AMessage.data() + 1, AMessage.data() + AMessage.size() - 1) ==
           AMessage.data() + AMessage.size() - 1;
}

QString MessageToHexText(const TDynamicByteArray& AMessage)
{
  return BytesToHex(AMessage.data(), static_cast<int>(AMessage.size()));
}

// .syx files

void WriteSyxFile(const QString& AFileName, const TDynamicByteArrayArray& AMessages)
{
  TOutputFile file(AFileName);
  for (const TDynamicByteArray& message : AMessages)
    file.Write(message.data(), qint64(message.size()));
  // Until here a regular file is untouched; an error leaves it as it was.
  file.Commit();
}

TDynamicByteArrayArray ReadSyxFile(const QString& AFileName, QString& AError)
{
  const auto file = TSystemExclusiveFileProcessor::CreateIn(AFileName);
  TDynamicByteArrayArray messages;
  AError = ReadMessages(*file, messages);
  if (!AError.isEmpty())
    messages.clear();
  return messages;
}

QString ReadSyxFile(const QString& AFileName, const TSysExMessageHandler& AOnMessage)
{
  const auto file = TSystemExclusiveFileProcessor::CreateIn(AFileName);
  return ReadMessages(*file, AOnMessage);
}

namespace {

// Reads until the file ends or AEnough says so after a piece of the file.
TBrokenSysExPieces ReadSyxSkipping(const QString& AFileName, const TSysExMessageHandler& AOnMessage,
                                      const std::function<bool()>& AEnough)
{
  const auto file = TSystemExclusiveFileProcessor::CreateIn(AFileName);
  TSysExMessageParser parser(AOnMessage);
  parser.SetSkipBroken(true);
  std::vector<uint8_t> buffer(fileBufferSize);
  while (const qint64 count = file->ReadBytes(buffer.data(), qint64(buffer.size()))) {
    parser.Parse(buffer.data(), size_t(count));
    if (AEnough && AEnough())
      return parser.BrokenMessages(); // a message cut by stopping here is not broken
  }
  parser.Finish();
  return parser.BrokenMessages();
}

} // namespace

TBrokenSysExPieces ReadSyxFileSkippingBroken(const QString& AFileName, const TSysExMessageHandler& AOnMessage)
{
  return ReadSyxSkipping(AFileName, AOnMessage, {});
}

TDynamicByteArrayArray ReadSyxFileSkippingBroken(const QString& AFileName, TBrokenSysExPieces& ABroken,
                                                 size_t AMaxMessages)
{
  TDynamicByteArrayArray messages;
  ABroken = ReadSyxSkipping(
    AFileName,
    [&](const uint8_t* AMessage, size_t ALength) { messages.emplace_back(AMessage, AMessage + ALength); },
    [&] { return messages.size() >= AMaxMessages; });
  messages.shrink_to_fit();
  return messages;
}

QString SkippedBrokenMessagesText(const TBrokenSysExPieces& ABroken)
{
  if (ABroken.Empty())
    return QString();
  QStringList numbers;
  for (const uint64_t number : ABroken.First)
    numbers << QString::number(static_cast<qulonglong>(number));
  if (ABroken.Count > ABroken.First.size())
    numbers << QStringLiteral("...");
  return QStringLiteral("%1 broken message%2 skipped: %3")
    .arg(static_cast<qulonglong>(ABroken.Count))
    .arg(ABroken.Count == 1 ? QString() : QStringLiteral("s"))
    .arg(numbers.join(QStringLiteral(", ")));
}

} // namespace kelvaro
