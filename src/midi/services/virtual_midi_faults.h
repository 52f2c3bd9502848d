#pragma once

// Faults of the built-in ports chosen from outside the program, so that a failing device can be
// shown in the running program: KELVARO_VIRTUAL_FAULTS holds entries separated by ";", each
//
//   <in|out>-<operation>[=<result code>]:<device name>
//
// for example "in-open:Kelvaro Loopback B;out-short=68:Kelvaro Software Synth". Operations of
// inputs: caps, open, start, reset, close, prepare, add-buffer, unprepare; of outputs: caps,
// open, close, prepare, unprepare, short, long. Without a code, open answers MidiErrorAllocated
// (the device is in use elsewhere) and every other operation MidiErrorUnspecified.

#include "midi/services/virtual_midi_services.h"

#include <QString>
#include <vector>

namespace kelvaro {

inline constexpr const char* VirtualMidiFaultsVariable = "KELVARO_VIRTUAL_FAULTS";

struct TVirtualMidiFault {
  bool Output = false;
  TMidiResult TVirtualMidiDevice::*Operation = nullptr; // the fault field of the device
  QString DeviceName;
  TMidiResult Result = MidiErrorUnspecified;

  bool operator==(const TVirtualMidiFault&) const = default;
};

// Blank entries are skipped. Raises EError naming the entry that cannot be read.
std::vector<TVirtualMidiFault> ParseVirtualMidiFaults(const QString& AText);

// Sets each fault on the device of its name. Raises EError for a device the table lacks.
void ApplyVirtualMidiFaults(TVirtualMidiDeviceTable& ATable, const std::vector<TVirtualMidiFault>& AFaults);

// The default device table with the faults of KELVARO_VIRTUAL_FAULTS; raises EError as above.
TVirtualMidiDeviceTable VirtualMidiDeviceTableFromEnvironment();

} // namespace kelvaro
