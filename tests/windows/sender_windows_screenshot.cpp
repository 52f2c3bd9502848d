// Draws the sender windows into PNGs, for looking at them at different screen resolutions:
//   QT_QPA_PLATFORM=offscreen QT_FONT_DPI=192 kelvaro_sender_windows_screenshot /tmp/senders_192
// writes /tmp/senders_192_data_calculator.png and the others beside it.
#include "controls/integer_up_down_edit.h"
#include "midi/midi_out_devices.h"
#include "midi/services/virtual_midi_services.h"
#include "shell/application.h"
#include "shell/qt_user_dialogs.h"
#include "windows/senders/data_calculator_window.h"
#include "windows/senders/nrpn_window.h"
#include "windows/senders/program_change_window.h"
#include "windows/senders/system_window.h"

#include <QCheckBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <cstdio>
#include <memory>

using namespace kelvaro;

namespace {

// Shows the window, waits until it is on screen, grabs it into the file and hides it again.
// Returns false if the window never became visible or the image could not be written.
bool Save(QWidget& AWindow, const QString& AFileName)
{
  AWindow.show();
  if (!QTest::qWaitForWindowExposed(&AWindow))
    return false;
  // A short wait lets pending events run before the grab.
  QTest::qWait(20);
  const bool saved = AWindow.grab().save(AFileName);
  AWindow.hide();
  return saved;
}

} // namespace

int main(int argc, char** argv)
{
  TApplication app(argc, argv);
  // Exactly one argument, the file prefix, is accepted. Otherwise the usage line is printed and
  // the program exits with 2.
  if (argc != 2) {
    std::fprintf(stderr, "usage: kelvaro_sender_windows_screenshot FILE-PREFIX\n");
    return 2;
  }
  const QString prefix = QString::fromLocal8Bit(argv[1]);
  TQtUserDialogs dialogs;
  SetUserDialogs(&dialogs);
  // The previous services are kept so they can be put back before exit.
  std::unique_ptr<TMidiServices> previous = SetMidiServices(std::make_unique<TVirtualMidiServices>());
  InitMachineClock();

  bool saved = true;
  {
    TMidiOutDeviceList out;
    // Every virtual output is enabled and then opened, so the windows have devices to offer.
    out.SetDevicesEnabled(std::vector<bool>(size_t(out.Count()), true));
    out.OpenEnabledDevices(nullptr);

    TMidiDataCalculatorOptionsDialog calculatorOptions;
    TMidiDataCalculatorWindow calculator(&calculatorOptions);
    // 0x10000080 is above 28 bits, so the first image shows the normal side's error caption.
    calculator.Field(TMidiDataCalculatorWindow::rNormalTotal, TMidiDataCalculatorWindow::cHexadecimal)
      ->SetValue(0x10000080);
    // Save is evaluated before && saved, so every image is attempted even after a failure.
    saved = Save(calculator, prefix + QStringLiteral("_data_calculator.png")) && saved;
    // Sanitize cuts the total to 0x80; the decimal MIDI total of 0x80 then has an invalid bit, so
    // the second image shows the MIDI side's error.
    calculator.SanitizeButton()->click();
    calculator.Field(TMidiDataCalculatorWindow::rMidiTotal, TMidiDataCalculatorWindow::cDecimal)->SetValue(0x80);
    // The new display options reach the window only through ApplyOptions.
    MidiDataCalculatorOptions().ShowBase2 = 2;
    MidiDataCalculatorOptions().ShowBase16 = 1;
    calculator.ApplyOptions();
    saved = Save(calculator, prefix + QStringLiteral("_data_calculator_options_applied.png")) && saved;
    saved = Save(calculatorOptions, prefix + QStringLiteral("_data_calculator_options.png")) && saved;

    TMidiNRPNWindow nrpn(out);
    nrpn.ParameterEdit()->SetValue(261);
    nrpn.ValueEdit()->SetValue(8192);
    // Clicking flips one sequence box, so the image shows a sequence with that step changed.
    nrpn.SequenceCheckBox(3)->click();
    saved = Save(nrpn, prefix + QStringLiteral("_nrpn.png")) && saved;
    // The second NRPN image shows hexadecimal fields with RPN chosen.
    nrpn.HexCheckBox()->click();
    nrpn.RPNRadioButton()->click();
    saved = Save(nrpn, prefix + QStringLiteral("_nrpn_hex.png")) && saved;

    TMidiProgramChangeWindow programs(out);
    // Index 127 is the last of the 128 programs.
    programs.ProgramComboBox()->setCurrentIndex(127);
    saved = Save(programs, prefix + QStringLiteral("_program_changer.png")) && saved;

    TMidiSystemWindow system(out);
    // The system window is drawn with the specific-device field enabled and a repetition running.
    // The repetition is stopped before the window is destroyed.
    system.SpecificDeviceButton()->click();
    system.RepeatButtons(TMidiSystemWindow::rpTuneRequest).Start->click();
    saved = Save(system, prefix + QStringLiteral("_system.png")) && saved;
    system.RepeatButtons(TMidiSystemWindow::rpTuneRequest).Stop->click();
  }
  SetMidiServices(std::move(previous));
  SetUserDialogs(nullptr);
  // Exit code 1 if any image failed, 0 when all were saved.
  return saved ? 0 : 1;
}
