/*
 * Builds the main window in two layers: a MIDI layer that owns the audio engine, the error window,
 * the tool windows and the monitor windows, and a top layer that adds the menu bar and tool bar.
 * StartUp creates the error window and the engine, hooks an idle handler onto the event loop, then
 * builds the tool windows from their setup records and starts input; ShutDown takes these down
 * again before the setup is written. Input reaches the windows along two paths: a timer that
 * updates the meters and transfers queued messages, and one queued Idle call posted whenever the
 * loop is about to wait with input or an error pending. Tool bar buttons trigger the menu action
 * with the same caption, so the menus must exist before the tool bar. Desktop files are setup
 * files read and written for the desktop groups only, and are listed in a reopen list.
 */
#include "app/kelvaro_main_window.h"

#include "app/midi_setup.h"
#include "controls/knob_settings.h"
#include "midi/audio_engine.h"
#include "windows/devices/audio_devices_dialog.h"
#include "windows/devices/meter_windows.h"
#include "windows/devices/midi_error_window.h"
#include "windows/monitor/midi_message_window.h"
#include "windows/senders/data_calculator_window.h"
#include "windows/senders/mackie_monitor_options_dialog.h"
#include "windows/senders/mackie_monitor_window.h"
#include "windows/senders/midi_control_window.h"
#include "windows/senders/midi_keyboard_window.h"
#include "windows/senders/nrpn_window.h"
#include "windows/senders/program_change_window.h"
#include "windows/senders/system_window.h"
#include "windows/sysex/midi_sysex_window.h"
#include "shell/about_dialog.h"
#include "shell/errors.h"
#include "shell/program_identity.h"
#include "shell/small_dialogs.h"
#include "shell/update_check.h"
#include "shell/user_dialogs.h"

#include <QAbstractEventDispatcher>
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

