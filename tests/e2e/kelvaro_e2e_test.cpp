// The program as a user meets it: started under an X server of its own on the JACK server of the
// test script (JACK_DEFAULT_SERVER), driven by its keyboard accelerators, checked by its
// windows' captions, by what reaches the test's JACK ports and by the setup files it leaves.
//
// The test's JACK client exists before the program starts, so the program lists its ports as
// devices: "kelvaro-e2e:out" as an input device, "kelvaro-e2e:in" as an output device.

#include "jack_midi_probe.h"
#include "program_run.h"

#include <QCoreApplication>
#include <gtest/gtest.h>
#include <jack/jack.h>

#include <iostream>
#include <memory>

using namespace kelvaro::e2e;

namespace {

const QString MainWindowName = QStringLiteral("^Kelvaro$");

// The program's JACK client; its own ports are named "Kelvaro:in-N" and "Kelvaro:out-N".
const std::string ProgramClient = "Kelvaro";

// The value of AKey in a setup file's lines; a null string when the key is missing.
QString valueOf(const QStringList& ALines, const QString& AKey)
{
  for (const QString& line : ALines)
    if (line.startsWith(AKey + QLatin1Char('=')))
      return line.mid(AKey.size() + 1);
  return QString();
}

// How a device list names a device in the setup files: its indexed name, length-prefixed.
QString enabledDeviceEntry(const std::string& APortName)
{
  const QString indexed = QStringLiteral("0/") + QString::fromStdString(APortName);
  return QString::number(indexed.size()) + QLatin1Char(':') + indexed;
}

class KelvaroE2E : public testing::Test {
protected:
  void SetUp() override
  {
    try {
      Probe = std::make_unique<TJackMidiProbe>("kelvaro-e2e");
    } catch (const std::exception& e) {
      FAIL() << e.what() << "; scripts/test starts one for these tests";
    }
    Run = std::make_unique<TProgramRun>();
  }

  void TearDown() override
  {
    if (!HasFailure() || !Run)
      return;
    Run->KeepFolder();
    const QString screenshot = Run->Screenshot(QStringLiteral("failure"));
    std::cout << "Run folder kept: " << Run->Folder().toStdString() << '\n'
              << "Screenshot: " << (screenshot.isEmpty() ? std::string("(none)") : screenshot.toStdString()) << '\n'
              << "Program's error output:\n"
              << Run->ErrorOutput().toStdString() << std::endl;
  }

  // A setup with the test's ports enabled, for a start without the first-run dialogs (which
  // would otherwise enable every port).
  void WriteSetupFiles()
  {
    Run->WriteSetupFiles({QStringLiteral("MidiInEnabledDevices=") + enabledDeviceEntry(Probe->OutPortName()),
                          QStringLiteral("MidiOutEnabledDevices=") + enabledDeviceEntry(Probe->InPortName())});
  }

  // Waits for the main window of a start that shows no dialog first and gives it the keyboard.
  QString MainWindow()
  {
    const QString window = Run->WaitForMainWindow();
    EXPECT_FALSE(window.isEmpty()) << "no main window";
    if (!window.isEmpty()) {
      EXPECT_TRUE(Run->Focus(window));
    }
    return window;
  }

