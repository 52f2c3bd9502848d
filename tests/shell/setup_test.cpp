/*
 * Tests TSetup as a whole: the identity it is built from, the data folder it picks, how it writes
 * and reads setup files by group, the main setup file with its version check, what Install reads
 * and in which order, the saves at the end of a run, the start-up update check and the reports of
 * shell opens. The SetupFiles fixture gives each test a temporary root with a program folder and a
 * home, points HOME and the XDG variables at it and sets the program identity to a file in that
 * program folder. A TScriptedUserDialogs object collects every message meant for the user in its
 * Shown list, which the tests compare. Most setups set their end-of-run action to sfaodNothing,
 * which leaves their setup file alone when they are destroyed, while the reopen list and main
 * setup file are still saved.
 */
#include "shell/errors.h"
#include "shell/program_identity.h"
#include "shell/setup.h"
#include "support/scripted_user_dialogs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <map>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

// The definition is in setup_items_test.cpp; this declaration lets gtest print QString values in
// this file's failures too.
void PrintTo(const QString& AStr, std::ostream* AOut); // setup_items_test.cpp

using namespace kelvaro;
using kelvaro::testing::TScriptedUserDialogs;

namespace {

// Version 1.2.3 of this identity becomes the Version line of every file written in these tests.
TSetupIdentity TestIdentity()
{
  TSetupIdentity identity;
  identity.ApplicationTitle = QStringLiteral("Kelvaro");
  identity.ProductVersion = QStringLiteral("1.2.3");
  identity.OriginalFilename = QStringLiteral("kelvaro");
  return identity;
}

// A setup with an item of each kind over its own fields, and the update check recorded.
class TTestSetup : public TSetup {
public:
  // AUseLocalAppData decides, through UseLocalAppData, whether an installed program keeps its data
  // below the data home instead of the config home, as the data-folder cases show.
  explicit TTestSetup(bool AUseLocalAppData = false, const TSetupIdentity& AIdentity = TestIdentity())
    : TSetup(AIdentity), FUseLocalAppData(AUseLocalAppData)
  {
  }
  ~TTestSetup() override
  {
    // The items serve fields of this class: save while they exist.
    try {
      // A throwing save is swallowed here, since an exception may not leave a destructor.
      SaveOnDestroy();
    } catch (...) {
    }
  }

  bool UseLocalAppData() const override { return FUseLocalAppData; }
  void AddItems() override
  {
    // The base items come first; SetupFile1 to SetupFile10 and the program-wide keys of the main
    // setup file are among them.
    TSetup::AddItems();
    AddNew<TSetupString>(QStringLiteral("Name"), SetupGroupOptions, &Name);
    AddNew<TSetupInteger>(QStringLiteral("Count"), SetupGroupOptions, &Count, -10, 10);
    AddNew<TSetupBoolean>(QStringLiteral("StayOnTop"), SetupGroupOptions, &StayOnTop);
    AddNew<TSetupColor>(QStringLiteral("Color"), SetupGroupOptions, &Color);
    // The only item here outside the options group and group 5, so it is all that desktop files
    // write and read besides Version.
    AddNew<TSetupPoint>(QStringLiteral("MainWindowPosition"), SetupGroupWindows, &Position);
    AddNew<TSetupBooleanArray>(QStringLiteral("Visible"), SetupGroupOptions, Visible);
    AddNew<TSetupWord>(QStringLiteral("Layout"), 5, &Layout);
    // One slot per entry of the list's size, DesktopFile1 and DesktopFile2 here, written to the
    // reopen list.
    AddUsedStrings(QStringLiteral("DesktopFile"), &DesktopFiles);
  }

  // Non-default values for every item.
  void Fill()
  {
    Name = QStringLiteral(" Bühne 1 ");
    Count = -7;
    StayOnTop = true;
    Color = 0x00FF8000;
    Position = QPoint(-20, 310);
    Visible = {true, false, true};
    Layout = 4000;
    DesktopFiles << QStringLiteral("/d/one.dsk");
    // Two names for the reopen list, which writes them as SetupFile1 and SetupFile2.
    SetupFileNames() << QStringLiteral("/s/a.stp") << QStringLiteral("/s/b.stp");
    // The program-wide values all differ from mainFileDefaults; dsBeta is written as stage 2.
    SetAutoSaveSetup(false);
    SetUpdateFrequency(7);
    SetUpdateMinDevelopmentStage(dsBeta);
    SetUpdateLastCheck(45000);
  }

  QString Name;
  int32_t Count = 0;
  bool StayOnTop = false;
  uint32_t Color = 0;
  QPoint Position;
  std::array<bool, 3> Visible{};
  uint16_t Layout = 0;
  TUsedStringList DesktopFiles{2};
  // Each update path StartupUpdateCheck chooses, as dialog or silent, in call order.
  QStringList UpdateCalls;

protected:
  // Both overrides only record the call, so the tests see which path was taken without running a
  // real check.
  void ShowUpdateDialog() override { UpdateCalls << QStringLiteral("dialog"); }
  void RunSilentUpdateCheck() override { UpdateCalls << QStringLiteral("silent"); }

private:
  bool FUseLocalAppData;
};

// Sets environment variables for one test and puts the old values back.
class TEnvironment {
public:
  TEnvironment() = default;
  TEnvironment(const TEnvironment&) = delete;
  TEnvironment& operator=(const TEnvironment&) = delete;
  ~TEnvironment()
  {
    // Puts back each saved variable, or unsets it when it was unset before the test.
    for (const auto& [name, value] : FSaved) {
      if (value)
        qputenv(name.c_str(), *value);
      else
        qunsetenv(name.c_str());
    }
  }
  void Set(const char* AName, const QString& AValue)
  {
    Save(AName);
    qputenv(AName, AValue.toUtf8());
  }
  void Unset(const char* AName)
  {
    Save(AName);
    qunsetenv(AName);
  }

private:
  void Save(const char* AName)
  {
    // Only the first change of a name is saved, so repeated Set or Unset calls still restore the
    // value from before the test.
    if (!FSaved.count(AName))
      FSaved[AName] = qEnvironmentVariableIsSet(AName) ? std::optional<QByteArray>(qgetenv(AName)) : std::nullopt;
  }
  std::map<std::string, std::optional<QByteArray>> FSaved;
};

// The file's bytes: byte-order mark, then every line with CR LF.
QByteArray Utf8Lines(const QStringList& ALines)
{
  QByteArray result("\xEF\xBB\xBF");
  for (const QString& line : ALines)
    result += line.toUtf8() + "\r\n";
  return result;
}

// A temporary home and program folder. The program is <root>/program/kelvaro64, so that its
// base name differs from the title even without regard to case.
class SetupFiles : public ::testing::Test {
protected:
  void SetUp() override
  {
    // A failed ASSERT in SetUp stops the test before its body runs.
    ASSERT_TRUE(FRoot.isValid());
    ASSERT_TRUE(QDir(FRoot.path()).mkpath(QStringLiteral("program")));
    ASSERT_TRUE(QDir(FRoot.path()).mkpath(QStringLiteral("home")));
    FProgramDir = Path(QStringLiteral("program/"));
    SetProgramIdentity(FProgramDir + QStringLiteral("kelvaro64"));
    FEnvironment.Set("HOME", Path(QStringLiteral("home")));
    // With the XDG homes unset the defaults below HOME apply, and XDG_CONFIG_DIRS points into the
    // root so that no key file outside it is found.
    FEnvironment.Unset("XDG_CONFIG_HOME");
    FEnvironment.Unset("XDG_DATA_HOME");
    FEnvironment.Set("XDG_CONFIG_DIRS", Path(QStringLiteral("machine")));
  }
  // Clears the identity so that later tests outside the fixture start without one.
  void TearDown() override { ClearProgramIdentity(); }

  QString Path(const QString& ARelative) const { return FRoot.path() + QLatin1Char('/') + ARelative; }

  void WriteFile(const QString& AFileName, const QByteArray& ABytes) const
  {
    QDir().mkpath(QFileInfo(AFileName).path());
    QFile file(AFileName);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << AFileName.toStdString();
    file.write(ABytes);
  }
  static QByteArray ReadFile(const QString& AFileName)
  {
    QFile file(AFileName);
    // A missing file reads as <missing>, so comparing it with expected bytes fails visibly instead
    // of matching an empty file.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
  }
  // The file names when no key file applies: the program base name with .ini, .mru and .stp in the
  // program folder.
  QString Ini() const { return FProgramDir + QStringLiteral("kelvaro64.ini"); }
  QString Mru() const { return FProgramDir + QStringLiteral("kelvaro64.mru"); }
  QString Stp() const { return FProgramDir + QStringLiteral("kelvaro64.stp"); }

