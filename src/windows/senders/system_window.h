#pragma once

// "MIDI System messages": a generated System Exclusive test message, the universal identity
// request, song position and song select, tune request, timing clock, start, continue, stop,
// active sensing and system reset, sent by hand to one output; four of them also repeated on a
// timer. Main thread only.
//
// Repetitions: "Stop" is enabled whenever a repetition runs, whatever the device, so a running
// repetition can always be stopped. The timing clock and active sensing stop at every device
// change; the exclusive message and the tune request go on with the newly chosen device. The
// exclusive repetition stops at its first send error (reported once) and skips a tick while
// System Exclusive output sent earlier is still on its way, so the platform's queue cannot
// grow without bound at short intervals.

#include "windows/senders/sender_window.h"
#include "windows/senders/system_messages.h"

#include <array>

class QLabel;
class QPushButton;
class QRadioButton;
class QTimer;

namespace kelvaro {

class TIntegerUpDownEdit;

class TMidiSystemWindow : public TMidiSenderWindow {
  Q_OBJECT
public:
  enum TRepetition { rpExclusive, rpTuneRequest, rpTimingClock, rpActiveSensing };
  static constexpr int RepetitionCount = 4;
  struct TRepeatButtons {
    QPushButton* Send = nullptr;
    QPushButton* Start = nullptr;
    QPushButton* Stop = nullptr;
  };

  explicit TMidiSystemWindow(const TMidiOutDeviceList& AMidiOutDevices, QWidget* AParent = nullptr);

  // Each serves its "Send" button and its repetition's ticks.
  void SendExclusive();
  void SendTuneRequest();
  void SendTimingClock();
  void SendActiveSensing();
  // A tick of the exclusive repetition (its timer's handler).
  void ExclusiveTimerTimer();

  bool Repeating(TRepetition ARepetition) const;
  // At the end of a run, before the devices close: every repetition stops.
  void StopRepetitions();
  const TRepeatButtons& RepeatButtons(TRepetition ARepetition) const { return FRepeatButtons[ARepetition]; }
  QTimer* ExclusiveTimer() const { return FExclusiveTimer; }
  QTimer* TuneRequestTimer() const { return FTuneRequestTimer; }
  TTimingClock* TimingClock() const { return FTimingClock; }
  QTimer* ActiveSensingTimer() const { return FActiveSensingTimer; }

  TIntegerUpDownEdit* ExclusiveLengthEdit() const { return FExclusiveLengthEdit; }
  QRadioButton* ExclusiveDataButton(TExclusiveData AData) const { return FExclusiveDataButtons[size_t(AData)]; }
  TIntegerUpDownEdit* ExclusiveIntervalEdit() const { return FExclusiveIntervalEdit; }
  QPushButton* SendIdentityRequestButton() const { return FSendIdentityRequestButton; }
  QRadioButton* GenericDeviceButton() const { return FGenericDeviceButton; }
  QRadioButton* SpecificDeviceButton() const { return FSpecificDeviceButton; }
  TIntegerUpDownEdit* IdentityDeviceEdit() const { return FIdentityDeviceEdit; }
  QLabel* IdentityDeviceLabel() const { return FIdentityDeviceLabel; }
  QPushButton* SendSongPositionPointerButton() const { return FSendSongPositionPointerButton; }
  TIntegerUpDownEdit* SongPositionEdit() const { return FSongPositionEdit; }
  QPushButton* SendSongSelectButton() const { return FSendSongSelectButton; }
  TIntegerUpDownEdit* SongNumberEdit() const { return FSongNumberEdit; }
  TIntegerUpDownEdit* TuneRequestIntervalEdit() const { return FTuneRequestIntervalEdit; }
  TIntegerUpDownEdit* BPMEdit() const { return FBPMEdit; }
  QPushButton* SendStartButton() const { return FSendStartButton; }
  QPushButton* SendContinueButton() const { return FSendContinueButton; }
  QPushButton* SendStopButton() const { return FSendStopButton; }
  TIntegerUpDownEdit* ActiveSensingIntervalEdit() const { return FActiveSensingIntervalEdit; }
  QPushButton* SendSystemResetButton() const { return FSendSystemResetButton; }

protected:
  // Stops the timing clock and active sensing, then re-evaluates every button.
  void DevicesChanged() override;

private:
  QWidget* NewExclusiveGroup();
  QWidget* NewIdentityRequestGroup();
  QWidget* NewSongPositionGroup();
  QWidget* NewSongSelectGroup();
  QWidget* NewTuneRequestGroup();
  QWidget* NewTimingClockGroup();
  QWidget* NewPlayGroup();
  QWidget* NewActiveSensingGroup();
  QWidget* NewSystemResetGroup();
  // "Send", "Start" and "Stop" of a repetition, with their hints naming AName.
  void NewRepeatButtons(TRepetition ARepetition, const QString& AName, QWidget* AParent);

  void StartRepetition(TRepetition ARepetition);
  void StopRepetition(TRepetition ARepetition);
  void SendStatus(TMidiStatus AStatus);
  void SendIdentityRequestButtonClick();
  void IdentityRequestDeviceTypeRadioGroupClick();
  void SendSongPositionPointerButtonClick();
  void SendSongSelectButtonClick();
  void UpdateButtons();

  QTimer* FExclusiveTimer = nullptr;     // child
  QTimer* FTuneRequestTimer = nullptr;   // child
  TTimingClock* FTimingClock = nullptr;  // child
  QTimer* FActiveSensingTimer = nullptr; // child

  std::array<TRepeatButtons, RepetitionCount> FRepeatButtons{};
  std::vector<QPushButton*> FSendButtons; // every button that sends once

  TIntegerUpDownEdit* FExclusiveLengthEdit = nullptr;
  std::array<QRadioButton*, 2> FExclusiveDataButtons{};
  TIntegerUpDownEdit* FExclusiveIntervalEdit = nullptr;
  QPushButton* FSendIdentityRequestButton = nullptr;
  QRadioButton* FGenericDeviceButton = nullptr;
  QRadioButton* FSpecificDeviceButton = nullptr;
  TIntegerUpDownEdit* FIdentityDeviceEdit = nullptr;
  QLabel* FIdentityDeviceLabel = nullptr;
  QPushButton* FSendSongPositionPointerButton = nullptr;
  TIntegerUpDownEdit* FSongPositionEdit = nullptr;
  QPushButton* FSendSongSelectButton = nullptr;
  TIntegerUpDownEdit* FSongNumberEdit = nullptr;
  TIntegerUpDownEdit* FTuneRequestIntervalEdit = nullptr;
  TIntegerUpDownEdit* FBPMEdit = nullptr;
  QPushButton* FSendStartButton = nullptr;
  QPushButton* FSendContinueButton = nullptr;
  QPushButton* FSendStopButton = nullptr;
  TIntegerUpDownEdit* FActiveSensingIntervalEdit = nullptr;
  QPushButton* FSendSystemResetButton = nullptr;
};

} // namespace kelvaro
