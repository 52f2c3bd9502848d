/*
 * Builds the MIDI data calculator window and its options dialog around one TMidiDataCalculator.
 * The window holds a ten-by-three grid of number fields: rows for the normal and MIDI totals and
 * their bytes A..D, columns for binary, decimal and hexadecimal. Every field edit goes through a
 * handler into a calculator setter, and ShowValues then rewrites the other fields from the
 * calculator. FUserChange is false while the window writes fields itself, so those writes never
 * come back as edits. The buttons apply a calculator operation and refresh every field; Options
 * runs the dialog and, on OK, ApplyOptions re-applies the options.
 */
#include "windows/senders/data_calculator_window.h"

#include "windows/senders/sender_controls.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace kelvaro {

namespace {

// A separate top-level window: CustomizeWindowHint drops the default frame buttons, so only the
// title and the close button remain.
constexpr Qt::WindowFlags ToolWindowFlags =
  Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;

// Indexed by the mode number stored in the options: 0 enabled, 1 disabled, 2 hidden.
const char* const modeCaptions[3] = {"Enabled", "Disabled", "Hidden"};

// Maps a window column (binary, decimal, hexadecimal order) to the option field of its base;
// hexadecimal, and any other value, falls through to ShowBase16.
uint8_t& ShowBase(TMidiDataCalculatorOptions& AOptions, TMidiDataCalculatorWindow::TColumn AColumn)
{
  switch (AColumn) {
  case TMidiDataCalculatorWindow::cBinary: return AOptions.ShowBase2;
  case TMidiDataCalculatorWindow::cDecimal: return AOptions.ShowBase10;
  case TMidiDataCalculatorWindow::cHexadecimal: break;
  }
  return AOptions.ShowBase16;
}

} // namespace

// ---------------------------------------------------------------- options dialog

