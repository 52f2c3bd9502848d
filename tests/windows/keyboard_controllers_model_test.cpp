// The keyboard's and the controllers' behaviour without widgets: values, layout, the held keys
// and the arpeggio, the bar places, the selection sets and what recording takes.
#include "windows/senders/midi_control_model.h"
#include "windows/senders/midi_keyboard_model.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvaro {
namespace {

// ---------------------------------------------------------------- values

TEST(KeyboardValues, NoteNamesUseFlatsAndOctaveFromMinusOne)
{
  // Each row pairs a note number with its name; octave is note / 12 - 1 and the name is note % 12
  // spelled with flats, so 58 gives 58 % 12 = 10, Bb, and 58 / 12 - 1 = 3, "Bb3".
  const struct {
    int Note;
    const char* Name;
  } cases[] = {{0, "C-1"}, {1, "Db-1"}, {11, "B-1"}, {12, "C0"}, {58, "Bb3"}, {60, "C4"}, {66, "Gb4"}, {127, "G9"}};
  for (const auto& c : cases)
    EXPECT_EQ(NoteName(c.Note), QLatin1String(c.Name)) << c.Note;
}

// Y runs from 0 at the top to Height - 1 at the bottom, so Y 99 of 100 reaches Bottom. Y outside
// the key (-5, 250) gives the nearer end. With Top 0, Y 1 gives 127 / 99 = 1.28, kept as 1. With
// Top 5, Bottom 9 and a height of 1, the only row gives Top.
TEST(KeyboardValues, VelocityByHeightTruncatesTowardZero)
{
  const struct {
    int Top, Bottom, Y, Height, Velocity;
  } cases[] = {
      {1, 127, 0, 100, 1},     {1, 127, 99, 100, 127},  {1, 127, -5, 100, 1},    {1, 127, 250, 100, 127},
      {1, 127, 50, 100, 64},   // 1 + 126 * 50 / 99 = 1 + 63.6
      {127, 1, 50, 100, 64},   // 127 - 126 * 50 / 99 = 127 - 63.6, truncated toward zero
      {0, 127, 1, 100, 1},     {0, 0, 60, 100, 0},      {5, 9, 0, 1, 5},
  };
  for (const auto& c : cases)
    EXPECT_EQ(VelocityFromPointer(c.Top, c.Bottom, c.Y, c.Height), c.Velocity)
        << c.Top << ".." << c.Bottom << " at " << c.Y << " of " << c.Height;
}

// The expected values match 127 * slider / 80 for controllers and 16384 * slider / 80 for the
// bend, rounded half to even and capped: slider 40 gives 63.5 to 64 and 8192; slider 60 gives
// 95.25 to 95 and 12288; slider 80 gives 16384, capped to 16383.
TEST(KeyboardValues, SliderMapsRoundHalvesToEvenAndStayInRange)
{
  const struct {
    int Slider, Controller, Bend;
  } cases[] = {{0, 0, 0},       {1, 2, 205},     {2, 3, 410},     {10, 16, 2048},   {40, 64, 8192},
               {60, 95, 12288}, {79, 125, 16179}, {80, 127, 16383}};
  for (const auto& c : cases) {
    EXPECT_EQ(SliderToControllerValue(c.Slider), c.Controller) << c.Slider;
    EXPECT_EQ(SliderToPitchBend(c.Slider), c.Bend) << c.Slider;
  }
  // Every slider position from 0 to 80 must stay inside the 7-bit and 14-bit ranges, not just the
  // rows above.
  for (int slider = 0; slider <= 80; ++slider) {
    EXPECT_LE(SliderToControllerValue(slider), 127);
    EXPECT_LE(SliderToPitchBend(slider), 16383);
  }
}

// ---------------------------------------------------------------- layout

TEST(KeyboardLayout, KeysSitSideBySideWithBlackKeysOnTheBorders)
{
  // White keys are 20 wide and 100 tall, one per white note, so note 60 is white key 5 * 7 = 35
  // and note 127 is white key 70 + 4 = 74. That makes 75 white keys and a right edge of 1499.
  const TKeyboardLayout layout(20);
  EXPECT_EQ(layout.KeyRect(0), QRect(0, 0, 20, 100));
  EXPECT_EQ(layout.KeyRect(2), QRect(20, 0, 20, 100));
  EXPECT_EQ(layout.KeyRect(1), QRect(14, 0, 12, 66)); // 12 wide, centred on x = 20
  EXPECT_EQ(layout.KeyRect(60), QRect(35 * 20, 0, 20, 100));
  EXPECT_EQ(layout.KeyRect(127), QRect(74 * 20, 0, 20, 100));
  EXPECT_EQ(layout.Bounds().right(), 75 * 20 - 1);
}

// Black key 1 covers x 14..25 and y 0..65, so (15, 10) hits it but (15, 80) falls through to white
// 0, and y 66 at x 25 hits white 2. E (40..59) and F (60..79) have no black key between them.
// Points left of 0, at y 100, or at x 1500 hit nothing (-1).
TEST(KeyboardLayout, BlackKeysAreHitFirst)
{
  const TKeyboardLayout layout(20);
  const struct {
    QPoint Point;
    int Note;
  } cases[] = {{{15, 10}, 1},  {{15, 80}, 0},   {{25, 65}, 1},  {{25, 66}, 2},  {{5, 10}, 0},
               {{59, 10}, 4},  {{61, 10}, 5},   {{705, 50}, 60}, {{714, 5}, 61}, {{-1, 5}, -1},
               {{20, 100}, -1}, {{1499, 0}, 127}, {{1500, 0}, -1}};
  for (const auto& c : cases)
    EXPECT_EQ(layout.KeyAt(c.Point), c.Note) << c.Point.x() << "," << c.Point.y();
}

// ---------------------------------------------------------------- player

// Messages as text: "90 3C 64" each.
class Player : public ::testing::Test {
protected:
  // Every message the player sends is kept as uppercase hex text and every timer start or stop as
  // a bool, so tests compare whole sequences.
  Player()
  {
    FPlayer.OnSend = [this](const TMidiMessageRec& AMessage) {
      Sent.push_back(QStringLiteral("%1 %2 %3")
                         .arg(AMessage.Status, 2, 16, QLatin1Char('0'))
                         .arg(AMessage.Data1, 2, 16, QLatin1Char('0'))
                         .arg(AMessage.Data2, 2, 16, QLatin1Char('0'))
                         .toUpper()
                         .toStdString());
    };
    FPlayer.OnTimer = [this](bool ARunning) { Timer.push_back(ARunning); };
  }

