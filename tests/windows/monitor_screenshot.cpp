// Draws the input message monitor with some traffic and its options dialog into PNGs, for
// looking at them at different screen resolutions:
//   QT_QPA_PLATFORM=offscreen QT_FONT_DPI=192 kelvaro_monitor_screenshot /tmp/monitor_192
// writes /tmp/monitor_192_window.png and /tmp/monitor_192_options.png.
#include "midi/midi_in_devices.h"
#include "midi/services/virtual_midi_services.h"
#include "shell/application.h"
#include "shell/qt_user_dialogs.h"
#include "windows/monitor/midi_message_options_dialog.h"
#include "windows/monitor/midi_message_window.h"

#include <QTest>
#include <cstdio>
#include <memory>

using namespace kelvaro;

namespace {

// Shows the widget, waits until the window system reports it exposed, and grabs its contents into
// the file. Gives false if exposure never comes or the image cannot be written.
bool Save(QWidget& AWindow, const QString& AFileName)
{
  AWindow.show();
  if (!QTest::qWaitForWindowExposed(&AWindow))
    return false;
  // Processes events for another 20 ms, so that repaints queued after the first exposure are in
  // the grab.
  QTest::qWait(20);
  return AWindow.grab().save(AFileName);
}

} // namespace

int main(int argc, char** argv)
{
  TApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: kelvaro_monitor_screenshot FILE-PREFIX\n");
    // Exit code 2 for wrong usage keeps it apart from 1, which means a failed save.
    return 2;
  }
  const QString prefix = QString::fromLocal8Bit(argv[1]);
  TQtUserDialogs dialogs;
  SetUserDialogs(&dialogs);
  // The virtual services supply the input devices at indices 0 and 1 used below. The services they
  // replace are kept so they can be put back at the end.
  std::unique_ptr<TMidiServices> previous = SetMidiServices(std::make_unique<TVirtualMidiServices>());
  InitMachineClock();

  bool saved = true;
  {
    TMidiInDeviceList in;
    TMidiInDevice* loopA = in.DeviceIndexToDevice(0);
    TMidiInDevice* loopB = in.DeviceIndexToDevice(1);
    const TMachineTick start = MachineClock().StartTick();

    TMidiMessageWindow window;
    window.SetMidiInDevices(&in);
    window.Record();
    // Times start 83512 ticks after the clock's start, and each call of receive adds 7 more.
    TMachineTick tick = start + 83'512;
    auto receive = [&](TMidiInDevice* ADevice, const TMidiMessageRec& ARec) {
      tick += 7;
      window.MidiMessageReceived(TShortMidiInMessage(ADevice, tick, ARec));
    };
    receive(loopA, TMidiMessageRec::CreateProgramChange(0, 24));
    receive(loopA, TMidiMessageRec::CreateControlChange(0, 7, 100));
    for (int i = 0; i < 3; ++i) {
      receive(loopA, TMidiMessageRec::CreateNoteOn(0, uint8_t(60 + 4 * i), 96));
      receive(loopB, TMidiMessageRec::CreateStatus(0xF8));
      receive(loopA, TMidiMessageRec::CreateNoteOff(0, uint8_t(60 + 4 * i), 64));
    }
    receive(loopA, TMidiMessageRec::CreatePitchBend(1, 0, 72));
    receive(loopA, TMidiMessageRec::CreateControlChange(1, 123, 0));
    tick += 40;
    window.MidiMessageReceived(
      TLongMidiInMessage(loopB, tick, {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7}, false));
    // With its last argument true, this long message is recorded as an invalid System Exclusive.
    window.MidiMessageReceived(TLongMidiInMessage(loopB, tick + 3, {0xF0, 0x7E, 0x7F, 0x06}, true));
    receive(loopA, TMidiMessageRec::CreateSongPositionPointer(300));
    // Flush hands the batch to the views now. Otherwise rows only reach them at the next event
    // loop turn, and the grab could miss them.
    window.Model()->Flush();
    // Save comes first in the expression, so the second screenshot is still taken when the first
    // fails.
    saved = Save(window, prefix + QStringLiteral("_window.png")) && saved;

    TMidiMessageOptionsDialog options;
    saved = Save(options, prefix + QStringLiteral("_options.png")) && saved;
    window.StopRecording();
  }
  SetMidiServices(std::move(previous));
  SetUserDialogs(nullptr);
  // Returns 0 only when both files were written.
  return saved ? 0 : 1;
}