namespace kelvaro {

namespace {

// One filter entry for desktop files; the open and save dialogs get it with index 0.
const TFileTypeRec desktopFileType[] = {FileTypeRecord(ftDesktop)};

// The year the program first appeared, for the about dialog.
constexpr int FirstYear = 2026;

const char* const contributorsText =
  "everyone who tested Kelvaro with their instruments, control surfaces and cables, and "
  "reported what they found";

} // namespace

// --- TMidiMainWindow -------------------------------------------------------------------------

TMidiMainWindow::TMidiMainWindow(QWidget* AParent) : TStandardMainWindow(AParent)
{
  // The timer is a child of the window, so Qt deletes it with the window. Only MidiInOn starts it,
  // so no tick runs before input is on.
  FTimer = new QTimer(this);
  FTimer->setInterval(MidiSetup().TimerInterval());
  connect(FTimer, &QTimer::timeout, this, [this] { TimerTimer(); });
}

// The idle handler goes first: Idle returns at once when the connection is empty, so a call that
// is already queued does nothing during teardown.
TMidiMainWindow::~TMidiMainWindow()
{
  RemoveIdleHandler();
  FTimer->stop();
  FMidiInWindow = nullptr;
  FMidiOutWindow = nullptr;
  FMidiMessageWindow = nullptr;
  FMidiSysExWindow = nullptr;
  FMidiControlWindow = nullptr;
  FMidiKeyboardWindow = nullptr;
  FMidiNRPNWindow = nullptr;
  FMidiProgramChangeWindow = nullptr;
  FMidiSystemWindow = nullptr;
  FMidiDataCalculatorWindow = nullptr;
  FMackieMonitors.fill(nullptr);
  // Popping from the back takes the tool windows out in the reverse order of their creation.
  while (!FToolWindows.empty())
    FToolWindows.pop_back();
  // The engine goes before the error window, which is the last thing reset here.
  FEngine.reset();
  FMidiErrorWindow.reset();
}

// The base start-up runs first; the setup read below is used for every step that follows.
void TMidiMainWindow::StartUp()
{
  TStandardMainWindow::StartUp();
  TMidiSetup& setup = MidiSetup();
  const int yokeDevices = setup.MidiInDevices().GetEnabledMidiYokeNTDevices();
  // The warning is shown only when its check is on in the setup and at least one such input device
  // is enabled.
  if (setup.MidiYokeCheck() && yokeDevices > 0) {
    const QString title = setup.ApplicationTitle();
    UserDialogs().ShowWarning(
      QStringLiteral("Enabled MIDI Yoke NT input devices: ") + QString::number(yokeDevices) +
      QStringLiteral("\r\rEvery enabled MIDI Yoke NT input device significantly slows down ") + title +
      QStringLiteral("'s exit procedure.\r\rYou can disable any unneeded MIDI Yoke NT input devices via the "
                     "\"MIDI devices\" dialog box.\rYou can also suppress this warning there."));
  }
  // The error window is made before anything below can fail, because the catch block uses it: a
  // failure marks it fatal and the exception is passed on to the caller.
  FMidiErrorWindow = std::make_unique<TMidiErrorWindow>();
  FEngine = std::make_unique<TAudioEngine>(this, setup.MidiInDevices(), setup.MidiOutDevices(), setup.MidiThruTable());
  // Installed before the windows exist; Idle only touches the setup's input devices and the
  // pending error, not the windows.
  InstallIdleHandler();
  try {
    FMackieMonitorOptionsDialog = std::make_unique<TMackieMonitorOptionsDialog>();
    CreateMidiForms();
    // Each meter window gets its device list and the list's most suitable index as the first
    // selection.
    if (FMidiInWindow)
      FMidiInWindow->SetMidiDevices(&setup.MidiInDevices(), setup.MidiInDevices().MostSuitableDeviceIndex());
    if (FMidiOutWindow)
      FMidiOutWindow->SetMidiDevices(&setup.MidiOutDevices(), setup.MidiOutDevices().MostSuitableDeviceIndex());
    StartMidiIn();
  } catch (...) {
    FMidiErrorWindow->SetFatalException(true);
    throw;
  }
}

// Every window is built from its own setup record. The pointers kept here are what the menu
// handlers, TimerTimer and ShutDown use.
void TMidiMainWindow::CreateMidiForms()
{
  TMidiSetup& setup = MidiSetup();
  LoadKnobCursors();
  FMidiInWindow = AddToolWindow<TMidiInWindow>(setup.SetupMidiInWindow());
  FMidiOutWindow = AddToolWindow<TMidiOutWindow>(setup.SetupMidiOutWindow());
  FMidiMessageWindow = AddToolWindow<TMidiMessageWindow>(setup.SetupMidiMessageWindow());
  // The message window gets the input devices after it is created, not through its constructor as
  // the later windows do.
  FMidiMessageWindow->SetMidiInDevices(&setup.MidiInDevices());
  FMidiSysExWindow = AddToolWindow<TMidiSysExWindow>(setup.SetupMidiSysExWindow(), setup.MidiInDevices(),
                                                     setup.MidiOutDevices(), setup.SysExFileNames(),
                                                     setup.SysExProbeFileNames());
  FMidiControlWindow = AddToolWindow<TMidiControlWindow>(setup.SetupMidiControlWindow(), setup.MidiInDevices(),
                                                         setup.MidiOutDevices());
  FMidiKeyboardWindow = AddToolWindow<TMidiKeyboardWindow>(setup.SetupMidiKeyboardWindow(), setup.MidiOutDevices());
  FMidiNRPNWindow = AddToolWindow<TMidiNRPNWindow>(setup.SetupMidiNRPNWindow(), setup.MidiOutDevices());
  FMidiProgramChangeWindow =
    AddToolWindow<TMidiProgramChangeWindow>(setup.SetupMidiProgramChangeWindow(), setup.MidiOutDevices());
  FMidiSystemWindow = AddToolWindow<TMidiSystemWindow>(setup.SetupMidiSystemWindow(), setup.MidiOutDevices());
  // The options dialog comes first and goes after its window.
  auto* calculatorOptions = new TMidiDataCalculatorOptionsDialog();
  FToolWindows.emplace_back(calculatorOptions);
  FMidiDataCalculatorWindow =
    AddToolWindow<TMidiDataCalculatorWindow>(setup.SetupMidiDataCalculatorWindow(), calculatorOptions);
  CreateMackieMonitors();
}

// One context is shared by all monitor windows; its callbacks reach back into the setup and into
// this window.
void TMidiMainWindow::CreateMackieMonitors()
{
  TMidiSetup& setup = MidiSetup();
  TMackieMonitorContext context;
  context.MidiInDevices = &setup.MidiInDevices();
  // Looks the record up through MidiSetup() on each call and indexes the monitor setups by the
  // monitor's index, from 0 to MackieMonitorCount - 1.
  context.SetupRec = [](int AIndex) -> TMackieMonitorSetupRec& {
    return MidiSetup().MackieMonitorSetups()[size_t(AIndex)];
  };
  context.EditMackieMonitorSetup = [this](int AIndex) { return EditMackieMonitorSetup(AIndex); };
  // Returns the frames of the visible monitors other than the one that asks; monitors not yet
  // created are null and are passed over.
  context.OtherFrames = [this](const QWidget* AExcept) {
    std::vector<QRect> frames;
    for (const TMackieMonitorWindow* monitor : FMackieMonitors)
      if (monitor && monitor != AExcept && monitor->isVisible())
        frames.push_back(monitor->frameGeometry());
    return frames;
  };
  for (int i = 0; i < MackieMonitorCount; ++i) {
    TMackieMonitorWindow* monitor = nullptr;
    // The factory stores the new window in monitor by reference, so the window is known here once
    // the form has been created; the form pointer from MidiSetupCreateSetupForm is not used.
    MidiSetupCreateSetupForm(setup.MackieMonitorSetups()[size_t(i)].FormRec,
                             [&] { return (monitor = new TMackieMonitorWindow(i, context)); });
    FToolWindows.emplace_back(monitor);
    FMackieMonitors[size_t(i)] = monitor;
    // SetSetup runs only after the window is stored in FMackieMonitors.
    monitor->SetSetup();
  }
}

// Returns false without opening anything while the options dialog has not been made (before
// StartUp) or when the index is outside 0 .. MackieMonitorCount - 1.
bool TMidiMainWindow::EditMackieMonitorSetup(int AIndex)
{
  if (!FMackieMonitorOptionsDialog || AIndex < 0 || AIndex >= MackieMonitorCount)
    return false;
  TMidiSetup& setup = MidiSetup();
  return FMackieMonitorOptionsDialog->Execute(AIndex, setup.MidiInDevices(),
                                              setup.MackieMonitorSetups()[size_t(AIndex)]);
}

void TMidiMainWindow::MidiSetupCreateSetupForm(const TSetupFormRec& ARecord,
                                               const std::function<QWidget*()>& AFactory)
{
  // Filled by CreateSetupForm and then dropped; callers see the window through what their factory
  // captured.
  QWidget* form = nullptr;
  MidiSetup().CreateSetupForm<QWidget>(ARecord, AFactory, form);
}

void TMidiMainWindow::ShutDown()
{
  // Input stops first, timer and devices together, so nothing new reaches the windows that are
  // stopped below.
  MidiInOff();
  RemoveIdleHandler();
  // Monitors stop recording in reverse index order, before the other recording windows.
  for (auto monitor = FMackieMonitors.rbegin(); monitor != FMackieMonitors.rend(); ++monitor)
    if (*monitor)
      (*monitor)->StopRecording();
  if (FMidiSysExWindow)
    FMidiSysExWindow->StopRecording();
  if (FMidiControlWindow)
    FMidiControlWindow->StopRecording();
  if (FMidiMessageWindow)
    FMidiMessageWindow->StopRecording();
  // The output meters let go of their devices before the input meters do.
  if (FMidiOutWindow)
    FMidiOutWindow->ClearMidiDevices();
  if (FMidiInWindow)
    FMidiInWindow->ClearMidiDevices();
  // Whatever the keyboard still sounds goes off on its device before the engine closes it.
  if (FMidiKeyboardWindow)
    FMidiKeyboardWindow->ReleaseAllKeys();
  // A repetition would go on sending while the SysEx buffers are awaited.
  if (FMidiSystemWindow)
    FMidiSystemWindow->StopRepetitions();
  // FPendingBufferWaitStep is passed as the step of this wait.
  WaitForPendingSysExBuffers(FPendingBufferWaitStep);
  // The devices close while the error log can still take what fails, before the setup is
  // written; the windows keep their devices, closed, until they go.
  FEngine.reset();
}

void TMidiMainWindow::TimerTimer()
{
  // The tick is read once, so both meter windows update against the same time.
  const TMachineTick tick = MachineTick();
  if (FMidiInWindow)
    FMidiInWindow->UpdateTransferredMessagesAndGauges(tick);
  if (FMidiOutWindow)
    FMidiOutWindow->UpdateTransferredMessagesAndGauges(tick);
  // The same transfer that Idle makes, so queued input is handed on even while the loop never
  // waits.
  MidiSetup().MidiInDevices().TransferMessages();
}

void TMidiMainWindow::SetTimerInterval(int AValue)
{
  FTimer->setInterval(AValue);
}

// Devices start before the timer, so the first tick already finds them running.
void TMidiMainWindow::MidiInOn()
{
  // A device that cannot start is reported and closed; the others and the pump go on.
  MidiSetup().MidiInDevices().StartWorkingDevices();
  FTimer->start();
}

// The reverse of MidiInOn: the timer stops first, so no transfer runs while the devices are
// stopping.
void TMidiMainWindow::MidiInOff()
{
  FTimer->stop();
  MidiSetup().MidiInDevices().Stop();
}

void TMidiMainWindow::InstallIdleHandler()
{
  QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(thread());
  // Without a dispatcher for this thread nothing is hooked; a second call while connected does not
  // connect twice.
  if (!dispatcher || FIdleConnection)
    return;
  // The loop is about to wait: when input waits to be handed on, one queued call does it. No
  // dialog opens in here, and nothing is posted without work.
  FIdleConnection = connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, [this] {
    // aboutToBlock fires every time the loop is about to wait; this flag keeps at most one Idle
    // call queued at once.
    if (FIdlePosted)
      return;
    if (!InputErrorPending() && MidiSetup().MidiInDevices().Queue().Empty())
      return;
    FIdlePosted = true;
    // Queued, so Idle runs later from the event loop and not inside the notification itself.
    QMetaObject::invokeMethod(this, [this] { Idle(); }, Qt::QueuedConnection);
  });
}

