#pragma once

// The MIDI input and output meters: for one chosen device, how much traffic passed it per
// channel, as System Exclusive and otherwise, within the counters' window. The pump timer asks
// both windows to refresh; only gauges whose counts changed are touched.
//
// Threads: main thread only. The counters read here are also counted on by the input callback
// thread; TTransferCounter guards itself.

#include "midi/midi_devices.h"
#include "shell/basic_window.h"

#include <array>

class QComboBox;
class QFrame;
class QLabel;

namespace kelvaro {

class TLedGauge;

// Gauge level of a gauged count: 0 for none, else floor(log2 n) + 1, at most 10.
int LedLevel(TGaugedCount ACount);

// Base of both meter windows: a device box above eighteen gauges (channels 1..16, SysEx,
// other messages) on a black panel.
class TMidiWindow : public TBasicWindow {
  Q_OBJECT
public:
  static constexpr int ChannelGaugeCount = 16;

  explicit TMidiWindow(QWidget* AParent = nullptr);

  // Shows the devices of AMidiDevices (not owned; nullptr for none), selects ADeviceIndex and
  // shows that device's levels at once.
  void SetMidiDevices(TMidiDeviceList* AMidiDevices, int ADeviceIndex);
  // Refills the device names (after the enabled set changed) and selects ADeviceIndex.
  void UpdateDeviceComboBox(int ADeviceIndex);
  // Empties the counters and the gauges, then forgets the list.
  void ClearMidiDevices();
  // Empties every counter of every device of the list; every gauge shows 0.
  void ClearTransferredMessagesAndGauges();
  // Lets every counter of every device expire what is older than the window at AMachineTick;
  // the selected device's gauges follow the counts that changed.
  void UpdateTransferredMessagesAndGauges(TMachineTick AMachineTick);
  // -1 when no device is selected.
  int SelectedDeviceIndex() const;

  TMidiDeviceList* MidiDevices() const { return FMidiDevices; }
  QComboBox* DeviceComboBox() const { return FDeviceComboBox; }
  // Channel gauges in channel order 1..16.
  const std::array<TLedGauge*, ChannelGaugeCount>& Gauges() const { return FGauges; }
  TLedGauge* ExclusiveGauge() const { return FExclusiveGauge; }
  TLedGauge* OtherGauge() const { return FOtherGauge; }

private:
  void DeviceComboBoxChange();
  // Every gauge at the level of its counter's last gauged count; 0 without a selected device.
  void ShowSelectedDeviceLevels();
  void SetAllGauges(int AValue);

  TMidiDeviceList* FMidiDevices = nullptr;
  QComboBox* FDeviceComboBox = nullptr;
  QFrame* FGaugePanel = nullptr;
  std::array<TLedGauge*, ChannelGaugeCount> FGauges{};
  TLedGauge* FExclusiveGauge = nullptr;
  TLedGauge* FOtherGauge = nullptr;
};

// "MIDI input meters": fed with the input device list.
class TMidiInWindow : public TMidiWindow {
  Q_OBJECT
public:
  explicit TMidiInWindow(QWidget* AParent = nullptr);
};

// "MIDI output meters": fed with the output device list.
class TMidiOutWindow : public TMidiWindow {
  Q_OBJECT
public:
  explicit TMidiOutWindow(QWidget* AParent = nullptr);
};

} // namespace kelvaro
