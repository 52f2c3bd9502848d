#include "controls/my_track_bar.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionSlider>
#include <algorithm>
#include <cstdint>
#include <limits>

namespace kelvaro {

namespace {

// Max + Min - AValue; a result beyond int is clamped, and the slider clamps it into its range.
int Mirror(int AMin, int AMax, int AValue)
{
  const int64_t mirrored = int64_t(AMax) + AMin - AValue;
  return int(std::clamp<int64_t>(mirrored, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

} // namespace

TMyTrackBar::TMyTrackBar(QWidget* AParent, Qt::Orientation AOrientation) : QSlider(AOrientation, AParent)
{
  setRange(0, 10);
  setPageStep(2);
  setTickInterval(1);
  setTickPosition(QSlider::TicksBelow);
  SetOrientation(AOrientation);
  // valueChanged comes once per change of position, from dragging, keys, wheel and setters
  // alike, and never for an unchanged one.
  connect(this, &QSlider::valueChanged, this, [this] { emit OnChange(this); });
}

void TMyTrackBar::SetOrientation(Qt::Orientation AValue)
{
  setOrientation(AValue);
  const bool vertical = AValue == Qt::Vertical;
  setInvertedAppearance(vertical);
  setInvertedControls(vertical);
}

int TMyTrackBar::Value() const
{
  return orientation() == Qt::Vertical ? Mirror(minimum(), maximum(), value()) : value();
}

void TMyTrackBar::SetValue(int AValue)
{
  setValue(orientation() == Qt::Vertical ? Mirror(minimum(), maximum(), AValue) : AValue);
}

void TMyTrackBar::paintEvent(QPaintEvent* AEvent)
{
  if (orientation() != Qt::Vertical) {
    QSlider::paintEvent(AEvent);
    return;
  }
  // Drawn as the mirror image of a bar with its minimum at the bottom: the thumb stays where
  // it is, but styles that fill the groove from the minimum end fill it from the bottom, the
  // way Value grows.
  QStyleOptionSlider option;
  initStyleOption(&option);
  option.upsideDown = !option.upsideDown;
  option.sliderPosition = Mirror(minimum(), maximum(), option.sliderPosition);
  option.sliderValue = Mirror(minimum(), maximum(), option.sliderValue);
  option.subControls = QStyle::SC_SliderGroove | QStyle::SC_SliderHandle;
  if (tickPosition() != QSlider::NoTicks)
    option.subControls |= QStyle::SC_SliderTickmarks;
  const QRect thumb = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
  if (isSliderDown()) {
    option.activeSubControls = QStyle::SC_SliderHandle;
    option.state |= QStyle::State_Sunken;
  } else if (underMouse() && thumb.contains(mapFromGlobal(QCursor::pos()))) {
    option.activeSubControls = QStyle::SC_SliderHandle;
  }
  QPainter painter(this);
  style()->drawComplexControl(QStyle::CC_Slider, &option, &painter, this);
}

} // namespace kelvaro
