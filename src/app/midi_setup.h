#pragma once

// The setup of the MIDI program: creates the MIDI device lists before any window exists,
// registers every key of the program in the order of the setup files, asks once whether MIDI
// pipe devices may be used, and owns the MIDI thru table. Main thread only.

#include "midi/midi_in_devices.h"
#include "midi/midi_out_devices.h"
#include "shell/standard_setup.h"
#include "windows/senders/mackie_monitor_setup.h"

#include <array>
#include <memory>
#include <vector>

namespace kelvaro {

// "MidiInEnabledDevices" and "MidiOutEnabledDevices": the stored text also enables the
// devices it names; a text the device list rejects is an incorrect item.
class TSetupMidiEnabledDeviceList : public TSetupString {
public:
  TSetupMidiEnabledDeviceList(const QString& AName, uint8_t AGroup, QString* ADataPtr, TMidiDeviceList* ADevices)
    : TSetupString(AName, AGroup, ADataPtr), FDevices(ADevices) {}

  bool SetValueStr(const QString& AStr) override;

private:
  TMidiDeviceList* FDevices;
};

class TSetupMidiInEnabledDeviceList : public TSetupMidiEnabledDeviceList {
public:
  using TSetupMidiEnabledDeviceList::TSetupMidiEnabledDeviceList;
};

class TSetupMidiOutEnabledDeviceList : public TSetupMidiEnabledDeviceList {
public:
  using TSetupMidiEnabledDeviceList::TSetupMidiEnabledDeviceList;
};

// "MidiThruDevices": pairs of length-prefixed indexed names, input then output, in input
// order: "6:0/In A7:0/Out B". Reading routes each pair whose devices are both present; a pair
// naming an absent device is skipped; a malformed text changes nothing and is rejected.
class TSetupMidiThruDeviceList : public TSetupString {
public:
  TSetupMidiThruDeviceList(const QString& AName, uint8_t AGroup, QString* ADataPtr,
                           const TMidiInDeviceList* AInDevices, const TMidiOutDeviceList* AOutDevices,
                           std::vector<int>* AThruTable)
    : TSetupString(AName, AGroup, ADataPtr), FInDevices(AInDevices), FOutDevices(AOutDevices),
      FThruTable(AThruTable) {}

  bool SetValueStr(const QString& AStr) override;

  // The text of a thru table.
  static QString ThruTableToStr(const std::vector<int>& AThruTable, const TMidiInDeviceList& AInDevices,
                                const TMidiOutDeviceList& AOutDevices);

private:
  const TMidiInDeviceList* FInDevices;
  const TMidiOutDeviceList* FOutDevices;
  std::vector<int>* FThruTable;
};

// One persisted device reference, written as the index, "/" and the name ("1/Port A"); an
// empty text means no device.
class TSetupIndexedDeviceName : public TSetupItem {
public:
  TSetupIndexedDeviceName(const QString& AName, uint8_t AGroup, TIndexedDeviceName* ADataPtr)
    : TSetupItem(AName, AGroup), FDataPtr(ADataPtr) {}

  bool SetValueStr(const QString& AStr) override;
  QString GetValueStr() override;

private:
  TIndexedDeviceName* FDataPtr;
};

class TMidiSetup : public TStandardSetup {
public:
  static constexpr uint16_t TimerIntervalMin = 10;
  static constexpr uint16_t TimerIntervalMax = 1000;
  static constexpr uint16_t TimerIntervalDefault = 100;

  // Creates the output and the input device list, the thru table (every entry -1) and the
  // defaults of the Mackie monitors.
  explicit TMidiSetup(const TSetupIdentity& AIdentity = TSetupIdentity::FromBuild());
  ~TMidiSetup() override;

  // An installed program keeps its files below $XDG_DATA_HOME.
  bool UseLocalAppData() const override { return true; }
  void AddItems() override;
  // When no setup file was opened, the pipe question decides the enabled devices; then the
  // enabled names become the keys' values.
  void Install() override;
  void CheckMidiPipes();
  void UpdateEnabledMidiDeviceNames();

  TMidiInDeviceList& MidiInDevices() { return *FMidiInDevices; }
  TMidiOutDeviceList& MidiOutDevices() { return *FMidiOutDevices; }
  // The MIDI thru table: one entry per input device, an output device index or -1. This setup
  // owns it; "MidiThruDevices" fills it, the MIDI devices dialog edits it, and the engine hands
  // it to the input list while input is stopped.
  std::vector<int>& MidiThruTable() { return FMidiThruTable; }
  QString& MidiThruDevicesStr() { return FMidiThruDevicesStr; }

