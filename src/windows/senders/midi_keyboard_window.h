#pragma once

// "MIDI keyboard": all 128 notes in one painted strip, played with the mouse on one output
// device and channel; right-clicked keys are held and sound as a chord or an arpeggio on a
// precise timer. Program, volume, pitch bend and modulation beside it. The behaviour lives in
// TMidiKeyboardPlayer (midi_keyboard_model.h); the window forwards the mouse and shows the
// state. Main thread only.

#include "controls/device_boxes.h"
#include "shell/basic_window.h"
#include "windows/senders/midi_keyboard_model.h"

#include <QDialog>

class QButtonGroup;
class QComboBox;
class QLabel;
class QPushButton;
class QScrollArea;
class QStatusBar;
class QTimer;

namespace kelvaro {

class TIntegerUpDownEdit;
class TMyTrackBar;

// The keys. A press belongs to its key until the button is released anywhere; a lost release
// (hidden, blocked by a modal box, grab lost) is reported as a release where the pointer was.
class TMidiKeyboardKeys : public QWidget {
  Q_OBJECT
public:
  explicit TMidiKeyboardKeys(const TMidiKeyboardPlayer& APlayer, int AUnit, QWidget* AParent = nullptr);

  const TKeyboardLayout& Layout() const { return FLayout; }
  // -1 for none.
  int CurrentKey() const { return FCurrentKey; }
  int CurrentY() const { return FCurrentY; }
  // Ends a press whose release will not come.
  void LoseRelease();

  // Forwarded mouse actions on keys; AY is the pointer's y inside the key.
  std::function<void(int ANote, bool ARight, bool AShift, int AY)> OnKeyDown;
  std::function<void(int ANote, bool ARight, int AY)> OnKeyUp;
  std::function<void(int ANote, int AY)> OnKeyMove;
  std::function<void(int ANote)> OnKeyLeave;
  // What the lost release of a right press does: the candidate goes.
  std::function<void()> OnCancelCandidate;

protected:
  void paintEvent(QPaintEvent* AEvent) override;
  void mousePressEvent(QMouseEvent* AEvent) override;
  void mouseReleaseEvent(QMouseEvent* AEvent) override;
  void mouseMoveEvent(QMouseEvent* AEvent) override;
  void leaveEvent(QEvent* AEvent) override;
  void hideEvent(QHideEvent* AEvent) override;
  bool event(QEvent* AEvent) override;

private:
  // x of the keys' origin in the widget (the first black key reaches left of the first white).
  QPoint ToLayout(const QPointF& APoint) const;
  void MoveTo(int AKey, int AY);

  const TMidiKeyboardPlayer& FPlayer;
  TKeyboardLayout FLayout;
  int FOffset;
  int FCurrentKey = -1;
  int FCurrentY = 0;
  int FPressedKey = -1;
  Qt::MouseButton FPressedButton = Qt::NoButton;
};

class TMidiKeyboardWindow : public TBasicWindow {
  Q_OBJECT
public:
  explicit TMidiKeyboardWindow(TMidiOutDeviceList& AMidiOutDevices, QWidget* AParent = nullptr);
  ~TMidiKeyboardWindow() override;

  void HandleBroadcast(const TMyEvent& AEvent) override;
  // Selects that entry of the device box and runs the device change.
  void SetMidiOutDeviceIndex(int AMidiOutDeviceIndex);
  // Held keys, arpeggio and the key still pressed go off on the device that played them: before
  // the engine closes the devices at the end of a run.
  void ReleaseAllKeys();