  // The files every end of a run leaves, with the devices the program saw on the server.
  void ExpectSetupFilesOfACleanExit()
  {
    for (const char* name : {"kelvaro.ini", "kelvaro.mru", "kelvaro.stp"}) {
      SCOPED_TRACE(name);
      const QStringList lines = Run->ProgramFileLines(QLatin1String(name));
      ASSERT_FALSE(lines.isEmpty()) << "missing or empty";
      EXPECT_EQ(lines.first(), QStringLiteral("[Kelvaro]"));
    }
    // Keys only the program writes, naming the setup file in use.
    const QString setupFileName = Run->ProgramDir() + QStringLiteral("kelvaro.stp");
    const QStringList ini = Run->ProgramFileLines(QStringLiteral("kelvaro.ini"));
    EXPECT_EQ(valueOf(ini, QStringLiteral("Version")), QStringLiteral(KELVARO_E2E_VERSION));
    EXPECT_EQ(valueOf(ini, QStringLiteral("SetupFile")), setupFileName);
    EXPECT_EQ(valueOf(Run->ProgramFileLines(QStringLiteral("kelvaro.mru")), QStringLiteral("SetupFile1")),
              setupFileName);
    const QStringList setup = Run->ProgramFileLines(QStringLiteral("kelvaro.stp"));
    EXPECT_EQ(valueOf(setup, QStringLiteral("TimerInterval")), QStringLiteral("100"));
    EXPECT_TRUE(valueOf(setup, QStringLiteral("MidiInEnabledDevices")).contains(enabledDeviceEntry(Probe->OutPortName())))
      << valueOf(setup, QStringLiteral("MidiInEnabledDevices")).toStdString();
    EXPECT_TRUE(valueOf(setup, QStringLiteral("MidiOutEnabledDevices")).contains(enabledDeviceEntry(Probe->InPortName())))
      << valueOf(setup, QStringLiteral("MidiOutEnabledDevices")).toStdString();
  }

  std::unique_ptr<TJackMidiProbe> Probe;
  std::unique_ptr<TProgramRun> Run;
};

} // namespace

TEST_F(KelvaroE2E, FirstStartShowsItsTwoDialogsAndExitSavesTheSetupFiles)
{
  Run->Start({QStringLiteral("--midi=jack")});

  // The first-run information box carries the program's title too, but is a dialog.
  const QString box = Run->WaitForWindow(MainWindowName, StartLimitMs);
  ASSERT_FALSE(box.isEmpty()) << "no first-run information box";
  EXPECT_EQ(Run->WindowType(box), QStringLiteral("DIALOG"));
  ASSERT_TRUE(Run->Focus(box));
  ASSERT_TRUE(Run->Key(QStringLiteral("Return")));
  ASSERT_TRUE(WaitUntil([&] { return !Run->Windows(MainWindowName).contains(box); }, WindowLimitMs))
    << "the information box stayed";

  const QString update = Run->WaitForWindow(QStringLiteral("^Check for update$"));
  ASSERT_FALSE(update.isEmpty()) << "no update dialog";
  ASSERT_TRUE(Run->Focus(update));
  ASSERT_TRUE(Run->Key(QStringLiteral("Escape")));
  ASSERT_TRUE(Run->WaitForNoWindow(QStringLiteral("^Check for update$")));

  ASSERT_FALSE(MainWindow().isEmpty());
  EXPECT_FALSE(Run->ProgramFileExists(QStringLiteral("kelvaro.ini"))) << "saved before the end of the run";
  ASSERT_TRUE(Run->Key(QStringLiteral("alt+x")));
  ASSERT_TRUE(Run->WaitForExit(ExitLimitMs)) << "still running after Alt+X";
  EXPECT_TRUE(Run->ExitedNormally());
  ExpectSetupFilesOfACleanExit();
}

TEST_F(KelvaroE2E, PreparedMainSetupFileSkipsTheDialogsAndTerminationSavesLikeExit)
{
  WriteSetupFiles();
  Run->Start({QStringLiteral("--midi=jack")});
  // Nobody answers a dialog here: the main window shows only when none came first.
  ASSERT_FALSE(MainWindow().isEmpty());
  EXPECT_TRUE(Run->Windows(QStringLiteral("^Check for update$")).isEmpty());

  Run->Terminate();
  ASSERT_TRUE(Run->WaitForExit(ExitLimitMs)) << "still running after SIGTERM";
  EXPECT_TRUE(Run->ExitedNormally());
  ExpectSetupFilesOfACleanExit();
  EXPECT_EQ(valueOf(Run->ProgramFileLines(QStringLiteral("kelvaro.ini")), QStringLiteral("UpdateAutoCheck")),
            QStringLiteral("0"));
}

