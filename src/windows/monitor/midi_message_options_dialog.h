#pragma once

// "MIDI input messages: options": buffer size and overflow protocol, scrolling, the time format
// and the four byte formats of the input message monitor. The kind filters are the window's
// own check boxes. Main thread only.

#include "windows/monitor/monitor_options.h"

#include <QDialog>
#include <array>

class QButtonGroup;
class QCheckBox;
class QPushButton;

namespace kelvaro {

class TIntegerUpDownEdit;

class TMidiMessageOptionsDialog : public QDialog {
  Q_OBJECT
public:
  // AOptions (not owned) are what the dialog loads and stores.
  explicit TMidiMessageOptionsDialog(QWidget* AParent = nullptr, TMidiMessageOptions& AOptions = MidiMessageOptions());

  // Loads the options, runs the dialog; OK stores them and gives true, Cancel changes nothing.
  bool Run();
  // The controls from the options.
  void Load();
  // The options from the controls.
  void Store();

  TIntegerUpDownEdit* BufferSizeEdit() const { return FBufferSizeEdit; }
  QButtonGroup* ProtocolGroup() const { return FProtocolGroup; }
  QCheckBox* ScrollCheckBox() const { return FScrollCheckBox; }
  QButtonGroup* TimeFormatGroup() const { return FTimeFormatGroup; }
  // [0] non-System-Exclusive, [1] System Exclusive; then [0] data bytes, [1] status bytes.
  QButtonGroup* FormatGroup(int AClass, int ARole) const { return FFormatGroups[AClass][ARole]; }
  QCheckBox* PrefixCheckBox(int AClass, int ARole) const { return FPrefixCheckBoxes[AClass][ARole]; }
  QPushButton* OKButton() const { return FOKButton; }
  QPushButton* CancelButton() const { return FCancelButton; }

  void accept() override;

private:
  // A prefix is offered only while its format writes hexadecimal digits.
  void UpdatePrefixEnabled();

  TMidiMessageOptions& FOptions;
  TIntegerUpDownEdit* FBufferSizeEdit = nullptr;
  QButtonGroup* FProtocolGroup = nullptr;
  QCheckBox* FScrollCheckBox = nullptr;
  QButtonGroup* FTimeFormatGroup = nullptr;
  std::array<std::array<QButtonGroup*, 2>, 2> FFormatGroups{};
  std::array<std::array<QCheckBox*, 2>, 2> FPrefixCheckBoxes{};
  QPushButton* FOKButton = nullptr;
  QPushButton* FCancelButton = nullptr;
};

} // namespace kelvaro
