// The keyboard window and the controllers window over device lists of the virtual backend:
// the bytes each action sends, what the windows never send, and their options dialogs.
#include "controls/integer_up_down_edit.h"
#include "controls/my_track_bar.h"
#include "midi/midi_device_fixture.h"
#include "windows/senders/midi_control_window.h"
#include "windows/senders/midi_keyboard_window.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace kelvaro {
namespace {

using testing::TMidiDeviceFixture;
using testing::VirtualPort;
using Lines = std::vector<std::string>;

// Outputs 0 "Out A" and 1 "Out B" (open ports), 2 "Out Broken" (enabled, fails to open);
// inputs 0 "In A" and 1 "In B" (open and started).
class SenderWindows : public TMidiDeviceFixture {
protected:
  void SetUp() override
  {
    TMidiDeviceFixture::SetUp();
    // The options are global, so they are reset to defaults to keep one test's changes from
    // reaching the next.
    MidiKeyboardOptions() = TMidiKeyboardOptions();
    MidiControllerOptions() = TMidiControllerOptions();
    TVirtualMidiDeviceTable table;
    table.Outputs = {VirtualPort(QStringLiteral("Out A")), VirtualPort(QStringLiteral("Out B")),
                     VirtualPort(QStringLiteral("Out Broken"))};
    // The third output is enabled but fails to open, giving the windows a device they can choose
    // that cannot send.
    table.Outputs[2].OpenResult = MidiErrorAllocated;
    table.Inputs = {VirtualPort(QStringLiteral("In A")), VirtualPort(QStringLiteral("In B"))};
    Install(table);
    Out = std::make_unique<TMidiOutDeviceList>();
    Out->EnablePorts(false);
    Out->OpenEnabledDevices(nullptr);
    In = std::make_unique<TMidiInDeviceList>();
    In->EnableNonMappers(false);
    In->OpenEnabledDevices();
    In->StartDefaultMessages();
    // Opening "Out Broken" reports an error; clearing it keeps that expected report out of each
    // test's checks.
    Reported.clear(); // "Out Broken" failing to open
  }
  void TearDown() override
  {
    // The windows go first because they were built on In and Out and may still use them. Then
    // input is stopped before the fixture tears down the backend.
    Keyboard.reset();
    Controls.reset();
    if (In)
      In->Stop();
    TMidiDeviceFixture::TearDown();
  }

  // Bytes sent to an output since the last look, "90 3C 01" each.
  Lines Take(uint32_t AOutID = 0)
  {
    Lines lines;
    for (uint32_t packed : Services->SentShort(AOutID)) {
      // Packed short messages carry the status in the low byte, then data 1, then data 2: 0x6407B0
      // is B0 07 64.
      const TMidiMessageRec message{uint8_t(packed), uint8_t(packed >> 8), uint8_t(packed >> 16), 0};
      QString text = QStringLiteral("%1").arg(message.Status, 2, 16, QLatin1Char('0'));
      // The status decides how many bytes are printed, so a program change shows as two bytes, as
      // in "C2 7F".
      for (int i = 1; i < MidiMessageLength(message.Status); ++i)
        text += QStringLiteral(" %1").arg(message.Arr(i), 2, 16, QLatin1Char('0'));
      lines.push_back(text.toUpper().toStdString());
    }
    Services->ClearSent(AOutID);
    return lines;
  }

  void MakeKeyboard()
  {
    Keyboard = std::make_unique<TMidiKeyboardWindow>(*Out);
    Keyboard->show();
    QApplication::processEvents();
  }
  void MakeControls()
  {
    Controls = std::make_unique<TMidiControlWindow>(*In, *Out);
    Controls->show();
    QApplication::processEvents();
  }

  // A mouse event on the keys at a key's horizontal centre (below the black keys for a white
  // one) and height AY inside it.
  void Mouse(QEvent::Type AType, int ANote, int AY, Qt::MouseButton AButton,
             Qt::KeyboardModifiers AModifiers = Qt::NoModifier)
  {
    TMidiKeyboardKeys* keys = Keyboard->Keys();
    const QRect key = keys->Layout().KeyRect(ANote);
    const QPointF point(key.center().x() - keys->Layout().Bounds().left(), AY);
    // A release carries no held buttons and a move no changed button. A move with a button passed
    // therefore acts as a drag with that button held.
    const Qt::MouseButtons buttons = AType == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(AButton);
    QMouseEvent event(AType, point, keys->mapToGlobal(point), AType == QEvent::MouseMove ? Qt::NoButton : AButton,
                      buttons, AModifiers);
    QApplication::sendEvent(keys, &event);
  }
  void Click(int ANote, int ADownY, int AUpY, Qt::MouseButton AButton = Qt::LeftButton)
  {
    Mouse(QEvent::MouseButtonPress, ANote, ADownY, AButton);
    Mouse(QEvent::MouseButtonRelease, ANote, AUpY, AButton);
  }
  int WhiteHeight() const { return Keyboard->Keys()->Layout().KeyRect(60).height(); }

