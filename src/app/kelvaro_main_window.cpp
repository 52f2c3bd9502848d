#include "app/kelvaro_main_window.h"

#include "app/midi_setup.h"
#include "shell/about_dialog.h"
#include "shell/errors.h"
#include "shell/program_identity.h"
#include "shell/small_dialogs.h"
#include "shell/update_check.h"
#include "shell/user_dialogs.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QStyle>
#include <QToolBar>
#include <QVBoxLayout>

namespace kelvaro {

namespace {

const TFileTypeRec desktopFileType[] = {FileTypeRecord(ftDesktop)};

// The year the program first appeared, for the about dialog.
constexpr int FirstYear = 2026;

const char* const contributorsText =
  "everyone who tested Kelvaro with their instruments, control surfaces and cables, and "
  "reported what they found";

} // namespace

// --- TMidiMainWindow -------------------------------------------------------------------------

TMidiMainWindow::TMidiMainWindow(QWidget* AParent) : TStandardMainWindow(AParent) {}

TMidiMainWindow::~TMidiMainWindow() = default;

void TMidiMainWindow::StartUp()
{
  TStandardMainWindow::StartUp();
  TMidiSetup& setup = MidiSetup();
  const int yokeDevices = setup.MidiInDevices().GetEnabledMidiYokeNTDevices();
  if (setup.MidiYokeCheck() && yokeDevices > 0) {
    const QString title = setup.ApplicationTitle();
    UserDialogs().ShowWarning(
      QStringLiteral("Enabled MIDI Yoke NT input devices: ") + QString::number(yokeDevices) +
      QStringLiteral("\r\rEvery enabled MIDI Yoke NT input device significantly slows down ") + title +
      QStringLiteral("'s exit procedure.\r\rYou can disable any unneeded MIDI Yoke NT input devices via the "
                     "\"MIDI devices\" dialog box.\rYou can also suppress this warning there."));
  }
}

void TMidiMainWindow::HandleBroadcast(const TMyEvent& AEvent)
{
  TStandardMainWindow::HandleBroadcast(AEvent);
}

void TMidiMainWindow::CreateDesktopMenu(QMenu* AMenuItem)
{
  TMidiSetup& setup = MidiSetup();
  FReopenDesktopFiles = std::make_unique<TReopenFileList>(
    1, 0, &setup.DesktopFileNames(), this, [this](QObject*, const QString& AFileName) { OpenDesktop(AFileName); },
    &setup.KeepDesktopFileIndexes());
  FReopenDesktopFiles->AddOn(AMenuItem, TMenuCommand(), [this] { AskOpenDesktop(); }, TMenuCommand(),
                             [this] { AskSaveDesktop(); }, 0);
}

void TMidiMainWindow::OpenDesktop(const QString& AFileName)
{
  try {
    Setup().OpenSetupFile(AFileName, DesktopFileReadGroups);
  } catch (...) {
    FReopenDesktopFiles->RemoveFileName(AFileName);
    throw;
  }
  FReopenDesktopFiles->AddFileName(AFileName);
}

void TMidiMainWindow::SaveDesktop(const QString& AFileName)
{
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
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  FMenuBar = new QMenuBar(this);
  layout->setMenuBar(FMenuBar);
  FToolBar = new QToolBar(this);
  layout->addWidget(FToolBar);
  CreateMenus();
  CreateToolBar();
  // Only the menu bar and the tool bar show.
  setFixedSize(sizeHint());
}

QAction* TKelvaroMainWindow::FindMenuItem(const QString& ACaption) const
{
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
    QAction* action = AMenu->addAction(ACaption);
    action->setShortcut(AShortcut);
    if (AHandler)
      connect(action, &QAction::triggered, this, [AHandler] { AHandler(); });
    else
      action->setEnabled(false);
    return action;
  };
  const std::function<void()> none;

