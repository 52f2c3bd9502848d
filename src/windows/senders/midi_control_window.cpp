/*
 * Shows one vertical bar per visible controller and sends control change messages on the chosen
 * channel to an output device. It can also record incoming control changes from an input device.
 * BuildControls rebuilds every bar from the shared controller options. FControlSpecs keeps each
 * controller's value across rebuilds and points to its current widgets, or to null for a hidden
 * controller. A bar change is sent only while FUserChange is set, and code that moves a bar itself
 * clears it first. Recording registers MessageReceived with the input device list until
 * StopRecording removes it, and the destructor calls StopRecording.
 */
#include "windows/senders/midi_control_window.h"

#include "controls/integer_up_down_edit.h"
#include "controls/my_track_bar.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProxyStyle>
#include <QPushButton>
#include <QScrollArea>
#include <QStatusBar>
#include <QVBoxLayout>

namespace kelvaro {

namespace {

// A mode message button: its caption with a mnemonic, and the controller and value it sends.
struct TModeButton {
  const char* Caption;
  TMidiData Controller;
  TMidiData Value;
};

// The bars' thumb length of the chosen size.
class TThumbLengthStyle : public QProxyStyle {
public:
  explicit TThumbLengthStyle(int ALength) : FLength(ALength) {}

  // Only the slider length is replaced; every other metric comes from the underlying style.
  int pixelMetric(PixelMetric AMetric, const QStyleOption* AOption, const QWidget* AWidget) const override
  {
    return AMetric == PM_SliderLength ? FLength : QProxyStyle::pixelMetric(AMetric, AOption, AWidget);
  }

private:
  int FLength;
};

// These are the channel mode messages of the MIDI standard, controllers 121 to 127. Local off and
// Local on share controller 122 and differ only in value.
constexpr TModeButton ModeButtonTable[8] = {
    {"R&eset all controllers", 121, 0}, {"Local off", 122, 0}, {"Local on", 122, 127}, {"All notes o&ff", 123, 0},
    {"Omni off", 124, 0},               {"Omni on", 125, 0},   {"Mono on", 126, 0},     {"Poly on", 127, 0},
};

} // namespace

TMidiControlWindow::TMidiControlWindow(TMidiInDeviceList& AMidiInDevices, TMidiOutDeviceList& AMidiOutDevices,
                                       QWidget* AParent)
  : TBasicWindow(AParent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                            Qt::WindowMinMaxButtonsHint),
    FMidiInDevices(AMidiInDevices), FMidiOutDevices(AMidiOutDevices)
{
  setWindowTitle(QStringLiteral("MIDI controllers"));

  auto* topPanel = new QWidget(this);
  FInDeviceComboBox = new TMidiInDeviceComboBox(FMidiInDevices, topPanel);
  FOutDeviceComboBox = new TMidiOutDeviceComboBox(FMidiOutDevices, topPanel);
  FInDeviceComboBox->setMinimumWidth(ScaleByFont(160));
  FOutDeviceComboBox->setMinimumWidth(ScaleByFont(160));
  FRecordButton = new QPushButton(QStringLiteral("&Record"), topPanel);
  FRecordButton->setToolTip(
      QStringLiteral("Record control change messages on the selected channel from the selected input device"));
  FStopButton = new QPushButton(QStringLiteral("&Stop"), topPanel);
  FStopButton->setToolTip(QStringLiteral("Stop recording control change messages"));
  FInitializeButton = new QPushButton(QStringLiteral("I&nitialize"), topPanel);
  FSendAllButton = new QPushButton(QStringLiteral("Send &all"), topPanel);
  FChannelEdit = new TIntegerUpDownEdit(topPanel);
  FChannelEdit->ChangeAll(0, 15, 1, nullptr, 0);
  FChannelEdit->setFixedSize(ScaleByFont(50), ScaleByFont(22));
  FOptionsButton = new QPushButton(QStringLiteral("O&ptions"), topPanel);

  auto* inLabel = new QLabel(QStringLiteral("&Input device"), topPanel);
  inLabel->setBuddy(FInDeviceComboBox);
  auto* outLabel = new QLabel(QStringLiteral("&Output device"), topPanel);
  outLabel->setBuddy(FOutDeviceComboBox);
  auto* channelLabel = new QLabel(QStringLiteral("&Channel"), topPanel);
  channelLabel->setBuddy(FChannelEdit->Edit());
  auto* top = new QGridLayout(topPanel);
  top->setContentsMargins(0, 0, 0, 0);
  top->addWidget(inLabel, 0, 0);
  top->addWidget(FInDeviceComboBox, 0, 1);
  top->addWidget(FRecordButton, 0, 2);
  top->addWidget(FStopButton, 0, 3);
  top->addWidget(channelLabel, 0, 5);
  top->addWidget(FChannelEdit, 0, 6);
  top->addWidget(outLabel, 1, 0);
  top->addWidget(FOutDeviceComboBox, 1, 1);
  top->addWidget(FInitializeButton, 1, 2);
  top->addWidget(FSendAllButton, 1, 3);
  top->addWidget(FOptionsButton, 1, 5, 1, 2);
  top->setColumnStretch(4, 1);

  FModePanel = new QWidget(this);
  auto* mode = new QHBoxLayout(FModePanel);
  mode->setContentsMargins(0, 0, 0, 0);
  for (int i = 0; i < 8; ++i) {
    FModeButtons[i] = new QPushButton(QString::fromLatin1(ModeButtonTable[i].Caption), FModePanel);
    mode->addWidget(FModeButtons[i]);
    // The entry is copied into the lambda, so the click handler does not refer back to the table.
    const TModeButton button = ModeButtonTable[i];
    connect(FModeButtons[i], &QPushButton::clicked, this,
            [this, button] { ModeButtonClick(button.Controller, button.Value); });
  }
  mode->addStretch();

  FScrollArea = new QScrollArea(this);
  FStatusBar = new QStatusBar(this);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(ScaleByFont(6), ScaleByFont(6), ScaleByFont(6), 0);
  layout->addWidget(topPanel);
  layout->addWidget(FModePanel);
  layout->addWidget(FScrollArea, 1);
  layout->addWidget(FStatusBar);

  // The device state is read before BuildControls because new bars take their enabled state from
  // FOutDeviceOpen. UpdateOutEnabled needs the FScrollContents that BuildControls creates.
  FMidiInDevice = FInDeviceComboBox->Device();
  FCanRecord = FInDeviceComboBox->DeviceOpen();
  FMidiOutDevice = FOutDeviceComboBox->Device();
  FOutDeviceOpen = FOutDeviceComboBox->DeviceOpen();
  BuildControls();
  UpdateOutEnabled();
  UpdateButtons();
  // The bars of the options in view, when the screen has room.
  const int frame = 2 * FScrollArea->frameWidth();
  // The starting size is built from the contents' own heights and margins, so the window opens
  // with all the bars in view.
  resize(FScrollContents->width() + frame + ScaleByFont(12),
         ScaleByFont(6) + topPanel->sizeHint().height() + FModePanel->sizeHint().height() +
             FScrollContents->height() + frame + FStatusBar->sizeHint().height() + 3 * layout->spacing());

  connect(FInDeviceComboBox, &QComboBox::currentIndexChanged, this, [this] { InDeviceComboBoxChange(); });
  connect(FOutDeviceComboBox, &QComboBox::currentIndexChanged, this, [this] { OutDeviceComboBoxChange(); });
  connect(FRecordButton, &QPushButton::clicked, this, [this] { RecordButtonClick(); });
  connect(FStopButton, &QPushButton::clicked, this, [this] { StopButtonClick(); });
  connect(FInitializeButton, &QPushButton::clicked, this, [this] { InitializeButtonClick(); });
  connect(FSendAllButton, &QPushButton::clicked, this, [this] { SendAllButtonClick(); });
  connect(FOptionsButton, &QPushButton::clicked, this, [this] { OptionsButtonClick(); });
  // The dialog is called through a replaceable function. OptionsButtonClick checks that one is set
  // before calling it.
  RunOptionsDialog = [this](TMidiControllerOptions& AOptions) { return TMidiControlOptionsDialog::Run(AOptions, this); };
}

TMidiControlWindow::~TMidiControlWindow()
{
  // Removes the message handler, so the device list does not keep calling this window after it is
  // gone.
  StopRecording();
}

void TMidiControlWindow::BuildControls()
{
  const TMidiControllerOptions& options = MidiControllerOptions();
  FModePanel->setVisible(options.ModeMessageButtons);
  // The old bars and labels go with their container.
  for (TControlSpec& spec : FControlSpecs) {
    spec.TrackBar = nullptr;
    spec.ValueLabel = nullptr;
    spec.NumberLabel = nullptr;
  }
  FScrollContents = new QWidget;
  FScrollArea->setWidget(FScrollContents);

  const TControllerBarSize& size = ControllerBarSize(options.ControllerSize);
  // Owned by the window and created after the scroll area, so it outlives every bar using it.
  if (!FBarStyle || FBarStyle->pixelMetric(QStyle::PM_SliderLength) != ScaleByFont(size.ThumbLength)) {
    FBarStyle = new TThumbLengthStyle(ScaleByFont(size.ThumbLength));
    FBarStyle->setParent(this);
  }
  const int width = ScaleByFont(size.Width);
  const int height = ScaleByFont(size.Height);
  const int labelHeight = ScaleByFont(13);
  const int valueTop = ScaleByFont(size.ValueLabelTop);
  // The number label sits a scaled 17 pixels below the value label.
  const int numberTop = valueTop + ScaleByFont(17);
  const auto places = ControllerBarPlaces(options.ControllersVisible, options.ControllersPerRow, ScaleByFont(5),
                                          ScaleByFont(size.ColumnStep), ScaleByFont(size.RowStep));
  const bool wasUserChange = FUserChange;
  // Programmatic SetValue calls on the new bars must not send their values, so user changes are
  // off until the loop ends.
  FUserChange = false;
  QRect extent;
  for (int controller = 0; controller < 128; ++controller) {
    if (!places[controller])
      continue;
    const QPoint place = *places[controller];
    TControlSpec& spec = FControlSpecs[controller];
    auto* bar = new TMyTrackBar(FScrollContents, Qt::Vertical);
    bar->SetMin(0);
    bar->SetMax(127);
    bar->SetPageSize(8);
    bar->SetFrequency(8);
    bar->setTickPosition(QSlider::TicksBothSides);
    bar->SetTag(controller);
    bar->setStyle(FBarStyle);
    // The bar starts at the stored value, so values survive a rebuild or a change of size.
    bar->SetValue(spec.Value);
    bar->setGeometry(place.x(), place.y(), width, height);
    connect(bar, &TMyTrackBar::OnChange, this, [this, bar] { ControlChangeTrackBarChange(bar); });
    auto* valueLabel = new QLabel(QString::number(spec.Value), FScrollContents);
    valueLabel->setAlignment(Qt::AlignCenter);
    valueLabel->setGeometry(place.x(), place.y() + valueTop, width, labelHeight);
    auto* numberLabel = new QLabel(QString::number(controller), FScrollContents);
    numberLabel->setAlignment(Qt::AlignCenter);
    numberLabel->setGeometry(place.x(), place.y() + numberTop, width, labelHeight);
    numberLabel->setToolTip(QString::number(controller) + QStringLiteral(": ") + ControllerNames()[controller]);
    numberLabel->setBuddy(bar);
    for (QWidget* widget : {static_cast<QWidget*>(bar), static_cast<QWidget*>(valueLabel),
                            static_cast<QWidget*>(numberLabel)}) {
      widget->setEnabled(FOutDeviceOpen);
      widget->show();
    }
    spec.TrackBar = bar;
    spec.ValueLabel = valueLabel;
    spec.NumberLabel = numberLabel;
    // The extent covers each bar and its number label; the value label lies between them.
    extent |= numberLabel->geometry() | bar->geometry();
  }
  FUserChange = wasUserChange;
  // QRect::right is x + width - 1, hence the +1. With no visible controller the extent stays an
  // empty QRect whose right is -1, so the contents come out one margin wide.
  FScrollContents->resize(extent.right() + ScaleByFont(5) + 1, extent.bottom() + ScaleByFont(5) + 1);
  FScrollContents->show();
}

// Stores the value and updates the controller's widgets without sending anything. Hidden
// controllers only keep the value.
void TMidiControlWindow::SetControllerValue(int AController, TMidiData AValue)
{
  TControlSpec& spec = FControlSpecs[AController];
  spec.Value = AValue;
  if (spec.ValueLabel)
    spec.ValueLabel->setText(QString::number(AValue));
  if (spec.TrackBar) {
    const bool wasUserChange = FUserChange;
    // Without this, the bar's OnChange would send the value out again as if the user had moved it.
    FUserChange = false;
    spec.TrackBar->SetValue(AValue);
    FUserChange = wasUserChange;
  }
}

void TMidiControlWindow::SendController(int AController)
{
  // Without an output device nothing is sent. The channel comes from the edit, and the value from
  // the stored spec.
  if (FMidiOutDevice)
    FMidiOutDevice->SendControlChange(TMidiChannel(FChannelEdit->Value()), TMidiData(AController),
                                      FControlSpecs[AController].Value);
}

void TMidiControlWindow::ControlChangeTrackBarChange(TMyTrackBar* ATrackBar)
{
  // Changes made by the program are dropped here; only user moves are stored and sent.
  if (!FUserChange)
    return;
  const int controller = ATrackBar->Tag();
  TControlSpec& spec = FControlSpecs[controller];
  // The bar range is 0..127 already; the clamp keeps the narrowing to TMidiData in range anyway.
  spec.Value = TMidiData(std::clamp(ATrackBar->Value(), 0, 127));
  if (spec.ValueLabel)
    spec.ValueLabel->setText(QString::number(spec.Value));
  SendController(controller);
}

void TMidiControlWindow::ModeButtonClick(TMidiData AController, TMidiData AValue)
{
  // The value is stored under the mode controller, for example 123 for all notes off. Its bar only
  // moves if that controller is visible.
  SetControllerValue(AController, AValue);
  SendController(AController);
}

void TMidiControlWindow::InitializeButtonClick()
{
  for (int controller = 0; controller < 128; ++controller) {
    if (!FControlSpecs[controller].TrackBar)
      continue;
    // Only visible controllers are reset to zero, and each one is sent only when the output device
    // is open.
    SetControllerValue(controller, 0);
    if (FOutDeviceOpen)
      SendController(controller);
  }
}

void TMidiControlWindow::SendAllButtonClick()
{
  // Sends the stored value of each visible controller; hidden controllers are skipped.
  for (int controller = 0; controller < 128; ++controller)
    if (FControlSpecs[controller].TrackBar)
      SendController(controller);
}

void TMidiControlWindow::OptionsButtonClick()
{
  // The bars are rebuilt only when the dialog is confirmed.
  if (RunOptionsDialog && RunOptionsDialog(MidiControllerOptions()))
    BuildControls();
}

void TMidiControlWindow::RecordButtonClick()
{
  // Prevents a second registration of the same handler, which StopRecording's single removal would
  // not balance.
  if (FRecording)
    return;
  FRecording = true;
  FMidiInDevices.AddMessageReceivedEvent(TMidiInMessageReceivedEvent(this, &TMidiControlWindow::MessageReceived));
  UpdateButtons();
}

void TMidiControlWindow::StopRecording()
{
  if (!FRecording)
    return;
  FRecording = false;
  FMidiInDevices.RemoveMessageReceivedEvent(TMidiInMessageReceivedEvent(this, &TMidiControlWindow::MessageReceived));
  UpdateButtons();
}

void TMidiControlWindow::StopButtonClick()
{
  StopRecording();
}

void TMidiControlWindow::MessageReceived(const TMidiInMessage& AMessage)
{
  // Messages from any input device other than the selected one are ignored.
  if (AMessage.MidiInDevice() != FMidiInDevice)
    return;
  // Only short messages can carry a control change, so long messages are dropped.
  const auto* message = dynamic_cast<const TShortMidiInMessage*>(&AMessage);
  if (!message)
    return;
  const auto change = RecordedControlChange(message->ShortMidiMessageRec(), TMidiChannel(FChannelEdit->Value()));
  // A recorded value moves the bar through SetControllerValue, which clears FUserChange, so it is
  // not echoed to the output.
  if (change)
    SetControllerValue(change->Controller, change->Value);
}

void TMidiControlWindow::UpdateButtons()
{
  // Both buttons stay disabled while the input device is not open.
  FRecordButton->setEnabled(FCanRecord && !FRecording);
  FStopButton->setEnabled(FCanRecord && FRecording);
}

void TMidiControlWindow::UpdateOutEnabled()
{
  FSendAllButton->setEnabled(FOutDeviceOpen);
  for (QPushButton* button : FModeButtons)
    button->setEnabled(FOutDeviceOpen);
  // Direct children of the scroll contents are the bars and their labels.
  for (QWidget* widget : FScrollContents->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    widget->setEnabled(FOutDeviceOpen);
}

void TMidiControlWindow::InDeviceComboBoxChange()
{
  FMidiInDevice = FInDeviceComboBox->Device();
  FCanRecord = FInDeviceComboBox->DeviceOpen();
  // If the input device closes during recording, the handler is removed before the buttons are
  // updated.
  if (!FCanRecord && FRecording)
    StopRecording();
  UpdateButtons();
}

void TMidiControlWindow::OutDeviceComboBoxChange()
{
  FMidiOutDevice = FOutDeviceComboBox->Device();
  FOutDeviceOpen = FOutDeviceComboBox->DeviceOpen();
  UpdateOutEnabled();
}

void TMidiControlWindow::HandleBroadcast(const TMyEvent& AEvent)
{
  TBasicWindow::HandleBroadcast(AEvent);
  if (AEvent.Message != MidiDevicesChangedMessage)
    return;
  // The device lists are refreshed first, so the input device and open states are re-read from the
  // updated combo boxes.
  FInDeviceComboBox->UpdateDeviceComboBox();
  FOutDeviceComboBox->UpdateDeviceComboBox();
  InDeviceComboBoxChange();
  FOutDeviceOpen = FOutDeviceComboBox->DeviceOpen();
  UpdateOutEnabled();
}

} // namespace kelvaro
