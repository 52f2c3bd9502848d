/*
 * Tests the program's setup over the virtual MIDI backend, with each test in its own temporary
 * folder. The tests cover which keys each setup file gets and in what order, the ranges of values
 * read back, MIDI-thru pairs, the pipe question, and files with a wrong header. ExpectedKeys
 * builds the full key table with a group for each key, and KeysOf filters it by group, so each
 * written file can be compared with it line by line. Each test makes a setup with CreateSetup,
 * calls Install, and then checks what the scripted dialogs showed or asked. TearDown destroys the
 * setup before the services and the program identity go, and it resets the process-wide monitor
 * options.
 */
#include "app/midi_setup.h"
#include "midi/services/virtual_midi_services.h"
#include "shell/errors.h"
#include "shell/program_identity.h"
#include "support/scripted_user_dialogs.h"
#include "support/setup_file_support.h"
#include "windows/monitor/monitor_options.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kelvaro;
using kelvaro::testing::TestIdentity;
using kelvaro::testing::TScriptedUserDialogs;

namespace {

// Every key of the program's setup files in the order of their lines, with its group.
struct TKeyRow {
  QString Key;
  // The group decides which files get the key, as FilesHoldEveryKeyInTableOrder checks: 1 goes
  // into all four files, 0 only into the setup file, 2 only into the main .ini, 3 into the setup
  // and desktop files, and 128 only into the reopen list.
  int Group;
};

// Keys are appended in the order the files write their lines, so a key that moves in the program's
// table fails the comparison.
std::vector<TKeyRow> ExpectedKeys()
{
  std::vector<TKeyRow> rows;
  auto add = [&](const QString& AKey, int AGroup) { rows.push_back({AKey, AGroup}); };
  // Adds a window's keys, all in group 3: Position always, Size only when ASize is set, and
  // Visible plus WindowState unless AVisible is false. For example, record("MidiInWindow", false)
  // gives MidiInWindowPosition, MidiInWindowVisible and MidiInWindowWindowState.
  auto record = [&](const QString& AName, bool ASize, bool AVisible = true) {
    add(AName + "Position", 3);
    if (ASize)
      add(AName + "Size", 3);
    if (AVisible) {
      add(AName + "Visible", 3);
      add(AName + "WindowState", 3);
    }
  };
  add("Version", 1);
  add("SetupFile", 2);
  // Ten numbered entries, SetupFile1 to SetupFile10, which belong only to the reopen list.
  for (int i = 1; i <= 10; ++i)
    add("SetupFile" + QString::number(i), 128);
  for (const char* key : {"AutoSaveSetup", "UpdateAutoCheck", "UpdateFrequency", "UpdateMinDevelopmentStage",
                          "UpdateLastCheck"})
    add(key, 2);
  add("OpenDir", 0);
  add("SaveDir", 0);
  // The main window keeps only its position: it has no size, visibility or window-state key.
  record("MainWindow", false, false);
  for (const char* key : {"StayOnTop", "StartupOpen", "ShowHint", "HintPause", "HintHidePause", "HintShortPause",
                          "HintMaxWidth", "KnobMouseMode", "KnobMousePixels", "TimerWindow", "TimerInterval",
                          "TimerResolution", "MidiThruDevices", "MidiInEnabledDevices", "MidiOutEnabledDevices"})
    add(key, 0);
  record("MidiInWindow", false);
  record("MidiOutWindow", false);
  record("MidiMessageWindow", true);
  for (const char* key :
       {"MidiMessageCapacity", "MidiMessageBufferOverflowProtocol", "MidiMessageScrollToNewMessage",
        "MidiMessageBiggestTimeUnit", "MidiMessageBase11", "MidiMessageHexPrefix11", "MidiMessageBase12",
        "MidiMessageHexPrefix12", "MidiMessageBase21", "MidiMessageHexPrefix21", "MidiMessageBase22",
        "MidiMessageHexPrefix22", "MidiMessageNote", "MidiMessageNoteAftertouch", "MidiMessageControlChange",
        "MidiMessageMode", "MidiMessageProgramChange", "MidiMessageChannelAftertouch", "MidiMessagePitchBend",
        "MidiMessageSysEx", "MidiMessageCommon", "MidiMessageRealTime"})
    add(key, 0);
  record("MidiSysExWindow", true);
  for (const char* key :
       {"MidiSysExDelay", "MidiSysExMidiPanel", "MidiSysExProbePanel", "MidiSysExToolbar", "MidiSysExFixedVertLine",
        "MidiSysExFixedHorzLine", "MidiSysExVertLine", "MidiSysExHorzLine", "MidiSysExHexLength",
        "MidiSysExShowDecimal", "MidiSysExShowHexadecimal", "MidiSysExShowBinary", "MidiSysExShowChar",
        "MidiSysExRowSelect", "MidiSysExScrollToNewMessage", "MidiSysExHighlightColor",
        "MidiSysExAutocorrectProbeChecksum", "MidiSysExAddProbeToList", "MidiSysExAutocorrectGridChecksum"})
    add(key, 0);
  for (int i = 1; i <= 10; ++i)
    add("MidiSysExFile" + QString::number(i), 128);
  for (int i = 1; i <= 10; ++i)
    add("MidiSysExProbeFile" + QString::number(i), 128);
  for (const char* key : {"MidiModeMessageButtons", "MidiControllerSize", "MidiControllersPerRow",
                          "MidiControllersVisible"})
    add(key, 0);
  record("MidiControlWindow", true);
  for (const char* key : {"MidiKeyboardTopNoteOnVelocity", "MidiKeyboardBottomNoteOnVelocity",
                          "MidiKeyboardNoteOffAsNoteOn", "MidiKeyboardTopNoteOffVelocity",
                          "MidiKeyboardBottomNoteOffVelocity"})
    add(key, 0);
  record("MidiKeyboardWindow", true);
  record("MidiNRPNWindow", false);
  record("MidiProgramChangeWindow", false);
  record("MidiSystemWindow", false);
  record("MidiDataCalculatorWindow", false);
  for (const char* key : {"MidiDataCalculatorShowBase2", "MidiDataCalculatorShowBase10",
                          "MidiDataCalculatorShowBase16", "MidiDataCalculatorMinBits"})
    add(key, 0);
  // There are four monitors; each has its input device in group 0 and its window and look keys in
  // group 3, as in MackieMonitor2SnapBuffer.
  for (int n = 1; n <= 4; ++n) {
    const QString prefix = "MackieMonitor" + QString::number(n);
    add(prefix + "MidiInDevice", 0);
    record(prefix + "Window", false);
    for (const char* key : {"StayOnTop", "CaptionSize", "FontName", "FontStyle", "FontSize", "Foreground",
                            "Background", "Legend", "AlphaBlend", "AlphaBlendValue", "ScreenSnap", "SnapBuffer"})
      add(prefix + key, 3);
  }
  add("MidiYokeCheck", 0);
  for (int i = 1; i <= 10; ++i)
    add("DesktopFile" + QString::number(i), 128);
  add("KeepDesktopFileIndexes", 0);
  return rows;
}

// Keeps, in table order, the keys whose group is one of AGroups; a row whose group is not listed
// is dropped.
QStringList KeysOf(const std::vector<TKeyRow>& ARows, std::initializer_list<int> AGroups)
{
  QStringList keys;
  for (const TKeyRow& row : ARows)
    if (std::find(AGroups.begin(), AGroups.end(), row.Group) != AGroups.end())
      keys << row.Key;
  return keys;
}

TVirtualMidiDevice Port(const QString& AName)
{
  TVirtualMidiDevice device;
  device.Name = AName;
  return device;
}

// The program identity points into a fresh temporary folder for each test, so the files one test
// writes never reach another.
class MidiSetupTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    ASSERT_TRUE(FDir.isValid());
    SetProgramIdentity(FDir.path() + QStringLiteral("/kelvaro"));
    // Two inputs and two outputs, none named as a pipe, so a first run asks nothing unless a test
    // calls UseDevices again.
    UseDevices({{Port("In A"), Port("In B")}, {Port("Out A"), Port("Out B")}});
  }
  void TearDown() override
  {
    // The setup goes before the services it uses are removed.
    DestroySetup();
    SetMidiServices(nullptr);
    ClearProgramIdentity();
    // The monitor options are process-wide and are filled from setup files; resetting them keeps
    // one test's values out of the next test.
    MidiMessageOptions() = TMidiMessageOptions();
  }
  void UseDevices(TVirtualMidiDeviceTable ATable)
  {
    SetMidiServices(std::make_unique<TVirtualMidiServices>(std::move(ATable)));
  }
  TMidiSetup& CreateSetup(const QStringList& AArguments = {})
  {
    Setup = TSetup::CreateSetup<TKelvaroSetup>(TestIdentity());
    Setup->SetArguments(QStringList{QStringLiteral("kelvaro")} + AArguments);
    SetSetup(Setup.get());
    return *Setup;
  }
  void DestroySetup()
  {
    Setup.reset();
    SetSetup(nullptr);
  }
  QString Path(const QString& AName) const { return FDir.path() + QLatin1Char('/') + AName; }
  void WriteFile(const QString& AName, const QStringList& ALines) { kelvaro::testing::WriteLines(Path(AName), ALines); }
  QStringList ReadLines(const QString& AName) { return kelvaro::testing::ReadLines(Path(AName)); }
  // Expects the [Kelvaro] header on the first line, then takes the text before the first '=' of
  // each later line.
  QStringList KeysInFile(const QString& AName)
  {
    QStringList keys;
    const QStringList lines = ReadLines(AName);
    EXPECT_EQ(lines.value(0), QStringLiteral("[Kelvaro]"));
    for (const QString& line : lines.mid(1))
      keys << line.section(QLatin1Char('='), 0, 0);
    return keys;
  }
  // Returns everything after the first '=' of the first line with that key, or <missing> when no
  // line has it, so an empty value stays distinct from an absent key.
  QString ValueInFile(const QString& AFile, const QString& AKey)
  {
    for (const QString& line : ReadLines(AFile))
      if (line.section(QLatin1Char('='), 0, 0) == AKey)
        return line.section(QLatin1Char('='), 1);
    return QStringLiteral("<missing>");
  }

  TScriptedUserDialogs Dialogs;
  std::unique_ptr<TMidiSetup> Setup;

