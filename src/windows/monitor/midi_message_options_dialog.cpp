/*
 * Builds the monitor's options dialog from group boxes of radio buttons whose ids equal the stored
 * option values, so Load and Store copy numbers straight between TMidiMessageOptions and the
 * checked ids. The four byte formats form a grid indexed by message class and byte role, each
 * group with a prefix check box that UpdatePrefixEnabled enables or disables. The constructor and
 * Run both call Load, so each run starts from the current options. accept stores them before
 * closing, and Cancel leaves them untouched. Sizes are scaled by font height against a 13-pixel
 * design.
 */
#include "windows/monitor/midi_message_options_dialog.h"

#include "controls/integer_up_down_edit.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <cmath>

namespace kelvaro {

namespace {

// AValue scaled by the height of the widget's font against the 13 pixels of the design.
int Scaled(const QWidget* AWidget, int AValue)
{
  // Example: with a 26-pixel font height, 66 becomes lround(66 × 26 / 13) = 132; a 13-pixel font
  // leaves the value unchanged.
  return int(std::lround(AValue * QFontMetrics(AWidget->font()).height() / 13.0));
}

// A group box of radio buttons, their ids 0.. in order.
QGroupBox* RadioGroup(const QString& ATitle, const QStringList& ACaptions, QButtonGroup*& AGroup, QWidget* AParent,
                      bool AHorizontal = false)
{
  auto* box = new QGroupBox(ATitle, AParent);
  // Casting to the common base lets the conditional pick either layout type.
  QBoxLayout* layout = AHorizontal ? static_cast<QBoxLayout*>(new QHBoxLayout(box)) : new QVBoxLayout(box);
  // The group is parented to the box, so Qt deletes it along with the box.
  AGroup = new QButtonGroup(box);
  for (int i = 0; i < ACaptions.size(); ++i) {
    auto* button = new QRadioButton(ACaptions[i], box);
    // Ids follow caption order, starting at 0; Load and Store rely on this mapping.
    AGroup->addButton(button, i);
    layout->addWidget(button);
  }
  if (AHorizontal)
    layout->addStretch();
  return box;
}

void Check(QButtonGroup* AGroup, int AId)
{
  // An id with no button, such as an out-of-range stored value, leaves the group's current check
  // as it was.
  if (QAbstractButton* button = AGroup->button(AId))
    button->setChecked(true);
}

} // namespace

TMidiMessageOptionsDialog::TMidiMessageOptionsDialog(QWidget* AParent, TMidiMessageOptions& AOptions)
    : QDialog(AParent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                         Qt::WindowCloseButtonHint),
      FOptions(AOptions)
{
  setWindowTitle(QStringLiteral("MIDI input messages: options"));

  auto* sizeLabel = new QLabel(QStringLiteral("&Buffer size"), this);
  FBufferSizeEdit = new TIntegerUpDownEdit(this);
  FBufferSizeEdit->ChangeAll(TMidiMessageOptions::CapacityMin, TMidiMessageOptions::CapacityMax, 0, nullptr,
                             TMidiMessageOptions::CapacityMax);
  FBufferSizeEdit->setFixedSize(Scaled(this, 66), Scaled(this, 22));
  // The buddy is the inner edit, so the &B shortcut focuses the field that takes the typing.
  sizeLabel->setBuddy(FBufferSizeEdit->Edit());
  auto* sizeRow = new QHBoxLayout;
  sizeRow->addWidget(sizeLabel);
  sizeRow->addWidget(FBufferSizeEdit);
  sizeRow->addStretch();

  // Store writes the checked id straight into BufferOverflowProtocol, so the captions must stay in
  // the order of the protocol values.
  QGroupBox* protocolBox =
    RadioGroup(QStringLiteral("Buffer overflow &protocol"),
               {QStringLiteral("Clear"), QStringLiteral("Shift"), QStringLiteral("Freeze"), QStringLiteral("Stop")},
               FProtocolGroup, this);
  FScrollCheckBox = new QCheckBox(QStringLiteral("&Scroll to new message"), this);
  // The checked id is stored as BiggestTimeUnit, so "ms" is 0 and each later caption adds a larger
  // unit.
  QGroupBox* timeBox = RadioGroup(QStringLiteral("Time format"),
                                  {QStringLiteral("ms"), QStringLiteral("sec.ms"), QStringLiteral("min:sec.ms"),
                                   QStringLiteral("hrs:min:sec.ms"), QStringLiteral("days:hrs:min:sec.ms")},
                                  FTimeFormatGroup, this);

  auto* bytesBox = new QGroupBox(QStringLiteral("Byte formats"), this);
  auto* bytesLayout = new QVBoxLayout(bytesBox);
  const QString classTitles[2] = {QStringLiteral("&Non-System Exclusive messages"),
                                  QStringLiteral("S&ystem Exclusive messages")};
  for (int messageClass = 0; messageClass < 2; ++messageClass) {
    auto* classBox = new QGroupBox(classTitles[messageClass], bytesBox);
    auto* classLayout = new QHBoxLayout(classBox);
    // Status bytes first, as a message starts with one.
    for (const int role : {1, 0}) {
      auto* roleBox = new QGroupBox(role == 1 ? QStringLiteral("Status bytes") : QStringLiteral("Data bytes"), classBox);
      auto* roleLayout = new QVBoxLayout(roleBox);
      roleLayout->addWidget(RadioGroup(QStringLiteral("Format"),
                                       {QStringLiteral("Hexadecimal"), QStringLiteral("Decimal"), QStringLiteral("Both")},
                                       FFormatGroups[messageClass][role], roleBox));
      FPrefixCheckBoxes[messageClass][role] = new QCheckBox(QStringLiteral("Hexadecimal prefix ($)"), roleBox);
      roleLayout->addWidget(FPrefixCheckBoxes[messageClass][role]);
      classLayout->addWidget(roleBox);
      // A toggle in any of the four groups rechecks all four prefix boxes.
      connect(FFormatGroups[messageClass][role], &QButtonGroup::idToggled, this, [this] { UpdatePrefixEnabled(); });
    }
    bytesLayout->addWidget(classBox);
  }

  FOKButton = new QPushButton(QStringLiteral("OK"), this);
  FCancelButton = new QPushButton(QStringLiteral("Cancel"), this);
  FOKButton->setDefault(true);
  // Each button is scaled by its own font.
  for (QPushButton* button : {FOKButton, FCancelButton})
    button->setMinimumWidth(Scaled(button, 75));
  connect(FOKButton, &QPushButton::clicked, this, &QDialog::accept);
  connect(FCancelButton, &QPushButton::clicked, this, &QDialog::reject);
  auto* buttonRow = new QHBoxLayout;
  buttonRow->addStretch();
  buttonRow->addWidget(FOKButton);
  buttonRow->addWidget(FCancelButton);

  auto* left = new QVBoxLayout;
  left->addLayout(sizeRow);
  left->addWidget(protocolBox);
  left->addWidget(FScrollCheckBox);
  left->addWidget(timeBox);
  left->addStretch();
  auto* columns = new QHBoxLayout;
  columns->addLayout(left);
  columns->addWidget(bytesBox);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(columns);
  layout->addLayout(buttonRow);
  // SetFixedSize gives the dialog exactly its layout's size hint, in line with the fixed-size
  // window hint.
  layout->setSizeConstraint(QLayout::SetFixedSize);

  Load();
}

bool TMidiMessageOptionsDialog::Run()
{
  // Reloading here discards edits that a cancelled earlier run left in the controls.
  Load();
  return exec() == QDialog::Accepted;
}

void TMidiMessageOptionsDialog::Load()
{
  FBufferSizeEdit->SetValue(FOptions.Capacity);
  Check(FProtocolGroup, FOptions.BufferOverflowProtocol);
  FScrollCheckBox->setChecked(FOptions.ScrollToNewMessage);
  Check(FTimeFormatGroup, FOptions.BiggestTimeUnit);
  for (int messageClass = 0; messageClass < 2; ++messageClass)
    for (int role = 0; role < 2; ++role) {
      Check(FFormatGroups[messageClass][role], FOptions.Base[messageClass][role]);
      FPrefixCheckBoxes[messageClass][role]->setChecked(FOptions.HexPrefix[messageClass][role]);
    }
  UpdatePrefixEnabled();
}

void TMidiMessageOptionsDialog::Store()
{
  FOptions.Capacity = uint32_t(FBufferSizeEdit->Value());
  // checkedId is -1 when no button is checked. Clamping stores 0 instead of letting -1 wrap to 255
  // in uint8_t.
  FOptions.BufferOverflowProtocol = uint8_t(std::max(0, FProtocolGroup->checkedId()));
  FOptions.ScrollToNewMessage = FScrollCheckBox->isChecked();
  FOptions.BiggestTimeUnit = uint8_t(std::max(0, FTimeFormatGroup->checkedId()));
  for (int messageClass = 0; messageClass < 2; ++messageClass)
    for (int role = 0; role < 2; ++role) {
      FOptions.Base[messageClass][role] = uint8_t(std::max(0, FFormatGroups[messageClass][role]->checkedId()));
      FOptions.HexPrefix[messageClass][role] = FPrefixCheckBoxes[messageClass][role]->isChecked();
    }
}

void TMidiMessageOptionsDialog::accept()
{
  // Stored before closing, so the caller sees the new options as soon as exec returns.
  Store();
  QDialog::accept();
}

void TMidiMessageOptionsDialog::UpdatePrefixEnabled()
{
  for (int messageClass = 0; messageClass < 2; ++messageClass)
    for (int role = 0; role < 2; ++role)
      FPrefixCheckBoxes[messageClass][role]->setEnabled(FFormatGroups[messageClass][role]->checkedId() != mbbDecimal);
}

} // namespace kelvaro
