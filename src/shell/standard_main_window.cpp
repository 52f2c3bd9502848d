/*
 * Ties a program's run to the standard setup. Constructing the main window installs the setup,
 * applies the hint settings and routes SIGTERM, SIGINT and the session's end into close(). Closing
 * asks every other visible TBasicWindow through CanClose, then EndRun takes the window states and
 * leaves the event loop. The restart commands only set the restart flag before EndRun;
 * RunApplication returns, and CarryOutRestart starts the executable again with RestartArguments.
 */
#include "shell/standard_main_window.h"

#include "shell/application.h"
#include "shell/errors.h"
#include "shell/qt_user_dialogs.h"
#include "shell/small_dialogs.h"
#include "shell/user_dialogs.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QMenu>
#include <QProcess>
#include <QSocketNotifier>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kelvaro {

namespace {

// Cleared by RunApplication at its start and set by the restart commands; read after the run
// through RestartRequested.
bool restartRequested = false;
QStringList& RestartArguments()
{
  // A function-local static, so the list is built on first use whatever the order of static
  // initialisation.
  static QStringList arguments;
  return arguments;
}

// Written by the signal handler, read by the main thread's notifier.
int terminationPipe[2] = {-1, -1};

// Writes a single byte to the write end of the socket pair. That end is made non-blocking, so when
// the buffer is full the handler returns at once instead of stalling.
extern "C" void TerminationSignalHandler(int)
{
  const char byte = 1;
  // Nothing else is safe in a signal handler; a full pipe already carries the request.
  [[maybe_unused]] const ssize_t written = ::write(terminationPipe[1], &byte, 1);
}

// The one file type offered by both OpenSetupAndRestart and SaveSetupAs.
const TFileTypeRec setupFileType[] = {FileTypeRecord(ftSetup)};

} // namespace

// The exception handler is set only when the application object is a TApplication.
// ApplyHintSettings runs after Install, so the filter gets what HintSettings() holds at that
// point.
TStandardMainWindow::TStandardMainWindow(QWidget* AParent) : TBasicWindow(AParent)
{
  if (auto* application = qobject_cast<TApplication*>(QCoreApplication::instance()))
    application->SetExceptionHandler(&TStandardMainWindow::ShowUnhandledError);
  TStandardSetup& setup = StandardSetup();
  setup.Install();
  // Also without a setup file: the filter is what applies the pauses and the width.
  ApplyHintSettings();
  InstallTerminationHandlers();
}

TStandardMainWindow::~TStandardMainWindow()
{
  // The reopen list is destroyed first because its callbacks capture this.
  FReopenSetupFiles.reset();
  if (auto* application = qobject_cast<TApplication*>(QCoreApplication::instance()))
    application->SetExceptionHandler(nullptr);
  // The notifier exists only when the handlers were installed, so the default actions are put back
  // only in that case.
  if (FTerminationNotifier) {
    std::signal(SIGTERM, SIG_DFL);
    std::signal(SIGINT, SIG_DFL);
  }
}

void TStandardMainWindow::ShowUnhandledError(const std::exception& AException)
{
  ShowMessageBox(nullptr, QMessageBox::Critical, ExceptionMessage(AException));
}

void TStandardMainWindow::InstallTerminationHandlers()
{
  // A terminating signal and the end of the desktop session close the program as "E&xit"
  // does, so the setup is saved.
  if (terminationPipe[0] < 0 && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, terminationPipe) != 0)
    return;
  ::fcntl(terminationPipe[1], F_SETFL, O_NONBLOCK);
  FTerminationNotifier = new QSocketNotifier(terminationPipe[0], QSocketNotifier::Read, this);
  connect(FTerminationNotifier, &QSocketNotifier::activated, this, [this] {
    char bytes[16];
    // Reads up to 16 bytes, so several signals queued together lead to a single close(). That
    // close() goes through closeEvent and can still be refused.
    [[maybe_unused]] const ssize_t read = ::read(terminationPipe[0], bytes, sizeof bytes);
    close();
  });
  std::signal(SIGTERM, TerminationSignalHandler);
  std::signal(SIGINT, TerminationSignalHandler);
  connect(qApp, &QGuiApplication::commitDataRequest, this, [this] { close(); });
}