  // Install reads the main setup file, the reopen list and the setup file, and its messages reach
  // FDialogs.
  std::unique_ptr<TTestSetup> Installed(const QStringList& AArguments = {QStringLiteral("kelvaro64")})
  {
    auto setup = TSetup::CreateSetup<TTestSetup>();
    setup->SetArguments(AArguments);
    setup->Install();
    return setup;
  }

  // Declared first, so it is destroyed last, after the environment has been restored.
  QTemporaryDir FRoot;
  QString FProgramDir;
  TEnvironment FEnvironment;
  TScriptedUserDialogs FDialogs;
};

// The main setup file's lines after Version and SetupFile when nothing was changed; tests look up
// a key's default here.
const QStringList mainFileDefaults = {
  QStringLiteral("AutoSaveSetup=1"),
  QStringLiteral("UpdateAutoCheck=1"),
  QStringLiteral("UpdateFrequency=30"),
  QStringLiteral("UpdateMinDevelopmentStage=0"),
  QStringLiteral("UpdateLastCheck=-1"),
};

} // namespace

// --- Identity ---------------------------------------------------------------------------------

TEST(SetupIdentity, ProductVersionMustPrintBackTheSame)
{
  struct Case {
    const char* ProductVersion;
    bool Valid;
    TVersion Version;
  };
  // A version is valid only if it prints back as the same text: a leading zero, a fourth part of
  // 0, too few parts or a non-numeric part is rejected, and an empty version gives 0.
  const Case cases[] = {
    {"1.2.3", true, MakeVersion(1, 2, 3, 0)},
    {"1.2.3.4", true, MakeVersion(1, 2, 3, 4)},
    {"", true, 0},
    {"1.02.3", false, 0},
    {"1.2.3.0", false, 0},
    {"1.2", false, 0},
    {"1.2.x", false, 0},
  };
  for (const Case& c : cases) {
    TSetupIdentity identity = TestIdentity();
    identity.ProductVersion = QString::fromLatin1(c.ProductVersion);
    try {
      // The constructor throws EError for an invalid version, so the catch block handles exactly
      // the invalid cases.
      TSetup setup(identity);
      EXPECT_TRUE(c.Valid) << c.ProductVersion;
      EXPECT_EQ(setup.BareProductVersion(), c.Version) << c.ProductVersion;
    } catch (const EError& e) {
      EXPECT_FALSE(c.Valid) << c.ProductVersion;
      EXPECT_EQ(e.Message(), QStringLiteral("Error: Invalid ProductVersion"));
    }
  }
}

TEST(SetupIdentity, FromTheBuild)
{
  const TSetupIdentity identity = TSetupIdentity::FromBuild();
  EXPECT_EQ(identity.ApplicationTitle, QStringLiteral("Kelvaro"));
  EXPECT_EQ(identity.ProductVersion, VersionToStr(ProgramVersion()));
  EXPECT_EQ(identity.OriginalFilename, QStringLiteral("kelvaro"));

  TSetup setup(identity);
  // ApplicationID is the title, a blank and the version.
  EXPECT_EQ(setup.ApplicationID(), QStringLiteral("Kelvaro ") + VersionToStr(ProgramVersion()));
  EXPECT_EQ(setup.ProductVersionStr(), setup.BareProductVersionStr());
  EXPECT_EQ(setup.ApplicationFileDateTimeStr(), QStringLiteral("???")) << "no application object, no program file";
}

TEST(SetupIdentity, FileDateOfTheProgramFileInTheLocaleFormat)
{
  QTemporaryDir dir;
  const QString program = dir.filePath(QStringLiteral("kelvaro"));
  QFile file(program);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();
  TSetupIdentity identity = TestIdentity();
  identity.ApplicationFile = program;
  EXPECT_EQ(TSetup(identity).ApplicationFileDateTimeStr(),
            QLocale().toString(QFileInfo(program).lastModified(), QLocale::ShortFormat));
  identity.ApplicationFile = dir.filePath(QStringLiteral("gone"));
  EXPECT_EQ(TSetup(identity).ApplicationFileDateTimeStr(), QStringLiteral("???"));
}

TEST(SetupGlobal, SetAndCleared)
{
  // Setup() throws EBug while no setup is set.
  EXPECT_THROW(kelvaro::Setup(), EBug);
  {
    TSetup setup(TestIdentity());
    // SetSetup returns the setup it replaces, none before this block.
    EXPECT_EQ(SetSetup(&setup), nullptr);
    EXPECT_EQ(&kelvaro::Setup(), &setup);
  }
  EXPECT_THROW(kelvaro::Setup(), EBug) << "a destroyed setup is no longer the global one";
}

// --- Data folder ------------------------------------------------------------------------------

TEST_F(SetupFiles, DataFolderFollowsTheInstallKeyFile)
{
  // Placeholders: {root} the temporary root, {program} the program folder.
  struct Case {
    const char* What;
    const char* UserKeyFile;    // below $XDG_CONFIG_HOME or ~/.config; nullptr: none
    const char* MachineKeyFile; // in the second folder of $XDG_CONFIG_DIRS; nullptr: none
    const char* XdgConfigHome;  // nullptr: unset
    const char* XdgDataHome;    // nullptr: unset
    bool HomeSet;
    bool UseLocalAppData;
    const char* DataDir;
  };
  // The program counts as installed when an InstallDir value, trimmed, with variables expanded and
  // ignoring case and the trailing slash, names the program folder; then the data folder is below
  // the config home, or below the data home when UseLocalAppData, and otherwise it is the program
  // folder itself.
  const Case cases[] = {
    {"no key file", nullptr, nullptr, nullptr, nullptr, true, false, "{program}"},
    {"installed, defaults", "InstallDir={program}", nullptr, nullptr, nullptr, true, false, "{root}/home/.config/Fernhollow/Kelvaro/"},
    {"installed, local", "InstallDir={program}", nullptr, nullptr, nullptr, true, true, "{root}/home/.local/share/Fernhollow/Kelvaro/"},
    {"installed, variables", "  InstallDir = {program}", nullptr, "{root}/cfg", "{root}/data", true, true, "{root}/data/Fernhollow/Kelvaro/"},
    {"folder without the trailing slash, other case", "installdir={PROGRAM-NO-SLASH}", nullptr, nullptr, nullptr, true, false,
     "{root}/home/.config/Fernhollow/Kelvaro/"},
    {"expanded", "InstallDir=$KELVARO_TEST_ROOT/program/", nullptr, nullptr, nullptr, true, false, "{root}/home/.config/Fernhollow/Kelvaro/"},
    {"expanded with braces", "InstallDir=${KELVARO_TEST_ROOT}/program", nullptr, nullptr, nullptr, true, false,
     "{root}/home/.config/Fernhollow/Kelvaro/"},
    {"another folder", "InstallDir={root}/elsewhere/", nullptr, nullptr, nullptr, true, false, "{program}"},
    {"empty value", "InstallDir=", nullptr, nullptr, nullptr, true, false, "{program}"},
    {"machine key file", nullptr, "InstallDir={program}", nullptr, nullptr, true, false, "{root}/home/.config/Fernhollow/Kelvaro/"},
    {"user key file without the value hides the machine's", "Other=1", "InstallDir={program}", nullptr, nullptr, true, false, "{program}"},
    {"no data home: config home", nullptr, "InstallDir={program}", "{root}/cfg", nullptr, false, true, "{root}/cfg/Fernhollow/Kelvaro/"},
    {"no base folder at all", nullptr, "InstallDir={program}", nullptr, nullptr, false, true, "{program}"},
    {"relative XDG path ignored", "InstallDir={program}", nullptr, nullptr, "relative/data", true, true,
     "{root}/home/.local/share/Fernhollow/Kelvaro/"},
    {"folder cannot be created", "InstallDir={program}", nullptr, nullptr, "{root}/a-file/data", true, true, "{program}"},
  };
  // A plain file at this name makes {root}/a-file/data impossible to create, for the last case.
  WriteFile(Path(QStringLiteral("a-file")), "not a folder");
  // The expanded cases refer to the root through this variable.
  FEnvironment.Set("KELVARO_TEST_ROOT", FRoot.path());
  const auto expand = [this](const char* AText) {
    QString text = QString::fromUtf8(AText);
    // The program folder in upper case and without its trailing slash, to show that the comparison
    // ignores both.
    text.replace(QStringLiteral("{PROGRAM-NO-SLASH}"), FProgramDir.chopped(1).toUpper());
    text.replace(QStringLiteral("{program}"), FProgramDir);
    text.replace(QStringLiteral("{root}"), FRoot.path());
    return text;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    // Each case starts without home, XDG and machine folders, so key files and data folders from
    // earlier cases do not count.
    QDir(Path(QStringLiteral("home"))).removeRecursively();
    QDir(Path(QStringLiteral("cfg"))).removeRecursively();
    QDir(Path(QStringLiteral("data"))).removeRecursively();
    QDir(Path(QStringLiteral("machine"))).removeRecursively();
    if (c.XdgConfigHome)
      FEnvironment.Set("XDG_CONFIG_HOME", expand(c.XdgConfigHome));
    else
      FEnvironment.Unset("XDG_CONFIG_HOME");
    if (c.XdgDataHome)
      FEnvironment.Set("XDG_DATA_HOME", expand(c.XdgDataHome));
    else
      FEnvironment.Unset("XDG_DATA_HOME");
    if (c.HomeSet)
      FEnvironment.Set("HOME", Path(QStringLiteral("home")));
    else
      FEnvironment.Unset("HOME");
    // The machine key file goes in the second of two folders, so the search has to look past the
    // first.
    FEnvironment.Set("XDG_CONFIG_DIRS", Path(QStringLiteral("machine/first")) + QLatin1Char(':') + Path(QStringLiteral("machine/second")));
    // The user key file goes where the config home lies: XDG_CONFIG_HOME when set, otherwise
    // ~/.config.
    const QString userConfig = c.XdgConfigHome ? expand(c.XdgConfigHome) : Path(QStringLiteral("home/.config"));
    if (c.UserKeyFile)
      WriteFile(userConfig + QStringLiteral("/Fernhollow/Kelvaro.conf"), expand(c.UserKeyFile).toUtf8() + "\n");
    if (c.MachineKeyFile)
      WriteFile(Path(QStringLiteral("machine/second/Fernhollow/Kelvaro.conf")), expand(c.MachineKeyFile).toUtf8() + "\n");

    auto setup = TSetup::CreateSetup<TTestSetup>(c.UseLocalAppData);
    const QString dataDir = expand(c.DataDir);
    EXPECT_EQ(setup->ApplicationDataDir(), dataDir);
    // The chosen data folder must exist afterwards, and all three file names are the program base
    // name inside it.
    EXPECT_TRUE(QFileInfo(dataDir).isDir());
    EXPECT_EQ(setup->IniFileName(), dataDir + QStringLiteral("kelvaro64.ini"));
    EXPECT_EQ(setup->MruFileName(), dataDir + QStringLiteral("kelvaro64.mru"));
    EXPECT_EQ(setup->SetupFileName(), dataDir + QStringLiteral("kelvaro64.stp"));
    setup->SetSetupFileActionOnDestroy(sfaodNothing);
    // An empty setup file name together with sfaodNothing keeps the destructor from writing a
    // setup file into this case's folder.
    setup->SetSetupFileName(QString());
  }
  // Choosing a folder shows no message in any case.
  EXPECT_TRUE(FDialogs.Shown.isEmpty());
}

