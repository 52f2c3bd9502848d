/*
 * Draws the LED bar gauge. LedRects lays out one rectangle per LED from the bottom up, and LedLit
 * decides which LEDs take their colour. TLedGauge keeps a ring of recent values whose largest
 * entry is the peak. A change of LED counts, memory length or size goes through
 * ComputeColorsAndRects, which rebuilds the colour list and rectangles and re-limits the shown
 * value and peak. SetValue and SetBackColor only mark the pixmap stale. paintEvent redraws the
 * pixmap only when it is stale or the device pixel ratio changed, then copies it to the screen.
 */
#include "windows/devices/led_gauge.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPalette>
#include <algorithm>

namespace kelvaro {

const QColor TLedGauge::GreenColor(0, 255, 0);
const QColor TLedGauge::YellowGreenColor(192, 255, 0);
const QColor TLedGauge::YellowColor(255, 255, 0);
const QColor TLedGauge::OrangeColor(255, 128, 0);
const QColor TLedGauge::RedColor(255, 0, 0);
const QColor TLedGauge::UnlitColor(128, 128, 128);

std::vector<QRect> LedRects(int AWidth, int AHeight, int ALedCount)
{
  std::vector<QRect> rects;
  if (ALedCount <= 0)
    return rects;
  // Example: a gauge 91 pixels high with 10 LEDs has pitch 90 / 10 = 9. The bottom LED starts at y
  // = 82 and is 8 high, and the top LED starts at y = 1, so row 0 stays free.
  const int pitch = (AHeight - 1) / ALedCount;
  // A gauge too small for its LEDs gets empty rectangles rather than inverted ones.
  const int width = std::max(0, AWidth - 2);
  const int height = std::max(0, pitch - 1);
  rects.reserve(ALedCount);
  for (int k = 0; k < ALedCount; ++k)
    rects.emplace_back(1, AHeight - (k + 1) * pitch, width, height);
  return rects;
}

bool LedLit(int AIndex, int AShownValue, int AShownPeak)
{
  // Example: shown value 3 and peak 7 light LEDs 0 to 2 plus LED 6. With peak equal to value, no
  // extra LED lights, and value 0 with peak 0 lights none.
  return AIndex < AShownValue || (AShownPeak > AShownValue && AIndex == AShownPeak - 1);
}

// A one-slot ring means a memory length of 0, so the peak is just the newest value.
TLedGauge::TLedGauge(QWidget* AParent)
  : QWidget(AParent), FBackColor(palette().color(QPalette::Button)), FValues(1, 0)
{
  // Every pixel comes from the bitmap.
  setAttribute(Qt::WA_OpaquePaintEvent);
  resize(100, 100);
  // Called directly because the resize above does not reach resizeEvent while the widget is
  // hidden.
  ComputeColorsAndRects();
}

void TLedGauge::SetBounds(int ALeft, int ATop, int AWidth, int AHeight)
{
  setGeometry(ALeft, ATop, AWidth, AHeight);
  ComputeColorsAndRects();
}

void TLedGauge::SetBackColor(const QColor& AValue)
{
  if (AValue == FBackColor)
    return;
  FBackColor = AValue;
  FBitmapValid = false;
  update();
}

void TLedGauge::SetLeds(TLedColor AColor, uint8_t AValue)
{
  FLeds[AColor] = AValue;
  ComputeColorsAndRects();
}

void TLedGauge::SetMemoryLength(int AValue)
{
  // A negative length is clamped to 0, so the ring always has at least one slot and the modulo in
  // SetValue never divides by zero.
  FValues.assign(size_t(std::max(0, AValue)) + 1, 0);
  FIndex = 0;
  FPeak = 0;
  ComputeColorsAndRects();
}

void TLedGauge::SetValue(uint8_t AValue)
{
  // Advancing first and then writing overwrites the oldest slot, and the peak is rescanned over
  // the whole ring.
  FIndex = (FIndex + 1) % int(FValues.size());
  FValues[FIndex] = AValue;
  FPeak = *std::max_element(FValues.begin(), FValues.end());
  // Example: with 10 LEDs a value of 12 is shown as 10.
  const int shownValue = std::min<int>(AValue, FTotalLeds);
  const int shownPeak = std::min<int>(FPeak, FTotalLeds);
  // Values above the LED count can change without any repaint, because only the drawn state is
  // compared.
  if (shownValue == FShownValue && shownPeak == FShownPeak)
    return;
  FShownValue = shownValue;
  FShownPeak = shownPeak;
  FBitmapValid = false;
  update();
}

void TLedGauge::ComputeColorsAndRects()
{
  // Indexed in TLedColor order, so group 0 (green) fills the bottom LEDs.
  static const std::array<QColor, LedColorCount> groupColors{GreenColor, YellowGreenColor, YellowColor,
                                                             OrangeColor, RedColor};
  FColors.clear();
  for (int group = 0; group < LedColorCount; ++group)
    FColors.insert(FColors.end(), FLeds[group], groupColors[group]);
  FTotalLeds = int(FColors.size());
  FRects = LedRects(width(), height(), FTotalLeds);
  // Re-limited here because the LED count may have shrunk below the stored newest value or peak.
  FShownValue = std::min<int>(Value(), FTotalLeds);
  FShownPeak = std::min<int>(FPeak, FTotalLeds);
  FBitmapValid = false;
  update();
}

void TLedGauge::resizeEvent(QResizeEvent* AEvent)
{
  QWidget::resizeEvent(AEvent);
  ComputeColorsAndRects();
}

void TLedGauge::PaintBitmap()
{
  // Marked valid before the empty-size return, so a zero-sized gauge is not retried on every
  // paint. paintEvent then skips drawing if the pixmap is still null.
  FBitmapValid = true;
  if (size().isEmpty())
    return;
  const qreal ratio = devicePixelRatioF();
  // The pixmap is sized in device pixels but given the ratio, so the painting below uses logical
  // coordinates. It is reallocated only when the physical size changes.
  if (FBitmap.size() != size() * ratio) {
    FBitmap = QPixmap(size() * ratio);
    FBitmap.setDevicePixelRatio(ratio);
  }
  QPainter painter(&FBitmap);
  // The whole area is filled because the widget is marked opaque and nothing else paints under it.
  painter.fillRect(rect(), FBackColor);
  for (int k = 0; k < FTotalLeds; ++k)
    painter.fillRect(FRects[k], LedLit(k, FShownValue, FShownPeak) ? FColors[k] : UnlitColor);
}

void TLedGauge::paintEvent(QPaintEvent* /*AEvent*/)
{
  // A ratio change, as when the window moves to another screen, forces a redraw at the new
  // resolution.
  if (!FBitmapValid || FBitmap.devicePixelRatio() != devicePixelRatioF())
    PaintBitmap();
  if (FBitmap.isNull())
    return;
  QPainter painter(this);
  painter.drawPixmap(0, 0, FBitmap);
}

} // namespace kelvaro