  std::unique_ptr<TMidiKeyboardWindow> Keyboard;
  std::unique_ptr<TMidiControlWindow> Controls;
};

// ---------------------------------------------------------------- keyboard

TEST_F(SenderWindows, KeyboardStartsOnAnOpenPortAndSendsNothing)
{
  MakeKeyboard();
  EXPECT_EQ(Keyboard->windowTitle(), QStringLiteral("MIDI keyboard"));
  // A new keyboard picks output 0, the first open port, and starts with the values below without
  // sending anything.
  EXPECT_EQ(Keyboard->MidiOutDevice(), Out->DeviceIndexToDevice(0));
  EXPECT_TRUE(Keyboard->DeviceOpen());
  EXPECT_TRUE(Keyboard->SendAllButton()->isEnabled());
  EXPECT_FALSE(Keyboard->ReleaseKeysButton()->isEnabled());
  EXPECT_EQ(Keyboard->HeldKeyModeComboBox()->currentText(), QStringLiteral("Arpeggio up & down"));
  EXPECT_EQ(Keyboard->ProgramComboBox()->currentText(), QStringLiteral("1: Acoustic Grand Piano"));
  EXPECT_EQ(Keyboard->ChannelEdit()->Edit()->text(), QStringLiteral("1"));
  EXPECT_EQ(Keyboard->Timer()->timerType(), Qt::PreciseTimer);
  EXPECT_FALSE(Keyboard->Timer()->isActive());
  EXPECT_EQ(Keyboard->VolumeTrackBar()->Value(), 60);
  EXPECT_EQ(Keyboard->PitchBendTrackBar()->Value(), 40);
  EXPECT_EQ(Keyboard->ModulationTrackBar()->Value(), 0);
  for (uint32_t id = 0; id < 3; ++id)
    EXPECT_TRUE(Take(id).empty()) << id;

  // The devices dialog's broadcast refreshes without sending.
  Keyboard->HandleBroadcast({nullptr, MidiDevicesChangedMessage, 0});
  EXPECT_TRUE(Take().empty());
}

TEST_F(SenderWindows, SendSettingsSendsProgramVolumeBendAndModulationInOrder)
{
  MakeKeyboard();
  // A channel change sends all notes off (7B) and reset all controllers (79) on the old channel
  // before the program goes out on the new one.
  Keyboard->ChannelEdit()->SetValue(2);
  Keyboard->ProgramComboBox()->setCurrentIndex(127);
  EXPECT_EQ(Take(), Lines({"B0 7B 00", "B0 79 00", "C2 7F"})); // the channel change, then the program
  Keyboard->SendAllButton()->click();
  // Send all goes in the order program, volume, bend, modulation. Volume slider 60 gives 127 * 60
  // / 80 = 95.25, sent as 95 = 0x5F. Bend slider 40 gives 8192 = 0x2000, sent low 7 bits first
  // (00) and then high 7 bits (40).
  EXPECT_EQ(Take(), Lines({"C2 7F", "B2 07 5F", "E2 00 40", "B2 01 00"}));
}

TEST_F(SenderWindows, SliderEndsAndResetsSendTheirValues)
{
  MakeKeyboard();
  // Bend slider 1 gives 205 = 0xCD, sent as 205 & 0x7F = 0x4D and 205 >> 7 = 1. Volume slider 40
  // gives 63.5, rounded to even 64 = 0x40.
  const struct {
    TMyTrackBar* Bar;
    int Value;
    const char* Sent;
  } cases[] = {
      {Keyboard->VolumeTrackBar(), 80, "B0 07 7F"},     {Keyboard->VolumeTrackBar(), 0, "B0 07 00"},
      {Keyboard->VolumeTrackBar(), 40, "B0 07 40"},     {Keyboard->ModulationTrackBar(), 80, "B0 01 7F"},
      {Keyboard->PitchBendTrackBar(), 80, "E0 7F 7F"},  {Keyboard->PitchBendTrackBar(), 0, "E0 00 00"},
      {Keyboard->PitchBendTrackBar(), 1, "E0 4D 01"},
  };
  for (const auto& c : cases) {
    c.Bar->SetValue(c.Value);
    EXPECT_EQ(Take(), Lines({c.Sent})) << c.Sent;
  }
  Keyboard->ResetVolumeButton()->click();
  Keyboard->ResetPitchBendButton()->click();
  Keyboard->ResetModulationButton()->click();
  EXPECT_EQ(Take(), Lines({"B0 07 5F", "E0 00 40", "B0 01 00"}));
  // A reset to the value the slider already has sends nothing.
  Keyboard->ResetVolumeButton()->click(); // already there
  EXPECT_TRUE(Take().empty());
}

TEST_F(SenderWindows, KeysSendVelocityByHeightAndTheirNoteOffs)
{
  MakeKeyboard();
  const int h = WhiteHeight();
  // A press at the top row gives velocity 1 and at the bottom row 127. The default release is a
  // note on at 0.
  Click(60, 0, 0);
  Click(60, h - 1, h - 1);
  Click(61, 0, 0); // black
  EXPECT_EQ(Take(), Lines({"90 3C 01", "90 3C 00", "90 3C 7F", "90 3C 00", "90 3D 01", "90 3D 00"}));

  TMidiKeyboardOptions& options = MidiKeyboardOptions();
  options.NoteOffAsNoteOn = false;
  // With note offs, the release height sets the off velocity: 0 at the top, 127 at the bottom.
  Click(62, 0, 0);
  Click(62, h - 1, h - 1);
  EXPECT_EQ(Take(), Lines({"90 3E 01", "80 3E 00", "90 3E 7F", "80 3E 7F"}));
}

TEST_F(SenderWindows, PressedKeyIsLimeGreenAndTheStatusBarNamesIt)
{
  MakeKeyboard();
  Mouse(QEvent::MouseMove, 60, 0, Qt::NoButton);
  // Hovering fills the note and on-velocity panels. The off-velocity panel stays empty while note
  // offs are sent as note ons.
  EXPECT_EQ(Keyboard->StatusPanel(0)->text(), QStringLiteral("Note: C4 (60)"));
  EXPECT_EQ(Keyboard->StatusPanel(1)->text(), QStringLiteral("On velocity: 1"));
  EXPECT_TRUE(Keyboard->StatusPanel(2)->text().isEmpty());
  Mouse(QEvent::MouseButtonPress, 60, 0, Qt::LeftButton);
  EXPECT_EQ(Keyboard->Player().KeyColor(60), QColor(0, 255, 0));
  Mouse(QEvent::MouseButtonRelease, 60, 0, Qt::LeftButton);
  EXPECT_EQ(Keyboard->Player().KeyColor(60), QColor(Qt::white));

  MidiKeyboardOptions().NoteOffAsNoteOn = false;
  // The off panel appears once NoteOffAsNoteOn is off. Hovering at the bottom row shows the
  // largest off velocity.
  Mouse(QEvent::MouseMove, 69, WhiteHeight() - 1, Qt::NoButton);
  EXPECT_EQ(Keyboard->StatusPanel(0)->text(), QStringLiteral("Note: A4 (69)"));
  EXPECT_EQ(Keyboard->StatusPanel(2)->text(), QStringLiteral("Off velocity: 127"));
}

TEST_F(SenderWindows, RightPressMovedOffTheKeyHoldsNothing)
{
  MakeKeyboard();
  Mouse(QEvent::MouseMove, 64, 10, Qt::NoButton);
  Mouse(QEvent::MouseButtonPress, 64, 10, Qt::RightButton);
  EXPECT_EQ(Keyboard->Player().KeyColor(64), QColor(255, 128, 0));
  // Dragging the right press onto 65 and releasing there drops the candidate, so nothing is held,
  // nothing is sent and the release button stays disabled.
  Mouse(QEvent::MouseMove, 65, 10, Qt::RightButton);
  Mouse(QEvent::MouseButtonRelease, 65, 10, Qt::RightButton);
  EXPECT_TRUE(Keyboard->Player().HeldKeys().empty());
  EXPECT_EQ(Keyboard->Player().KeyColor(64), QColor(Qt::white));
  EXPECT_FALSE(Keyboard->ReleaseKeysButton()->isEnabled());
  EXPECT_TRUE(Take().empty());
}

TEST_F(SenderWindows, OneShotChordSoundsAtOnceAndTheArpeggioRunsOnTheTimer)
{
  MakeKeyboard();
  Keyboard->HeldKeyModeComboBox()->setCurrentIndex(hkmOneShotChord);
  Keyboard->IntervalEdit()->SetValue(50);
  // The interval edit sets the arpeggio timer's period in milliseconds.
  EXPECT_EQ(Keyboard->Timer()->interval(), 50);
  const int h = WhiteHeight();
  // Pressing at the bottom row gives on velocity 127. In chord mode each held key sounds at once
  // and the timer stays off.
  Click(60, h - 1, 0, Qt::RightButton);
  Click(64, h - 1, 0, Qt::RightButton);
  Click(67, h - 1, 0, Qt::RightButton);
  EXPECT_EQ(Take(), Lines({"90 3C 7F", "90 40 7F", "90 43 7F"}));
  EXPECT_TRUE(Keyboard->ReleaseKeysButton()->isEnabled());
  EXPECT_FALSE(Keyboard->Timer()->isActive());
  EXPECT_EQ(Keyboard->Player().KeyColor(64), QColor(255, 255, 0));

  // Changing to up-and-down first switches the chord off, last key first, and then starts the
  // timer-driven arpeggio.
  Keyboard->HeldKeyModeComboBox()->setCurrentIndex(hkmArpeggioUpAndDown);
  EXPECT_TRUE(Keyboard->Timer()->isActive());
  // Up and down without repeating the ends: C4 E4 G4 E4 C4 E4, each off before the next.
  const Lines expected = {"90 43 00", "90 40 00", "90 3C 00", "90 3C 7F", "90 3C 00", "90 40 7F", "90 40 00",
                          "90 43 7F", "90 43 00", "90 40 7F", "90 40 00", "90 3C 7F", "90 3C 00", "90 40 7F"};
  Lines sent;
  QElapsedTimer waited;
  waited.start();
  // Timer steps arrive in real time, so messages are collected in 10 ms waits until fourteen have
  // come or 20 s have passed. Extras that came in the same wait are cut before the compare.
  while (sent.size() < expected.size() && waited.elapsed() < 20000) {
    QTest::qWait(10);
    for (const std::string& line : Take())
      sent.push_back(line);
  }
  sent.resize(std::min(sent.size(), expected.size()));
  EXPECT_EQ(sent, expected);

  Keyboard->ReleaseKeysButton()->click();
  EXPECT_FALSE(Keyboard->Timer()->isActive());
  EXPECT_FALSE(Keyboard->ReleaseKeysButton()->isEnabled());
  Take();
}

TEST_F(SenderWindows, RightClickOnTheOnlyHeldKeyStopsEverything)
{
  MakeKeyboard();
  Click(60, 0, 0, Qt::RightButton);
  EXPECT_TRUE(Keyboard->Timer()->isActive());
  EXPECT_TRUE(Keyboard->ReleaseKeysButton()->isEnabled());
  // The right press on the only held key already stops the timer and disables the release button.
  // The note off follows on the release.
  Mouse(QEvent::MouseButtonPress, 60, 0, Qt::RightButton);
  EXPECT_FALSE(Keyboard->Timer()->isActive());
  EXPECT_FALSE(Keyboard->ReleaseKeysButton()->isEnabled());
  Mouse(QEvent::MouseButtonRelease, 60, 0, Qt::RightButton);
  EXPECT_EQ(Take(), Lines({"90 3C 01", "90 3C 00"}));
  EXPECT_FALSE(Keyboard->Player().Held(60));
}

TEST_F(SenderWindows, ChannelAndDeviceChangesReleaseEverythingOnTheOldOnes)
{
  MakeKeyboard();
  Keyboard->HeldKeyModeComboBox()->setCurrentIndex(hkmOneShotChord);
  Click(60, 0, 0, Qt::RightButton);
  Mouse(QEvent::MouseButtonPress, 72, 0, Qt::LeftButton); // still pressed
  Take();
  // Changing the channel ends everything on the old one: the pressed 72 and the held 60 go off
  // before 7B and 79. The press itself ends, so its later release sends nothing.
  Keyboard->ChannelEdit()->SetValue(3);
  EXPECT_EQ(Take(), Lines({"90 48 00", "90 3C 00", "B0 7B 00", "B0 79 00"}));
  Mouse(QEvent::MouseButtonRelease, 72, 0, Qt::LeftButton); // the press ended with the change
  EXPECT_TRUE(Take().empty());

  Click(62, 0, 0, Qt::RightButton);
  EXPECT_EQ(Take(), Lines({"93 3E 01"}));
  // Changing the device sends the held note's off and the resets to the old output 0 on channel 3.
  // Later notes go only to output 1.
  Keyboard->SetMidiOutDeviceIndex(1);
  EXPECT_EQ(Take(0), Lines({"93 3E 00", "B3 7B 00", "B3 79 00"}));
  EXPECT_EQ(Keyboard->MidiOutDevice(), Out->DeviceIndexToDevice(1));
  Click(62, 0, 0);
  EXPECT_EQ(Take(1), Lines({"93 3E 01", "93 3E 00"}));
  EXPECT_TRUE(Take(0).empty());
}

TEST_F(SenderWindows, WithoutAnOpenDeviceKeysAndSlidersDoNothing)
{
  MakeKeyboard();
  // The resets still go to the old open output. After that, keys, held keys, sliders and program
  // changes send nothing on any output.
  Keyboard->SetMidiOutDeviceIndex(2); // enabled, failed to open
  EXPECT_EQ(Take(0), Lines({"B0 7B 00", "B0 79 00"}));
  EXPECT_FALSE(Keyboard->DeviceOpen());
  EXPECT_FALSE(Keyboard->SendAllButton()->isEnabled());
  Mouse(QEvent::MouseButtonPress, 60, 0, Qt::LeftButton);
  EXPECT_EQ(Keyboard->Player().KeyColor(60), QColor(Qt::white));
  Mouse(QEvent::MouseButtonRelease, 60, 0, Qt::LeftButton);
  Click(64, 0, 0, Qt::RightButton);
  Keyboard->VolumeTrackBar()->SetValue(10);
  Keyboard->ProgramComboBox()->setCurrentIndex(5);
  EXPECT_TRUE(Keyboard->Player().HeldKeys().empty());
  for (uint32_t id = 0; id < 3; ++id)
    EXPECT_TRUE(Take(id).empty()) << id;
}

TEST_F(SenderWindows, ALostReleaseSwitchesThePressedNoteOff)
{
  MakeKeyboard();
  Mouse(QEvent::MouseButtonPress, 60, 0, Qt::LeftButton);
  // Hiding the window during a press switches the pressed note off, since its release may never
  // arrive. A WindowBlocked event does the same. ReleaseAllKeys drops a right-press candidate
  // without sending.
  Keyboard->hide();
  EXPECT_EQ(Take(), Lines({"90 3C 01", "90 3C 00"}));
  Keyboard->show();
  Mouse(QEvent::MouseButtonPress, 62, 0, Qt::LeftButton);
  QEvent blocked(QEvent::WindowBlocked);
  QApplication::sendEvent(Keyboard.get(), &blocked);
  EXPECT_EQ(Take(), Lines({"90 3E 01", "90 3E 00"}));
  Mouse(QEvent::MouseButtonPress, 64, 0, Qt::RightButton);
  Keyboard->ReleaseAllKeys();
  EXPECT_EQ(Keyboard->Player().CandidateHeldNoteNumber(), NoCandidate);
  EXPECT_TRUE(Take().empty());
}

TEST_F(SenderWindows, VelocityOptionsDialogLoadsStoresAndEnablesTheNoteOffFields)
{
  TMidiKeyboardOptionsDialog dialog;
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("MIDI keyboard: velocity options"));
  TMidiKeyboardOptions options;
  dialog.Load(options);
  // Button 1 is "note off as note on" and is checked by default, which disables the off-velocity
  // fields. Button 0 enables them.
  EXPECT_TRUE(dialog.NoteOffAsNoteOnRadioGroup()->button(1)->isChecked());
  EXPECT_FALSE(dialog.TopNoteOffVelocityEdit()->isEnabled());
  dialog.NoteOffAsNoteOnRadioGroup()->button(0)->click();
  EXPECT_TRUE(dialog.TopNoteOffVelocityEdit()->isEnabled());
  EXPECT_TRUE(dialog.BottomNoteOffVelocityEdit()->isEnabled());
  // Store clamps values: on velocities to 1..127, so 0 becomes 1, and off velocities to at most
  // 127, so 200 becomes 127.
  dialog.TopNoteOnVelocityEdit()->SetValue(0); // clamped to 1
  dialog.BottomNoteOnVelocityEdit()->SetValue(100);
  dialog.TopNoteOffVelocityEdit()->SetValue(10);
  dialog.BottomNoteOffVelocityEdit()->SetValue(200);
  dialog.Store(options);
  EXPECT_EQ(options.TopNoteOnVelocity, 1);
  EXPECT_EQ(options.BottomNoteOnVelocity, 100);
  EXPECT_FALSE(options.NoteOffAsNoteOn);
  EXPECT_EQ(options.TopNoteOffVelocity, 10);
  EXPECT_EQ(options.BottomNoteOffVelocity, 127);

