/*
 * Modal dialogs for building and sending SysEx messages. The message dialog parses hexadecimal
 * text with ReadMessages and shows itself again until the text is valid or the user cancels. The
 * byte dialog keeps three number edits and a character label in step, using FUserChange so that
 * its own updates do not echo back. The Roland dialog rebuilds its messages on every input change,
 * writing each build once as text and once as byte arrays, and enables OK only for a valid build.
 * The send dialog runs a single-shot timer loop that starts in showEvent and sends one message per
 * timeout; every way of closing goes through done, which ends the loop.
 */
#include "windows/sysex/sysex_dialogs.h"

#include "controls/integer_up_down_edit.h"
#include "midi/midi_out_devices.h"
#include "shell/user_dialogs.h"
#include "sysex/midi_byte_processors.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <limits>

namespace kelvaro {

namespace {

// Shared by all four dialogs: a titled dialog with a system menu and a close button, hinted as
// fixed size on Windows.
constexpr Qt::WindowFlags DialogFlags =
  Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
  Qt::WindowCloseButtonHint;

// AValue scaled by the height of the widget's font against the 13 pixels of the design.
int Scaled(const QWidget* AWidget, int AValue)
{
  // Rounded to the nearest pixel: with a 16-pixel font, 75 becomes 75 * 16 / 13 = 92.3, which
  // rounds to 92.
  return int(std::lround(AValue * QFontMetrics(AWidget->font()).height() / 13.0));
}

// AMin, AMax, AShift and AValue go straight to ChangeAll; the Roland device edit is the only
// caller here that passes a shift, which is 1.
TIntegerUpDownEdit* NewIntegerEdit(QWidget* AParent, TBase ABase, int AMinDigits, int64_t AMin, int64_t AMax,
                                   int64_t AShift, int64_t AValue)
{
  auto* edit = new TIntegerUpDownEdit(AParent);
  edit->SetBase(ABase);
  edit->SetMinDigits(AMinDigits);
  edit->ChangeAll(AMin, AMax, AShift, nullptr, AValue);
  // Measures one zero more than the digits shown, and at least four: the binary edit with 8 digits
  // measures 9 zeros, a decimal edit with 0 digits measures 4.
  const QString widest(std::max(AMinDigits, 3) + 1, QLatin1Char('0'));
  const int digitsWidth = QFontMetrics(edit->font()).horizontalAdvance(widest);
  // The button pair and the edit's frame take about 26 pixels at 13 pixels of font height.
  edit->setMinimumWidth(std::max(Scaled(edit, 66), digitsWidth + Scaled(edit, 26)));
  edit->setFixedHeight(Scaled(edit, 22));
  return edit;
}

QLineEdit* NewTextEdit(QWidget* AParent, const QString& AText)
{
  auto* edit = new QLineEdit(AText, AParent);
  // "00 00 00 00" is 11 characters: four two-digit bytes and three separators.
  edit->setMaxLength(11);
  // Wide enough for four bytes and no wider.
  const int textWidth = QFontMetrics(edit->font()).horizontalAdvance(QStringLiteral("00 00 00 00W"));
  edit->setFixedWidth(textWidth + Scaled(edit, 12));
  return edit;
}

// OK and Cancel at the right, OK the default button.
QHBoxLayout* NewButtonRow(QDialog* ADialog, const QString& AOKCaption, QPushButton*& AOKButton,
                          QPushButton*& ACancelButton)
{
  // The buttons belong to the dialog; the returned row has no parent until the caller adds it to a
  // layout.
  AOKButton = new QPushButton(AOKCaption, ADialog);
  ACancelButton = new QPushButton(QStringLiteral("Cancel"), ADialog);
  // Enter in the dialog presses this button, including Enter forwarded by TSingleLineMemo.
  AOKButton->setDefault(true);
  auto* row = new QHBoxLayout;
  row->addStretch();
  for (QPushButton* button : {AOKButton, ACancelButton}) {
    button->setMinimumWidth(Scaled(button, 75));
    row->addWidget(button);
  }
  // Run methods test exec() against Accepted, so only OK counts as confirmation.
  QObject::connect(AOKButton, &QPushButton::clicked, ADialog, &QDialog::accept);
  QObject::connect(ACancelButton, &QPushButton::clicked, ADialog, &QDialog::reject);
  return row;
}

// A memo that keeps its text on one logical line: Enter and Return go to the dialog, which
// presses its default button, instead of breaking the line.
class TSingleLineMemo : public QPlainTextEdit {
public:
  using QPlainTextEdit::QPlainTextEdit;

protected:
  void keyPressEvent(QKeyEvent* AEvent) override
  {
    if (AEvent->key() == Qt::Key_Return || AEvent->key() == Qt::Key_Enter) {
      // Ignoring the event passes it up to the dialog; this matches the key alone, so Shift+Enter
      // is passed up as well.
      AEvent->ignore();
      return;
    }
    QPlainTextEdit::keyPressEvent(AEvent);
  }
};

// 1 to AMaxBytes data bytes into a quad: the last byte of the text is the lowest, missing
// leading bytes are 00h. False when the text has no bytes, too many or an invalid one.
bool ReadQuadMidiData(const QString& AText, int AMaxBytes, TQuadMidiData& AResult)
{
  // Example: "12 34" with AMaxBytes 4 gives 0x1234; "01 02 03 04 05" with AMaxBytes 4 returns
  // false.
  const TDynamicMidiDataArray bytes = StrToMidiDataArray(AText);
  if (bytes.empty() || int(bytes.size()) > AMaxBytes)
    return false;
  // AResult is written only once both checks have passed, so on false it keeps its previous value.
  AResult = 0;
  for (TMidiData byte : bytes)
    AResult = (AResult << 8) | byte;
  return true;
}

} // namespace

// ---------------------------------------------------------------- message dialog

TMidiSysExDialog::TMidiSysExDialog(QWidget* AParent) : QDialog(AParent, DialogFlags)
{
  setWindowTitle(QStringLiteral("MIDI System Exclusive message(s)"));
  auto* label = new QLabel(QStringLiteral("&Bytes"), this);
  FMemo = new QPlainTextEdit(this);
  // A fixed-width font keeps byte pairs in columns from line to line.
  FMemo->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  FMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  FMemo->setMinimumSize(Scaled(this, 420), Scaled(this, 160));
  // A tab inside a byte would make it unreadable; Tab moves on, as between the other controls.
  FMemo->setTabChangesFocus(true);
  // Alt+B moves the focus to the memo.
  label->setBuddy(FMemo);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(label);
  layout->addWidget(FMemo);
  layout->addLayout(NewButtonRow(this, QStringLiteral("O&K"), FOKButton, FCancelButton));
}

bool TMidiSysExDialog::Run(const TDynamicByteArray* AMessage, TDynamicByteArrayArray& AMessages)
{
  // Cleared first, so a cancelled run leaves AMessages empty.
  AMessages.clear();
  // With a null AMessage the memo keeps the text of the previous use, including text that was
  // rejected before.
  if (AMessage)
    FMemo->setPlainText(MessageToHexText(*AMessage));
  // Each pass shows the dialog again with the user's text intact; only OK with valid text or a
  // cancel leaves the loop.
  for (;;) {
    FMemo->setFocus();
    if (exec() != QDialog::Accepted)
      return false;
    // The memo ends its lines with line feeds; a line break separates bytes like a space.
    QString text = FMemo->toPlainText();
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    TStringMidiByteReader reader(text);
    // A line break or blank after the last byte is invisible; it must not read as a missing byte.
    reader.TrimRight();
    TDynamicByteArrayArray messages;
    const QString error = ReadMessages(reader, messages);
    if (error.isEmpty()) {
      // Messages are handed over only on success; an error leaves AMessages empty.
      AMessages = std::move(messages);
      return true;
    }
    // Then the loop shows the dialog again, so the user can correct the text.
    UserDialogs().ShowError(error);
  }
}

// ---------------------------------------------------------------- byte dialog

TByteDialog::TByteDialog(QWidget* AParent) : QDialog(AParent, DialogFlags)
{
  // All three edits cover 0..255; hexadecimal shows at least 2 digits and binary at least 8.
  FDecimalEdit = NewIntegerEdit(this, Base10, 0, 0, 255, 0, 0);
  FHexadecimalEdit = NewIntegerEdit(this, Base16, 2, 0, 255, 0, 0);
  FBinaryEdit = NewIntegerEdit(this, Base2, 8, 0, 255, 0, 0);
  auto* grid = new QGridLayout;
  const std::pair<QString, TIntegerUpDownEdit*> rows[] = {{QStringLiteral("&Decimal"), FDecimalEdit},
                                                          {QStringLiteral("&Hexadecimal"), FHexadecimalEdit},
                                                          {QStringLiteral("&Binary"), FBinaryEdit}};
  int row = 0;
  for (const auto& [caption, edit] : rows) {
    auto* label = new QLabel(caption, this);
    label->setBuddy(edit->Edit());
    grid->addWidget(label, row, 0);
    grid->addWidget(edit, row, 1);
    // One slot serves all three edits; EditChanged uses the sender to know which one the user
    // touched.
    connect(edit, &TIntegerUpDownEdit::OnChange, this, &TByteDialog::EditChanged);
    ++row;
  }
  grid->addWidget(new QLabel(QStringLiteral("ASCII"), this), row, 0);
  FCharLabel = new QLabel(this);
  FCharLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  grid->addWidget(FCharLabel, row, 1);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addLayout(NewButtonRow(this, QStringLiteral("OK"), FOKButton, FCancelButton));
  layout->setSizeConstraint(QLayout::SetFixedSize);
  // FUserChange is still false here, so setting the initial value runs no EditChanged cascade.
  ShowValue(0, nullptr);
  // From here on, changes made by the user in any edit reach the other two.
  FUserChange = true;
}

bool TByteDialog::Run(const QString& ACaption, uint8_t& AByte)
{
  setWindowTitle(ACaption);
  // The value set by the program must not run EditChanged; the flag goes back to true before the
  // user can act.
  FUserChange = false;
  ShowValue(AByte, nullptr);
  FUserChange = true;
  FHexadecimalEdit->SetActiveControl(this);
  if (exec() != QDialog::Accepted)
    return false;
  // All three edits hold the same value, so reading the hexadecimal one is enough; the range
  // 0..255 fits uint8_t.
  AByte = uint8_t(FHexadecimalEdit->Value());
  return true;
}

void TByteDialog::EditChanged(QObject* ASender)
{
  // False while ShowValue is writing, which stops the edits it sets from calling back into this
  // method.
  if (!FUserChange)
    return;
  // Only TIntegerUpDownEdit signals are connected to this slot, so the cast holds.
  auto* edit = static_cast<TIntegerUpDownEdit*>(ASender);
  FUserChange = false;
  // The sender is left out, so the text the user is typing is not rewritten under the cursor.
  ShowValue(edit->Value(), edit);
  FUserChange = true;
}

void TByteDialog::ShowValue(int64_t AValue, const TIntegerUpDownEdit* AExcept)
{
  for (TIntegerUpDownEdit* edit : {FDecimalEdit, FHexadecimalEdit, FBinaryEdit})
    if (edit != AExcept)
      edit->SetValue(AValue);
  // Printable ASCII only: 65 shows "A", while 10 and 127 show "(none)".
  FCharLabel->setText(AValue >= 32 && AValue <= 126 ? QString(QChar(char16_t(AValue))) : QStringLiteral("(none)"));
}

// ---------------------------------------------------------------- Roland dialog

TRolandSysExDialog::TRolandSysExDialog(QWidget* AParent) : QDialog(AParent, DialogFlags)
{
  setWindowTitle(QStringLiteral("Roland System Exclusive message(s)"));

  // The device number is shown as users count it, 1..128.
  FDeviceEdit = NewIntegerEdit(this, Base10, 0, 0, 127, 1, 0);
  FModelEdit = NewTextEdit(this, QStringLiteral("01"));
  // The number of bytes in the address and size, 1..4, starting at 4.
  FLengthEdit = NewIntegerEdit(this, Base10, 0, 1, 4, 0, 4);
  auto* commandBox = new QGroupBox(QStringLiteral("&Command"), this);
  FDT1Button = new QRadioButton(QStringLiteral("Data set 1 (DT1)"), commandBox);
  FRQ1Button = new QRadioButton(QStringLiteral("Request data (RQ1)"), commandBox);
  FDT1Button->setChecked(true);
  auto* commandLayout = new QHBoxLayout(commandBox);
  commandLayout->addWidget(FDT1Button);
  commandLayout->addWidget(FRQ1Button);
  FAddressEdit = NewTextEdit(this, QStringLiteral("00 00 00 00"));
  FSizeEdit = NewTextEdit(this, QStringLiteral("00 00 00 00"));
  // Data bytes per DT1 message, 1..256, starting at 256.
  FMaxDataSizeEdit = NewIntegerEdit(this, Base10, 0, 1, 256, 0, 256);
  FDataMemo = new TSingleLineMemo(this);
  FMessagesMemo = new QPlainTextEdit(this);
  FMessagesMemo->setReadOnly(true);
  for (QPlainTextEdit* memo : {FDataMemo, FMessagesMemo}) {
    memo->setMinimumSize(Scaled(this, 420), Scaled(this, 90));
    memo->setTabChangesFocus(true);
  }

  auto* grid = new QGridLayout;
  int row = 0;
  // Returns the label so that the caller can keep the labels CommandChanged enables and disables.
  auto addRow = [&](const QString& ACaption, QWidget* AField, QWidget* ABuddy) {
    auto* label = new QLabel(ACaption, this);
    label->setBuddy(ABuddy);
    grid->addWidget(label, row, 0, Qt::AlignLeft | Qt::AlignTop);
    grid->addWidget(AField, row, 1);
    ++row;
    return label;
  };
  addRow(QStringLiteral("&Device"), FDeviceEdit, FDeviceEdit->Edit());
  addRow(QStringLiteral("&Model"), FModelEdit, FModelEdit);
  addRow(QStringLiteral("Address/size &length"), FLengthEdit, FLengthEdit->Edit());
  // The command box spans both columns of its row.
  grid->addWidget(commandBox, row++, 0, 1, 2);
  addRow(QStringLiteral("&Address"), FAddressEdit, FAddressEdit);
  FSizeLabel = addRow(QStringLiteral("Si&ze"), FSizeEdit, FSizeEdit);
  FMaxDataSizeLabel = addRow(QStringLiteral("Max. data size per message"), FMaxDataSizeEdit, FMaxDataSizeEdit->Edit());
  FDataLabel = addRow(QStringLiteral("Da&ta"), FDataMemo, FDataMemo);
  addRow(QStringLiteral("M&essage(s)"), FMessagesMemo, FMessagesMemo);
  // Left-aligned so the narrow fields keep their own width instead of stretching across the
  // column.
  for (QWidget* field : {static_cast<QWidget*>(FDeviceEdit), static_cast<QWidget*>(FModelEdit),
                         static_cast<QWidget*>(FLengthEdit), static_cast<QWidget*>(FAddressEdit),
                         static_cast<QWidget*>(FSizeEdit), static_cast<QWidget*>(FMaxDataSizeEdit)})
    grid->setAlignment(field, Qt::AlignLeft);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addLayout(NewButtonRow(this, QStringLiteral("OK"), FOKButton, FCancelButton));

  // Any change to any input rebuilds the messages, so the preview, FMessages and OK never lag
  // behind the inputs.
  for (TIntegerUpDownEdit* edit : {FDeviceEdit, FLengthEdit, FMaxDataSizeEdit})
    connect(edit, &TIntegerUpDownEdit::OnChange, this, [this] { UpdateMessages(); });
  for (QLineEdit* edit : {FModelEdit, FAddressEdit, FSizeEdit})
    connect(edit, &QLineEdit::textChanged, this, [this] { UpdateMessages(); });
  connect(FDataMemo, &QPlainTextEdit::textChanged, this, [this] { UpdateMessages(); });
  // The two radio buttons share one group box, so switching between them always toggles DT1, and
  // one connection covers both directions.
  connect(FDT1Button, &QRadioButton::toggled, this, [this] { CommandChanged(); });
  // Sets the enabled states for the default DT1 and makes the first build, which also sets OK's
  // state.
  CommandChanged();
}

bool TRolandSysExDialog::Run(TDynamicByteArrayArray& AMessages)
{
  AMessages.clear();
  if (exec() != QDialog::Accepted)
    return false;
  // OK is enabled only after a valid build, so an accepted dialog means FMessages holds that
  // build; it is copied, and the inputs stay for the next use.
  AMessages = FMessages;
  return true;
}

void TRolandSysExDialog::CommandChanged()
{
  // DT1 uses the data and its split per message; RQ1 uses only the size.
  const bool dataSet = FDT1Button->isChecked();
  for (QWidget* widget : {static_cast<QWidget*>(FMaxDataSizeLabel), static_cast<QWidget*>(FMaxDataSizeEdit),
                          static_cast<QWidget*>(FDataLabel), static_cast<QWidget*>(FDataMemo)})
    widget->setEnabled(dataSet);
  FSizeLabel->setEnabled(!dataSet);
  FSizeEdit->setEnabled(!dataSet);
  UpdateMessages();
}

void TRolandSysExDialog::UpdateMessages()
{
  QString text;
  TDynamicByteArrayArray messages;
  bool valid = false;
  try {
    // BuildMessages fills local copies, so a failed build never leaves half-written messages in
    // FMessages.
    valid = BuildMessages(text, messages);
  } catch (const std::exception&) {
    // Whatever the builders refuse is invalid input, shown as such and never reported.
    valid = false;
  }
  if (valid) {
    FMessages = std::move(messages);
    FMessagesMemo->setPlainText(text);
  } else {
    FMessages.clear();
    FMessagesMemo->setPlainText(QStringLiteral("Invalid"));
  }
  // An invalid build disables OK, which Run relies on.
  FOKButton->setEnabled(valid);
}

bool TRolandSysExDialog::BuildMessages(QString& AText, TDynamicByteArrayArray& AMessages)
{
  // Cleared first so that DataAt never sees the data of an earlier build; an RQ1 build leaves it
  // empty.
  FMidiDataArray.clear();
  // The length edit's range, 1..4, bounds both the address and the size.
  const int quadTop = int(FLengthEdit->Value());

  const TDynamicMidiDataArray model = StrToMidiDataArray(FModelEdit->text());
  // The model is zero or more 00 bytes followed by a non-zero byte: "00 00 41" gives 2 prefix
  // zeros and ID 41h, while "41 00" and "00" are rejected. At most 256 bytes keeps the prefix
  // count within 255 for uint8_t.
  if (model.empty() || model.size() > 256 || model.back() == 0)
    return false;
  for (size_t i = 0; i + 1 < model.size(); ++i)
    if (model[i] != 0)
      return false;
  FModel.ExtendedID.PrefixZeros = uint8_t(model.size() - 1);
  FModel.ExtendedID.ID = model.back();

  // Example: with a length of 3, "40 00 7F" is accepted and "01 40 00 7F" is rejected.
  if (!ReadQuadMidiData(FAddressEdit->text(), quadTop, FMidiAddress))
    return false;
  FModel.QuadMidiDataTop = uint8_t(quadTop);
  // Kept for DataAt, which subtracts it from each block address to find the data index.
  FPackedMidiAddress = UnpackQuadMidiData(FMidiAddress);
  const auto device = uint8_t(FDeviceEdit->Value());

  // Each message is written twice by the same builder, once as text for the memo and once as byte
  // arrays for FMessages, so the two always match.
  TStringMidiByteWriter textWriter;
  TByteArrayArrayMidiByteWriter bytesWriter;
  if (FRQ1Button->isChecked()) {
    // A request for zero bytes is invalid.
    if (!ReadQuadMidiData(FSizeEdit->text(), quadTop, FMidiSize) || FMidiSize == 0)
      return false;
    OutRolandRQ1Message(textWriter, device, FModel, FMidiAddress, FMidiSize);
    OutRolandRQ1Message(bytesWriter, device, FModel, FMidiAddress, FMidiSize);
  } else {
    FMidiDataArray = StrToMidiDataArray(FDataMemo->toPlainText());
    // Empty data is invalid; the upper bound is checked before the count is converted to
    // TPackedQuadMidiData below.
    if (FMidiDataArray.empty() || FMidiDataArray.size() > 0x0FFFFFFFu)
      return false;
    const auto dataSize = TPackedQuadMidiData(FMidiDataArray.size());
    const auto maxDataSize = TDataBytesInRolandDataMessage(FMaxDataSizeEdit->Value());
    // A block beyond the highest address the address bytes hold would land elsewhere.
    if (!RolandDT1AddressesFit(FMidiAddress, dataSize, maxDataSize, quadTop))
      return false;
    FMidiSize = PackQuadMidiData(dataSize);
    // The DT1 builder asks for the bytes of each block by its address through DataAt.
    const auto dataAt = [this](TQuadMidiData ABlockAddress) { return DataAt(ABlockAddress); };
    OutRolandDT1Messages(textWriter, device, FModel, dataAt, FMidiAddress, FMidiSize, maxDataSize);
    OutRolandDT1Messages(bytesWriter, device, FModel, dataAt, FMidiAddress, FMidiSize, maxDataSize);
  }
  AText = textWriter.BytesStr();
  AMessages = bytesWriter.ByteArrays();
  return true;
}

TMidiDataPtr TRolandSysExDialog::DataAt(TQuadMidiData ABlockAddress) const
{
  // Below the start the difference wraps to a huge index and finds nothing.
  const TPackedQuadMidiData index = UnpackQuadMidiData(ABlockAddress) - FPackedMidiAddress;
  // Past the end of the data there is nothing to return.
  if (index >= FMidiDataArray.size())
    return nullptr;
  // Points into FMidiDataArray, and stays valid only until the next BuildMessages clears it.
  return FMidiDataArray.data() + index;
}

// ---------------------------------------------------------------- send dialog

TMidiSysExSendDialog::TMidiSysExSendDialog(QWidget* AParent) : QDialog(AParent, DialogFlags)
{
  FInfoLabel = new QLabel(this);
  FProgressBar = new QProgressBar(this);
  FProgressBar->setTextVisible(false);
  FProgressBar->setMinimumWidth(Scaled(this, 300));
  FCancelButton = new QPushButton(QStringLiteral("Cancel"), this);
  FCancelButton->setMinimumWidth(Scaled(FCancelButton, 75));
  connect(FCancelButton, &QPushButton::clicked, this, &QDialog::reject);
  // Single-shot: SendNext starts the timer again after each message, so at most one send is
  // pending at any time.
  FSendTimer = new QTimer(this);
  FSendTimer->setSingleShot(true);
  FSendTimer->setTimerType(Qt::PreciseTimer);
  connect(FSendTimer, &QTimer::timeout, this, &TMidiSysExSendDialog::SendNext);

  auto* buttonRow = new QHBoxLayout;
  buttonRow->addStretch();
  buttonRow->addWidget(FCancelButton);
  buttonRow->addStretch();
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(FInfoLabel);
  layout->addWidget(FProgressBar);
  layout->addLayout(buttonRow);
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

TMidiSysExSendDialog::TSendResult TMidiSysExSendDialog::SendMessages(const TDynamicByteArrayArray& AMessages,
                                                                     TMidiOutDevice* AMidiOutDevice, uint32_t ADelay,
                                                                     const QString& ACaption)
{
  // With a null device the shortcut sends nothing and still returns srSent.
  if (AMessages.size() == 1 && ADelay == 0) {
    try {
      if (AMidiOutDevice)
        AMidiOutDevice->SendExclusive(AMessages.front());
    } catch (const EMidi& error) {
      UserDialogs().ShowError(QStringLiteral("Message 1 could not be sent:\n") + ExceptionMessage(error));
      return srFailed;
    }
    return srSent;
  }
  // Tells showEvent that this exec belongs to a new run and should start the loop.
  FStart = true;
  FMessages = AMessages;
  FMidiOutDevice = AMidiOutDevice;
  FDelay = ADelay;
  FMessagesSent = 0;
  // Stays srCancelled unless SendNext records a success or a failure.
  FResult = srCancelled;
  setWindowTitle(ACaption);
  // Back to 0 before the new maximum, which would otherwise clamp the last run's position.
  ShowProgress();
  FProgressBar->setMaximum(int(FMessages.size()));
  // Blocks; the sending happens inside this event loop through timer calls to SendNext.
  exec();
  FMessages.clear();
  return FResult;
}

void TMidiSysExSendDialog::showEvent(QShowEvent* AEvent)
{
  QDialog::showEvent(AEvent);
  // Only the first show after SendMessages starts the loop; any other show event leaves it alone.
  if (!FStart)
    return;
  FStart = false;
  FRunning = true;
  // After the dialog has been painted, not inside its showing.
  FSendTimer->start(0);
}

void TMidiSysExSendDialog::done(int AResult)
{
  // A SendNext already queued finds FRunning false and does nothing.
  FRunning = false;
  FSendTimer->stop();
  QDialog::done(AResult);
}

void TMidiSysExSendDialog::SendNext()
{
  if (!FRunning)
    return;
  // Example: three messages with a delay of 100 ms go out at about 0, 100 and 200 ms; the call at
  // 300 ms finds none left and accepts.
  if (size_t(FMessagesSent) < FMessages.size()) {
    try {
      if (FMidiOutDevice)
        FMidiOutDevice->SendExclusive(FMessages[size_t(FMessagesSent)]);
    } catch (const EMidi& error) {
      // The message did not go out: it is not counted, and nothing after it is sent.
      FRunning = false;
      // The message is numbered from 1: a failure at index 0 reports message 1.
      UserDialogs().ShowError(QStringLiteral("Message %1 could not be sent:\n").arg(FMessagesSent + 1) +
                              ExceptionMessage(error));
      FResult = srFailed;
      // Goes through done, which stops the timer.
      reject();
      return;
    }
    ++FMessagesSent;
    ShowProgress();
    // Cancel may have come while the progress was shown.
    if (!FRunning)
      return;
  } else {
    // The pause after the last message is over too: the device has had its time to digest it
    // before anything else is sent.
    FResult = srSent;
    accept();
    return;
  }
  // QTimer takes an int, so the delay is clamped: 4,000,000,000 ms becomes 2,147,483,647.
  FSendTimer->start(int(std::min<uint32_t>(FDelay, uint32_t(std::numeric_limits<int>::max()))));
}

void TMidiSysExSendDialog::ShowProgress()
{
  // Example: 2 of 5 sent shows "Messages sent: 2; messages to send: 3".
  FInfoLabel->setText(QStringLiteral("Messages sent: %1; messages to send: %2")
                        .arg(FMessagesSent)
                        .arg(qsizetype(FMessages.size()) - FMessagesSent));
  FProgressBar->setValue(FMessagesSent);
}

} // namespace kelvaro
