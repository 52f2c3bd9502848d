#pragma once

// "MIDI program changer": bank select MSB (controller 0), bank select LSB (controller 32) and a
// program change, each alone or as a chosen sequence in that order. Main thread only.

#include "windows/senders/sender_window.h"

#include <array>

class QCheckBox;
class QPushButton;

namespace kelvaro {

class TIntegerUpDownEdit;

class TMidiProgramChangeWindow : public TMidiSenderWindow {
  Q_OBJECT
public:
  explicit TMidiProgramChangeWindow(const TMidiOutDeviceList& AMidiOutDevices, QWidget* AParent = nullptr);

  TIntegerUpDownEdit* ChannelEdit() const { return FChannelEdit; }
  TIntegerUpDownEdit* MSBBankEdit() const { return FMSBBankEdit; }
  TIntegerUpDownEdit* LSBBankEdit() const { return FLSBBankEdit; }
  TMidiProgramComboBox* ProgramComboBox() const { return FProgramComboBox; }
  QPushButton* SendMSBBankButton() const { return FSendMSBBankButton; }
  QPushButton* SendLSBBankButton() const { return FSendLSBBankButton; }
  QPushButton* SendProgramButton() const { return FSendProgramButton; }
  // 0 "MSB Bank", 1 "LSB Bank", 2 "Program".
  QCheckBox* SequenceCheckBox(int AIndex) const { return FSequenceCheckBoxes[size_t(AIndex)]; }
  QPushButton* SendSequenceButton() const { return FSendSequenceButton; }

protected:
  void DevicesChanged() override;

private:
  void SendMSBBankButtonClick();
  void SendLSBBankButtonClick();
  void SendProgramButtonClick();
  void SequenceCheckBoxClick();
  void SendSequenceButtonClick();
  void UpdateButtons();

  TIntegerUpDownEdit* FChannelEdit = nullptr;        // child
  TIntegerUpDownEdit* FMSBBankEdit = nullptr;        // child
  TIntegerUpDownEdit* FLSBBankEdit = nullptr;        // child
  TMidiProgramComboBox* FProgramComboBox = nullptr;  // child
  QPushButton* FSendMSBBankButton = nullptr;         // child
  QPushButton* FSendLSBBankButton = nullptr;         // child
  QPushButton* FSendProgramButton = nullptr;         // child
  std::array<QCheckBox*, 3> FSequenceCheckBoxes{};   // children
  QPushButton* FSendSequenceButton = nullptr;        // child
};

} // namespace kelvaro
