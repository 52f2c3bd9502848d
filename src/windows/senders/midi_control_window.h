#pragma once

// "MIDI controllers": a vertical slider for each controller the user chose to see, sending
// control changes on one output device and channel; mode message buttons; recording of the
// control changes arriving from one input so the sliders follow an outside controller. The
// decisions that need no widget are in midi_control_model.h. Main thread only.

#include "controls/device_boxes.h"
#include "shell/basic_window.h"
#include "windows/senders/midi_control_model.h"
#include "windows/senders/sender_options.h"

#include <QDialog>
#include <functional>

class QButtonGroup;
class QCheckBox;
class QLabel;
class QListWidget;
class QPushButton;
class QScrollArea;
class QStatusBar;
class QStyle;
class QWidget;

namespace kelvaro {

class TIntegerUpDownEdit;
class TMyTrackBar;

class TMidiControlWindow : public TBasicWindow {
  Q_OBJECT
public:
  struct TControlSpec {
    TMidiData Value = 0;
    TMyTrackBar* TrackBar = nullptr; // null while hidden
    QLabel* ValueLabel = nullptr;
    QLabel* NumberLabel = nullptr;
  };

  TMidiControlWindow(TMidiInDeviceList& AMidiInDevices, TMidiOutDeviceList& AMidiOutDevices,
                     QWidget* AParent = nullptr);
  ~TMidiControlWindow() override;

  void HandleBroadcast(const TMyEvent& AEvent) override;
  void StopRecording();

  bool Recording() const { return FRecording; }
  bool CanRecord() const { return FCanRecord; }
  bool OutDeviceOpen() const { return FOutDeviceOpen; }
  TMidiInDevice* MidiInDevice() const { return FMidiInDevice; }
  TMidiOutDevice* MidiOutDevice() const { return FMidiOutDevice; }
  const TControlSpec& ControlSpec(int AController) const { return FControlSpecs[AController]; }
  TMidiInDeviceComboBox* InDeviceComboBox() const { return FInDeviceComboBox; }
  TMidiOutDeviceComboBox* OutDeviceComboBox() const { return FOutDeviceComboBox; }
  QPushButton* RecordButton() const { return FRecordButton; }
  QPushButton* StopButton() const { return FStopButton; }
  QPushButton* InitializeButton() const { return FInitializeButton; }
  QPushButton* SendAllButton() const { return FSendAllButton; }
  QPushButton* OptionsButton() const { return FOptionsButton; }
  TIntegerUpDownEdit* ChannelEdit() const { return FChannelEdit; }
  QWidget* ModePanel() const { return FModePanel; }
  // The eight mode buttons in table order: reset all controllers, local off, local on, all
  // notes off, omni off, omni on, mono on, poly on.
  const std::array<QPushButton*, 8>& ModeButtons() const { return FModeButtons; }
  QWidget* ScrollBox() const { return FScrollContents; }
  // Runs the options dialog (the tests answer it through this).
  std::function<bool(TMidiControllerOptions&)> RunOptionsDialog;

  // Rebuilds the sliders from the options; stored values stay.
  void BuildControls();

private:
  void InDeviceComboBoxChange();
  void OutDeviceComboBoxChange();
  void RecordButtonClick();
  void StopButtonClick();
  void InitializeButtonClick();
  void SendAllButtonClick();
  void OptionsButtonClick();
  void ModeButtonClick(TMidiData AController, TMidiData AValue);
  void ControlChangeTrackBarChange(TMyTrackBar* ATrackBar);
  void MessageReceived(const TMidiInMessage& AMessage);
  // Stores the value and shows it; the slider moves without sending.
  void SetControllerValue(int AController, TMidiData AValue);
  void SendController(int AController);
  void UpdateButtons();
  void UpdateOutEnabled();

  TMidiInDeviceList& FMidiInDevices;
  TMidiOutDeviceList& FMidiOutDevices;
  std::array<TControlSpec, 128> FControlSpecs{};
  TMidiInDevice* FMidiInDevice = nullptr;
  bool FCanRecord = false;
  bool FRecording = false;
  TMidiOutDevice* FMidiOutDevice = nullptr;
  bool FOutDeviceOpen = false;
  bool FUserChange = true;

  TMidiInDeviceComboBox* FInDeviceComboBox = nullptr;
  TMidiOutDeviceComboBox* FOutDeviceComboBox = nullptr;
  QPushButton* FRecordButton = nullptr;
  QPushButton* FStopButton = nullptr;
  QPushButton* FInitializeButton = nullptr;
  QPushButton* FSendAllButton = nullptr;
  QPushButton* FOptionsButton = nullptr;
  TIntegerUpDownEdit* FChannelEdit = nullptr;
  QWidget* FModePanel = nullptr;
  std::array<QPushButton*, 8> FModeButtons{};
  QScrollArea* FScrollArea = nullptr;
  QWidget* FScrollContents = nullptr;
  QStatusBar* FStatusBar = nullptr;
  QStyle* FBarStyle = nullptr; // the thumb length of the bar size
};

// "MIDI controllers: options": loaded from the options, written back only on OK.
class TMidiControlOptionsDialog : public QDialog {
  Q_OBJECT
public:
  explicit TMidiControlOptionsDialog(QWidget* AParent = nullptr);

  void Load(const TMidiControllerOptions& AOptions);
  void Store(TMidiControllerOptions& AOptions) const;
  static bool Run(TMidiControllerOptions& AOptions, QWidget* AParent = nullptr);

  void Select(TControllerSelection ASelection);
  std::array<bool, 128> CheckedControllers() const;

  QCheckBox* ModeMessageButtonsCheckBox() const { return FModeMessageButtonsCheckBox; }
  QButtonGroup* BarSizeRadioGroup() const { return FBarSizeRadioGroup; }
  TIntegerUpDownEdit* ControllersPerRowEdit() const { return FControllersPerRowEdit; }
  QListWidget* VisibleControllersCheckList() const { return FVisibleControllersCheckList; }
  // In the order of TControllerSelection.
  const std::array<QPushButton*, 7>& SelectionButtons() const { return FSelectionButtons; }

private:
  QCheckBox* FModeMessageButtonsCheckBox = nullptr;
  QButtonGroup* FBarSizeRadioGroup = nullptr;
  TIntegerUpDownEdit* FControllersPerRowEdit = nullptr;
  QListWidget* FVisibleControllersCheckList = nullptr;
  std::array<QPushButton*, 7> FSelectionButtons{};
};

} // namespace kelvaro
