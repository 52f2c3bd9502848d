#include "midi/services/midi_services_selection.h"
#include "shell/application.h"
#include "shell/desktop_shell_open.h"
#include "shell/errors.h"
#include "shell/program_identity.h"
#include "shell/qt_user_dialogs.h"

#include <QMainWindow>
#include <QStatusBar>

int main(int argc, char** argv)
{
  kelvaro::TApplication app(argc, argv);
  kelvaro::SetProgramIdentity(kelvaro::TApplication::applicationFilePath());
  kelvaro::TQtUserDialogs dialogs;
  kelvaro::SetUserDialogs(&dialogs);
  kelvaro::SetShellOpenFunction(&kelvaro::DesktopShellOpen);

  try {
    kelvaro::InstallMidiServices(kelvaro::TApplication::arguments());
  } catch (const std::exception& e) {
    // An explicitly asked MIDI system that is not there: nothing sensible to run with.
    kelvaro::TApplication::ShowExceptionBox(e);
    return 1;
  }

  QMainWindow mainWindow;
  mainWindow.setWindowTitle(kelvaro::TApplication::applicationName());
  mainWindow.statusBar()->showMessage(QStringLiteral("MIDI system: ") + kelvaro::MidiServicesDescription());
  mainWindow.resize(480, 80);
  mainWindow.show();

  const int result = app.exec();
  kelvaro::SetMidiServices(nullptr);
  kelvaro::SetShellOpenFunction(nullptr);
  kelvaro::SetUserDialogs(nullptr);
  kelvaro::ClearProgramIdentity();
  return result;
}
