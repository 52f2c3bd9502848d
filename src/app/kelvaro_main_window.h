#pragma once

// The program's main window: a menu and a tool bar that show the tool windows, open the option
// dialogs, manage setup files and desktops, restart the program and open the manual and the
// maker's pages. Main thread only.

#include "midi/midi_devices.h"
#include "shell/standard_main_window.h"
#include "windows/senders/mackie_monitor_setup.h"

#include <QMetaObject>
#include <array>
#include <memory>
#include <utility>
#include <vector>

class QAction;
class QMenu;
class QMenuBar;
class QTimer;
class QToolBar;

namespace kelvaro {

class TAudioEngine;
class TMackieMonitorOptionsDialog;
class TMackieMonitorWindow;
class TMidiErrorWindow;
class TMidiInWindow;
class TMidiOutWindow;
class TMidiMessageWindow;
class TMidiSysExWindow;
class TMidiControlWindow;
class TMidiKeyboardWindow;
class TMidiNRPNWindow;
class TMidiProgramChangeWindow;
class TMidiSystemWindow;
class TMidiDataCalculatorWindow;

// The MIDI program's main window: the MIDI pump (the central timer and the idle drain), the
// engine, the tool windows, and desktops (saved window layouts).
//
// End of a run: ShutDown stops input and the pump, the meters drop their devices and the
// SysEx output buffers are awaited; the setup is then saved while the windows exist; the
// destructor destroys the tool windows (they unregister their handlers), then the engine
// (devices closed), then the error log.
class TMidiMainWindow : public TStandardMainWindow {
  Q_OBJECT
public:
  explicit TMidiMainWindow(QWidget* AParent = nullptr);
  ~TMidiMainWindow() override;

  void StartUp() override;
  void ShutDown() override;
  void HandleBroadcast(const TMyEvent& AEvent) override;

  // The central timer: the meters update for the tick, then the queued input is handed on.
  void TimerTimer();
  void SetTimerInterval(int AValue);
  void MidiInOn();
  void MidiInOff();
  virtual void StartMidiIn() { MidiInOn(); }
  // The MIDI devices dialog; true when the user confirmed changes.
  bool ShowAudioDevicesDialog();

  QTimer* Timer() const { return FTimer; }
  TAudioEngine* Engine() const { return FEngine.get(); }
  TMidiErrorWindow* MidiErrorWindow() const { return FMidiErrorWindow.get(); }
  TMidiInWindow* MidiInWindow() const { return FMidiInWindow; }
  TMidiOutWindow* MidiOutWindow() const { return FMidiOutWindow; }
  TMidiMessageWindow* MidiMessageWindow() const { return FMidiMessageWindow; }
  TMidiSysExWindow* MidiSysExWindow() const { return FMidiSysExWindow; }
  TMidiControlWindow* MidiControlWindow() const { return FMidiControlWindow; }
  TMidiKeyboardWindow* MidiKeyboardWindow() const { return FMidiKeyboardWindow; }
  TMidiNRPNWindow* MidiNRPNWindow() const { return FMidiNRPNWindow; }
  TMidiProgramChangeWindow* MidiProgramChangeWindow() const { return FMidiProgramChangeWindow; }
  TMidiSystemWindow* MidiSystemWindow() const { return FMidiSystemWindow; }
  TMidiDataCalculatorWindow* MidiDataCalculatorWindow() const { return FMidiDataCalculatorWindow; }
  // Mackie monitor AIndex (0..3); null before the tool windows exist.
  TMackieMonitorWindow* MackieMonitor(int AIndex) const { return FMackieMonitors[size_t(AIndex)]; }
  // The options dialog on monitor AIndex's record; true when confirmed.
  bool EditMackieMonitorSetup(int AIndex);
  // The SysEx output buffers are awaited at the end in steps of this many milliseconds, for at
  // most 500 steps without progress.
  void SetPendingBufferWaitStep(int AMilliseconds) { FPendingBufferWaitStep = AMilliseconds; }

  // Reads the window records of a desktop file and moves, sizes, shows or hides the windows;
  // on failure the name leaves the list and the error goes on.
  void OpenDesktop(const QString& AFileName);
  void SaveDesktop(const QString& AFileName);
  void CreateDesktopMenu(QMenu* AMenuItem);

  TReopenFileList* ReopenDesktopFiles() const { return FReopenDesktopFiles.get(); }

protected:
  // Creates every tool window in its fixed order, placed from its window record.
  virtual void CreateMidiForms();
  // AArgs go to the window's constructor (sender windows take their device lists).
  template <typename TForm, typename... TArgs>
  TForm* AddToolWindow(const TSetupFormRec& ARecord, TArgs&&... AArgs)
  {
    TForm* form = nullptr;
    MidiSetupCreateSetupForm(ARecord, [&] { return (form = new TForm(std::forward<TArgs>(AArgs)...)); });
    FToolWindows.emplace_back(form);
    return form;
  }

private:
  void AskOpenDesktop();
  void AskSaveDesktop();
  void InstallIdleHandler();
  void RemoveIdleHandler();
  void Idle();
  void MidiSetupCreateSetupForm(const TSetupFormRec& ARecord, const std::function<QWidget*()>& AFactory);
  // The four monitors, last of the tool windows, each applying its own setup.
  void CreateMackieMonitors();

  std::unique_ptr<TReopenFileList> FReopenDesktopFiles;
  QTimer* FTimer = nullptr;
  QMetaObject::Connection FIdleConnection;
  bool FIdlePosted = false;
  int FPendingBufferWaitStep = 10;
  // Destroyed in reverse order: the tool windows first, then the engine, then the error log.
  std::unique_ptr<TMidiErrorWindow> FMidiErrorWindow;
  std::unique_ptr<TAudioEngine> FEngine;
  std::vector<std::unique_ptr<QWidget>> FToolWindows;
  TMidiInWindow* FMidiInWindow = nullptr;
  TMidiOutWindow* FMidiOutWindow = nullptr;
  TMidiMessageWindow* FMidiMessageWindow = nullptr;
  TMidiSysExWindow* FMidiSysExWindow = nullptr;
  TMidiControlWindow* FMidiControlWindow = nullptr;
  TMidiKeyboardWindow* FMidiKeyboardWindow = nullptr;
  TMidiNRPNWindow* FMidiNRPNWindow = nullptr;
  TMidiProgramChangeWindow* FMidiProgramChangeWindow = nullptr;
  TMidiSystemWindow* FMidiSystemWindow = nullptr;
  TMidiDataCalculatorWindow* FMidiDataCalculatorWindow = nullptr;
  std::unique_ptr<TMackieMonitorOptionsDialog> FMackieMonitorOptionsDialog;
  std::array<TMackieMonitorWindow*, MackieMonitorCount> FMackieMonitors{};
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
  void OpenAudioDevicesDialog();
  void ShowToolWindow(QWidget* AWindow);

  QMenuBar* FMenuBar = nullptr;
  QToolBar* FToolBar = nullptr;
};

} // namespace kelvaro
