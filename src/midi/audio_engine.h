#pragma once

// The one owner of the open state of all MIDI devices: opens the enabled outputs and inputs,
// connects MIDI thru, reopens the devices after the enabled set changed, and closes everything
// at the end. Main thread only; input is stopped whenever devices or the thru table change.

#include "midi/midi_in_devices.h"
#include "midi/midi_out_devices.h"

#include <QObject>
#include <QPointer>
#include <vector>

namespace kelvaro {

class TAudioEngine {
public:
  // Opens the enabled outputs (completions go to AMidiMainForm), then the enabled inputs, hands
  // the thru table to the input list and switches thru on. A device that fails to open, and a
  // thru pair that fails to connect, is reported through the application's exception handler;
  // the others go on.
  TAudioEngine(QObject* AMidiMainForm, TMidiInDeviceList& AMidiInDevices, TMidiOutDeviceList& AMidiOutDevices,
               std::vector<int>& AMidiThruTable);
  // Stops input, switches thru off, closes the inputs, then the outputs.
  ~TAudioEngine();
  TAudioEngine(const TAudioEngine&) = delete;
  TAudioEngine& operator=(const TAudioEngine&) = delete;

  // Closes and reopens every device with the lists' enabled flags: inputs, then outputs. The
  // caller stops input before and starts it again after.
  void SetAllDevices();

  bool MidiThru() const { return FMidiThru; }
  // On: connects every pair of the thru table whose input and output are open, in input order;
  // a pair that fails is reported ("Cannot connect MIDI-thru") and the others go on. Off:
  // disconnects what was connected, in reverse order. Nothing when already in that state.
  void SetMidiThru(bool AValue);
  // Whether the thru pair of input AInIndex is connected now.
  bool ThruConnected(int AInIndex) const;

private:
  QPointer<QObject> FMidiMainForm;
  TMidiInDeviceList& FMidiInDevices;
  TMidiOutDeviceList& FMidiOutDevices;
  std::vector<int>& FMidiThruTable;
  bool FMidiThru = false;
  // Per input: the output handle it is connected through to, 0 for none.
  std::vector<TMidiOutHandle> FConnected;
};

} // namespace kelvaro
