#pragma once

// What the data calculator computes, without widgets: a 32-bit number ("normal") and the same
// number carried in four MIDI data bytes of 7 bits each, the edits that keep the two sides in
// step, and the bit operations of its buttons.

#include <QString>
#include <array>
#include <cstdint>

namespace kelvaro {

class TMidiDataCalculator {
public:
  // Bytes are indexed 0..3 for A..D: A holds bits 31..24, D bits 7..0.
  static constexpr int ByteCount = 4;
  static constexpr uint32_t MaxPackable = 0x0FFFFFFF;
  static constexpr uint32_t InvalidMidiBits = 0x80808080;

  static constexpr int BytePosition(int AIndex) { return 24 - 8 * AIndex; }
  static constexpr uint8_t ByteOf(uint32_t AValue, int AIndex) { return uint8_t(AValue >> BytePosition(AIndex)); }
  static constexpr uint32_t WithByte(uint32_t AValue, int AIndex, uint8_t AByte)
  {
    const int position = BytePosition(AIndex);
    return (uint32_t(AByte) << position) | (AValue & ~(uint32_t(0xFF) << position));
  }

  uint32_t NormalTotal() const { return FNormalTotal; }
  uint8_t NormalByte(int AIndex) const { return ByteOf(FNormalTotal, AIndex); }
  uint32_t MidiTotal() const { return FMidiTotal; }
  // The MIDI bytes shown, 0..127 each. They follow the MIDI total only while it is valid: a
  // total with bit 7 set in a byte leaves them as they were.
  uint8_t MidiByte(int AIndex) const { return FMidiBytes[AIndex]; }

  // The edits of the four kinds of field. A normal value above MaxPackable leaves the MIDI
  // side as it was; an invalid MIDI total leaves the normal side and the MIDI bytes.
  void SetNormalTotal(uint32_t AValue);
  void SetNormalByte(int AIndex, uint8_t AValue);
  void SetMidiTotal(uint32_t AValue);
  void SetMidiByte(int AIndex, uint8_t AValue); // AValue 0..127

  // The buttons, on the normal total.
  void Shl() { ShowNormal(FNormalTotal << 1); }
  void Shr() { ShowNormal(FNormalTotal >> 1); }
  void All0() { ShowNormal(0); }
  void All1() { ShowNormal(0xFFFFFFFF); }
  void Not() { ShowNormal(~FNormalTotal); }
  void Sanitize() { ShowNormal(FNormalTotal & MaxPackable); }

  bool NormalTooHigh() const { return FNormalTotal > MaxPackable; }
  bool MidiInvalid() const { return (FMidiTotal & InvalidMidiBits) != 0; }
  QString NormalCaption() const;
  QString MidiCaption() const;

private:
  // The normal side shows AValue; the MIDI side follows when it fits.
  void ShowNormal(uint32_t AValue);
  // The MIDI bytes follow the total and the normal side shows it unpacked, when it is valid.
  void ShowMidiTotal(uint32_t AValue);

  uint32_t FNormalTotal = 0;
  uint32_t FMidiTotal = 0;
  std::array<uint8_t, ByteCount> FMidiBytes{};
};

} // namespace kelvaro
