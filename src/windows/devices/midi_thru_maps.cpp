/*
 * Keeps two index vectors, input to output and output to input, mirrored so that each output has
 * at most one routed input and each input at most one output. The constructor sizes both vectors
 * to the given counts, fills them with -1 and replays the table through SetThruOut, so in a
 * conflict the later input wins. Each setter first unlinks the old partners on both sides, then
 * links the new pair. MidiThruDevicesText turns a thru table into its persisted text.
 */
#include "windows/devices/midi_thru_maps.h"

#include "midi/midi_devices.h"
#include "shell/conversions.h"

#include <algorithm>

namespace kelvaro {

TMidiThruMaps::TMidiThruMaps(const std::vector<int>& AThruTable, int AInCount, int AOutCount)
    : FMidiThruOutDeviceIndexes(std::max(AInCount, 0), -1), FMidiThruInDeviceIndexes(std::max(AOutCount, 0), -1)
{
  // Inputs beyond the table's end stay -1, and table entries beyond InCount are dropped.
  const int count = std::min(InCount(), int(AThruTable.size()));
  for (int in = 0; in < count; ++in)
    SetThruOut(in, AThruTable[in]);
}

int TMidiThruMaps::ThruOut(int AInIndex) const
{
  return AInIndex >= 0 && AInIndex < InCount() ? FMidiThruOutDeviceIndexes[AInIndex] : -1;
}

int TMidiThruMaps::ThruIn(int AOutIndex) const
{
  return AOutIndex >= 0 && AOutIndex < OutCount() ? FMidiThruInDeviceIndexes[AOutIndex] : -1;
}

void TMidiThruMaps::SetThruOut(int AInIndex, int AOutIndex)
{
  if (AInIndex < 0 || AInIndex >= InCount())
    return;
  // An out-of-range target removes the thru rather than being ignored.
  if (AOutIndex < -1 || AOutIndex >= OutCount())
    AOutIndex = -1;
  // Example: input 2 is routed to output 5, and SetThruOut(2, 7) is called. Output 5's reverse
  // entry is cleared. If output 7 was fed by input 0, input 0 loses its thru. Then 2 and 7 are
  // linked both ways.
  if (const int previousOut = FMidiThruOutDeviceIndexes[AInIndex]; previousOut != -1)
    FMidiThruInDeviceIndexes[previousOut] = -1;
  if (AOutIndex != -1) {
    if (const int previousIn = FMidiThruInDeviceIndexes[AOutIndex]; previousIn != -1)
      FMidiThruOutDeviceIndexes[previousIn] = -1;
    FMidiThruInDeviceIndexes[AOutIndex] = AInIndex;
  }
  FMidiThruOutDeviceIndexes[AInIndex] = AOutIndex;
}

void TMidiThruMaps::SetThruIn(int AOutIndex, int AInIndex)
{
  if (AOutIndex < 0 || AOutIndex >= OutCount())
    return;
  if (AInIndex < -1 || AInIndex >= InCount())
    AInIndex = -1;
  if (const int previousIn = FMidiThruInDeviceIndexes[AOutIndex]; previousIn != -1)
    FMidiThruOutDeviceIndexes[previousIn] = -1;
  if (AInIndex != -1) {
    if (const int previousOut = FMidiThruOutDeviceIndexes[AInIndex]; previousOut != -1)
      FMidiThruInDeviceIndexes[previousOut] = -1;
    FMidiThruOutDeviceIndexes[AInIndex] = AOutIndex;
  }
  FMidiThruInDeviceIndexes[AOutIndex] = AInIndex;
}

QString MidiThruDevicesText(const TMidiDeviceList& AInDevices, const TMidiDeviceList& AOutDevices,
                            const std::vector<int>& AThruTable)
{
  QString result;
  // Entries of -1 are skipped, and each remaining pair adds its two names in input order.
  for (int in = 0; in < int(AThruTable.size()); ++in) {
    if (AThruTable[in] == -1)
      continue;
    const QString inName = AInDevices.DeviceIndexToIndexedStr(in);
    const QString outName = AOutDevices.DeviceIndexToIndexedStr(AThruTable[in]);
    // A pair with an empty side could not be read back.
    if (inName.isEmpty() || outName.isEmpty())
      continue;
    result += LengthPrefixedStr(inName) + LengthPrefixedStr(outName);
  }
  return result;
}

} // namespace kelvaro
