/*
 * Builds the program changer form: a channel, MSB and LSB bank numbers and a program box, each
 * with its own Send button, plus three check boxes that choose what one Send button sends in turn.
 * Each send handler checks DeviceOpen itself and reads the field values at click time, so the
 * sequence sender just calls the single-message handlers. UpdateButtons ties all four Send buttons
 * to the device's open state, and the sequence button also to at least one checked box. It runs at
 * construction, on each check box click and whenever the base reports a device change.
 */
#include "windows/senders/program_change_window.h"

#include "windows/senders/sender_controls.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace kelvaro {

TMidiProgramChangeWindow::TMidiProgramChangeWindow(const TMidiOutDeviceList& AMidiOutDevices, QWidget* AParent)
  : TMidiSenderWindow(AMidiOutDevices, AParent)
{
  setWindowTitle(QStringLiteral("MIDI program changer"));

  // Holds 0..15, passed unchanged as the TMidiChannel; sized for 2 digits.
  FChannelEdit = NewNumberField(this, 0, 15, 0, 2);
  FChannelEdit->SetShift(1);
  FChannelEdit->SetValue(0);
  // Bank numbers are single data bytes, 0..127, sent unchanged as controller values.
  FMSBBankEdit = NewNumberField(this, 0, 127, 0, 3);
  FLSBBankEdit = NewNumberField(this, 0, 127, 0, 3);
  // The program box has no number range of its own here; its ProgramNumber is range-checked only
  // when sent.
  FProgramComboBox = new TMidiProgramComboBox(this);
  FSendMSBBankButton = new QPushButton(QStringLiteral("Send MSB Bank"), this);
  FSendLSBBankButton = new QPushButton(QStringLiteral("Send LSB Bank"), this);
  FSendProgramButton = new QPushButton(QStringLiteral("Send Program"), this);

  auto* fields = new QGridLayout;
  fields->addWidget(NewFieldLabel(QStringLiteral("&Channel"), FChannelEdit, this), 0, 0);
  fields->addWidget(FChannelEdit, 0, 1, Qt::AlignLeft);
  fields->addWidget(NewFieldLabel(QStringLiteral("&MSB Bank"), FMSBBankEdit, this), 1, 0);
  fields->addWidget(FMSBBankEdit, 1, 1, Qt::AlignLeft);
  fields->addWidget(FSendMSBBankButton, 1, 2);
  fields->addWidget(NewFieldLabel(QStringLiteral("&LSB Bank"), FLSBBankEdit, this), 2, 0);
  fields->addWidget(FLSBBankEdit, 2, 1, Qt::AlignLeft);
  fields->addWidget(FSendLSBBankButton, 2, 2);
  auto* programLabel = new QLabel(QStringLiteral("&Program"), this);
  // A plain QLabel, as NewFieldLabel takes only number fields; the buddy lets the "&Program"
  // mnemonic focus the box.
  programLabel->setBuddy(FProgramComboBox);
  fields->addWidget(programLabel, 3, 0);
  fields->addWidget(FProgramComboBox, 3, 1);
  fields->addWidget(FSendProgramButton, 3, 2);
  // Column 1 takes all extra width, so the program box can widen while the left-aligned number
  // fields keep their minimum width.
  fields->setColumnStretch(1, 1);

  auto* sequenceGroup = new QGroupBox(QStringLiteral("&Sequence"), this);
  auto* sequenceRow = new QHBoxLayout(sequenceGroup);
  // The caption order fixes the indexes SendSequenceButtonClick tests: 0 MSB, 1 LSB, 2 Program.
  const char* const sequenceCaptions[3] = {"MSB Bank", "LSB Bank", "Program"};
  for (size_t i = 0; i < 3; ++i) {
    FSequenceCheckBoxes[i] = new QCheckBox(QString::fromLatin1(sequenceCaptions[i]), sequenceGroup);
    // All start checked, so the sequence Send starts enabled whenever the device is open.
    FSequenceCheckBoxes[i]->setChecked(true);
    sequenceRow->addWidget(FSequenceCheckBoxes[i]);
  }
  sequenceRow->addStretch();
  FSendSequenceButton = new QPushButton(QStringLiteral("Send"), sequenceGroup);
  sequenceRow->addWidget(FSendSequenceButton);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(NewDeviceRow());
  layout->addLayout(fields);
  layout->addWidget(sequenceGroup);
  layout->setSizeConstraint(QLayout::SetFixedSize);

  // Each number before its own "Send".
  const QList<QWidget*> tabOrder{DeviceComboBox(),     FChannelEdit->Edit(), FMSBBankEdit->Edit(),
                                 FSendMSBBankButton,   FLSBBankEdit->Edit(), FSendLSBBankButton,
                                 FProgramComboBox,     FSendProgramButton,   FSequenceCheckBoxes[0],
                                 FSequenceCheckBoxes[1], FSequenceCheckBoxes[2], FSendSequenceButton};
  // Links each widget to the next in the list: 12 widgets, 11 links.
  for (qsizetype i = 1; i < tabOrder.size(); ++i)
    setTabOrder(tabOrder[i - 1], tabOrder[i]);

  // Sets the buttons for the device the base constructor already chose, before any handler exists.
  UpdateButtons();

  // Handlers after the initial values, so that nothing the window sets itself runs them.
  ConnectDeviceComboBox();
  connect(FSendMSBBankButton, &QPushButton::clicked, this, [this] { SendMSBBankButtonClick(); });
  connect(FSendLSBBankButton, &QPushButton::clicked, this, [this] { SendLSBBankButtonClick(); });
  connect(FSendProgramButton, &QPushButton::clicked, this, [this] { SendProgramButtonClick(); });
  // clicked comes from user clicks, not from setChecked, so the initial setChecked(true) never
  // reached this handler.
  for (QCheckBox* checkBox : FSequenceCheckBoxes)
    connect(checkBox, &QCheckBox::clicked, this, [this] { SequenceCheckBoxClick(); });
  connect(FSendSequenceButton, &QPushButton::clicked, this, [this] { SendSequenceButtonClick(); });
}

