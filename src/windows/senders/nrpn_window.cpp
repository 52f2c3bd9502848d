/*
 * Builds the (N)RPN sender window, keeps each 14-bit number's whole field in step with its two
 * 7-bit half fields, and passes the chosen flags to SendParameterMessages. FUserChange gates the
 * four change handlers. It stays false while the constructor sets the initial values, and while a
 * handler or the hex switch writes the sibling fields, so one write does not echo back into
 * another. UpdateButtons enables the send buttons only while the device is open, and the sequence
 * button only when at least one of its boxes is also checked.
 */
#include "windows/senders/nrpn_window.h"

#include "windows/senders/sender_controls.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace kelvaro {

TMidiNRPNWindow::TMidiNRPNWindow(const TMidiOutDeviceList& AMidiOutDevices, QWidget* AParent)
  : TMidiSenderWindow(AMidiOutDevices, AParent)
{
  setWindowTitle(QStringLiteral("(N)RPN messages"));

  FChannelEdit = NewNumberField(this, 0, 15, 0, 2);
  FChannelEdit->SetShift(1);
  FChannelEdit->SetValue(0);
  auto* typeGroup = new QGroupBox(QStringLiteral("&Type"), this);
  FNRPNRadioButton = new QRadioButton(QStringLiteral("NRPN"), typeGroup);
  FRPNRadioButton = new QRadioButton(QStringLiteral("RPN"), typeGroup);
  FNRPNRadioButton->setChecked(true);
  auto* typeRow = new QHBoxLayout(typeGroup);
  typeRow->addWidget(FNRPNRadioButton);
  typeRow->addWidget(FRPNRadioButton);

  FParameterEdit = NewNumberField(this, 0, 16383, 0, 5);
  FParameterMSBEdit = NewNumberField(this, 0, 127, 0, 3);
  FParameterLSBEdit = NewNumberField(this, 0, 127, 0, 3);
  FValueEdit = NewNumberField(this, 0, 16383, 0, 5);
  FValueMSBEdit = NewNumberField(this, 0, 127, 0, 3);
  FValueLSBEdit = NewNumberField(this, 0, 127, 0, 3);
  for (QPushButton*& button : FSendButtons)
    button = new QPushButton(QStringLiteral("Send"), this);

  auto* numbers = new QGridLayout;
  numbers->setHorizontalSpacing(ScaledToFont(this, 6));
  // AFirstButton is the row's whole-number button, and the next two enum entries are taken as its
  // MSB and LSB buttons. For example, Value (3) takes buttons 3, 4 and 5, so the order of
  // TParameterButton must keep each whole button followed by its MSB and LSB buttons.
  auto addNumberRow = [&](int ARow, const QString& ACaption, TIntegerUpDownEdit* AWhole, TIntegerUpDownEdit* AMSB,
                          TIntegerUpDownEdit* ALSB, TParameterButton AFirstButton) {
    const int first = int(AFirstButton);
    numbers->addWidget(NewFieldLabel(ACaption, AWhole, this), ARow, 0);
    numbers->addWidget(AWhole, ARow, 1);
    numbers->addWidget(FSendButtons[size_t(first)], ARow, 2);
    numbers->addItem(new QSpacerItem(ScaledToFont(this, 12), 1), ARow, 3);
    numbers->addWidget(NewFieldLabel(QStringLiteral("MSB"), AMSB, this), ARow, 4);
    numbers->addWidget(AMSB, ARow, 5);
    numbers->addWidget(FSendButtons[size_t(first + 1)], ARow, 6);
    numbers->addItem(new QSpacerItem(ScaledToFont(this, 12), 1), ARow, 7);
    numbers->addWidget(NewFieldLabel(QStringLiteral("LSB"), ALSB, this), ARow, 8);
    numbers->addWidget(ALSB, ARow, 9);
    numbers->addWidget(FSendButtons[size_t(first + 2)], ARow, 10);
  };
  addNumberRow(0, QStringLiteral("&Parameter"), FParameterEdit, FParameterMSBEdit, FParameterLSBEdit,
               TParameterButton::Parameter);
  addNumberRow(1, QStringLiteral("&Value"), FValueEdit, FValueMSBEdit, FValueLSBEdit, TParameterButton::Value);

  auto* sequenceGroup = new QGroupBox(QStringLiteral("&Sequence"), this);
  auto* sequenceRow = new QHBoxLayout(sequenceGroup);
  const char* const sequenceCaptions[4] = {"Parameter: MSB", "Parameter: LSB", "Value: MSB", "Value: LSB"};
  for (size_t i = 0; i < 4; ++i) {
    FSequenceCheckBoxes[i] = new QCheckBox(QString::fromLatin1(sequenceCaptions[i]), sequenceGroup);
    FSequenceCheckBoxes[i]->setChecked(true);
    sequenceRow->addWidget(FSequenceCheckBoxes[i]);
  }
  sequenceRow->addStretch();
  // The sequence button is created with the window as parent like the other six. Reparenting it
  // puts it inside the group's frame, beside the check boxes whose choice it sends.
  QPushButton*& sequenceButton = FSendButtons[size_t(TParameterButton::Sequence)];
  sequenceButton->setParent(sequenceGroup);
  sequenceRow->addWidget(sequenceButton);

  FHexCheckBox = new QCheckBox(QStringLiteral("&Hexadecimal format"), this);

  auto* channelRow = new QHBoxLayout;
  channelRow->addWidget(NewFieldLabel(QStringLiteral("&Channel"), FChannelEdit, this));
  channelRow->addWidget(FChannelEdit);
  channelRow->addSpacing(ScaledToFont(this, 12));
  channelRow->addWidget(typeGroup);
  channelRow->addStretch();

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(NewDeviceRow());
  layout->addLayout(channelRow);
  layout->addLayout(numbers);
  layout->addWidget(sequenceGroup);
  layout->addWidget(FHexCheckBox);
  layout->setSizeConstraint(QLayout::SetFixedSize);

  // Row by row, each number before its own "Send".
  QList<QWidget*> tabOrder{DeviceComboBox(), FChannelEdit->Edit(), FNRPNRadioButton, FRPNRadioButton};
  // The field order matches button indices 0..5, so the loop below pairs each field with its own
  // "Send", e.g. fields[1] with the ParameterMSB button.
  const TIntegerUpDownEdit* fields[6] = {FParameterEdit, FParameterMSBEdit, FParameterLSBEdit,
                                         FValueEdit,     FValueMSBEdit,     FValueLSBEdit};
  for (size_t i = 0; i < 6; ++i)
    tabOrder << fields[i]->Edit() << FSendButtons[i];
  for (QCheckBox* checkBox : FSequenceCheckBoxes)
    tabOrder << checkBox;
  tabOrder << FSendButtons[size_t(TParameterButton::Sequence)] << FHexCheckBox;
  // Chains each widget to the next, so Tab walks the list in order.
  for (qsizetype i = 1; i < tabOrder.size(); ++i)
    setTabOrder(tabOrder[i - 1], tabOrder[i]);

  // Sets the buttons for the device state at creation; later changes reach UpdateButtons through
  // DevicesChanged and SequenceCheckBoxClick.
  UpdateButtons();

  // Handlers after the initial values, so that nothing the window sets itself runs them.
  ConnectDeviceComboBox();
  connect(FParameterEdit, &TIntegerUpDownEdit::OnChange, this, [this] { ParameterEditChange(); });
  connect(FParameterMSBEdit, &TIntegerUpDownEdit::OnChange, this, [this] { ParameterSectionChanged(); });
  connect(FParameterLSBEdit, &TIntegerUpDownEdit::OnChange, this, [this] { ParameterSectionChanged(); });
  connect(FValueEdit, &TIntegerUpDownEdit::OnChange, this, [this] { ValueEditChange(); });
  connect(FValueMSBEdit, &TIntegerUpDownEdit::OnChange, this, [this] { ValueSectionChanged(); });
  connect(FValueLSBEdit, &TIntegerUpDownEdit::OnChange, this, [this] { ValueSectionChanged(); });
  for (size_t i = 0; i < FSendButtons.size(); ++i)
    connect(FSendButtons[i], &QPushButton::clicked, this, [this, i] { Send(TParameterButton(i)); });
  for (QCheckBox* checkBox : FSequenceCheckBoxes)
    connect(checkBox, &QCheckBox::clicked, this, [this] { SequenceCheckBoxClick(); });
  connect(FHexCheckBox, &QCheckBox::clicked, this, [this] { HexCheckBoxClick(); });
  // From here on, edits made in the fields run the sync handlers.
  FUserChange = true;
}

