#include "sysex/midi_byte_processors.h"

#include "shell/conversions.h"
#include "shell/errors.h"

#include <QSaveFile>
#include <algorithm>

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

uint8_t TStringMidiByteReader::MidiIn()
{
  const qsizetype length = FBytesStr.size();
  while (FPos < length && FBytesStr.at(FPos).unicode() <= 32)
    ++FPos;
  // The token ends at the first space only; any other control character stays in it and
  // makes it invalid.
  const qsizetype space = FBytesStr.indexOf(QLatin1Char(' '), FPos);
  const qsizetype tokenEnd = space < 0 ? length : space;
  const QString token = FBytesStr.mid(FPos, tokenEnd - FPos);
  FPos = space < 0 ? length : space + 1;

  uint8_t value = 0;
  int errorPos = 0;
  HexToByte(token, value, errorPos);
  if (errorPos != 0)
    throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(token));
  return value;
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
  if (!FBytesStr.isEmpty())
    FBytesStr += QLatin1Char(' ');
  FBytesStr += ByteToHex(AByte);
}

// TSystemExclusiveFileProcessor

TSystemExclusiveFileProcessor::TSystemExclusiveFileProcessor(const QString& AFileName) : FFile(AFileName) {}

std::unique_ptr<TSystemExclusiveFileProcessor> TSystemExclusiveFileProcessor::CreateIn(const QString& AFileName)
{
  std::unique_ptr<TSystemExclusiveFileProcessor> processor(new TSystemExclusiveFileProcessor(AFileName));
  // Buffered (no QIODevice::Unbuffered): MidiIn takes bytes from QFile's buffer, not one
  // system call per byte.
  if (!processor->FFile.open(QIODevice::ReadOnly))
    throw EInOutError(
        QStringLiteral("Cannot open file \"%1\": %2").arg(AFileName, processor->FFile.errorString()));
  return processor;
}

bool TSystemExclusiveFileProcessor::EndOfInput()
{
  return FFile.atEnd();
}

uint8_t TSystemExclusiveFileProcessor::MidiIn()
{
  char byte = 0;
  if (!FFile.getChar(&byte))
    throw EInOutError(QStringLiteral("Cannot read file \"%1\": %2").arg(FFile.fileName(), FFile.errorString()));
  return static_cast<uint8_t>(byte);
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

// Reading messages

QString ReadMessages(TMidiByteProcessor& AMidiByteProcessor, TDynamicByteArrayArray& AMessages)
{
  AMessages.clear();
  TDynamicByteArray message(MaxSysExMessageLength); // the message being read
  size_t length = 0;                                 // 0: between messages

  const auto errorText = [&](const char* AError) {
    return QStringLiteral("Message %1, byte %2: %3")
        .arg(static_cast<qulonglong>(AMessages.size() + 1))
        .arg(static_cast<qulonglong>(length + 1))
        .arg(QLatin1String(AError));
  };

  QString error;
  while (error.isEmpty() && !AMidiByteProcessor.EndOfInput()) {
    uint8_t byte = 0;
    try {
      byte = AMidiByteProcessor.MidiIn();
    } catch (const EConvertError&) {
      error = errorText("hexadecimal number expected");
      break;
    }
    if (length == 0) {
      if (byte == 0xF0)
        message[length++] = byte;
      else
        error = errorText("F0 expected");
    } else if (length == message.size()) {
      error = errorText("message too long");
    } else if (byte < 0x80) {
      message[length++] = byte;
    } else if (byte == 0xF7) {
      message[length++] = byte;
      AMessages.emplace_back(message.begin(), message.begin() + static_cast<std::ptrdiff_t>(length));
      length = 0;
    } else {
      error = errorText("F7 expected");
    }
  }
  if (error.isEmpty() && length > 0)
    error = errorText("Unterminated message");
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

QString MessageToHexText(const TDynamicByteArray& AMessage)
{
  return BytesToHex(AMessage.data(), static_cast<int>(AMessage.size()));
}

// .syx files

void WriteSyxFile(const QString& AFileName, const TDynamicByteArrayArray& AMessages)
{
  QSaveFile file(AFileName);
  const auto fail = [&]() {
    return EInOutError(QStringLiteral("Cannot write file \"%1\": %2").arg(AFileName, file.errorString()));
  };
  if (!file.open(QIODevice::WriteOnly))
    throw fail();
  for (const TDynamicByteArray& message : AMessages) {
    const auto size = static_cast<qint64>(message.size());
    if (size > 0 && file.write(reinterpret_cast<const char*>(message.data()), size) != size)
      throw fail();
  }
  // Until here the old file is untouched; an error leaves it as it was.
  if (!file.commit())
    throw fail();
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

} // namespace kelvaro
