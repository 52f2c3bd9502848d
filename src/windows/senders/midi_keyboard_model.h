#pragma once

// What the on-screen keyboard does, without widgets: the key layout and its hit test, velocity
// by height, the slider maps, and the player that keeps the held keys and steps the arpeggio.
// The keyboard window draws the player's state and forwards the mouse and its timer to it.
// Main thread only.

#include "midi/midi_messages.h"
#include "windows/senders/sender_options.h"

#include <QColor>
#include <QRect>
#include <QString>
#include <array>
#include <functional>
#include <vector>

namespace kelvaro {

// ---------------------------------------------------------------- values

// Pitch classes of the white keys (bit n for pitch class n) and of the black ones.
constexpr int NaturalsMask = 0xAB5;
constexpr int SharpsMask = 0x54A;
inline bool IsNatural(int ANote) { return (NaturalsMask >> (ANote % 12)) & 1; }

// "C4" for 60, "C-1" for 0, "G9" for 127; flats only.
QString NoteName(int ANote);

// ATop + (ABottom - ATop) * d / (AHeight - 1), d = AY clamped to 0..AHeight - 1, truncated
// toward zero. A key one pixel high gives ATop.
int VelocityFromPointer(int ATop, int ABottom, int AY, int AHeight);

// Slider 0..80 to a controller value 0..127: slider * 1.5875 rounded, halves to even.
TMidiData SliderToControllerValue(int ASlider);
// Slider 0..80 to a 14-bit bend: slider * 204.8 rounded, at most 16383 (40 is the centre 8192).
TPackedDoubleMidiData SliderToPitchBend(int ASlider);

// ---------------------------------------------------------------- layout

// The 128 keys for a white key width AUnit: white keys AUnit wide and 5 AUnit high side by
// side, black keys 3 AUnit / 5 wide and 2 / 3 as high, centred on the border of their
// neighbours.
class TKeyboardLayout {
public:
  explicit TKeyboardLayout(int AUnit);

  int Unit() const { return FUnit; }
  const QRect& KeyRect(int ANote) const { return FRects[ANote]; }
  // Everything the keys cover (the first black key reaches left of 0).
  QRect Bounds() const;
  // The key under APoint, black keys first; -1 for none.
  int KeyAt(const QPoint& APoint) const;

private:
  int FUnit;
  std::array<QRect, 128> FRects;
};

// ---------------------------------------------------------------- player

enum THeldKeyMode {
  hkmOneShotChord,
  hkmRepeatChord,
  hkmArpeggioUp,
  hkmArpeggioDown,
  hkmArpeggioUpAndDown,
  hkmRandom
};

struct THeldKey {
  TMidiData NoteNumber = 0;
  TMidiData NoteOnVelocity = 0;
  TMidiData NoteOffVelocity = 0;
  friend bool operator==(const THeldKey&, const THeldKey&) = default;
};

constexpr TMidiData NoCandidate = 255;

// The keys that sound and are held, the candidate of a right press, and the arpeggio. Every
// message goes through OnSend; OnTimer tells when the step timer must run or stop. Pointer
// positions arrive as velocities already worked out from the options.
class TMidiKeyboardPlayer {
public:
  explicit TMidiKeyboardPlayer(const TMidiKeyboardOptions& AOptions);

  std::function<void(const TMidiMessageRec&)> OnSend;
  std::function<void(bool)> OnTimer;

  void SetChannel(TMidiChannel AChannel) { FChannel = AChannel; }
  TMidiChannel Channel() const { return FChannel; }

  // A press and the release of the same button. ARight: the right button.
  void KeyDown(int ANote, bool ARight, bool AShift, int ANoteOnVelocity);
  void KeyUp(int ANote, bool ARight, int ANoteOffVelocity);
  // The pointer left the key: a candidate there is dropped.
  void CancelCandidate();
  // Removes the note from the held list; a sounding one is switched off.
  void RemoveHeldKey(int ANote);
  // "Release keys": the timer stops, sounding held notes go off, the list empties.
  void ReleaseHeldKeys();
  // Held keys, arpeggio and the key still pressed all go off: before the device or channel
  // changes and at the end of a run.
  void ReleaseAll();
  // Stored always; only with ADeviceOpen does the chord sound or the arpeggio start.
  void SetHeldKeyMode(THeldKeyMode AMode, bool ADeviceOpen = true);
  // One timer tick.
  void Step();

  THeldKeyMode HeldKeyMode() const { return FHeldKeyMode; }
  const std::vector<THeldKey>& HeldKeys() const { return FHeldKeys; }
  int LastHeldKeyIndex() const { return int(FHeldKeys.size()) - 1; }
  int HeldKeyIndex() const { return FHeldKeyIndex; }
  bool ArpeggioDown() const { return FArpeggioDown; }
  bool TimerRunning() const { return FTimerRunning; }
  bool Held(int ANote) const { return FHeld[ANote]; }
  bool On(int ANote) const { return FOn[ANote]; }
  int CandidateHeldNoteNumber() const { return FCandidateHeldNoteNumber; }
  // The key pressed with a button other than the right one; -1 for none.
  int PressedNote() const { return FPressedNote; }
  // What the key shows: candidate orange, pressed lime, held yellow, else its default colour.
  QColor KeyColor(int ANote) const;

  // Chooses the entry of a random step (0..ALast); uniform by default.
  std::function<int(int ALast)> RandomIndex;

private:
  void SendNoteOn(int ANote, int AVelocity);
  void SendNoteOff(int ANote, int AVelocity);
  void SwitchOffHeldNotes(); // last entry first
  void PlayEntry(int AIndex);
  void StartArpeggio();
  void SetTimer(bool ARunning);
  int IndexOf(int ANote) const;

  const TMidiKeyboardOptions& FOptions;
  TMidiChannel FChannel = 0;
  THeldKeyMode FHeldKeyMode = hkmArpeggioUpAndDown;
  std::vector<THeldKey> FHeldKeys; // ascending note numbers
  int FHeldKeyIndex = -1;
  bool FArpeggioDown = false;
  std::array<bool, 128> FHeld{};
  std::array<bool, 128> FOn{};
  int FCandidateHeldNoteNumber = NoCandidate;
  TNonZeroMidiData FCandidateHeldNoteOnVelocity = 1;
  int FPressedNote = -1;
  bool FTimerRunning = false;
};

} // namespace kelvaro