  // After OK the panels follow the new options at once.
  MakeKeyboard();
  Mouse(QEvent::MouseMove, 60, 0, Qt::NoButton);
  // The hook stands in for running the dialog. Returning true applies the options, so the status
  // panel and the next release use the new top off velocity 10 (0x0A).
  Keyboard->RunOptionsDialog = [&options](TMidiKeyboardOptions& AOptions) {
    AOptions = options;
    return true;
  };
  Keyboard->OptionsButton()->click();
  EXPECT_EQ(Keyboard->StatusPanel(2)->text(), QStringLiteral("Off velocity: 10"));
  Click(60, 0, 0);
  EXPECT_EQ(Take(), Lines({"90 3C 01", "80 3C 0A"}));
}

// ---------------------------------------------------------------- controllers

TEST_F(SenderWindows, ControllersShowNinetySixSlidersInThreeRowsAndSendNothing)
{
  MakeControls();
  EXPECT_EQ(Controls->windowTitle(), QStringLiteral("MIDI controllers"));
  int sliders = 0;
  // Only controllers with a slider are counted. The default shows 0..95, 32 per row, so 31 ends
  // row one and 32 starts row two under 0.
  for (int i = 0; i < 128; ++i)
    sliders += Controls->ControlSpec(i).TrackBar != nullptr;
  EXPECT_EQ(sliders, 96);
  const int y0 = Controls->ControlSpec(0).TrackBar->y();
  EXPECT_EQ(Controls->ControlSpec(31).TrackBar->y(), y0);
  EXPECT_GT(Controls->ControlSpec(32).TrackBar->y(), y0);
  EXPECT_EQ(Controls->ControlSpec(32).TrackBar->x(), Controls->ControlSpec(0).TrackBar->x());
  EXPECT_GT(Controls->ControlSpec(64).TrackBar->y(), Controls->ControlSpec(32).TrackBar->y());
  EXPECT_EQ(Controls->ControlSpec(95).TrackBar->y(), Controls->ControlSpec(64).TrackBar->y());
  EXPECT_EQ(Controls->ControlSpec(7).NumberLabel->toolTip(), QStringLiteral("7: Channel Volume"));
  EXPECT_TRUE(Controls->ModePanel()->isVisible());
  EXPECT_TRUE(Controls->RecordButton()->isEnabled());
  EXPECT_FALSE(Controls->StopButton()->isEnabled());
  Controls->HandleBroadcast({nullptr, MidiDevicesChangedMessage, 0});
  for (uint32_t id = 0; id < 3; ++id)
    EXPECT_TRUE(Take(id).empty()) << id;
}

