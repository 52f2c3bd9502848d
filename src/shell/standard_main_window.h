#pragma once

// Base of the program's main window: installs the setup, shows unhandled errors, closes and
// restarts the program (also with the default setup or another setup file), keeps the window
// on top on request and carries the setup-files menu. RunApplication drives a whole run.
// Main thread only.

#include "shell/basic_window.h"
#include "shell/reopen_files.h"
#include "shell/standard_setup.h"

#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

class QAction;
class QMenu;
class QSocketNotifier;

namespace kelvaro {

class TStandardMainWindow : public TBasicWindow {
  Q_OBJECT
public:
  // Installs the setup (the global one, which must be a TStandardSetup).
  explicit TStandardMainWindow(QWidget* AParent = nullptr);
  ~TStandardMainWindow() override;

  // Every other open TBasicWindow is asked; the first refusal refuses.
  bool CanClose(QObject* ASender) override;

  void Restart();
  void RestartWithDefaults();
  void OpenAndRestart(const QString& AFileName);
  void BindStayOnTop(QAction* AMenuItem);
  void ToggleStayOnTop();
  // Fills the "&Setup" submenu: open and restart, save as, recent setup files, auto-save.
  void CreateSetupFilesMenu(QMenu* AMenuItem);

  // Hooks of a run: after the window is placed, and after the message loop ended.
  virtual void OpenStartupFile() {}
  virtual void StartUp();
  virtual void ShutDown() {}

  TReopenSetupFileList* ReopenSetupFiles() const { return FReopenSetupFiles.get(); }
  const std::vector<QAction*>& AutoSaveSetupMenuItems() const { return FAutoSaveSetupMenuItems; }
  QAction* StayOnTopMenuItem() const { return FStayOnTopMenuItem; }

  // The modal error box of errors no one else handled: the message, with the title as caption.
  static void ShowUnhandledError(const std::exception& AException);

protected:
  void closeEvent(QCloseEvent* AEvent) override;
  void ApplyStayOnTop();

private:
  void OpenSetupAndRestart();
  void SaveSetupAs();
  void InstallTerminationHandlers();
  // Leaves the message loop once closing is agreed, the window records holding what was shown.
  void EndRun();

  bool FScreenSaver = true;
  QAction* FStayOnTopMenuItem = nullptr;
  std::unique_ptr<TReopenSetupFileList> FReopenSetupFiles;
  std::vector<QAction*> FAutoSaveSetupMenuItems;
  QSocketNotifier* FTerminationNotifier = nullptr;
};

// --- A run of the program -----------------------------------------------------------------------

using TSetupFactory = std::function<std::unique_ptr<TStandardSetup>()>;
using TMainWindowFactory = std::function<TStandardMainWindow*()>;

// Creates the setup, the main window (which installs the setup) placed from its record, runs
// StartUp, the message loop and ShutDown, and saves the setup. A setup that cannot be created
// ends the run at once without a word; a failing main window or StartUp is shown, ShutDown is
// skipped and the setup still saved. Then the main window (and with it the tool windows) and
// the setup go. A restart asked for during the run is left to the caller (RestartRequested), to
// be carried out after everything else. Returns the exit code.
int RunApplication(const TSetupFactory& ASetupFactory, const TMainWindowFactory& AMainWindowFactory);

// The restart asked for during this run, carried out at the very end.
bool RestartRequested();
void SetRestartRequested(bool AValue);
// Arguments the restarted program gets (the MIDI system choice of this run; never "/s").
void SetRestartArguments(const QStringList& AArguments);
// Starts the program file anew; on failure "Cannot restart " + its full name. Returns success.
bool CarryOutRestart();

} // namespace kelvaro
