// The (N)RPN window, the program changer, the system messages window and the data calculator
// inside the program: shown from the View menu, silent at start-up, told when devices change,
// and the repetitions stopped at shut-down.
#include "app/kelvaro_main_window.h"
#include "app/midi_setup.h"
#include "midi/services/virtual_midi_services.h"
#include "shell/program_identity.h"
#include "support/scripted_user_dialogs.h"
#include "support/setup_file_support.h"
#include "windows/senders/data_calculator_window.h"
#include "windows/senders/nrpn_window.h"
#include "windows/senders/program_change_window.h"
#include "windows/senders/system_window.h"

#include <QAction>
#include <QCoreApplication>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kelvaro;
using kelvaro::testing::TestIdentity;
using kelvaro::testing::TScriptedUserDialogs;

namespace {

// A virtual port with only its name set; the other fields keep their defaults.
TVirtualMidiDevice Port(const QString& AName)
{
  TVirtualMidiDevice device;
  device.Name = AName;
  return device;
}

// Runs the whole main window over virtual MIDI with one input and two outputs. The program's ini
// and setup file live in a temporary directory.
class SenderWindowsProgram : public ::testing::Test {
protected:
  void SetUp() override
  {
    // The ini file and the setup file are written into this directory, so it must exist.
    ASSERT_TRUE(FDir.isValid());
    SetProgramIdentity(FDir.path() + QStringLiteral("/kelvaro"));
    // No update check at start (it would open a dialog).
    kelvaro::testing::WriteLines(FDir.path() + QStringLiteral("/kelvaro.ini"),
                                 {QStringLiteral("[Kelvaro]"), QStringLiteral("Version=1.2.3"),
                                  QStringLiteral("UpdateAutoCheck=0"),
                                  QStringLiteral("SetupFile=") + FDir.path() + QStringLiteral("/kelvaro.stp")});
    TVirtualMidiDeviceTable table;
    table.Inputs = {Port(QStringLiteral("In"))};
    table.Outputs = {Port(QStringLiteral("Out A")), Port(QStringLiteral("Out B"))};
    // A raw pointer is kept before ownership passes to SetMidiServices, so tests can read what was
    // sent.
    auto services = std::make_unique<TVirtualMidiServices>(table);
    Services = services.get();
    SetMidiServices(std::move(services));
    InitMachineClock();
    Setup = TSetup::CreateSetup<TKelvaroSetup>(TestIdentity());
    Setup->SetArguments({QStringLiteral("kelvaro")});
    SetSetup(Setup.get());
    // The window is built only after services, clock and setup are installed, and StartUp runs
    // with them in place.
    Window = std::make_unique<TKelvaroMainWindow>();
    Window->StartUp();
  }
  void TearDown() override
  {
    // Teardown runs in the reverse order of set-up: window, then setup, then the global setup
    // pointer, services and identity.
    Window.reset();
    Setup.reset();
    SetSetup(nullptr);
    SetMidiServices(nullptr);
    ClearProgramIdentity();
  }

  TScriptedUserDialogs Dialogs;
  TVirtualMidiServices* Services = nullptr;
  std::unique_ptr<TMidiSetup> Setup;
  std::unique_ptr<TKelvaroMainWindow> Window;

private:
  // Declared last, so it is destroyed after the other members.
  QTemporaryDir FDir;
};

// Each sender window exists from start-up but stays hidden until its View menu entry is triggered.
// Captions carry the & shortcut markers, titles do not.
TEST_F(SenderWindowsProgram, ShownFromTheViewMenuAndSilentAtStartUp)
{
  const struct {
    const char* Caption;
    QWidget* Form;
    const char* Title;
  } cases[] = {
    {"(&N)RPN messages", Window->MidiNRPNWindow(), "(N)RPN messages"},
    {"&Program changer", Window->MidiProgramChangeWindow(), "MIDI program changer"},
    {"&System messages", Window->MidiSystemWindow(), "MIDI System messages"},
    {"Data ca&lculator", Window->MidiDataCalculatorWindow(), "MIDI data calculator"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Caption);
    ASSERT_TRUE(c.Form);
    EXPECT_FALSE(c.Form->isVisible());
    QAction* entry = Window->FindMenuItem(QString::fromLatin1(c.Caption));
    ASSERT_TRUE(entry);
    ASSERT_TRUE(entry->isEnabled());
    entry->trigger();
    EXPECT_TRUE(c.Form->isVisible());
    EXPECT_EQ(c.Form->windowTitle(), QString::fromLatin1(c.Title));
  }
  // Lets queued events run, so a message sent late by a window would still show up before the
  // check.
  QCoreApplication::processEvents();
  for (uint32_t out : {0u, 1u})
    EXPECT_TRUE(Services->Sent(out).empty()) << "output " << out;
}

// Closing an output and broadcasting the change disables the sender buttons but leaves a running
// repetition stoppable. ShutDown ends every repetition.
TEST_F(SenderWindowsProgram, DeviceChangesReachTheWindowsAndShutDownStopsTheRepetitions)
{
  TMidiSystemWindow* system = Window->MidiSystemWindow();
  TMidiNRPNWindow* nrpn = Window->MidiNRPNWindow();
  ASSERT_TRUE(system && nrpn);
  // The first output is the one chosen by default.
  EXPECT_EQ(system->DeviceComboBox()->currentText(), QStringLiteral("Out A"));
  EXPECT_TRUE(nrpn->SendButton(TParameterButton::Sequence)->isEnabled());

  // Each Start sends one message at once, so output 0 holds bytes after these clicks.
  system->RepeatButtons(TMidiSystemWindow::rpTuneRequest).Start->click();
  system->RepeatButtons(TMidiSystemWindow::rpExclusive).Start->click();
  ASSERT_TRUE(system->Repeating(TMidiSystemWindow::rpTuneRequest));

  // The devices dialog closed the output: the broadcast tells the windows; nothing is sent.
  QCoreApplication::processEvents(); // the SysEx completion
  // Clears what the Starts sent, so the check after the broadcast sees only new traffic.
  Services->ClearSent(0);
  // The output is closed behind the windows' back, as the devices dialog would.
  Setup->MidiOutDevices().DeviceIndexToDevice(0)->Close();
  BroadcastToWindows(Window.get(), MidiDevicesChangedMessage);
  EXPECT_FALSE(nrpn->SendButton(TParameterButton::Sequence)->isEnabled());
  EXPECT_FALSE(Window->MidiProgramChangeWindow()->SendProgramButton()->isEnabled());
  // Stop stays enabled so the repetition started on the now closed device can still be ended.
  EXPECT_TRUE(system->RepeatButtons(TMidiSystemWindow::rpTuneRequest).Stop->isEnabled());
  EXPECT_TRUE(Services->Sent(0).empty());

  // Reopened, the next broadcast enables the send buttons again.
  Setup->MidiOutDevices().DeviceIndexToDevice(0)->Open(nullptr);
  BroadcastToWindows(Window.get(), MidiDevicesChangedMessage);
  EXPECT_TRUE(nrpn->SendButton(TParameterButton::Sequence)->isEnabled());
  // ShutDown has to stop both repetitions.
  Window->ShutDown();
  EXPECT_FALSE(system->Repeating(TMidiSystemWindow::rpTuneRequest));
  EXPECT_FALSE(system->Repeating(TMidiSystemWindow::rpExclusive));
}

} // namespace