  std::array<TMackieMonitorSetupRec, MackieMonitorCount>& MackieMonitorSetups() { return FMackieMonitorSetups; }
  TSetupFormRec& SetupMidiInWindow() { return FSetupMidiInWindow; }
  TSetupFormRec& SetupMidiOutWindow() { return FSetupMidiOutWindow; }
  TSetupFormRec& SetupMidiMessageWindow() { return FSetupMidiMessageWindow; }
  TSetupFormRec& SetupMidiSysExWindow() { return FSetupMidiSysExWindow; }
  TSetupFormRec& SetupMidiControlWindow() { return FSetupMidiControlWindow; }
  TSetupFormRec& SetupMidiKeyboardWindow() { return FSetupMidiKeyboardWindow; }
  TSetupFormRec& SetupMidiNRPNWindow() { return FSetupMidiNRPNWindow; }
  TSetupFormRec& SetupMidiProgramChangeWindow() { return FSetupMidiProgramChangeWindow; }
  TSetupFormRec& SetupMidiSystemWindow() { return FSetupMidiSystemWindow; }
  TSetupFormRec& SetupMidiDataCalculatorWindow() { return FSetupMidiDataCalculatorWindow; }

  bool MidiYokeCheck() const { return FMidiYokeCheck; }
  bool& MidiYokeCheckRef() { return FMidiYokeCheck; }
  uint16_t& TimerIntervalRef() { return FTimerInterval; }
  uint32_t& TimerResolutionRef() { return FTimerResolution; }
  void SetMidiYokeCheck(bool AValue) { FMidiYokeCheck = AValue; }
  uint16_t TimerInterval() const { return FTimerInterval; }
  void SetTimerInterval(uint16_t AValue) { FTimerInterval = AValue; }
  uint32_t TimerResolution() const { return FTimerResolution; }
  void SetTimerResolution(uint32_t AValue) { FTimerResolution = AValue; }
  TUsedStringList& DesktopFileNames() { return FDesktopFileNames; }
  TUsedStringList& SysExFileNames() { return FSysExFileNames; }
  TUsedStringList& SysExProbeFileNames() { return FSysExProbeFileNames; }
  bool& KeepDesktopFileIndexes() { return FKeepDesktopFileIndexes; }

private:
  QString FMidiInEnabledDeviceNames;
  QString FMidiOutEnabledDeviceNames;
  QString FMidiThruDevicesStr;
  TSetupFormRec FSetupMidiInWindow;
  TSetupFormRec FSetupMidiOutWindow;
  TSetupFormRec FSetupMidiMessageWindow;
  TSetupFormRec FSetupMidiSysExWindow;
  TSetupFormRec FSetupMidiControlWindow;
  TSetupFormRec FSetupMidiKeyboardWindow;
  TSetupFormRec FSetupMidiNRPNWindow;
  TSetupFormRec FSetupMidiProgramChangeWindow;
  TSetupFormRec FSetupMidiSystemWindow;
  TSetupFormRec FSetupMidiDataCalculatorWindow;
  std::array<TMackieMonitorSetupRec, MackieMonitorCount> FMackieMonitorSetups;
  bool FMidiYokeCheck = true;
  uint16_t FTimerInterval = TimerIntervalDefault; // milliseconds
  uint32_t FTimerResolution = 1;                  // milliseconds; stored and shown only
  TUsedStringList FDesktopFileNames{10};
  TUsedStringList FSysExFileNames{10};
  TUsedStringList FSysExProbeFileNames{10};
  bool FKeepDesktopFileIndexes = false;

  // Destroyed in reverse: the input list (which reads the thru table and the outputs) first.
  std::vector<int> FMidiThruTable;
  std::unique_ptr<TMidiOutDeviceList> FMidiOutDevices;
  std::unique_ptr<TMidiInDeviceList> FMidiInDevices;
};

// The program's setup: the MIDI setup, and the random number generator seeded from the clock.
class TKelvaroSetup : public TMidiSetup {
public:
  explicit TKelvaroSetup(const TSetupIdentity& AIdentity = TSetupIdentity::FromBuild());
};

// The one setup as the MIDI setup. EBug when the installed setup is not one.
TMidiSetup& MidiSetup();

} // namespace kelvaro
