#pragma once

#include <QCursor>
#include <QString>
#include <QStringList>
#include <cstdint>

namespace kelvaro {

// How dragging with the mouse turns a knob.
enum TKnobMouseMode : uint8_t { kmmCircular = 0, kmmHorizontal = 1, kmmVertical = 2 };

// The persisted mouse behaviour of knobs. The setup registers the two fields under the keys
// below, with these ranges and defaults.
struct TKnobSettings {
  static constexpr uint8_t MouseModeMin = 0;
  static constexpr uint8_t MouseModeMax = 2;
  static constexpr uint8_t MouseModeDefault = kmmCircular;
  static constexpr uint16_t MousePixelsMin = 2;
  static constexpr uint16_t MousePixelsMax = 999;
  static constexpr uint16_t MousePixelsDefault = 50;

  uint8_t MouseMode = MouseModeDefault;        // TKnobMouseMode
  uint16_t MousePixels = MousePixelsDefault;   // pixel range of the horizontal and vertical modes
};

inline const QString KnobMouseModeKey = QStringLiteral("KnobMouseMode");
inline const QString KnobMousePixelsKey = QStringLiteral("KnobMousePixels");

// The program's one set of knob settings.
TKnobSettings& KnobSettings();

class TSetup;

// Registers "KnobMouseMode" and "KnobMousePixels" for KnobSettings() with ASetup, in group 0
// (options written to setup files).
void AddKnobSetupItems(TSetup& ASetup);

// Captions of the mouse modes, indexed by TKnobMouseMode, and of the pixel range.
QStringList KnobMouseModeCaptions();
QString KnobPixelRangeCaption();

// Custom cursor numbers of the three knob cursors.
constexpr int CircularKnobCursor = 1;
constexpr int HorizontalKnobCursor = 2;
constexpr int VerticalKnobCursor = 3;

// The program's knob cursor resources, in cursor number order.
QStringList KnobCursorResources();

// Loads the cursors from AResources (one per cursor number, in order) and registers them as
// custom cursors 1, 2, 3. One that cannot be loaded is reported as "Error: cannot find knob
// cursor " + its number; the others are loaded all the same.
void LoadKnobCursors(const QStringList& AResources = KnobCursorResources());

// A registered knob cursor; the arrow cursor for a number with nothing registered.
QCursor KnobCursor(int ANumber);
bool KnobCursorRegistered(int ANumber);

} // namespace kelvaro
