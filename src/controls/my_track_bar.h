#pragma once

#include <QSlider>

namespace kelvaro {

// A slider whose Value grows upwards when it stands vertically, and which reports every
// change of position exactly once, whether the user or the program moved it.
//
// Position is the slider's own value. A vertical bar shows its minimum position at the top,
// so Value = Max + Min - Position reads Max at the top and Min at the bottom; the Up key and
// the wheel move the thumb up there too.
class TMyTrackBar : public QSlider {
  Q_OBJECT
public:
  explicit TMyTrackBar(QWidget* AParent = nullptr, Qt::Orientation AOrientation = Qt::Horizontal);

  int Min() const { return minimum(); }
  void SetMin(int AValue) { setMinimum(AValue); }
  int Max() const { return maximum(); }
  void SetMax(int AValue) { setMaximum(AValue); }
  int Position() const { return value(); }
  void SetPosition(int AValue) { setValue(AValue); }
  int PageSize() const { return pageStep(); }
  void SetPageSize(int AValue) { setPageStep(AValue); }
  int Frequency() const { return tickInterval(); }
  void SetFrequency(int AValue) { setTickInterval(AValue); }
  Qt::Orientation Orientation() const { return orientation(); }
  // Use this rather than setOrientation: it also turns the vertical direction round.
  void SetOrientation(Qt::Orientation AValue);
  // Tells the bars of one change handler apart.
  int Tag() const { return FTag; }
  void SetTag(int AValue) { FTag = AValue; }

  int Value() const;
  void SetValue(int AValue);

signals:
  void OnChange(QObject* ASender);

protected:
  void paintEvent(QPaintEvent* AEvent) override;

private:
  int FTag = 0;
};

} // namespace kelvaro
