// Draws the keyboard window with a chord held and a key pressed, the controllers window, and both
// options dialogs into PNGs, for looking at them at different screen resolutions:
//   QT_QPA_PLATFORM=offscreen QT_FONT_DPI=192 kelvaro_keyboard_controllers_screenshot /tmp/kc_192
// writes /tmp/kc_192_keyboard.png, ..._keyboard_options.png, ..._controllers.png and
// ..._controllers_options.png.
#include "controls/my_track_bar.h"
#include "midi/midi_in_devices.h"
#include "midi/midi_out_devices.h"
#include "midi/services/virtual_midi_services.h"
#include "shell/application.h"
#include "shell/qt_user_dialogs.h"
#include "windows/senders/midi_control_window.h"
#include "windows/senders/midi_keyboard_window.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <cstdio>
#include <memory>

using namespace kelvaro;

namespace {

// Grabbing a window before it is exposed would not show it as on screen, so that case fails. The
// short wait lets queued events run before the grab.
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
  // The application exists before the usage check, so Qt can consume its own arguments from argc
  // and argv first.
  TApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: kelvaro_keyboard_controllers_screenshot FILE-PREFIX\n");
    return 2;
  }
  const QString prefix = QString::fromLocal8Bit(argv[1]);
  TQtUserDialogs dialogs;
  SetUserDialogs(&dialogs);
  // The virtual MIDI backend replaces the real one for the whole run. The previous services are
  // kept so they can be put back before exit.
  std::unique_ptr<TMidiServices> previous = SetMidiServices(std::make_unique<TVirtualMidiServices>());
  InitMachineClock();

  bool saved = true;
  {
    TMidiOutDeviceList outDevices;
    outDevices.EnablePorts(false);
    outDevices.OpenEnabledDevices(nullptr);
    TMidiInDeviceList inDevices;
    inDevices.EnableNonMappers(false);
    inDevices.OpenEnabledDevices();

    TMidiKeyboardWindow keyboard(outDevices);
    // Three right clicks hold C4, E4 and G4, each as a press and a release joined by the comma
    // operator.
    for (int note : {60, 64, 67})
      keyboard.Player().KeyDown(note, true, false, 100), keyboard.Player().KeyUp(note, true, 0);
    // Switching to the one-shot chord mode sounds the held chord, so it shows as held in the
    // picture.
    keyboard.HeldKeyModeComboBox()->setCurrentIndex(hkmOneShotChord); // the chord sounds on
    // 72 is left-pressed and stays down; 74 gets only a right press, so it is drawn as the
    // candidate.
    keyboard.Player().KeyDown(72, false, false, 100);
    keyboard.Player().KeyDown(74, true, false, 100);
    // The pointer on the candidate, two thirds down: the status bar names it.
    TMidiKeyboardKeys* keys = keyboard.Keys();
    const QRect d5 = keys->Layout().KeyRect(74);
    // The x is taken relative to the layout's left bound, matching the keys widget's coordinates.
    const QPointF pointer(d5.center().x() - keys->Layout().Bounds().left(), d5.height() * 2 / 3);
    QMouseEvent move(QEvent::MouseMove, pointer, keys->mapToGlobal(pointer), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(keys, &move);
    saved &= Save(keyboard, prefix + QStringLiteral("_keyboard.png"));
    // Everything is released so no note is left on before the window closes.
    keyboard.Player().ReleaseAll();

    TMidiKeyboardOptionsDialog keyboardOptions;
    TMidiKeyboardOptions options;
    options.NoteOffAsNoteOn = false;
    keyboardOptions.Load(options);
    saved &= Save(keyboardOptions, prefix + QStringLiteral("_keyboard_options.png"));

    TMidiControlWindow controls(inDevices, outDevices);
    for (int i = 0; i < 96; ++i)
      controls.ControlSpec(i).TrackBar->SetValue((i * 37) % 128);
    saved &= Save(controls, prefix + QStringLiteral("_controllers.png"));

    TMidiControlOptionsDialog controlOptions;
    controlOptions.Load(MidiControllerOptions());
    saved &= Save(controlOptions, prefix + QStringLiteral("_controllers_options.png"));
  }
  SetMidiServices(std::move(previous));
  // Exit 0 only when all four pictures were saved.
  return saved ? 0 : 1;
}
