#pragma once

// Small helpers the sender windows build their forms with: sizes that grow with the font, and
// number fields wide enough for their digits.

#include "controls/integer_up_down_edit.h"

#include <QFontMetrics>
#include <QLabel>
#include <QWidget>
#include <cmath>

namespace kelvaro {

// AValue scaled by the height of the widget's font against the 13 pixels the forms were laid
// out for.
inline int ScaledToFont(const QWidget* AWidget, int AValue)
{
  return int(std::lround(AValue * QFontMetrics(AWidget->font()).height() / 13.0));
}

// A number field of AMin..AMax holding AValue, at least wide enough for ADigits digits and the
// designed 66 pixels; in a layout it may grow to the width of its column.
inline TIntegerUpDownEdit* NewNumberField(QWidget* AParent, int64_t AMin, int64_t AMax, int64_t AValue,
                                          int ADigits = 5)
{
  auto* field = new TIntegerUpDownEdit(AParent);
  field->ChangeAll(AMin, AMax, 0, nullptr, AValue);
  const int digitsWidth = QFontMetrics(field->font()).horizontalAdvance(QString(ADigits + 1, QLatin1Char('0')));
  // The button pair and the edit's frame take about 26 pixels at 13 pixels of font height.
  field->setMinimumWidth(std::max(ScaledToFont(field, 66), digitsWidth + ScaledToFont(field, 26)));
  field->setFixedHeight(ScaledToFont(field, 22));
  return field;
}

// A label whose mnemonic focuses AField's edit.
inline QLabel* NewFieldLabel(const QString& ACaption, TIntegerUpDownEdit* AField, QWidget* AParent)
{
  auto* label = new QLabel(ACaption, AParent);
  label->setBuddy(AField->Edit());
  return label;
}

} // namespace kelvaro
