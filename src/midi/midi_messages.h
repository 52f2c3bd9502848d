#pragma once

// The MIDI vocabulary every other part of the program speaks: value types, the four-byte
// short message, 7-bit packing, classification by first byte and controller names.
// Pure: no state, no devices.

#include "shell/errors.h"

#include <QString>
#include <array>
#include <cstdint>
#include <vector>

namespace kelvaro {

// Value types. Each is a plain integer with a closed range; a value outside its range is a
// programming error on the caller's side, not a user error, and is not checked unless stated.
using TMidiChannel = uint8_t;          // 0..15, the low nibble of a channel status (shown as 1..16)
using TMidiData = uint8_t;             // 0..127, one data byte
using TNonZeroMidiData = uint8_t;      // 1..127
using TMidiStatus = uint8_t;           // 128..255
using TOmniMonoPolyMode = uint8_t;     // 124..127: omni off, omni on, mono on, poly on
using TDoubleMidiData = uint16_t;      // 0..0x7F7F, two data bytes, the first in the low byte
using TPackedDoubleMidiData = uint16_t; // 0..16383, a 14-bit number carried in two data bytes
using TQuadMidiData = uint32_t;        // 0..0x7F7F7F7F, four data bytes, the first the lowest
using TPackedQuadMidiData = uint32_t;  // 0..0x0FFFFFFF, a 28-bit number carried in four data bytes
using TQuadMidiDataIndex = int;        // 1..4, a byte of a TQuadMidiData
using TMidiMessageIndex = int;         // 0..3, a byte of a short message
using TMachineTick = int64_t;          // 0..2^63-1, milliseconds of the program's machine clock

using TDynamicMidiDataArray = std::vector<TMidiData>;

// One SysEx message, 0xF0 to 0xF7 included, and a list of them.
using TDynamicByteArray = std::vector<uint8_t>;
using TDynamicByteArrayArray = std::vector<TDynamicByteArray>;

using TMidiMessageAsBytes = std::array<uint8_t, 4>;

// A short (non-SysEx) message as it travels inside the program and to and from the MIDI
// layer. Bytes past MidiMessageLength(Status) are not significant; the constructors leave
// them 0, so whole records compare equal when their messages do.
struct TMidiMessageRec {
  uint8_t Status = 0;       // status byte, or the first data byte of a message without status
  TMidiData Data1 = 0;
  TMidiData Data2 = 0;
  uint8_t XXXUnusedXXX = 0; // never significant

  // Other views of the same four bytes.
  constexpr TNonZeroMidiData NonZeroData2() const { return Data2; }
  constexpr TDoubleMidiData Data1and2() const { return static_cast<TDoubleMidiData>(Data1 | (Data2 << 8)); }
  constexpr void SetData1and2(TDoubleMidiData AValue)
  {
    Data1 = static_cast<uint8_t>(AValue & 0xFF);
    Data2 = static_cast<uint8_t>(AValue >> 8);
  }
  constexpr TMidiMessageAsBytes Arr() const { return {Status, Data1, Data2, XXXUnusedXXX}; }
  constexpr uint8_t Arr(TMidiMessageIndex AIndex) const;
  constexpr uint8_t& Arr(TMidiMessageIndex AIndex);
  // The packed word of the platform's MIDI services: Status in bits 0..7, Data1 in 8..15,
  // Data2 in 16..23. Built with shifts, so it is the same on any byte order.
  constexpr uint32_t Lng() const
  {
    return uint32_t(Status) | (uint32_t(Data1) << 8) | (uint32_t(Data2) << 16) | (uint32_t(XXXUnusedXXX) << 24);
  }
  constexpr void SetLng(uint32_t AValue)
  {
    Status = static_cast<uint8_t>(AValue);
    Data1 = static_cast<uint8_t>(AValue >> 8);
    Data2 = static_cast<uint8_t>(AValue >> 16);
    XXXUnusedXXX = static_cast<uint8_t>(AValue >> 24);
  }