// The base calls this after the chosen device or the device list changes; only enabled states
// depend on it here.
void TMidiProgramChangeWindow::DevicesChanged()
{
  UpdateButtons();
}

void TMidiProgramChangeWindow::SendMSBBankButtonClick()
{
  // With no open device the click does nothing.
  if (DeviceOpen())
    MidiOutDevice()->SendControlChange(TMidiChannel(FChannelEdit->Value()), 0, TMidiData(FMSBBankEdit->Value()));
}

void TMidiProgramChangeWindow::SendLSBBankButtonClick()
{
  // Controller 32 carries the bank LSB on the same channel as the MSB.
  if (DeviceOpen())
    MidiOutDevice()->SendControlChange(TMidiChannel(FChannelEdit->Value()), 32, TMidiData(FLSBBankEdit->Value()));
}

void TMidiProgramChangeWindow::SendProgramButtonClick()
{
  const int program = FProgramComboBox->ProgramNumber();
  // A program number outside 0..127 sends nothing, even with the device open.
  if (DeviceOpen() && program >= 0 && program <= 127)
    MidiOutDevice()->SendProgramChange(TMidiChannel(FChannelEdit->Value()), TMidiData(program));
}

void TMidiProgramChangeWindow::SequenceCheckBoxClick()
{
  UpdateButtons();
}

void TMidiProgramChangeWindow::SendSequenceButtonClick()
{
  // Always MSB, then LSB, then Program, whatever order the boxes were ticked in; each step repeats
  // the device check. Example: with only LSB and Program checked, controller 32 goes out, then the
  // program change.
  if (FSequenceCheckBoxes[0]->isChecked())
    SendMSBBankButtonClick();
  if (FSequenceCheckBoxes[1]->isChecked())
    SendLSBBankButtonClick();
  if (FSequenceCheckBoxes[2]->isChecked())
    SendProgramButtonClick();
}

void TMidiProgramChangeWindow::UpdateButtons()
{
  const bool open = DeviceOpen();
  for (QPushButton* button : {FSendMSBBankButton, FSendLSBBankButton, FSendProgramButton})
    button->setEnabled(open);
  bool anyChecked = false;
  for (const QCheckBox* checkBox : FSequenceCheckBoxes)
    anyChecked = anyChecked || checkBox->isChecked();
  // Example: device open and all three boxes unchecked leaves the three single Send buttons
  // enabled and the sequence Send disabled.
  FSendSequenceButton->setEnabled(open && anyChecked);
}

} // namespace kelvaro