void TMidiMainWindow::RemoveIdleHandler()
{
  if (FIdleConnection)
    disconnect(FIdleConnection);
  // An empty connection is what Idle and InstallIdleHandler test for.
  FIdleConnection = QMetaObject::Connection();
}

void TMidiMainWindow::Idle()
{
  // Cleared before the work, so a later aboutToBlock can post the next call.
  FIdlePosted = false;
  if (!FIdleConnection)
    return;
  ShowPendingInputError();
  MidiSetup().MidiInDevices().TransferMessages();
}

// The dialog works on the setup values themselves through these pointers, and on the program
// through the callbacks; its result is passed on, and OpenAudioDevicesDialog broadcasts a change
// only when it is true.
bool TMidiMainWindow::ShowAudioDevicesDialog()
{
  TMidiSetup& setup = MidiSetup();
  TAudioDevicesDialogContext context;
  context.MidiInDevices = &setup.MidiInDevices();
  context.MidiOutDevices = &setup.MidiOutDevices();
  context.MidiThruTable = &setup.MidiThruTable();
  context.MidiThruDevicesStr = &setup.MidiThruDevicesStr();
  context.MidiYokeCheck = &setup.MidiYokeCheckRef();
  context.TimerResolution = &setup.TimerResolutionRef();
  context.TimerWindow = &TimerWindow();
  context.TimerInterval = &setup.TimerIntervalRef();
  context.MidiInOff = [this] {
    MidiInOff();
    // The devices are closed next: what the keyboard sounds goes off on them first.
    if (FMidiKeyboardWindow)
      FMidiKeyboardWindow->ReleaseAllKeys();
  };
  context.MidiInOn = [this] { MidiInOn(); };
  // FEngine is dereferenced without a check; it exists from StartUp until ShutDown resets it.
  context.SetMidiThru = [this](bool AValue) { FEngine->SetMidiThru(AValue); };
  context.SetAllDevices = [this] { FEngine->SetAllDevices(); };
  context.SetTimerInterval = [this](int AValue) { SetTimerInterval(AValue); };
  context.UpdateEnabledMidiDeviceNames = [] { MidiSetup().UpdateEnabledMidiDeviceNames(); };
  // Rebuilds each meter window's device list and keeps the index that is selected now.
  context.RefreshMeters = [this] {
    if (FMidiInWindow)
      FMidiInWindow->UpdateDeviceComboBox(FMidiInWindow->SelectedDeviceIndex());
    if (FMidiOutWindow)
      FMidiOutWindow->UpdateDeviceComboBox(FMidiOutWindow->SelectedDeviceIndex());
  };
  return TAudioDevicesDialog::Execute(context);
}

