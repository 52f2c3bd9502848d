// The program as a user meets it: started under an X server of its own on the JACK server of the
// test script (JACK_DEFAULT_SERVER), driven by its keyboard accelerators, checked by its
// windows' captions, by the colours its meters paint, by what reaches the test's JACK ports and
// by the setup files it leaves.
//
// The test's JACK client exists before the program starts, so the program lists its ports as
// devices: "kelvaro-e2e:out" as an input device, "kelvaro-e2e:in" as an output device. Failing
// devices come from the built-in ports and KELVARO_VIRTUAL_FAULTS.

#include "jack_midi_probe.h"
#include "program_run.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QImage>
#include <QProcessEnvironment>
#include <QThread>
#include <gtest/gtest.h>
#include <jack/jack.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <iostream>
#include <memory>
#include <thread>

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

// What a meter window's picture shows: its gauges from left to right (channels 1..16, SysEx,
// other messages) with the lit pixels of each, read from the colours the gauge paints.
struct TGaugeReading {
  std::vector<int> Lit;
  int Unlit = 0;
};

bool isLitColor(QRgb APixel)
{
  static const std::array<QRgb, 5> lit{qRgb(0, 255, 0), qRgb(192, 255, 0), qRgb(255, 255, 0), qRgb(255, 128, 0),
                                       qRgb(255, 0, 0)};
  return std::find(lit.begin(), lit.end(), qRgb(qRed(APixel), qGreen(APixel), qBlue(APixel))) != lit.end();
}

bool isUnlitColor(QRgb APixel)
{
  return qRgb(qRed(APixel), qGreen(APixel), qBlue(APixel)) == qRgb(128, 128, 128);
}

TGaugeReading readGauges(const QImage& AImage)
{
  TGaugeReading reading;
  const QImage image = AImage.convertToFormat(QImage::Format_RGB32);
  // The gauge panel: the rows that are black for at least half the window's width.
  std::vector<int> panelRows;
  for (int y = 0; y < image.height(); ++y) {
    int black = 0;
    for (int x = 0; x < image.width(); ++x)
      black += (image.pixel(x, y) & 0xFFFFFF) == 0;
    if (black * 2 >= image.width())
      panelRows.push_back(y);
  }
  // A gauge column holds a run of LED pixels taller than any label glyph, whose smoothed edges
  // may hit the unlit grey.
  constexpr int MinLedPixelsInColumn = 20;
  bool inGauge = false;
  for (int x = 0; x < image.width(); ++x) {
    int led = 0;
    int lit = 0;
    for (int y : panelRows) {
      const QRgb pixel = image.pixel(x, y);
      lit += isLitColor(pixel);
      led += isLitColor(pixel) || isUnlitColor(pixel);
    }
    const bool gaugeColumn = led >= MinLedPixelsInColumn;
    if (gaugeColumn && !inGauge)
      reading.Lit.push_back(0);
    if (gaugeColumn) {
      reading.Lit.back() += lit;
      reading.Unlit += led - lit;
    }
    inGauge = gaugeColumn;
  }
  return reading;
}

std::string describe(const TGaugeReading& AReading)
{
  std::string text = std::to_string(AReading.Lit.size()) + " gauges, lit pixels:";
  for (int lit : AReading.Lit)
    text += ' ' + std::to_string(lit);
  return text + ", unlit pixels: " + std::to_string(AReading.Unlit);
}