  // Constructors. Channels go into the low nibble of the status; bytes a message does not
  // use stay 0.
  static constexpr TMidiMessageRec CreateNoteOff(TMidiChannel AChannel, TMidiData ANoteNumber, TMidiData AVelocity)
  {
    return {uint8_t(0x80 + AChannel), ANoteNumber, AVelocity, 0};
  }
  static constexpr TMidiMessageRec CreateNoteOn(TMidiChannel AChannel, TMidiData ANoteNumber, TMidiData AVelocity)
  {
    return {uint8_t(0x90 + AChannel), ANoteNumber, AVelocity, 0};
  }
  static constexpr TMidiMessageRec CreateNoteAftertouch(TMidiChannel AChannel, TMidiData ANoteNumber,
                                                        TMidiData AAftertouch)
  {
    return {uint8_t(0xA0 + AChannel), ANoteNumber, AAftertouch, 0};
  }
  static constexpr TMidiMessageRec CreateControlChange(TMidiChannel AChannel, TMidiData AControl, TMidiData AValue)
  {
    return {uint8_t(0xB0 + AChannel), AControl, AValue, 0};
  }
  static constexpr TMidiMessageRec CreateAllNotesOff(TMidiChannel AChannel)
  {
    return CreateControlChange(AChannel, 123, 0);
  }
  static constexpr TMidiMessageRec CreateProgramChange(TMidiChannel AChannel, TMidiData AProgramNumber)
  {
    return {uint8_t(0xC0 + AChannel), AProgramNumber, 0, 0};
  }
  static constexpr TMidiMessageRec CreateChannelAftertouch(TMidiChannel AChannel, TMidiData AAftertouch)
  {
    return {uint8_t(0xD0 + AChannel), AAftertouch, 0, 0};
  }
  static constexpr TMidiMessageRec CreatePitchBend(TMidiChannel AChannel, TMidiData APitchBendValueLSB,
                                                   TMidiData APitchBendValueMSB)
  {
    return {uint8_t(0xE0 + AChannel), APitchBendValueLSB, APitchBendValueMSB, 0};
  }
  // Bits above 13 of the position are dropped.
  static constexpr TMidiMessageRec CreateSongPositionPointer(TPackedDoubleMidiData APosition)
  {
    return {0xF2, uint8_t(APosition & 0x7F), uint8_t((APosition >> 7) & 0x7F), 0};
  }
  static constexpr TMidiMessageRec CreateSongSelect(TMidiData ASong) { return {0xF3, ASong, 0, 0}; }
  static constexpr TMidiMessageRec CreateStatus(TMidiStatus AStatus) { return {AStatus, 0, 0, 0}; }

  // All four bytes, the unused one too.
  friend constexpr bool operator==(const TMidiMessageRec&, const TMidiMessageRec&) = default;
};

static_assert(sizeof(TMidiMessageRec) == 4);

constexpr uint8_t TMidiMessageRec::Arr(TMidiMessageIndex AIndex) const
{
  switch (AIndex) {
  case 0: return Status;
  case 1: return Data1;
  case 2: return Data2;
  default: return XXXUnusedXXX;
  }
}

constexpr uint8_t& TMidiMessageRec::Arr(TMidiMessageIndex AIndex)
{
  switch (AIndex) {
  case 0: return Status;
  case 1: return Data1;
  case 2: return Data2;
  default: return XXXUnusedXXX;
  }
}

struct TTimedMidiMessageRec {
  TMachineTick T = 0;
  TMidiMessageRec MMR;

  friend constexpr bool operator==(const TTimedMidiMessageRec&, const TTimedMidiMessageRec&) = default;
};

// 7-bit packing. Pack drops the bits that do not fit; Unpack raises ERangeError when bit 7
// of any byte is set.
TDoubleMidiData PackDoubleMidiData(TPackedDoubleMidiData AValue);
TPackedDoubleMidiData UnpackDoubleMidiData(TDoubleMidiData AValue);
TQuadMidiData PackQuadMidiData(TPackedQuadMidiData AValue);
TPackedQuadMidiData UnpackQuadMidiData(TQuadMidiData AValue);

// Number of significant bytes (1..4) of a short message starting with AFirstByte.
int MidiMessageLength(uint8_t AFirstByte);

// Kind shown for a short message ("Note On", "Mode", "NO STATUS BYTE", ...).
QString MidiMessageKindName(const TMidiMessageRec& AMessage);
// Kind shown for a message that arrived as System Exclusive.
QString SysExKindName(bool AInvalid);

// Order of channel messages on the same tick: Data1, then Data2 for the kinds that have one
// (decided by A's status), then Status. Returns -1, 0 or 1.
int CompareMidiMessages(const TMidiMessageRec& A, const TMidiMessageRec& B);

// Names of controllers 0..127; unnamed numbers are "Undefined".
const std::array<QString, 128>& ControllerNames();
// "  7: Channel Volume". Raises ERangeError above 127.
QString ControllerText(TMidiData AController);

// Root of every MIDI error (devices, SysEx); the MIDI error log recognises errors by it.
class EMidi : public EError {
public:
  using EError::EError;
};

} // namespace kelvaro
