#pragma once

// What a Mackie monitor shows, without widgets: the two 56-character display lines a control
// surface host writes with its display messages, the monitor's caption, and the mapping of its
// stored appearance (fonts, colours, snapping) to what Qt draws. Main thread only.

#include "midi/midi_messages.h"

#include <QColor>
#include <QFont>
#include <QPoint>
#include <QRect>
#include <QString>

#include <array>
#include <vector>

namespace kelvaro {

class TMidiInDevice;
struct TMackieMonitorWindowSetupRec;

// Which lines a display message changed.
struct TMackieDisplayChange {
  bool Line1 = false;
  bool Line2 = false;

  bool Any() const { return Line1 || Line2; }
  friend bool operator==(const TMackieDisplayChange&, const TMackieDisplayChange&) = default;
};

// The surface's display: 112 character codes, line 1 at 0..55, line 2 at 56..111.
class TMackieDisplay {
public:
  static constexpr int LineLength = 56;
  static constexpr int TextLength = 2 * LineLength;

  TMackieDisplay() { FText.fill(' '); }

  // A whole System Exclusive message F0 00 00 66 <device 00..7F> 12 <position> <chars> F7 of at
  // least 9 bytes. Characters from the position on (0-based) replace the text; those past the
  // end are dropped. A message that is not one, a position of 112 or more, or a byte of 80h or
  // above between F0 and F7 changes nothing. A line counts as changed when the message
  // reached it, even with the characters it already had.
  TMackieDisplayChange HandleExclusiveMessage(const TDynamicByteArray& ABytes);

  // The codes as stored (0..7F), positions 0..111.
  const std::array<uint8_t, TextLength>& Text() const { return FText; }
  // A line (0 or 1) as 56 characters; codes below 20h and 7Fh show as blanks.
  QString LineText(int ALine) const;

private:
  std::array<uint8_t, TextLength> FText;
};

// "Mackie monitor N: " + the device with its enabled status, or "[None]" without one. ATag 0..3.
QString MackieMonitorCaption(int ATag, const TMidiInDevice* ADevice);

// The legend: the strip numbers 1..8 centred in 7-character cells.
QString MackieMonitorLegend();

// A stored colour as shown: 00BBGGRR is that RGB colour; FF0000nn is the system colour nn, taken
// from APalette (unknown numbers fall back to the window text colour); other high bytes keep
// the RGB of the low three bytes.
QColor MackieColorToQColor(uint32_t AColor, const QPalette& APalette);
// The stored form of an RGB colour: 00BBGGRR.
uint32_t QColorToMackieColor(const QColor& AColor);

// Font sizes that can be drawn, in points; the stored size is kept as read.
constexpr int MackieMinFontSize = 4;
constexpr int MackieMaxFontSize = 144;

// The font of the monitor's lines: the stored family when the system has it, else the system's
// fixed-pitch font; the style bits; the size clamped to 4..144 points.
QFont MackieMonitorFont(const TMackieMonitorWindowSetupRec& ASetup);
// The style bits of a font, the inverse of what MackieMonitorFont applies.
uint8_t MackieFontStyle(const QFont& AFont);

// Where a window with frame AFrame ends up when its edges come within ABuffer pixels (0..100) of
// the edges of AArea (the screen's available area; edges from inside) or of the outer edges of
// AOthers (other windows it may sit beside). Horizontal and vertical snapping are independent;
// the nearest edge wins. Returns the frame's new top-left corner.
QPoint SnapFramePosition(const QRect& AFrame, const QRect& AArea, const std::vector<QRect>& AOthers, int ABuffer);

} // namespace kelvaro
