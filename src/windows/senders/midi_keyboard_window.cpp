/*
 * The on-screen keyboard window and its key widget. TMidiKeyboardKeys paints the layout in the
 * player's colours and turns mouse presses, releases, moves and leaves into callbacks, tracking
 * one pressed key and button at a time. Its LoseRelease ends that press when no normal release can
 * arrive. TMidiKeyboardWindow turns the callbacks into player calls with velocities from the
 * options, sends the player's messages to the chosen output device, and starts and stops a QTimer
 * when the player asks. Its controls send program, volume, bend and modulation. Before the device
 * or channel changes, everything sounding is released, and the old channel gets all notes off and
 * reset all controllers.
 */
#include "windows/senders/midi_keyboard_window.h"

#include "controls/integer_up_down_edit.h"
#include "controls/my_track_bar.h"

#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>
#include <QTimer>

namespace kelvaro {

// ---------------------------------------------------------------- keys

TMidiKeyboardKeys::TMidiKeyboardKeys(const TMidiKeyboardPlayer& APlayer, int AUnit, QWidget* AParent)
  : QWidget(AParent), FPlayer(APlayer), FLayout(AUnit), FOffset(-FLayout.Bounds().left())
{
  // Moves with no button down still report the key and height, so the status bar can show
  // velocities.
  setMouseTracking(true);
  // paintEvent fills the whole widget, so no background needs clearing first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  const QRect bounds = FLayout.Bounds();
  // The extra row keeps the bottom outline visible; Qt strokes a rectangle one pen width beyond
  // its size.
  setFixedSize(bounds.width(), bounds.height() + 1);
}

QPoint TMidiKeyboardKeys::ToLayout(const QPointF& APoint) const
{
  // Subtracts FOffset to turn widget x into layout x; floor keeps fractional positions on the
  // right pixel.
  return QPoint(int(std::floor(APoint.x())) - FOffset, int(std::floor(APoint.y())));
}

void TMidiKeyboardKeys::paintEvent(QPaintEvent*)
{
  QPainter painter(this);
  painter.fillRect(rect(), palette().color(QPalette::Window));
  // Painting now uses layout coordinates, matching ToLayout.
  painter.translate(FOffset, 0);
  auto drawKey = [&](int ANote) {
    const QRect& key = FLayout.KeyRect(ANote);
    painter.fillRect(key, FPlayer.KeyColor(ANote));
    painter.setPen(Qt::black);
    painter.drawRect(key);
  };
  // Order matters: white keys, then the middle C outline, then black keys, which cover both.
  for (int note = 0; note < 128; ++note)
    if (IsNatural(note))
      drawKey(note);
  // Middle C: a blue outline, 2 pixels at 13 pixels of font height like the keys' unit of 20;
  // under the black keys, like the key it marks.
  const int width = std::max(1, FLayout.Unit() / 10);
  QPen blue(Qt::blue, width);
  blue.setJoinStyle(Qt::MiterJoin);
  painter.setPen(blue);
  painter.setBrush(Qt::NoBrush);
  const QRect middleC = FLayout.KeyRect(60);
  // The outline is inset by half the pen width, so the stroke stays inside the key.
  painter.drawRect(QRectF(middleC).adjusted(width / 2.0, width / 2.0, -width / 2.0, -width / 2.0));
  for (int note = 0; note < 128; ++note)
    if (!IsNatural(note))
      drawKey(note);
}

void TMidiKeyboardKeys::MoveTo(int AKey, int AY)
{
  // The old key hears that the pointer left before the current key changes; nothing is reported
  // when the pointer was off the keys.
  if (AKey != FCurrentKey && FCurrentKey >= 0 && OnKeyLeave)
    OnKeyLeave(FCurrentKey);
  FCurrentKey = AKey;
  FCurrentY = AY;
  // Off the keys (AKey -1) only the state is updated.
  if (AKey >= 0 && OnKeyMove)
    OnKeyMove(AKey, AY);
}

void TMidiKeyboardKeys::mousePressEvent(QMouseEvent* AEvent)
{
  const QPoint point = ToLayout(AEvent->position());
  const int key = FLayout.KeyAt(point);
  // Only one press at a time: a second button while a key is down, or a press off the keys, is
  // ignored.
  if (FPressedKey >= 0 || key < 0)
    return;
  FPressedKey = key;
  FPressedButton = AEvent->button();
  FCurrentY = point.y();
  if (OnKeyDown)
    OnKeyDown(key, AEvent->button() == Qt::RightButton, AEvent->modifiers() & Qt::ShiftModifier, point.y());
  update();
}

void TMidiKeyboardKeys::mouseReleaseEvent(QMouseEvent* AEvent)
{
  // Only the button that began the press ends it. The press ends on the key where it started, even
  // if the pointer has moved to another key.
  if (FPressedKey < 0 || AEvent->button() != FPressedButton)
    return;
  const int key = FPressedKey;
  FPressedKey = -1;
  FPressedButton = Qt::NoButton;
  if (OnKeyUp)
    OnKeyUp(key, AEvent->button() == Qt::RightButton, ToLayout(AEvent->position()).y());
  update();
}

void TMidiKeyboardKeys::mouseMoveEvent(QMouseEvent* AEvent)
{
  const QPoint point = ToLayout(AEvent->position());
  // KeyAt gives -1 outside the keys, which MoveTo reports as a leave.
  MoveTo(FLayout.KeyAt(point), point.y());
  update();
}

void TMidiKeyboardKeys::leaveEvent(QEvent* AEvent)
{
  // The last y is kept for LoseRelease.
  MoveTo(-1, FCurrentY);
  update();
  QWidget::leaveEvent(AEvent);
}

// Ends a press that will never get its mouse release. A press with another button gets KeyUp at
// the last known y; a right press only cancels its candidate. The window also calls this before
// device or channel changes and when it loses activation or is blocked.
void TMidiKeyboardKeys::LoseRelease()
{
  if (FPressedKey < 0)
    return;
  const int key = FPressedKey;
  const bool right = FPressedButton == Qt::RightButton;
  FPressedKey = -1;
  FPressedButton = Qt::NoButton;
  // A right press only made a candidate: holding a key the user never let go of would surprise.
  if (right) {
    if (OnCancelCandidate)
      OnCancelCandidate();
  } else if (OnKeyUp) {
    OnKeyUp(key, false, FCurrentY);
  }
  update();
}

void TMidiKeyboardKeys::hideEvent(QHideEvent* AEvent)
{
  LoseRelease();
  QWidget::hideEvent(AEvent);
}

bool TMidiKeyboardKeys::event(QEvent* AEvent)
{
  // The widget lost its mouse grab, so the matching release may never arrive here.
  if (AEvent->type() == QEvent::UngrabMouse)
    LoseRelease();
  return QWidget::event(AEvent);
}

// ---------------------------------------------------------------- window

namespace {

TIntegerUpDownEdit* NewField(QWidget* AParent, int AMin, int AMax, int AShift, int AValue, int AWidth, int AHeight)
{
  auto* field = new TIntegerUpDownEdit(AParent);
  field->ChangeAll(AMin, AMax, AShift, nullptr, AValue);
  field->setFixedSize(AWidth, AHeight);
  return field;
}

QLabel* NewLabel(const QString& ACaption, QWidget* ABuddy, QWidget* AParent)
{
  auto* label = new QLabel(ACaption, AParent);
  label->setBuddy(ABuddy);
  return label;
}

} // namespace

TMidiKeyboardWindow::TMidiKeyboardWindow(TMidiOutDeviceList& AMidiOutDevices, QWidget* AParent)
  : TBasicWindow(AParent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                            Qt::WindowMinMaxButtonsHint),
    FMidiOutDevices(AMidiOutDevices), FPlayer(MidiKeyboardOptions())
{
  setWindowTitle(QStringLiteral("MIDI keyboard"));
  const int fieldHeight = ScaleByFont(22);

  FDeviceComboBox = new TMidiOutDeviceComboBox(FMidiOutDevices, this);
  FDeviceComboBox->setMinimumWidth(ScaleByFont(180));
  FChannelEdit = NewField(this, 0, 15, 1, 0, ScaleByFont(50), fieldHeight);
  FProgramComboBox = new TMidiProgramComboBox(this);
  FHeldKeyModeComboBox = new QComboBox(this);
  FHeldKeyModeComboBox->addItems({QStringLiteral("One-shot chord"), QStringLiteral("Repeat chord"),
                                  QStringLiteral("Arpeggio up"), QStringLiteral("Arpeggio down"),
                                  QStringLiteral("Arpeggio up & down"), QStringLiteral("Random arpeggio")});
  // Matches the player's default mode. The change signals are connected later, so this fires no
  // handler.
  FHeldKeyModeComboBox->setCurrentIndex(hkmArpeggioUpAndDown);
  // 250 ms, the same as the timer's first interval.
  FIntervalEdit = NewField(this, 50, 60000, 0, 250, ScaleByFont(70), fieldHeight);
  FSendAllButton = new QPushButton(QStringLiteral("&Send settings"), this);
  FReleaseKeysButton = new QPushButton(QStringLiteral("&Release keys"), this);
  // StateChanged enables it while there are held keys.
  FReleaseKeysButton->setEnabled(false);
  FOptionsButton = new QPushButton(QStringLiteral("Velocity &options"), this);

  auto* controls = new QGridLayout;
  controls->addWidget(NewLabel(QStringLiteral("&Device"), FDeviceComboBox, this), 0, 0);
  controls->addWidget(FDeviceComboBox, 0, 1, 1, 3);
  controls->addWidget(NewLabel(QStringLiteral("&Channel"), FChannelEdit->Edit(), this), 0, 4);
  controls->addWidget(FChannelEdit, 0, 5);
  controls->addWidget(NewLabel(QStringLiteral("&Program"), FProgramComboBox, this), 1, 0);
  controls->addWidget(FProgramComboBox, 1, 1, 1, 3);
  controls->addWidget(FSendAllButton, 1, 4, 1, 2);
  controls->addWidget(NewLabel(QStringLiteral("&Held keys"), FHeldKeyModeComboBox, this), 2, 0);
  controls->addWidget(FHeldKeyModeComboBox, 2, 1);
  controls->addWidget(NewLabel(QStringLiteral("&Interval (ms)"), FIntervalEdit->Edit(), this), 2, 2);
  controls->addWidget(FIntervalEdit, 2, 3);
  controls->addWidget(FReleaseKeysButton, 2, 4, 1, 2);
  controls->addWidget(FOptionsButton, 3, 4, 1, 2);
  controls->setColumnStretch(1, 1);

  auto* sliders = new QGridLayout;
  // Every slider runs 0..80, the range the slider maps expect, with ticks every 10.
  auto addSlider = [&](int AColumn, const QString& ACaption, int AValue, TMyTrackBar*& ABar, QPushButton*& AReset) {
    ABar = new TMyTrackBar(this, Qt::Vertical);
    ABar->SetMin(0);
    ABar->SetMax(80);
    ABar->SetPageSize(10);
    ABar->SetFrequency(10);
    ABar->setTickPosition(QSlider::TicksBothSides);
    ABar->SetValue(AValue);
    ABar->setFixedWidth(ScaleByFont(30));
    ABar->setMinimumHeight(ScaleByFont(80));
    AReset = new QPushButton(QStringLiteral("Reset"), this);
    AReset->setFixedWidth(ScaleByFont(44));
    sliders->addWidget(NewLabel(ACaption, ABar, this), 0, AColumn, Qt::AlignHCenter);
    sliders->addWidget(ABar, 1, AColumn, Qt::AlignHCenter);
    sliders->addWidget(AReset, 2, AColumn, Qt::AlignHCenter);
  };
  // Start values: volume 60 maps to controller value 95, bend 40 to the centre 8192, modulation 0
  // to 0.
  addSlider(0, QStringLiteral("&Volume"), 60, FVolumeTrackBar, FResetVolumeButton);
  addSlider(1, QStringLiteral("&Bend"), 40, FPitchBendTrackBar, FResetPitchBendButton);
  addSlider(2, QStringLiteral("&Modul."), 0, FModulationTrackBar, FResetModulationButton);
  sliders->setRowStretch(1, 1);

  // Created without a parent; setWidget makes the scroll area its parent.
  FKeys = new TMidiKeyboardKeys(FPlayer, ScaleByFont(20));
  FKeysScrollBox = new QScrollArea(this);
  FKeysScrollBox->setWidget(FKeys);
  FKeysScrollBox->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  FKeysScrollBox->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // Exactly tall enough for the keys, the always-on horizontal bar and the frame, with no vertical
  // scrolling.
  FKeysScrollBox->setFixedHeight(FKeys->height() + FKeysScrollBox->horizontalScrollBar()->sizeHint().height() +
                                 2 * FKeysScrollBox->frameWidth());

  FStatusBar = new QStatusBar(this);
  const int widths[4] = {90, 90, 90, 50};
  for (int i = 0; i < 4; ++i) {
    FStatusPanels[i] = new QLabel(FStatusBar);
    FStatusPanels[i]->setMinimumWidth(widths[i]);
    // Only the last panel stretches with the window.
    FStatusBar->addWidget(FStatusPanels[i], i == 3 ? 1 : 0);
  }
  ScaleStatusBarPanels(FStatusBar);

  auto* top = new QHBoxLayout;
  top->addLayout(controls, 1);
  top->addSpacing(ScaleByFont(8));
  top->addLayout(sliders);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(ScaleByFont(6), ScaleByFont(6), ScaleByFont(6), 0);
  layout->addLayout(top);
  layout->addWidget(FKeysScrollBox);
  layout->addWidget(FStatusBar);
  // About two and a half octaves either side of middle C in view.
  resize(ScaleByFont(620), sizeHint().height());
  // The view starts at the left edge of note 48, C3.
  FKeysScrollBox->horizontalScrollBar()->setValue(FKeys->Layout().KeyRect(48).left());

  FTimer = new QTimer(this);
  // A precise timer keeps the arpeggio steps even.
  FTimer->setTimerType(Qt::PreciseTimer);
  FTimer->setInterval(250);

  // All player output goes through Send, which drops messages when there is no device.
  FPlayer.OnSend = [this](const TMidiMessageRec& AMessage) { Send(AMessage); };
  FPlayer.OnTimer = [this](bool ARunning) {
    if (ARunning)
      FTimer->start();
    else
      FTimer->stop();
  };

  FMidiOutDevice = FDeviceComboBox->Device();
  EvaluateDeviceOpen();

  // Initial values are all set: from here on, changes come from the user.
  connect(FDeviceComboBox, &QComboBox::currentIndexChanged, this, [this] { DeviceComboBoxChange(); });
  connect(FChannelEdit, &TIntegerUpDownEdit::OnChange, this, [this] { ChannelEditChange(); });
  connect(FProgramComboBox, &QComboBox::currentIndexChanged, this, [this] { ProgramComboBoxChange(); });
  connect(FHeldKeyModeComboBox, &QComboBox::currentIndexChanged, this, [this] { HeldKeyModeComboBoxChange(); });
  connect(FIntervalEdit, &TIntegerUpDownEdit::OnChange, this, [this] { IntervalEditChange(); });
  connect(FTimer, &QTimer::timeout, this, [this] { TimerTimer(); });
  connect(FSendAllButton, &QPushButton::clicked, this, [this] { SendAllButtonClick(); });
  connect(FReleaseKeysButton, &QPushButton::clicked, this, [this] { ReleaseKeysButtonClick(); });
  connect(FOptionsButton, &QPushButton::clicked, this, [this] { OptionsButtonClick(); });
  connect(FVolumeTrackBar, &TMyTrackBar::OnChange, this, [this] { VolumeTrackBarChange(); });
  connect(FPitchBendTrackBar, &TMyTrackBar::OnChange, this, [this] { PitchBendTrackBarChange(); });
  connect(FModulationTrackBar, &TMyTrackBar::OnChange, this, [this] { ModulationTrackBarChange(); });
  connect(FResetVolumeButton, &QPushButton::clicked, this, [this] { FVolumeTrackBar->SetValue(60); });
  connect(FResetPitchBendButton, &QPushButton::clicked, this, [this] { FPitchBendTrackBar->SetValue(40); });
  connect(FResetModulationButton, &QPushButton::clicked, this, [this] { FModulationTrackBar->SetValue(0); });

  FKeys->OnKeyDown = [this](int ANote, bool ARight, bool AShift, int AY) { KeyDown(ANote, ARight, AShift, AY); };
  FKeys->OnKeyUp = [this](int ANote, bool ARight, int AY) { KeyUp(ANote, ARight, AY); };
  FKeys->OnKeyMove = [this](int ANote, int AY) { KeyMove(ANote, AY); };
  FKeys->OnKeyLeave = [this](int ANote) { KeyLeave(ANote); };
  // A lost right press leaves no candidate behind, and the keys are repainted.
  FKeys->OnCancelCandidate = [this] {
    FPlayer.CancelCandidate();
    StateChanged();
  };

  // The default runs the real dialog; anything with this signature can replace it.
  RunOptionsDialog = [this](TMidiKeyboardOptions& AOptions) { return TMidiKeyboardOptionsDialog::Run(AOptions, this); };
}

TMidiKeyboardWindow::~TMidiKeyboardWindow()
{
  // The player must not reach the timer or the keys while they go.
  FPlayer.OnTimer = nullptr;
  FPlayer.OnSend = nullptr;
}

void TMidiKeyboardWindow::Send(const TMidiMessageRec& AMessage)
{
  // Checks only that a device exists, not that it is open.
  if (FMidiOutDevice)
    FMidiOutDevice->SendShortMessage(AMessage);
}

void TMidiKeyboardWindow::EvaluateDeviceOpen()
{
  // Several handlers check this flag before sending.
  FDeviceOpen = FMidiOutDevice && FMidiOutDevice->IsOpen();
  FSendAllButton->setEnabled(FDeviceOpen);
}

void TMidiKeyboardWindow::StateChanged()
{
  FReleaseKeysButton->setEnabled(!FPlayer.HeldKeys().empty());
  FKeys->update();
}

void TMidiKeyboardWindow::ReleaseBeforeChange()
{
  // With no open device, returns before anything is released or sent.
  if (!FDeviceOpen)
    return;
  // Runs before the caller switches device or channel, so the note offs, all notes off and reset
  // all controllers go to the old ones. LoseRelease comes first so the key widget forgets the
  // press before the player releases it.
  FKeys->LoseRelease();
  FPlayer.ReleaseAll();
  FMidiOutDevice->SendAllNotesOff(FChannel);
  FMidiOutDevice->SendResetAllControllers(FChannel);
  StateChanged();
}

void TMidiKeyboardWindow::ReleaseAllKeys()
{
  // Like ReleaseBeforeChange, but without the checks on the device and with no channel-wide
  // messages.
  FKeys->LoseRelease();
  FPlayer.ReleaseAll();
  StateChanged();
}

void TMidiKeyboardWindow::DeviceComboBoxChange()
{
  // The release goes out on the current device before FMidiOutDevice is replaced.
  ReleaseBeforeChange();
  FMidiOutDevice = FDeviceComboBox->Device();
  EvaluateDeviceOpen();
}

void TMidiKeyboardWindow::SetMidiOutDeviceIndex(int AMidiOutDeviceIndex)
{
  FDeviceComboBox->SetDeviceIndex(AMidiOutDeviceIndex);
}

void TMidiKeyboardWindow::ChannelEditChange()
{
  const auto channel = TMidiChannel(FChannelEdit->Value());
  // An unchanged value costs no release.
  if (channel == FChannel)
    return;
  ReleaseBeforeChange();
  FChannel = channel;
  FPlayer.SetChannel(channel);
}

void TMidiKeyboardWindow::HandleBroadcast(const TMyEvent& AEvent)
{
  TBasicWindow::HandleBroadcast(AEvent);
  if (AEvent.Message != MidiDevicesChangedMessage)
    return;
  // Refreshes the device list, then rechecks whether the chosen device is open.
  FDeviceComboBox->UpdateDeviceComboBox();
  EvaluateDeviceOpen();
  // The device was closed and maybe reopened: what it played is gone with it.
  if (!FDeviceOpen) {
    FKeys->LoseRelease();
    FPlayer.ReleaseAll();
    StateChanged();
  }
}

void TMidiKeyboardWindow::ProgramComboBoxChange()
{
  const int program = FProgramComboBox->ProgramNumber();
  // A negative ProgramNumber sends nothing.
  if (FDeviceOpen && program >= 0)
    FMidiOutDevice->SendProgramChange(FChannel, TMidiData(program));
}

void TMidiKeyboardWindow::HeldKeyModeComboBoxChange()
{
  const int index = FHeldKeyModeComboBox->currentIndex();
  // -1 occurs only when the combo box is empty.
  if (index < 0)
    return;
  // With the device closed, the mode is only stored.
  FPlayer.SetHeldKeyMode(THeldKeyMode(index), FDeviceOpen);
  StateChanged();
}

void TMidiKeyboardWindow::IntervalEditChange()
{
  FTimer->setInterval(int(FIntervalEdit->Value()));
}

void TMidiKeyboardWindow::TimerTimer()
{
  // The step may change which keys are lit, so the keys are repainted.
  FPlayer.Step();
  FKeys->update();
}

void TMidiKeyboardWindow::VolumeTrackBarChange()
{
  // Controller 7 is channel volume; modulation below uses controller 1.
  if (FDeviceOpen)
    FMidiOutDevice->SendControlChange(FChannel, 7, SliderToControllerValue(FVolumeTrackBar->Value()));
}

void TMidiKeyboardWindow::ModulationTrackBarChange()
{
  if (FDeviceOpen)
    FMidiOutDevice->SendControlChange(FChannel, 1, SliderToControllerValue(FModulationTrackBar->Value()));
}

void TMidiKeyboardWindow::PitchBendTrackBarChange()
{
  if (!FDeviceOpen)
    return;
  const TPackedDoubleMidiData bend = SliderToPitchBend(FPitchBendTrackBar->Value());
  // The 14-bit bend is split into a low and a high 7-bit byte: 8192 gives 0 and 64.
  FMidiOutDevice->SendPitchBend(FChannel, TMidiData(bend & 0x7F), TMidiData(bend >> 7));
}

void TMidiKeyboardWindow::SendAllButtonClick()
{
  // Resends the program and all three slider values; each part checks the open device itself.
  ProgramComboBoxChange();
  VolumeTrackBarChange();
  PitchBendTrackBarChange();
  ModulationTrackBarChange();
}

void TMidiKeyboardWindow::ReleaseKeysButtonClick()
{
  FPlayer.ReleaseHeldKeys();
  StateChanged();
}

void TMidiKeyboardWindow::OptionsButtonClick()
{
  // The dialog edits the shared options in place. After OK, the velocities for the key under the
  // pointer are shown again.
  if (!RunOptionsDialog || !RunOptionsDialog(MidiKeyboardOptions()))
    return;
  if (FKeys->CurrentKey() >= 0)
    ShowVelocities(FKeys->CurrentY());
}

int TMidiKeyboardWindow::KeyHeight() const
{
  const int key = FKeys->CurrentKey();
  // Uses key 0's height when the pointer is on no key.
  return FKeys->Layout().KeyRect(key >= 0 ? key : 0).height();
}

void TMidiKeyboardWindow::KeyDown(int ANote, bool ARight, bool AShift, int AY)
{
  // With the device closed, clicks on the keys do nothing.
  if (!FDeviceOpen)
    return;
  const TMidiKeyboardOptions& options = MidiKeyboardOptions();
  // The pressed key's own height is used, so black keys, which are shorter, span the full velocity
  // range too.
  const int height = FKeys->Layout().KeyRect(ANote).height();
  FPlayer.KeyDown(ANote, ARight, AShift,
                  VelocityFromPointer(options.TopNoteOnVelocity, options.BottomNoteOnVelocity, AY, height));
  StateChanged();
}

void TMidiKeyboardWindow::KeyUp(int ANote, bool ARight, int AY)
{
  if (!FDeviceOpen)
    return;
  const TMidiKeyboardOptions& options = MidiKeyboardOptions();
  const int height = FKeys->Layout().KeyRect(ANote).height();
  // AY can lie outside the key after a drag; VelocityFromPointer clamps it.
  FPlayer.KeyUp(ANote, ARight,
                VelocityFromPointer(options.TopNoteOffVelocity, options.BottomNoteOffVelocity, AY, height));
  StateChanged();
}

void TMidiKeyboardWindow::KeyMove(int ANote, int AY)
{
  if (!FDeviceOpen)
    return;
  // Example: "Note: C4 (60)".
  FStatusPanels[0]->setText(QStringLiteral("Note: ") + NoteName(ANote) + QStringLiteral(" (") +
                            QString::number(ANote) + QLatin1Char(')'));
  ShowVelocities(AY);
}

void TMidiKeyboardWindow::ShowVelocities(int AY)
{
  const TMidiKeyboardOptions& options = MidiKeyboardOptions();
  const int height = KeyHeight();
  FStatusPanels[1]->setText(
      QStringLiteral("On velocity: ") +
      QString::number(VelocityFromPointer(options.TopNoteOnVelocity, options.BottomNoteOnVelocity, AY, height)));
  // A note off sent as Note On always has velocity 0, so there is no off velocity to show.
  if (options.NoteOffAsNoteOn)
    FStatusPanels[2]->clear();
  else
    FStatusPanels[2]->setText(
        QStringLiteral("Off velocity: ") +
        QString::number(VelocityFromPointer(options.TopNoteOffVelocity, options.BottomNoteOffVelocity, AY, height)));
}

void TMidiKeyboardWindow::KeyLeave(int)
{
  if (!FDeviceOpen)
    return;
  // Leaving a key drops its candidate, so the later right release adds nothing.
  FPlayer.CancelCandidate();
  FStatusPanels[0]->clear();
  FStatusPanels[1]->clear();
  if (!MidiKeyboardOptions().NoteOffAsNoteOn)
    FStatusPanels[2]->clear();
  StateChanged();
}

void TMidiKeyboardWindow::changeEvent(QEvent* AEvent)
{
  // Losing activation may send the mouse release elsewhere, so the press is ended here.
  if (AEvent->type() == QEvent::ActivationChange && !isActiveWindow())
    FKeys->LoseRelease();
  TBasicWindow::changeEvent(AEvent);
}

bool TMidiKeyboardWindow::event(QEvent* AEvent)
{
  // A modal window now blocks this one, so the press ends here too.
  if (AEvent->type() == QEvent::WindowBlocked)
    FKeys->LoseRelease();
  return TBasicWindow::event(AEvent);
}

} // namespace kelvaro