TEST_F(SenderWindows, SendAllOnAFreshWindowSendsEveryVisibleControllerAtZero)
{
  MakeControls();
  // Send all on a fresh window sends each visible controller at 0 in number order.
  Controls->SendAllButton()->click();
  Lines expected;
  for (int i = 0; i < 96; ++i) {
    char line[16];
    std::snprintf(line, sizeof line, "B0 %02X 00", i);
    expected.push_back(line);
  }
  EXPECT_EQ(Take(), expected);
}

TEST_F(SenderWindows, SlidersAndModeButtonsSendOnTheChannelField)
{
  MakeControls();
  Controls->ChannelEdit()->SetValue(1);
  Controls->ControlSpec(10).TrackBar->SetValue(127);
  EXPECT_EQ(Controls->ControlSpec(10).ValueLabel->text(), QStringLiteral("127"));
  const struct {
    int Button;
    const char* Sent;
  } cases[] = {{0, "B1 79 00"}, {1, "B1 7A 00"}, {2, "B1 7A 7F"}, {3, "B1 7B 00"},
               {4, "B1 7C 00"}, {5, "B1 7D 00"}, {6, "B1 7E 00"}, {7, "B1 7F 00"}};
  Lines expected = {"B1 0A 7F"};
  for (const auto& c : cases) {
    Controls->ModeButtons()[c.Button]->click();
    expected.push_back(c.Sent);
  }
  EXPECT_EQ(Take(), expected);
  // The value of controller 122 is stored although it has no slider.
  EXPECT_EQ(Controls->ControlSpec(122).Value, 127); // stored although hidden

  // Initialize sends all 96 visible controllers at 0 and moves their sliders back to 0.
  Controls->InitializeButton()->click();
  const Lines initialized = Take();
  ASSERT_EQ(initialized.size(), 96u);
  EXPECT_EQ(initialized[10], "B1 0A 00");
  EXPECT_EQ(Controls->ControlSpec(10).TrackBar->Value(), 0);
}

