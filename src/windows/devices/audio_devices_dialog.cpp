/*
 * Edits the MIDI device settings in a modal dialog: input and output pages with a check list of
 * enabled devices, a capabilities panel and a thru choice, and a timer page. The constructor
 * builds the pages and LoadControls fills them from the context; the thru combo boxes read and
 * write FThruMaps, guarded by FUserChange so that changes made by code are not taken as choices.
 * Only an accepted dialog writes back, through Apply, which switches input and thru off while
 * devices and settings change. Execute keeps the position and page for the next opening.
 */
#include "windows/devices/audio_devices_dialog.h"

#include "controls/integer_up_down_edit.h"
#include "midi/midi_devices.h"
#include "midi/midi_in_devices.h"
#include "midi/midi_out_devices.h"
#include "midi/services/midi_services_selection.h"
#include "shell/basic_window.h"
#include "shell/errors.h"
#include "shell/question_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace kelvaro {

namespace {

// Kept for the program run, not across runs.
struct TDialogMemory {
  // Whether the dialog was closed once this run; until then it is sized and centred instead of
  // moved.
  bool Shown = false;
  QPoint Position;
  int ActivePage = 0;
};

TDialogMemory& dialogMemory()
{
  static TDialogMemory memory;
  return memory;
}

// A layout size for 13-pixel fonts, scaled to the widget's font.
int ScaleByFont(const QWidget* AWidget, int AValue)
{
  // Integer arithmetic: with a font 26 pixels high, 66 becomes 132; with 15 pixels, 75 becomes
  // 1125 / 13 = 86.
  return AValue * QFontMetrics(AWidget->font()).height() / 13;
}

void SizeNumberField(TIntegerUpDownEdit* AEdit, const QWidget* AForm)
{
  // The height is never below what the edit itself needs, so a tall font is not cut off.
  AEdit->setFixedSize(ScaleByFont(AForm, 66),
                      std::max(ScaleByFont(AForm, 22), AEdit->Edit()->minimumSizeHint().height()));
}

// Capability texts break their lines with carriage returns.
QString CapsDisplayText(const QString& ACapsStr)
{
  QString text = ACapsStr;
  return text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
}

QLabel* CreateCapsLabel(QWidget* AParent)
{
  auto* label = new QLabel(AParent);
  label->setTextFormat(Qt::PlainText);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  label->setFrameShape(QFrame::StyledPanel);
  label->setFrameShadow(QFrame::Sunken);
  label->setMargin(ScaleByFont(AParent, 4));
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  return label;
}

QListWidget* CreateCheckList(QWidget* AParent, const TMidiDeviceList& ADevices)
{
  auto* list = new QListWidget(AParent);
  QStringList names;
  ADevices.DeviceNamesToStrings(false, false, names);
  const std::vector<bool> enabled = ADevices.DevicesEnabled();
  for (int i = 0; i < names.size(); ++i) {
    auto* item = new QListWidgetItem(names[i], list);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    // A device with no entry in the enabled vector shows unchecked.
    item->setCheckState(i < int(enabled.size()) && enabled[i] ? Qt::Checked : Qt::Unchecked);
  }
  // The first row is current, so LoadControls shows the first device's capabilities and thru
  // choice.
  if (list->count() > 0)
    list->setCurrentRow(0);
  list->setMinimumSize(ScaleByFont(AParent, 200), ScaleByFont(AParent, 180));
  return list;
}

// Big enough for the capabilities of every device of the list, so that selecting another one
// neither cuts its text nor resizes the dialog.
template <class TDeviceList>
void FitCapsLabel(QLabel* ALabel, const TDeviceList& ADevices)
{
  QSize size(0, 0);
  for (int i = 0; i < ADevices.Count(); ++i) {
    // Each text is set only to measure it; the label is cleared afterwards and gets its text when
    // a device is selected.
    ALabel->setText(CapsDisplayText(ADevices.DeviceIndexToDevice(i)->CapsStr()));
    size = size.expandedTo(ALabel->sizeHint());
  }
  ALabel->clear();
  ALabel->setMinimumSize(size);
}

std::vector<bool> CheckedItems(const QListWidget* AList)
{
  // One entry per row, in the same order CreateCheckList read DevicesEnabled in.
  std::vector<bool> result(AList->count());
  for (int i = 0; i < AList->count(); ++i)
    result[i] = AList->item(i)->checkState() == Qt::Checked;
  return result;
}

} // namespace