// Notes on channels 1, 2 and 10 at 200, 100 and 50 messages a second, from a thread of its own
// until it is destroyed; the only sender of the probe meanwhile.
class TNoteStream {
public:
  explicit TNoteStream(TJackMidiProbe& AProbe)
    : FThread([&AProbe](std::stop_token AStop) {
        for (unsigned tick = 0; !AStop.stop_requested(); ++tick) {
          for (const auto& [channel, every] : {std::pair{0, 1u}, std::pair{1, 2u}, std::pair{9, 4u}})
            // A queue that fills up (a stalled server) skips a beat rather than throw.
            if (tick % every == 0 && AProbe.PendingSends() < 64) {
              const uint8_t note = uint8_t(48 + channel + tick % 12);
              AProbe.Send({uint8_t(0x90 | channel), note, 100});
              AProbe.Send({uint8_t(0x80 | channel), note, 0});
            }
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
      })
  {
  }

private:
  std::jthread FThread;
};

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
    ReportFailedRun(*Run);
  }

  // A setup with the test's ports enabled, for a start without the first-run dialogs (which
  // would otherwise enable every port).
  void WriteSetupFiles()
  {
    Run->WriteSetupFiles({QStringLiteral("MidiInEnabledDevices=") + EnabledDeviceEntry(Probe->OutPortName()),
                          QStringLiteral("MidiOutEnabledDevices=") + EnabledDeviceEntry(Probe->InPortName())});
  }

  // Whether one of the program's ports is connected to APort (the program opened it as a device).
  bool ProgramConnectedTo(const std::string& APort) const
  {
    for (const std::string& port : Probe->Connections(APort))
      if (port.rfind(ProgramClient + ":", 0) == 0)
        return true;
    return false;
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
    EXPECT_TRUE(valueOf(setup, QStringLiteral("MidiInEnabledDevices")).contains(EnabledDeviceEntry(Probe->OutPortName())))
      << valueOf(setup, QStringLiteral("MidiInEnabledDevices")).toStdString();
    EXPECT_TRUE(valueOf(setup, QStringLiteral("MidiOutEnabledDevices")).contains(EnabledDeviceEntry(Probe->InPortName())))
      << valueOf(setup, QStringLiteral("MidiOutEnabledDevices")).toStdString();
  }

  // "&Options" → "MIDI &devices"; on its "Input" page the first input (ours, the only one) is
  // selected, and "&Thru output device" lists "[None]" and then our input as output device.
  void RouteThruToTheTestsInput(const QString& AMainWindow)
  {
    ASSERT_TRUE(Run->PickMenuEntry(QStringLiteral("alt+o"), QStringLiteral("d"))) << "no Options menu";
    const QString devicesName = QStringLiteral("^MIDI devices$");
    const QString devices = Run->WaitForWindow(devicesName);
    ASSERT_FALSE(devices.isEmpty()) << "no MIDI devices dialog";
    ASSERT_TRUE(Run->Focus(devices));
    ASSERT_TRUE(Run->Key(QStringLiteral("alt+t")));
    ASSERT_TRUE(Run->Key(QStringLiteral("Down")));
    ASSERT_TRUE(Run->Key(QStringLiteral("Return")));
    ASSERT_TRUE(Run->WaitForNoWindow(devicesName)) << "OK did not close the dialog";

    // The program applies OK before it reads its next key: once the window list answers Alt+0,
    // the devices are open again with thru on.
    ASSERT_TRUE(Run->Focus(AMainWindow));
    ASSERT_TRUE(Run->Key(QStringLiteral("alt+0")));
    const QString windowList = Run->WaitForWindow(QStringLiteral("^Window list$"));
    ASSERT_FALSE(windowList.isEmpty());
    ASSERT_TRUE(Run->Focus(windowList));
    ASSERT_TRUE(Run->Key(QStringLiteral("Escape")));
    ASSERT_TRUE(Run->WaitForNoWindow(QStringLiteral("^Window list$")));
    ASSERT_TRUE(ProgramConnectedTo(Probe->InPortName()) && ProgramConnectedTo(Probe->OutPortName()));
  }

  // Opens a meter window from "&View" with AEntryKey and shows ADeviceName in its "&Device" box,
  // picked by typing its name (the box lists every port of the server).
  QString OpenMeters(const QString& AMainWindow, const QString& AEntryKey, const QString& ACaption,
                     const std::string& ADeviceName)
  {
    EXPECT_TRUE(Run->Focus(AMainWindow));
    EXPECT_TRUE(Run->PickMenuEntry(QStringLiteral("alt+v"), AEntryKey)) << "no View menu";
    const QString window = Run->WaitForWindow(QLatin1Char('^') + ACaption + QLatin1Char('$'));
    EXPECT_FALSE(window.isEmpty()) << "no window " << ACaption.toStdString();
    if (window.isEmpty())
      return window;
    EXPECT_TRUE(Run->Focus(window));
    EXPECT_TRUE(Run->Key(QStringLiteral("alt+d")));
    EXPECT_TRUE(Run->Type(QString::fromStdString(ADeviceName)));
    return window;
  }

  // The gauges of AWindow as the X server shows them; empty when no picture came.
  TGaugeReading ReadGauges(const QString& AWindow, const QString& AName)
  {
    const QString fileName = Run->Folder() + QLatin1Char('/') + AName + QStringLiteral(".png");
    if (!Run->SaveImage(fileName, AWindow))
      return {};
    return readGauges(QImage(fileName));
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
  EXPECT_EQ(Run->ExitCode(), 0);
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
  EXPECT_EQ(Run->ExitCode(), 0);
  ExpectSetupFilesOfACleanExit();
  EXPECT_EQ(valueOf(Run->ProgramFileLines(QStringLiteral("kelvaro.ini")), QStringLiteral("UpdateAutoCheck")),
            QStringLiteral("0"));
}