private:
  QTemporaryDir FDir;
};

TEST_F(MidiSetupTest, FilesHoldEveryKeyInTableOrder)
{
  // No setup file exists yet, so Install shows the first-run box, and destroying the setup writes
  // every file with its defaults.
  CreateSetup().Install();
  // First run: the information box, no pipe question (there are no pipes).
  ASSERT_EQ(Dialogs.Shown.size(), 1);
  EXPECT_TRUE(Dialogs.Shown[0].startsWith(QStringLiteral("Info: Apparently this program has not been run before")));
  EXPECT_TRUE(Dialogs.Asked.isEmpty());
  // The desktop file is written with its own groups, and it is checked against groups 1 and 3
  // below.
  Setup->SaveSetupFile(Path(QStringLiteral("layout.dsk")), DesktopFileWriteGroups);
  DestroySetup();

  const std::vector<TKeyRow> rows = ExpectedKeys();
  QStringList setupFile = KeysOf(rows, {0, 1, 3});
  EXPECT_EQ(KeysInFile(QStringLiteral("kelvaro.stp")), setupFile);
  EXPECT_EQ(KeysInFile(QStringLiteral("kelvaro.ini")), KeysOf(rows, {1, 2}));
  EXPECT_EQ(KeysInFile(QStringLiteral("kelvaro.mru")), KeysOf(rows, {1, 128}));
  EXPECT_EQ(KeysInFile(QStringLiteral("layout.dsk")), KeysOf(rows, {1, 3}));

  // Defaults as written.
  const QString stp = QStringLiteral("kelvaro.stp");
  EXPECT_EQ(ValueInFile(stp, "TimerInterval"), "100");
  EXPECT_EQ(ValueInFile(stp, "TimerWindow"), "400");
  EXPECT_EQ(ValueInFile(stp, "MidiMessageCapacity"), "65536");
  EXPECT_EQ(ValueInFile(stp, "MidiMessageBase11"), "1");
  // The colour is written as eight hex digits; this is the same value as the highlight colour
  // default in TMidiSysExOptions.
  EXPECT_EQ(ValueInFile(stp, "MidiSysExHighlightColor"), "0000FFFF");
  EXPECT_EQ(ValueInFile(stp, "MackieMonitor3Background"), "000000FF");
  EXPECT_EQ(ValueInFile(stp, "MackieMonitor3FontName"), "Fixedsys");
  EXPECT_EQ(ValueInFile(stp, "MackieMonitor1MidiInDevice"), "");
  EXPECT_EQ(ValueInFile(stp, "HintMaxWidth"), "500");
  // Each entry is length:index/name; "0/In A" has 6 characters, so the two inputs give 6:0/In
  // A6:0/In B.
  EXPECT_EQ(ValueInFile(stp, "MidiInEnabledDevices"), "6:0/In A6:0/In B");
  QString visible = ValueInFile(stp, "MidiControllersVisible");
  // The controller visibility list holds 96 ones and ends with a 0 entry.
  EXPECT_EQ(visible.count(u'1'), 96);
  EXPECT_TRUE(visible.endsWith(QStringLiteral(",0")));
  EXPECT_TRUE(ValueInFile(QStringLiteral("kelvaro.ini"), "SetupFile").endsWith(QStringLiteral("/kelvaro.stp")));
}