  // A right press followed by a right release on the same note, which makes the note a held key
  // with AOn as its on velocity and AOff as its stored off velocity.
  void Hold(int ANote, int AOn = 100, int AOff = 20)
  {
    FPlayer.KeyDown(ANote, true, false, AOn);
    FPlayer.KeyUp(ANote, true, AOff);
  }
  // Swapping leaves Sent empty, so each call returns only the messages since the previous call.
  std::vector<std::string> Take()
  {
    std::vector<std::string> sent;
    sent.swap(Sent);
    return sent;
  }

  TMidiKeyboardOptions Options;
  // Declared after Options so Options is built first; tests change Options after construction and
  // the player's later messages follow the change.
  TMidiKeyboardPlayer FPlayer{Options};
  std::vector<std::string> Sent;
  std::vector<bool> Timer;
};

using Lines = std::vector<std::string>;

// The release sends 90 with velocity 0 by default. After NoteOffAsNoteOn is turned off it sends
// 8n, and channel 15 puts F in the low nibble: 9F and 8F.
TEST_F(Player, LeftClickSendsNoteOnAndNoteOffAsVelocityZeroOrAsNoteOff)
{
  FPlayer.KeyDown(60, false, false, 1);
  EXPECT_EQ(FPlayer.PressedNote(), 60);
  EXPECT_EQ(FPlayer.KeyColor(60), QColor(0, 255, 0));
  FPlayer.KeyUp(60, false, 0);
  EXPECT_EQ(Take(), Lines({"90 3C 01", "90 3C 00"}));
  EXPECT_EQ(FPlayer.KeyColor(60), QColor(Qt::white));

  Options.NoteOffAsNoteOn = false;
  FPlayer.SetChannel(15);
  FPlayer.KeyDown(61, false, false, 127);
  FPlayer.KeyUp(61, false, 0);
  EXPECT_EQ(Take(), Lines({"9F 3D 7F", "8F 3D 00"}));
  EXPECT_EQ(FPlayer.KeyColor(61), QColor(Qt::black));
}

// A right press only marks a candidate (orange) and sends nothing. After CancelCandidate the
// release holds nothing. A full right click holds the note (yellow), stores {note, on 90, off 30},
// and sends the note on at once with 90 = 0x5A.
TEST_F(Player, RightPressMakesACandidateThatTheReleaseHoldsOrTheLeaveDrops)
{
  FPlayer.SetHeldKeyMode(hkmOneShotChord);
  FPlayer.KeyDown(64, true, false, 90);
  EXPECT_EQ(FPlayer.CandidateHeldNoteNumber(), 64);
  EXPECT_EQ(FPlayer.KeyColor(64), QColor(255, 128, 0));
  EXPECT_TRUE(Take().empty());
  FPlayer.CancelCandidate();
  FPlayer.KeyUp(64, true, 30);
  EXPECT_TRUE(Take().empty());
  EXPECT_FALSE(FPlayer.Held(64));
  EXPECT_EQ(FPlayer.KeyColor(64), QColor(Qt::white));

  Hold(64, 90, 30);
  EXPECT_TRUE(FPlayer.Held(64));
  EXPECT_EQ(FPlayer.HeldKeys(), std::vector<THeldKey>({{64, 90, 30}}));
  EXPECT_EQ(FPlayer.KeyColor(64), QColor(255, 255, 0));
  EXPECT_EQ(Take(), Lines({"90 40 5A"}));
  EXPECT_TRUE(Timer.empty()); // a one-shot chord needs no timer
}

// In arpeggio mode the first held key sounds at once and starts the timer. The second key only
// joins the list. Each Step sends the playing note's off and then the next note's on.
TEST_F(Player, HeldKeysStaySortedAndTheArpeggioKeepsItsNote)
{
  FPlayer.SetHeldKeyMode(hkmArpeggioUp);
  Hold(67);
  Hold(72);
  EXPECT_EQ(Take(), Lines({"90 43 64"})); // the arpeggio started at once with the first key
  EXPECT_EQ(Timer, std::vector<bool>({true}));
  FPlayer.Step();
  EXPECT_EQ(FPlayer.HeldKeyIndex(), 1);
  EXPECT_EQ(Take(), Lines({"90 43 00", "90 48 64"}));
  // 60 sorts in front of 67 and 72, so the index moves from 1 to 2 and still points at 72, the
  // note that is sounding.
  Hold(60); // below the playing note
  EXPECT_EQ(FPlayer.HeldKeyIndex(), 2);
  EXPECT_EQ(FPlayer.HeldKeys()[2].NoteNumber, 72);
  Hold(70); // between: 60 67 70 72
  EXPECT_EQ(FPlayer.HeldKeyIndex(), 3);
  // From index 3 (72, the last of four) the up arpeggio wraps to index 0, which is 60 (0x3C).
  FPlayer.Step();
  EXPECT_EQ(Take(), Lines({"90 48 00", "90 3C 64"}));
  std::vector<int> notes;
  for (const THeldKey& key : FPlayer.HeldKeys())
    notes.push_back(key.NoteNumber);
  EXPECT_EQ(notes, std::vector<int>({60, 67, 70, 72}));
}

// Steps of each mode over C4, E4, G4 (entries 0, 1, 2): the entry played at each step.
TEST_F(Player, ArpeggioModesStepThroughTheEntries)
{
  // Three keys are held as a chord and then the mode is changed, which starts the arpeggio on the
  // first entry listed. Up-and-down turns at the ends without repeating them: 0 1 2 1 0.
  const struct {
    THeldKeyMode Mode;
    std::vector<int> Entries; // first is the step made when the third key is held
  } cases[] = {
      {hkmArpeggioUp, {0, 1, 2, 0, 1, 2, 0}},
      {hkmArpeggioDown, {2, 1, 0, 2, 1, 0, 2}},
      {hkmArpeggioUpAndDown, {0, 1, 2, 1, 0, 1, 2, 1, 0}},
  };
  const int notes[3] = {60, 64, 67};
  for (const auto& c : cases) {
    FPlayer.ReleaseHeldKeys();
    FPlayer.SetHeldKeyMode(hkmOneShotChord);
    for (int note : notes)
      Hold(note);
    FPlayer.SetHeldKeyMode(c.Mode); // the chord is switched off and the arpeggio starts
    Take();
    // Each step must send exactly the previous entry's off and the next entry's on at the default
    // velocity 100 (0x64).
    for (size_t s = 1; s < c.Entries.size(); ++s) {
      FPlayer.Step();
      const int previous = notes[c.Entries[s - 1]];
      const int next = notes[c.Entries[s]];
      char off[16], on[16];
      std::snprintf(off, sizeof off, "90 %02X 00", previous);
      std::snprintf(on, sizeof on, "90 %02X 64", next);
      EXPECT_EQ(Take(), Lines({off, on})) << "mode " << c.Mode << " step " << s;
    }
  }
}

// With one held key, up-and-down stays on index 0 and replays 60 at every step. In repeat-chord
// mode, each step switches the sounding notes off, last first, and plays every entry again at its
// own on velocity (62 at 50 = 0x32).
TEST_F(Player, OneEntryUpAndDownStaysAndRepeatChordPlaysAllEveryStep)
{
  Hold(60);
  FPlayer.Step();
  FPlayer.Step();
  EXPECT_EQ(FPlayer.HeldKeyIndex(), 0);
  EXPECT_EQ(Take(), Lines({"90 3C 64", "90 3C 00", "90 3C 64", "90 3C 00", "90 3C 64"}));

  Hold(62, 50, 0);
  FPlayer.SetHeldKeyMode(hkmRepeatChord);
  Take();
  FPlayer.Step();
  EXPECT_EQ(Take(), Lines({"90 3C 00", "90 3C 64", "90 3E 32"}));
  FPlayer.Step();
  EXPECT_EQ(Take(), Lines({"90 3E 00", "90 3C 00", "90 3C 64", "90 3E 32"}));
}

// The hook is asked with the last index as each entry is added or stepped, 0 and then 1. The step
// must still land inside the two-entry list even though the hook returns 99.
TEST_F(Player, RandomStepsPickAnEntryInRange)
{
  FPlayer.SetHeldKeyMode(hkmRandom);
  std::vector<int> asked;
  FPlayer.RandomIndex = [&asked](int ALast) {
    asked.push_back(ALast);
    return 99; // out of range on purpose: the player keeps to the list
  };
  Hold(60);
  Hold(64);
  FPlayer.Step();
  EXPECT_EQ(asked, std::vector<int>({0, 1}));
  EXPECT_EQ(FPlayer.HeldKeyIndex(), 1);
}

// Taking out the only held key sends 8n with its stored off velocity 33 (0x21), not the release's
// 1. It stops the timer and leaves both indices at -1.
TEST_F(Player, RemovingTheOnlyHeldKeySwitchesItOffAndStopsTheTimer)
{
  Options.NoteOffAsNoteOn = false;
  Hold(60, 100, 33);
  EXPECT_TRUE(FPlayer.TimerRunning());
  FPlayer.KeyDown(60, true, false, 1); // right press on a held key
  FPlayer.KeyUp(60, true, 1);
  EXPECT_EQ(Take(), Lines({"90 3C 64", "80 3C 21"}));
  EXPECT_FALSE(FPlayer.TimerRunning());
  EXPECT_EQ(Timer, std::vector<bool>({true, false}));
  EXPECT_EQ(FPlayer.LastHeldKeyIndex(), -1);
  EXPECT_EQ(FPlayer.HeldKeyIndex(), -1);
  EXPECT_FALSE(FPlayer.Held(60));
}

// A left press on a held key switches that held note off, plays it again as a normal press at 70
// (0x46), and takes it out of the list.
TEST_F(Player, LeftPressOnAHeldKeyTakesItOutOfTheList)
{
  FPlayer.SetHeldKeyMode(hkmOneShotChord);
  Hold(60);
  Hold(64);
  Take();
  FPlayer.KeyDown(64, false, false, 70);
  EXPECT_EQ(Take(), Lines({"90 40 00", "90 40 46"}));
  EXPECT_FALSE(FPlayer.Held(64));
  EXPECT_EQ(FPlayer.HeldKeys().size(), 1u);
}

// A shift press switches all held notes off in reverse order of holding (67, 64, 60) before
// playing 72 at 80 (0x50). ReleaseAll switches off the held key and then the still-pressed 72.
TEST_F(Player, ShiftPressAndReleaseAllSwitchOffEverythingLastFirst)
{
  FPlayer.SetHeldKeyMode(hkmOneShotChord);
  Hold(60);
  Hold(64);
  Hold(67);
  Take();
  FPlayer.KeyDown(72, false, true, 80);
  EXPECT_EQ(Take(), Lines({"90 43 00", "90 40 00", "90 3C 00", "90 48 50"}));
  EXPECT_TRUE(FPlayer.HeldKeys().empty());
  Hold(50);
  FPlayer.ReleaseAll(); // the held key and the key still pressed
  EXPECT_EQ(Take(), Lines({"90 32 64", "90 32 00", "90 48 00"}));
  EXPECT_EQ(FPlayer.PressedNote(), -1);
  for (int note = 0; note < 128; ++note)
    EXPECT_FALSE(FPlayer.On(note) || FPlayer.Held(note)) << note;
}

// With false the mode is only stored: the chord that is sounding gets no offs and no timer starts.
TEST_F(Player, ModeChangeWithoutAnOpenDeviceOnlyStoresTheMode)
{
  FPlayer.SetHeldKeyMode(hkmOneShotChord);
  Hold(60);
  Take();
  FPlayer.SetHeldKeyMode(hkmArpeggioDown, false);
  EXPECT_EQ(FPlayer.HeldKeyMode(), hkmArpeggioDown);
  EXPECT_TRUE(Take().empty());
  EXPECT_FALSE(FPlayer.TimerRunning());
}

// ---------------------------------------------------------------- controllers

TEST(ControllerModel, DefaultBarsFillThreeRowsOfThirtyTwo)
{
  // With 32 bars per row, a margin of 5, a width of 30 and a row step of 192, the 96 default bars
  // fill three rows and hidden controllers get no place.
  const auto places = ControllerBarPlaces(TMidiControllerOptions::DefaultVisible(), 32, 5, 30, 192);
  EXPECT_EQ(places[0], QPoint(5, 5));
  EXPECT_EQ(places[31], QPoint(5 + 31 * 30, 5));
  EXPECT_EQ(places[32], QPoint(5, 5 + 192));
  EXPECT_EQ(places[95], QPoint(5 + 31 * 30, 5 + 2 * 192));
  EXPECT_FALSE(places[96].has_value());
  EXPECT_FALSE(places[127].has_value());

  std::array<bool, 128> visible{};
  visible[3] = visible[10] = visible[127] = true;
  // Places count only visible bars: with 2 per row, 3 and 10 share row one and 127 starts row two
  // at y 5 + 192.
  const auto sparse = ControllerBarPlaces(visible, 2, 5, 30, 192);
  EXPECT_EQ(sparse[3], QPoint(5, 5));
  EXPECT_EQ(sparse[10], QPoint(35, 5));
  EXPECT_EQ(sparse[127], QPoint(5, 197));
  EXPECT_FALSE(sparse[4].has_value());
}

TEST(ControllerModel, SelectionButtonsCheckTheirRanges)
{
  // Each range button selects controllers 0 through Last and nothing above. csNoControllers has
  // Last -1, so nothing is selected.
  const struct {
    TControllerSelection Selection;
    int Count;
    int Last;
  } cases[] = {{csNoControllers, 0, -1}, {cs0To31, 32, 31},   {cs0To63, 64, 63},
               {cs0To95, 96, 95},        {cs0To120, 121, 120}, {csAllControllers, 128, 127}};
  for (const auto& c : cases) {
    const auto selected = ControllerSelection(c.Selection);
    int count = 0;
    for (int i = 0; i < 128; ++i) {
      count += selected[i];
      EXPECT_EQ(selected[i], i <= c.Last) << c.Selection << " " << i;
    }
    EXPECT_EQ(count, c.Count);
  }
  // "Defined" follows the names table: a controller counts unless its name is exactly "Undefined",
  // so 79, whose name only mentions "undefined", is selected.
  const auto defined = ControllerSelection(csDefined);
  EXPECT_TRUE(defined[79]); // "Sound Controller 10 (undefined)"
  EXPECT_TRUE(defined[7]);
  for (int i = 0; i < 128; ++i)
    EXPECT_EQ(defined[i], ControllerNames()[i] != QLatin1String("Undefined")) << i;
  EXPECT_FALSE(defined[3]);
}

TEST(ControllerModel, RecordingTakesOnlyLegalControlChangesOnItsChannel)
{
  // A message is taken only when its status is Bn with n equal to the channel and both data bytes
  // are below 0x80. A note on (90), a pitch bend (E0), a data byte in the status place (0x07), or
  // a byte of 0x80 or more all give nullopt.
  const struct {
    TMidiMessageRec Message;
    TMidiChannel Channel;
    std::optional<TRecordedControlChange> Taken;
  } cases[] = {
      {{0xB0, 0x07, 0x64, 0}, 0, TRecordedControlChange{7, 100}},
      {{0xB1, 0x07, 0x64, 0}, 0, std::nullopt},
      {{0xB1, 0x07, 0x64, 0}, 1, TRecordedControlChange{7, 100}},
      {{0xBF, 0x7F, 0x7F, 0}, 15, TRecordedControlChange{127, 127}},
      {{0xB0, 0x80, 0x10, 0}, 0, std::nullopt},
      {{0xB0, 0x10, 0xFF, 0}, 0, std::nullopt},
      {{0x90, 0x07, 0x64, 0}, 0, std::nullopt},
      {{0xE0, 0x07, 0x64, 0}, 0, std::nullopt},
      {{0x07, 0x64, 0x00, 0}, 0, std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(RecordedControlChange(c.Message, c.Channel), c.Taken) << std::hex << int(c.Message.Status);
}

// Spot checks of the size table by index: height for size 0, row step for size 1, width for sizes
// 2 and 7.
TEST(ControllerModel, BarSizesFollowTheTable)
{
  EXPECT_EQ(ControllerBarSize(0).Height, 151);
  EXPECT_EQ(ControllerBarSize(1).RowStep, 232);
  EXPECT_EQ(ControllerBarSize(2).Width, 39);
  EXPECT_EQ(ControllerBarSize(7).Width, 26);
}

} // namespace
} // namespace kelvaro
