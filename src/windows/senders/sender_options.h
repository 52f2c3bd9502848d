/*
 * Plain option structs for the controller, keyboard and data calculator windows, each reached
 * through an accessor that returns the one shared instance, so a change made through the reference
 * is seen by every later caller. Defaults live in the member initialisers; the ranges in the
 * comments are not checked anywhere in these files.
 */
#pragma once

#include <array>
#include <cstdint>

namespace kelvaro {

// Options of the sender windows: process-wide, persisted by the program's setup.

struct TMidiControllerOptions {
  bool ModeMessageButtons = true;
  uint8_t ControllerSize = 0;     // 0 small, 1 medium, 2 large
  uint8_t ControllersPerRow = 32; // 1..128
  std::array<bool, 128> ControllersVisible = DefaultVisible();

  // constexpr so it can serve as a member initialiser: indexes 0..95 are true and 96..127 false.
  static constexpr std::array<bool, 128> DefaultVisible()
  {
    std::array<bool, 128> visible{};
    for (int i = 0; i < 96; ++i)
      visible[i] = true;
    return visible;
  }
};

struct TMidiKeyboardOptions {
  uint8_t TopNoteOnVelocity = 1;      // 1..127
  uint8_t BottomNoteOnVelocity = 127; // 1..127
  bool NoteOffAsNoteOn = true;
  uint8_t TopNoteOffVelocity = 0;      // 0..127
  uint8_t BottomNoteOffVelocity = 127; // 0..127
};

struct TMidiDataCalculatorOptions {
  uint8_t ShowBase2 = 0; // 0..2 each
  uint8_t ShowBase10 = 0;
  uint8_t ShowBase16 = 0;
  uint8_t MinBits = 16; // 1..32
};

TMidiControllerOptions& MidiControllerOptions();
TMidiKeyboardOptions& MidiKeyboardOptions();
TMidiDataCalculatorOptions& MidiDataCalculatorOptions();

} // namespace kelvaro