TEST_F(MidiSetupTest, RangesOfKeys)
{
  struct TCase {
    const char* Line;
    bool Accepted;
  };
  // Each line is read from the /s file; an accepted line takes effect, and a refused one raises
  // one error naming that line. For example, capacity 0 and 65537 are refused while 65536 is
  // taken, and TimerInterval 5 is refused while 1000 is taken.
  const TCase cases[] = {
    {"MidiMessageCapacity=0", false},      {"MidiMessageCapacity=65537", false},
    {"MidiMessageCapacity=65536", true},   {"TimerInterval=5", false},
    {"TimerInterval=1000", true},          {"MidiControllersPerRow=0", false},
    {"MackieMonitor2SnapBuffer=101", false}, {"MackieMonitor2FontSize=-2147483648", true},
    {"MidiControllersVisible=1,0", false}, {"MackieMonitor1MidiInDevice=x/Port", false},
    {"MackieMonitor1MidiInDevice= 1/Port A ", true},
  };
  QStringList lines = {"[Kelvaro]", "Version=1.2.3"};
  for (const TCase& c : cases)
    lines << QString::fromLatin1(c.Line);
  WriteFile(QStringLiteral("ranges.stp"), lines);
  CreateSetup({QStringLiteral("/s"), Path(QStringLiteral("ranges.stp"))}).Install();
  // The first-run box comes first because no main setup file exists; the errors then follow in the
  // order of the lines.
  QStringList expected = {"Info: Apparently this program has not been run before,\rbecause it cannot find its main "
                          "setup file.\r\rThe program will use its default setup."};
  for (const TCase& c : cases)
    if (!c.Accepted)
      expected << QStringLiteral("Error: Incorrect item in file:\r") + QString::fromLatin1(c.Line);
  EXPECT_EQ(Dialogs.Shown, expected);
  // Only the accepted values stay: the refused lines left no trace.
  EXPECT_EQ(MidiMessageOptions().Capacity, 65536u);
  EXPECT_EQ(Setup->TimerInterval(), 1000);
  // The spaces around " 1/Port A " are trimmed, which gives index 1 and the name Port A.
  EXPECT_EQ(Setup->MackieMonitorSetups()[0].IndexedMidiInDeviceName, (TIndexedDeviceName{1, QStringLiteral("Port A")}));
}

