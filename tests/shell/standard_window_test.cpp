/*
 * Tests the standard setup, its file dialogs, the reopen-file menus and the standard main window
 * against real files in a temporary folder. StandardSetupTest points the program identity into
 * that folder, creates a TTestSetup through TSetup::CreateSetup and registers it with SetSetup.
 * TearDown destroys the setup before unregistering it, and its destructor saves the main setup
 * file there. Setup files are read back as lines, group header first, so keys and values are
 * checked line by line. TScriptedUserDialogs records the messages and questions shown and supplies
 * scripted answers, while SetFileDialogRunner swaps the file dialog for a lambda that records each
 * request.
 */
#include "shell/errors.h"
#include "shell/program_identity.h"
#include "shell/reopen_files.h"
#include "shell/standard_main_window.h"
#include "shell/standard_setup.h"
#include "support/scripted_user_dialogs.h"
#include "support/setup_file_support.h"

#include <QAction>
#include <QFile>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

using namespace kelvaro;
using kelvaro::testing::TestIdentity;
using kelvaro::testing::TScriptedUserDialogs;

// gtest uses this overload to print QString values as quoted text in its failure messages.
void PrintTo(const QString& AStr, std::ostream* AOut)
{
  *AOut << '"' << AStr.toStdString() << '"';
}

namespace {

// A standard setup with two window records of its own, kept in a folder of the test.
class TTestSetup : public TStandardSetup {
public:
  TTestSetup() : TStandardSetup(TestIdentity()) {}
  // SaveOnDestroy may throw. An exception escaping a destructor would terminate the test run, so
  // it is swallowed.
  ~TTestSetup() override
  {
    try {
      SaveOnDestroy();
    } catch (...) {
    }
  }
  void AddItems() override
  {
    // The base items are added first, so their keys come before the window records when saved, as
    // the key order test expects. The second argument decides whether the record gets a Size key:
    // ToolWindow has one and SmallWindow does not.
    TStandardSetup::AddItems();
    CreateSetupFormRec(QStringLiteral("ToolWindow"), true, true, ToolRec);
    CreateSetupFormRec(QStringLiteral("SmallWindow"), false, true, SmallRec);
  }

  // Both records are filled by CreateSetupFormRec during AddItems.
  TSetupFormRec ToolRec;
  TSetupFormRec SmallRec;
};

class StandardSetupTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    ASSERT_TRUE(FDir.isValid());
    // The identity path puts the main setup file, kelvaro.ini, into the temporary folder. The
    // setup must exist before SetSetup registers it.
    SetProgramIdentity(FDir.path() + QStringLiteral("/kelvaro"));
    Setup = TSetup::CreateSetup<TTestSetup>();
    SetSetup(Setup.get());
  }
  void TearDown() override
  {
    // The setup is destroyed while it is still registered and the identity still points at the
    // folder, so its destructor saves into the temporary folder.
    Setup.reset();
    SetSetup(nullptr);
    ClearProgramIdentity();
  }
  QString Path(const QString& AName) const { return FDir.path() + QLatin1Char('/') + AName; }
  void WriteFile(const QString& AName, const QStringList& ALines) { kelvaro::testing::WriteLines(Path(AName), ALines); }
  QStringList ReadLines(const QString& AName) { return kelvaro::testing::ReadLines(Path(AName)); }

  // The scripted dialogs are built before the setup, so any message it shows goes through them.
  TScriptedUserDialogs Dialogs;
  std::unique_ptr<TTestSetup> Setup;

private:
  QTemporaryDir FDir;
};

