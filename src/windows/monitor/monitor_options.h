#pragma once

#include <cstdint>

namespace kelvaro {

// What happens when the input message monitor's buffer is full.
enum TBufferOverflowProtocol : uint8_t { bopClear = 0, bopShift = 1, bopFreeze = 2, bopStop = 3 };

// Byte formats of the monitor's bytes column.
enum TMonitorByteBase : uint8_t { mbbHexadecimal = 0, mbbDecimal = 1, mbbBoth = 2 };

// The input message monitor's options: process-wide, persisted by the program's setup.
// Indexes of the byte formats: [0] non-System-Exclusive, [1] System Exclusive messages; then
// [0] data bytes, [1] status bytes.
struct TMidiMessageOptions {
  static constexpr uint32_t CapacityMin = 1;
  static constexpr uint32_t CapacityMax = 65536;

  uint32_t Capacity = CapacityMax; // messages kept
  uint8_t BufferOverflowProtocol = bopClear;
  bool ScrollToNewMessage = true;
  uint8_t BiggestTimeUnit = 2; // 0 milliseconds .. 4 days
  uint8_t Base[2][2] = {{mbbDecimal, mbbHexadecimal}, {mbbHexadecimal, mbbHexadecimal}};
  bool HexPrefix[2][2] = {{true, true}, {true, true}};
  // Which kinds are recorded.
  bool Note = true;
  bool NoteAftertouch = true;
  bool ControlChange = true;
  bool Mode = true;
  bool ProgramChange = true;
  bool ChannelAftertouch = true;
  bool PitchBend = true;
  bool SysEx = true;
  bool Common = true;
  bool RealTime = true;
};

TMidiMessageOptions& MidiMessageOptions();

} // namespace kelvaro