void TMidiMainWindow::HandleBroadcast(const TMyEvent& AEvent)
{
  // The base handler runs first; the monitors get the device change only after it.
  TStandardMainWindow::HandleBroadcast(AEvent);
  // The monitors are no basic windows: the broadcast does not reach them by itself.
  if (AEvent.Message == MidiDevicesChangedMessage)
    for (TMackieMonitorWindow* monitor : FMackieMonitors)
      if (monitor)
        monitor->AudioDevicesChanged();
}

void TMidiMainWindow::CreateDesktopMenu(QMenu* AMenuItem)
{
  TMidiSetup& setup = MidiSetup();
  // Choosing a listed name opens that desktop; the names live in the setup's desktop file list.
  FReopenDesktopFiles = std::make_unique<TReopenFileList>(
    1, 0, &setup.DesktopFileNames(), this, [this](QObject*, const QString& AFileName) { OpenDesktop(AFileName); },
    &setup.KeepDesktopFileIndexes());
  // Adds entries for opening and saving a desktop to the given menu, each asking for a file name
  // first.
  FReopenDesktopFiles->AddOn(AMenuItem, TMenuCommand(), [this] { AskOpenDesktop(); }, TMenuCommand(),
                             [this] { AskSaveDesktop(); }, 0);
}

void TMidiMainWindow::OpenDesktop(const QString& AFileName)
{
  // A file that fails to open leaves the reopen list and the exception goes on to the caller, so
  // the name is never listed again after a failure.
  try {
    Setup().OpenSetupFile(AFileName, DesktopFileReadGroups);
  } catch (...) {
    FReopenDesktopFiles->RemoveFileName(AFileName);
    throw;
  }
  // The desktop's appearance of the monitors is in their records now; show it.
  for (TMackieMonitorWindow* monitor : FMackieMonitors)
    if (monitor)
      monitor->SetWindowSetup(MidiSetup().MackieMonitorSetups()[size_t(monitor->Tag())].WindowSetup);
  // Reached only on success: the name is added to the reopen list.
  FReopenDesktopFiles->AddFileName(AFileName);
}