TEST_F(KelvaroE2E, SendsNothingAtStartUp)
{
  WriteSetupFiles();
  Run->Start({QStringLiteral("--midi=jack")});
  ASSERT_FALSE(MainWindow().isEmpty());
  ASSERT_TRUE(Probe->ClientExists(ProgramClient)) << "the program is not on the JACK server";

  // Whatever any of the program's outputs carries reaches our input, for a few seconds of an
  // idle program (an absence has no event to wait for).
  const std::string programOutputs = "^" + ProgramClient + ":";
  WaitUntil(
    [&] {
      for (const std::string& port : Probe->Ports(programOutputs, JackPortIsOutput))
        EXPECT_TRUE(Probe->Connect(port, Probe->InPortName())) << port;
      return false;
    },
    3000);
  const std::vector<TJackMidiProbe::TEvent> received = Probe->Received();
  EXPECT_TRUE(received.empty()) << received.size() << " events, the first of " << received.front().Bytes.size()
                                << " bytes";

  // The recorder itself hears what reaches it.
  ASSERT_TRUE(Probe->Connect(Probe->OutPortName(), Probe->InPortName()));
  Probe->Send({0x90, 60, 100});
  ASSERT_TRUE(WaitUntil([&] { return Probe->ReceivedCount() > received.size(); }, WindowLimitMs));
  const TJackMidiProbe::TEvent echo = Probe->Received(received.size()).front();
  EXPECT_EQ(echo.Bytes, (std::vector<uint8_t>{0x90, 60, 100}));
}

TEST_F(KelvaroE2E, WindowListOpensFromTheViewMenuAndByItsShortcutAndEscapeClosesIt)
{
  WriteSetupFiles();
  Run->Start({QStringLiteral("--midi=jack")});
  const QString main = MainWindow();
  ASSERT_FALSE(main.isEmpty());
  const QString windowList = QStringLiteral("^Window list$");
  ASSERT_TRUE(Run->Windows(windowList).isEmpty());

  // "&View": its menu is a window of its own; "&Window list" is picked once it shows.
  const QStringList before = Run->AllWindows();
  ASSERT_TRUE(Run->Key(QStringLiteral("alt+v")));
  ASSERT_TRUE(WaitUntil([&] { return Run->AllWindows().size() > before.size(); }, WindowLimitMs))
    << "the View menu did not open";
  ASSERT_TRUE(Run->Key(QStringLiteral("w")));
  QString dialog = Run->WaitForWindow(windowList);
  ASSERT_FALSE(dialog.isEmpty()) << "no window list from the menu";
  ASSERT_TRUE(Run->Focus(dialog));
  ASSERT_TRUE(Run->Key(QStringLiteral("Escape")));
  ASSERT_TRUE(Run->WaitForNoWindow(windowList)) << "Escape left the window list open";

  ASSERT_TRUE(Run->Focus(main));
  ASSERT_TRUE(Run->Key(QStringLiteral("alt+0")));
  dialog = Run->WaitForWindow(windowList);
  ASSERT_FALSE(dialog.isEmpty()) << "no window list from Alt+0";
  ASSERT_TRUE(Run->Focus(dialog));
  ASSERT_TRUE(Run->Key(QStringLiteral("Escape")));
  ASSERT_TRUE(Run->WaitForNoWindow(windowList));

  // Still running and still answering its keys.
  ASSERT_TRUE(Run->Focus(main));
  ASSERT_TRUE(Run->Key(QStringLiteral("alt+x")));
  ASSERT_TRUE(Run->WaitForExit(ExitLimitMs));
  EXPECT_TRUE(Run->ExitedNormally());
}

int main(int argc, char** argv)
{
  // QProcess wants an application object; no event loop runs, every wait polls.
  QCoreApplication app(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
