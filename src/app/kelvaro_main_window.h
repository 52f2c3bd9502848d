#pragma once

// The program's main window: a menu and a tool bar that show the tool windows, open the option
// dialogs, manage setup files and desktops, restart the program and open the manual and the
// maker's pages. Main thread only.

#include "shell/standard_main_window.h"

#include <memory>

class QAction;
class QMenu;
class QMenuBar;
class QToolBar;

namespace kelvaro {

// The MIDI program's main window: desktops (saved window layouts).
class TMidiMainWindow : public TStandardMainWindow {
  Q_OBJECT
public:
  explicit TMidiMainWindow(QWidget* AParent = nullptr);
  ~TMidiMainWindow() override;

  void StartUp() override;
  void HandleBroadcast(const TMyEvent& AEvent) override;

  // Reads the window records of a desktop file and moves, sizes, shows or hides the windows;
  // on failure the name leaves the list and the error goes on.
  void OpenDesktop(const QString& AFileName);
  void SaveDesktop(const QString& AFileName);
  void CreateDesktopMenu(QMenu* AMenuItem);

  TReopenFileList* ReopenDesktopFiles() const { return FReopenDesktopFiles.get(); }

private:
  void AskOpenDesktop();
  void AskSaveDesktop();

  std::unique_ptr<TReopenFileList> FReopenDesktopFiles;
};

class TKelvaroMainWindow : public TMidiMainWindow {
  Q_OBJECT
public:
  explicit TKelvaroMainWindow(QWidget* AParent = nullptr);

  QMenuBar* MenuBar() const { return FMenuBar; }
  QToolBar* ToolBar() const { return FToolBar; }
  // The menu entry with this caption (ampersands included) anywhere in the menus; null if none.
  QAction* FindMenuItem(const QString& ACaption) const;

private:
  void CreateMenus();
  void CreateToolBar();
  void ShowHints();
  void ShowAbout();
  void ShowUpdateDialog();
  void OpenManual();

  QMenuBar* FMenuBar = nullptr;
  QToolBar* FToolBar = nullptr;
};

} // namespace kelvaro
