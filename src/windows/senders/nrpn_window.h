#pragma once

// "(N)RPN messages": a 14-bit parameter number and value, whole or as their 7-bit halves (the
// views stay in step), sent as the controller sequence of a non-registered or registered
// parameter, in parts or as a chosen sequence. Main thread only.

#include "windows/senders/parameter_messages.h"
#include "windows/senders/sender_window.h"

#include <array>

class QCheckBox;
class QPushButton;
class QRadioButton;

namespace kelvaro {

class TIntegerUpDownEdit;

class TMidiNRPNWindow : public TMidiSenderWindow {
  Q_OBJECT
public:
  explicit TMidiNRPNWindow(const TMidiOutDeviceList& AMidiOutDevices, QWidget* AParent = nullptr);

  TIntegerUpDownEdit* ChannelEdit() const { return FChannelEdit; }
  QRadioButton* NRPNRadioButton() const { return FNRPNRadioButton; }
  QRadioButton* RPNRadioButton() const { return FRPNRadioButton; }
  TIntegerUpDownEdit* ParameterEdit() const { return FParameterEdit; }
  TIntegerUpDownEdit* ParameterMSBEdit() const { return FParameterMSBEdit; }
  TIntegerUpDownEdit* ParameterLSBEdit() const { return FParameterLSBEdit; }
  TIntegerUpDownEdit* ValueEdit() const { return FValueEdit; }
  TIntegerUpDownEdit* ValueMSBEdit() const { return FValueMSBEdit; }
  TIntegerUpDownEdit* ValueLSBEdit() const { return FValueLSBEdit; }
  // The "Send" beside a field, or the sequence's.
  QPushButton* SendButton(TParameterButton AButton) const { return FSendButtons[size_t(AButton)]; }
  // 0 "Parameter: MSB", 1 "Parameter: LSB", 2 "Value: MSB", 3 "Value: LSB".
  QCheckBox* SequenceCheckBox(int AIndex) const { return FSequenceCheckBoxes[size_t(AIndex)]; }
  QCheckBox* HexCheckBox() const { return FHexCheckBox; }

protected:
  void DevicesChanged() override;

private:
  void ParameterEditChange();
  void ParameterSectionChanged();
  void ValueEditChange();
  void ValueSectionChanged();
  void SequenceCheckBoxClick();
  void HexCheckBoxClick();
  // The flags of AButton, with channel, type, parameter and value as the fields show them now.
  void Send(TParameterButton AButton);
  TParameterFlags SequenceFlags() const;
  void UpdateButtons();

  bool FUserChange = false;
  TIntegerUpDownEdit* FChannelEdit = nullptr;      // child
  QRadioButton* FNRPNRadioButton = nullptr;        // child
  QRadioButton* FRPNRadioButton = nullptr;         // child
  TIntegerUpDownEdit* FParameterEdit = nullptr;    // child
  TIntegerUpDownEdit* FParameterMSBEdit = nullptr; // child
  TIntegerUpDownEdit* FParameterLSBEdit = nullptr; // child
  TIntegerUpDownEdit* FValueEdit = nullptr;        // child
  TIntegerUpDownEdit* FValueMSBEdit = nullptr;     // child
  TIntegerUpDownEdit* FValueLSBEdit = nullptr;     // child
  std::array<QPushButton*, 7> FSendButtons{};      // children
  std::array<QCheckBox*, 4> FSequenceCheckBoxes{}; // children
  QCheckBox* FHexCheckBox = nullptr;               // child
};

} // namespace kelvaro