TEST_F(StandardSetupTest, KeysFollowTheStoreKeysInOrder)
{
  // mid(1) skips the group header, and section takes each key before its '='.
  Setup->Install();
  Setup->SaveSetupFile(Path(QStringLiteral("all.stp")), TSetupGroupSet::All());
  QStringList keys;
  for (const QString& line : ReadLines(QStringLiteral("all.stp")).mid(1))
    keys << line.section(QLatin1Char('='), 0, 0);
  // SetupFile1 to SetupFile10 are the reopen list slots.
  const QStringList expected = {
    "Version", "SetupFile", "SetupFile1", "SetupFile2", "SetupFile3", "SetupFile4", "SetupFile5", "SetupFile6",
    "SetupFile7", "SetupFile8", "SetupFile9", "SetupFile10", "AutoSaveSetup", "UpdateAutoCheck", "UpdateFrequency",
    "UpdateMinDevelopmentStage", "UpdateLastCheck", "OpenDir", "SaveDir", "MainWindowPosition", "StayOnTop",
    "StartupOpen", "ShowHint", "HintPause", "HintHidePause", "HintShortPause", "HintMaxWidth",
    "ToolWindowPosition", "ToolWindowSize", "ToolWindowVisible", "ToolWindowWindowState", "SmallWindowPosition",
    "SmallWindowVisible", "SmallWindowWindowState"};
  EXPECT_EQ(keys, expected);
}

TEST_F(StandardSetupTest, RecordBeforeLinkingOnlyStores)
{
  Setup->Install();
  // Opening a desktop before any window is linked only stores the values in the record.
  WriteFile(QStringLiteral("layout.dsk"), {"[Kelvaro]", "Version=1.2.3", "ToolWindowPosition=40,50",
                                           "ToolWindowSize=300,200", "ToolWindowVisible=1"});
  Setup->OpenSetupFile(Path(QStringLiteral("layout.dsk")), DesktopFileReadGroups);
  EXPECT_TRUE(Setup->ToolRec.SetupFormPosition->PositionDefined());
  EXPECT_EQ(Setup->ToolRec.SetupFormPosition->Position(), QPoint(40, 50));

  QWidget window;
  window.resize(120, 80);
  // Linking applies the stored position and size. ToolWindowVisible=1 also shows the window.
  Setup->SetupFormRecToFormAndLink(Setup->ToolRec, &window);
  EXPECT_EQ(window.pos(), QPoint(40, 50));
  EXPECT_EQ(window.size(), QSize(300, 200));
  EXPECT_TRUE(window.isVisible());
}

TEST_F(StandardSetupTest, PlacingFromRecords)
{
  struct TCase {
    const char* Name;
    QStringList Lines;
    bool SizeItem;
    QPoint ExpectedPos;
    QSize ExpectedSize;
  };
  // Designed bounds of every window: (7,9) 120x80.
  const TCase cases[] = {
    {"position and size", {"ToolWindowPosition=40,50", "ToolWindowSize=300,200"}, true, {40, 50}, {300, 200}},
    {"size 0 by 0 keeps designed bounds", {"ToolWindowPosition=40,50", "ToolWindowSize=0,0"}, true, {7, 9}, {120, 80}},
    {"no size item keeps designed size", {"SmallWindowPosition=40,50"}, false, {40, 50}, {120, 80}},
  };
  // Each case rewrites case.dsk and reopens it. The window starts at the designed (7,9) 120x80, so
  // the expectations show what the record changed.
  Setup->Install();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    QStringList lines = {"[Kelvaro]", "Version=1.2.3"};
    lines << c.Lines;
    WriteFile(QStringLiteral("case.dsk"), lines);
    Setup->OpenSetupFile(Path(QStringLiteral("case.dsk")), DesktopFileReadGroups);
    QWidget window;
    window.move(7, 9);
    window.resize(120, 80);
    (c.SizeItem ? Setup->ToolRec : Setup->SmallRec).UpdateForm(&window);
    EXPECT_EQ(window.pos(), c.ExpectedPos);
    EXPECT_EQ(window.size(), c.ExpectedSize);
  }
}