TEST_F(SenderWindows, RecordingFollowsLegalControlChangesOfItsInputAndChannel)
{
  MakeControls();
  ASSERT_EQ(Controls->MidiInDevice(), In->DeviceIndexToDevice(0));
  Controls->RecordButton()->click();
  EXPECT_TRUE(Controls->Recording());
  EXPECT_FALSE(Controls->RecordButton()->isEnabled());
  EXPECT_TRUE(Controls->StopButton()->isEnabled());
  // Packed as the backend delivers them, status in the low byte: 0x6407B0 is B0 07 64 on input 0.
  const uint32_t messages[] = {
      0x6407B0, // B0 07 64: taken
      0x6408B1, // other channel
      0x6409E0, // not a control change
      0x200A90,
  };
  for (uint32_t message : messages)
    Services->InjectShort(0, message, 1);
  Services->InjectShort(1, 0x300BB0, 1); // other input
  // Injected messages reach the window only after the backend delivers them and the input list
  // transfers them.
  Deliver();
  In->TransferMessages();
  EXPECT_EQ(Controls->ControlSpec(7).Value, 100);
  EXPECT_EQ(Controls->ControlSpec(7).TrackBar->Value(), 100);
  EXPECT_EQ(Controls->ControlSpec(7).ValueLabel->text(), QStringLiteral("100"));
  EXPECT_EQ(Controls->ControlSpec(8).Value, 0);
  EXPECT_EQ(Controls->ControlSpec(9).Value, 0);
  EXPECT_EQ(Controls->ControlSpec(10).Value, 0);
  EXPECT_EQ(Controls->ControlSpec(11).Value, 0);
  // A recorded change moves the slider and label but is not sent to the output.
  EXPECT_TRUE(Take().empty());

  Controls->StopButton()->click();
  // Stopping leaves no received-message handler on the input, so a later B0 07 01 leaves
  // controller 7 at 100.
  EXPECT_EQ(In->MessageReceivedEventCount(), 0);
  Services->InjectShort(0, 0x0107B0, 2);
  Deliver();
  In->TransferMessages();
  EXPECT_EQ(Controls->ControlSpec(7).Value, 100);
}