TEST_F(MidiSetupTest, ThruPairsWithAbsentDevicesAreSkipped)
{
  // The pairs are In A→Out B, Gone A→Out A and In B→Out A. The pair with the absent Gone A is
  // dropped, and the table maps input index to output index: In A(0)→Out B(1) and In B(1)→Out A(0)
  // give {1, 0}.
  WriteFile(QStringLiteral("thru.stp"), {"[Kelvaro]", "Version=1.2.3",
                                         "MidiThruDevices=6:0/In A7:0/Out B8:0/Gone A7:0/Out A6:0/In B7:0/Out A"});
  TMidiSetup& setup = CreateSetup({QStringLiteral("/s"), Path(QStringLiteral("thru.stp"))});
  setup.Install();
  EXPECT_EQ(setup.MidiThruTable(), (std::vector<int>{1, 0}));
  // Writing the table back leaves out the skipped pair, keeps the order of the inputs and uses the
  // same length:index/name entries.
  EXPECT_EQ(TSetupMidiThruDeviceList::ThruTableToStr(setup.MidiThruTable(), setup.MidiInDevices(),
                                                     setup.MidiOutDevices()),
            QStringLiteral("6:0/In A7:0/Out B6:0/In B7:0/Out A"));

  // A malformed text changes nothing and is reported.
  Dialogs.Shown.clear();
  // An input with no output after it is malformed, so the whole value is refused and the table
  // keeps its earlier contents.
  WriteFile(QStringLiteral("bad.stp"), {"[Kelvaro]", "Version=1.2.3", "MidiThruDevices=6:0/In B"});
  setup.OpenSetupFile(Path(QStringLiteral("bad.stp")), SetupFileReadGroups);
  EXPECT_EQ(Dialogs.Shown, QStringList{"Error: Incorrect item in file:\rMidiThruDevices=6:0/In B"});
  EXPECT_EQ(setup.MidiThruTable(), (std::vector<int>{1, 0}));
}

