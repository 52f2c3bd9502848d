/*
 * Builds a SysEx window for each test over the virtual backend's loopback device table, in a
 * temporary directory that holds the program identity and a standard setup. SetUp resets the
 * shared SysEx options and message clipboard, installs a file dialog runner that logs every
 * request into Requests and answers from Answers in order, then opens the device lists before
 * constructing the window over them. TearDown destroys the window first, then puts back the
 * previous runner and setup and resets the shared state again, so tests cannot see one another's
 * options or clipboards.
 */
#pragma once

// The SysEx window over the virtual backend's loopback ports (output A feeds input A, output B
// input B), with a standard setup whose file dialogs answer from Answers, for the window's and
// the probe's tests.

#include "midi/midi_device_fixture.h"
#include "shell/lists.h"
#include "shell/program_identity.h"
#include "shell/standard_setup.h"
#include "support/setup_file_support.h"
#include "sysex/sysex_message_clipboard.h"
#include "windows/sysex/midi_sysex_window.h"
#include "windows/sysex/sysex_options.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <deque>
#include <memory>
#include <vector>

namespace kelvaro {

class TSysExWindowFixture : public testing::TMidiDeviceFixture {
protected:
  // AOpenInputs: the inputs are opened and started, so the window can record.
  explicit TSysExWindowFixture(bool AOpenInputs) : FOpenInputs(AOpenInputs) {}

  void SetUp() override
  {
    TMidiDeviceFixture::SetUp();
    // Every file the test writes goes under this directory, so a directory that could not be
    // created stops the test here.
    ASSERT_TRUE(FDir.isValid());
    MidiSysExOptions() = TMidiSysExOptions();
    MidiSysExMessageClipboard().SetMessages({});
    SetProgramIdentity(FDir.path() + QStringLiteral("/kelvaro"));
    FSetup = TSetup::CreateSetup<TStandardSetup>(testing::TestIdentity());
    FPreviousSetup = SetSetup(FSetup.get());
    // A request with no answer queued gets a default-constructed result; the request is logged
    // either way.
    FPreviousRunner = SetFileDialogRunner([this](const TFileDialogRequest& ARequest) {
      Requests.push_back(ARequest);
      if (Answers.empty())
        return TFileDialogResult{};
      TFileDialogResult result = Answers.front();
      Answers.pop_front();
      return result;
    });
    Install(DefaultVirtualMidiDeviceTable());
    In = std::make_unique<TMidiInDeviceList>();
    // Inputs are only opened and started when asked for; the probe's tests pass false and only
    // send.
    if (FOpenInputs) {
      In->EnableNonMappers(true);
      In->OpenEnabledDevices();
      In->StartDefaultMessages();
    }
    Out = std::make_unique<TMidiOutDeviceList>();
    // Every output is enabled and opened, so any loopback port can be chosen in the window's
    // output box.
    Out->SetDevicesEnabled(std::vector<bool>(size_t(Out->Count()), true));
    Out->OpenEnabledDevices(nullptr);
    // The window keeps references to both device lists and both name lists, so it is built last
    // and destroyed first.
    Window = std::make_unique<TMidiSysExWindow>(*In, *Out, SysExNames, ProbeNames);
  }
  void TearDown() override
  {
    Window.reset();
    SetFileDialogRunner(FPreviousRunner);
    SetSetup(FPreviousSetup);
    FSetup.reset();
    ClearProgramIdentity();
    MidiSysExOptions() = TMidiSysExOptions();
    MidiSysExMessageClipboard().SetMessages({});
    QGuiApplication::clipboard()->clear();
    TMidiDeviceFixture::TearDown();
  }

  QString Path(const QString& AName) const { return FDir.path() + QLatin1Char('/') + AName; }
  // Queues one accepted answer naming APath for the next file dialog.
  void Answer(const QString& APath) { Answers.push_back(TFileDialogResult{true, {APath}, 1}); }

  TUsedStringList SysExNames{10};
  TUsedStringList ProbeNames{10};
  std::unique_ptr<TMidiSysExWindow> Window;
  // Every file dialog request in the order made, so a test can check the last title or suggested
  // name.
  std::vector<TFileDialogRequest> Requests;
  std::deque<TFileDialogResult> Answers;

private:
  bool FOpenInputs;
  QTemporaryDir FDir;
  std::unique_ptr<TStandardSetup> FSetup;
  TSetup* FPreviousSetup = nullptr;
  TFileDialogRunner FPreviousRunner;
};

} // namespace kelvaro