QString MidiSystemText(const QString& ADescription)
{
  static const QString virtualName = QStringLiteral("virtual");
  QString system = ADescription;
  // For example "virtual (x)" becomes "MIDI system: built-in ports (x)"; any other description
  // follows the prefix as given.
  if (system.startsWith(virtualName))
    system = QStringLiteral("built-in ports") + system.mid(virtualName.size());
  return QStringLiteral("MIDI system: ") + system;
}

// The thru choices are held in FThruMaps, built from the thru table and the device counts; Apply
// writes them back to the table.
TAudioDevicesDialog::TAudioDevicesDialog(const TAudioDevicesDialogContext& AContext, bool AHelp, QWidget* AParent)
    : QDialog(AParent),
      FContext(AContext),
      FThruMaps(*AContext.MidiThruTable, AContext.MidiInDevices->Count(), AContext.MidiOutDevices->Count())
{
  setWindowTitle(QStringLiteral("MIDI devices"));
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);

  // When no description was recorded, the services' own name is shown.
  QString description = MidiServicesDescription();
  if (description.isEmpty())
    description = MidiServices().Name();
  FMidiSystemLabel = new QLabel(MidiSystemText(description), this);
  FMidiSystemLabel->setTextFormat(Qt::PlainText);
  FMidiSystemLabel->setWordWrap(true);

  FPageControl = new QTabWidget(this);
  FPageControl->addTab(CreateInputPage(), QStringLiteral("Input"));
  FPageControl->addTab(CreateOutputPage(), QStringLiteral("Output"));
  FPageControl->addTab(CreateTimerPage(), QStringLiteral("Timer"));

  FOkButton = new QPushButton(QStringLiteral("OK"), this);
  FOkButton->setDefault(true);
  FCancelButton = new QPushButton(QStringLiteral("Cancel"), this);
  FHelpButton = new QPushButton(QStringLiteral("&Help"), this);
  // The Help button exists either way but shows only when AHelp is set.
  FHelpButton->setVisible(AHelp);
  auto* buttonLayout = new QHBoxLayout;
  buttonLayout->addStretch();
  for (QPushButton* button : {FOkButton, FCancelButton, FHelpButton}) {
    // The style's minimum width does not grow with the font.
    button->setMinimumWidth(ScaleByFont(this, 75));
    buttonLayout->addWidget(button);
  }
  connect(FOkButton, &QPushButton::clicked, this, &QDialog::accept);
  connect(FCancelButton, &QPushButton::clicked, this, &QDialog::reject);
  connect(FHelpButton, &QPushButton::clicked, this, [this] { emit OnHelp(HelpContext); });

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(FMidiSystemLabel);
  layout->addWidget(FPageControl, 1);
  layout->addLayout(buttonLayout);

  // Filled last, once every control LoadControls touches exists.
  LoadControls();
}