TEST_F(StandardSetupTest, LinkedRecordFollowsFilesBothWays)
{
  Setup->Install();
  QWidget window;
  window.move(10, 20);
  window.resize(200, 100);
  window.show();
  Setup->SetupFormRecToFormAndLink(Setup->ToolRec, &window);

  // Reading a desktop moves, sizes, minimises and hides the window at once.
  WriteFile(QStringLiteral("moved.dsk"), {"[Kelvaro]", "Version=1.2.3", "ToolWindowPosition=60,70",
                                          "ToolWindowSize=320,240", "ToolWindowWindowState=1", "ToolWindowVisible=0"});
  // Messages are cleared so the check below proves that reading a good desktop shows none.
  Dialogs.Shown.clear();
  Setup->OpenSetupFile(Path(QStringLiteral("moved.dsk")), DesktopFileReadGroups);
  EXPECT_TRUE(Dialogs.Shown.isEmpty()) << Dialogs.Shown.join(u'|').toStdString();
  EXPECT_EQ(window.pos(), QPoint(60, 70));
  EXPECT_EQ(window.size(), QSize(320, 240));
  EXPECT_TRUE(window.windowState() & Qt::WindowMinimized);
  EXPECT_FALSE(window.isVisible());

  // A state outside 0..2 is an incorrect item and changes nothing.
  WriteFile(QStringLiteral("bad.dsk"), {"[Kelvaro]", "Version=1.2.3", "ToolWindowWindowState=3"});
  // The rejected item is reported in one message with the item after a '\r', and the window stays
  // minimised.
  Setup->OpenSetupFile(Path(QStringLiteral("bad.dsk")), DesktopFileReadGroups);
  EXPECT_EQ(Dialogs.Shown, QStringList{"Error: Incorrect item in file:\rToolWindowWindowState=3"});
  EXPECT_TRUE(window.windowState() & Qt::WindowMinimized);

  // Writing takes the window's current state.
  window.setWindowState(Qt::WindowNoState);
  window.show();
  window.move(15, 25);
  window.resize(111, 99);
  Setup->SaveSetupFile(Path(QStringLiteral("saved.dsk")), DesktopFileWriteGroups);
  const QStringList lines = ReadLines(QStringLiteral("saved.dsk"));
  EXPECT_TRUE(lines.contains(QStringLiteral("ToolWindowPosition=15,25")));
  EXPECT_TRUE(lines.contains(QStringLiteral("ToolWindowSize=111,99")));
  EXPECT_TRUE(lines.contains(QStringLiteral("ToolWindowVisible=1")));
  EXPECT_TRUE(lines.contains(QStringLiteral("ToolWindowWindowState=0")));
  // A desktop holds the version and the window records only.
  EXPECT_EQ(lines.mid(0, 2), (QStringList{"[Kelvaro]", "Version=1.2.3"}));
  // OpenDir belongs to the setup groups, so a desktop must not contain it.
  EXPECT_FALSE(lines.filter(QStringLiteral("OpenDir=")).size());
}

TEST_F(StandardSetupTest, CentredWithoutStoredPosition)
{
  Setup->Install();
  QWidget window;
  window.resize(100, 60);
  // SetDesignedScreenCenter marks the window for centring. With no stored position, linking
  // centres the frame on the screen's full geometry, not on its available area.
  SetDesignedScreenCenter(&window);
  Setup->SetupFormRecToFormAndLink(Setup->SmallRec, &window);
  const QRect screen = window.screen()->geometry();
  EXPECT_EQ(window.pos(), QPoint(screen.left() + (screen.width() - window.frameGeometry().width()) / 2,
                                 screen.top() + (screen.height() - window.frameGeometry().height()) / 2));
}

