/*
 * Widget-free helpers for the controllers window. They look up a bar size by index, place the
 * visible controllers' bars left to right and top to bottom, give the checked sets behind the
 * selection buttons, and filter the received short messages that recording keeps.
 */
#include "windows/senders/midi_control_model.h"

namespace kelvaro {

const TControllerBarSize& ControllerBarSize(int ASize)
{
  static const TControllerBarSize sizes[3] = {
      {26, 15, 151, 152, 30, 192},
      {32, 18, 188, 190, 37, 232},
      {39, 22, 226, 228, 45, 273},
  };
  // An index outside 0..2 falls back to the first row, so a stored size of 7 draws small bars.
  return sizes[(ASize >= 0 && ASize <= 2) ? ASize : 0];
}

std::array<std::optional<QPoint>, 128> ControllerBarPlaces(const std::array<bool, 128>& AVisible, int APerRow,
                                                           int AStart, int AColumnStep, int ARowStep)
{
  std::array<std::optional<QPoint>, 128> places;
  // A count below 1 is taken as 1, so the modulo below never divides by zero and each bar gets its
  // own row.
  const int perRow = APerRow < 1 ? 1 : APerRow;
  int x = AStart;
  int y = AStart;
  int count = 0;
  for (int controller = 0; controller < 128; ++controller) {
    if (!AVisible[controller])
      continue;
    places[controller] = QPoint(x, y);
    ++count;
    // Hidden controllers take no slot. With APerRow 3, AStart 5 and AColumnStep 30, the first
    // three visible bars go to x 5, 35 and 65. The fourth returns to x 5, one ARowStep lower.
    if (count % perRow != 0) {
      x += AColumnStep;
    } else {
      x = AStart;
      y += ARowStep;
    }
  }
  return places;
}

std::array<bool, 128> ControllerSelection(TControllerSelection ASelection)
{
  std::array<bool, 128> selected{};
  int last = -1;
  switch (ASelection) {
  case csNoControllers: break;
  case cs0To31: last = 31; break;
  case cs0To63: last = 63; break;
  case cs0To95: last = 95; break;
  case cs0To120: last = 120; break;
  case csAllControllers: last = 127; break;
  case csDefined:
    for (int i = 0; i < 128; ++i)
      selected[i] = ControllerNames()[i] != QLatin1String("Undefined");
    return selected;
  }
  for (int i = 0; i <= last; ++i)
    selected[i] = true;
  return selected;
}

std::optional<TRecordedControlChange> RecordedControlChange(const TMidiMessageRec& AMessage, TMidiChannel AChannel)
{
  // The status byte must equal B0h plus the channel exactly, so on channel 2 only B2h passes.
  if (AMessage.Status != 0xB0 + AChannel || AMessage.Data1 > 0x7F || AMessage.Data2 > 0x7F)
    return std::nullopt;
  return TRecordedControlChange{AMessage.Data1, AMessage.Data2};
}

} // namespace kelvaro
