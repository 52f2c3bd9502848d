#pragma once

// The MIDI devices dialog: which inputs and outputs the program opens, MIDI thru, the devices'
// capabilities and the timer values. It sits below the program's setup and main window, so
// everything it reads and changes is handed in. Main thread only.

#include "windows/devices/midi_thru_maps.h"

#include <QDialog>
#include <QString>
#include <cstdint>
#include <functional>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;
class QTabWidget;

namespace kelvaro {

class TIntegerUpDownEdit;
class TMidiInDeviceList;
class TMidiOutDeviceList;

// What the dialog works on. Every field must be set; the pointers outlive the dialog.
struct TAudioDevicesDialogContext {
  TMidiInDeviceList* MidiInDevices;
  TMidiOutDeviceList* MidiOutDevices;
  std::vector<int>* MidiThruTable;      // the engine's table, one entry per input
  QString* MidiThruDevicesStr;          // the persisted "MidiThruDevices" text
  bool* MidiYokeCheck;
  uint32_t* TimerResolution;            // ms
  uint16_t* TimerWindow;                // ms (the counters' TimerWindow())
  uint16_t* TimerInterval;              // ms
  std::function<void()> MidiInOff, MidiInOn;      // the main window's
  std::function<void(bool)> SetMidiThru;          // the engine's
  std::function<void()> SetAllDevices;            // the engine's
  std::function<void(int)> SetTimerInterval;      // the main window's pump timer
  std::function<void()> UpdateEnabledMidiDeviceNames; // the setup's
  std::function<void()> RefreshMeters;            // both meter windows keep their selection
};

// "MIDI system: " and the MIDI layer in use, and why when it was not asked for: ALSA, JACK or
// the built-in ports. ADescription as MidiServicesDescription() gives it.
QString MidiSystemText(const QString& ADescription);

class TAudioDevicesDialog : public QDialog {
  Q_OBJECT
public:
  static constexpr int HelpContext = 9;

  // Loads the controls from the context (and the page last used in this run).
  explicit TAudioDevicesDialog(const TAudioDevicesDialogContext& AContext, bool AHelp = false,
                               QWidget* AParent = nullptr);

  // Shows the dialog modally, at its last place when it was shown before in this run; on OK
  // applies it. True for OK. An error while thru is switched on propagates (what was applied
  // before it stays); one of MidiInOn goes to the application's exception handler.
  static bool Execute(const TAudioDevicesDialogContext& AContext, bool AHelp = false);

  // The OK sequence: input off, thru off, enabled flags, setup names, thru table and text,
  // timers, devices reopened, thru on, meters, input on.
  void Apply();

  const TMidiThruMaps& ThruMaps() const { return FThruMaps; }

  QTabWidget* PageControl() const { return FPageControl; }
  QLabel* MidiSystemLabel() const { return FMidiSystemLabel; }
  QListWidget* InEnabledList() const { return FInEnabledList; }
  QLabel* ThruOutLabel() const { return FThruOutLabel; }
  QComboBox* ThruOutComboBox() const { return FThruOutComboBox; }
  QCheckBox* MidiYokeCheckBox() const { return FMidiYokeCheckBox; }
  QLabel* InCapsLabel() const { return FInCapsLabel; }
  QListWidget* OutEnabledList() const { return FOutEnabledList; }
  QLabel* ThruInLabel() const { return FThruInLabel; }
  QComboBox* ThruInComboBox() const { return FThruInComboBox; }
  QLabel* OutCapsLabel() const { return FOutCapsLabel; }
  QLabel* PeriodLabel() const { return FPeriodLabel; }
  TIntegerUpDownEdit* ResolutionEdit() const { return FResolutionEdit; }
  TIntegerUpDownEdit* WindowEdit() const { return FWindowEdit; }
  TIntegerUpDownEdit* UpdateFrequencyEdit() const { return FUpdateFrequencyEdit; }
  QPushButton* OkButton() const { return FOkButton; }
  QPushButton* CancelButton() const { return FCancelButton; }
  QPushButton* HelpButton() const { return FHelpButton; }

signals:
  // The program has no help system of its own; whoever has one listens here.
  void OnHelp(int AHelpContext);

private:
  QWidget* CreateInputPage();
  QWidget* CreateOutputPage();
  QWidget* CreateTimerPage();
  void LoadControls();
  void InDeviceSelected();
  void OutDeviceSelected();
  void ThruOutChanged(int AItemIndex);
  void ThruInChanged(int AItemIndex);
  // The thru lists show the routing of the selected devices.
  void SelectThruOut();
  void SelectThruIn();
  bool ThruEnabled() const;

  TAudioDevicesDialogContext FContext;
  TMidiThruMaps FThruMaps;
  // False while the dialog selects thru entries itself.
  bool FUserChange = true;

  QTabWidget* FPageControl = nullptr;      // child
  QLabel* FMidiSystemLabel = nullptr;      // child
  QListWidget* FInEnabledList = nullptr;   // child
  QLabel* FThruOutLabel = nullptr;         // child
  QComboBox* FThruOutComboBox = nullptr;   // child
  QCheckBox* FMidiYokeCheckBox = nullptr;  // child
  QLabel* FInCapsLabel = nullptr;          // child
  QListWidget* FOutEnabledList = nullptr;  // child
  QLabel* FThruInLabel = nullptr;          // child
  QComboBox* FThruInComboBox = nullptr;    // child
  QLabel* FOutCapsLabel = nullptr;         // child
  QLabel* FPeriodLabel = nullptr;          // child
  TIntegerUpDownEdit* FResolutionEdit = nullptr;      // child
  TIntegerUpDownEdit* FWindowEdit = nullptr;          // child
  TIntegerUpDownEdit* FUpdateFrequencyEdit = nullptr; // child
  QPushButton* FOkButton = nullptr;        // child
  QPushButton* FCancelButton = nullptr;    // child
  QPushButton* FHelpButton = nullptr;      // child
};

} // namespace kelvaro