TEST_F(StandardSetupTest, FileDialogsRememberTheirFolders)
{
  Setup->Install();
  std::vector<TFileDialogRequest> requests;
  TFileDialogResult answer;
  // The runner records every request and returns whatever answer currently holds, so each step
  // sets answer first.
  const TFileDialogRunner previous = SetFileDialogRunner([&](const TFileDialogRequest& ARequest) {
    requests.push_back(ARequest);
    return answer;
  });
  const TFileTypeRec types[] = {FileTypeRecord(ftSetup), FileTypeRecord(ftAny)};

  QString fileName;
  int filterIndex = 1;
  // An accepted answer with filter 2 hands back the file and the filter index. The open folder
  // becomes the chosen file's folder, and the suffix comes from the setup file type.
  answer = {true, {QStringLiteral("/music/setups/a.stp")}, 2};
  ASSERT_TRUE(Setup->AskOpenFileName(QStringLiteral("Open"), types, 1, fileName, filterIndex));
  EXPECT_EQ(fileName, QStringLiteral("/music/setups/a.stp"));
  EXPECT_EQ(filterIndex, 2);
  EXPECT_EQ(Setup->OpenDirectory(), QStringLiteral("/music/setups"));
  EXPECT_EQ(requests.back().DefaultSuffix, QStringLiteral("stp"));
  EXPECT_EQ(requests.back().Filters.size(), 2);

  // The next open dialog starts there; a save dialog starts in its own folder.
  fileName.clear();
  // A cancelled dialog leaves fileName empty, but the request shows the next open dialog starting
  // in the remembered folder.
  answer = {false, {}, 1};
  EXPECT_FALSE(Setup->AskOpenFileName(QStringLiteral("Open"), types, 1, fileName, filterIndex));
  EXPECT_EQ(requests.back().Directory, QStringLiteral("/music/setups"));
  EXPECT_TRUE(fileName.isEmpty());
  // The save dialog keeps its own folder, still empty because nothing has been saved yet.
  EXPECT_FALSE(Setup->AskSaveFileName(QStringLiteral("Save"), types, 1, fileName, filterIndex));
  EXPECT_EQ(requests.back().Directory, QString());
  EXPECT_EQ(requests.back().Kind, TFileDialogRequest::fdSave);

  // A name with a folder starts in that folder and offers the name.
  fileName = QStringLiteral("/tmp/x/b.stp");
  answer = {true, {QStringLiteral("/data/b.stp")}, 1};
  // A name with a folder overrides the remembered save folder; the request gets the folder and the
  // bare name. Only SaveDirectory takes the result's folder, and OpenDirectory is left alone.
  ASSERT_TRUE(Setup->AskSaveFileName(QStringLiteral("Save"), types, 1, fileName, filterIndex));
  EXPECT_EQ(requests.back().Directory, QStringLiteral("/tmp/x"));
  EXPECT_EQ(requests.back().FileName, QStringLiteral("b.stp"));
  EXPECT_EQ(Setup->SaveDirectory(), QStringLiteral("/data"));
  EXPECT_EQ(Setup->OpenDirectory(), QStringLiteral("/music/setups"));
  SetFileDialogRunner(previous);
}

// --- Reopen menus ----------------------------------------------------------------------------

class ReopenMenuTest : public ::testing::Test {
protected:
  // The menu keeps a fixed set of slots and hides the unused ones, so only visible entries count
  // as listed.
  QStringList VisibleCaptions(const TReopenFileListInMenu& AView) const
  {
    QStringList captions;
    for (QAction* item : AView.ReopenMenuItems())
      if (item->isVisible())
        captions << item->text();
    return captions;
  }

  // The twelve here matches the twelve reopen slots the layout test expects.
  TUsedStringList Names{12};
  QStringList Opened;
  bool KeepIndexes = false;
  QMenu Menu;
};

TEST_F(ReopenMenuTest, CaptionsAcceleratorsAndAmpersands)
{
  // The open callback appends each name it is asked to open, so triggering an entry can be
  // checked.
  TReopenFileList list(1, 0, &Names, nullptr, [this](QObject*, const QString& AName) { Opened << AName; }, nullptr);
  TReopenFileListInMenu* view = list.AddOn(&Menu, {}, [] {}, {}, [] {}, 0);
  EXPECT_FALSE(view->SeparatorBelowFileNames()->isVisible());
  EXPECT_FALSE(view->ClearListMenuItem()->isEnabled());

  // Each added name goes to the top, so after the loop the list runs 1..12. Removing 12 and adding
  // "Rock & Roll" gives Rock first and then 1 to 11. The first nine get &1..&9, the tenth 1&0, and
  // the rest no accelerator, while '&' in a name is doubled.
  for (int i = 12; i >= 1; --i)
    list.AddFileName(QStringLiteral("/f/%1.stp").arg(i));
  list.RemoveFileName(QStringLiteral("/f/12.stp"));
  list.AddFileName(QStringLiteral("/f/Rock & Roll.stp"));
  const QStringList captions = VisibleCaptions(*view);
  ASSERT_EQ(captions.size(), 12);
  EXPECT_EQ(captions[0], QStringLiteral("&1 /f/Rock && Roll.stp"));
  EXPECT_EQ(captions[1], QStringLiteral("&2 /f/1.stp"));
  EXPECT_EQ(captions[8], QStringLiteral("&9 /f/8.stp"));
  EXPECT_EQ(captions[9], QStringLiteral("1&0 /f/9.stp"));
  EXPECT_EQ(captions[10], QStringLiteral("11 /f/10.stp"));
  EXPECT_TRUE(view->SeparatorBelowFileNames()->isVisible());
  EXPECT_TRUE(view->RemoveAbsentFileNamesMenuItem()->isEnabled());

  // Triggering passes the name with its single '&', not the escaped caption.
  view->ReopenMenuItems()[0]->trigger();
  EXPECT_EQ(Opened, QStringList{"/f/Rock & Roll.stp"});

  // The entries stay where they are; only captions and visibility change.
  const QList<QAction*> before = Menu.actions();
  list.ClearList();
  EXPECT_EQ(Menu.actions(), before);
  EXPECT_TRUE(VisibleCaptions(*view).isEmpty());
  EXPECT_FALSE(view->SeparatorBelowFileNames()->isVisible());
}

