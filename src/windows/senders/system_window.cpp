/*
 * Builds the System messages window: one form of groups, each sending a system message to the
 * chosen output device. Four messages can also repeat: Exclusive, Tune Request and Active Sensing
 * on plain precise QTimers whose interval follows their edit, and Timing Clock on a TTimingClock
 * that computes each tick's due time from the BPM. Every Send button is gathered in FSendButtons
 * and the Start and Stop buttons in FRepeatButtons, and UpdateButtons sets them from the device's
 * open state and each repetition's running state. Each send first checks DeviceOpen, so a click
 * with no open device does nothing. The constructor builds all groups, then connects the handlers,
 * then runs DevicesChanged once.
 */
#include "windows/senders/system_window.h"

#include "windows/senders/sender_controls.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>

namespace kelvaro {

namespace {

// A repeating, not single-shot, timer: it fires every AInterval ms from start() until stopped.
QTimer* NewRepeatTimer(QObject* AParent, int AInterval)
{
  auto* timer = new QTimer(AParent);
  timer->setTimerType(Qt::PreciseTimer);
  timer->setInterval(AInterval);
  return timer;
}

// "a" or "an" for the message's name.
QString Article(const QString& AName)
{
  // Tests only the first character against upper-case vowels, so AName must not be empty:
  // "Identity Request" gives "an", "Song Select" gives "a".
  return QStringLiteral("AEIOU").contains(AName.at(0)) ? QStringLiteral("an") : QStringLiteral("a");
}

QPushButton* NewSendButton(const QString& ACaption, const QString& AName, QWidget* AParent)
{
  auto* button = new QPushButton(ACaption, AParent);
  // Example: AName "Tune Request" gives the tooltip "Send a Tune Request message".
  button->setToolTip(QStringLiteral("Send ") + Article(AName) + QLatin1Char(' ') + AName + QStringLiteral(" message"));
  return button;
}

// A label and its field, with the same hint.
QHBoxLayout* NewLabelledField(const QString& ACaption, TIntegerUpDownEdit* AField, QWidget* AParent,
                              const QString& AHint = QString(), QLabel** ALabel = nullptr)
{
  // ALabel hands the label back to a caller that enables or disables it with the field later; a
  // given hint goes on both, so hovering either shows it.
  QLabel* label = NewFieldLabel(ACaption, AField, AParent);
  if (!AHint.isEmpty()) {
    label->setToolTip(AHint);
    AField->setToolTip(AHint);
  }
  if (ALabel)
    *ALabel = label;
  auto* row = new QHBoxLayout;
  row->addWidget(label);
  row->addWidget(AField);
  return row;
}

} // namespace

TMidiSystemWindow::TMidiSystemWindow(const TMidiOutDeviceList& AMidiOutDevices, QWidget* AParent)
  : TMidiSenderWindow(AMidiOutDevices, AParent)
{
  setWindowTitle(QStringLiteral("MIDI System messages"));
  // These intervals, 100, 1000 and 250 ms, and the 100 BPM equal the defaults of the edits built
  // below; the edits' handlers are connected only at the end, so the two sets of values must be
  // kept in step by hand.
  FExclusiveTimer = NewRepeatTimer(this, 100);
  FTuneRequestTimer = NewRepeatTimer(this, 1000);
  FTimingClock = new TTimingClock(this);
  // The clock is not running, so this only records the tempo.
  FTimingClock->SetBpm(100);
  FActiveSensingTimer = NewRepeatTimer(this, 250);

  auto* left = new QVBoxLayout;
  left->addWidget(NewExclusiveGroup());
  left->addWidget(NewIdentityRequestGroup());
  left->addWidget(NewSongPositionGroup());
  left->addWidget(NewSongSelectGroup());
  left->addStretch();
  auto* right = new QVBoxLayout;
  right->addWidget(NewTuneRequestGroup());
  right->addWidget(NewTimingClockGroup());
  right->addWidget(NewPlayGroup());
  right->addWidget(NewActiveSensingGroup());
  right->addWidget(NewSystemResetGroup());
  right->addStretch();
  auto* columns = new QHBoxLayout;
  columns->addLayout(left);
  columns->addLayout(right);

  auto* note = new QLabel(QStringLiteral("MIDI time code quarter frame (F1) not implemented yet"), this);
  QFont italic = note->font();
  italic.setItalic(true);
  note->setFont(italic);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(NewDeviceRow());
  layout->addLayout(columns);
  layout->addWidget(note);
  // The window takes its layout's size hint and cannot be resized.
  layout->setSizeConstraint(QLayout::SetFixedSize);

  // Handlers after the initial values, so that nothing the window sets itself runs them.
  ConnectDeviceComboBox();
  // Ticks go through SendTimingClock, which sends nothing while the device is closed; an exception
  // from it stops the clock.
  FTimingClock->OnTick = [this] { SendTimingClock(); };
  connect(FExclusiveTimer, &QTimer::timeout, this, [this] { ExclusiveTimerTimer(); });
  connect(FTuneRequestTimer, &QTimer::timeout, this, [this] { SendTuneRequest(); });
  connect(FActiveSensingTimer, &QTimer::timeout, this, [this] { SendActiveSensing(); });
  // Needs the New*Group calls above: they fill FRepeatButtons for every repetition and set each
  // pointer connected here. Each lambda captures its repetition by value.
  for (int i = 0; i < RepetitionCount; ++i) {
    const auto repetition = TRepetition(i);
    connect(FRepeatButtons[i].Start, &QPushButton::clicked, this, [this, repetition] { StartRepetition(repetition); });
    connect(FRepeatButtons[i].Stop, &QPushButton::clicked, this, [this, repetition] { StopRepetition(repetition); });
  }
  connect(FRepeatButtons[rpExclusive].Send, &QPushButton::clicked, this, [this] { SendExclusive(); });
  connect(FRepeatButtons[rpTuneRequest].Send, &QPushButton::clicked, this, [this] { SendTuneRequest(); });
  connect(FRepeatButtons[rpTimingClock].Send, &QPushButton::clicked, this, [this] { SendTimingClock(); });
  connect(FRepeatButtons[rpActiveSensing].Send, &QPushButton::clicked, this, [this] { SendActiveSensing(); });
  // A running repetition keeps going at the new interval.
  connect(FExclusiveIntervalEdit, &TIntegerUpDownEdit::OnChange, this,
          [this] { FExclusiveTimer->setInterval(int(FExclusiveIntervalEdit->Value())); });
  connect(FTuneRequestIntervalEdit, &TIntegerUpDownEdit::OnChange, this,
          [this] { FTuneRequestTimer->setInterval(int(FTuneRequestIntervalEdit->Value())); });
  connect(FActiveSensingIntervalEdit, &TIntegerUpDownEdit::OnChange, this,
          [this] { FActiveSensingTimer->setInterval(int(FActiveSensingIntervalEdit->Value())); });
  // While the clock runs, the new tempo keeps the tick's phase; while stopped it is only stored,
  // and Start reads the edit again anyway.
  connect(FBPMEdit, &TIntegerUpDownEdit::OnChange, this, [this] { FTimingClock->SetBpm(int(FBPMEdit->Value())); });
  connect(FSendIdentityRequestButton, &QPushButton::clicked, this, [this] { SendIdentityRequestButtonClick(); });
  // Both radio buttons share one handler that reads the current state, so clicking the already
  // checked one changes nothing.
  connect(FGenericDeviceButton, &QRadioButton::clicked, this, [this] { IdentityRequestDeviceTypeRadioGroupClick(); });
  connect(FSpecificDeviceButton, &QRadioButton::clicked, this, [this] { IdentityRequestDeviceTypeRadioGroupClick(); });
  connect(FSendSongPositionPointerButton, &QPushButton::clicked, this,
          [this] { SendSongPositionPointerButtonClick(); });
  connect(FSendSongSelectButton, &QPushButton::clicked, this, [this] { SendSongSelectButtonClick(); });
  // Start, Continue, Stop and System Reset are single status bytes without data.
  connect(FSendStartButton, &QPushButton::clicked, this, [this] { SendStatus(0xFA); });
  connect(FSendContinueButton, &QPushButton::clicked, this, [this] { SendStatus(0xFB); });
  connect(FSendStopButton, &QPushButton::clicked, this, [this] { SendStatus(0xFC); });
  connect(FSendSystemResetButton, &QPushButton::clicked, this, [this] { SendStatus(0xFF); });

  // Sets every button from the initially chosen device; nothing is running yet, so its stops
  // change nothing.
  DevicesChanged();
}

// ---------------------------------------------------------------- groups

void TMidiSystemWindow::NewRepeatButtons(TRepetition ARepetition, const QString& AName, QWidget* AParent)
{
  // Only Send joins FSendButtons and follows the device; Start and Stop are set per repetition in
  // UpdateButtons.
  TRepeatButtons& buttons = FRepeatButtons[ARepetition];
  buttons.Send = NewSendButton(QStringLiteral("Send"), AName, AParent);
  buttons.Start = new QPushButton(QStringLiteral("Start"), AParent);
  buttons.Start->setToolTip(QStringLiteral("Start sending ") + AName + QStringLiteral(" messages"));
  buttons.Stop = new QPushButton(QStringLiteral("Stop"), AParent);
  buttons.Stop->setToolTip(QStringLiteral("Stop sending ") + AName + QStringLiteral(" messages"));
  FSendButtons.push_back(buttons.Send);
}

QWidget* TMidiSystemWindow::NewExclusiveGroup()
{
  auto* group = new QGroupBox(QStringLiteral("&Exclusive: F0 7D <data> F7 (7D is the 'generic' manufacturer)"), this);
  // The default length 128 gives F0 7D, 125 data bytes and F7.
  FExclusiveLengthEdit = NewNumberField(group, MinExclusiveLength, MaxExclusiveLength, 128, 5);
  FExclusiveIntervalEdit = NewNumberField(group, 1, 10000, 100, 5);
  NewRepeatButtons(rpExclusive, QStringLiteral("Exclusive"), group);

  auto* dataGroup = new QGroupBox(QStringLiteral("Data"), group);
  dataGroup->setToolTip(QStringLiteral("The values of the data bytes"));
  auto* dataButtons = new QHBoxLayout(dataGroup);
  // Indexed by TExclusiveData, so SendExclusive can test the Zeros button directly; both share
  // dataGroup as parent, so checking one unchecks the other.
  FExclusiveDataButtons[size_t(TExclusiveData::Zeros)] = new QRadioButton(QStringLiteral("0, 0, 0..."), dataGroup);
  FExclusiveDataButtons[size_t(TExclusiveData::Counting)] = new QRadioButton(QStringLiteral("0, 1, 2..."), dataGroup);
  FExclusiveDataButtons[size_t(TExclusiveData::Counting)]->setChecked(true);
  for (QRadioButton* button : FExclusiveDataButtons)
    dataButtons->addWidget(button);

  auto* top = new QHBoxLayout;
  top->addLayout(NewLabelledField(QStringLiteral("Length"), FExclusiveLengthEdit, group,
                                  QStringLiteral("The total length of the message")));
  top->addWidget(dataGroup);
  top->addStretch();
  auto* bottom = new QHBoxLayout;
  const TRepeatButtons& buttons = FRepeatButtons[rpExclusive];
  for (QPushButton* button : {buttons.Send, buttons.Start, buttons.Stop})
    bottom->addWidget(button);
  bottom->addStretch();
  bottom->addLayout(NewLabelledField(QStringLiteral("Interval (ms)"), FExclusiveIntervalEdit, group,
                                     QStringLiteral("Interval (in msec) between Exclusive messages")));
  auto* layout = new QVBoxLayout(group);
  layout->addLayout(top);
  layout->addLayout(bottom);
  // Tabs go as the eye reads.
  setTabOrder(FExclusiveLengthEdit->Edit(), FExclusiveDataButtons[0]);
  setTabOrder(FExclusiveDataButtons[0], FExclusiveDataButtons[1]);
  setTabOrder(FExclusiveDataButtons[1], buttons.Send);
  setTabOrder(buttons.Stop, FExclusiveIntervalEdit->Edit());
  return group;
}

QWidget* TMidiSystemWindow::NewIdentityRequestGroup()
{
  auto* group = new QGroupBox(QStringLiteral("&Inquiry Message: Identity Request (F0 7E <Device> 06 01 F7)"), this);
  FSendIdentityRequestButton = NewSendButton(QStringLiteral("Send"), QStringLiteral("Identity Request"), group);
  FSendButtons.push_back(FSendIdentityRequestButton);
  auto* typeGroup = new QGroupBox(QStringLiteral("Device type"), group);
  typeGroup->setToolTip(QStringLiteral("'Generic' sends 7F, to which ANY device should respond"));
  FGenericDeviceButton = new QRadioButton(QStringLiteral("Generic"), typeGroup);
  FSpecificDeviceButton = new QRadioButton(QStringLiteral("Specific"), typeGroup);
  FGenericDeviceButton->setChecked(true);
  auto* typeButtons = new QHBoxLayout(typeGroup);
  typeButtons->addWidget(FGenericDeviceButton);
  typeButtons->addWidget(FSpecificDeviceButton);
  // 0..126, that is 00..7E; 7F is what the Generic choice sends. Shown in hex with at least two
  // digits, so 10 appears as 0A.
  FIdentityDeviceEdit = NewNumberField(group, 0, 126, 0, 2);
  FIdentityDeviceEdit->SetBase(Base16);
  FIdentityDeviceEdit->SetMinDigits(2);

  auto* layout = new QHBoxLayout(group);
  layout->addWidget(FSendIdentityRequestButton);
  layout->addWidget(typeGroup);
  layout->addLayout(NewLabelledField(QStringLiteral("Device (hex)"), FIdentityDeviceEdit, group, QString(),
                                     &FIdentityDeviceLabel));
  layout->addStretch();
  // Disabled to match Generic being checked at start; a click on Specific enables both.
  FIdentityDeviceEdit->setEnabled(false);
  FIdentityDeviceLabel->setEnabled(false);
  return group;
}

QWidget* TMidiSystemWindow::NewSongPositionGroup()
{
  auto* group = new QGroupBox(QStringLiteral("&Song Position Pointer (F2)"), this);
  FSendSongPositionPointerButton =
    NewSendButton(QStringLiteral("Send"), QStringLiteral("Song Position Pointer"), group);
  FSendButtons.push_back(FSendSongPositionPointerButton);
  // 0..16383 is the 14-bit range of the two data bytes a Song Position Pointer carries.
  FSongPositionEdit = NewNumberField(group, 0, 16383, 0, 5);
  auto* layout = new QHBoxLayout(group);
  layout->addWidget(FSendSongPositionPointerButton);
  layout->addLayout(NewLabelledField(QStringLiteral("Position (16ths)"), FSongPositionEdit, group,
                                     QStringLiteral("Position in sixteenth notes")));
  layout->addStretch();
  return group;
}

QWidget* TMidiSystemWindow::NewSongSelectGroup()
{
  auto* group = new QGroupBox(QStringLiteral("Song Se&lect (F3)"), this);
  FSendSongSelectButton = NewSendButton(QStringLiteral("Send"), QStringLiteral("Song Select"), group);
  FSendButtons.push_back(FSendSongSelectButton);
  // One data byte, 0..127.
  FSongNumberEdit = NewNumberField(group, 0, 127, 0, 3);
  auto* layout = new QHBoxLayout(group);
  layout->addWidget(FSendSongSelectButton);
  layout->addLayout(NewLabelledField(QStringLiteral("Song number"), FSongNumberEdit, group));
  layout->addStretch();
  return group;
}

QWidget* TMidiSystemWindow::NewTuneRequestGroup()
{
  auto* group = new QGroupBox(QStringLiteral("&Tune Request (F6)"), this);
  NewRepeatButtons(rpTuneRequest, QStringLiteral("Tune Request"), group);
  FTuneRequestIntervalEdit = NewNumberField(group, 1, 10000, 1000, 5);
  auto* layout = new QHBoxLayout(group);
  const TRepeatButtons& buttons = FRepeatButtons[rpTuneRequest];
  for (QPushButton* button : {buttons.Send, buttons.Start, buttons.Stop})
    layout->addWidget(button);
  layout->addStretch();
  layout->addLayout(NewLabelledField(QStringLiteral("Interval (ms)"), FTuneRequestIntervalEdit, group));
  return group;
}

QWidget* TMidiSystemWindow::NewTimingClockGroup()
{
  auto* group = new QGroupBox(QStringLiteral("Timing &Clock (F8)"), this);
  NewRepeatButtons(rpTimingClock, QStringLiteral("Timing Clock"), group);
  // The range comes from the schedule's limits, so the edit never offers a tempo the schedule
  // would clamp.
  FBPMEdit = NewNumberField(group, TTimingClockSchedule::MinBpm, TTimingClockSchedule::MaxBpm, 100, 5);
  auto* layout = new QHBoxLayout(group);
  const TRepeatButtons& buttons = FRepeatButtons[rpTimingClock];
  for (QPushButton* button : {buttons.Send, buttons.Start, buttons.Stop})
    layout->addWidget(button);
  layout->addStretch();
  layout->addLayout(NewLabelledField(QStringLiteral("BPM"), FBPMEdit, group,
                                     QStringLiteral("Beats per minute (with 24 Timing Clock messages per beat)")));
  return group;
}

QWidget* TMidiSystemWindow::NewPlayGroup()
{
  auto* group = new QGroupBox(QStringLiteral("&Play"), this);
  FSendStartButton = NewSendButton(QStringLiteral("Start (FA)"), QStringLiteral("Start"), group);
  FSendContinueButton = NewSendButton(QStringLiteral("Continue (FB)"), QStringLiteral("Continue"), group);
  FSendStopButton = NewSendButton(QStringLiteral("Stop (FC)"), QStringLiteral("Stop"), group);
  auto* layout = new QHBoxLayout(group);
  // These join FSendButtons here, as they have no repetition and so never pass through
  // NewRepeatButtons.
  for (QPushButton* button : {FSendStartButton, FSendContinueButton, FSendStopButton}) {
    FSendButtons.push_back(button);
    layout->addWidget(button);
  }
  layout->addStretch();
  return group;
}

QWidget* TMidiSystemWindow::NewActiveSensingGroup()
{
  auto* group = new QGroupBox(QStringLiteral("&Active Sensing (FE)"), this);
  NewRepeatButtons(rpActiveSensing, QStringLiteral("Active Sensing"), group);
  // 1..1000 ms, unlike the 10000 ms limit of the other intervals.
  FActiveSensingIntervalEdit = NewNumberField(group, 1, 1000, 250, 5);
  auto* layout = new QHBoxLayout(group);
  const TRepeatButtons& buttons = FRepeatButtons[rpActiveSensing];
  for (QPushButton* button : {buttons.Send, buttons.Start, buttons.Stop})
    layout->addWidget(button);
  layout->addStretch();
  layout->addLayout(NewLabelledField(QStringLiteral("Interval (ms)"), FActiveSensingIntervalEdit, group));
  return group;
}

QWidget* TMidiSystemWindow::NewSystemResetGroup()
{
  auto* group = new QGroupBox(QStringLiteral("System &Reset (FF)"), this);
  FSendSystemResetButton = NewSendButton(QStringLiteral("Send"), QStringLiteral("System Reset"), group);
  FSendButtons.push_back(FSendSystemResetButton);
  auto* layout = new QHBoxLayout(group);
  layout->addWidget(FSendSystemResetButton);
  layout->addStretch();
  return group;
}

// ---------------------------------------------------------------- sending

void TMidiSystemWindow::SendExclusive()
{
  // Returns before building a message that may be up to 65536 bytes.
  if (!DeviceOpen())
    return;
  // The Zeros button decides; anything else means Counting.
  const auto pattern = FExclusiveDataButtons[size_t(TExclusiveData::Zeros)]->isChecked() ? TExclusiveData::Zeros
                                                                                         : TExclusiveData::Counting;
  MidiOutDevice()->SendExclusive(ExclusiveTestMessage(int(FExclusiveLengthEdit->Value()), pattern));
}

void TMidiSystemWindow::ExclusiveTimerTimer()
{
  // While PendingSysExBufferCount() is above zero this tick sends nothing and the timer keeps
  // running, so the next message waits for a tick after the count falls to zero.
  if (PendingSysExBufferCount() > 0)
    return;
  try {
    SendExclusive();
  } catch (...) {
    StopRepetition(rpExclusive);
    throw;
  }
}

void TMidiSystemWindow::SendTuneRequest()
{
  SendStatus(0xF6);
}

void TMidiSystemWindow::SendTimingClock()
{
  SendStatus(0xF8);
}

void TMidiSystemWindow::SendActiveSensing()
{
  SendStatus(0xFE);
}

// Shared by every single-byte message: F6, F8, FE and the Play and Reset buttons.
void TMidiSystemWindow::SendStatus(TMidiStatus AStatus)
{
  if (DeviceOpen())
    MidiOutDevice()->SendStatus(AStatus);
}

void TMidiSystemWindow::SendIdentityRequestButtonClick()
{
  // With Generic checked the device edit is ignored and 7F goes out.
  if (DeviceOpen())
    MidiOutDevice()->SendExclusive(
      IdentityRequest(FGenericDeviceButton->isChecked(), TMidiData(FIdentityDeviceEdit->Value())));
}

void TMidiSystemWindow::IdentityRequestDeviceTypeRadioGroupClick()
{
  const bool specific = FSpecificDeviceButton->isChecked();
  FIdentityDeviceEdit->setEnabled(specific);
  FIdentityDeviceLabel->setEnabled(specific);
}

void TMidiSystemWindow::SendSongPositionPointerButtonClick()
{
  if (DeviceOpen())
    MidiOutDevice()->SendSongPositionPointer(TPackedDoubleMidiData(FSongPositionEdit->Value()));
}

void TMidiSystemWindow::SendSongSelectButtonClick()
{
  if (DeviceOpen())
    MidiOutDevice()->SendSongSelect(TMidiData(FSongNumberEdit->Value()));
}

// ---------------------------------------------------------------- repetitions

bool TMidiSystemWindow::Repeating(TRepetition ARepetition) const
{
  // Reads each timer's or the clock's own state, so a repetition stopped by a throwing tick or by
  // DevicesChanged shows as stopped.
  switch (ARepetition) {
  case rpExclusive: return FExclusiveTimer->isActive();
  case rpTuneRequest: return FTuneRequestTimer->isActive();
  case rpTimingClock: return FTimingClock->Active();
  case rpActiveSensing: return FActiveSensingTimer->isActive();
  }
  // Reached only for a value outside the enumeration.
  return false;
}

// A timer's first timeout comes one interval after the immediate send: Tune Request at the default
// goes out at 0 ms, then at 1000 ms. If the send throws, neither start() nor UpdateButtons is
// reached.
void TMidiSystemWindow::StartRepetition(TRepetition ARepetition)
{
  // Sent once at once; a send that fails leaves the repetition off.
  switch (ARepetition) {
  case rpExclusive:
    SendExclusive();
    FExclusiveTimer->start();
    break;
  case rpTuneRequest:
    SendTuneRequest();
    FTuneRequestTimer->start();
    break;
  case rpTimingClock:
    // The clock stops itself again if this first tick throws.
    FTimingClock->Start(int(FBPMEdit->Value())); // its first tick goes out at once
    break;
  case rpActiveSensing:
    SendActiveSensing();
    FActiveSensingTimer->start();
    break;
  }
  UpdateButtons();
}

void TMidiSystemWindow::StopRepetition(TRepetition ARepetition)
{
  // Stopping an idle repetition only refreshes the buttons.
  switch (ARepetition) {
  case rpExclusive: FExclusiveTimer->stop(); break;
  case rpTuneRequest: FTuneRequestTimer->stop(); break;
  case rpTimingClock: FTimingClock->Stop(); break;
  case rpActiveSensing: FActiveSensingTimer->stop(); break;
  }
  UpdateButtons();
}

void TMidiSystemWindow::StopRepetitions()
{
  // Each stop refreshes the buttons.
  for (int i = 0; i < RepetitionCount; ++i)
    StopRepetition(TRepetition(i));
}

void TMidiSystemWindow::DevicesChanged()
{
  // Only the clock and Active Sensing stop here; the Exclusive and Tune Request timers keep
  // running, and their sends do nothing until a device is open.
  FTimingClock->Stop();
  FActiveSensingTimer->stop();
  UpdateButtons();
}

void TMidiSystemWindow::UpdateButtons()
{
  // Example: with the device closed and Exclusive repeating, every Send and Start is disabled
  // while Exclusive's Stop stays enabled, so the repetition can still be ended.
  const bool open = DeviceOpen();
  for (QPushButton* button : FSendButtons)
    button->setEnabled(open);
  // "Stop" first: a focused "Start" that turns disabled hands the focus on to it.
  for (int i = 0; i < RepetitionCount; ++i) {
    const bool running = Repeating(TRepetition(i));
    FRepeatButtons[i].Stop->setEnabled(running);
    FRepeatButtons[i].Start->setEnabled(open && !running);
  }
}

} // namespace kelvaro
