// The four Mackie monitors inside the program: created last with tags 0..3, shown and edited from
// the menus, told when devices change, given a desktop's appearance, and stopped at shut-down.
#include "app/kelvaro_main_window.h"
#include "app/midi_setup.h"
#include "midi/services/virtual_midi_services.h"
#include "shell/program_identity.h"
#include "support/scripted_user_dialogs.h"
#include "support/setup_file_support.h"
#include "windows/senders/mackie_monitor_window.h"

#include <QAction>
#include <QCoreApplication>
#include <QFile>
#include <QMenu>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kelvaro;
using kelvaro::testing::TestIdentity;
using kelvaro::testing::TScriptedUserDialogs;

namespace {

// Builds a virtual port that sets only the name; every other field keeps its default value.
TVirtualMidiDevice Port(const QString& AName)
{
  TVirtualMidiDevice device;
  device.Name = AName;
  return device;
}

class MackieMonitorProgram : public ::testing::Test {
protected:
  void SetUp() override
  {
    // Every path below is built from this folder, so the fixture stops here if it could not be
    // created.
    ASSERT_TRUE(FDir.isValid());
    // The program identity is rooted in the temporary folder under the base name kelvaro, which
    // matches the kelvaro.ini written next.
    SetProgramIdentity(FDir.path() + QStringLiteral("/kelvaro"));
    // No update check at start (it would open a dialog); the setup file does not exist yet.
    kelvaro::testing::WriteLines(FDir.path() + QStringLiteral("/kelvaro.ini"),
                                 {QStringLiteral("[Kelvaro]"), QStringLiteral("Version=1.2.3"),
                                  QStringLiteral("UpdateAutoCheck=0"),
                                  QStringLiteral("SetupFile=") + FDir.path() + QStringLiteral("/kelvaro.stp")});
    // Input index 0 is "Surface" and index 1 is "Keys". The tests refer to the devices by these
    // indices, for example when injecting or enabling.
    TVirtualMidiDeviceTable table;
    table.Inputs = {Port(QStringLiteral("Surface")), Port(QStringLiteral("Keys"))};
    table.Outputs = {Port(QStringLiteral("Out"))};
    auto services = std::make_unique<TVirtualMidiServices>(table);
    // The raw pointer is kept so tests can inject messages. Ownership passes to the program on the
    // next line, and the pointer stays usable until TearDown clears the services.
    Services = services.get();
    SetMidiServices(std::move(services));
    InitMachineClock();
    // The setup and the window are created only after the MIDI services and the clock are in
    // place. The window's start-up then finds them installed.
    Setup = TSetup::CreateSetup<TKelvaroSetup>(TestIdentity());
    Setup->SetArguments({QStringLiteral("kelvaro")});
    SetSetup(Setup.get());
    Window = std::make_unique<TKelvaroMainWindow>();
    Window->StartUp();
  }
  void TearDown() override
  {
    // Objects are released in reverse order of creation. The window goes while the setup and
    // services still exist, then the global pointers are cleared.
    Window.reset();
    Setup.reset();
    SetSetup(nullptr);
    SetMidiServices(nullptr);
    ClearProgramIdentity();
  }
  // Entry AIndex of the submenu with caption AMenu.
  QAction* SubmenuEntry(const QString& AMenu, int AIndex) const
  {
    QAction* menu = Window->FindMenuItem(AMenu);
    // Returns null when no item has that caption, when the item has no submenu, or when AIndex is
    // out of range. QList::value returns a null pointer in that last case.
    return menu && menu->menu() ? menu->menu()->actions().value(AIndex) : nullptr;
  }
  QString Path(const QString& AName) const { return FDir.path() + QLatin1Char('/') + AName; }

