#pragma once

// Device tests run against the virtual MIDI backend with a device table of their own. The
// fixture installs it, collects what reaches the application's exception handler, and takes the
// device lists down before the backend.

#include "midi/midi_devices.h"
#include "midi/midi_in_devices.h"
#include "midi/midi_out_devices.h"
#include "midi/services/virtual_midi_services.h"
#include "support/scripted_user_dialogs.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <memory>

namespace kelvaro::testing {

inline TVirtualMidiDevice VirtualPort(const QString& AName)
{
  TVirtualMidiDevice device;
  device.Name = AName;
  return device;
}

class TMidiDeviceFixture : public ::testing::Test {
protected:
  // Again in the same test: the lists made over the previous table must be gone.
  void Install(TVirtualMidiDeviceTable ATable)
  {
    InstallServices(std::make_unique<TVirtualMidiServices>(std::move(ATable)));
  }
  // A backend of the test's own kind.
  void InstallServices(std::unique_ptr<TVirtualMidiServices> AServices)
  {
    auto services = std::move(AServices);
    Services = services.get();
    std::unique_ptr<TMidiServices> previous = SetMidiServices(std::move(services));
    if (!FInstalled) {
      FPrevious = std::move(previous);
      FInstalled = true;
    }
    InitMachineClock();
  }

  void SetUp() override
  {
    SetApplicationExceptionHandler(
        [this](const std::exception& AException) { Reported << ExceptionMessage(AException); });
  }

  void TearDown() override
  {
    In.reset();
    Out.reset();
    QCoreApplication::processEvents();
    ShowPendingInputError(); // the slot is process-wide: leave it free for the next test
    if (FInstalled)
      SetMidiServices(std::move(FPrevious));
    SetApplicationExceptionHandler(nullptr);
  }

  // Everything injected so far has passed the callback, and the main thread has handled what
  // the callback posted.
  void Deliver()
  {
    Services->WaitUntilDelivered();
    QCoreApplication::processEvents();
  }

  TVirtualMidiServices* Services = nullptr;
  std::unique_ptr<TMidiInDeviceList> In;
  std::unique_ptr<TMidiOutDeviceList> Out;
  QStringList Reported; // messages of errors that reached the application's exception handler
  TScriptedUserDialogs Dialogs;

private:
  bool FInstalled = false;
  std::unique_ptr<TMidiServices> FPrevious; // what was installed before the first Install
};

} // namespace kelvaro::testing