void TMidiMainWindow::SaveDesktop(const QString& AFileName)
{
  // As in OpenDesktop: a failed save drops the name from the reopen list and passes the exception
  // on.
  try {
    Setup().SaveSetupFile(AFileName, DesktopFileWriteGroups);
  } catch (...) {
    FReopenDesktopFiles->RemoveFileName(AFileName);
    throw;
  }
  FReopenDesktopFiles->AddFileName(AFileName);
}

void TMidiMainWindow::AskOpenDesktop()
{
  QString fileName;
  // Passed to the dialog as an in-out value; the file name is used only when the dialog returns
  // true.
  int filterIndex = 1;
  if (StandardSetup().AskOpenFileName(QStringLiteral("Open desktop"), desktopFileType, 0, fileName, filterIndex))
    OpenDesktop(fileName);
}

void TMidiMainWindow::AskSaveDesktop()
{
  QString fileName;
  int filterIndex = 1;
  if (StandardSetup().AskSaveFileName(QStringLiteral("Save desktop"), desktopFileType, 0, fileName, filterIndex))
    SaveDesktop(fileName);
}

// --- TKelvaroMainWindow ------------------------------------------------------------------------

TKelvaroMainWindow::TKelvaroMainWindow(QWidget* AParent) : TMidiMainWindow(AParent)
{
  setWindowTitle(QStringLiteral("Kelvaro"));
  // A fixed single border with a minimise button and no maximise button.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  // The layout has no margins or spacing, so the window is only as large as the menu bar and the
  // tool bar need.
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  FMenuBar = new QMenuBar(this);
  layout->setMenuBar(FMenuBar);
  FToolBar = new QToolBar(this);
  layout->addWidget(FToolBar);
  // Menus come before the tool bar, because each tool bar button looks up its menu action by
  // caption.
  CreateMenus();
  CreateToolBar();
  // Only the menu bar and the tool bar show.
  setFixedSize(sizeHint());
  SetDesignedScreenCenter(this);
}

