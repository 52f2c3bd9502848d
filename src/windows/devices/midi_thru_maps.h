#pragma once

// The MIDI thru routing as the devices dialog edits it, without widgets: a working copy of the
// thru table and its reverse, kept one-to-one (an output is the thru target of at most one
// input, an input has at most one thru output).

#include <QString>
#include <vector>

namespace kelvaro {

class TMidiDeviceList;

class TMidiThruMaps {
public:
  // AThruTable: per input, the output index or -1. Entries outside 0..AOutCount-1 count as -1;
  // when several inputs name the same output, the last of them keeps it. AInCount inputs: a
  // table of another length is cut or filled with -1.
  TMidiThruMaps(const std::vector<int>& AThruTable, int AInCount, int AOutCount);

  int InCount() const { return int(FMidiThruOutDeviceIndexes.size()); }
  int OutCount() const { return int(FMidiThruInDeviceIndexes.size()); }
  // Per input: the output it is routed to, or -1.
  const std::vector<int>& MidiThruOutDeviceIndexes() const { return FMidiThruOutDeviceIndexes; }
  // Per output: the input routed to it, or -1.
  const std::vector<int>& MidiThruInDeviceIndexes() const { return FMidiThruInDeviceIndexes; }
  // -1 for an index outside the lists too.
  int ThruOut(int AInIndex) const;
  int ThruIn(int AOutIndex) const;

  // Routes input AInIndex to output AOutIndex (-1: no thru). Whatever was routed to that output
  // before loses its thru. Indexes outside the lists are ignored.
  void SetThruOut(int AInIndex, int AOutIndex);
  // The same from the output's side.
  void SetThruIn(int AOutIndex, int AInIndex);

private:
  std::vector<int> FMidiThruOutDeviceIndexes;
  std::vector<int> FMidiThruInDeviceIndexes;
};

// The persisted text of a thru table ("MidiThruDevices"): for each input with a thru output, in
// input order, the length-prefixed indexed name of the input, then that of the output, e.g.
// "6:0/In A7:0/Out B". Pairs naming a device outside its list are left out.
QString MidiThruDevicesText(const TMidiDeviceList& AInDevices, const TMidiDeviceList& AOutDevices,
                            const std::vector<int>& AThruTable);

} // namespace kelvaro
