/*
 * A dialog for the keyboard's velocity options: note-on velocities at the top and bottom of a key,
 * whether notes end with Note Off or with Note On at velocity 0, and the note-off velocities. Run
 * loads the options, shows the dialog modally, and writes the fields back only when OK closes it.
 * The note-off fields and their labels are enabled only while the Note Off choice is checked. This
 * is updated on each click in the radio group and at the end of Load.
 */
#include "controls/integer_up_down_edit.h"
#include "windows/senders/midi_keyboard_window.h"

#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

namespace kelvaro {

namespace {

TIntegerUpDownEdit* VelocityField(QWidget* AParent, int AMin)
{
  auto* field = new TIntegerUpDownEdit(AParent);
  // AMin is both the lowest value and the starting value; callers pass 1 for note-on fields and 0
  // for note-off fields.
  field->ChangeAll(AMin, 127, 0, nullptr, AMin);
  const int unit = QFontMetrics(field->font()).height();
  // The size scales with the font: a font 13 pixels high gives a field 66 by 22.
  field->setFixedSize(unit * 66 / 13, unit * 22 / 13);
  return field;
}

} // namespace

TMidiKeyboardOptionsDialog::TMidiKeyboardOptionsDialog(QWidget* AParent) : QDialog(AParent)
{
  setWindowTitle(QStringLiteral("MIDI keyboard: velocity options"));

  auto* onGroup = new QGroupBox(QStringLiteral("Note O&n messages"), this);
  FTopNoteOnVelocityEdit = VelocityField(onGroup, 1);
  FBottomNoteOnVelocityEdit = VelocityField(onGroup, 1);
  auto* onLayout = new QGridLayout(onGroup);
  auto* topOnLabel = new QLabel(QStringLiteral("Velocity at top of key"), onGroup);
  topOnLabel->setBuddy(FTopNoteOnVelocityEdit->Edit());
  onLayout->addWidget(topOnLabel, 0, 0);
  onLayout->addWidget(FTopNoteOnVelocityEdit, 0, 1);
  onLayout->addWidget(new QLabel(QStringLiteral("Velocity at bottom of key"), onGroup), 1, 0);
  onLayout->addWidget(FBottomNoteOnVelocityEdit, 1, 1);

  auto* switchGroup = new QGroupBox(QStringLiteral("&Switch notes off"), this);
  // The group is a QObject parented to the dialog, not a widget. Id 0 is Note Off and id 1 is Note
  // On with velocity 0; Load and Store map NoteOffAsNoteOn to id 1.
  FNoteOffAsNoteOnRadioGroup = new QButtonGroup(this);
  auto* switchLayout = new QVBoxLayout(switchGroup);
  const QString captions[2] = {QStringLiteral("Note Off"), QStringLiteral("Note On with Velocity 0")};
  for (int i = 0; i < 2; ++i) {
    auto* button = new QRadioButton(captions[i], switchGroup);
    FNoteOffAsNoteOnRadioGroup->addButton(button, i);
    switchLayout->addWidget(button);
  }

  auto* offGroup = new QGroupBox(QStringLiteral("Note Off messages"), this);
  FTopNoteOffVelocityEdit = VelocityField(offGroup, 0);
  FBottomNoteOffVelocityEdit = VelocityField(offGroup, 0);
  FTopNoteOffLabel = new QLabel(QStringLiteral("Velocity at top of key"), offGroup);
  FBottomNoteOffLabel = new QLabel(QStringLiteral("Velocity at bottom of key"), offGroup);
  auto* offLayout = new QGridLayout(offGroup);
  offLayout->addWidget(FTopNoteOffLabel, 0, 0);
  offLayout->addWidget(FTopNoteOffVelocityEdit, 0, 1);
  offLayout->addWidget(FBottomNoteOffLabel, 1, 0);
  offLayout->addWidget(FBottomNoteOffVelocityEdit, 1, 1);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(onGroup);
  layout->addWidget(switchGroup);
  layout->addWidget(offGroup);
  layout->addWidget(buttons);
  // The dialog is kept at its size hint and cannot be resized.
  layout->setSizeConstraint(QLayout::SetFixedSize);

  // idClicked comes only from clicks, not from setChecked, so Load calls the handler itself.
  connect(FNoteOffAsNoteOnRadioGroup, &QButtonGroup::idClicked, this, [this] { NoteOffAsNoteOnRadioGroupClick(); });
}

void TMidiKeyboardOptionsDialog::Load(const TMidiKeyboardOptions& AOptions)
{
  FTopNoteOnVelocityEdit->SetValue(AOptions.TopNoteOnVelocity);
  FBottomNoteOnVelocityEdit->SetValue(AOptions.BottomNoteOnVelocity);
  FNoteOffAsNoteOnRadioGroup->button(AOptions.NoteOffAsNoteOn ? 1 : 0)->setChecked(true);
  FTopNoteOffVelocityEdit->SetValue(AOptions.TopNoteOffVelocity);
  FBottomNoteOffVelocityEdit->SetValue(AOptions.BottomNoteOffVelocity);
  // Brings the enabled state in line with the loaded choice.
  NoteOffAsNoteOnRadioGroupClick();
}

void TMidiKeyboardOptionsDialog::Store(TMidiKeyboardOptions& AOptions) const
{
  AOptions.TopNoteOnVelocity = uint8_t(FTopNoteOnVelocityEdit->Value());
  AOptions.BottomNoteOnVelocity = uint8_t(FBottomNoteOnVelocityEdit->Value());
  // With no button checked, checkedId is -1, which stores Note Off.
  AOptions.NoteOffAsNoteOn = FNoteOffAsNoteOnRadioGroup->checkedId() == 1;
  AOptions.TopNoteOffVelocity = uint8_t(FTopNoteOffVelocityEdit->Value());
  AOptions.BottomNoteOffVelocity = uint8_t(FBottomNoteOffVelocityEdit->Value());
}

void TMidiKeyboardOptionsDialog::NoteOffAsNoteOnRadioGroupClick()
{
  // With id -1 (no choice checked), the note-off widgets are disabled too.
  const bool noteOff = FNoteOffAsNoteOnRadioGroup->checkedId() == 0;
  for (QWidget* widget : {static_cast<QWidget*>(FTopNoteOffVelocityEdit), static_cast<QWidget*>(FBottomNoteOffVelocityEdit),
                          static_cast<QWidget*>(FTopNoteOffLabel), static_cast<QWidget*>(FBottomNoteOffLabel)})
    widget->setEnabled(noteOff);
}

bool TMidiKeyboardOptionsDialog::Run(TMidiKeyboardOptions& AOptions, QWidget* AParent)
{
  TMidiKeyboardOptionsDialog dialog(AParent);
  dialog.Load(AOptions);
  // On Cancel, AOptions is left untouched.
  if (dialog.exec() != QDialog::Accepted)
    return false;
  dialog.Store(AOptions);
  return true;
}

} // namespace kelvaro
