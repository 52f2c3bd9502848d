#include "shell/application.h"
#include "shell/program_identity.h"
#include "shell/qt_user_dialogs.h"

#include <QMainWindow>

int main(int argc, char** argv)
{
  kelvaro::TApplication app(argc, argv);
  kelvaro::SetProgramIdentity(kelvaro::TApplication::applicationFilePath());
  kelvaro::TQtUserDialogs dialogs;
  kelvaro::SetUserDialogs(&dialogs);

  QMainWindow mainWindow;
  mainWindow.setWindowTitle(kelvaro::TApplication::applicationName());
  mainWindow.resize(480, 80);
  mainWindow.show();

  const int result = app.exec();
  kelvaro::SetUserDialogs(nullptr);
  kelvaro::ClearProgramIdentity();
  return result;
}