QAction* TKelvaroMainWindow::FindMenuItem(const QString& ACaption) const
{
  // findChildren searches all descendants, so actions in the menus and submenus are found; the
  // caption must match exactly, ampersand included, as in "&Keyboard". When no text matches, the
  // result is null.
  for (QAction* action : findChildren<QAction*>())
    if (action->text() == ACaption)
      return action;
  return nullptr;
}

void TKelvaroMainWindow::CreateMenus()
{
  // Entries of tool windows that do not exist yet are shown disabled.
  auto add = [this](QMenu* AMenu, const QString& ACaption, const std::function<void()>& AHandler,
                    const QKeySequence& AShortcut = QKeySequence()) {
    // A null handler leaves the entry disabled, the shortcut set all the same.
    QAction* action = AMenu->addAction(ACaption);
    action->setShortcut(AShortcut);
    if (AHandler)
      connect(action, &QAction::triggered, this, [AHandler] { AHandler(); });
    else
      action->setEnabled(false);
    return action;
  };

  QMenu* file = FMenuBar->addMenu(QStringLiteral("&File"));
  add(file, QStringLiteral("&Restart"), [this] { Restart(); });
  add(file, QStringLiteral("Restart with default setup"), [this] { RestartWithDefaults(); });
  CreateSetupFilesMenu(file->addMenu(QStringLiteral("&Setup")));
  file->addSeparator();
  // Exit closes the window, so the same close path runs as when the window is closed directly.
  add(file, QStringLiteral("E&xit"), [this] { close(); }, QKeySequence(Qt::ALT | Qt::Key_X));

  QMenu* view = FMenuBar->addMenu(QStringLiteral("&View"));
  add(view, QStringLiteral("&Input meters"), [this] { ShowToolWindow(MidiInWindow()); });
  add(view, QStringLiteral("Input &messages"), [this] { ShowToolWindow(MidiMessageWindow()); });
  QMenu* mackieMonitors = view->addMenu(QStringLiteral("M&ackie monitors"));
  // The captions run from &1 to the monitor count, with a mnemonic digit each, while the action's
  // data holds the zero-based index.
  for (int i = 0; i < MackieMonitorCount; ++i)
    add(mackieMonitors, QLatin1Char('&') + QString::number(i + 1), [this, i] { ShowToolWindow(MackieMonitor(i)); })
      ->setData(i);
  view->addSeparator();
  add(view, QStringLiteral("&Output meters"), [this] { ShowToolWindow(MidiOutWindow()); });
  add(view, QStringLiteral("&Keyboard"), [this] { ShowToolWindow(MidiKeyboardWindow()); });
  add(view, QStringLiteral("(&N)RPN messages"), [this] { ShowToolWindow(MidiNRPNWindow()); });
  add(view, QStringLiteral("&Program changer"), [this] { ShowToolWindow(MidiProgramChangeWindow()); });
  add(view, QStringLiteral("&System messages"), [this] { ShowToolWindow(MidiSystemWindow()); });
  view->addSeparator();
  add(view, QStringLiteral("&Controllers"), [this] { ShowToolWindow(MidiControlWindow()); });
  add(view, QStringLiteral("System &Exclusive messages"), [this] { ShowToolWindow(MidiSysExWindow()); });
  view->addSeparator();
  add(view, QStringLiteral("Data ca&lculator"), [this] { ShowToolWindow(MidiDataCalculatorWindow()); });
  view->addSeparator();
  CreateDesktopMenu(view->addMenu(QStringLiteral("&Desktop")));
  // Built outside the add helper; BindStayOnTop takes over this action.
  BindStayOnTop(view->addAction(QStringLiteral("Stay on &top")));
  add(view, QStringLiteral("&Window list"), [] { ShowWindowList(); }, QKeySequence(Qt::ALT | Qt::Key_0));

  QMenu* options = FMenuBar->addMenu(QStringLiteral("&Options"));
  add(options, QStringLiteral("MIDI &devices"), [this] { OpenAudioDevicesDialog(); });
  QMenu* monitorOptions = options->addMenu(QStringLiteral("Mackie mo&nitors"));
  for (int i = 0; i < MackieMonitorCount; ++i)
    add(monitorOptions, QLatin1Char('&') + QString::number(i + 1), [this, i] {
      if (TMackieMonitorWindow* monitor = MackieMonitor(i))
        monitor->EditOptions();
    })->setData(i);
  options->addSeparator();
  add(options, QStringLiteral("&Hints"), [this] { ShowHints(); });
  // Created with its handler but hidden from the menu.
  add(options, QStringLiteral("&Mouse"), [] { ShowMouseOptions(); })->setVisible(false);

  QMenu* help = FMenuBar->addMenu(QStringLiteral("&Help"));
  add(help, QStringLiteral("&Manual"), [this] { OpenManual(); });
  add(help, QStringLiteral("&About Kelvaro"), [this] { ShowAbout(); });
  help->addSeparator();
  add(help, QStringLiteral("Fernhollow &web site"), [] { Setup().OpenFernhollowUrl(); });
  add(help, QStringLiteral("Check for &update"), [this] { ShowUpdateDialog(); });
  add(help, QStringLiteral("&Donate"), [] { Setup().OpenDonateUrl(); });
}