TEST_F(SenderWindows, AClosedOutputDisablesSlidersAndButtons)
{
  Out->DeviceIndexToDevice(0)->Close();
  Out->DeviceIndexToDevice(1)->Close();
  MakeControls();
  EXPECT_FALSE(Controls->OutDeviceOpen());
  EXPECT_FALSE(Controls->SendAllButton()->isEnabled());
  for (QPushButton* button : Controls->ModeButtons())
    EXPECT_FALSE(button->isEnabled());
  EXPECT_FALSE(Controls->ControlSpec(0).TrackBar->isEnabled());
  EXPECT_FALSE(Controls->ControlSpec(0).ValueLabel->isEnabled());
  EXPECT_FALSE(Controls->ControlSpec(95).NumberLabel->isEnabled());

  // Reopening output 1 and choosing it enables the send-all button and the sliders again.
  Out->DeviceIndexToDevice(1)->Open(nullptr);
  Controls->OutDeviceComboBox()->SetDeviceIndex(1);
  EXPECT_TRUE(Controls->SendAllButton()->isEnabled());
  EXPECT_TRUE(Controls->ControlSpec(95).TrackBar->isEnabled());
}

TEST_F(SenderWindows, AClosedInputEndsRecordingOnTheBroadcast)
{
  MakeControls();
  Controls->RecordButton()->click();
  In->Stop();
  In->DeviceIndexToDevice(0)->Close();
  // After the input is closed, the devices broadcast ends recording and disables both buttons,
  // since the chosen input can no longer record.
  Controls->HandleBroadcast({nullptr, MidiDevicesChangedMessage, 0});
  EXPECT_FALSE(Controls->Recording());
  EXPECT_FALSE(Controls->CanRecord());
  EXPECT_FALSE(Controls->RecordButton()->isEnabled());
  EXPECT_FALSE(Controls->StopButton()->isEnabled());
  EXPECT_EQ(In->MessageReceivedEventCount(), 0);
}