TEST_F(ReopenMenuTest, MenuLayoutOfCreateOn)
{
  // Passing the KeepIndexes pointer adds the "&Keep numbers" entry. Entries carrying data are file
  // slots, shown as '#'.
  TReopenFileList list(1, 0, &Names, nullptr, {}, &KeepIndexes);
  TReopenFileListInMenu* view = list.AddOn(&Menu, {}, [] {}, {}, [] {}, 0);
  QStringList layout;
  for (QAction* item : Menu.actions())
    layout << (item->isSeparator() ? QStringLiteral("-") : item->data().isValid() ? QStringLiteral("#")
                                                                                  : item->text());
  QStringList expected = {"&Open", "&Save As ...", "-"};
  for (int i = 0; i < 12; ++i)
    expected << "#";
  expected << "-" << "&Keep numbers" << "-" << "&Remove absent files from list" << "&Clear list";
  EXPECT_EQ(layout, expected);
  // The last argument of AddOn picks the shortcut set, and set 0 gives Save As no shortcut.
  EXPECT_TRUE(view->SaveAsMenuItem()->shortcut().isEmpty());

  // With a save entry the save-as entry takes the other accelerator; set 1 has shortcuts.
  QMenu other;
  TReopenFileList second(1, 0, &Names, nullptr, {}, nullptr);
  TReopenFileListInMenu* full = second.AddOn(&other, [] {}, [] {}, [] {}, [] {}, 1);
  EXPECT_EQ(full->SaveAsMenuItem()->text(), QStringLiteral("Save &As ..."));
  EXPECT_EQ(full->SaveAsMenuItem()->shortcut(), QKeySequence(Qt::SHIFT | Qt::CTRL | Qt::Key_S));
  EXPECT_EQ(full->NewMenuItem()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_N));
}

TEST_F(ReopenMenuTest, KeepNumbersLeavesEntriesAtTheirSlots)
{
  // Only present.dsk is created; absent.dsk never exists on disk.
  QTemporaryDir dir;
  const QString present = dir.path() + QStringLiteral("/present.dsk");
  QFile file(present);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();
  TReopenFileList list(1, 0, &Names, nullptr, {}, &KeepIndexes);
  TReopenFileListInMenu* view = list.AddOn(&Menu, {}, [] {}, {}, [] {}, 0);
  list.AddFileName(dir.path() + QStringLiteral("/absent.dsk"));
  list.AddFileName(present);
  // Triggering the entry writes through the pointer into KeepIndexes.
  view->KeepIndexesMenuItem()->trigger();
  EXPECT_TRUE(KeepIndexes);

  // Opening one that is already listed keeps it at its number.
  list.AddFileName(dir.path() + QStringLiteral("/absent.dsk"));
  // present.dsk was added last, so it is &1, and re-adding absent.dsk leaves it at &2 instead of
  // moving it up.
  EXPECT_EQ(VisibleCaptions(*view),
            (QStringList{"&1 " + present, "&2 " + dir.path() + QStringLiteral("/absent.dsk")}));

  // Removing an absent file leaves its slot empty and hidden.
  view->RemoveAbsentFileNamesMenuItem()->trigger();
  EXPECT_EQ(VisibleCaptions(*view), QStringList{"&1 " + present});
  EXPECT_FALSE(view->ReopenMenuItems()[1]->isVisible());
  // The new name fills the emptied second slot.
  list.AddFileName(dir.path() + QStringLiteral("/new.dsk"));
  EXPECT_EQ(view->ReopenMenuItems()[1]->text(), QStringLiteral("&2 ") + dir.path() + QStringLiteral("/new.dsk"));
}

