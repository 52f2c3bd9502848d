// Draws the MIDI input and output meters with some levels lit and the MIDI error log into PNGs,
// for looking at them at different screen resolutions:
//   QT_QPA_PLATFORM=offscreen QT_FONT_DPI=192 kelvaro_devices_screenshot /tmp/devices_192
// writes /tmp/devices_192_midi_in.png, ..._midi_out.png and ..._error_log.png.
#include "midi/midi_devices.h"
#include "midi/midi_in_devices.h"
#include "midi/midi_out_devices.h"
#include "midi/services/virtual_midi_services.h"
#include "shell/application.h"
#include "shell/qt_user_dialogs.h"
#include "windows/devices/meter_windows.h"
#include "windows/devices/midi_error_window.h"

#include <QTest>
#include <cstdio>
#include <memory>

using namespace kelvaro;

namespace {

// ACounts[i] messages on channel i + 1, then the exclusive and other counts.
void Count(TMidiDevice& ADevice, TMachineTick ATick, const std::vector<int>& AChannelCounts, int AExclusive,
           int AOther)
{
  // AChannelCounts may be shorter than 16 entries, and channels past its end stay at zero; every
  // transfer gets the same tick, so all of them expire together.
  for (size_t channel = 0; channel < AChannelCounts.size(); ++channel)
    for (int i = 0; i < AChannelCounts[channel]; ++i)
      ADevice.TransferredChannelMessages()[channel].AddTransfer(ATick);
  for (int i = 0; i < AExclusive; ++i)
    ADevice.TransferredExclusiveMessages().AddTransfer(ATick);
  for (int i = 0; i < AOther; ++i)
    ADevice.TransferredOtherMessages().AddTransfer(ATick);
}

// Save fails if the window is never exposed or the PNG cannot be written; the short wait lets
// pending paints land before the grab.
bool Save(QWidget& AWindow, const QString& AFileName)
{
  AWindow.show();
  if (!QTest::qWaitForWindowExposed(&AWindow))
    return false;
  QTest::qWait(20);
  return AWindow.grab().save(AFileName);
}

} // namespace

int main(int argc, char** argv)
{
  TApplication app(argc, argv);
  // The application is built before the argument check; a wrong count exits with 2, which keeps it
  // apart from the 1 for a failed save.
  if (argc != 2) {
    std::fprintf(stderr, "usage: kelvaro_devices_screenshot FILE-PREFIX\n");
    return 2;
  }
  const QString prefix = QString::fromLocal8Bit(argv[1]);
  TQtUserDialogs dialogs;
  SetUserDialogs(&dialogs);
  // The virtual backend replaces the platform's ports, and the previous services are kept so they
  // can be restored at the end.
  std::unique_ptr<TMidiServices> previous = SetMidiServices(std::make_unique<TVirtualMidiServices>());
  InitMachineClock();

  // Save is evaluated before && saved, so one failed window does not skip the later ones.
  bool saved = true;
  {
    TMidiInDeviceList in;
    TMidiOutDeviceList out;
    in.SetDevicesEnabled(std::vector<bool>(size_t(in.Count()), true));
    // Outputs one and three are enabled and output two is not.
    out.SetDevicesEnabled({true, false, true});

    const TMachineTick tick = MachineTick() + TimerWindow();
    // The counts span the log scale: 1, 3, 9, 20, 40, 70, 130, 300 and 600 light 1, 2, 4, 5, 6, 7,
    // 8, 9 and 10 LEDs.
    Count(*in.DeviceIndexToDevice(0), tick, {1, 3, 600, 0, 9, 20, 40, 70, 130, 300, 0, 0, 0, 2, 0, 5}, 4, 1000);
    Count(*out.DeviceIndexToDevice(1), tick, {16, 0, 0, 0, 0, 0, 0, 0, 0, 600}, 1, 0);

    TMidiInWindow inWindow;
    inWindow.SetMidiDevices(&in, 0);
    inWindow.UpdateTransferredMessagesAndGauges(tick);
    saved = Save(inWindow, prefix + QStringLiteral("_midi_in.png")) && saved;

    TMidiOutWindow outWindow;
    outWindow.SetMidiDevices(&out, 1);
    outWindow.UpdateTransferredMessagesAndGauges(tick);
    saved = Save(outWindow, prefix + QStringLiteral("_midi_out.png")) && saved;

    TMidiErrorWindow errorWindow;
    // A carriage return splits a message into separate lines of the log.
    errorWindow.ShowMidiErrorMessage(QStringLiteral("Error: Cannot open MIDI input device Kelvaro Loopback B"
                                                    "\rThe device is already in use by another program."));
    errorWindow.ShowMidiErrorMessage(QStringLiteral("Error: Cannot connect MIDI-thru"
                                                    "\rThe connection is not possible."));
    saved = Save(errorWindow, prefix + QStringLiteral("_error_log.png")) && saved;
  }
  SetMidiServices(std::move(previous));
  SetUserDialogs(nullptr);
  return saved ? 0 : 1;
}
