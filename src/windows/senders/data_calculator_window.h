#pragma once

// "MIDI data calculator": a 32-bit number and the same number in four 7-bit MIDI data bytes,
// each shown as a total and as four bytes in binary, decimal and hexadecimal at once; editing
// any field updates the others. It sends and receives nothing. Main thread only.

#include "windows/senders/data_calculator.h"
#include "windows/senders/sender_options.h"

#include <QDialog>
#include <QWidget>
#include <array>

class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;

namespace kelvaro {

class TIntegerUpDownEdit;

// "MIDI data calculator options": how each base is shown and the least number of bits of the
// totals. Loaded from the options when run; OK writes them back.
class TMidiDataCalculatorOptionsDialog : public QDialog {
  Q_OBJECT
public:
  // Column order of the radio groups: decimal, hexadecimal, binary.
  enum TColumn { cDecimal, cHexadecimal, cBinary };

  explicit TMidiDataCalculatorOptionsDialog(QWidget* AParent = nullptr);

  // Modal; true when OK stored the fields in AOptions.
  bool Execute(TMidiDataCalculatorOptions& AOptions);

  // AMode: 0 "Enabled", 1 "Disabled", 2 "Hidden".
  QRadioButton* ModeButton(TColumn AColumn, int AMode) const { return FModeButtons[AColumn][AMode]; }
  TIntegerUpDownEdit* MinBitsEdit() const { return FMinBitsEdit; }
  QPushButton* OkButton() const { return FOkButton; }
  QPushButton* CancelButton() const { return FCancelButton; }

private:
  void Load(const TMidiDataCalculatorOptions& AOptions);
  void Store(TMidiDataCalculatorOptions& AOptions) const;
  int Mode(TColumn AColumn) const;

  std::array<std::array<QRadioButton*, 3>, 3> FModeButtons{}; // children
  TIntegerUpDownEdit* FMinBitsEdit = nullptr;                  // child
  QPushButton* FOkButton = nullptr;                            // child
  QPushButton* FCancelButton = nullptr;                        // child
};

class TMidiDataCalculatorWindow : public QWidget {
  Q_OBJECT
public:
  // Rows of the field grid; each row's fields carry it as their tag.
  enum TRow { rNormalTotal = 0, rNormalA = 1, rNormalD = 4, rMidiTotal = 5, rMidiA = 6, rMidiD = 9 };
  static constexpr int RowCount = 10;
  // Columns of the field grid.
  enum TColumn { cBinary, cDecimal, cHexadecimal };
  static constexpr int ColumnCount = 3;

  // AOptionsDialog (not owned, may be null: the window then makes its own) runs "&Options".
  explicit TMidiDataCalculatorWindow(TMidiDataCalculatorOptionsDialog* AOptionsDialog = nullptr,
                                     QWidget* AParent = nullptr);

  // Each base's mode on its labels and fields, and the digit counts of the totals.
  void ApplyOptions();

  TIntegerUpDownEdit* Field(int ARow, TColumn AColumn) const { return FFields[ARow][AColumn]; }
  QGroupBox* NormalGroup() const { return FNormalGroup; }
  QGroupBox* MidiGroup() const { return FMidiGroup; }
  // Row labels: AGroup 0 normal, 1 MIDI.
  QLabel* BaseLabel(int AGroup, TColumn AColumn) const { return FBaseLabels[AGroup][AColumn]; }
  QPushButton* ShlButton() const { return FButtons[0]; }
  QPushButton* ShrButton() const { return FButtons[1]; }
  QPushButton* All0Button() const { return FButtons[2]; }
  QPushButton* All1Button() const { return FButtons[3]; }
  QPushButton* NotButton() const { return FButtons[4]; }
  QPushButton* SanitizeButton() const { return FButtons[5]; }
  QPushButton* OptionsButton() const { return FButtons[6]; }
  const TMidiDataCalculator& Calculator() const { return FCalculator; }

private:
  void FormCreate();
  void NormalTotalChange(int AColumn);
  void NormalByteChange(int ARow, int AColumn);
  void MidiTotalChange(int AColumn);
  void MidiDataChange(int ARow, int AColumn);
  void ShlButtonClick();
  void ShrButtonClick();
  void All0ButtonClick();
  void All1ButtonClick();
  void NotButtonClick();
  void SanitizeButtonClick();
  void OptionsButtonClick();

  // Every field but AExcept (the one being edited) shows the calculator's values.
  void ShowValues(const TIntegerUpDownEdit* AExcept = nullptr);
  void UpdateCaptions();

  TMidiDataCalculator FCalculator;
  TMidiDataCalculatorOptionsDialog* FOptionsDialog;
  bool FUserChange = false;
  std::array<std::array<TIntegerUpDownEdit*, ColumnCount>, RowCount> FFields{}; // children
  std::array<std::array<QLabel*, ColumnCount>, 2> FBaseLabels{};                // children
  QGroupBox* FNormalGroup = nullptr;                                              // child
  QGroupBox* FMidiGroup = nullptr;                                                // child
  std::array<QPushButton*, 7> FButtons{};                                         // children
};

} // namespace kelvaro