// The first refusal stops the loop. Hidden windows and windows that are not TBasicWindow are not
// asked, and this window's own state is not checked.
bool TStandardMainWindow::CanClose(QObject* ASender)
{
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    auto* window = qobject_cast<TBasicWindow*>(widget);
    if (window && window != this && window->isVisible() && !window->CanClose(ASender))
      return false;
  }
  return true;
}

void TStandardMainWindow::closeEvent(QCloseEvent* AEvent)
{
  if (!CanClose(this)) {
    AEvent->ignore();
    return;
  }
  AEvent->accept();
  EndRun();
}

void TStandardMainWindow::EndRun()
{
  // Runs before exit so the setup records the window states while every window still exists.
  StandardSetup().TakeWindowStates();
  // Not quit(): that closes every window first, and a refusal there would keep the program
  // running with its window records already taken.
  QCoreApplication::exit(0);
}

void TStandardMainWindow::StartUp()
{
  StandardSetup().StartupUpdateCheck();
}

void TStandardMainWindow::Restart()
{
  // EndRun does not pass through closeEvent, so the other windows are asked here.
  if (!CanClose(this))
    return;
  SetRestartRequested(true);
  EndRun();
}

void TStandardMainWindow::RestartWithDefaults()
{
  TStandardSetup& setup = StandardSetup();
  // Asked before CanClose, so answering No leaves the other windows untouched.
  if (UserDialogs().AskQuestion(QStringLiteral("Do you want to restart ") + setup.ApplicationTitle() +
                                  QStringLiteral(" using its default setup"),
                                false, false) != TQuestionAnswer::Yes)
    return;
  if (!CanClose(this))
    return;
  setup.SetSetupFileActionOnDestroy(sfaodDefault);
  SetRestartRequested(true);
  EndRun();
}

void TStandardMainWindow::OpenAndRestart(const QString& AFileName)
{
  if (!CanClose(this))
    return;
  TStandardSetup& setup = StandardSetup();
  setup.SetSetupFileName(AFileName);
  setup.SetSetupFileActionOnDestroy(sfaodNothing);
  SetRestartRequested(true);
  EndRun();
}

void TStandardMainWindow::BindStayOnTop(QAction* AMenuItem)
{
  FStayOnTopMenuItem = AMenuItem;
  AMenuItem->setCheckable(true);
  AMenuItem->setChecked(StandardSetup().StayOnTop());
  connect(AMenuItem, &QAction::triggered, this, [this] { ToggleStayOnTop(); });
  ApplyStayOnTop();
}

void TStandardMainWindow::ToggleStayOnTop()
{
  if (FStayOnTopMenuItem)
    StandardSetup().SetStayOnTop(FStayOnTopMenuItem->isChecked());
  ApplyStayOnTop();
}

void TStandardMainWindow::ApplyStayOnTop()
{
  const bool onTop = StandardSetup().StayOnTop();
  // When the flag already matches there is nothing to change, which avoids a hide and show.
  if (windowFlags().testFlag(Qt::WindowStaysOnTopHint) == onTop)
    return;
  // Changing the flags hides the window.
  const bool visible = isVisible();
  setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
  if (visible)
    show();
}

void TStandardMainWindow::CreateSetupFilesMenu(QMenu* AMenuItem)
{
  TStandardSetup& setup = StandardSetup();
  FReopenSetupFiles = std::make_unique<TReopenSetupFileList>(
    1, 0, &setup.SetupFileNames(), this, [this](QObject*, const QString& AFileName) { OpenAndRestart(AFileName); },
    nullptr);
  TReopenFileListInMenu* view =
    FReopenSetupFiles->AddOn(AMenuItem, TMenuCommand(), [this] { OpenSetupAndRestart(); }, TMenuCommand(),
                             [this] { SaveSetupAs(); }, 0);
  view->OpenMenuItem()->setText(QStringLiteral("&Open and restart"));
  AMenuItem->addSeparator();
  QAction* autoSave = AMenuItem->addAction(QStringLiteral("&Auto-save setup on exit"));
  autoSave->setCheckable(true);
  autoSave->setChecked(setup.AutoSaveSetup());
  // Keeps every auto-save item in step with the setting. QSignalBlocker stops setChecked on the
  // other items from firing toggled again and writing the setting once more.
  connect(autoSave, &QAction::toggled, this, [this](bool AChecked) {
    StandardSetup().SetAutoSaveSetup(AChecked);
    for (QAction* item : FAutoSaveSetupMenuItems) {
      const QSignalBlocker blocker(item);
      item->setChecked(AChecked);
    }
  });
  FAutoSaveSetupMenuItems.push_back(autoSave);
}

