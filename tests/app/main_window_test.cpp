#include "app/kelvaro_main_window.h"
#include "app/midi_setup.h"
#include "midi/audio_engine.h"
#include "midi/services/virtual_midi_services.h"
#include "shell/application.h"
#include "shell/errors.h"
#include "shell/program_identity.h"
#include "support/scripted_user_dialogs.h"
#include "support/setup_file_support.h"
#include "windows/devices/meter_windows.h"
#include "windows/devices/midi_error_window.h"
#include "windows/monitor/midi_message_window.h"
#include "windows/monitor/midi_message_model.h"
#include "windows/senders/midi_control_window.h"
#include "windows/senders/midi_keyboard_window.h"
#include "windows/sysex/midi_sysex_window.h"
#include "windows/sysex/sysex_grid.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QComboBox>
#include <QPushButton>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using namespace kelvaro;
using kelvaro::testing::TestIdentity;
using kelvaro::testing::TScriptedUserDialogs;

namespace {

TVirtualMidiDevice Port(const QString& AName, const QString& AFeeds = QString())
{
  TVirtualMidiDevice device;
  device.Name = AName;
  device.FeedsInput = AFeeds;
  return device;
}

// The program's setup and main window over the virtual backend, in a folder of the test, with
// a main setup file that switches the update check off (it would open a dialog).
class MainWindowTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    ASSERT_TRUE(FDir.isValid());
    SetProgramIdentity(FDir.path() + QStringLiteral("/kelvaro"));
    QFile ini(FDir.path() + QStringLiteral("/kelvaro.ini"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    // Names a setup file that does not exist yet: the devices are then enabled as on a first run.
    ini.write("[Kelvaro]\r\nVersion=1.2.3\r\nUpdateAutoCheck=0\r\nSetupFile=" +
              (FDir.path() + QStringLiteral("/kelvaro.stp")).toUtf8() + "\r\n");
    ini.close();
    Table.Inputs = {Port("In A"), Port("In B")};
    Table.Outputs = {Port("Out A", "In A"), Port("Out B")};
  }
  void TearDown() override
  {
    Window.reset();
    Setup.reset();
    SetSetup(nullptr);
    SetMidiServices(nullptr);
    ClearProgramIdentity();
  }
  // Setup, main window and StartUp, as a run does.
  void Start()
  {
    auto services = std::make_unique<TVirtualMidiServices>(Table);
    Services = services.get();
    SetMidiServices(std::move(services));
    InitMachineClock();
    Setup = TSetup::CreateSetup<TKelvaroSetup>(TestIdentity());
    Setup->SetArguments({QStringLiteral("kelvaro")});
    SetSetup(Setup.get());
    Window = std::make_unique<TKelvaroMainWindow>();
    Window->StartUp();
  }
  QStringList ErrorLogLines() const
  {
    return Window->MidiErrorWindow() ? Window->MidiErrorWindow()->Lines() : QStringList();
  }
  // Polls the event loop until the condition holds, for at most AMilliseconds.
  template <typename TCondition>
  bool WaitFor(TCondition ACondition, int AMilliseconds = 5000)
  {
    QElapsedTimer timer;
    timer.start();
    // A real loop that waits, so the dispatcher announces that it is about to block.
    while (!ACondition()) {
      if (timer.elapsed() > AMilliseconds)
        return false;
      QEventLoop loop;
      QTimer::singleShot(10, &loop, &QEventLoop::quit);
      loop.exec();
    }
    return true;
  }

  TScriptedUserDialogs Dialogs;
  TVirtualMidiDeviceTable Table;
  TVirtualMidiServices* Services = nullptr;
  std::unique_ptr<TMidiSetup> Setup;
  std::unique_ptr<TKelvaroMainWindow> Window;

private:
  QTemporaryDir FDir;
};

TEST_F(MainWindowTest, StartUpOpensDevicesCreatesMetersAndStartsInput)
{
  Start();
  TMidiSetup& setup = *Setup;
  for (int i = 0; i < 2; ++i) {
    EXPECT_TRUE(setup.MidiInDevices().DeviceIndexToDevice(i)->IsOpen()) << i;
    EXPECT_TRUE(setup.MidiInDevices().DeviceIndexToDevice(i)->Running()) << i;
    EXPECT_TRUE(setup.MidiOutDevices().DeviceIndexToDevice(i)->IsOpen()) << i;
  }
  ASSERT_TRUE(Window->MidiInWindow());
  ASSERT_TRUE(Window->MidiOutWindow());
  EXPECT_EQ(Window->MidiInWindow()->windowTitle(), QStringLiteral("MIDI input meters"));
  EXPECT_TRUE(Window->Timer()->isActive());
  EXPECT_EQ(Window->Timer()->interval(), 100);
  EXPECT_TRUE(Window->Engine()->MidiThru());
  // Nothing went out at start-up.
  EXPECT_TRUE(Services->Sent(0).empty());
  EXPECT_TRUE(Services->Sent(1).empty());
  EXPECT_TRUE(Dialogs.Shown.isEmpty()) << Dialogs.Shown.join(u'|').toStdString();
}

TEST_F(MainWindowTest, IdleDrainHandsInputOnWithoutTheTimer)
{
  Start();
  Window->Timer()->stop();
  struct TReceiver {
    void Received(const TMidiInMessage&) { ++Count; }
    int Count = 0;
  } receiver;
  Setup->MidiInDevices().AddMessageReceivedEvent(TMidiInMessageReceivedEvent(&receiver, &TReceiver::Received));
  Services->InjectShort(0, 0x00643C90, 1);
  Services->WaitUntilDelivered();
  EXPECT_TRUE(WaitFor([&] { return receiver.Count == 1; }));
  Setup->MidiInDevices().RemoveMessageReceivedEvent(TMidiInMessageReceivedEvent(&receiver, &TReceiver::Received));
}

TEST_F(MainWindowTest, DeviceThatFailsToOpenOrStartGoesToTheLogAndTheRestRuns)
{
  Table.Inputs[1].StartResult = MidiErrorNotReady;
  Table.Outputs[1].OpenResult = MidiErrorAllocated;
  Start();
  TMidiSetup& setup = *Setup;
  EXPECT_TRUE(setup.MidiInDevices().DeviceIndexToDevice(0)->Running());
  EXPECT_FALSE(setup.MidiInDevices().DeviceIndexToDevice(1)->IsOpen());
  EXPECT_TRUE(setup.MidiOutDevices().DeviceIndexToDevice(0)->IsOpen());
  EXPECT_FALSE(setup.MidiOutDevices().DeviceIndexToDevice(1)->IsOpen());
  EXPECT_TRUE(Window->Timer()->isActive());
  const QString log = ErrorLogLines().join(u'\n');
  EXPECT_TRUE(log.contains(QStringLiteral("Out B"))) << log.toStdString();
  EXPECT_TRUE(log.contains(QStringLiteral("In B"))) << log.toStdString();
  EXPECT_TRUE(Window->MidiErrorWindow()->isVisible());
}

TEST_F(MainWindowTest, StartUpWarnsOfEnabledMidiYokeNTInputsWhenTheCheckIsOn)
{
  // Both forms of the loopback driver's input names count, only when enabled; the check
  // switched off in the setup keeps the warning away.
  const QByteArray ntName = "MIDI Yoke NT:  1";
  const QByteArray fromName = "In From MIDI Yoke:  2";
  auto entry = [](const QByteArray& AName) {
    const QByteArray indexed = "0/" + AName;
    return QByteArray::number(indexed.size()) + ':' + indexed;
  };
  struct TCase {
    QByteArray Enabled;
    bool Check;
    int Warned; // devices named in the warning, 0 for none
  };
  const TCase cases[] = {
    {entry(ntName) + entry(fromName) + entry("In A"), true, 2},
    {entry(fromName) + entry("In A"), true, 1},
    {entry(ntName) + entry(fromName), false, 0},
    {entry("In A"), true, 0},
  };
  Table.Inputs = {Port(QString::fromLatin1(ntName)), Port(QString::fromLatin1(fromName)), Port("In A")};
  Table.Outputs = {Port("Out B")};
  for (const TCase& c : cases) {
    Window.reset();
    Setup.reset();
    SetSetup(nullptr);
    QFile stp(ProgramDir() + QStringLiteral("kelvaro.stp"));
    ASSERT_TRUE(stp.open(QIODevice::WriteOnly));
    stp.write("[Kelvaro]\r\nVersion=1.2.3\r\nMidiYokeCheck=" + QByteArray(c.Check ? "1" : "0") +
              "\r\nMidiInEnabledDevices=" + c.Enabled + "\r\n");
    stp.close();
    Dialogs.Shown.clear();
    Start();
    const QStringList warnings = Dialogs.Shown.filter(QStringLiteral("Warning: "));
    if (c.Warned == 0) {
      EXPECT_TRUE(warnings.isEmpty()) << c.Enabled.toStdString() << ": " << warnings.join(u'|').toStdString();
      continue;
    }
    EXPECT_EQ(warnings,
              QStringList{QStringLiteral("Warning: Enabled MIDI Yoke NT input devices: ") + QString::number(c.Warned) +
                          QStringLiteral("\r\rEvery enabled MIDI Yoke NT input device significantly slows down "
                                         "Kelvaro's exit procedure.\r\rYou can disable any unneeded MIDI Yoke NT "
                                         "input devices via the \"MIDI devices\" dialog box.\rYou can also "
                                         "suppress this warning there.")})
      << c.Enabled.toStdString();
  }
}

TEST_F(MainWindowTest, ThruPairThatFailsIsReportedAndStartUpGoesOn)
{
  // Out A feeds In A: routing In A to Out A would loop, and the backend refuses it.
  Start();
  Window.reset();
  Setup.reset();
  SetSetup(nullptr);
  QFile stp(QFileInfo(ProgramDir() + QStringLiteral("kelvaro.stp")).filePath());
  ASSERT_TRUE(stp.open(QIODevice::WriteOnly));
  stp.write("[Kelvaro]\r\nVersion=1.2.3\r\nMidiThruDevices=6:0/In A7:0/Out A6:0/In B7:0/Out B\r\n"
            "MidiInEnabledDevices=6:0/In A6:0/In B\r\nMidiOutEnabledDevices=7:0/Out A7:0/Out B\r\n");
  stp.close();
  Start();
  EXPECT_EQ(Setup->MidiThruTable(), (std::vector<int>{0, 1}));
  EXPECT_FALSE(Window->Engine()->ThruConnected(0));
  EXPECT_TRUE(Window->Engine()->ThruConnected(1));
  EXPECT_TRUE(ErrorLogLines().join(u'\n').contains(QStringLiteral("Cannot connect MIDI-thru")));
  EXPECT_TRUE(Window->Timer()->isActive());
}

TEST_F(MainWindowTest, ShutDownStopsInputAndClosesEveryDevice)
{
  Start();
  TMidiSetup& setup = *Setup;
  Window->ShutDown();
  EXPECT_FALSE(Window->Timer()->isActive());
  EXPECT_FALSE(setup.MidiInDevices().DeviceIndexToDevice(0)->Running());
  // The devices are closed by the end of ShutDown, before the setup is written, while the
  // error log is still there.
  EXPECT_FALSE(Window->Engine());
  EXPECT_TRUE(Window->MidiErrorWindow());
  for (int i = 0; i < 2; ++i) {
    EXPECT_FALSE(setup.MidiInDevices().DeviceIndexToDevice(i)->IsOpen()) << i;
    EXPECT_FALSE(setup.MidiOutDevices().DeviceIndexToDevice(i)->IsOpen()) << i;
  }
}

TEST_F(MainWindowTest, ShutDownGivesUpOnASysExBufferThatNeverCompletes)
{
  Table.Outputs[1].NeverCompletes = true;
  Start();
  TMidiOutDevice* out = Setup->MidiOutDevices().DeviceIndexToDevice(1);
  out->SendExclusive(TDynamicByteArray{0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7});
  // 500 rounds of 1 ms without progress instead of 10 ms.
  Window->SetPendingBufferWaitStep(1);
  QStringList reported;
  auto* application = qobject_cast<TApplication*>(QCoreApplication::instance());
  ASSERT_TRUE(application);
  application->SetExceptionHandler([&](const std::exception& e) { reported << ExceptionMessage(e); });
  QElapsedTimer timer;
  timer.start();
  Window->ShutDown();
  EXPECT_LT(timer.elapsed(), 4000) << "the wait must give up";
  // Closing that output fails and is reported at the end of ShutDown, and again when the
  // device list goes; never a hang.
  EXPECT_EQ(reported.size(), 1) << reported.join(u'|').toStdString();
  // The main window's end gives the errors back to the unhandled-error box.
  Window.reset();
  application->SetExceptionHandler([&](const std::exception& e) { reported << ExceptionMessage(e); });
  Setup.reset();
  SetSetup(nullptr);
  application->SetExceptionHandler(nullptr);
  ASSERT_GE(reported.size(), 2) << reported.join(u'|').toStdString();
  for (const QString& report : reported)
    EXPECT_TRUE(report.startsWith(QStringLiteral("Error: Cannot close MIDI output device Out B"))) << report.toStdString();
  // The count of buffers with the platform is the program's: let the stuck one finish, so the
  // tests after this one do not wait for it at their end.
  Services->CompletePending(1);
  QTest::qWait(50);
  EXPECT_EQ(PendingSysExBufferCount(), 0u);
}

TEST_F(MainWindowTest, MenuHasTheCommandsWithTheirShortcuts)
{
  Start();
  struct TCase {
    const char* Caption;
    bool Enabled;
    QKeySequence Shortcut;
  };
  const TCase cases[] = {
    {"E&xit", true, QKeySequence(Qt::ALT | Qt::Key_X)},
    {"&Window list", true, QKeySequence(Qt::ALT | Qt::Key_0)},
    {"&Input meters", true, {}},
    {"&Output meters", true, {}},
    {"MIDI &devices", true, {}},
    {"&Hints", true, {}},
    {"Stay on &top", true, {}},
    {"&Keyboard", true, {}},
    {"&Controllers", true, {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Caption);
    QAction* action = Window->FindMenuItem(QString::fromLatin1(c.Caption));
    ASSERT_TRUE(action);
    EXPECT_EQ(action->isEnabled(), c.Enabled);
    EXPECT_EQ(action->shortcut(), c.Shortcut);
  }
  EXPECT_FALSE(Window->FindMenuItem(QStringLiteral("&Mouse"))->isVisible());
  Window->FindMenuItem(QStringLiteral("&Input meters"))->trigger();
  EXPECT_TRUE(Window->MidiInWindow()->isVisible());
}

TEST_F(MainWindowTest, InputMessageMonitorRecordsTheInputsAndStopsAtShutDown)
{
  Start();
  TMidiMessageWindow* monitor = Window->MidiMessageWindow();
  ASSERT_TRUE(monitor);
  QAction* entry = Window->FindMenuItem(QStringLiteral("Input &messages"));
  ASSERT_TRUE(entry);
  EXPECT_TRUE(entry->isEnabled());
  entry->trigger();
  EXPECT_TRUE(monitor->isVisible());

  monitor->Record();
  Services->InjectShort(1, 0x00643C90, 3);
  Services->WaitUntilDelivered();
  EXPECT_TRUE(WaitFor([&] { return monitor->Model()->rowCount() == 1; }));
  EXPECT_EQ(monitor->Model()->CellText(0, TMidiMessageModel::mcDevice), QStringLiteral("In B"));
  Window->ShutDown();
  EXPECT_FALSE(monitor->Recording());
}

TEST_F(MainWindowTest, SysExWindowRecordsTakesTheMonitorsCopyAndStopsAtShutDown)
{
  Start();
  TMidiSysExWindow* sysEx = Window->MidiSysExWindow();
  TMidiMessageWindow* monitor = Window->MidiMessageWindow();
  ASSERT_TRUE(sysEx && monitor);
  QAction* entry = Window->FindMenuItem(QStringLiteral("System &Exclusive messages"));
  ASSERT_TRUE(entry);
  EXPECT_TRUE(entry->isEnabled());
  entry->trigger();
  EXPECT_TRUE(sysEx->isVisible());

  // Both record the same SysEx; the monitor's copy makes the SysEx window's Paste possible.
  sysEx->Record();
  monitor->Record();
  ASSERT_TRUE(sysEx->Recording());
  const TDynamicByteArray identity{0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7};
  // The window's first choice is In A.
  Services->InjectSysEx(0, identity, 3);
  Services->WaitUntilDelivered();
  EXPECT_TRUE(WaitFor([&] { return sysEx->Model()->MessageCount() == 1 && monitor->Model()->Count() == 1; }));
  ASSERT_EQ(sysEx->Model()->MessageCount(), 1);
  EXPECT_EQ(sysEx->Model()->Messages()[0], identity);
  EXPECT_FALSE(sysEx->PasteAction()->isEnabled());
  monitor->SelectAll();
  monitor->CopyToMidiMessageClipboard();
  EXPECT_TRUE(sysEx->PasteAction()->isEnabled());

  Window->ShutDown();
  EXPECT_FALSE(sysEx->Recording());
}

TEST_F(MainWindowTest, KeyboardAndControllersAreShownFromTheMenuAndEndTheirWorkAtShutDown)
{
  Start();
  TMidiKeyboardWindow* keyboard = Window->MidiKeyboardWindow();
  TMidiControlWindow* controls = Window->MidiControlWindow();
  ASSERT_TRUE(keyboard && controls);
  EXPECT_EQ(Services->SentShort(0), std::vector<uint32_t>()); // nothing at start-up
  Window->FindMenuItem(QStringLiteral("&Keyboard"))->trigger();
  Window->FindMenuItem(QStringLiteral("&Controllers"))->trigger();
  EXPECT_TRUE(keyboard->isVisible());
  EXPECT_TRUE(controls->isVisible());

  // A held chord on Out A: it goes off there before the engine closes the device.
  keyboard->HeldKeyModeComboBox()->setCurrentIndex(hkmOneShotChord);
  keyboard->Player().KeyDown(60, true, false, 100);
  keyboard->Player().KeyUp(60, true, 0);
  controls->RecordButton()->click();
  ASSERT_TRUE(controls->Recording());
  Services->ClearSent(0);
  Window->ShutDown();
  EXPECT_FALSE(controls->Recording());
  EXPECT_EQ(Services->SentShort(0), std::vector<uint32_t>({0x00003C90}));
}

TEST_F(MainWindowTest, TheMidiSetupStartsTheMachineClock)
{
  MachineClock() = TMachineClock(); // as in a fresh process
  auto services = std::make_unique<TVirtualMidiServices>(Table);
  services->SetClockOffset(50'000'000);
  SetMidiServices(std::move(services));
  const TKelvaroSetup setup(TestIdentity());
  EXPECT_GE(MachineClock().StartTick(), 50'000'000);
  // Elapsed times are seconds since then, not the system's up-time.
  EXPECT_TRUE(ElapsedTimeText(MachineTick(), 1).startsWith(QStringLiteral("0."))) << ElapsedTimeText(MachineTick(), 1).toStdString();
}

TEST_F(MainWindowTest, KeyboardNotesGoOffBeforeTheDevicesDialogReopensTheDevices)
{
  Start();
  TMidiKeyboardWindow* keyboard = Window->MidiKeyboardWindow();
  ASSERT_TRUE(keyboard);
  keyboard->HeldKeyModeComboBox()->setCurrentIndex(hkmOneShotChord);
  keyboard->Player().KeyDown(64, true, false, 100);
  keyboard->Player().KeyUp(64, true, 0);
  Services->ClearSent(0);
  // OK of the dialog as it stands, as soon as it shows.
  QTimer accept;
  QObject::connect(&accept, &QTimer::timeout, [&accept] {
    if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
      accept.stop();
      dialog->accept();
    }
  });
  accept.start(10);
  EXPECT_TRUE(Window->ShowAudioDevicesDialog());
  EXPECT_EQ(Services->SentShort(0), std::vector<uint32_t>({0x00004090}));
  EXPECT_TRUE(keyboard->Player().HeldKeys().empty());
  Window->ShutDown();
}

} // namespace
