#pragma once

// What the controllers window decides without widgets: the bar sizes, where each visible
// controller's bar goes, the sets of the options dialog's selection buttons, and which received
// messages recording takes. Main thread only.

#include "midi/midi_messages.h"

#include <QPoint>
#include <array>
#include <optional>

namespace kelvaro {

// One bar size, in pixels at 13 pixels of font height.
struct TControllerBarSize {
  int Width;         // slider and labels
  int ThumbLength;
  int Height;        // slider
  int ValueLabelTop; // from the slider's top
  int ColumnStep;
  int RowStep;
};

// 0 small, 1 medium, 2 large; anything else is taken as small.
const TControllerBarSize& ControllerBarSize(int ASize);

// Top left of each controller's bar, or nullopt for a hidden one: from (AStart, AStart), a
// column step after each bar, and after every APerRow bars back to AStart and a row step down.
std::array<std::optional<QPoint>, 128> ControllerBarPlaces(const std::array<bool, 128>& AVisible, int APerRow,
                                                           int AStart, int AColumnStep, int ARowStep);

// The selection buttons of the options dialog.
enum TControllerSelection { csNoControllers, cs0To31, cs0To63, cs0To95, cs0To120, csAllControllers, csDefined };
std::array<bool, 128> ControllerSelection(TControllerSelection ASelection);

struct TRecordedControlChange {
  TMidiData Controller;
  TMidiData Value;
  friend bool operator==(const TRecordedControlChange&, const TRecordedControlChange&) = default;
};

// A control change on AChannel whose data bytes are both at most 7Fh; anything else is nullopt,
// so input can never address a controller past 127 nor set an illegal value.
std::optional<TRecordedControlChange> RecordedControlChange(const TMidiMessageRec& AMessage, TMidiChannel AChannel);

} // namespace kelvaro