  TMidiOutDevice* MidiOutDevice() const { return FMidiOutDevice; }
  bool DeviceOpen() const { return FDeviceOpen; }
  TMidiKeyboardPlayer& Player() { return FPlayer; }
  TMidiKeyboardKeys* Keys() const { return FKeys; }
  TMidiOutDeviceComboBox* DeviceComboBox() const { return FDeviceComboBox; }
  TIntegerUpDownEdit* ChannelEdit() const { return FChannelEdit; }
  TMidiProgramComboBox* ProgramComboBox() const { return FProgramComboBox; }
  QComboBox* HeldKeyModeComboBox() const { return FHeldKeyModeComboBox; }
  TIntegerUpDownEdit* IntervalEdit() const { return FIntervalEdit; }
  QPushButton* SendAllButton() const { return FSendAllButton; }
  QPushButton* ReleaseKeysButton() const { return FReleaseKeysButton; }
  QPushButton* OptionsButton() const { return FOptionsButton; }
  TMyTrackBar* VolumeTrackBar() const { return FVolumeTrackBar; }
  TMyTrackBar* PitchBendTrackBar() const { return FPitchBendTrackBar; }
  TMyTrackBar* ModulationTrackBar() const { return FModulationTrackBar; }
  QPushButton* ResetVolumeButton() const { return FResetVolumeButton; }
  QPushButton* ResetPitchBendButton() const { return FResetPitchBendButton; }
  QPushButton* ResetModulationButton() const { return FResetModulationButton; }
  QTimer* Timer() const { return FTimer; }
  QLabel* StatusPanel(int AIndex) const { return FStatusPanels[AIndex]; }
  // Runs the velocity options dialog (the tests answer it through this).
  std::function<bool(TMidiKeyboardOptions&)> RunOptionsDialog;

protected:
  void changeEvent(QEvent* AEvent) override;
  bool event(QEvent* AEvent) override;

private:
  void DeviceComboBoxChange();
  void ChannelEditChange();
  void ProgramComboBoxChange();
  void HeldKeyModeComboBoxChange();
  void IntervalEditChange();
  void TimerTimer();
  void SendAllButtonClick();
  void ReleaseKeysButtonClick();
  void OptionsButtonClick();
  void VolumeTrackBarChange();
  void PitchBendTrackBarChange();
  void ModulationTrackBarChange();
  // Before the device or the channel changes: everything goes off on the old ones.
  void ReleaseBeforeChange();
  void EvaluateDeviceOpen();
  void KeyDown(int ANote, bool ARight, bool AShift, int AY);
  void KeyUp(int ANote, bool ARight, int AY);
  void KeyMove(int ANote, int AY);
  void KeyLeave(int ANote);
  void ShowVelocities(int AY);
  void StateChanged();
  void Send(const TMidiMessageRec& AMessage);
  int KeyHeight() const;

  TMidiOutDeviceList& FMidiOutDevices;
  TMidiOutDevice* FMidiOutDevice = nullptr;
  bool FDeviceOpen = false;
  TMidiChannel FChannel = 0;
  TMidiKeyboardPlayer FPlayer;
  TMidiKeyboardKeys* FKeys = nullptr;
  QScrollArea* FKeysScrollBox = nullptr;
  TMidiOutDeviceComboBox* FDeviceComboBox = nullptr;
  TIntegerUpDownEdit* FChannelEdit = nullptr;
  TMidiProgramComboBox* FProgramComboBox = nullptr;
  QComboBox* FHeldKeyModeComboBox = nullptr;
  TIntegerUpDownEdit* FIntervalEdit = nullptr;
  QPushButton* FSendAllButton = nullptr;
  QPushButton* FReleaseKeysButton = nullptr;
  QPushButton* FOptionsButton = nullptr;
  TMyTrackBar* FVolumeTrackBar = nullptr;
  TMyTrackBar* FPitchBendTrackBar = nullptr;
  TMyTrackBar* FModulationTrackBar = nullptr;
  QPushButton* FResetVolumeButton = nullptr;
  QPushButton* FResetPitchBendButton = nullptr;
  QPushButton* FResetModulationButton = nullptr;
  QTimer* FTimer = nullptr;
  QStatusBar* FStatusBar = nullptr;
  std::array<QLabel*, 4> FStatusPanels{};
};

// "MIDI keyboard: velocity options": loaded from the options, written back only on OK.
class TMidiKeyboardOptionsDialog : public QDialog {
  Q_OBJECT
public:
  explicit TMidiKeyboardOptionsDialog(QWidget* AParent = nullptr);

  void Load(const TMidiKeyboardOptions& AOptions);
  void Store(TMidiKeyboardOptions& AOptions) const;
  // Modal; true and the options stored on OK.
  static bool Run(TMidiKeyboardOptions& AOptions, QWidget* AParent = nullptr);

  TIntegerUpDownEdit* TopNoteOnVelocityEdit() const { return FTopNoteOnVelocityEdit; }
  TIntegerUpDownEdit* BottomNoteOnVelocityEdit() const { return FBottomNoteOnVelocityEdit; }
  TIntegerUpDownEdit* TopNoteOffVelocityEdit() const { return FTopNoteOffVelocityEdit; }
  TIntegerUpDownEdit* BottomNoteOffVelocityEdit() const { return FBottomNoteOffVelocityEdit; }
  // Button 0 "Note Off", 1 "Note On with Velocity 0".
  QButtonGroup* NoteOffAsNoteOnRadioGroup() const { return FNoteOffAsNoteOnRadioGroup; }

private:
  void NoteOffAsNoteOnRadioGroupClick();

  TIntegerUpDownEdit* FTopNoteOnVelocityEdit = nullptr;
  TIntegerUpDownEdit* FBottomNoteOnVelocityEdit = nullptr;
  TIntegerUpDownEdit* FTopNoteOffVelocityEdit = nullptr;
  TIntegerUpDownEdit* FBottomNoteOffVelocityEdit = nullptr;
  QLabel* FTopNoteOffLabel = nullptr;
  QLabel* FBottomNoteOffLabel = nullptr;
  QButtonGroup* FNoteOffAsNoteOnRadioGroup = nullptr;
};

} // namespace kelvaro
