/*
 * Tests the fault text for the virtual MIDI devices in three stages: parsing it into
 * TVirtualMidiFault records, applying the records to the built-in device table, and its effect
 * when the virtual services are created with the variable set. Each record holds a direction, a
 * pointer to the TVirtualMidiDevice result field it overrides, a device name and the result to
 * answer. Parsing checks only the text, while applying checks the device names against the table,
 * so errors of each kind come from a different step.
 */
#include "midi/services/virtual_midi_faults.h"

#include "midi/services/midi_services_selection.h"
#include "shell/errors.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace kelvaro;

namespace {

using TDevice = TVirtualMidiDevice;

// AOutput picks the outputs (true) or the inputs (false). AOperation points at the result field of
// TVirtualMidiDevice that the fault replaces.
TVirtualMidiFault fault(bool AOutput, TMidiResult TDevice::*AOperation, const char* ADevice, TMidiResult AResult)
{
  return TVirtualMidiFault{AOutput, AOperation, QString::fromUtf8(ADevice), AResult};
}

// If the parser throws nothing, the string "no error" is returned, so a missing error shows up as
// a plain string mismatch in the comparison.
QString errorOf(const QString& AText)
{
  try {
    ParseVirtualMidiFaults(AText);
  } catch (const EError& error) {
    return error.Message();
  }
  return QStringLiteral("no error");
}

// Sets an environment variable for one scope.
class TScopedEnvironment {
public:
  // The overwrite flag 1 replaces any value already set. The destructor unsets the variable
  // instead of restoring an earlier value. Only the name pointer is kept, so the name must outlive
  // the object; the tests pass a constant.
  TScopedEnvironment(const char* AName, const char* AValue) : FName(AName) { setenv(AName, AValue, 1); }
  ~TScopedEnvironment() { unsetenv(FName); }
  // Copying is forbidden so that the variable is unset exactly once.
  TScopedEnvironment(const TScopedEnvironment&) = delete;
  TScopedEnvironment& operator=(const TScopedEnvironment&) = delete;

private:
  const char* FName;
};

} // namespace