QWidget* TAudioDevicesDialog::CreateInputPage()
{
  auto* page = new QWidget;
  FInEnabledList = CreateCheckList(page, *FContext.MidiInDevices);
  auto* enabledLabel = new QLabel(QStringLiteral("&Enabled devices"), page);
  enabledLabel->setBuddy(FInEnabledList);
  FThruOutComboBox = new QComboBox(page);
  FThruOutLabel = new QLabel(QStringLiteral("&Thru output device"), page);
  FThruOutLabel->setBuddy(FThruOutComboBox);
  FMidiYokeCheckBox = new QCheckBox(QStringLiteral("&Report enabled MIDI Yoke NT devices"), page);
  FMidiYokeCheckBox->setToolTip(
      QStringLiteral("If this is checked, on startup the program warns you if any MIDI Yoke NT input devices are "
                     "enabled.\nEvery enabled MIDI Yoke NT input device causes a significant delay during program "
                     "termination."));
  FInCapsLabel = CreateCapsLabel(page);
  FitCapsLabel(FInCapsLabel, *FContext.MidiInDevices);

  auto* layout = new QGridLayout(page);
  layout->addWidget(enabledLabel, 0, 0);
  // The list spans rows 1 to 4; row 4 takes the stretch, so the right column's controls stay at
  // the top.
  layout->addWidget(FInEnabledList, 1, 0, 4, 1);
  layout->addWidget(FThruOutLabel, 0, 1);
  layout->addWidget(FThruOutComboBox, 1, 1);
  layout->addWidget(FMidiYokeCheckBox, 2, 1);
  layout->addWidget(FInCapsLabel, 3, 1);
  layout->setRowStretch(4, 1);
  layout->setColumnStretch(0, 1);
  layout->setColumnMinimumWidth(1, ScaleByFont(this, 260));

  connect(FInEnabledList, &QListWidget::currentRowChanged, this, &TAudioDevicesDialog::InDeviceSelected);
  connect(FThruOutComboBox, &QComboBox::currentIndexChanged, this, &TAudioDevicesDialog::ThruOutChanged);
  return page;
}

QWidget* TAudioDevicesDialog::CreateOutputPage()
{
  auto* page = new QWidget;
  FOutEnabledList = CreateCheckList(page, *FContext.MidiOutDevices);
  auto* enabledLabel = new QLabel(QStringLiteral("&Enabled devices"), page);
  enabledLabel->setBuddy(FOutEnabledList);
  FThruInComboBox = new QComboBox(page);
  FThruInLabel = new QLabel(QStringLiteral("&Thru input device"), page);
  FThruInLabel->setBuddy(FThruInComboBox);
  FOutCapsLabel = CreateCapsLabel(page);
  FitCapsLabel(FOutCapsLabel, *FContext.MidiOutDevices);

  auto* layout = new QGridLayout(page);
  layout->addWidget(enabledLabel, 0, 0);
  layout->addWidget(FOutEnabledList, 1, 0, 3, 1);
  layout->addWidget(FThruInLabel, 0, 1);
  layout->addWidget(FThruInComboBox, 1, 1);
  layout->addWidget(FOutCapsLabel, 2, 1);
  layout->setRowStretch(3, 1);
  layout->setColumnStretch(0, 1);
  layout->setColumnMinimumWidth(1, ScaleByFont(this, 260));

  connect(FOutEnabledList, &QListWidget::currentRowChanged, this, &TAudioDevicesDialog::OutDeviceSelected);
  connect(FThruInComboBox, &QComboBox::currentIndexChanged, this, &TAudioDevicesDialog::ThruInChanged);
  return page;
}

QWidget* TAudioDevicesDialog::CreateTimerPage()
{
  auto* page = new QWidget;
  const TMidiTimerRange& range = MidiTimerRange();
  FPeriodLabel = new QLabel(QStringLiteral("Period: %1-%2 msec").arg(range.PeriodMin).arg(range.PeriodMax), page);

  FResolutionEdit = new TIntegerUpDownEdit(page);
  FResolutionEdit->ChangeAll(0, 1000, 0, nullptr, 0);
  SizeNumberField(FResolutionEdit, this);
  auto* resolutionLabel = new QLabel(QStringLiteral("&Resolution (msec)"), page);
  resolutionLabel->setBuddy(FResolutionEdit->Edit());

  auto* gauges = new QGroupBox(QStringLiteral("Gauges"), page);
  FWindowEdit = new TIntegerUpDownEdit(gauges);
  FWindowEdit->ChangeAll(1, 999, 0, nullptr, 1);
  SizeNumberField(FWindowEdit, this);
  auto* windowLabel = new QLabel(QStringLiteral("&Window (csec)"), gauges);
  windowLabel->setBuddy(FWindowEdit->Edit());
  FUpdateFrequencyEdit = new TIntegerUpDownEdit(gauges);
  FUpdateFrequencyEdit->ChangeAll(1, 100, 0, nullptr, 1);
  SizeNumberField(FUpdateFrequencyEdit, this);
  auto* updateLabel = new QLabel(QStringLiteral("Update frequency (csec)"), gauges);
  updateLabel->setBuddy(FUpdateFrequencyEdit->Edit());
  auto* gaugesLayout = new QGridLayout(gauges);
  gaugesLayout->addWidget(windowLabel, 0, 0);
  gaugesLayout->addWidget(FWindowEdit, 0, 1);
  gaugesLayout->addWidget(updateLabel, 1, 0);
  gaugesLayout->addWidget(FUpdateFrequencyEdit, 1, 1);

  auto* layout = new QGridLayout(page);
  layout->addWidget(FPeriodLabel, 0, 0, 1, 2);
  layout->addWidget(resolutionLabel, 1, 0);
  layout->addWidget(FResolutionEdit, 1, 1);
  layout->addWidget(gauges, 2, 0, 1, 2);
  layout->setColumnStretch(2, 1);
  layout->setRowStretch(3, 1);
  return page;
}

