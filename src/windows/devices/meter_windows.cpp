/*
 * Builds the MIDI meter windows. TMidiWindow lays out, on a black panel, one LED gauge per channel
 * plus a SysEx and an Other gauge, all placed from fixed layout constants passed through
 * ScaleByFont. It shows the transfer counters of the device selected in its combo box, from a list
 * handed in by SetMidiDevices. UpdateTransferredMessagesAndGauges is called with the machine tick;
 * it advances the counters of every device but feeds only the selected one's to the gauges.
 * LedLevel turns a count into a logarithmic LED level. The input and output windows differ only in
 * their titles.
 */
#include "windows/devices/meter_windows.h"

#include "windows/devices/led_gauge.h"

#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QSignalBlocker>
#include <bit>

namespace kelvaro {

namespace {

// The layout at 13 pixels of font height (96 dpi); everything is scaled from these.
constexpr int Margin = 8;
constexpr int DeviceLabelWidth = 48;
constexpr int DeviceBoxHeight = 22;
constexpr int GaugeWidth = 11;
constexpr int GaugeHeight = 91;
constexpr int ChannelPitch = 18;      // one channel column
constexpr int MessagesPitch = 40;     // the SysEx and Other columns, wide enough for their names
constexpr int MessagesGap = 4;        // between the channel and the message columns
constexpr int LabelHeight = 16;
// 8 + 22 + 8 = 38: the panel starts below the device row with an 8-pixel gap.
constexpr int PanelTop = Margin + DeviceBoxHeight + 8;
constexpr int ChannelsWidth = TMidiWindow::ChannelGaugeCount * ChannelPitch;
// Channel columns start half a spare column to the left, so the first gauge sits at the margin.
constexpr int ChannelsLeft = Margin - (ChannelPitch - GaugeWidth) / 2;
constexpr int MessagesLeft = ChannelsLeft + ChannelsWidth + MessagesGap;
// The trailing ChannelsLeft mirrors the left indent on the right side.
constexpr int PanelWidth = MessagesLeft + 2 * MessagesPitch + ChannelsLeft;
// 8 + 91 + 3 + 2 * 16 + 4 = 138: gauges, then a row of column numbers, then the row with the
// Channel and Messages captions.
constexpr int PanelHeight = Margin + GaugeHeight + 3 + 2 * LabelHeight + 4;
constexpr int FormWidth = Margin + PanelWidth + Margin;
constexpr int FormHeight = PanelTop + PanelHeight + Margin;

const QColor PanelTextColor(192, 192, 192);

} // namespace

// Example: 1 gives 1, 2 to 3 give 2, 4 to 7 give 3, and 512 or more give 10, the gauges' default
// LED count.
int LedLevel(TGaugedCount ACount)
{
  if (ACount <= 0)
    return 0;
  // std::bit_width(n) is floor(log2 n) + 1 for n > 0.
  return std::min(10, int(std::bit_width(unsigned(ACount))));
}

TMidiWindow::TMidiWindow(QWidget* AParent)
  : TBasicWindow(AParent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
  auto scaled = [this](int AValue) { return ScaleByFont(AValue); };

  auto* deviceLabel = new QLabel(QStringLiteral("&Device"), this);
  FDeviceComboBox = new QComboBox(this);
  FDeviceComboBox->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  deviceLabel->setBuddy(FDeviceComboBox);
  deviceLabel->setGeometry(scaled(Margin), scaled(Margin), scaled(DeviceLabelWidth), scaled(DeviceBoxHeight));
  FDeviceComboBox->setGeometry(scaled(Margin + DeviceLabelWidth), scaled(Margin),
                               scaled(PanelWidth - DeviceLabelWidth), scaled(DeviceBoxHeight));
  // Only user selections reach this, because UpdateDeviceComboBox blocks signals while it refills
  // the box.
  connect(FDeviceComboBox, &QComboBox::currentIndexChanged, this, [this] { DeviceComboBoxChange(); });

  FGaugePanel = new QFrame(this);
  FGaugePanel->setAutoFillBackground(true);
  QPalette panelPalette = FGaugePanel->palette();
  panelPalette.setColor(QPalette::Window, Qt::black);
  panelPalette.setColor(QPalette::WindowText, PanelTextColor);
  FGaugePanel->setPalette(panelPalette);
  FGaugePanel->setGeometry(scaled(Margin), scaled(PanelTop), scaled(PanelWidth), scaled(PanelHeight));

  const int numbersTop = Margin + GaugeHeight + 3;
  const int captionsTop = numbersTop + LabelHeight;
  auto addLabel = [&](const QString& AText, int ALeft, int ATop, int AWidth) {
    auto* label = new QLabel(AText, FGaugePanel);
    label->setAlignment(Qt::AlignCenter);
    label->setGeometry(scaled(ALeft), scaled(ATop), scaled(AWidth), scaled(LabelHeight));
  };
  // A gauge centred in its column, with its name under it.
  auto addGauge = [&](const QString& AName, int AColumnLeft, int AColumnWidth) {
    auto* gauge = new TLedGauge(FGaugePanel);
    gauge->SetBackColor(Qt::black);
    const int width = scaled(GaugeWidth);
    // Centring uses scaled values, so rounding never pushes a gauge out of its scaled column.
    gauge->SetBounds(scaled(AColumnLeft) + (scaled(AColumnWidth) - width) / 2, scaled(Margin), width,
                     scaled(GaugeHeight));
    addLabel(AName, AColumnLeft, numbersTop, AColumnWidth);
    return gauge;
  };
  for (int channel = 0; channel < ChannelGaugeCount; ++channel)
    FGauges[channel] = addGauge(QString::number(channel + 1), ChannelsLeft + channel * ChannelPitch, ChannelPitch);
  FExclusiveGauge = addGauge(QStringLiteral("SysEx"), MessagesLeft, MessagesPitch);
  FOtherGauge = addGauge(QStringLiteral("Other"), MessagesLeft + MessagesPitch, MessagesPitch);
  addLabel(QStringLiteral("Channel"), ChannelsLeft, captionsTop, ChannelsWidth);
  addLabel(QStringLiteral("Messages"), MessagesLeft, captionsTop, 2 * MessagesPitch);

  setFixedSize(scaled(FormWidth), scaled(FormHeight));
}

void TMidiWindow::SetMidiDevices(TMidiDeviceList* AMidiDevices, int ADeviceIndex)
{
  FMidiDevices = AMidiDevices;
  UpdateDeviceComboBox(ADeviceIndex);
}

void TMidiWindow::UpdateDeviceComboBox(int ADeviceIndex)
{
  QStringList names;
  if (FMidiDevices)
    FMidiDevices->DeviceNamesToStrings(false, true, names);
  {
    // Blocking stops clear and addItems from calling DeviceComboBoxChange for each step; one
    // explicit ShowSelectedDeviceLevels follows instead.
    const QSignalBlocker blocker(FDeviceComboBox);
    FDeviceComboBox->clear();
    FDeviceComboBox->addItems(names);
    // An index outside the names selects nothing.
    FDeviceComboBox->setCurrentIndex(ADeviceIndex >= 0 && ADeviceIndex < names.size() ? ADeviceIndex : -1);
  }
  ShowSelectedDeviceLevels();
}

void TMidiWindow::ClearMidiDevices()
{
  // Must run before FMidiDevices is nulled, since it needs the list to clear the counter queues.
  ClearTransferredMessagesAndGauges();
  {
    const QSignalBlocker blocker(FDeviceComboBox);
    FDeviceComboBox->clear();
  }
  FMidiDevices = nullptr;
}

void TMidiWindow::ClearTransferredMessagesAndGauges()
{
  if (FMidiDevices)
    for (int i = 0; i < FMidiDevices->Count(); ++i) {
      TMidiDevice* device = FMidiDevices->DeviceIndexToDevice(i);
      device->TransferredExclusiveMessages().ClearQueue();
      device->TransferredOtherMessages().ClearQueue();
      for (TTransferCounter& counter : device->TransferredChannelMessages())
        counter.ClearQueue();
    }
  SetAllGauges(0);
}

void TMidiWindow::UpdateTransferredMessagesAndGauges(TMachineTick AMachineTick)
{
  if (!FMidiDevices)
    return;
  // Every device's counters are advanced on each tick, even when not shown, so selecting another
  // device shows its current levels. A gauge is written only when Update returns true.
  const int selected = SelectedDeviceIndex();
  auto update = [AMachineTick](TTransferCounter& ACounter, TLedGauge* AGauge) {
    if (ACounter.Update(AMachineTick) && AGauge)
      AGauge->SetValue(uint8_t(LedLevel(ACounter.GaugedCount())));
  };
  for (int i = 0; i < FMidiDevices->Count(); ++i) {
    TMidiDevice* device = FMidiDevices->DeviceIndexToDevice(i);
    const bool shown = i == selected;
    update(device->TransferredExclusiveMessages(), shown ? FExclusiveGauge : nullptr);
    update(device->TransferredOtherMessages(), shown ? FOtherGauge : nullptr);
    for (int channel = 0; channel < ChannelGaugeCount; ++channel)
      update(device->TransferredChannelMessages()[channel], shown ? FGauges[channel] : nullptr);
  }
}

int TMidiWindow::SelectedDeviceIndex() const
{
  // Without a device list no index counts as selected, so no device's counters are shown.
  return FMidiDevices ? FDeviceComboBox->currentIndex() : -1;
}

void TMidiWindow::DeviceComboBoxChange()
{
  ShowSelectedDeviceLevels();
}

void TMidiWindow::ShowSelectedDeviceLevels()
{
  TMidiDevice* device = FMidiDevices ? FMidiDevices->DeviceIndexToDevice(SelectedDeviceIndex()) : nullptr;
  if (!device) {
    SetAllGauges(0);
    return;
  }
  // This reads the counters without advancing them, so a newly selected device is shown at once
  // instead of at the next tick that changes it.
  FExclusiveGauge->SetValue(uint8_t(LedLevel(device->TransferredExclusiveMessages().GaugedCount())));
  FOtherGauge->SetValue(uint8_t(LedLevel(device->TransferredOtherMessages().GaugedCount())));
  for (int channel = 0; channel < ChannelGaugeCount; ++channel)
    FGauges[channel]->SetValue(uint8_t(LedLevel(device->TransferredChannelMessages()[channel].GaugedCount())));
}

void TMidiWindow::SetAllGauges(int AValue)
{
  for (TLedGauge* gauge : FGauges)
    gauge->SetValue(uint8_t(AValue));
  FExclusiveGauge->SetValue(uint8_t(AValue));
  FOtherGauge->SetValue(uint8_t(AValue));
}

TMidiInWindow::TMidiInWindow(QWidget* AParent) : TMidiWindow(AParent)
{
  setWindowTitle(QStringLiteral("MIDI input meters"));
}

TMidiOutWindow::TMidiOutWindow(QWidget* AParent) : TMidiWindow(AParent)
{
  setWindowTitle(QStringLiteral("MIDI output meters"));
}

} // namespace kelvaro