// --- The standard main window -----------------------------------------------------------------

class TRefusingWindow : public TBasicWindow {
public:
  // The answer to CanClose is set by the test through Agree.
  bool CanClose(QObject*) override { return Agree; }
  bool Agree = false;
};

class StandardMainWindowTest : public StandardSetupTest {};

TEST_F(StandardMainWindowTest, ClosingAsksEveryOpenToolWindow)
{
  Dialogs.Answers = {};
  TStandardMainWindow window;
  TRefusingWindow tool;
  tool.show();
  window.show();
  // The main window asks each visible TBasicWindow, so a refusing tool blocks closing, close
  // returns false and the window stays shown.
  EXPECT_FALSE(window.CanClose(&window));
  EXPECT_FALSE(window.close());
  EXPECT_TRUE(window.isVisible());
  // A hidden tool window is not asked.
  tool.hide();
  EXPECT_TRUE(window.CanClose(&window));
  tool.show();
  tool.Agree = true;
  EXPECT_TRUE(window.CanClose(&window));
}

TEST_F(StandardMainWindowTest, WindowRecordsKeepWhatWasShownWhenTheRunEnds)
{
  // Whichever way the run ends, the records take the windows as the user left them; what
  // closing the program does to the windows afterwards is not written.
  const std::vector<std::pair<const char*, std::function<void(TStandardMainWindow&)>>> ways = {
    {"close", [](TStandardMainWindow& AWindow) { AWindow.close(); }},
    {"restart", [](TStandardMainWindow& AWindow) { AWindow.Restart(); }},
  };
  // Each way gets a new setup. Replacing the old one runs its destructor, so records linked in the
  // previous pass do not carry over.
  for (const auto& [name, end] : ways) {
    Setup = TSetup::CreateSetup<TTestSetup>();
    SetSetup(Setup.get());
    Setup->Install();
    TStandardMainWindow window;
    QWidget tool;
    tool.move(40, 50);
    tool.resize(300, 200);
    tool.show();
    QWidget small;
    small.move(70, 80);
    small.hide();
    Setup->SetupFormRecToFormAndLink(Setup->ToolRec, &tool);
    Setup->SetupFormRecToFormAndLink(Setup->SmallRec, &small);
    window.show();

    // After the run ends the windows are changed, and SaveOnDestroy must still write the state
    // they had when it ended.
    end(window);
    tool.hide();
    tool.move(1, 2);
    small.show();
    Setup->SaveOnDestroy();
    const QStringList lines = kelvaro::testing::ReadLines(Setup->SetupFileName());
    for (const char* line : {"ToolWindowVisible=1", "ToolWindowPosition=40,50", "ToolWindowSize=300,200",
                             "ToolWindowWindowState=0", "SmallWindowVisible=0", "SmallWindowPosition=70,80"})
      EXPECT_TRUE(lines.contains(QLatin1String(line))) << name << ": " << line << " in "
                                                       << lines.join(u'|').toStdString();
    // The restart flag is global, so it is cleared before the next pass and the next test.
    SetRestartRequested(false);
  }
}