void TStandardMainWindow::OpenSetupAndRestart()
{
  QString fileName;
  int filterIndex = 1;
  // Cancelling the dialog does nothing; only a chosen name restarts.
  if (StandardSetup().AskOpenFileName(QStringLiteral("Restart with previously saved setup"), setupFileType, 0,
                                      fileName, filterIndex))
    OpenAndRestart(fileName);
}

void TStandardMainWindow::SaveSetupAs()
{
  TStandardSetup& setup = StandardSetup();
  QString fileName = setup.SetupFileName();
  int filterIndex = 1;
  if (!setup.AskSaveFileName(QStringLiteral("Save setup"), setupFileType, 0, fileName, filterIndex))
    return;
  // If SaveSetupFile throws, the setup's file name and the reopen list stay as they were.
  setup.SaveSetupFile(fileName, SetupFileWriteGroups);
  setup.SetSetupFileName(fileName);
  FReopenSetupFiles->AddFileName(fileName);
}

// --- A run of the program -----------------------------------------------------------------------

bool RestartRequested()
{
  return restartRequested;
}

void SetRestartRequested(bool AValue)
{
  restartRequested = AValue;
}

void SetRestartArguments(const QStringList& AArguments)
{
  RestartArguments() = AArguments;
}

bool CarryOutRestart()
{
  const QString program = QCoreApplication::applicationFilePath();
  // Starts a detached copy of the same executable. On failure it shows an error and returns false.
  if (QProcess::startDetached(program, RestartArguments()))
    return true;
  UserDialogs().ShowError(QStringLiteral("Cannot restart ") + program);
  return false;
}

int RunApplication(const TSetupFactory& ASetupFactory, const TMainWindowFactory& AMainWindowFactory)
{
  std::unique_ptr<TStandardSetup> setup;
  try {
    // A failing factory ends the run with 1 before any setup has been made current.
    setup = ASetupFactory();
  } catch (...) {
    return 1;
  }
  // The previous setup is kept so that it can be made current again on return.
  TSetup* previousSetup = SetSetup(setup.get());
  // The main window's close ends the run, not the last window's.
  QApplication::setQuitOnLastWindowClosed(false);
  SetRestartRequested(false);

  std::unique_ptr<TStandardMainWindow> mainWindow;
  int result = 0;
  bool started = false;
  try {
    // If any of these steps throws, the window is never shown, exec never runs and the result is
    // 1.
    mainWindow.reset(AMainWindowFactory());
    mainWindow->OpenStartupFile();
    setup->SetupFormRecToFormAndLink(setup->SetupMainForm(), mainWindow.get());
    mainWindow->StartUp();
    started = true;
  } catch (const std::exception& e) {
    TStandardMainWindow::ShowUnhandledError(e);
    result = 1;
    // What was already posted still runs, as the message loop would have done once.
    QCoreApplication::processEvents();
  }
  if (started) {
    mainWindow->show();
    result = QApplication::exec();
    // Repeats what EndRun does for loops that ended without it.
    setup->TakeWindowStates(); // when the loop ended some other way
    try {
      mainWindow->ShutDown();
    } catch (const std::exception& e) {
      TStandardMainWindow::ShowUnhandledError(e);
    }
  }
  try {
    // Runs even when startup failed.
    setup->SaveOnDestroy();
  } catch (const std::exception& e) {
    TStandardMainWindow::ShowUnhandledError(e);
  }
  // The windows go before the setup and its device lists; a restart waits for the caller, who
  // closes the MIDI system first.
  mainWindow.reset();
  setup.reset();
  // Restores the setup that was current before the run.
  SetSetup(previousSetup);
  return result;
}

} // namespace kelvaro