TEST_F(MidiSetupTest, PipeQuestionOnlyWhenPipesExist)
{
  // The second input and the second output carry a pipe name, so Install asks whether to enable
  // pipe devices.
  UseDevices({{Port("In A"), Port("MIDI Yoke NT:  1")}, {Port("Out A"), Port("MIDI Yoke NT:  1")}});
  // Answering No leaves the pipes disabled and the other devices enabled.
  Dialogs.Answers = {TQuestionAnswer::No};
  TMidiSetup& setup = CreateSetup();
  setup.Install();
  ASSERT_EQ(Dialogs.Asked.size(), 1);
  EXPECT_EQ(Dialogs.Asked[0],
            QStringLiteral("Unless a MIDI device essential to Kelvaro is being routed through a MIDI pipe, it is better to "
                           "keep all MIDI pipe I/O devices disabled in Kelvaro for now.\r\rEnable all MIDI pipe I/O "
                           "devices in Kelvaro?"));
  // The question defaults to No and offers no Cancel.
  EXPECT_FALSE(Dialogs.DefaultYes[0]);
  EXPECT_FALSE(Dialogs.WithCancel[0]);
  EXPECT_EQ(setup.MidiInDevices().DevicesEnabled(), (std::vector<bool>{true, false}));
  EXPECT_EQ(setup.MidiOutDevices().DevicesEnabled(), (std::vector<bool>{true, false}));
  DestroySetup();

  // The next run reads its setup file and asks nothing.
  Dialogs.Shown.clear();
  Dialogs.Asked.clear();
  // The second run finds the setup file that DestroySetup wrote, so it shows no first-run box and
  // asks no question.
  CreateSetup().Install();
  EXPECT_TRUE(Dialogs.Asked.isEmpty());
  EXPECT_TRUE(Dialogs.Shown.isEmpty()) << Dialogs.Shown.join(u'|').toStdString();
  EXPECT_EQ(Setup->MidiInDevices().DevicesEnabled(), (std::vector<bool>{true, false}));
}