  TScriptedUserDialogs Dialogs;
  TVirtualMidiServices* Services = nullptr;
  std::unique_ptr<TMidiSetup> Setup;
  std::unique_ptr<TKelvaroMainWindow> Window;

private:
  QTemporaryDir FDir;
};

TEST_F(MackieMonitorProgram, FourMonitorsWithTagsShownFromTheViewMenu)
{
  for (int i = 0; i < MackieMonitorCount; ++i) {
    TMackieMonitorWindow* monitor = Window->MackieMonitor(i);
    ASSERT_TRUE(monitor);
    // No device is set yet, so every caption ends in "[None]". The number in the caption is
    // one-based, so tag 0 shows as "Mackie monitor 1".
    EXPECT_EQ(monitor->Tag(), i);
    EXPECT_FALSE(monitor->isVisible());
    EXPECT_EQ(monitor->windowTitle(), QStringLiteral("Mackie monitor ") + QString::number(i + 1) +
                                        QStringLiteral(": [None]"));
  }
  // Entry 2 is the third entry, belongs to tag 2, and carries the one-based text "&3".
  QAction* third = SubmenuEntry(QStringLiteral("M&ackie monitors"), 2);
  ASSERT_TRUE(third);
  EXPECT_EQ(third->text(), QStringLiteral("&3"));
  EXPECT_TRUE(third->isEnabled());
  // Triggering the entry shows only its own monitor; the neighbouring monitors stay hidden.
  third->trigger();
  EXPECT_TRUE(Window->MackieMonitor(2)->isVisible());
  EXPECT_FALSE(Window->MackieMonitor(1)->isVisible());
  EXPECT_FALSE(Window->MackieMonitor(3)->isVisible());
  // This second submenu, captioned "Mackie mo&nitors", also has a fourth entry. The test checks
  // only that it exists and is enabled.
  ASSERT_TRUE(SubmenuEntry(QStringLiteral("Mackie mo&nitors"), 3));
  EXPECT_TRUE(SubmenuEntry(QStringLiteral("Mackie mo&nitors"), 3)->isEnabled());
}

TEST_F(MackieMonitorProgram, ShowsWhatItsInputReceivesFollowsDeviceChangesAndStopsAtShutDown)
{
  Setup->MackieMonitorSetups()[1].IndexedMidiInDeviceName = {0, QStringLiteral("Surface")};
  TMackieMonitorWindow* monitor = Window->MackieMonitor(1);
  monitor->SetSetup();
  EXPECT_EQ(monitor->windowTitle(), QStringLiteral("Mackie monitor 2: Surface"));
  // The message goes to input 0 ("Surface") and writes "Mix" from display position 0.
  Services->InjectSysEx(0, {0xF0, 0x00, 0x00, 0x66, 0x14, 0x12, 0x00, 'M', 'i', 'x', 0xF7}, 1);
  // The message passes through three stages: the backend delivers it, pending events run, and
  // TransferMessages hands the queue to listeners. The label is checked only after all three.
  Services->WaitUntilDelivered();
  QCoreApplication::processEvents();
  Setup->MidiInDevices().TransferMessages();
  // A display line is padded with blanks to 56 characters, so only the start of the line is
  // compared.
  EXPECT_TRUE(monitor->Line1Label()->Text().startsWith(QStringLiteral("Mix ")));

  Setup->MidiInDevices().SetDevicesEnabled({false, true});
  // Disabling the device alone does not change the monitor. The broadcast makes it reread the
  // device state, so the caption gains "DISABLED" and the monitor stops listening.
  Window->HandleBroadcast(TMyEvent{Window.get(), MidiDevicesChangedMessage, 0});
  EXPECT_EQ(monitor->windowTitle(), QStringLiteral("Mackie monitor 2: DISABLED Surface"));
  EXPECT_FALSE(monitor->Listening());
  Setup->MidiInDevices().SetDevicesEnabled({true, true});
  // Code 23 is not MidiDevicesChangedMessage. The monitor therefore stays unregistered, even
  // though its device is enabled again.
  Window->HandleBroadcast(TMyEvent{Window.get(), 23, 0}); // another code: nothing
  EXPECT_FALSE(monitor->Listening());
  Window->HandleBroadcast(TMyEvent{Window.get(), MidiDevicesChangedMessage, 0});
  EXPECT_TRUE(monitor->Listening());

  Window->ShutDown();
  // ShutDown removes the monitor's handler from the input device.
  EXPECT_FALSE(monitor->Listening());
}

TEST_F(MackieMonitorProgram, ADesktopGivesTheMonitorsItsAppearance)
{
  TMackieMonitorWindow* monitor = Window->MackieMonitor(3);
  EXPECT_TRUE(monitor->WindowSetup().Legend);
  // Keys named MackieMonitor4 apply to tag 3. CaptionSize 0 gives a frameless window. The stored
  // 00008000 shows as QColor(0, 0x80, 0), because the lowest byte is red.
  kelvaro::testing::WriteLines(Path(QStringLiteral("look.dsk")),
                               {QStringLiteral("[Kelvaro]"), QStringLiteral("Version=1.2.3"),
                                QStringLiteral("MackieMonitor4CaptionSize=0"), QStringLiteral("MackieMonitor4Legend=0"),
                                QStringLiteral("MackieMonitor4Background=00008000")});
  Window->OpenDesktop(Path(QStringLiteral("look.dsk")));
  EXPECT_FALSE(monitor->WindowSetup().Legend);
  EXPECT_TRUE(monitor->windowFlags().testFlag(Qt::FramelessWindowHint));
  EXPECT_EQ(monitor->palette().color(QPalette::Window), QColor(0, 0x80, 0));
  // Tag 2 keeps its legend, so keys for one monitor do not reach the others.
  EXPECT_TRUE(Window->MackieMonitor(2)->WindowSetup().Legend);
}

} // namespace
