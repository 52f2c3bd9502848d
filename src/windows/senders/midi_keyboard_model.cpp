/*
 * Holds the widget-free keyboard logic: note names, velocity from pointer height, slider maps, key
 * rectangles with their hit test, and the player. The player's only outputs are the OnSend and
 * OnTimer callbacks. FOn records what went out as a note on, FHeld and FHeldKeys hold the held
 * keys (the list in ascending note order), and FHeldKeyIndex is the arpeggio position, which
 * inserts and removals shift so the current entry stays current. KeyDown and KeyUp come in pairs
 * for one button; a right press only makes a candidate, which a right release on the same key
 * turns into a held key.
 */
#include "windows/senders/midi_keyboard_model.h"

#include <QRandomGenerator>
#include <algorithm>

namespace kelvaro {

// ---------------------------------------------------------------- values

QString NoteName(int ANote)
{
  static const char* const names[12] = {"C", "Db", "D", "Eb", "E", "F", "Gb", "G", "Ab", "A", "Bb", "B"};
  // The octave number is ANote / 12 - 1, so 61 gives names[1] and 5 - 1, "Db4".
  return QLatin1String(names[ANote % 12]) + QString::number(ANote / 12 - 1);
}

int VelocityFromPointer(int ATop, int ABottom, int AY, int AHeight)
{
  // Guards the division by AHeight - 1 below.
  if (AHeight <= 1)
    return ATop;
  const int d = std::clamp(AY, 0, AHeight - 1);
  // Example: top 127, bottom 1, height 100, AY 50 gives 127 + (-126 * 50) / 99 = 127 - 63 = 64,
  // because integer division truncates toward zero.
  return ATop + ((ABottom - ATop) * d) / (AHeight - 1);
}

TMidiData SliderToControllerValue(int ASlider)
{
  // 1.5875 = 127 / 80: rounded in integers, so 40 gives exactly 63.5 and rounds to 64.
  const int scaled = std::clamp(ASlider, 0, 80) * 127;
  // Slider 20 gives scaled 2540, value 31 and rest 60; 60 is above half of 80, so the result is
  // 32. Slider 40 gives 63 with rest exactly 40; 63 is odd, so it rounds to 64.
  int value = scaled / 80;
  const int rest = scaled % 80;
  if (rest > 40 || (rest == 40 && value % 2 == 1))
    ++value;
  return TMidiData(value);
}

TPackedDoubleMidiData SliderToPitchBend(int ASlider)
{
  // 204.8 = 1024 / 5; a fifth is never a half, so plain rounding.
  const int scaled = std::clamp(ASlider, 0, 80) * 1024;
  // The remainder of a division by 5 is 0..4, and adding 2 rounds 3 and 4 up. Slider 1 gives 1026
  // / 5 = 205, slider 40 gives 8192, and slider 80 gives 16384, capped to 16383.
  return TPackedDoubleMidiData(std::min(16383, (scaled + 2) / 5));
}

// ---------------------------------------------------------------- layout

TKeyboardLayout::TKeyboardLayout(int AUnit) : FUnit(AUnit)
{
  const int whiteHeight = 5 * AUnit;
  const int blackWidth = 3 * AUnit / 5;
  const int blackHeight = whiteHeight * 2 / 3;
  // First pass: the natural keys sit side by side, and x advances one unit per natural.
  int x = 0;
  for (int note = 0; note < 128; ++note)
    if (IsNatural(note)) {
      FRects[note] = QRect(x, 0, AUnit, whiteHeight);
      x += AUnit;
    }
  // Second pass: x advances a unit at each natural, so each black key starts half its width before
  // the right edge of the white key before it. With AUnit 20, blackWidth is 12 and x starts at -6;
  // after note 0, x is 14, so note 1 spans 14..26, centred on the border at 20.
  x = -(blackWidth / 2);
  for (int note = 0; note < 128; ++note) {
    if (IsNatural(note))
      x += AUnit;
    else
      FRects[note] = QRect(x, 0, blackWidth, blackHeight);
  }
}

QRect TKeyboardLayout::Bounds() const
{
  QRect bounds;
  // A default QRect is null, and uniting with a null rect gives the other one, so the first key
  // starts the bounds.
  for (const QRect& rect : FRects)
    bounds |= rect;
  return bounds;
}

int TKeyboardLayout::KeyAt(const QPoint& APoint) const
{
  // Black keys lie over the upper part of their white neighbours, so they are tested first.
  for (int note = 0; note < 128; ++note)
    if (!IsNatural(note) && FRects[note].contains(APoint))
      return note;
  for (int note = 0; note < 128; ++note)
    if (IsNatural(note) && FRects[note].contains(APoint))
      return note;
  return -1;
}

// ---------------------------------------------------------------- player

TMidiKeyboardPlayer::TMidiKeyboardPlayer(const TMidiKeyboardOptions& AOptions) : FOptions(AOptions)
{
  // bounded(ALast + 1) yields 0..ALast.
  RandomIndex = [](int ALast) { return int(QRandomGenerator::global()->bounded(ALast + 1)); };
}

void TMidiKeyboardPlayer::SendNoteOn(int ANote, int AVelocity)
{
  if (OnSend)
    OnSend(TMidiMessageRec::CreateNoteOn(FChannel, TMidiData(ANote), TMidiData(AVelocity)));
  // FOn is set even when OnSend is empty, so the note-off logic still sees the note as sounding.
  FOn[ANote] = true;
}

void TMidiKeyboardPlayer::SendNoteOff(int ANote, int AVelocity)
{
  if (OnSend) {
    // The Note On form ignores AVelocity and always sends velocity 0.
    if (FOptions.NoteOffAsNoteOn)
      OnSend(TMidiMessageRec::CreateNoteOn(FChannel, TMidiData(ANote), 0));
    else
      OnSend(TMidiMessageRec::CreateNoteOff(FChannel, TMidiData(ANote), TMidiData(AVelocity)));
  }
  FOn[ANote] = false;
}

void TMidiKeyboardPlayer::SetTimer(bool ARunning)
{
  // Only real changes reach OnTimer.
  if (FTimerRunning == ARunning)
    return;
  FTimerRunning = ARunning;
  if (OnTimer)
    OnTimer(ARunning);
}

int TMidiKeyboardPlayer::IndexOf(int ANote) const
{
  for (int i = 0; i < int(FHeldKeys.size()); ++i)
    if (FHeldKeys[i].NoteNumber == ANote)
      return i;
  return -1;
}

void TMidiKeyboardPlayer::KeyDown(int ANote, bool ARight, bool AShift, int ANoteOnVelocity)
{
  // Shift releases every held key first; the press then goes on as usual.
  if (AShift)
    ReleaseHeldKeys();
  if (ARight) {
    // A right press toggles: a held key is dropped at once, and any other key only becomes the
    // candidate until its release. The velocity is clamped to 1..127 to fit TNonZeroMidiData.
    if (FHeld[ANote]) {
      RemoveHeldKey(ANote);
    } else {
      FCandidateHeldNoteNumber = ANote;
      FCandidateHeldNoteOnVelocity = TNonZeroMidiData(std::clamp(ANoteOnVelocity, 1, 127));
    }
    return;
  }
  // A key that was held is taken off the list, and its note is switched off if it sounds, before
  // it is played as the pressed note.
  RemoveHeldKey(ANote);
  SendNoteOn(ANote, ANoteOnVelocity);
  FPressedNote = ANote;
}

void TMidiKeyboardPlayer::KeyUp(int ANote, bool ARight, int ANoteOffVelocity)
{
  if (!ARight) {
    SendNoteOff(ANote, ANoteOffVelocity);
    if (FPressedNote == ANote)
      FPressedNote = -1;
    return;
  }
  // Only a right release on the candidate's own key adds a held key. CancelCandidate or a new
  // candidate stops this.
  if (FCandidateHeldNoteNumber == NoCandidate || FCandidateHeldNoteNumber != ANote)
    return;
  const THeldKey key{TMidiData(ANote), FCandidateHeldNoteOnVelocity, TMidiData(ANoteOffVelocity)};
  // The new key goes in before the first higher note, keeping the list ascending: held 60 and 64
  // with 62 added gives position 1.
  const auto at = std::find_if(FHeldKeys.begin(), FHeldKeys.end(),
                               [ANote](const THeldKey& AKey) { return AKey.NoteNumber > ANote; });
  const int position = int(at - FHeldKeys.begin());
  FHeldKeys.insert(at, key);
  // The arpeggio keeps its note.
  if (FHeldKeyIndex >= position)
    ++FHeldKeyIndex;
  FHeld[ANote] = true;
  FCandidateHeldNoteNumber = NoCandidate;
  // In one-shot chord mode the new key sounds at once. Otherwise StartArpeggio plays a step only
  // if the timer is stopped; a running arpeggio picks the key up on a later step.
  if (FHeldKeyMode == hkmOneShotChord)
    SendNoteOn(ANote, key.NoteOnVelocity);
  else
    StartArpeggio();
}

void TMidiKeyboardPlayer::CancelCandidate()
{
  FCandidateHeldNoteNumber = NoCandidate;
}

void TMidiKeyboardPlayer::RemoveHeldKey(int ANote)
{
  // Cleared even for a note that is not in the list.
  FHeld[ANote] = false;
  const int i = IndexOf(ANote);
  if (i < 0)
    return;
  if (FOn[ANote])
    SendNoteOff(ANote, FHeldKeys[i].NoteOffVelocity);
  FHeldKeys.erase(FHeldKeys.begin() + i);
  // Example: held 60, 62, 64 with index 2 (64); removing 60 (i = 0) leaves index 1, still 64.
  // Removing the only entry at index 0 gives -1, which Step treats as a fresh start.
  if (FHeldKeys.empty())
    SetTimer(false);
  if (FHeldKeyIndex >= i)
    --FHeldKeyIndex;
}

void TMidiKeyboardPlayer::SwitchOffHeldNotes()
{
  // Only notes that are still on get a note off.
  for (int i = int(FHeldKeys.size()) - 1; i >= 0; --i)
    if (FOn[FHeldKeys[i].NoteNumber])
      SendNoteOff(FHeldKeys[i].NoteNumber, FHeldKeys[i].NoteOffVelocity);
}

void TMidiKeyboardPlayer::ReleaseHeldKeys()
{
  // Besides emptying the list, this resets the index to -1, the down direction and the candidate,
  // so the next arpeggio starts from its beginning.
  SetTimer(false);
  SwitchOffHeldNotes();
  for (const THeldKey& key : FHeldKeys)
    FHeld[key.NoteNumber] = false;
  FHeldKeys.clear();
  FHeldKeyIndex = -1;
  FArpeggioDown = false;
  FCandidateHeldNoteNumber = NoCandidate;
}

void TMidiKeyboardPlayer::ReleaseAll()
{
  ReleaseHeldKeys();
  if (FPressedNote >= 0) {
    const int note = FPressedNote;
    // Cleared before the note off is sent; the off velocity is 0.
    FPressedNote = -1;
    if (FOn[note])
      SendNoteOff(note, 0);
  }
}

void TMidiKeyboardPlayer::PlayEntry(int AIndex)
{
  if (AIndex >= 0 && AIndex < int(FHeldKeys.size()))
    SendNoteOn(FHeldKeys[AIndex].NoteNumber, FHeldKeys[AIndex].NoteOnVelocity);
}

void TMidiKeyboardPlayer::StartArpeggio()
{
  // Does nothing with no held keys or with the timer already running, so a key added mid-arpeggio
  // neither restarts it nor adds an extra step.
  if (FHeldKeys.empty() || FTimerRunning)
    return;
  // The first step plays at once instead of one interval later.
  Step();
  SetTimer(true);
}

void TMidiKeyboardPlayer::Step()
{
  // Each tick first silences the held notes still on, so only the new step sounds.
  SwitchOffHeldNotes();
  if (FHeldKeys.empty())
    return;
  const int n = LastHeldKeyIndex();
  int& i = FHeldKeyIndex;
  switch (FHeldKeyMode) {
  case hkmOneShotChord:
    return;
  case hkmRepeatChord:
    for (const THeldKey& key : FHeldKeys)
      SendNoteOn(key.NoteNumber, key.NoteOnVelocity);
    return;
  case hkmArpeggioUp:
    // Up with n = 2 plays 0, 1, 2, 0, …; -1 or an index beyond the end restarts at 0.
    i = (i < 0 || i >= n) ? 0 : i + 1;
    break;
  case hkmArpeggioDown:
    // Down with n = 2 plays 2, 1, 0, 2, …
    i = (i <= 0 || i > n) ? n : i - 1;
    break;
  case hkmArpeggioUpAndDown:
    // Up and down with n = 2, starting from -1, plays 0, 1, 2, 1, 0, 1, …: the ends are not
    // repeated. A single entry (n = 0) stays at 0.
    if (i < 0) {
      i = 0;
      FArpeggioDown = false;
    } else if (n > 0) {
      if (FArpeggioDown) {
        if (i > 0) {
          --i;
        } else {
          i = 1;
          FArpeggioDown = false;
        }
      } else if (i < n) {
        ++i;
      } else {
        i = n - 1;
        FArpeggioDown = true;
      }
    } else {
      i = 0;
    }
    break;
  case hkmRandom:
    // The clamp keeps any RandomIndex result inside the list. With no RandomIndex set, entry 0
    // plays every time.
    i = std::clamp(RandomIndex ? RandomIndex(n) : 0, 0, n);
    break;
  }
  PlayEntry(i);
}

void TMidiKeyboardPlayer::SetHeldKeyMode(THeldKeyMode AMode, bool ADeviceOpen)
{
  FHeldKeyMode = AMode;
  if (!ADeviceOpen)
    return;
  // Changing to one-shot chord stops the timer and replays the whole chord once. Any other mode
  // calls StartArpeggio, which does nothing while the timer runs, so a change between arpeggio
  // modes keeps the current index.
  if (AMode == hkmOneShotChord) {
    SetTimer(false);
    SwitchOffHeldNotes();
    for (const THeldKey& key : FHeldKeys)
      SendNoteOn(key.NoteNumber, key.NoteOnVelocity);
  } else {
    StartArpeggio();
  }
}

QColor TMidiKeyboardPlayer::KeyColor(int ANote) const
{
  // Priority: candidate, then pressed key, then held key.
  if (ANote == FCandidateHeldNoteNumber)
    return QColor(255, 128, 0);
  if (ANote == FPressedNote)
    return QColor(0, 255, 0);
  if (FHeld[ANote])
    return QColor(255, 255, 0);
  return IsNatural(ANote) ? QColor(Qt::white) : QColor(Qt::black);
}

} // namespace kelvaro