TEST_F(KelvaroE2E, ToolWindowsOpenAtExitComeBackAtTheirPlacesOnTheNextStart)
{
  // Window record, View menu entry, caption, and where the test puts the window.
  struct TWindow {
    const char* Record;
    const char* Entry;
    const char* Caption;
    QPoint Place;
  };
  const TWindow windows[] = {
    {"MidiInWindow", "i", "MIDI input meters", {16, 120}},
    {"MidiOutWindow", "o", "MIDI output meters", {16, 520}},
    {"MidiMessageWindow", "m", "MIDI input messages", {520, 40}},
    {"MidiSysExWindow", "e", "MIDI System Exclusive messages", {560, 420}},
    {"MidiDataCalculatorWindow", "l", "MIDI data calculator", {300, 760}},
  };
  auto caption = [](const TWindow& AWindow) { return QStringLiteral("^%1$").arg(QLatin1String(AWindow.Caption)); };
  // Alt+X, and SIGTERM as the end of a session sends it.
  for (const bool terminate : {false, true}) {
    const char* way = terminate ? "SIGTERM" : "Alt+X";
    if (terminate) {
      // A fresh folder and X server; the last one goes first, so the two never overlap.
      Run.reset();
      Run = std::make_unique<TProgramRun>();
    }
    WriteSetupFiles();
    Run->Start({QStringLiteral("--midi=jack")});
    QString main = MainWindow();
    ASSERT_FALSE(main.isEmpty()) << way;
    for (const TWindow& window : windows) {
      ASSERT_TRUE(Run->Focus(main));
      ASSERT_TRUE(Run->PickMenuEntry(QStringLiteral("alt+v"), QLatin1String(window.Entry))) << window.Caption;
      const QString shown = Run->WaitForWindow(caption(window));
      ASSERT_FALSE(shown.isEmpty()) << way << ": no window " << window.Caption;
      ASSERT_TRUE(Run->MoveWindow(shown, window.Place.x(), window.Place.y())) << window.Caption;
    }
    ASSERT_TRUE(Run->Focus(main));
    if (terminate)
      Run->Terminate();
    else
      ASSERT_TRUE(Run->Key(QStringLiteral("alt+x")));
    ASSERT_TRUE(Run->WaitForExit(ExitLimitMs)) << way;
    EXPECT_EQ(Run->ExitCode(), 0) << way;

    const QStringList setup = Run->ProgramFileLines(QStringLiteral("kelvaro.stp"));
    for (const TWindow& window : windows) {
      const QString record = QLatin1String(window.Record);
      EXPECT_EQ(valueOf(setup, record + QStringLiteral("Visible")).toStdString(), "1") << way << ": " << window.Record;
      EXPECT_EQ(valueOf(setup, record + QStringLiteral("Position")).toStdString(),
                QStringLiteral("%1,%2").arg(window.Place.x()).arg(window.Place.y()).toStdString())
        << way << ": " << window.Record;
    }

    // The next start shows them again, where they were.
    Run->Start({QStringLiteral("--midi=jack")});
    main = MainWindow();
    ASSERT_FALSE(main.isEmpty()) << way;
    for (const TWindow& window : windows) {
      const QString shown = Run->WaitForWindow(caption(window));
      ASSERT_FALSE(shown.isEmpty()) << way << ": " << window.Caption << " did not come back";
      EXPECT_EQ(Run->WindowGeometry(shown).topLeft(), window.Place) << way << ": " << window.Caption;
    }
    const QByteArray screenshot = qgetenv("KELVARO_E2E_LAYOUT_SCREENSHOT");
    if (!screenshot.isEmpty()) {
      EXPECT_TRUE(Run->SaveImage(QString::fromLocal8Bit(screenshot)));
    }
    ASSERT_TRUE(Run->Focus(main));
    ASSERT_TRUE(Run->Key(QStringLiteral("alt+x")));
    ASSERT_TRUE(Run->WaitForExit(ExitLimitMs)) << way;
  }
}