void TMidiNRPNWindow::DevicesChanged()
{
  UpdateButtons();
}

// Splits the whole number into its halves, e.g. 300 gives MSB 300 >> 7 = 2 and LSB 300 & 127 = 44.
// The flag is cleared first, so the half fields' handlers return at once instead of rebuilding the
// whole number.
void TMidiNRPNWindow::ParameterEditChange()
{
  if (!FUserChange)
    return;
  FUserChange = false;
  const auto whole = TPackedDoubleMidiData(FParameterEdit->Value());
  FParameterMSBEdit->SetValue(ParameterMSB(whole));
  FParameterLSBEdit->SetValue(ParameterLSB(whole));
  FUserChange = true;
}

// Rebuilds the whole number from the halves, e.g. MSB 2 and LSB 44 give 2 * 128 + 44 = 300,
// without triggering the split in ParameterEditChange.
void TMidiNRPNWindow::ParameterSectionChanged()
{
  if (!FUserChange)
    return;
  FUserChange = false;
  FParameterEdit->SetValue(
    ParameterWhole(TMidiData(FParameterMSBEdit->Value()), TMidiData(FParameterLSBEdit->Value())));
  FUserChange = true;
}

void TMidiNRPNWindow::ValueEditChange()
{
  if (!FUserChange)
    return;
  FUserChange = false;
  const auto whole = TPackedDoubleMidiData(FValueEdit->Value());
  FValueMSBEdit->SetValue(ParameterMSB(whole));
  FValueLSBEdit->SetValue(ParameterLSB(whole));
  FUserChange = true;
}