bool TAudioDevicesDialog::ThruEnabled() const
{
  return FContext.MidiInDevices->Count() > 0 && FContext.MidiOutDevices->Count() > 0;
}

void TAudioDevicesDialog::LoadControls()
{
  const bool thruEnabled = ThruEnabled();
  {
    // Filling the combo boxes changes their current index; with FUserChange false ThruOutChanged
    // and ThruInChanged ignore that and the thru maps stay as loaded.
    const QScopedValueRollback guard(FUserChange, false);
    // Without a device on either side there is nothing to route: the lists stay empty.
    if (thruEnabled) {
      QStringList names;
      FContext.MidiInDevices->DeviceNamesToStrings(true, false, names);
      FThruInComboBox->addItems(names);
      FContext.MidiOutDevices->DeviceNamesToStrings(true, false, names);
      FThruOutComboBox->addItems(names);
    }
  }
  // Without devices on both sides the thru controls are disabled as well as empty.
  for (QWidget* widget : std::initializer_list<QWidget*>{FThruInLabel, FThruInComboBox, FThruOutLabel, FThruOutComboBox})
    widget->setEnabled(thruEnabled);
  // These show the current devices' capabilities and select their thru entries.
  InDeviceSelected();
  OutDeviceSelected();

  FMidiYokeCheckBox->setChecked(*FContext.MidiYokeCheck);

  FResolutionEdit->SetValue(*FContext.TimerResolution);
  // The context holds ten times the shown value: 250 shows as 25 and is written back as 250, while
  // 255 would come back as 250.
  FWindowEdit->SetValue(*FContext.TimerWindow / 10);
  FUpdateFrequencyEdit->SetValue(*FContext.TimerInterval / 10);

  if (const TDialogMemory& memory = dialogMemory(); memory.Shown)
    FPageControl->setCurrentIndex(std::clamp(memory.ActivePage, 0, FPageControl->count() - 1));
}

void TAudioDevicesDialog::InDeviceSelected()
{
  const TMidiInDevice* device = FContext.MidiInDevices->DeviceIndexToDevice(FInEnabledList->currentRow());
  // When no device comes back the panel is cleared.
  FInCapsLabel->setText(device ? CapsDisplayText(device->CapsStr()) : QString());
  SelectThruOut();
}

void TAudioDevicesDialog::OutDeviceSelected()
{
  const TMidiOutDevice* device = FContext.MidiOutDevices->DeviceIndexToDevice(FOutEnabledList->currentRow());
  FOutCapsLabel->setText(device ? CapsDisplayText(device->CapsStr()) : QString());
  SelectThruIn();
}

void TAudioDevicesDialog::SelectThruOut()
{
  // With no devices on either side the combo boxes are empty, so there is nothing to select.
  if (!ThruEnabled())
    return;
  const QScopedValueRollback guard(FUserChange, false);
  const int in = FInEnabledList->currentRow();
  // Items are one past the output index: a thru output of -1 selects the first item, output 2 the
  // fourth; no current input clears the selection.
  FThruOutComboBox->setCurrentIndex(in < 0 ? -1 : FThruMaps.ThruOut(in) + 1);
}