TMidiDataCalculatorOptionsDialog::TMidiDataCalculatorOptionsDialog(QWidget* AParent)
  : QDialog(AParent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                       Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
{
  setWindowTitle(QStringLiteral("MIDI data calculator options"));
  // In the dialog's column order (decimal, hexadecimal, binary), which differs from the window's
  // TColumn order.
  const char* const groupCaptions[3] = {"&Decimal representations", "&Hexadecimal representations",
                                        "&Binary representations"};
  auto* groups = new QHBoxLayout;
  for (int column = 0; column < 3; ++column) {
    auto* group = new QGroupBox(QString::fromLatin1(groupCaptions[column]), this);
    auto* buttons = new QVBoxLayout(group);
    // One exclusive group per column, so each base keeps at most one checked mode, independent of
    // the other two.
    auto* exclusive = new QButtonGroup(group);
    for (int mode = 0; mode < 3; ++mode) {
      FModeButtons[column][mode] = new QRadioButton(QString::fromLatin1(modeCaptions[mode]), group);
      exclusive->addButton(FModeButtons[column][mode]);
      buttons->addWidget(FModeButtons[column][mode]);
    }
    groups->addWidget(group);
  }
  FMinBitsEdit = NewNumberField(this, 1, 32, 16, 2);
  auto* bitsRow = new QHBoxLayout;
  bitsRow->addWidget(NewFieldLabel(QStringLiteral("&Minimal number of bits shown"), FMinBitsEdit, this));
  bitsRow->addWidget(FMinBitsEdit);
  bitsRow->addStretch();

  FOkButton = new QPushButton(QStringLiteral("OK"), this);
  FCancelButton = new QPushButton(QStringLiteral("Cancel"), this);
  FOkButton->setDefault(true);
  auto* okRow = new QHBoxLayout;
  okRow->addStretch();
  for (QPushButton* button : {FOkButton, FCancelButton}) {
    button->setMinimumWidth(ScaledToFont(button, 75));
    okRow->addWidget(button);
  }
  connect(FOkButton, &QPushButton::clicked, this, &QDialog::accept);
  connect(FCancelButton, &QPushButton::clicked, this, &QDialog::reject);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(groups);
  layout->addLayout(bitsRow);
  layout->addSpacing(ScaledToFont(this, 6));
  layout->addLayout(okRow);
  layout->setSizeConstraint(QLayout::SetFixedSize);
  // Loads default options so every column has a mode checked before the first run.
  Load(TMidiDataCalculatorOptions());
}

bool TMidiDataCalculatorOptionsDialog::Execute(TMidiDataCalculatorOptions& AOptions)
{
  // Reloading on each run drops whatever a cancelled run left in the fields.
  Load(AOptions);
  if (exec() != QDialog::Accepted)
    return false;
  Store(AOptions);
  return true;
}

void TMidiDataCalculatorOptionsDialog::Load(const TMidiDataCalculatorOptions& AOptions)
{
  const uint8_t modes[3] = {AOptions.ShowBase10, AOptions.ShowBase16, AOptions.ShowBase2};
  for (int column = 0; column < 3; ++column)
    FModeButtons[column][std::min<int>(modes[column], 2)]->setChecked(true);
  FMinBitsEdit->SetValue(AOptions.MinBits);
}

void TMidiDataCalculatorOptionsDialog::Store(TMidiDataCalculatorOptions& AOptions) const
{
  AOptions.ShowBase10 = uint8_t(Mode(cDecimal));
  AOptions.ShowBase16 = uint8_t(Mode(cHexadecimal));
  AOptions.ShowBase2 = uint8_t(Mode(cBinary));
  AOptions.MinBits = uint8_t(FMinBitsEdit->Value());
}

// Index of the checked button; 0 (Enabled) when none is checked.
int TMidiDataCalculatorOptionsDialog::Mode(TColumn AColumn) const
{
  for (int mode = 0; mode < 3; ++mode)
    if (FModeButtons[AColumn][mode]->isChecked())
      return mode;
  return 0;
}

// ---------------------------------------------------------------- window

TMidiDataCalculatorWindow::TMidiDataCalculatorWindow(TMidiDataCalculatorOptionsDialog* AOptionsDialog,
                                                     QWidget* AParent)
  : QWidget(AParent, ToolWindowFlags), FOptionsDialog(AOptionsDialog)
{
  setWindowTitle(QStringLiteral("MIDI data calculator"));
  // Without a dialog to share, the window makes its own as a child, so Qt deletes it with the
  // window.
  if (!FOptionsDialog)
    FOptionsDialog = new TMidiDataCalculatorOptionsDialog(this);
  FormCreate();
}

void TMidiDataCalculatorWindow::FormCreate()
{
  // Shown top to bottom as decimal, hexadecimal, binary.
  const TColumn shownOrder[3] = {cDecimal, cHexadecimal, cBinary};
  // Indexed by group, then by shown position; the two rows use different & letters so the six
  // labels' mnemonics don't clash.
  const char* const labelCaptions[2][3] = {{"&Decimal", "&Hexadecimal", "&Binary"},
                                           {"De&cimal", "He&xadecimal", "Bi&nary"}};
  // These three arrays go by the window's TColumn, e.g. binary totals get 32 digits and bytes 8,
  // decimal 10 and 3, hexadecimal 8 and 2: the digits of FFFFFFFFh and 255 in each base.
  const TBase bases[ColumnCount] = {Base2, Base10, Base16};
  const int totalDigits[ColumnCount] = {32, 10, 8};
  const int byteDigits[ColumnCount] = {8, 3, 2};

  auto* layout = new QVBoxLayout(this);
  for (int group = 0; group < 2; ++group) {
    auto* box = new QGroupBox(this);
    (group == 0 ? FNormalGroup : FMidiGroup) = box;
    auto* grid = new QGridLayout(box);
    grid->setHorizontalSpacing(ScaledToFont(this, 6));
    // Row 0 of the grid holds headings over grid columns 1..5; the empty ones leave bytes B and C
    // without a heading, and grid column 0 holds the base labels.
    const char* const headings[5] = {"Total", "MSB", "", "", "LSB"};
    for (int i = 0; i < 5; ++i)
      if (headings[i][0])
        grid->addWidget(new QLabel(QString::fromLatin1(headings[i]), box), 0, i + 1, Qt::AlignLeft);
    // Field i (0 total, 1..4 bytes A..D) lands on TRow firstRow + i, e.g. MIDI byte C is 5 + 3 = 8
    // = rMidiA + 2.
    const int firstRow = group == 0 ? rNormalTotal : rMidiTotal;
    const int64_t byteMax = group == 0 ? 255 : 127;
    for (int shown = 0; shown < 3; ++shown) {
      const TColumn column = shownOrder[shown];
      for (int i = 0; i < 5; ++i) {
        const int row = firstRow + i;
        const bool total = i == 0;
        auto* field = NewNumberField(box, 0, total ? 0xFFFFFFFFLL : byteMax, 0,
                                     total ? totalDigits[column] : byteDigits[column]);
        field->setProperty("tag", row);
        field->SetBase(bases[column]);
        // Hexadecimal and binary bytes are padded to 2 or 8 digits; the totals' padding comes from
        // the options in ApplyOptions.
        if (!total && column != cDecimal)
          field->SetMinDigits(column == cBinary ? 8 : 2);
        FFields[row][column] = field;
        // The grid is laid out transposed to FFields: one grid row per base, one grid column per
        // total or byte.
        grid->addWidget(field, shown + 1, i + 1);
      }
      FBaseLabels[group][column] =
        NewFieldLabel(QString::fromLatin1(labelCaptions[group][shown]), FFields[firstRow][column], box);
      grid->addWidget(FBaseLabels[group][column], shown + 1, 0);
    }
    layout->addWidget(box);
  }

  const char* const buttonCaptions[7] = {"SHL", "SHR", "All 0", "All 1", "NOT", "Sanitize", "&Options"};
  auto* buttons = new QHBoxLayout;
  for (int i = 0; i < 7; ++i) {
    FButtons[i] = new QPushButton(QString::fromLatin1(buttonCaptions[i]), this);
    if (i == 6)
      buttons->addStretch();
    buttons->addWidget(FButtons[i]);
  }
  layout->addLayout(buttons);
  layout->setSizeConstraint(QLayout::SetFixedSize);

  // Both run while FUserChange is still false, so the digit changes they cause are not taken as
  // edits.
  ApplyOptions();
  UpdateCaptions();

  // Handlers after the initial values: what the window writes itself is no edit.
  for (int row = 0; row < RowCount; ++row)
    for (int column = 0; column < ColumnCount; ++column)
      connect(FFields[row][column], &TIntegerUpDownEdit::OnChange, this, [this, row, column] {
        // Rows dispatch by range: 0 normal total, 1..4 normal bytes, 5 MIDI total, 6..9 MIDI
        // bytes.
        if (row == rNormalTotal)
          NormalTotalChange(column);
        else if (row < rMidiTotal)
          NormalByteChange(row, column);
        else if (row == rMidiTotal)
          MidiTotalChange(column);
        else
          MidiDataChange(row, column);
      });
  connect(ShlButton(), &QPushButton::clicked, this, [this] { ShlButtonClick(); });
  connect(ShrButton(), &QPushButton::clicked, this, [this] { ShrButtonClick(); });
  connect(All0Button(), &QPushButton::clicked, this, [this] { All0ButtonClick(); });
  connect(All1Button(), &QPushButton::clicked, this, [this] { All1ButtonClick(); });
  connect(NotButton(), &QPushButton::clicked, this, [this] { NotButtonClick(); });
  connect(SanitizeButton(), &QPushButton::clicked, this, [this] { SanitizeButtonClick(); });
  connect(OptionsButton(), &QPushButton::clicked, this, [this] { OptionsButtonClick(); });
  FUserChange = true;
}

void TMidiDataCalculatorWindow::ApplyOptions()
{
  TMidiDataCalculatorOptions& options = MidiDataCalculatorOptions();
  for (int column = 0; column < ColumnCount; ++column) {
    // Mode 0 shows and enables, 1 shows but disables, 2 hides; any other value shows the column
    // disabled.
    const int mode = ShowBase(options, TColumn(column));
    const bool visible = mode != 2;
    const bool enabled = mode == 0;
    auto apply = [&](QWidget* AWidget) {
      AWidget->setVisible(visible);
      AWidget->setEnabled(enabled);
    };
    for (int group = 0; group < 2; ++group)
      apply(FBaseLabels[group][column]);
    for (int row = 0; row < RowCount; ++row)
      apply(FFields[row][column]);
  }
  // Out-of-range MinBits is clamped; hexadecimal needs bits / 4 rounded up, e.g. 13 bits give 4
  // hexadecimal digits and 13 binary digits.
  const int bits = std::clamp<int>(options.MinBits, 1, 32);
  const bool userChange = FUserChange;
  FUserChange = false; // new digit counts re-show the values
  for (int row : {int(rNormalTotal), int(rMidiTotal)}) {
    FFields[row][cHexadecimal]->SetMinDigits((bits + 3) / 4);
    FFields[row][cBinary]->SetMinDigits(bits);
  }
  // Restores the flag rather than setting it, so the call from FormCreate leaves it false.
  FUserChange = userChange;
}

void TMidiDataCalculatorWindow::NormalTotalChange(int AColumn)
{
  if (!FUserChange)
    return;
  // The edited field is passed as AExcept so ShowValues does not rewrite the field being edited.
  const TIntegerUpDownEdit* field = FFields[rNormalTotal][AColumn];
  FCalculator.SetNormalTotal(uint32_t(field->Value()));
  ShowValues(field);
}

void TMidiDataCalculatorWindow::NormalByteChange(int ARow, int AColumn)
{
  if (!FUserChange)
    return;
  const TIntegerUpDownEdit* field = FFields[ARow][AColumn];
  // ARow - rNormalA is the byte index, 0 for A up to 3 for D.
  FCalculator.SetNormalByte(ARow - rNormalA, uint8_t(field->Value()));
  ShowValues(field);
}

void TMidiDataCalculatorWindow::MidiTotalChange(int AColumn)
{
  if (!FUserChange)
    return;
  const TIntegerUpDownEdit* field = FFields[rMidiTotal][AColumn];
  FCalculator.SetMidiTotal(uint32_t(field->Value()));
  ShowValues(field);
}

void TMidiDataCalculatorWindow::MidiDataChange(int ARow, int AColumn)
{
  if (!FUserChange)
    return;
  const TIntegerUpDownEdit* field = FFields[ARow][AColumn];
  FCalculator.SetMidiByte(ARow - rMidiA, uint8_t(field->Value()));
  ShowValues(field);
}

void TMidiDataCalculatorWindow::ShlButtonClick()
{
  // Buttons pass no AExcept, so every field is refreshed.
  FCalculator.Shl();
  ShowValues();
}

void TMidiDataCalculatorWindow::ShrButtonClick()
{
  FCalculator.Shr();
  ShowValues();
}

void TMidiDataCalculatorWindow::All0ButtonClick()
{
  FCalculator.All0();
  ShowValues();
}

void TMidiDataCalculatorWindow::All1ButtonClick()
{
  FCalculator.All1();
  ShowValues();
}

void TMidiDataCalculatorWindow::NotButtonClick()
{
  FCalculator.Not();
  ShowValues();
}

void TMidiDataCalculatorWindow::SanitizeButtonClick()
{
  FCalculator.Sanitize();
  ShowValues();
}

void TMidiDataCalculatorWindow::OptionsButtonClick()
{
  // Execute writes the options only on OK, so Cancel leaves the window as it is.
  if (FOptionsDialog->Execute(MidiDataCalculatorOptions()))
    ApplyOptions();
}

void TMidiDataCalculatorWindow::ShowValues(const TIntegerUpDownEdit* AExcept)
{
  // Cleared so the OnChange of each SetValue below is ignored by the handlers instead of feeding
  // back into the calculator.
  FUserChange = false;
  for (int row = 0; row < RowCount; ++row) {
    // int64_t holds every total up to FFFFFFFFh; all three bases of a row get the same value.
    int64_t value;
    if (row == rNormalTotal)
      value = FCalculator.NormalTotal();
    else if (row < rMidiTotal)
      value = FCalculator.NormalByte(row - rNormalA);
    else if (row == rMidiTotal)
      value = FCalculator.MidiTotal();
    else
      value = FCalculator.MidiByte(row - rMidiA);
    for (TIntegerUpDownEdit* field : FFields[row])
      if (field != AExcept && field->Value() != value)
        field->SetValue(value);
  }
  FUserChange = true;
  // Captions last, so the group titles match the values just written.
  UpdateCaptions();
}

void TMidiDataCalculatorWindow::UpdateCaptions()
{
  // Group titles carry the calculator's error texts for a too-high normal value or invalid MIDI
  // bits.
  FNormalGroup->setTitle(FCalculator.NormalCaption());
  FMidiGroup->setTitle(FCalculator.MidiCaption());
}

} // namespace kelvaro
