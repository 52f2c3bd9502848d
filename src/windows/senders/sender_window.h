#pragma once

// Base of the (N)RPN window, the program changer and the system messages window: a "&Device"
// box over the output device list, the chosen device, and its refresh on the devices-changed
// broadcast. Main thread only.

#include "controls/device_boxes.h"
#include "shell/basic_window.h"

class QLayout;

namespace kelvaro {

class TMidiSenderWindow : public TBasicWindow {
  Q_OBJECT
public:
  // The box is filled and the most suitable device chosen at once; nothing is sent.
  explicit TMidiSenderWindow(const TMidiOutDeviceList& AMidiOutDevices, QWidget* AParent = nullptr);

  // Code 24: the box is refilled and DevicesChanged runs for the device already chosen.
  void HandleBroadcast(const TMyEvent& AEvent) override;

  TMidiOutDeviceComboBox* DeviceComboBox() const { return FDeviceComboBox; }
  // Null when no device is chosen.
  TMidiOutDevice* MidiOutDevice() const { return FMidiOutDevice; }
  bool DeviceOpen() const { return FMidiOutDevice && FMidiOutDevice->IsOpen(); }

protected:
  // "&Device" and the box, for the top of the form.
  QLayout* NewDeviceRow();
  // After the initial values: from now on a choice in the box runs DeviceComboBoxChange.
  void ConnectDeviceComboBox();
  // The user chose a device: it becomes the window's, then DevicesChanged.
  virtual void DeviceComboBoxChange();
  // The chosen device, or its open state, may have changed.
  virtual void DevicesChanged() = 0;

private:
  TMidiOutDeviceComboBox* FDeviceComboBox = nullptr; // child
  TMidiOutDevice* FMidiOutDevice = nullptr;
};

} // namespace kelvaro