void TAudioDevicesDialog::SelectThruIn()
{
  if (!ThruEnabled())
    return;
  const QScopedValueRollback guard(FUserChange, false);
  const int out = FOutEnabledList->currentRow();
  FThruInComboBox->setCurrentIndex(out < 0 ? -1 : FThruMaps.ThruIn(out) + 1);
}

void TAudioDevicesDialog::ThruOutChanged(int AItemIndex)
{
  const int in = FInEnabledList->currentRow();
  // Only a change the user makes counts: changes while FUserChange is false come from code, and -1
  // means the box was cleared.
  if (!FUserChange || in < 0 || AItemIndex < 0)
    return;
  // The reverse of the offset: the first item stores -1.
  FThruMaps.SetThruOut(in, AItemIndex - 1);
  // Setting a thru output may change what the output page shows for its current device, so that
  // combo box is selected again.
  SelectThruIn();
}

void TAudioDevicesDialog::ThruInChanged(int AItemIndex)
{
  const int out = FOutEnabledList->currentRow();
  if (!FUserChange || out < 0 || AItemIndex < 0)
    return;
  FThruMaps.SetThruIn(out, AItemIndex - 1);
  SelectThruOut();
}

void TAudioDevicesDialog::Apply()
{
  // Input stays off while devices and the thru table change: the callback reads both.
  FContext.MidiInOff();
  FContext.SetMidiThru(false);

  FContext.MidiInDevices->SetDevicesEnabled(CheckedItems(FInEnabledList));
  FContext.MidiOutDevices->SetDevicesEnabled(CheckedItems(FOutEnabledList));

  *FContext.MidiYokeCheck = FMidiYokeCheckBox->isChecked();
  FContext.UpdateEnabledMidiDeviceNames();

  const std::vector<int>& thruTable = FThruMaps.MidiThruOutDeviceIndexes();
  *FContext.MidiThruDevicesStr = MidiThruDevicesText(*FContext.MidiInDevices, *FContext.MidiOutDevices, thruTable);
  *FContext.MidiThruTable = thruTable;

  *FContext.TimerResolution = uint32_t(FResolutionEdit->Value());
  *FContext.TimerWindow = uint16_t(FWindowEdit->Value() * 10);
  *FContext.TimerInterval = uint16_t(FUpdateFrequencyEdit->Value() * 10);
  // The interval is passed in its stored form, ten times the shown value.
  FContext.SetTimerInterval(*FContext.TimerInterval);

  FContext.SetAllDevices();
  // Thru comes back only after SetAllDevices has applied the new settings.
  FContext.SetMidiThru(true);
  FContext.RefreshMeters();
  // An input that fails to start goes to the application's error handler, so Apply still completes
  // and Execute still returns true.
  try {
    FContext.MidiInOn();
  } catch (const std::exception& error) {
    ApplicationHandleException(error);
  }
}

bool TAudioDevicesDialog::Execute(const TAudioDevicesDialogContext& AContext, bool AHelp)
{
  TDialogMemory& memory = dialogMemory();
  TAudioDevicesDialog dialog(AContext, AHelp);
  if (memory.Shown) {
    // Polishing and activating the layout give the dialog its size before it is moved to the
    // remembered position.
    dialog.ensurePolished();
    if (QLayout* layout = dialog.layout())
      layout->activate();
    dialog.move(memory.Position);
  } else {
    // The first time it is sized to its contents and centred.
    dialog.adjustSize();
    CentreOnScreen(&dialog);
  }
  const bool ok = dialog.exec() == QDialog::Accepted;
  // Position and page are kept whether the dialog was accepted or cancelled, and before Apply
  // runs.
  memory.Shown = true;
  memory.Position = dialog.pos();
  memory.ActivePage = dialog.FPageControl->currentIndex();
  // Only OK applies; Cancel leaves the context as it was.
  if (ok)
    dialog.Apply();
  return ok;
}

} // namespace kelvaro