TEST_F(KelvaroE2E, SendsNothingAtStartUp)
{
  WriteSetupFiles();
  Run->Start({QStringLiteral("--midi=jack")});
  ASSERT_FALSE(MainWindow().isEmpty());
  ASSERT_TRUE(Probe->ClientExists(ProgramClient)) << "the program is not on the JACK server";
  // It opened our input as its output device, so what it sends there reaches the recorder.
  ASSERT_TRUE(WaitUntil([&] { return ProgramConnectedTo(Probe->InPortName()); }, WindowLimitMs));

  // Whatever any of the program's outputs carries reaches our input, for a few seconds of an
  // idle program (an absence has no event to wait for).
  const std::string programOutputs = "^" + ProgramClient + ":";
  for (QDeadlineTimer observation(3000); !observation.hasExpired(); QThread::msleep(50))
    for (const std::string& port : Probe->Ports(programOutputs, JackPortIsOutput))
      EXPECT_TRUE(Probe->Connect(port, Probe->InPortName())) << port;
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

  ASSERT_TRUE(Run->PickMenuEntry(QStringLiteral("alt+v"), QStringLiteral("w"))) << "no View menu";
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
  EXPECT_EQ(Run->ExitCode(), 0);
}

TEST_F(KelvaroE2E, NoteRoutedThroughThruInTheDevicesDialogArrivesUnchanged)
{
  WriteSetupFiles();
  Run->Start({QStringLiteral("--midi=jack")});
  const QString main = MainWindow();
  ASSERT_FALSE(main.isEmpty());
  ASSERT_TRUE(WaitUntil([&] { return ProgramConnectedTo(Probe->InPortName()) && ProgramConnectedTo(Probe->OutPortName()); },
                        WindowLimitMs))
    << "the program did not open the test's ports";
  // Without thru this one stays in the program.
  Probe->Send({0x90, 61, 1});
  ASSERT_TRUE(WaitUntil([&] { return Probe->PendingSends() == 0; }, WindowLimitMs));

  RouteThruToTheTestsInput(main);
  if (HasFatalFailure())
    return;

  const std::vector<uint8_t> note = {0x90, 60, 100};
  Probe->Send(note);
  ASSERT_TRUE(WaitUntil([&] { return Probe->ReceivedCount() > 0; }, WindowLimitMs)) << "nothing came through";
  const std::vector<TJackMidiProbe::TEvent> received = Probe->Received();
  // The note sent before the routing would have come first.
  EXPECT_EQ(received.front().Bytes, note);

  ASSERT_TRUE(Run->Focus(main));
  ASSERT_TRUE(Run->Key(QStringLiteral("alt+x")));
  ASSERT_TRUE(Run->WaitForExit(ExitLimitMs));
  EXPECT_EQ(Run->ExitCode(), 0);
  EXPECT_EQ(Probe->Received().size(), 1u) << "more than the note came out";
  // The route is kept as input then output, by indexed names.
  EXPECT_EQ(valueOf(Run->ProgramFileLines(QStringLiteral("kelvaro.stp")), QStringLiteral("MidiThruDevices")),
            EnabledDeviceEntry(Probe->OutPortName()) + EnabledDeviceEntry(Probe->InPortName()));
}

