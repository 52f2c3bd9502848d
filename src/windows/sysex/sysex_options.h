#pragma once

#include <cstdint>

namespace kelvaro {

// The System Exclusive window's options: process-wide, persisted by the program's setup.
struct TMidiSysExOptions {
  static constexpr uint16_t DelayMax = 1000;

  uint16_t Delay = 0; // milliseconds after each sent message, 0..1000
  bool MidiPanel = true;
  bool ProbePanel = true;
  bool Toolbar = true;
  bool FixedVertLine = true;
  bool FixedHorzLine = true;
  bool VertLine = true;
  bool HorzLine = true;
  bool HexLength = true;
  bool ShowDecimal = false;
  bool ShowHexadecimal = true;
  bool ShowBinary = false;
  bool ShowChar = false;
  bool RowSelect = false;
  bool ScrollToNewMessage = true;
  uint32_t HighlightColor = 0x0000FFFF; // lowest byte red, then green, then blue: yellow
  bool AutocorrectProbeChecksum = true;
  bool AddProbeToList = true;
  bool AutocorrectGridChecksum = true;
};

TMidiSysExOptions& MidiSysExOptions();

} // namespace kelvaro
