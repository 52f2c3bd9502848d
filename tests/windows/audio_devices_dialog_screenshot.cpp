// Draws the MIDI devices dialog's three pages into PNGs of a folder, for looking at them at
// different screen resolutions:
//   QT_QPA_PLATFORM=offscreen QT_FONT_DPI=192 kelvaro_audio_devices_dialog_screenshot /tmp/devices_192
#include "midi/midi_devices.h"
#include "midi/midi_in_devices.h"
#include "midi/midi_out_devices.h"
#include "midi/services/virtual_midi_services.h"
#include "shell/application.h"
#include "shell/qt_user_dialogs.h"
#include "windows/devices/audio_devices_dialog.h"

#include <QDir>
#include <QListWidget>
#include <QTabWidget>
#include <QTest>
#include <cstdio>

using namespace kelvaro;

namespace {

TVirtualMidiDevice Port(const char* AName, uint16_t AManufacturerID = 0)
{
  TVirtualMidiDevice device;
  device.Name = QString::fromLatin1(AName);
  device.ManufacturerID = AManufacturerID;
  return device;
}

} // namespace

int main(int argc, char** argv)
{
  TApplication app(argc, argv);
  app.setApplicationName(QStringLiteral("Kelvaro"));
  // Exactly one argument, the output folder, is required; the usage error exits with 2, so it is
  // not confused with the 1 that a failed capture returns.
  if (argc != 2) {
    std::fprintf(stderr, "usage: kelvaro_audio_devices_dialog_screenshot FOLDER\n");
    return 2;
  }
  const QString folder = QString::fromLocal8Bit(argv[1]);
  // mkpath also creates any missing parent folders. Its result is not checked, so a folder that
  // cannot be made shows up later as NOT SAVED lines.
  QDir().mkpath(folder);
  TQtUserDialogs dialogs;
  // The dialogs are registered globally for the run and cleared again just before the program
  // exits.
  SetUserDialogs(&dialogs);

  TVirtualMidiDeviceTable table;
  // The enabled flags set on the lists below match these ports index by index.
  table.Inputs = {Port("Kelvaro Loopback A"), Port("Kelvaro Loopback B"), Port("UM-ONE", 24),
                  Port("MIDI Yoke NT:  1")};
  table.Outputs = {Port("Kelvaro Loopback A"), Port("Kelvaro Loopback B"), Port("UM-ONE", 24),
                   Port("Kelvaro Software Synth")};
  // The fourth output gets synth voices, notes and support flags so that the output page's
  // capabilities label has more to show. Row 3 is selected before the grabs for this reason.
  table.Outputs[3].Technology = MidiTechSynth;
  table.Outputs[3].Voices = 32;
  table.Outputs[3].Notes = 64;
  table.Outputs[3].Support = MidiCapsVolume | MidiCapsLRVolume | MidiCapsCache;
  // The replaced services are kept and put back after the block below. By then the dialog and the
  // device lists built on the virtual backend have been destroyed.
  auto previous = SetMidiServices(std::make_unique<TVirtualMidiServices>(std::move(table)));
  InitMachineClock();
  // Called before any list or dialog is built, in the same order the test fixture uses.
  CheckMidiTimerRange();
  bool ok = true;
  {
    TMidiOutDeviceList out;
    TMidiInDeviceList in;
    in.SetDevicesEnabled({true, true, false, false});
    out.SetDevicesEnabled({true, false, true, true});
    // Input 0 routes to output 2 and the other inputs have no thru; -1 stands for none.
    std::vector<int> thruTable{2, -1, -1, -1};
    QString thruText;
    bool yokeCheck = true;
    uint32_t resolution = 1;
    uint16_t window = 400;
    uint16_t interval = 100;
    // The dialog's callbacks do nothing, since the tool never presses OK.
    const auto nothing = [] {};
    const TAudioDevicesDialogContext context{&in, &out, &thruTable, &thruText, &yokeCheck, &resolution, &window,
                                             &interval, nothing, nothing, [](bool) {}, nothing, [](int) {},
                                             nothing, nothing};
    TAudioDevicesDialog dialog(context, true);
    dialog.OutEnabledList()->setCurrentRow(3);
    dialog.show();
    // Waiting for exposure lets grab() render real pixels. A failure marks the run as failed but
    // the pages are still written.
    ok &= QTest::qWaitForWindowExposed(&dialog);
    const char* const names[] = {"input", "output", "timer"};
    for (int page = 0; page < 3; ++page) {
      dialog.PageControl()->setCurrentIndex(page);
      // A short wait lets the tab switch and relayout finish before the page is grabbed.
      QTest::qWait(50);
      const QString fileName = QDir(folder).filePath(QString::fromLatin1(names[page]) + QStringLiteral(".png"));
      const bool saved = dialog.grab().save(fileName);
      std::printf("%s %dx%d%s\n", qPrintable(fileName), dialog.width(), dialog.height(), saved ? "" : " NOT SAVED");
      ok &= saved;
    }
  }
  SetMidiServices(std::move(previous));
  SetUserDialogs(nullptr);
  // Returns 0 only when the window was exposed and all three images were saved.
  return ok ? 0 : 1;
}
