#pragma once

#include <QColor>
#include <QPixmap>
#include <QRect>
#include <QWidget>
#include <array>
#include <cstdint>
#include <vector>

namespace kelvaro {

// The rectangle of each of ALedCount LEDs in a gauge of AWidth x AHeight pixels, bottom LED
// first. The pitch is (AHeight - 1) div ALedCount; one pixel stays free between LEDs, at the
// top and at both sides. Empty for no LEDs.
std::vector<QRect> LedRects(int AWidth, int AHeight, int ALedCount);

// Whether LED AIndex (0 = bottom) is drawn in its own colour rather than grey, for a shown
// value and peak already limited to the LED count: the LEDs below the value, and the peak's
// own LED when the peak stands above the value.
bool LedLit(int AIndex, int AShownValue, int AShownPeak);

// A vertical bar of LEDs in five colour groups, green at the bottom to red at the top, that
// shows the newest value and the peak of the last MemoryLength() + 1 values. It repaints only
// when what it shows changes, and draws through an off-screen pixmap so it never flickers.
class TLedGauge : public QWidget {
  Q_OBJECT
public:
  enum TLedColor { lcGreen, lcYellowGreen, lcYellow, lcOrange, lcRed };
  static constexpr int LedColorCount = 5;

  static const QColor GreenColor;       // RGB(0,255,0)
  static const QColor YellowGreenColor; // RGB(192,255,0)
  static const QColor YellowColor;      // RGB(255,255,0)
  static const QColor OrangeColor;      // RGB(255,128,0)
  static const QColor RedColor;         // RGB(255,0,0)
  static const QColor UnlitColor;       // RGB(128,128,128)

  // Button-face background, two LEDs of each colour, a single value, 100 x 100 until placed.
  explicit TLedGauge(QWidget* AParent = nullptr);

  // Recomputes the LEDs at once: a hidden widget gets its resize event only when shown.
  void SetBounds(int ALeft, int ATop, int AWidth, int AHeight);

  QColor BackColor() const { return FBackColor; }
  void SetBackColor(const QColor& AValue);

  int LedsGreen() const { return FLeds[lcGreen]; }
  void SetLedsGreen(uint8_t AValue) { SetLeds(lcGreen, AValue); }
  int LedsYellowGreen() const { return FLeds[lcYellowGreen]; }
  void SetLedsYellowGreen(uint8_t AValue) { SetLeds(lcYellowGreen, AValue); }
  int LedsYellow() const { return FLeds[lcYellow]; }
  void SetLedsYellow(uint8_t AValue) { SetLeds(lcYellow, AValue); }
  int LedsOrange() const { return FLeds[lcOrange]; }
  void SetLedsOrange(uint8_t AValue) { SetLeds(lcOrange, AValue); }
  int LedsRed() const { return FLeds[lcRed]; }
  void SetLedsRed(uint8_t AValue) { SetLeds(lcRed, AValue); }
  int TotalLeds() const { return FTotalLeds; }

  // Values remembered besides the newest; setting it forgets every value.
  int MemoryLength() const { return int(FValues.size()) - 1; }
  void SetMemoryLength(int AValue);

  // The newest value. Setting one pushes it into the memory.
  uint8_t Value() const { return FValues[FIndex]; }
  void SetValue(uint8_t AValue);
  // The largest remembered value.
  uint8_t Peak() const { return FPeak; }
  // Value and peak limited to the LED count, as drawn.
  int ShownValue() const { return FShownValue; }
  int ShownPeak() const { return FShownPeak; }

  // Bottom LED first.
  const std::vector<QColor>& Colors() const { return FColors; }
  const std::vector<QRect>& Rects() const { return FRects; }

protected:
  void paintEvent(QPaintEvent* AEvent) override;
  void resizeEvent(QResizeEvent* AEvent) override;

private:
  void SetLeds(TLedColor AColor, uint8_t AValue);
  void ComputeColorsAndRects();
  // Draws the LEDs into FBitmap.
  void PaintBitmap();

  QColor FBackColor;
  std::array<uint8_t, LedColorCount> FLeds{2, 2, 2, 2, 2};
  int FTotalLeds = 10; // sum of FLeds; wider than a byte, so five full groups still add up
  std::vector<QColor> FColors;
  std::vector<QRect> FRects;
  std::vector<uint8_t> FValues; // ring of the newest values
  int FIndex = 0;               // ring position of the newest value
  uint8_t FPeak = 0;
  int FShownValue = 0;
  int FShownPeak = 0;
  QPixmap FBitmap;
  bool FBitmapValid = false;
};

} // namespace kelvaro
