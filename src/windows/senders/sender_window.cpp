/*
 * Keeps the sender windows' shared device state: the device box, FMidiOutDevice in step with the
 * box's current choice, and a call to the subclass's DevicesChanged whenever that choice or the
 * device list changes. A subclass adds NewDeviceRow to its form and calls ConnectDeviceComboBox
 * once its own initial values are set.
 */
#include "windows/senders/sender_window.h"

#include <QHBoxLayout>
#include <QLabel>

namespace kelvaro {

TMidiSenderWindow::TMidiSenderWindow(const TMidiOutDeviceList& AMidiOutDevices, QWidget* AParent)
  : TBasicWindow(AParent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
  FDeviceComboBox = new TMidiOutDeviceComboBox(AMidiOutDevices, this);
  FDeviceComboBox->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  FDeviceComboBox->setMinimumContentsLength(24);
  // Taken at once, so DeviceOpen already answers for the box's first choice inside the subclass
  // constructor.
  FMidiOutDevice = FDeviceComboBox->Device();
}

void TMidiSenderWindow::HandleBroadcast(const TMyEvent& AEvent)
{
  // Refill first, then reread the choice, so DevicesChanged sees the device the refilled box
  // holds.
  if (AEvent.Message == MidiDevicesChangedMessage) {
    FDeviceComboBox->UpdateDeviceComboBox();
    FMidiOutDevice = FDeviceComboBox->Device();
    DevicesChanged();
  }
  // The base handler still runs for every broadcast, this one included.
  TBasicWindow::HandleBroadcast(AEvent);
}

QLayout* TMidiSenderWindow::NewDeviceRow()
{
  auto* label = new QLabel(QStringLiteral("&Device"), this);
  label->setBuddy(FDeviceComboBox);
  auto* row = new QHBoxLayout;
  row->addWidget(label);
  row->addWidget(FDeviceComboBox, 1);
  return row;
}

void TMidiSenderWindow::ConnectDeviceComboBox()
{
  connect(FDeviceComboBox, &QComboBox::currentIndexChanged, this, [this] { DeviceComboBoxChange(); });
}

void TMidiSenderWindow::DeviceComboBoxChange()
{
  FMidiOutDevice = FDeviceComboBox->Device();
  DevicesChanged();
}

} // namespace kelvaro
