#pragma once

// The boxes every sender window shares: the output device box, the input device box and the
// program box. Main thread only.
//
// How a window uses a device box:
//   1. It takes the device list in its constructor and creates the box with it:
//        FDeviceComboBox = new TMidiOutDeviceComboBox(AMidiOutDevices, this);
//      The box is filled with the names with enabled status and the most suitable device is
//      selected, without a change signal.
//   2. It sets its other initial values, reads FDeviceComboBox->Device() and DeviceOpen(),
//      and only then connects QComboBox::currentIndexChanged to its own DeviceComboBoxChange.
//      A change of selection by the user (or by SetDeviceIndex) then runs that handler.
//   3. On the devices-changed broadcast (MidiDevicesChangedMessage) it calls
//      UpdateDeviceComboBox(), which refills the names under a signal blocker and keeps the
//      selection, and re-reads DeviceOpen(): the device itself stays, only its open and enabled
//      state may have changed. Nothing is sent by any of this.
// The program box is filled at construction with its first item selected; a window connects
// to it after setting its initial values in the same way. A box never reports a device or a
// program for an index of -1.

#include "midi/midi_in_devices.h"
#include "midi/midi_out_devices.h"

#include <QComboBox>
#include <array>

namespace kelvaro {

// A device box over a device list it does not own; the list outlives the box.
class TMidiDeviceComboBox : public QComboBox {
  Q_OBJECT
public:
  TMidiDeviceComboBox(const TMidiDeviceList& AMidiDevices, QWidget* AParent);

  // Refills the names and selects the list's most suitable device, without a change signal.
  void MostSuitableSetup();
  // Refills the names (their enabled status may have changed) and keeps the selection, without
  // a change signal.
  void UpdateDeviceComboBox();
  // Selects a device; a different selection runs the change handlers.
  void SetDeviceIndex(int ADeviceIndex) { setCurrentIndex(ADeviceIndex); }

  // -1 when nothing is selected.
  int DeviceIndex() const { return currentIndex(); }
  // Null when nothing is selected.
  TMidiDevice* SelectedDevice() const { return FMidiDevices.DeviceIndexToDevice(currentIndex()); }
  // A device is selected and has an open platform handle.
  bool DeviceOpen() const;
  bool DeviceEnabled() const;

private:
  const TMidiDeviceList& FMidiDevices;
};

class TMidiOutDeviceComboBox : public TMidiDeviceComboBox {
  Q_OBJECT
public:
  TMidiOutDeviceComboBox(const TMidiOutDeviceList& AMidiOutDevices, QWidget* AParent = nullptr);

  TMidiOutDevice* Device() const { return static_cast<TMidiOutDevice*>(SelectedDevice()); }
};

class TMidiInDeviceComboBox : public TMidiDeviceComboBox {
  Q_OBJECT
public:
  TMidiInDeviceComboBox(const TMidiInDeviceList& AMidiInDevices, QWidget* AParent = nullptr);

  TMidiInDevice* Device() const { return static_cast<TMidiInDevice*>(SelectedDevice()); }
};

// The 128 General MIDI instrument names, in program order (index 0 is program 1).
const std::array<QString, 128>& GeneralMidiProgramNames();
// "1: Acoustic Grand Piano" for program number 0.
QString ProgramItemText(int AProgramNumber);

// The program box: 128 items, item index = program number sent; 30 rows visible.
class TMidiProgramComboBox : public QComboBox {
  Q_OBJECT
public:
  explicit TMidiProgramComboBox(QWidget* AParent = nullptr);

  // 0..127, or -1 when nothing is selected (then nothing may be sent).
  int ProgramNumber() const { return currentIndex(); }
};

} // namespace kelvaro