TEST_F(StandardMainWindowTest, RestartWithDefaultsAnsweredNoChangesNothing)
{
  TStandardMainWindow window;
  // Answering No to a question that defaults to No and has no Cancel button leaves the restart off
  // and the setup still saved on destroy.
  Dialogs.Answers = {TQuestionAnswer::No};
  window.RestartWithDefaults();
  EXPECT_EQ(Dialogs.Asked, QStringList{"Do you want to restart Kelvaro using its default setup?"});
  EXPECT_FALSE(Dialogs.DefaultYes[0]);
  EXPECT_FALSE(Dialogs.WithCancel[0]);
  EXPECT_FALSE(RestartRequested());
  EXPECT_EQ(Setup->SetupFileActionOnDestroy(), sfaodSave);

  // Yes requests a restart and makes destroying the setup fall back to the defaults.
  Dialogs.Answers = {TQuestionAnswer::Yes};
  window.RestartWithDefaults();
  EXPECT_TRUE(RestartRequested());
  EXPECT_EQ(Setup->SetupFileActionOnDestroy(), sfaodDefault);
  SetRestartRequested(false);
}

TEST_F(StandardMainWindowTest, OpenAndRestartSwitchesTheSetupFile)
{
  TStandardMainWindow window;
  // The setup switches to the new file without writing into it, which is why other.stp never gets
  // created.
  window.OpenAndRestart(Path(QStringLiteral("other.stp")));
  EXPECT_TRUE(RestartRequested());
  EXPECT_EQ(Setup->SetupFileName(), Path(QStringLiteral("other.stp")));
  EXPECT_EQ(Setup->SetupFileActionOnDestroy(), sfaodNothing);
  SetRestartRequested(false);
  // The main setup file records it, so the next run opens it.
  Setup->SaveOnDestroy();
  EXPECT_TRUE(ReadLines(QStringLiteral("kelvaro.ini")).contains("SetupFile=" + Path(QStringLiteral("other.stp"))));
  EXPECT_FALSE(QFile::exists(Path(QStringLiteral("other.stp"))));
}

TEST_F(StandardMainWindowTest, SetupFilesMenuAndAutoSave)
{
  TStandardMainWindow window;
  QMenu menu;
  // Auto-save starts checked and triggering its entry turns it off in the setup.
  window.CreateSetupFilesMenu(&menu);
  const QList<QAction*> actions = menu.actions();
  EXPECT_EQ(actions[0]->text(), QStringLiteral("&Open and restart"));
  EXPECT_EQ(actions[1]->text(), QStringLiteral("&Save As ..."));
  EXPECT_EQ(actions.last()->text(), QStringLiteral("&Auto-save setup on exit"));
  EXPECT_TRUE(actions.last()->isChecked());
  actions.last()->trigger();
  EXPECT_FALSE(Setup->AutoSaveSetup());

  // "Save As" writes the setup there, makes it current and lists it.
  const TFileDialogRunner previous = SetFileDialogRunner([this](const TFileDialogRequest& ARequest) {
    EXPECT_EQ(ARequest.Title, QStringLiteral("Save setup"));
    EXPECT_EQ(ARequest.FileName, QStringLiteral("kelvaro.stp"));
    return TFileDialogResult{true, {Path(QStringLiteral("mine.stp"))}, 1};
  });
  actions[1]->trigger();
  SetFileDialogRunner(previous);
  EXPECT_EQ(Setup->SetupFileName(), Path(QStringLiteral("mine.stp")));
  // The saved file starts with its group header, and the reopen list shows it in the first slot.
  EXPECT_EQ(ReadLines(QStringLiteral("mine.stp")).value(0), QStringLiteral("[Kelvaro]"));
  EXPECT_EQ(window.ReopenSetupFiles()->Items(0)->ReopenMenuItems()[0]->text(),
            QStringLiteral("&1 ") + Path(QStringLiteral("mine.stp")));
}

TEST_F(StandardMainWindowTest, StayOnTopFollowsTheMenuItem)
{
  TStandardMainWindow window;
  QAction item;
  // Binding makes the item checkable and unchecked like the setting. Triggering it turns on both
  // the setting and the window's stay-on-top flag.
  window.BindStayOnTop(&item);
  EXPECT_TRUE(item.isCheckable());
  EXPECT_FALSE(item.isChecked());
  EXPECT_FALSE(window.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  item.trigger();
  EXPECT_TRUE(Setup->StayOnTop());
  EXPECT_TRUE(window.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
}

} // namespace
