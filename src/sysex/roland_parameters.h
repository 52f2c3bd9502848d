#pragma once

// Roland message parameters as the user types them (hexadecimal data bytes), checked the same
// way wherever they are typed.

#include "sysex/roland_messages.h"

namespace kelvaro {

// "01" is model 01h; "00 16" is model 16h with one prefix zero. Valid when every byte but the
// last is 00h and the last is 01h..7Fh. Leaves AModel.QuadMidiDataTop alone.
bool StrToRolandModel(const QString& AText, TRolandModel& AModel);

// 1 to ALength (1..4) data bytes, the last one the lowest, so missing leading bytes are 00h:
// "10 00" with ALength 4 is 00h 00h 10h 00h.
bool StrToQuadMidiData(const QString& AText, int ALength, TQuadMidiData& AValue);

} // namespace kelvaro