  QMenu* file = FMenuBar->addMenu(QStringLiteral("&File"));
  add(file, QStringLiteral("&Restart"), [this] { Restart(); });
  add(file, QStringLiteral("Restart with default setup"), [this] { RestartWithDefaults(); });
  CreateSetupFilesMenu(file->addMenu(QStringLiteral("&Setup")));
  file->addSeparator();
  add(file, QStringLiteral("E&xit"), [this] { close(); }, QKeySequence(Qt::ALT | Qt::Key_X));

  QMenu* view = FMenuBar->addMenu(QStringLiteral("&View"));
  add(view, QStringLiteral("&Input meters"), none);
  add(view, QStringLiteral("Input &messages"), none);
  QMenu* mackieMonitors = view->addMenu(QStringLiteral("M&ackie monitors"));
  for (int i = 0; i < 4; ++i)
    add(mackieMonitors, QLatin1Char('&') + QString::number(i + 1), none)->setData(i);
  view->addSeparator();
  add(view, QStringLiteral("&Output meters"), none);
  add(view, QStringLiteral("&Keyboard"), none);
  add(view, QStringLiteral("(&N)RPN messages"), none);
  add(view, QStringLiteral("&Program changer"), none);
  add(view, QStringLiteral("&System messages"), none);
  view->addSeparator();
  add(view, QStringLiteral("&Controllers"), none);
  add(view, QStringLiteral("System &Exclusive messages"), none);
  view->addSeparator();
  add(view, QStringLiteral("Data ca&lculator"), none);
  view->addSeparator();
  CreateDesktopMenu(view->addMenu(QStringLiteral("&Desktop")));
  BindStayOnTop(view->addAction(QStringLiteral("Stay on &top")));
  add(view, QStringLiteral("&Window list"), [] { ShowWindowList(); }, QKeySequence(Qt::ALT | Qt::Key_0));

  QMenu* options = FMenuBar->addMenu(QStringLiteral("&Options"));
  add(options, QStringLiteral("MIDI &devices"), none);
  QMenu* monitorOptions = options->addMenu(QStringLiteral("Mackie mo&nitors"));
  for (int i = 0; i < 4; ++i)
    add(monitorOptions, QLatin1Char('&') + QString::number(i + 1), none)->setData(i);
  options->addSeparator();
  add(options, QStringLiteral("&Hints"), [this] { ShowHints(); });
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
  QStyle* style = QApplication::style();
  auto add = [this](const QIcon& AIcon, const QString& AHint) {
    QAction* action = FToolBar->addAction(AIcon, AHint);
    action->setToolTip(AHint);
    // Same as the menu entry; enabled when its window exists.
    action->setEnabled(false);
    return action;
  };
  add(style->standardIcon(QStyle::SP_MediaVolume), QStringLiteral("Show MIDI input meters"));
  add(style->standardIcon(QStyle::SP_FileDialogDetailedView), QStringLiteral("Show MIDI input messages"));
  FToolBar->addSeparator();
  add(style->standardIcon(QStyle::SP_MediaVolumeMuted), QStringLiteral("Show MIDI output meters"));
  add(style->standardIcon(QStyle::SP_MediaPlay), QStringLiteral("Show MIDI keyboard"));
  FToolBar->addSeparator();
  add(style->standardIcon(QStyle::SP_MediaSeekForward), QStringLiteral("Show MIDI controllers"));
  add(style->standardIcon(QStyle::SP_FileDialogContentsView), QStringLiteral("Show MIDI System Exclusive messages"));
  FToolBar->addSeparator();
  add(style->standardIcon(QStyle::SP_ComputerIcon), QStringLiteral("Open MIDI devices dialog box"));
}

void TKelvaroMainWindow::ShowHints()
{
  ShowHintOptions();
}

void TKelvaroMainWindow::ShowAbout()
{
  ShowAboutDialog(FirstYear, QString::fromLatin1(contributorsText));
}

void TKelvaroMainWindow::ShowUpdateDialog()
{
  TCheckUpdateDialog dialog;
  dialog.Run();
}

void TKelvaroMainWindow::OpenManual()
{
  Setup().ShellOpenFile(ProgramDir() + QStringLiteral("Kelvaro Manual.pdf"), QString());
}

} // namespace kelvaro