TEST_F(SenderWindows, OptionsRebuildTheSlidersAndKeepTheirValues)
{
  MakeControls();
  Controls->ControlSpec(10).TrackBar->SetValue(55);
  Take();
  TMidiControllerOptions chosen;
  chosen.ModeMessageButtons = false;
  chosen.ControllerSize = 2;
  chosen.ControllersPerRow = 4;
  // Visible 0..31 without 10 at 4 per row puts 3 in row one and 4 in row two. Bar size 2 gives
  // width 39 and slider length 22, both scaled by the font.
  chosen.ControllersVisible = ControllerSelection(cs0To31);
  chosen.ControllersVisible[10] = false;
  Controls->RunOptionsDialog = [&chosen](TMidiControllerOptions& AOptions) {
    AOptions = chosen;
    return true;
  };
  Controls->OptionsButton()->click();
  EXPECT_FALSE(Controls->ModePanel()->isVisible());
  EXPECT_EQ(Controls->ControlSpec(10).TrackBar, nullptr);
  EXPECT_EQ(Controls->ControlSpec(10).Value, 55);
  EXPECT_EQ(Controls->ControlSpec(3).TrackBar->y(), Controls->ControlSpec(0).TrackBar->y());
  EXPECT_GT(Controls->ControlSpec(4).TrackBar->y(), Controls->ControlSpec(0).TrackBar->y());
  EXPECT_EQ(Controls->ControlSpec(4).TrackBar->width(), Controls->ScaleByFont(39));
  EXPECT_EQ(Controls->ControlSpec(4).TrackBar->style()->pixelMetric(QStyle::PM_SliderLength), Controls->ScaleByFont(22));
  EXPECT_EQ(Controls->ControlSpec(40).TrackBar, nullptr);

  // Showing 10 again rebuilds its slider with the stored 55. Neither rebuild sends anything.
  chosen.ControllersVisible[10] = true;
  Controls->OptionsButton()->click();
  EXPECT_EQ(Controls->ControlSpec(10).TrackBar->Value(), 55);
  EXPECT_EQ(Controls->ControlSpec(10).ValueLabel->text(), QStringLiteral("55"));
  EXPECT_TRUE(Take().empty());
}

