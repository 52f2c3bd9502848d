#pragma once

#include "midi/midi_devices.h"
#include "shell/standard_setup.h"

#include <QString>
#include <cstdint>

namespace kelvaro {

constexpr int MackieMonitorCount = 4;

enum TCaptionSize : uint8_t { csNone = 0, csSmall = 1, csNormal = 2 };

// Font style bits.
constexpr uint8_t fsBold = 1;
constexpr uint8_t fsItalic = 2;
constexpr uint8_t fsUnderline = 4;
constexpr uint8_t fsStrikeOut = 8;

// A Mackie monitor's appearance. Colours in the stored form: lowest byte red, then green, then
// blue.
struct TMackieMonitorWindowSetupRec {
  bool StayOnTop = false;
  uint8_t CaptionSize = csNormal;
  QString FontName = QStringLiteral("Fixedsys");
  uint8_t FontStyle = 0; // fsBold | fsItalic | ...
  int32_t FontSize = 9;  // points
  uint32_t ForegroundColor = 0x00FFFFFF;
  uint32_t BackgroundColor = 0x000000FF;
  bool Legend = true;
  bool AlphaBlend = false;
  uint8_t AlphaBlendValue = 150;
  bool ScreenSnap = true;
  uint8_t SnapBuffer = 10; // pixels, 0..100
};

// One monitor's persisted state; the program's setup owns the four of them.
struct TMackieMonitorSetupRec {
  TIndexedDeviceName IndexedMidiInDeviceName; // none by default
  TSetupFormRec FormRec;
  TMackieMonitorWindowSetupRec WindowSetup;
};

} // namespace kelvaro
