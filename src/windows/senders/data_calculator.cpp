/*
 * Keeps the calculator's normal total, MIDI total and shown MIDI bytes in step: every edit and
 * button goes through ShowNormal or ShowMidiTotal, which store the new total and update the other
 * side only when the value can be converted.
 */
#include "windows/senders/data_calculator.h"

#include "midi/midi_messages.h"

namespace kelvaro {

void TMidiDataCalculator::SetNormalTotal(uint32_t AValue)
{
  ShowNormal(AValue);
}

void TMidiDataCalculator::SetNormalByte(int AIndex, uint8_t AValue)
{
  // Only byte AIndex of the current total changes, e.g. index 0 with 12h on 00345678h gives
  // 12345678h.
  ShowNormal(WithByte(FNormalTotal, AIndex, AValue));
}

void TMidiDataCalculator::SetMidiTotal(uint32_t AValue)
{
  ShowMidiTotal(AValue);
}

void TMidiDataCalculator::SetMidiByte(int AIndex, uint8_t AValue)
{
  // Stored first, so the edited byte shows even when another byte's bit 7 leaves the total invalid
  // and ShowMidiTotal returns early.
  FMidiBytes[AIndex] = AValue;
  ShowMidiTotal(WithByte(FMidiTotal, AIndex, AValue));
}

void TMidiDataCalculator::ShowNormal(uint32_t AValue)
{
  FNormalTotal = AValue;
  if (AValue > MaxPackable)
    return;
  FMidiTotal = PackQuadMidiData(AValue);
  for (int i = 0; i < ByteCount; ++i)
    FMidiBytes[i] = ByteOf(FMidiTotal, i);
}

void TMidiDataCalculator::ShowMidiTotal(uint32_t AValue)
{
  FMidiTotal = AValue;
  if (MidiInvalid())
    return;
  for (int i = 0; i < ByteCount; ++i)
    FMidiBytes[i] = ByteOf(AValue, i);
  FNormalTotal = UnpackQuadMidiData(AValue);
}

QString TMidiDataCalculator::NormalCaption() const
{
  QString caption = QStringLiteral("Normal bytes");
  if (NormalTooHigh())
    caption += QStringLiteral(": ERROR: Value too high to fit in 4 MIDI data bytes");
  return caption;
}

QString TMidiDataCalculator::MidiCaption() const
{
  QString caption = QStringLiteral("MIDI data bytes");
  if (MidiInvalid())
    caption += QStringLiteral(": ERROR: Invalid bit(s)");
  return caption;
}

} // namespace kelvaro