void TKelvaroMainWindow::CreateToolBar()
{
  // The icons come from the current application style.
  QStyle* style = QApplication::style();
  // Each does what the menu entry of the same meaning does; disabled while that is disabled.
  auto add = [this](const QIcon& AIcon, const QString& AHint, const QString& AMenuCaption) {
    QAction* action = FToolBar->addAction(AIcon, AHint);
    action->setToolTip(AHint);
    QAction* menuItem = FindMenuItem(AMenuCaption);
    // The enabled state is read from the menu item here, when the bar is built; a caption that
    // matches no menu item leaves the button disabled and not connected.
    action->setEnabled(menuItem && menuItem->isEnabled());
    if (menuItem)
      connect(action, &QAction::triggered, menuItem, &QAction::trigger);
    return action;
  };
  add(style->standardIcon(QStyle::SP_MediaVolume), QStringLiteral("Show MIDI input meters"),
      QStringLiteral("&Input meters"));
  add(style->standardIcon(QStyle::SP_FileDialogDetailedView), QStringLiteral("Show MIDI input messages"),
      QStringLiteral("Input &messages"));
  FToolBar->addSeparator();
  add(style->standardIcon(QStyle::SP_MediaVolumeMuted), QStringLiteral("Show MIDI output meters"),
      QStringLiteral("&Output meters"));
  add(style->standardIcon(QStyle::SP_MediaPlay), QStringLiteral("Show MIDI keyboard"), QStringLiteral("&Keyboard"));
  FToolBar->addSeparator();
  add(style->standardIcon(QStyle::SP_MediaSeekForward), QStringLiteral("Show MIDI controllers"),
      QStringLiteral("&Controllers"));
  add(style->standardIcon(QStyle::SP_FileDialogContentsView), QStringLiteral("Show MIDI System Exclusive messages"),
      QStringLiteral("System &Exclusive messages"));
  FToolBar->addSeparator();
  add(style->standardIcon(QStyle::SP_ComputerIcon), QStringLiteral("Open MIDI devices dialog box"),
      QStringLiteral("MIDI &devices"));
}

void TKelvaroMainWindow::ShowToolWindow(QWidget* AWindow)
{
  // A null window is ignored, as for accessors that return null before the windows exist.
  if (AWindow)
    ShowRestored(AWindow);
}

void TKelvaroMainWindow::OpenAudioDevicesDialog()
{
  // Broadcast only when the dialog reports true; HandleBroadcast passes it on to the monitors.
  if (ShowAudioDevicesDialog())
    BroadcastToWindows(this, MidiDevicesChangedMessage);
}

void TKelvaroMainWindow::ShowHints()
{
  ShowHintOptions();
}

void TKelvaroMainWindow::ShowAbout()
{
  // The first year and the fixed contributors text go to the shared about dialog.
  ShowAboutDialog(FirstYear, QString::fromLatin1(contributorsText));
}

void TKelvaroMainWindow::ShowUpdateDialog()
{
  TCheckUpdateDialog dialog;
  dialog.Run();
}

void TKelvaroMainWindow::OpenManual()
{
  // ProgramDir() is joined to the file name with no separator, so it must end with one.
  Setup().ShellOpenFile(ProgramDir() + QStringLiteral("Kelvaro Manual.pdf"), QString());
}

} // namespace kelvaro