void TMidiNRPNWindow::ValueSectionChanged()
{
  if (!FUserChange)
    return;
  FUserChange = false;
  FValueEdit->SetValue(ParameterWhole(TMidiData(FValueMSBEdit->Value()), TMidiData(FValueLSBEdit->Value())));
  FUserChange = true;
}

void TMidiNRPNWindow::SequenceCheckBoxClick()
{
  UpdateButtons();
}

// Switches all six number fields between decimal and hex; in hex, whole numbers get at least four
// digits and halves at least two, e.g. 16383 as 3FFF and 127 as 7F. The previous flag is restored
// rather than forced to true.
void TMidiNRPNWindow::HexCheckBoxClick()
{
  const bool hex = FHexCheckBox->isChecked();
  const bool userChange = FUserChange;
  FUserChange = false; // a new base re-shows the same values
  for (TIntegerUpDownEdit* whole : {FParameterEdit, FValueEdit}) {
    whole->SetBase(hex ? Base16 : Base10);
    whole->SetMinDigits(hex ? 4 : 0);
  }
  for (TIntegerUpDownEdit* half : {FParameterMSBEdit, FParameterLSBEdit, FValueMSBEdit, FValueLSBEdit}) {
    half->SetBase(hex ? Base16 : Base10);
    half->SetMinDigits(hex ? 2 : 0);
  }
  FUserChange = userChange;
}

void TMidiNRPNWindow::Send(TParameterButton AButton)
{
  // A field button gives fixed flags, e.g. Parameter sends the first two control changes. The
  // sequence button gives the check boxes' choice; with nothing chosen, nothing is sent.
  const TParameterFlags flags = ParameterButtonFlags(AButton, SequenceFlags());
  if (!flags.Any())
    return;
  // The parameter and value are read from the whole fields, which the sync handlers keep equal to
  // the halves. A missing or closed device makes this send nothing.
  SendParameterMessages(MidiOutDevice(), FRPNRadioButton->isChecked() ? TParameterType::RPN : TParameterType::NRPN,
                        TMidiChannel(FChannelEdit->Value()), TPackedDoubleMidiData(FParameterEdit->Value()),
                        TPackedDoubleMidiData(FValueEdit->Value()), flags);
}

// Box i maps to the i-th struct member, in the order the control changes go out.
TParameterFlags TMidiNRPNWindow::SequenceFlags() const
{
  return {FSequenceCheckBoxes[0]->isChecked(), FSequenceCheckBoxes[1]->isChecked(),
          FSequenceCheckBoxes[2]->isChecked(), FSequenceCheckBoxes[3]->isChecked()};
}

// With no open device every button is disabled, including the sequence button, whatever its boxes
// say.
void TMidiNRPNWindow::UpdateButtons()
{
  const bool open = DeviceOpen();
  for (size_t i = 0; i < FSendButtons.size(); ++i)
    FSendButtons[i]->setEnabled(open);
  FSendButtons[size_t(TParameterButton::Sequence)]->setEnabled(open && SequenceFlags().Any());
}

} // namespace kelvaro
