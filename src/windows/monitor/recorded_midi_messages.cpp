/*
 * Holds recorded messages as values. A short message keeps its bytes inline, with a length taken
 * from its status. A SysEx message shares one read-only byte array through a shared_ptr, so
 * copying a selection does not copy its bytes. The filter maps a status byte, and for control
 * changes the first data byte, to a single option flag. The buffer is a ring over a vector: it
 * grows to its capacity, then clears, overwrites the oldest slot at FHead, ignores the message or
 * asks to stop. Linearize rotates the vector so the oldest message comes first before deletes and
 * capacity changes.
 */
#include "windows/monitor/recorded_midi_messages.h"

#include "shell/errors.h"

#include <algorithm>

namespace kelvaro {

// ---------------------------------------------------------------- recorded message

TRecordedMidiMessage::TRecordedMidiMessage(const TMidiInMessage& AMidiInMessage)
{
  // Short messages keep their record, long ones keep their bytes and invalid flag, and any other
  // subclass throws EBug.
  if (const auto* shortMessage = dynamic_cast<const TShortMidiInMessage*>(&AMidiInMessage))
    *this = CreateShort(shortMessage->MidiInDevice(), shortMessage->Tick(), shortMessage->ShortMidiMessageRec());
  else if (const auto* longMessage = dynamic_cast<const TLongMidiInMessage*>(&AMidiInMessage))
    *this = CreateSysEx(longMessage->MidiInDevice(), longMessage->Tick(), longMessage->Bytes(), longMessage->Invalid());
  else
    throw EBug(QStringLiteral("Invalid MIDI message"));
}

TRecordedMidiMessage TRecordedMidiMessage::CreateShort(TMidiInDevice* AMidiInDevice, TMachineTick ATick,
                                                       const TMidiMessageRec& ARec)
{
  TRecordedMidiMessage message;
  message.FTick = ATick;
  message.FMidiInDevice = AMidiInDevice;
  message.FShortBytes = ARec.Arr();
  // Only the first FShortLength stored bytes appear in Bytes().
  message.FShortLength = uint8_t(MidiMessageLength(ARec.Status));
  return message;
}

TRecordedMidiMessage TRecordedMidiMessage::CreateSysEx(TMidiInDevice* AMidiInDevice, TMachineTick ATick,
                                                       TDynamicByteArray ABytes, bool AInvalid)
{
  TRecordedMidiMessage message;
  message.FTick = ATick;
  message.FMidiInDevice = AMidiInDevice;
  // The pointee is const, so every copy of this message shares the bytes unchanged.
  message.FLongBytes = std::make_shared<const TDynamicByteArray>(std::move(ABytes));
  message.FSysEx = true;
  message.FInvalid = AInvalid;
  return message;
}

std::span<const uint8_t> TRecordedMidiMessage::Bytes() const
{
  if (FSysEx)
    return FLongBytes ? std::span<const uint8_t>(*FLongBytes) : std::span<const uint8_t>();
  return std::span<const uint8_t>(FShortBytes.data(), FShortLength);
}

// ---------------------------------------------------------------- filter

bool MidiMessageFilterPasses(const TMidiMessageOptions& AOptions, bool ASysEx, uint8_t AStatus, uint8_t AData1)
{
  if (ASysEx)
    return AOptions.SysEx;
  switch (AStatus >> 4) {
  case 0x8:
  case 0x9: return AOptions.Note;
  case 0xA: return AOptions.NoteAftertouch;
  // Controller numbers 121..127 are channel mode messages; for example, B0h 7Bh (123) is filtered
  // as Mode.
  case 0xB: return AData1 > 120 ? AOptions.Mode : AOptions.ControlChange;
  case 0xC: return AOptions.ProgramChange;
  case 0xD: return AOptions.ChannelAftertouch;
  case 0xE: return AOptions.PitchBend;
  case 0xF:
    if (AStatus == 0xF0)
      return false; // a SysEx start cannot come as a short message
    // F1h..F7h count as System Common, and F8h..FFh as System Real-time.
    return AStatus <= 0xF7 ? AOptions.Common : AOptions.RealTime;
  default: return false; // no status byte
  }
}

bool MidiMessageFilterPasses(const TMidiMessageOptions& AOptions, const TRecordedMidiMessage& AMessage)
{
  const std::span<const uint8_t> bytes = AMessage.Bytes();
  // Empty bytes give status 0, which the filter rejects.
  return MidiMessageFilterPasses(AOptions, AMessage.SysEx(), bytes.empty() ? 0 : bytes[0],
                                 bytes.size() > 1 ? bytes[1] : 0);
}

// ---------------------------------------------------------------- buffer

TRecordedMidiMessageBuffer::TRecordedMidiMessageBuffer(int ACapacity)
    : FCapacity(std::clamp<int>(ACapacity, TMidiMessageOptions::CapacityMin, TMidiMessageOptions::CapacityMax))
{
}

TBufferAddResult TRecordedMidiMessageBuffer::Add(TRecordedMidiMessage AMessage, TBufferOverflowProtocol AProtocol)
{
  if (!Full()) {
    FSlots.push_back(std::move(AMessage));
    return barAdded;
  }
  switch (AProtocol) {
  case bopClear:
    Clear();
    FSlots.push_back(std::move(AMessage));
    return barClearedAndAdded;
  case bopShift:
    // FHead marks the oldest slot. For example, with capacity 3, slots [a,b,c] and head 0, adding
    // d gives [d,b,c] with head 1, so the order is now b, c, d.
    FSlots[FHead] = std::move(AMessage);
    FHead = FHead + 1 == int(FSlots.size()) ? 0 : FHead + 1;
    return barShifted;
  case bopFreeze: return barIgnored;
  // bopStop and any value outside the enum both ask the caller to stop recording.
  default: return barStopRecording;
  }
}

void TRecordedMidiMessageBuffer::Clear()
{
  FSlots.clear();
  FHead = 0;
}

void TRecordedMidiMessageBuffer::Linearize()
{
  if (FHead != 0) {
    // For example, [d,b,c] with head 1 becomes [b,c,d].
    std::rotate(FSlots.begin(), FSlots.begin() + FHead, FSlots.end());
    FHead = 0;
  }
}

void TRecordedMidiMessageBuffer::Delete(int AFirst, int ALast)
{
  // The range is clamped to existing rows, and an empty range does nothing.
  AFirst = std::max(AFirst, 0);
  ALast = std::min(ALast, Count() - 1);
  if (AFirst > ALast)
    return;
  // Positions count from the oldest message only after the rotation.
  Linearize();
  FSlots.erase(FSlots.begin() + AFirst, FSlots.begin() + ALast + 1);
}

void TRecordedMidiMessageBuffer::SetCapacity(int ACapacity)
{
  // After Linearize, resize keeps the first FCapacity messages, which are the oldest. For example,
  // 10 messages and capacity 4 keep the oldest 4.
  FCapacity = std::clamp<int>(ACapacity, TMidiMessageOptions::CapacityMin, TMidiMessageOptions::CapacityMax);
  Linearize();
  if (Count() > FCapacity) {
    FSlots.resize(size_t(FCapacity));
    FSlots.shrink_to_fit();
  }
}

std::vector<TRecordedMidiMessage> TRecordedMidiMessageBuffer::Copy(int AFirst, int ALast) const
{
  std::vector<TRecordedMidiMessage> copies;
  AFirst = std::max(AFirst, 0);
  // An out-of-range or reversed range returns an empty vector.
  ALast = std::min(ALast, Count() - 1);
  if (AFirst <= ALast)
    copies.reserve(size_t(ALast - AFirst + 1));
  for (int i = AFirst; i <= ALast; ++i)
    copies.push_back((*this)[i]);
  return copies;
}

// ---------------------------------------------------------------- texts

QString MidiBytesText(std::span<const uint8_t> ABytes, bool ASysEx, const TMidiMessageOptions& AOptions)
{
  static constexpr char digits[] = "0123456789ABCDEF";
  const int messageClass = ASysEx ? 1 : 0;
  // At most "$F0(240) " per byte.
  QString text;
  // Reserves 9 characters per byte.
  text.reserve(qsizetype(ABytes.size()) * 9);
  auto appendDecimal = [&text](uint8_t AValue) {
    if (AValue >= 100)
      text += QLatin1Char(char('0' + AValue / 100));
    if (AValue >= 10)
      text += QLatin1Char(char('0' + AValue / 10 % 10));
    text += QLatin1Char(char('0' + AValue % 10));
  };
  for (size_t i = 0; i < ABytes.size(); ++i) {
    const uint8_t value = ABytes[i];
    // Role 1 is a status byte (80h or above), role 0 a data byte. With the default options, the
    // non-SysEx bytes 90h 3Ch 64h become "$90 60 100".
    const int role = value >= 0x80 ? 1 : 0;
    const uint8_t base = AOptions.Base[messageClass][role];
    if (i > 0)
      text += QLatin1Char(' ');
    if (base == mbbDecimal) {
      appendDecimal(value);
      continue;
    }
    if (AOptions.HexPrefix[messageClass][role])
      text += QLatin1Char('$');
    text += QLatin1Char(digits[value >> 4]);
    text += QLatin1Char(digits[value & 0xF]);
    // mbbBoth shows hexadecimal with the decimal in brackets, for example "$90(144)".
    if (base == mbbBoth) {
      text += QLatin1Char('(');
      appendDecimal(value);
      text += QLatin1Char(')');
    }
  }
  return text;
}

QString RecordedMessageKindName(const TRecordedMidiMessage& AMessage)
{
  if (AMessage.SysEx())
    return SysExKindName(AMessage.Invalid());
  TMidiMessageRec rec;
  const std::span<const uint8_t> bytes = AMessage.Bytes();
  // At most 4 bytes are copied into the record.
  for (size_t i = 0; i < bytes.size() && i < 4; ++i)
    rec.Arr(int(i)) = bytes[i];
  return MidiMessageKindName(rec);
}

} // namespace kelvaro