// Entries are split at ";" and empty entries are skipped. Each entry has the form
// "kind[=code]:device". Without a code, open faults answer MidiErrorAllocated and other operations
// answer MidiErrorUnspecified. The codes 67, 68 and 4 map to MidiErrorNotReady, MidiErrorNoDevice
// and MidiErrorAllocated.
TEST(VirtualMidiFaults, TextsGiveTheirFaults)
{
  struct TCase {
    const char* Text;
    std::vector<TVirtualMidiFault> Expected;
  };
  const TCase cases[] = {
      {"", {}},
      {" ; ;", {}},
      {"in-open:Kelvaro Loopback B", {fault(false, &TDevice::OpenResult, "Kelvaro Loopback B", MidiErrorAllocated)}},
      {"out-open:Kelvaro Software Synth",
       {fault(true, &TDevice::OpenResult, "Kelvaro Software Synth", MidiErrorAllocated)}},
      {"in-start:Kelvaro Loopback A", {fault(false, &TDevice::StartResult, "Kelvaro Loopback A", MidiErrorUnspecified)}},
      {"in-reset=68:A", {fault(false, &TDevice::ResetResult, "A", MidiErrorNoDevice)}},
      {"in-add-buffer:A;in-prepare:B ; in-unprepare:C;in-close:D;in-caps:E",
       {fault(false, &TDevice::AddBufferResult, "A", MidiErrorUnspecified),
        fault(false, &TDevice::PrepareResult, "B", MidiErrorUnspecified),
        fault(false, &TDevice::UnprepareResult, "C", MidiErrorUnspecified),
        fault(false, &TDevice::CloseResult, "D", MidiErrorUnspecified),
        fault(false, &TDevice::CapsResult, "E", MidiErrorUnspecified)}},
      {"out-short=67:X;out-long:X;out-close:Y;out-prepare:Z;out-unprepare:Z;out-caps:W",
       {fault(true, &TDevice::ShortMsgResult, "X", MidiErrorNotReady),
        fault(true, &TDevice::LongMsgResult, "X", MidiErrorUnspecified),
        fault(true, &TDevice::CloseResult, "Y", MidiErrorUnspecified),
        fault(true, &TDevice::PrepareResult, "Z", MidiErrorUnspecified),
        fault(true, &TDevice::UnprepareResult, "Z", MidiErrorUnspecified),
        fault(true, &TDevice::CapsResult, "W", MidiErrorUnspecified)}},
      // Kinds in any case, blanks around the parts; the name keeps its inner blanks and colons.
      {" OUT-Open = 4 :  Port: 2  ", {fault(true, &TDevice::OpenResult, "Port: 2", MidiErrorAllocated)}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(ParseVirtualMidiFaults(QString::fromUtf8(c.Text)), c.Expected);
  }
}

// The first entry of "in-open:A;in-open" is valid, yet the whole text fails, so one bad entry
// rejects everything. Each message quotes the trimmed entry. Codes 0 and 500 are rejected, so a
// code must name an actual MIDI error.
TEST(VirtualMidiFaults, MalformedEntryIsAnErrorNamingIt)
{
  struct TCase {
    const char* Text;
    const char* Error;
  };
  const TCase cases[] = {
      {"in-open:A;in-open", "Error: Fault \"in-open\" in KELVARO_VIRTUAL_FAULTS: no \":\" before the device name"},
      {"out-open: ", "Error: Fault \"out-open:\" in KELVARO_VIRTUAL_FAULTS: no device name after \":\""},
      {"open:A", "Error: Fault \"open:A\" in KELVARO_VIRTUAL_FAULTS: \"open\" does not start with \"in-\" or \"out-\""},
      {"in-short:A",
       "Error: Fault \"in-short:A\" in KELVARO_VIRTUAL_FAULTS: unknown operation \"in-short\"; use in-caps, in-open, "
       "in-start, in-reset, in-close, in-prepare, in-add-buffer, in-unprepare"},
      {"out-start:A",
       "Error: Fault \"out-start:A\" in KELVARO_VIRTUAL_FAULTS: unknown operation \"out-start\"; use out-caps, "
       "out-open, out-close, out-prepare, out-unprepare, out-short, out-long"},
      {"in-open=x:A", "Error: Fault \"in-open=x:A\" in KELVARO_VIRTUAL_FAULTS: \"x\" is not a MIDI error code"},
      {"in-open=0:A", "Error: Fault \"in-open=0:A\" in KELVARO_VIRTUAL_FAULTS: \"0\" is not a MIDI error code"},
      {"in-open=500:A", "Error: Fault \"in-open=500:A\" in KELVARO_VIRTUAL_FAULTS: \"500\" is not a MIDI error code"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(errorOf(QString::fromUtf8(c.Text)), QString::fromUtf8(c.Error));
  }
}

// The default table has two inputs and three outputs, with the synthesizer as the last output.
// "in-start=67" therefore changes only Inputs[1] of Loopback B, and "out-open" on the synthesizer
// changes Outputs[2].
TEST(VirtualMidiFaults, ApplyingSetsTheNamedDevicesFieldOnly)
{
  TVirtualMidiDeviceTable table = DefaultVirtualMidiDeviceTable();
  ApplyVirtualMidiFaults(table, ParseVirtualMidiFaults(QStringLiteral(
                                    "in-start=67:Kelvaro Loopback B;out-open:Kelvaro Software Synth")));
  ASSERT_EQ(table.Inputs.size(), 2u);
  EXPECT_EQ(table.Inputs[0].StartResult, MidiNoError);
  EXPECT_EQ(table.Inputs[1].StartResult, MidiErrorNotReady);
  EXPECT_EQ(table.Inputs[1].OpenResult, MidiNoError);
  ASSERT_EQ(table.Outputs.size(), 3u);
  EXPECT_EQ(table.Outputs[0].OpenResult, MidiNoError);
  EXPECT_EQ(table.Outputs[1].OpenResult, MidiNoError);
  EXPECT_EQ(table.Outputs[2].OpenResult, MidiErrorAllocated);
  // Loopback B's output is another device than its input.
  EXPECT_EQ(table.Outputs[1].StartResult, MidiNoError);
}

// Device names are looked up when the faults are applied, and only in the direction the fault
// names. The synthesizer exists only among the outputs, so an input fault on it fails.
TEST(VirtualMidiFaults, UnknownDeviceIsAnError)
{
  TVirtualMidiDeviceTable table = DefaultVirtualMidiDeviceTable();
  try {
    // The synthesizer is an output only.
    ApplyVirtualMidiFaults(table, ParseVirtualMidiFaults(QStringLiteral("in-open:Kelvaro Software Synth")));
    FAIL() << "no error";
  } catch (const EError& error) {
    EXPECT_EQ(error.Message(), QStringLiteral("Error: No built-in MIDI input \"Kelvaro Software Synth\" for a fault "
                                              "in KELVARO_VIRTUAL_FAULTS"));
  }
}

// The variable is read when the virtual services are created. Input 1 (Loopback B) refuses to open
// with the default open result, while input 0 opens. Output 0 (Loopback A) answers
// MidiErrorNoDevice from code 68, while output 2 opens.
TEST(VirtualMidiFaults, TheChosenBuiltInPortsFailAsTheVariableSays)
{
  TScopedEnvironment faults(VirtualMidiFaultsVariable, "in-open:Kelvaro Loopback B;out-open=68:Kelvaro Loopback A");
  TMidiServicesSelection selection = CreateMidiServices(TMidiSystem::Virtual);
  TMidiServices& services = *selection.Services;
  ASSERT_EQ(services.InGetNumDevs(), 2u);
  TMidiInHandle in = 0;
  // The callback does nothing; only the open results are checked.
  const auto callback = [](TMidiInHandle, uint32_t, uintptr_t, uintptr_t, uintptr_t) {};
  EXPECT_EQ(services.InOpen(in, 1, callback, 0), MidiErrorAllocated);
  ASSERT_EQ(services.InOpen(in, 0, callback, 0), MidiNoError);
  EXPECT_EQ(services.InClose(in), MidiNoError);
  TMidiOutHandle out = 0;
  EXPECT_EQ(services.OutOpen(out, 0, nullptr, {}), MidiErrorNoDevice);
  ASSERT_EQ(services.OutOpen(out, 2, nullptr, {}), MidiNoError);
  EXPECT_EQ(services.OutClose(out), MidiNoError);
}

TEST(VirtualMidiFaults, MalformedVariableStopsTheChoice)
{
  // Loopback C is not in the table, so the applying error escapes CreateMidiServices instead of
  // the fault being dropped.
  TScopedEnvironment faults(VirtualMidiFaultsVariable, "in-open:Kelvaro Loopback C");
  EXPECT_THROW(CreateMidiServices(TMidiSystem::Virtual), EError);
}
