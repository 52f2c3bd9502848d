#pragma once

// Figures of the timing clock and of active sensing as they reached a JACK port of the test,
// printed for the README; nothing is asserted on them but that there are enough events.

#include "jack_midi_probe.h"

#include <cstddef>

namespace kelvaro::e2e {

// The timing clock's ticks among the events AFrom..ATo of AProbe against ABpm. AWindowSeconds:
// how long the window lasted on the test's steady clock. False when there were too few ticks.
bool PrintClockFigures(const TJackMidiProbe& AProbe, const char* ASituation, int ABpm, size_t AFrom, size_t ATo,
                       double AWindowSeconds);
// The largest gap between active sensing messages from the AFrom-th event on.
bool PrintActiveSensingFigures(const TJackMidiProbe& AProbe, const char* ASituation, size_t AFrom);

} // namespace kelvaro::e2e