TEST_F(MidiSetupTest, UnreadableSetupFileIsReportedAndNeverOverwritten)
{
  // The file has a foreign header, so the setup falls back to its defaults, reports the error and
  // leaves the file as it was.
  WriteFile(QStringLiteral("foreign.stp"), {"[Another program]", "Secret=1"});
  CreateSetup({QStringLiteral("/s"), Path(QStringLiteral("foreign.stp"))}).Install();
  // Shown[0] is the first-run box, since no main .ini exists yet; Shown[1] is the header error.
  ASSERT_EQ(Dialogs.Shown.size(), 2);
  EXPECT_EQ(Dialogs.Shown[1], QStringLiteral("Error: ") + Path(QStringLiteral("foreign.stp")) +
                                 QStringLiteral("\rError: File has invalid header\rKelvaro will use its default setup."));
  EXPECT_FALSE(Setup->StpFileOpened());
  DestroySetup();
  EXPECT_EQ(ReadLines(QStringLiteral("foreign.stp")), (QStringList{"[Another program]", "Secret=1"}));
  // The main .ini names the default setup file, never the one that could not be read.
  EXPECT_TRUE(ValueInFile(QStringLiteral("kelvaro.ini"), "SetupFile").endsWith(QStringLiteral("/kelvaro.stp")));
}

TEST_F(MidiSetupTest, ReopenListWithWrongHeaderStartsEmpty)
{
  // A reopen list without the [Kelvaro] header is reported and not used; when the setup is
  // destroyed, the list is rewritten with the header and empty entries.
  WriteFile(QStringLiteral("kelvaro.mru"), {"<html>", "SetupFile1=/x.stp"});
  CreateSetup().Install();
  ASSERT_EQ(Dialogs.Shown.size(), 2);
  EXPECT_TRUE(Dialogs.Shown[1].endsWith(QStringLiteral("File has invalid header")));
  DestroySetup();
  EXPECT_EQ(ValueInFile(QStringLiteral("kelvaro.mru"), "SetupFile2"), "");
  EXPECT_EQ(ReadLines(QStringLiteral("kelvaro.mru")).value(0), QStringLiteral("[Kelvaro]"));
}

TEST_F(MidiSetupTest, IndexedDeviceNameTexts)
{
  struct TCase {
    const char* Text;
    bool Accepted;
    int Index;
    const char* Name;
    const char* Written;
  };
  // Text is index/name with the surrounding spaces trimmed and the split at the first slash, so
  // "Port/B" keeps its slash. Empty text gives index -1 and an empty name. A missing or
  // non-numeric index is refused, and the item keeps its previous value.
  const TCase cases[] = {
    {"1/Port A", true, 1, "Port A", "1/Port A"},
    {"  0/Port/B  ", true, 0, "Port/B", "0/Port/B"},
    {"", true, -1, "", ""},
    {"x/Port A", false, 7, "Kept", "7/Kept"},
    {"/Port A", false, 7, "Kept", "7/Kept"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    // Starting from 7/Kept shows that a refused text leaves both the index and the name unchanged.
    TIndexedDeviceName name{7, QStringLiteral("Kept")};
    TSetupIndexedDeviceName item(QStringLiteral("Device"), 0, &name);
    EXPECT_EQ(item.SetValueStr(QString::fromLatin1(c.Text)), c.Accepted);
    EXPECT_EQ(name.Index, c.Index);
    EXPECT_EQ(name.Name, QString::fromLatin1(c.Name));
    // The written text is the trimmed index/name form, so it equals the input only when no
    // trimming was needed.
    EXPECT_EQ(item.GetValueStr(), QString::fromLatin1(c.Written));
  }
}

} // namespace