TEST_F(KelvaroE2E, MetersLightOnTheChannelsOfTheTrafficAndFallBackWhenItStops)
{
  WriteSetupFiles();
  Run->Start({QStringLiteral("--midi=jack")});
  const QString main = MainWindow();
  ASSERT_FALSE(main.isEmpty());
  ASSERT_TRUE(WaitUntil([&] { return ProgramConnectedTo(Probe->InPortName()) && ProgramConnectedTo(Probe->OutPortName()); },
                        WindowLimitMs))
    << "the program did not open the test's ports";
  // Thru puts the input's traffic on the output meters too.
  RouteThruToTheTestsInput(main);
  if (HasFatalFailure())
    return;

  const QString inMeters = OpenMeters(main, QStringLiteral("i"), QStringLiteral("MIDI input meters"), Probe->OutPortName());
  ASSERT_FALSE(inMeters.isEmpty());
  const QString outMeters = OpenMeters(main, QStringLiteral("o"), QStringLiteral("MIDI output meters"), Probe->InPortName());
  ASSERT_FALSE(outMeters.isEmpty());
  // Side by side under the main window, so no window hides another's gauges from the pictures.
  const QRect mainPlace = Run->WindowGeometry(main);
  const QRect inPlace = Run->WindowGeometry(inMeters);
  ASSERT_TRUE(mainPlace.isValid() && inPlace.isValid());
  constexpr int Gap = 8;
  ASSERT_TRUE(Run->MoveWindow(main, Gap, Gap));
  ASSERT_TRUE(Run->MoveWindow(inMeters, Gap, Gap + mainPlace.height() + Gap));
  ASSERT_TRUE(Run->MoveWindow(outMeters, Gap + inPlace.width() + Gap, Gap + mainPlace.height() + Gap));

  constexpr size_t GaugeCount = 18;
  // Channels 1, 2 and 10, counted from 0.
  const std::vector<size_t> trafficGauges{0, 1, 9};
  const auto dark = [&](const TGaugeReading& AReading) {
    return AReading.Lit.size() == GaugeCount && size_t(std::count(AReading.Lit.begin(), AReading.Lit.end(), 0)) == GaugeCount;
  };
  const auto lightsTraffic = [&](const TGaugeReading& AReading) {
    if (AReading.Lit.size() != GaugeCount)
      return false;
    for (size_t gauge : trafficGauges)
      if (AReading.Lit[gauge] == 0)
        return false;
    return true;
  };

  // Before any traffic every LED of both windows is grey.
  for (const QString& window : {inMeters, outMeters}) {
    TGaugeReading reading;
    EXPECT_TRUE(WaitUntil([&] { return dark(reading = ReadGauges(window, QStringLiteral("before-") + window)); },
                          WindowLimitMs))
      << describe(reading);
    EXPECT_GT(reading.Unlit, 0);
  }

  TGaugeReading inReading;
  TGaugeReading outReading;
  {
    TNoteStream stream(*Probe);
    ASSERT_TRUE(WaitUntil([&] { return lightsTraffic(inReading = ReadGauges(inMeters, QStringLiteral("in-meters"))); },
                          WindowLimitMs))
      << describe(inReading);
    ASSERT_TRUE(WaitUntil([&] { return lightsTraffic(outReading = ReadGauges(outMeters, QStringLiteral("out-meters"))); },
                          WindowLimitMs))
      << describe(outReading);
    // Only the channels of the traffic: notes are neither System Exclusive nor other messages.
    for (const TGaugeReading* reading : {&inReading, &outReading})
      for (size_t gauge = 0; gauge < GaugeCount; ++gauge)
        if (std::find(trafficGauges.begin(), trafficGauges.end(), gauge) == trafficGauges.end()) {
          EXPECT_EQ(reading->Lit[gauge], 0) << "gauge " << gauge + 1 << "; " << describe(*reading);
        }

    // The README's picture: the whole screen while the notes flow.
    const QByteArray screenshot = qgetenv("KELVARO_E2E_SCREENSHOT");
    if (!screenshot.isEmpty()) {
      EXPECT_TRUE(Run->SaveImage(QString::fromLocal8Bit(screenshot))) << screenshot.constData();
    }
  }
  EXPECT_GT(Probe->ReceivedCount(), 0u) << "thru passed nothing";

  // The counters forget what is older than their window, and the gauges their peaks.
  EXPECT_TRUE(WaitUntil([&] { return dark(inReading = ReadGauges(inMeters, QStringLiteral("in-meters-after"))); },
                        WindowLimitMs))
    << describe(inReading);
  EXPECT_TRUE(WaitUntil([&] { return dark(outReading = ReadGauges(outMeters, QStringLiteral("out-meters-after"))); },
                        WindowLimitMs))
    << describe(outReading);

  ASSERT_TRUE(Run->Focus(main));
  ASSERT_TRUE(Run->Key(QStringLiteral("alt+x")));
  ASSERT_TRUE(Run->WaitForExit(ExitLimitMs));
  EXPECT_EQ(Run->ExitCode(), 0);
}

