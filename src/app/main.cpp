#include "app/kelvaro_main_window.h"
#include "app/midi_setup.h"
#include "midi/services/midi_services_selection.h"
#include "shell/application.h"
#include "shell/desktop_shell_open.h"
#include "shell/errors.h"
#include "shell/program_identity.h"
#include "shell/qt_user_dialogs.h"
#include "shell/standard_main_window.h"

int main(int argc, char** argv)
{
  // Window records need exact window positions, which Wayland does not give to programs: run
  // through the X server when the session has one, unless the user chose a platform.
  if (qEnvironmentVariableIsSet("WAYLAND_DISPLAY") && qEnvironmentVariableIsSet("DISPLAY") &&
      !qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "xcb");
  kelvaro::TApplication app(argc, argv);
  kelvaro::SetProgramIdentity(kelvaro::TApplication::applicationFilePath());
  kelvaro::TQtUserDialogs dialogs;
  kelvaro::SetUserDialogs(&dialogs);
  kelvaro::SetShellOpenFunction(&kelvaro::DesktopShellOpen);

  const QStringList arguments = kelvaro::TApplication::arguments();
  try {
    kelvaro::InstallMidiServices(arguments);
  } catch (const std::exception& e) {
    // An explicitly asked MIDI system that is not there: nothing sensible to run with.
    kelvaro::TApplication::ShowExceptionBox(e);
    return 1;
  }
  // A restart keeps this run's choice of MIDI system, never its setup file argument.
  QStringList restartArguments;
  for (const QString& argument : arguments.mid(1))
    if (argument.startsWith(QLatin1String("--midi=")))
      restartArguments = QStringList{argument};
  kelvaro::SetRestartArguments(restartArguments);

  const int result = kelvaro::RunApplication(
    [] { return kelvaro::TSetup::CreateSetup<kelvaro::TKelvaroSetup>(); },
    [] { return new kelvaro::TKelvaroMainWindow(); });

  kelvaro::SetMidiServices(nullptr);
  if (kelvaro::RestartRequested())
    kelvaro::CarryOutRestart();
  kelvaro::SetShellOpenFunction(nullptr);
  kelvaro::SetUserDialogs(nullptr);
  kelvaro::ClearProgramIdentity();
  return result;
}
