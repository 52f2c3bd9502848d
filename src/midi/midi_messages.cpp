/*
 * Implements the short-message helpers declared in the header: 7-bit packing of 14- and 28-bit
 * numbers into data bytes, a table of message lengths by first byte, display names for message
 * kinds and controllers, and an ordering for messages on the same tick. The functions do not
 * depend on one another except through two read-only tables: the length table, fixed at compile
 * time, and the controller names, built on first use.
 */
#include "midi/midi_messages.h"

#include "shell/conversions.h"

namespace kelvaro {

TDoubleMidiData PackDoubleMidiData(TPackedDoubleMidiData AValue)
{
  // Each 7-bit group moves into its own byte, and bits above 13 are masked off. For example, 300
  // (0x12C) gives low group 0x2C and high group 2, so the result is 0x022C.
  return static_cast<TDoubleMidiData>((AValue & 0x7F) | (((AValue >> 7) & 0x7F) << 8));
}

TPackedDoubleMidiData UnpackDoubleMidiData(TDoubleMidiData AValue)
{
  // Rejects any byte with bit 7 set, because such a byte cannot be a data byte. Otherwise the
  // result is the low byte plus 128 times the high byte, so 0x022C gives 0x2C + 2*128 = 300.
  if ((AValue & 0x8080) != 0)
    throw ERangeError();
  return static_cast<TPackedDoubleMidiData>((AValue & 0xFF) + 128 * (AValue >> 8));
}

TQuadMidiData PackQuadMidiData(TPackedQuadMidiData AValue)
{
  // Same scheme over four bytes. Each 7-bit group of the value lands in the low seven bits of its
  // own byte, and bits above 27 are dropped.
  return (AValue & 0x7F) | (((AValue >> 7) & 0x7F) << 8) | (((AValue >> 14) & 0x7F) << 16) |
         (((AValue >> 21) & 0x7F) << 24);
}

TPackedQuadMidiData UnpackQuadMidiData(TQuadMidiData AValue)
{
  if ((AValue & 0x80808080u) != 0)
    throw ERangeError();
  // Once the check passes, every byte is at most 0x7F. Shifting by multiples of 7 therefore places
  // the groups side by side without overlap, which inverts PackQuadMidiData.
  return (AValue & 0xFF) | (((AValue >> 8) & 0xFF) << 7) | (((AValue >> 16) & 0xFF) << 14) |
         (((AValue >> 24) & 0xFF) << 21);
}

namespace {

// Covers all 256 first-byte values, so MidiMessageLength can index it with any uint8_t and needs
// no bounds check.
constexpr std::array<uint8_t, 256> MakeMessageLengths()
{
  std::array<uint8_t, 256> lengths{};
  for (int b = 0x00; b <= 0x7F; ++b)
    lengths[b] = 4; // no status byte: the whole record counts
  for (int b = 0x80; b <= 0xBF; ++b)
    lengths[b] = 3;
  // Program change and channel aftertouch carry a single data byte.
  for (int b = 0xC0; b <= 0xDF; ++b)
    lengths[b] = 2;
  for (int b = 0xE0; b <= 0xEF; ++b)
    lengths[b] = 3;
  // System messages; the undefined ones and a stray 0xF0 keep the whole record.
  constexpr uint8_t systemLengths[16] = {4, 2, 3, 2, 4, 4, 1, 1, 1, 4, 1, 1, 1, 4, 1, 1};
  // The low nibble picks the entry. For example, 0xF2 (song position) maps to 3 and 0xF8..0xFF map
  // to 1, while 0xF4, 0xF5, 0xF9 and 0xFD keep all 4 bytes.
  for (int b = 0; b < 16; ++b)
    lengths[0xF0 + b] = systemLengths[b];
  return lengths;
}

constexpr std::array<uint8_t, 256> MessageLengths = MakeMessageLengths();

} // namespace

int MidiMessageLength(uint8_t AFirstByte)
{
  return MessageLengths[AFirstByte];
}

QString MidiMessageKindName(const TMidiMessageRec& AMessage)
{
  const uint8_t status = AMessage.Status;
  if (status < 0x80)
    return QStringLiteral("NO STATUS BYTE");
  // The high nibble selects the channel message kind. Status bytes 0xF0..0xFF fall through to the
  // system checks below.
  switch (status >> 4) {
  case 0x8: return QStringLiteral("Note Off");
  case 0x9: return QStringLiteral("Note On"); // velocity 0 too
  case 0xA: return QStringLiteral("Note Aftertouch");
  case 0xB:
    // 120 (all sounds off) is still an ordinary control change.
    return AMessage.Data1 >= 121 ? QStringLiteral("Mode") : QStringLiteral("Control Change");
  case 0xC: return QStringLiteral("Program Change");
  case 0xD: return QStringLiteral("Channel Aftertouch");
  case 0xE: return QStringLiteral("Pitch Bend");
  default: break;
  }
  // Complete SysEx messages are named by SysExKindName instead, so a short record starting with
  // 0xF0 is labelled abnormal.
  if (status == 0xF0)
    return QStringLiteral("ABNORMAL System Exclusive");
  // 0xF1..0xF7 are system common; only 0xF8..0xFF remain past this point.
  if (status <= 0xF7)
    return QStringLiteral("System Common");
  return QStringLiteral("System Real-time");
}

QString SysExKindName(bool AInvalid)
{
  return AInvalid ? QStringLiteral("INVALID System Exclusive") : QStringLiteral("System Exclusive");
}

namespace {

int CompareBytes(uint8_t A, uint8_t B)
{
  return A < B ? -1 : (A > B ? 1 : 0);
}

} // namespace

// Data2 is compared only when A's high nibble shows a kind that uses it, so kinds without one skip
// it. Example: A = (0x90,60,100) and B = (0x80,60,0) have equal Data1, and Data2 100 > 0 makes the
// result 1 before Status is compared.
int CompareMidiMessages(const TMidiMessageRec& A, const TMidiMessageRec& B)
{
  int result = CompareBytes(A.Data1, B.Data1);
  if (result != 0)
    return result;
  switch (A.Status >> 4) {
  case 0x8:
  case 0x9:
  case 0xA:
  case 0xB:
  case 0xE:
    result = CompareBytes(A.Data2, B.Data2);
    if (result != 0)
      return result;
    break;
  default: break;
  }
  return CompareBytes(A.Status, B.Status);
}

const std::array<QString, 128>& ControllerNames()
{
  // The lambda runs once, on the first call. Every slot starts as "Undefined", and the listed
  // numbers then overwrite their slots.
  static const std::array<QString, 128> names = [] {
    std::array<QString, 128> table;
    table.fill(QStringLiteral("Undefined"));
    const struct {
      int Number;
      const char* Name;
    } named[] = {
        {0, "Bank Select"},
        {1, "Modulation"},
        {2, "Breath Controller"},
        {4, "Foot Controller"},
        {5, "Portamento Time"},
        {6, "Data Entry MSB"},
        {7, "Channel Volume"},
        {8, "Balance"},
        {10, "Pan"},
        {11, "Expression"},
        {12, "Effect Control 1"},
        {13, "Effect Control 2"},
        {16, "General Purpose 1"},
        {17, "General Purpose 2"},
        {18, "General Purpose 3"},
        {19, "General Purpose 4"},
        {32, "Bank Select LSB"},
        {33, "Modulation LSB"},
        {34, "Breath Controller LSB"},
        {36, "Foot Controller LSB"},
        {37, "Portamento Time LSB"},
        {38, "Data Entry LSB"},
        {39, "Channel Volume LSB"},
        {40, "Balance LSB"},
        {42, "Pan LSB"},
        {43, "Expression LSB"},
        {44, "Effect Control 1 LSB"},
        {45, "Effect Control 2 LSB"},
        {48, "General Purpose 1 LSB"},
        {49, "General Purpose 2 LSB"},
        {50, "General Purpose 3 LSB"},
        {51, "General Purpose 4 LSB"},
        {64, "Damper Pedal (Sustain)"},
        {65, "Portamento On/Off"},
        {66, "Sostenuto On/Off"},
        {67, "Soft Pedal On/Off"},
        {68, "Legato Footswitch"},
        {69, "Hold 2"},
        {70, "Sound Controller 1 (Sound Variation)"},
        {71, "Sound Controller 2 (Resonance/Timbre)"},
        {72, "Sound Controller 3 (Release Time)"},
        {73, "Sound Controller 4 (Attack Time)"},
        {74, "Sound Controller 5 (Cutoff Frequency/Brightness)"},
        {75, "Sound Controller 6 (Decay Time)"},
        {76, "Sound Controller 7 (Vibrato Rate)"},
        {77, "Sound Controller 8 (Vibrato Depth)"},
        {78, "Sound Controller 9 (Vibrato Delay)"},
        {79, "Sound Controller 10 (undefined)"},
        {80, "General Purpose 5"},
        {81, "General Purpose 6"},
        {82, "General Purpose 7"},
        {83, "General Purpose 8"},
        {84, "Portamento Control"},
        {91, "Effect 1 Depth (Reverb)"},
        {92, "Effect 2 Depth (Tremolo)"},
        {93, "Effect 3 Depth (Chorus)"},
        {94, "Effect 4 Depth (Celeste/Detune)"},
        {95, "Effect 5 Depth (Phaser)"},
        {96, "Data Entry +1 (Increment)"},
        {97, "Data Entry -1 (Decrement)"},
        {98, "NRPN LSB"},
        {99, "NRPN MSB"},
        {100, "RPN LSB"},
        {101, "RPN MSB"},
        {120, "All Sounds Off"},
        {121, "Reset All Controllers"},
        {122, "Local Control On/Off"},
        {123, "All Notes Off"},
        {124, "Omni Mode Off"},
        {125, "Omni Mode On"},
        {126, "Poly Mode Off/Mono Mode On"},
        {127, "Poly Mode On/Mono Mode Off"},
    };
    // Every listed Number lies in 0..127, so each assignment stays inside the table.
    for (const auto& entry : named)
      table[entry.Number] = QString::fromLatin1(entry.Name);
    return table;
  }();
  return names;
}

QString ControllerText(TMidiData AController)
{
  // An index past the table would read outside it; fail the way a checked index does.
  if (AController > 127)
    throw ERangeError();
  // The number is padded to width 3 so that names line up in a list; for example, 64 gives " 64:
  // Damper Pedal (Sustain)".
  return PadLeft(QString::number(AController), 3) + QStringLiteral(": ") + ControllerNames()[AController];
}

} // namespace kelvaro