TEST_F(SenderWindows, OptionsDialogSelectsSetsAndStoresOnlyWhatItShows)
{
  TMidiControlOptionsDialog dialog;
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("MIDI controllers: options"));
  dialog.Load(TMidiControllerOptions());
  EXPECT_EQ(dialog.VisibleControllersCheckList()->count(), 128);
  EXPECT_EQ(dialog.VisibleControllersCheckList()->item(7)->text(), QStringLiteral("7: Channel Volume"));
  EXPECT_EQ(dialog.CheckedControllers(), TMidiControllerOptions::DefaultVisible());
  EXPECT_TRUE(dialog.ModeMessageButtonsCheckBox()->isChecked());
  EXPECT_TRUE(dialog.BarSizeRadioGroup()->button(0)->isChecked());
  EXPECT_EQ(dialog.ControllersPerRowEdit()->Value(), 32);

  // A selection button checks exactly that set in the list. Store then reads the list, so the
  // later cs0To120 choice is what is saved.
  dialog.SelectionButtons()[csDefined]->click();
  EXPECT_EQ(dialog.CheckedControllers(), ControllerSelection(csDefined));
  EXPECT_EQ(dialog.VisibleControllersCheckList()->item(79)->checkState(), Qt::Checked);
  EXPECT_EQ(dialog.VisibleControllersCheckList()->item(3)->checkState(), Qt::Unchecked);
  dialog.SelectionButtons()[cs0To120]->click();
  dialog.BarSizeRadioGroup()->button(1)->click();
  // A value of 0 controllers per row is clamped to 1 when stored.
  dialog.ControllersPerRowEdit()->SetValue(0); // clamped to 1
  dialog.ModeMessageButtonsCheckBox()->setChecked(false);
  TMidiControllerOptions options;
  dialog.Store(options);
  EXPECT_EQ(options.ControllersVisible, ControllerSelection(cs0To120));
  EXPECT_EQ(options.ControllerSize, 1);
  EXPECT_EQ(options.ControllersPerRow, 1);
  EXPECT_FALSE(options.ModeMessageButtons);
}

} // namespace
} // namespace kelvaro
