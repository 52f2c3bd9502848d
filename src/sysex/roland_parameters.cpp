/*
 * Parses hexadecimal bytes typed by the user into a Roland model ID or into an address or size
 * value, and rejects shapes the messages cannot carry.
 */
#include "sysex/roland_parameters.h"

#include <limits>

namespace kelvaro {

bool StrToRolandModel(const QString& AText, TRolandModel& AModel)
{
  const TDynamicMidiDataArray bytes = StrToMidiDataArray(AText);
  // Prefix zeros are counted in a byte.
  if (bytes.empty() || bytes.size() > size_t(std::numeric_limits<uint8_t>::max()) + 1 || bytes.back() == 0)
    return false;
  for (size_t i = 0; i + 1 < bytes.size(); ++i)
    if (bytes[i] != 0)
      return false;
  // At most 256 bytes get this far, so 256 bytes give PrefixZeros 255.
  AModel.ExtendedID.PrefixZeros = uint8_t(bytes.size() - 1);
  AModel.ExtendedID.ID = bytes.back();
  return true;
}

bool StrToQuadMidiData(const QString& AText, int ALength, TQuadMidiData& AValue)
{
  const TDynamicMidiDataArray bytes = StrToMidiDataArray(AText);
  if (bytes.empty() || bytes.size() > size_t(ALength) || ALength > 4)
    return false;
  TQuadMidiData value = 0;
  // Each byte is shifted in from the low end: "40 00 7F" gives 0x0040007F.
  for (const TMidiData byte : bytes)
    value = (value << 8) | byte;
  AValue = value;
  return true;
}

} // namespace kelvaro