// --- Writing and reading files ------------------------------------------------------------------

TEST_F(SetupFiles, EachKindOfFileWritesItsGroupsAndReadsThemBack)
{
  struct Case {
    const char* What;
    TSetupGroupSet WriteGroups;
    TSetupGroupSet ReadGroups;
    QStringList Lines; // after the header
  };
  // Each file starts with the title header and a Version line, then the items of its write groups
  // in the order they were added; the reopen list writes all ten SetupFile slots and both
  // DesktopFile slots, empty ones included.
  const Case cases[] = {
    {"setup file", SetupFileWriteGroups, SetupFileReadGroups,
     {QStringLiteral("Version=1.2.3"), QStringLiteral("Name= Bühne 1 "), QStringLiteral("Count=-7"),
      QStringLiteral("StayOnTop=1"), QStringLiteral("Color=00FF8000"), QStringLiteral("MainWindowPosition=-20,310"),
      QStringLiteral("Visible=1,0,1"), QStringLiteral("Layout=4000")}},
    {"reopen list", ReopenFileWriteGroups, ReopenFileReadGroups,
     {QStringLiteral("Version=1.2.3"), QStringLiteral("SetupFile1=/s/a.stp"), QStringLiteral("SetupFile2=/s/b.stp"),
      QStringLiteral("SetupFile3="), QStringLiteral("SetupFile4="), QStringLiteral("SetupFile5="),
      QStringLiteral("SetupFile6="), QStringLiteral("SetupFile7="), QStringLiteral("SetupFile8="),
      QStringLiteral("SetupFile9="), QStringLiteral("SetupFile10="), QStringLiteral("DesktopFile1=/d/one.dsk"),
      QStringLiteral("DesktopFile2=")}},
    {"desktop", DesktopFileWriteGroups, DesktopFileReadGroups,
     {QStringLiteral("Version=1.2.3"), QStringLiteral("MainWindowPosition=-20,310")}},
  };
  const QString fileName = Path(QStringLiteral("out.txt"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    // AddItems is called directly, without Install, so no file is read beforehand.
    auto written = TSetup::CreateSetup<TTestSetup>();
    written->AddItems();
    written->Fill();
    written->SaveSetupFile(fileName, c.WriteGroups);
    // The bytes are UTF-8 with a byte-order mark and CR LF line ends, and a value keeps its blanks
    // and non-ASCII letters.
    EXPECT_EQ(ReadFile(fileName), Utf8Lines(QStringList{QStringLiteral("[Kelvaro]")} + c.Lines));

    auto read = TSetup::CreateSetup<TTestSetup>();
    read->AddItems();
    read->OpenSetupFile(fileName, c.ReadGroups);
    const QByteArray first = ReadFile(fileName);
    // Saving what was just read must give the same bytes, so every written value survives being
    // read.
    read->SaveSetupFile(fileName, c.WriteGroups);
    EXPECT_EQ(ReadFile(fileName), first) << "read back as written";
    // Only the setup file reads the options group; for the other kinds Name must stay at its empty
    // start value.
    if (!c.ReadGroups.Contains(SetupGroupOptions)) {
      EXPECT_EQ(read->Name, QString()) << "items of other groups are left alone";
    }
    EXPECT_TRUE(FDialogs.Shown.isEmpty()) << FDialogs.Shown.join(QLatin1Char('|')).toStdString();
    for (TTestSetup* setup : {written.get(), read.get()})
      setup->SetSetupFileActionOnDestroy(sfaodNothing);
  }
}

TEST_F(SetupFiles, ValuesWithALineBreakAreLeftOutAndTheFileStaysReadable)
{
  // A file name with a line feed in the reopen list, a text option with a carriage return.
  const QString fileName = Path(QStringLiteral("out.txt"));
  auto written = TSetup::CreateSetup<TTestSetup>();
  written->AddItems();
  written->SetupFileNames() << QStringLiteral("/s/new\nline.stp") << QStringLiteral("/s/b.stp");
  written->DesktopFiles << QStringLiteral("/d/one\r.dsk");
  written->Name = QStringLiteral("two\r\nlines");
  // A slot whose value holds a CR or LF gets no line at all, while the other slots keep their
  // numbers, so SetupFile1 and DesktopFile1 are missing.
  written->SaveSetupFile(fileName, ReopenFileWriteGroups);
  QStringList expected = {QStringLiteral("[Kelvaro]"), QStringLiteral("Version=1.2.3"), QStringLiteral("SetupFile2=/s/b.stp")};
  for (int i = 3; i <= 10; ++i)
    expected << QStringLiteral("SetupFile%1=").arg(i);
  expected << QStringLiteral("DesktopFile2=");
  EXPECT_EQ(ReadFile(fileName), Utf8Lines(expected));

  auto read = TSetup::CreateSetup<TTestSetup>();
  read->AddItems();
  read->OpenSetupFile(fileName, ReopenFileReadGroups);
  EXPECT_TRUE(FDialogs.Shown.isEmpty()) << FDialogs.Shown.join(QLatin1Char('|')).toStdString();
  ASSERT_GE(read->SetupFileNames().size(), 2);
  // The missing line leaves SetupFile2 at index 1 when read back.
  EXPECT_EQ(read->SetupFileNames()[1], QStringLiteral("/s/b.stp"));

  written->SaveSetupFile(fileName, SetupFileWriteGroups);
  // The Name value with CR LF is left out of the setup file as well, and reading that file reports
  // nothing.
  EXPECT_FALSE(ReadFile(fileName).contains("Name=")) << ReadFile(fileName).constData();
  read->OpenSetupFile(fileName, SetupFileReadGroups);
  EXPECT_TRUE(FDialogs.Shown.isEmpty()) << FDialogs.Shown.join(QLatin1Char('|')).toStdString();
  for (TTestSetup* setup : {written.get(), read.get()})
    setup->SetSetupFileActionOnDestroy(sfaodNothing);
}

TEST_F(SetupFiles, ReadingRulesOfSetupFiles)
{
  auto setup = TSetup::CreateSetup<TTestSetup>();
  setup->AddItems();
  setup->SetSetupFileActionOnDestroy(sfaodNothing);
  // Without byte-order mark the file is Windows-1252: 80 is the euro sign.
  const QString fileName = Path(QStringLiteral("in.stp"));
  // Header and keys match ignoring case and surrounding blanks, blank lines are skipped, lines may
  // end in CR LF, LF or a bare CR, a setup file's Version value is not checked, and a value keeps
  // the blanks after its text.
  WriteFile(fileName, QByteArray("  [KELVARO]  \r\n"
                                 "  version  = anything\r\n"
                                 "\r\n"
                                 "   \t \r\n"
                                 "  name =\x80 x  \n"
                                 "STAYONTOP=1\r"
                                 "Count=11\r\n"
                                 "Unknown=1\r\n"
                                 "MainWindowPosition\r\n"
                                 "AutoSaveSetup=0\r\n"
                                 "Layout=9\r\n"));
  setup->OpenSetupFile(fileName, SetupFileReadGroups);
  EXPECT_EQ(setup->Name, QString::fromUtf8("\xE2\x82\xAC x  "));
  EXPECT_TRUE(setup->StayOnTop);
  // 11 is outside Count's range of -10 to 10, so the line is reported and Count stays 0.
  EXPECT_EQ(setup->Count, 0);
  EXPECT_EQ(setup->Layout, 9);
  EXPECT_TRUE(setup->AutoSaveSetup()) << "group 2 is not read from a setup file";
  // Each rejected line is reported with its text as read, after a CR: an out-of-range value, an
  // unknown key, a line without '=' and a key of a group not read all count as incorrect.
  EXPECT_EQ(FDialogs.Shown, (QStringList{
                              QStringLiteral("Error: Incorrect item in file:\rCount=11"),
                              QStringLiteral("Error: Incorrect item in file:\rUnknown=1"),
                              QStringLiteral("Error: Incorrect item in file:\rMainWindowPosition"),
                              QStringLiteral("Error: Incorrect item in file:\rAutoSaveSetup=0"),
                            }));
}

TEST_F(SetupFiles, SetupFileHeaderAndVersionLine)
{
  auto setup = TSetup::CreateSetup<TTestSetup>();
  setup->AddItems();
  setup->SetSetupFileActionOnDestroy(sfaodNothing);
  const QString fileName = Path(QStringLiteral("in.dsk"));

  // Unlike the main setup file, a setup file takes only the bracketed title as header: the
  // program's base name, a bare title, an empty line and trailing text are all rejected.
  for (const QByteArray& header : {QByteArray("[kelvaro64]"), QByteArray("Kelvaro"), QByteArray(""), QByteArray("[Kelvaro] x")}) {
    WriteFile(fileName, header + "\r\nVersion=1.2.3\r\nMainWindowPosition=1,2\r\n");
    try {
      setup->OpenSetupFile(fileName, DesktopFileReadGroups);
      ADD_FAILURE() << "header accepted: " << header.constData();
    } catch (const EError& e) {
      EXPECT_EQ(e.Message(), QStringLiteral("Error: File has invalid header"));
    }
    // A bad header throws before any item is read.
    EXPECT_EQ(setup->Position, QPoint()) << "nothing read";
  }
  WriteFile(fileName, QByteArray());
  // An empty file throws EError and a missing one EInOutError, and neither shows a message from
  // OpenSetupFile.
  EXPECT_THROW(setup->OpenSetupFile(fileName, DesktopFileReadGroups), EError);
  EXPECT_THROW(setup->OpenSetupFile(Path(QStringLiteral("missing.dsk")), DesktopFileReadGroups), EInOutError);
  EXPECT_TRUE(FDialogs.Shown.isEmpty());

  // Without Version on the second line that line is reported and reading goes on, so of the two
  // positions the later one wins.
  WriteFile(fileName, "[Kelvaro]\r\nMainWindowPosition=1,2\r\nMainWindowPosition=3,4\r\n");
  setup->OpenSetupFile(fileName, DesktopFileReadGroups);
  EXPECT_EQ(FDialogs.Shown, QStringList{QStringLiteral("Error: Version expected in file:\rMainWindowPosition=1,2")});
  EXPECT_EQ(setup->Position, QPoint(3, 4)) << "reading goes on after line 2";

  FDialogs.Shown.clear();
  WriteFile(fileName, "[Kelvaro]\r\n");
  setup->OpenSetupFile(fileName, DesktopFileReadGroups);
  // At end of file the missing Version line is reported with an empty text.
  EXPECT_EQ(FDialogs.Shown, QStringList{QStringLiteral("Error: Version expected in file:\r")});
}

TEST_F(SetupFiles, HostileContentGivesTheDocumentedMessages)
{
  auto setup = TSetup::CreateSetup<TTestSetup>();
  setup->AddItems();
  setup->SetSetupFileActionOnDestroy(sfaodNothing);
  // A 10 MiB value for one known and one unknown key must be neither cut short nor stop the
  // reading.
  const QByteArray longValue(10 * 1024 * 1024, 'x');
  const QString fileName = Path(QStringLiteral("hostile.stp"));
  WriteFile(fileName, "\xEF\xBB\xBF[Kelvaro]\r\nVersion=1.2.3\r\n"
                      "Name=" + longValue + "\r\n"
                      "Gone=" + longValue + "\r\n"
                      "Color=\xC3\x28\xFF\r\n" // invalid UTF-8
                      "Count=1\r\nCount=2\r\n"
                      "Name\xC3=1\r\n");
  // Invalid UTF-8 in a value or in a key makes that line incorrect, but reading goes on with the
  // lines after it.
  setup->OpenSetupFile(fileName, SetupFileReadGroups);
  EXPECT_EQ(setup->Name.size(), longValue.size());
  EXPECT_EQ(setup->Count, 2) << "the last of duplicate keys wins";
  // Exactly three reports: the unknown key, the bad colour and the bad key; the duplicate Count
  // lines are not reported.
  ASSERT_EQ(FDialogs.Shown.size(), 3);
  EXPECT_EQ(FDialogs.Shown[0], QStringLiteral("Error: Incorrect item in file:\rGone=") + QString::fromLatin1(longValue));
  EXPECT_TRUE(FDialogs.Shown[1].startsWith(QStringLiteral("Error: Incorrect item in file:\rColor=")));
  EXPECT_TRUE(FDialogs.Shown[2].startsWith(QStringLiteral("Error: Incorrect item in file:\rName")));
}

TEST_F(SetupFiles, FailedWriteLeavesTheOldFile)
{
  auto setup = TSetup::CreateSetup<TTestSetup>();
  setup->AddItems();
  setup->SetSetupFileActionOnDestroy(sfaodNothing);
  // 256 Ki characters make the file far bigger than the 16 KiB limit set below.
  setup->Name = QString(256 * 1024, QLatin1Char('x'));
  const QString fileName = FProgramDir + QStringLiteral("keep.stp");
  WriteFile(fileName, "old setup");

  // A file size limit makes the file system refuse the write, also for root.
  struct TFileSizeLimit {
    rlimit Old{};
    void (*OldHandler)(int) = nullptr;
    TFileSizeLimit()
    {
      getrlimit(RLIMIT_FSIZE, &Old);
      rlimit small = Old;
      small.rlim_cur = 16 * 1024;
      // With SIGXFSZ ignored, a write past the limit fails with an error instead of ending the
      // process.
      OldHandler = std::signal(SIGXFSZ, SIG_IGN);
      setrlimit(RLIMIT_FSIZE, &small);
    }
    ~TFileSizeLimit()
    {
      setrlimit(RLIMIT_FSIZE, &Old);
      std::signal(SIGXFSZ, OldHandler);
    }
  };
  {
    TFileSizeLimit limit;
    EXPECT_THROW(setup->SaveSetupFile(fileName, SetupFileWriteGroups), EInOutError);
  }
  // The old contents must survive and no other file may remain in the folder after the failed
  // save.
  EXPECT_EQ(ReadFile(fileName), QByteArray("old setup"));
  EXPECT_EQ(QDir(FProgramDir).entryList(QDir::Files), QStringList{QStringLiteral("keep.stp")}) << "temporary file left";

  // A save into a folder that does not exist also fails with EInOutError.
  EXPECT_THROW(setup->SaveSetupFile(FProgramDir + QStringLiteral("no/such/folder.stp"), SetupFileWriteGroups), EInOutError);
}

// --- The main setup file ----------------------------------------------------------------------

TEST_F(SetupFiles, FirstRun)
{
  // No main setup file exists, so Install shows the first-run info and reads nothing.
  auto setup = Installed();
  EXPECT_EQ(FDialogs.Shown, QStringList{QStringLiteral(
                              "Info: Apparently this program has not been run before,\rbecause it cannot find its main "
                              "setup file.\r\rThe program will use its default setup.")});
  EXPECT_FALSE(setup->IniFileOpened());
  EXPECT_FALSE(setup->StpFileOpened());
  EXPECT_TRUE(setup->BareProductVersionChanged());
  // With no main setup file read, the file version is 0, which counts as a changed version.
  EXPECT_EQ(setup->IniFileVersion(), TVersion(0));
  setup->StartupUpdateCheck();
  // On a first run the start-up check opens the update dialog instead of the silent check.
  EXPECT_EQ(setup->UpdateCalls, QStringList{QStringLiteral("dialog")});

  setup->SaveOnDestroy();
  // The saved main setup file names the default setup file and holds the defaults.
  EXPECT_EQ(ReadFile(Ini()), Utf8Lines(QStringList{QStringLiteral("[Kelvaro]"), QStringLiteral("Version=1.2.3"),
                                                   QStringLiteral("SetupFile=") + Stp()} +
                                       mainFileDefaults));
}

TEST_F(SetupFiles, UnreadableMainSetupFileKeepsTheDefaults)
{
  struct Case {
    QByteArray Contents;
    const char* Shown;
  };
  // An empty file, one with only a byte-order mark, a wrong header and a missing header each give
  // one error and the default setup; the StayOnTop=1 after the wrong header is not read.
  const Case cases[] = {
    {QByteArray(), "Error: Empty main setup file.\rKelvaro will use its default setup."},
    {QByteArray("\xEF\xBB\xBF"), "Error: Empty main setup file.\rKelvaro will use its default setup."},
    {QByteArray("[Other]\r\nVersion=1.2.3\r\nStayOnTop=1\r\n"), "Error: Main setup file has invalid header.\rKelvaro will use its default setup."},
    {QByteArray("\r\nVersion=1.2.3\r\n"), "Error: Main setup file has invalid header.\rKelvaro will use its default setup."},
  };
  for (const Case& c : cases) {
    FDialogs.Shown.clear();
    WriteFile(Ini(), c.Contents);
    auto setup = Installed();
    EXPECT_EQ(FDialogs.Shown, QStringList{QString::fromUtf8(c.Shown)});
    EXPECT_FALSE(setup->IniFileOpened());
    EXPECT_FALSE(setup->StayOnTop);
    setup->SetSetupFileActionOnDestroy(sfaodNothing);
  }
}

TEST_F(SetupFiles, MainSetupFileHeaderMayNameTheProgramFile)
{
  // The main setup file also accepts the program's base name as header, in any case and with
  // surrounding blanks.
  for (const char* header : {"[Kelvaro]", "[kelvaro64]", " [KELVARO64] "}) {
    FDialogs.Shown.clear();
    WriteFile(Ini(), QByteArray(header) + "\r\nVersion=1.2.3\r\nUpdateFrequency=12\r\n");
    auto setup = Installed();
    EXPECT_TRUE(FDialogs.Shown.isEmpty()) << header;
    EXPECT_TRUE(setup->IniFileOpened()) << header;
    EXPECT_FALSE(setup->BareProductVersionChanged()) << header;
    EXPECT_EQ(setup->IniFileVersion(), MakeVersion(1, 2, 3, 0));
    EXPECT_EQ(setup->UpdateFrequency(), 12) << header;
    setup->SetSetupFileActionOnDestroy(sfaodNothing);
  }
}

TEST_F(SetupFiles, OtherVersionDropsBadLinesSilently)
{
  // Version 1.0 differs from 1.2.3, so the user gets one info and the incorrect lines, an unknown
  // key, an out-of-range frequency and a line without '=', are dropped without a report; the later
  // valid frequency 9 is kept.
  WriteFile(Ini(), Utf8Lines({QStringLiteral("[Kelvaro]"), QStringLiteral("Version=1.0"), QStringLiteral("Gone=1"),
                              QStringLiteral("UpdateFrequency=100"), QStringLiteral("UpdateFrequency=9"),
                              QStringLiteral("stayontop=1"), QStringLiteral("Also gone")}));
  auto setup = Installed();
  EXPECT_EQ(FDialogs.Shown, QStringList{QStringLiteral(
                              "Info: Setup file version (1.0.0) does not match program version (1.2.3).\r(This is "
                              "normal if you have just installed a new program version.)")});
  EXPECT_TRUE(setup->BareProductVersionChanged());
  EXPECT_TRUE(setup->IniFileOpened());
  EXPECT_EQ(setup->IniFileVersion(), MakeVersion(1, 0, 0, 0));
  EXPECT_EQ(setup->UpdateFrequency(), 9);
  EXPECT_TRUE(setup->StayOnTop) << "the main setup file reaches items of every group";
  setup->SetSetupFileActionOnDestroy(sfaodNothing);
}

TEST_F(SetupFiles, SameVersionReportsEachBadLine)
{
  // With the program's version each incorrect line after Version is reported with its untrimmed
  // text, and a second Version line with a bad value counts as an incorrect item.
  WriteFile(Ini(), Utf8Lines({QStringLiteral("[Kelvaro]"), QStringLiteral("Before=1"), QStringLiteral("Version= 1.2.3 "),
                              QStringLiteral("Gone=1"), QStringLiteral("  UpdateLastCheck=-2"), QStringLiteral("UpdateLastCheck=-1"),
                              QStringLiteral("Version=x")}));
  auto setup = Installed();
  EXPECT_EQ(FDialogs.Shown, (QStringList{
                              QStringLiteral("Error: Incorrect item in main setup file:\rGone=1"),
                              QStringLiteral("Error: Incorrect item in main setup file:\r  UpdateLastCheck=-2"),
                              QStringLiteral("Error: Incorrect item in main setup file:\rVersion=x"),
                            }))
    << "a line before the Version line is dropped silently";
  // Version= 1.2.3 with blanks around the value still matches the program version.
  EXPECT_FALSE(setup->BareProductVersionChanged());
  setup->SetSetupFileActionOnDestroy(sfaodNothing);
}

TEST_F(SetupFiles, ProgramWideKeysKeepTheirRanges)
{
  struct Case {
    const char* Line;
    const char* Written; // the key's line in the main setup file saved afterwards
  };
  // The program-wide keys keep their ranges: frequency 1 to 99, stage 0 to 3, last check from -1
  // upwards, flags 0 or 1; a rejected line is reported and its default is what gets saved.
  const Case cases[] = {
    {"UpdateFrequency=1", "UpdateFrequency=1"},
    {"UpdateFrequency=99", "UpdateFrequency=99"},
    {"UpdateFrequency=0", nullptr},
    {"UpdateFrequency=100", nullptr},
    {"UpdateMinDevelopmentStage=3", "UpdateMinDevelopmentStage=3"},
    {"UpdateMinDevelopmentStage=4", nullptr},
    {"UpdateLastCheck=-1", "UpdateLastCheck=-1"},
    {"UpdateLastCheck=9223372036854775807", "UpdateLastCheck=9223372036854775807"},
    {"UpdateLastCheck=-2", nullptr},
    {"AutoSaveSetup=0", "AutoSaveSetup=0"},
    {"AutoSaveSetup=2", nullptr},
    {"UpdateAutoCheck=0", "UpdateAutoCheck=0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Line);
    FDialogs.Shown.clear();
    const QString line = QString::fromLatin1(c.Line);
    WriteFile(Ini(), Utf8Lines({QStringLiteral("[Kelvaro]"), QStringLiteral("Version=1.2.3"), line}));
    auto setup = Installed();
    setup->SetSetupFileActionOnDestroy(sfaodNothing);
    // SaveOnDestroy writes the main setup file even with sfaodNothing, so the saved line shows
    // what was read.
    setup->SaveOnDestroy();
    if (c.Written) {
      EXPECT_TRUE(FDialogs.Shown.isEmpty()) << FDialogs.Shown.join(QLatin1Char('|')).toStdString();
      EXPECT_TRUE(ReadFile(Ini()).contains("\r\n" + QByteArray(c.Written) + "\r\n"));
    } else {
      EXPECT_EQ(FDialogs.Shown, QStringList{QStringLiteral("Error: Incorrect item in main setup file:\r") + line});
      // The key up to and including '=', for example UpdateFrequency= from UpdateFrequency=0,
      // finds its default line in mainFileDefaults.
      const QString key = line.left(line.indexOf(QLatin1Char('=')) + 1);
      const auto isKeyLine = [&key](const QString& ADefault) { return ADefault.startsWith(key); };
      const auto fallback = std::find_if(mainFileDefaults.begin(), mainFileDefaults.end(), isKeyLine);
      ASSERT_NE(fallback, mainFileDefaults.end());
      EXPECT_TRUE(ReadFile(Ini()).contains("\r\n" + fallback->toUtf8() + "\r\n")) << "the default stays";
    }
  }
}

TEST_F(SetupFiles, SetupFileLineDecidesWhichSetupFileIsRead)
{
  const QString other = Path(QStringLiteral("other.stp"));
  // The two setup files differ only in Count, which shows which one was read.
  WriteFile(other, Utf8Lines({QStringLiteral("[Kelvaro]"), QStringLiteral("Version=1.2.3"), QStringLiteral("Count=3")}));
  WriteFile(Stp(), Utf8Lines({QStringLiteral("[Kelvaro]"), QStringLiteral("Version=1.2.3"), QStringLiteral("Count=4")}));

  {
    WriteFile(Ini(), Utf8Lines({QStringLiteral("[Kelvaro]"), QStringLiteral("Version=1.2.3"), QStringLiteral("SetupFile=") + other}));
    auto setup = Installed();
    EXPECT_EQ(setup->Count, 3);
    EXPECT_TRUE(setup->StpFileOpened());
    // The file that was read becomes the only entry of the reopen list.
    EXPECT_EQ(setup->SetupFileNames(), QStringList{other});
    setup->SetSetupFileActionOnDestroy(sfaodNothing);
  }
  {
    // No SetupFile line: the default setup file; it counts as opened even without it.
    WriteFile(Ini(), Utf8Lines({QStringLiteral("[Kelvaro]"), QStringLiteral("Version=1.2.3")}));
    auto setup = Installed();
    EXPECT_EQ(setup->Count, 4);
    QFile::remove(Stp());
    auto withoutFile = Installed();
    EXPECT_TRUE(withoutFile->StpFileOpened());
    // With the default file removed, Count keeps its start value 0.
    EXPECT_EQ(withoutFile->Count, 0);
    for (TTestSetup* s : {setup.get(), withoutFile.get()})
      s->SetSetupFileActionOnDestroy(sfaodNothing);
  }
  {
    // An empty SetupFile: no setup file read now, none saved at the end.
    WriteFile(Ini(), Utf8Lines({QStringLiteral("[Kelvaro]"), QStringLiteral("Version=1.2.3"), QStringLiteral("SetupFile=")}));
    auto setup = Installed();
    EXPECT_FALSE(setup->StpFileOpened());
    EXPECT_EQ(setup->SetupFileName(), QString());
    setup->SaveOnDestroy();
    EXPECT_FALSE(QFile::exists(Stp()));
    // The saved main setup file keeps the empty SetupFile line.
    EXPECT_TRUE(ReadFile(Ini()).contains("\r\nSetupFile=\r\n"));
  }
  EXPECT_TRUE(FDialogs.Shown.isEmpty()) << FDialogs.Shown.join(QLatin1Char('|')).toStdString();
}

TEST_F(SetupFiles, OldMainSetupFileMovesToTheDataFolder)
{
  // A user key file naming the program folder moves the data folder below the config home, while
  // the main setup file still lies in the program folder.
  WriteFile(Path(QStringLiteral("home/.config/Fernhollow/Kelvaro.conf")), ("InstallDir=" + FProgramDir).toUtf8());
  const QString dataDir = Path(QStringLiteral("home/.config/Fernhollow/Kelvaro/"));
  WriteFile(Ini(), Utf8Lines({QStringLiteral("[Kelvaro]"), QStringLiteral("Version=1.2.3"), QStringLiteral("UpdateFrequency=5")}));
  {
    auto setup = Installed();
    EXPECT_EQ(setup->IniFileName(), dataDir + QStringLiteral("kelvaro64.ini"));
    EXPECT_EQ(setup->UpdateFrequency(), 5);
    // Install moves the old main setup file instead of copying it.
    EXPECT_FALSE(QFile::exists(Ini()));
    EXPECT_TRUE(QFile::exists(setup->IniFileName()));
    setup->SetSetupFileActionOnDestroy(sfaodNothing);
    setup->SaveOnDestroy();
    // The moved file is removed so that the second part starts with only the old file.
    QFile::remove(setup->IniFileName());
  }
  EXPECT_TRUE(FDialogs.Shown.isEmpty());

  // A folder in the way of the new name: the old file is read where it is.
  WriteFile(Ini(), Utf8Lines({QStringLiteral("[Kelvaro]"), QStringLiteral("Version=1.2.3"), QStringLiteral("UpdateFrequency=6")}));
  // A folder with a subfolder at the new name makes the rename fail.
  ASSERT_TRUE(QDir().mkpath(dataDir + QStringLiteral("kelvaro64.ini/sub")));
  auto setup = Installed();
  // The failed rename gives one warning naming both paths, and the values are still read from the
  // old place.
  EXPECT_EQ(FDialogs.Shown, QStringList{QStringLiteral("Warning: Cannot rename ") + Ini() + QStringLiteral(" to ") + dataDir +
                                        QStringLiteral("kelvaro64.ini")});
  EXPECT_EQ(setup->UpdateFrequency(), 6);
  EXPECT_TRUE(setup->IniFileOpened());
  setup->SetSetupFileActionOnDestroy(sfaodNothing);
}

// A program folder that cannot be written: the files go to the user's data folder, a warning
// says so at each start, and the next start finds them there.
void ExpectFilesMoveToTheUserFolder(const QString& AProgramDir, const QString& AUserFolder, TScriptedUserDialogs& ADialogs)
{
  const QString warning = QStringLiteral("Warning: Cannot write to the program folder ") + AProgramDir +
                          QStringLiteral("\rKelvaro keeps its setup files in ") + AUserFolder;
  {
    auto setup = TSetup::CreateSetup<TTestSetup>(true);
    setup->SetArguments({QStringLiteral("kelvaro64")});
    setup->Install();
    EXPECT_EQ(setup->ApplicationDataDir(), AUserFolder);
    // The first start warns and then shows the first-run info, since the user folder holds no main
    // setup file yet.
    ASSERT_EQ(ADialogs.Shown.size(), 2);
    EXPECT_EQ(ADialogs.Shown[0], warning);
    EXPECT_TRUE(ADialogs.Shown[1].startsWith(QStringLiteral("Info: Apparently this program has not been run before")));
    setup->SetUpdateFrequency(9);
    setup->Name = QStringLiteral("kept");
    // Saving at the end must write all three files into the user folder.
    setup->SaveOnDestroy();
  }
  for (const char* ext : {".ini", ".mru", ".stp"})
    EXPECT_TRUE(QFileInfo(AUserFolder + QStringLiteral("kelvaro64") + QLatin1String(ext)).isFile()) << ext;

  ADialogs.Shown.clear();
  auto setup = TSetup::CreateSetup<TTestSetup>(true);
  setup->SetArguments({QStringLiteral("kelvaro64")});
  setup->Install();
  // The second start warns again but reads the main setup file and the setup file saved before.
  EXPECT_EQ(ADialogs.Shown, QStringList{warning});
  EXPECT_TRUE(setup->IniFileOpened());
  EXPECT_EQ(setup->UpdateFrequency(), 9);
  EXPECT_EQ(setup->Name, QStringLiteral("kept"));
  setup->SetSetupFileActionOnDestroy(sfaodNothing);
}

TEST_F(SetupFiles, ReadOnlyProgramFolderKeepsTheFilesInTheUserFolder)
{
  if (::geteuid() == 0)
    GTEST_SKIP() << "root writes into a read-only folder; the missing folder test covers the move";
  // Read and execute for the owner only, so the program folder can be listed but not written.
  ASSERT_TRUE(QFile::setPermissions(FProgramDir, QFile::ReadOwner | QFile::ExeOwner));
  ExpectFilesMoveToTheUserFolder(FProgramDir, Path(QStringLiteral("home/.local/share/Fernhollow/Kelvaro/")), FDialogs);
  EXPECT_TRUE(QDir(FProgramDir).entryList(QDir::Files).isEmpty());
  // Write permission is restored so that the temporary root can be removed.
  QFile::setPermissions(FProgramDir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

TEST_F(SetupFiles, MissingProgramFolderKeepsTheFilesInTheUserFolder)
{
  const QString programDir = Path(QStringLiteral("gone/"));
  // The program identity now points into a folder that does not exist.
  SetProgramIdentity(programDir + QStringLiteral("kelvaro64"));
  // These setups use UseLocalAppData, so the user folder lies below this data home.
  FEnvironment.Set("XDG_DATA_HOME", Path(QStringLiteral("data")));
  ExpectFilesMoveToTheUserFolder(programDir, Path(QStringLiteral("data/Fernhollow/Kelvaro/")), FDialogs);
  EXPECT_FALSE(QFileInfo::exists(programDir));

  // Installed (the key file names the folder): the usual place, nothing to say.
  FDialogs.Shown.clear();
  // The key file goes below the folder that SetUp put in XDG_CONFIG_DIRS and names the missing
  // program folder.
  WriteFile(Path(QStringLiteral("machine/Fernhollow/Kelvaro.conf")), ("InstallDir=" + programDir).toUtf8());
  auto setup = TSetup::CreateSetup<TTestSetup>(true);
  setup->SetArguments({QStringLiteral("kelvaro64")});
  setup->Install();
  EXPECT_EQ(setup->ApplicationDataDir(), Path(QStringLiteral("data/Fernhollow/Kelvaro/")));
  EXPECT_TRUE(FDialogs.Shown.isEmpty());
  setup->SetSetupFileActionOnDestroy(sfaodNothing);
}

// --- Install and the command line ---------------------------------------------------------------

TEST_F(SetupFiles, CommandLineSwitchNamesTheSetupFile)
{
  const QString a = Path(QStringLiteral("a.stp"));
  const QString b = Path(QStringLiteral("b.stp"));
  WriteFile(b, Utf8Lines({QStringLiteral("[Kelvaro]"), QStringLiteral("Version=1.2.3"), QStringLiteral("Count=2")}));
  struct Case {
    const char* What;
    QStringList Arguments;
    QString SetupFileName;
  };
  // Every /s or /S after argument 0 that has an argument after it sets the setup file name to that
  // argument, and the last one counts: in kelvaro64 /s /s a the first /s gives "/s" and the second
  // gives a.
  const Case cases[] = {
    {"last pair wins, upper case too", {QStringLiteral("kelvaro64"), QStringLiteral("/s"), a, QStringLiteral("/S"), b}, b},
    {"\"/s\" as the last argument", {QStringLiteral("kelvaro64"), QStringLiteral("x"), QStringLiteral("/s")}, Stp()},
    {"argument 0 is the program", {QStringLiteral("/s"), a}, Stp()},
    {"\"/s\" takes the next argument whatever it is", {QStringLiteral("kelvaro64"), QStringLiteral("/s"), QStringLiteral("/s"), a}, a},
    {"none", {QStringLiteral("kelvaro64")}, Stp()},
  };
  for (const Case& c : cases) {
    WriteFile(Ini(), Utf8Lines({QStringLiteral("[Kelvaro]"), QStringLiteral("Version=1.2.3")}));
    auto setup = Installed(c.Arguments);
    EXPECT_EQ(setup->SetupFileName(), c.SetupFileName) << c.What;
    // Only b.stp exists, with Count=2; a.stp and a setup file named /s do not, so Count stays 0
    // for them.
    EXPECT_EQ(setup->Count, c.SetupFileName == b ? 2 : 0) << c.What;
    setup->SetSetupFileActionOnDestroy(sfaodNothing);
  }
}

TEST_F(SetupFiles, InstallReadsTheReopenListBeforeTheSetupFile)
{
  WriteFile(Ini(), Utf8Lines({QStringLiteral("[Kelvaro]"), QStringLiteral("Version=1.2.3")}));
  // The reopen list's other Version does not silence its reports: Count is not in the reopen
  // list's read groups, so that line is reported.
  WriteFile(Mru(), Utf8Lines({QStringLiteral("[Kelvaro]"), QStringLiteral("Version=0.9"), QStringLiteral("SetupFile1=/x/one.stp"),
                              QStringLiteral("SetupFile2=") + Stp(), QStringLiteral("DesktopFile2=/d/two.dsk"),
                              QStringLiteral("Count=1")}));
  WriteFile(Stp(), Utf8Lines({QStringLiteral("[Kelvaro]"), QStringLiteral("Version=1.2.3"), QStringLiteral("Count=5")}));
  auto setup = Installed();
  EXPECT_EQ(FDialogs.Shown, QStringList{QStringLiteral("Error: Incorrect item in file:\rCount=1")});
  // Count 5 comes from the setup file, read after the reopen list.
  EXPECT_EQ(setup->Count, 5);
  // The setup file was SetupFile2 and is moved ahead of /x/one.stp.
  EXPECT_EQ(setup->SetupFileNames(), (QStringList{Stp(), QStringLiteral("/x/one.stp")})) << "the opened file moves to the top";
  // DesktopFile2 is read into index 1, with index 0 left empty.
  EXPECT_EQ(setup->DesktopFiles, (QStringList{QString(), QStringLiteral("/d/two.dsk")}));
  setup->SetSetupFileActionOnDestroy(sfaodNothing);
}

TEST_F(SetupFiles, UnreadableFilesAtInstallAreReportedAndTheRunGoesOn)
{
  WriteFile(Ini(), Utf8Lines({QStringLiteral("[Kelvaro]"), QStringLiteral("Version=1.2.3")}));
  WriteFile(Mru(), Utf8Lines({QStringLiteral("[Other]"), QStringLiteral("Version=1.2.3")}));
  const QByteArray foreignSetup = Utf8Lines({QStringLiteral("[Other]"), QStringLiteral("Count=5")});
  WriteFile(Stp(), foreignSetup);
  // This test's messages are expected in this local object.
  TScriptedUserDialogs dialogs;
  auto setup = TSetup::CreateSetup<TTestSetup>();
  // With no arguments at all the default setup file is used.
  setup->SetArguments({});
  setup->Install();
  // Each unreadable file gives one error with its name, and the setup file's adds that the default
  // setup is used.
  EXPECT_EQ(dialogs.Shown,
            (QStringList{QStringLiteral("Error: ") + Mru() + QStringLiteral("\rError: File has invalid header"),
                         QStringLiteral("Error: ") + Stp() +
                           QStringLiteral("\rError: File has invalid header\rKelvaro will use its default setup.")}));
  setup->SaveOnDestroy();
  // The file that is not this program's is never written over; the reopen list is rewritten.
  EXPECT_EQ(ReadFile(Stp()), foreignSetup);
  EXPECT_TRUE(ReadFile(Mru()).startsWith(Utf8Lines({QStringLiteral("[Kelvaro]")})));
  EXPECT_TRUE(ReadFile(Ini()).contains("SetupFile=" + Stp().toUtf8()));
}

// --- End of the run -----------------------------------------------------------------------------

TEST_F(SetupFiles, EndOfRunSavesSetupThenReopenListThenMainFile)
{
  auto setup = Installed();
  setup->Fill();
  // With auto-save on, the setup file is written at the end of the run.
  setup->SetAutoSaveSetup(true);
  setup->SaveOnDestroy();
  EXPECT_EQ(ReadFile(Stp()), Utf8Lines({QStringLiteral("[Kelvaro]"), QStringLiteral("Version=1.2.3"), QStringLiteral("Name= Bühne 1 "),
                                        QStringLiteral("Count=-7"), QStringLiteral("StayOnTop=1"), QStringLiteral("Color=00FF8000"),
                                        QStringLiteral("MainWindowPosition=-20,310"), QStringLiteral("Visible=1,0,1"),
                                        QStringLiteral("Layout=4000")}));
  // The setup file went to the top of the list before the list was saved.
  EXPECT_TRUE(ReadFile(Mru()).startsWith(Utf8Lines({QStringLiteral("[Kelvaro]"), QStringLiteral("Version=1.2.3"),
                                                    QStringLiteral("SetupFile1=") + Stp(), QStringLiteral("SetupFile2=/s/a.stp"),
                                                    QStringLiteral("SetupFile3=/s/b.stp"), QStringLiteral("SetupFile4=")})));
  EXPECT_EQ(ReadFile(Ini()), Utf8Lines({QStringLiteral("[Kelvaro]"), QStringLiteral("Version=1.2.3"), QStringLiteral("SetupFile=") + Stp(),
                                        QStringLiteral("AutoSaveSetup=1"), QStringLiteral("UpdateAutoCheck=1"),
                                        QStringLiteral("UpdateFrequency=7"), QStringLiteral("UpdateMinDevelopmentStage=2"),
                                        QStringLiteral("UpdateLastCheck=45000")}));

  // Once only.
  QFile::remove(Ini());
  // A second call writes nothing, so the removed main setup file stays missing.
  setup->SaveOnDestroy();
  EXPECT_FALSE(QFile::exists(Ini()));
}

TEST_F(SetupFiles, EndOfRunActions)
{
  const QByteArray userSetup = Utf8Lines({QStringLiteral("[Kelvaro]"), QStringLiteral("Version=1.2.3"), QStringLiteral("Count=5")});
  const QString other = Path(QStringLiteral("other.stp"));
  struct Case {
    const char* What;
    TSetupFileActionOnDestroy Action;
    bool AutoSave;
    bool DefaultFileLeft;
    bool OtherFileRewritten;
    QString SetupFileLine;
  };
  // sfaodSave rewrites the current setup file only with auto-save on, sfaodDefault deletes the
  // default setup file and names it again in the main setup file, and sfaodNothing leaves both
  // files alone; the reopen list and main setup file are written in every case.
  const Case cases[] = {
    {"save", sfaodSave, true, true, true, QStringLiteral("SetupFile=") + other},
    {"save, auto-save off", sfaodSave, false, true, false, QStringLiteral("SetupFile=") + other},
    {"default deletes the default file", sfaodDefault, true, false, false, QStringLiteral("SetupFile=") + Stp()},
    {"nothing", sfaodNothing, true, true, false, QStringLiteral("SetupFile=") + other},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    WriteFile(Stp(), userSetup);
    WriteFile(other, userSetup);
    auto setup = Installed();
    setup->SetSetupFileName(other);
    setup->SetSetupFileActionOnDestroy(c.Action);
    setup->SetAutoSaveSetup(c.AutoSave);
    // A changed value shows whether the setup file was rewritten.
    setup->Count = 9;
    setup->SaveOnDestroy();
    EXPECT_EQ(QFile::exists(Stp()), c.DefaultFileLeft);
    EXPECT_EQ(ReadFile(other) != userSetup, c.OtherFileRewritten);
    EXPECT_TRUE(ReadFile(Ini()).contains(c.SetupFileLine.toUtf8() + "\r\n"));
    EXPECT_TRUE(QFile::exists(Mru()));
  }
}

TEST_F(SetupFiles, InputOutputErrorEndsTheSavingQuietly)
{
  // A folder in the place of a file makes saving that file fail; the steps run in the order
  // setup file, reopen-list file, main setup file, and a failing one skips those after it.
  const QString files[] = {Stp(), Mru(), Ini()};
  for (int failing = 0; failing < 3; ++failing) {
    SCOPED_TRACE(failing);
    for (const QString& file : files) {
      QFile::remove(file);
      // Removes a file or a folder of each name left by the previous pass.
      QDir(file).removeRecursively();
    }
    auto setup = Installed();
    FDialogs.Shown.clear();
    // The folder is made after Install, so only the saving meets it.
    ASSERT_TRUE(QDir().mkpath(files[failing]));
    EXPECT_NO_THROW(setup->SaveOnDestroy());
    for (int step = 0; step < 3; ++step) {
      if (step != failing) {
        // Files of the steps before the failing one exist, those after it do not.
        EXPECT_EQ(QFileInfo(files[step]).isFile(), step < failing) << "step " << step;
      }
    }
    // The failure is not shown to the user.
    EXPECT_TRUE(FDialogs.Shown.isEmpty());
  }
}

namespace {
// An item whose GetValueStr always throws EError, so saving any file that writes the options group
// fails.
class TFailingItem : public TSetupString {
public:
  using TSetupString::TSetupString;
  QString GetValueStr() override { throw EError(QStringLiteral("window gone")); }
};
} // namespace

TEST_F(SetupFiles, OtherErrorsPassOnButNotFromTheDestructor)
{
  QString value;
  {
    auto setup = Installed();
    setup->AddNew<TFailingItem>(QStringLiteral("Failing"), SetupGroupOptions, &value);
    // An EError that is not an input or output error passes out of SaveOnDestroy before the setup
    // file or main setup file is written.
    EXPECT_THROW(setup->SaveOnDestroy(), EError);
    EXPECT_FALSE(QFile::exists(Stp()));
    EXPECT_FALSE(QFile::exists(Ini()));
  }
  FDialogs.Shown.clear();
  {
    // A plain TSetup saves from its own destructor, where the same error is shown to the user
    // instead of thrown.
    TSetup setup(TestIdentity());
    setup.FindApplicationDataDir();
    setup.AddItems();
    setup.AddNew<TFailingItem>(QStringLiteral("Failing"), SetupGroupOptions, &value);
  }
  EXPECT_EQ(FDialogs.Shown, QStringList{QStringLiteral("Error: Error: window gone")});
}

TEST_F(SetupFiles, DestructorSavesWhenNobodyDid)
{
  {
    // Without a later SaveOnDestroy call, destroying the setup saves all three files.
    auto setup = Installed();
    setup->SetUpdateFrequency(3);
  }
  EXPECT_TRUE(ReadFile(Ini()).contains("\r\nUpdateFrequency=3\r\n"));
  EXPECT_TRUE(QFile::exists(Mru()));
  EXPECT_TRUE(QFile::exists(Stp()));
}

// --- Start-up update check ----------------------------------------------------------------------

TEST_F(SetupFiles, StartupUpdateCheckDecision)
{
  WriteFile(Ini(), Utf8Lines({QStringLiteral("[Kelvaro]"), QStringLiteral("Version=1.2.3")}));
  struct Case {
    bool AutoCheck;
    int64_t Today;
    uint8_t Frequency;
    int64_t LastCheck;
    const char* Expected; // "" for none
  };
  // A silent check runs with auto check on when the last check is -1, or when today minus the last
  // check reaches the frequency: 100 - 70 = 30 runs it and 100 - 71 = 29 does not; with today at
  // -1 no check runs, even after a last check of -1000.
  const Case cases[] = {
    {true, 100, 30, 70, "silent"},
    {true, 100, 30, 71, ""},
    {true, 100, 30, -1, "silent"},
    {true, 0, 1, -1, "silent"},
    {true, -1, 1, -1000, ""},
    {false, 100, 30, -1, ""},
  };
  // The clock in place is saved here to be put back at the end.
  const TDayNumberClock previous = SetDayNumberClock(nullptr);
  for (const Case& c : cases) {
    auto setup = Installed();
    // The clock is set after Install, so only StartupUpdateCheck sees the case's day.
    SetDayNumberClock([&c] { return c.Today; });
    setup->SetUpdateAutoCheck(c.AutoCheck);
    setup->SetUpdateFrequency(c.Frequency);
    setup->SetUpdateLastCheck(c.LastCheck);
    setup->StartupUpdateCheck();
    const QStringList expected = *c.Expected ? QStringList{QString::fromLatin1(c.Expected)} : QStringList();
    EXPECT_EQ(setup->UpdateCalls, expected) << "today " << c.Today << ", last " << c.LastCheck;
    setup->SetSetupFileActionOnDestroy(sfaodNothing);
  }
  SetDayNumberClock(previous);
}

// --- Shell ---------------------------------------------------------------------------------------

TEST_F(SetupFiles, ShellOpenReportsFailures)
{
  struct TCall {
    QString File, Parameters, Directory;
  };
  std::vector<TCall> calls;
  TShellOpenResult next;
  // The replacement records every call and returns next, so each step chooses success or an error
  // code.
  const TShellOpenFunction previous =
    SetShellOpenFunction([&](const QString& AFile, const QString& AParameters, const QString& ADirectory) {
      calls.push_back({AFile, AParameters, ADirectory});
      return next;
    });
  TSetup setup(TestIdentity());

  next = {true, 0};
  setup.ShellOpenFile(QStringLiteral("/opt/kelvaro/Kelvaro Manual.pdf"), QStringLiteral("-x"));
  ASSERT_EQ(calls.size(), 1u);
  // The folder passed is the file's folder with its trailing slash, and a successful open shows
  // nothing.
  EXPECT_EQ(calls[0].Directory, QStringLiteral("/opt/kelvaro/"));
  EXPECT_EQ(calls[0].Parameters, QStringLiteral("-x"));
  EXPECT_TRUE(FDialogs.Shown.isEmpty());

  next = {false, 2};
  setup.ShellOpenFile(QStringLiteral("/a/b.pdf"), QString());
  next = {false, 99};
  setup.ShellOpenFile(QStringLiteral("b.pdf"), QString());
  // A bare file name gives an empty folder.
  EXPECT_EQ(calls.back().Directory, QString());
  next = {false, 5};
  setup.ShellOpenStr_ShowError(QStringLiteral("https://x.example/"));
  // A URL is passed without parameters, and its failure shows only the quoted text, with no
  // reason.
  EXPECT_EQ(calls.back().Parameters, QString());
  setup.OpenDonateUrl();
  EXPECT_EQ(calls.back().File, FernhollowUrl() + QStringLiteral("donate"));
  setup.OpenFernhollowUrl();
  EXPECT_EQ(calls.back().File, FernhollowUrl());

  SetShellOpenFunction(nullptr);
  // With no open function set, opening fails with the text of code 31.
  setup.ShellOpenFile(QStringLiteral("/a/c.pdf"), QString());
  SetShellOpenFunction(previous);

  // A failed file open shows its name and the reason text, or Error and the code when the table
  // has no text, as for 99.
  EXPECT_EQ(FDialogs.Shown, (QStringList{
                              QStringLiteral("Error: Cannot open /a/b.pdf\rFile not found"),
                              QStringLiteral("Error: Cannot open b.pdf\rError 99"),
                              QStringLiteral("Error: Cannot open \"https://x.example/\""),
                              QStringLiteral("Error: Cannot open \"") + FernhollowUrl() + QStringLiteral("donate\""),
                              QStringLiteral("Error: Cannot open \"") + FernhollowUrl() + QStringLiteral("\""),
                              QStringLiteral("Error: Cannot open /a/c.pdf\rNo application associated with the given file name extension"),
                            }));
}

TEST(ShellOpenErrorText, TableOfReasons)
{
  // Known codes give their text; 0, 4 and 33 are not in the table and give an empty text.
  const std::pair<int, const char*> cases[] = {
    {2, "File not found"}, {3, "Path not found"}, {5, "Access denied"}, {8, "Out of memory"},
    {26, "Sharing violation"}, {27, "Incomplete or invalid file name association"}, {28, "DDE time-out"},
    {29, "DDE failure"}, {30, "DDE busy"}, {31, "No application associated with the given file name extension"},
    {32, "DLL not found"}, {0, ""}, {4, ""}, {33, ""},
  };
  for (const auto& [code, text] : cases)
    EXPECT_EQ(ShellOpenErrorText(code), QString::fromLatin1(text)) << code;
}