TEST_F(KelvaroE2E, BuiltInInputThatCannotOpenIsLoggedAndTheProgramRuns)
{
  const auto loopbacks = [] {
    return QStringLiteral("=") + EnabledDeviceEntry("Kelvaro Loopback A") + EnabledDeviceEntry("Kelvaro Loopback B");
  };
  Run->WriteSetupFiles({QStringLiteral("MidiInEnabledDevices") + loopbacks(),
                        QStringLiteral("MidiOutEnabledDevices") + loopbacks()});
  QProcessEnvironment faults;
  faults.insert(QStringLiteral("KELVARO_VIRTUAL_FAULTS"), QStringLiteral("in-open:Kelvaro Loopback B"));
  Run->Start({QStringLiteral("--midi=virtual")}, faults);

  const QString logName = QStringLiteral("^MIDI error log$");
  const QString log = Run->WaitForWindow(logName, StartLimitMs);
  ASSERT_FALSE(log.isEmpty()) << "no MIDI error log";
  ASSERT_TRUE(Run->Focus(log));
  ASSERT_TRUE(Run->Key(QStringLiteral("Return")));
  ASSERT_TRUE(Run->WaitForNoWindow(logName)) << "OK did not close the log";

  ASSERT_FALSE(MainWindow().isEmpty()) << "the program did not start";
  ASSERT_TRUE(Run->Key(QStringLiteral("alt+x")));
  ASSERT_TRUE(Run->WaitForExit(ExitLimitMs));
  EXPECT_EQ(Run->ExitCode(), 0);
}

TEST_F(KelvaroE2E, WithoutFaultsTheBuiltInPortsStartWithoutErrorLog)
{
  // The counterpart of the case above: the log there came from the fault.
  const QString both = EnabledDeviceEntry("Kelvaro Loopback A") + EnabledDeviceEntry("Kelvaro Loopback B");
  Run->WriteSetupFiles({QStringLiteral("MidiInEnabledDevices=") + both, QStringLiteral("MidiOutEnabledDevices=") + both});
  Run->Start({QStringLiteral("--midi=virtual")});
  ASSERT_FALSE(MainWindow().isEmpty());
  EXPECT_TRUE(Run->Windows(QStringLiteral("^MIDI error log$")).isEmpty());
  ASSERT_TRUE(Run->Key(QStringLiteral("alt+x")));
  ASSERT_TRUE(Run->WaitForExit(ExitLimitMs));
  EXPECT_EQ(Run->ExitCode(), 0);
  EXPECT_EQ(valueOf(Run->ProgramFileLines(QStringLiteral("kelvaro.stp")), QStringLiteral("MidiInEnabledDevices")), both);
}

TEST_F(KelvaroE2E, MalformedFaultsStopTheStartWithAnError)
{
  WriteSetupFiles();
  QProcessEnvironment faults;
  faults.insert(QStringLiteral("KELVARO_VIRTUAL_FAULTS"), QStringLiteral("in-play:Kelvaro Loopback A"));
  Run->Start({QStringLiteral("--midi=virtual")}, faults);
  // The error box carries the program's title; no main window comes.
  const QString box = Run->WaitForWindow(MainWindowName, StartLimitMs);
  ASSERT_FALSE(box.isEmpty()) << "no error box";
  EXPECT_EQ(Run->WindowType(box), QStringLiteral("DIALOG"));
  ASSERT_TRUE(Run->Focus(box));
  ASSERT_TRUE(Run->Key(QStringLiteral("Return")));
  ASSERT_TRUE(Run->WaitForExit(ExitLimitMs));
  EXPECT_EQ(Run->ExitCode(), 1);
}

int main(int argc, char** argv)
{
  // QProcess wants an application object; no event loop runs, every wait polls.
  QCoreApplication app(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
