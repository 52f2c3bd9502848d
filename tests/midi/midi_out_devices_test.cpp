/*
 * Drives the MIDI output device list and its devices against a virtual device table installed
 * through the fixture. The fixture's Services object records every short and long message sent to
 * each device, and lets a test set the result codes for open, capabilities, header preparation and
 * sending. Short messages are checked as 32-bit words with the status in the low byte. SysEx
 * buffers stay counted as pending until a completion is delivered through the Qt event loop, so
 * tests run processEvents or CompletePending before checking the count or closing. Open failures
 * during OpenEnabledDevices land in Reported, while other failures throw EMidiOutDevice with
 * "\r"-separated lines.
 */
#include "midi/midi_out_devices.h"

#include "midi_device_fixture.h"
#include "shell/errors.h"

#include <gtest/gtest.h>

using namespace kelvaro;
using namespace kelvaro::testing;

namespace {

// Builds the expected word the same way the record's Lng view does: status in bits 0-7, Data1 in
// bits 8-15, Data2 in bits 16-23 and a zero top byte. For example, Packed(0x91, 60, 100) =
// 0x00643C91.
uint32_t Packed(uint8_t AStatus, uint8_t AData1 = 0, uint8_t AData2 = 0)
{
  return uint32_t(AStatus) | (uint32_t(AData1) << 8) | (uint32_t(AData2) << 16);
}

} // namespace

// The fixture's second output holds every SysEx buffer until the test completes it. That lets
// tests keep a buffer pending on purpose, and TearDown always releases it.
class MidiOutput : public TMidiDeviceFixture {
protected:
  // Output 0 "Out A" (a port), 1 "Out Stuck" (a port whose SysEx never completes).
  void SetUpDevices()
  {
    TVirtualMidiDeviceTable table;
    table.Outputs = {VirtualPort(QStringLiteral("Out A")), VirtualPort(QStringLiteral("Out Stuck"))};
    // A buffer sent to index 1 stays pending until CompletePending is called, so the count can be
    // seen above zero and Close can be made to fail.
    table.Outputs[1].NeverCompletes = true;
    Install(table);
    Out = std::make_unique<TMidiOutDeviceList>();
    // OpenEnabledDevices opens only devices enabled by this point, so the ports are enabled first.
    // A null receiver object is passed.
    Out->EnablePorts(true);
    Out->OpenEnabledDevices(nullptr);
    // ASSERT_TRUE in a helper returns only from the helper, so the calling test carries on after a
    // failure here.
    ASSERT_TRUE(OutA()->IsOpen());
  }
  TMidiOutDevice* OutA() { return Out->DeviceIndexToDevice(0); }
  TMidiOutDevice* OutStuck() { return Out->DeviceIndexToDevice(1); }

  void TearDown() override
  {
    // Let stuck buffers finish, so that the devices close and the count is 0 for the next test.
    if (Services && Out) {
      // The completions are only delivered when the event loop runs, and that is when the pending
      // count drops and the device can close.
      Services->CompletePending(1);
      QCoreApplication::processEvents();
    }
    TMidiDeviceFixture::TearDown();
  }
};

// The calls pass 0-based channels: NoteOn on 1 becomes status 0x91. AllNotesOff and
// ResetAllControllers become controllers 123 and 121 with value 0, and 0x3FFF packs to 0x7F 0x7F.
TEST_F(MidiOutput, ShortSendersBuildTheirMessages)
{
  SetUpDevices();
  TMidiOutDevice& out = *OutA();
  out.SendNoteOn(1, 60, 100);
  out.SendNoteOff(2, 61, 0);
  out.SendAllNotesOff(3);
  out.SendControlChange(4, 7, 127);
  out.SendResetAllControllers(5);
  out.SendProgramChange(6, 42);
  out.SendPitchBend(7, 0x01, 0x40);
  out.SendSongPositionPointer(0x3FFF);
  out.SendSongSelect(9);
  out.SendStatus(0xF8);
  out.SendShortMessage(TMidiMessageRec::CreateChannelAftertouch(15, 33));
  EXPECT_EQ(Services->SentShort(0), (std::vector<uint32_t>{
                                        Packed(0x91, 60, 100),
                                        Packed(0x82, 61, 0),
                                        Packed(0xB3, 123, 0),
                                        Packed(0xB4, 7, 127),
                                        Packed(0xB5, 121, 0),
                                        Packed(0xC6, 42),
                                        Packed(0xE7, 0x01, 0x40),
                                        Packed(0xF2, 0x7F, 0x7F),
                                        Packed(0xF3, 9),
                                        Packed(0xF8),
                                        Packed(0xDF, 33),
                                    }));
  // Channel counters are indexed by the 0-based channel. Song position, song select and 0xF8 count
  // as the three other messages.
  EXPECT_EQ(out.TransferredChannelMessages()[1].Count(), 1);
  EXPECT_EQ(out.TransferredChannelMessages()[15].Count(), 1);
  EXPECT_EQ(out.TransferredOtherMessages().Count(), 3);
}

// The four flags pick, in order, number MSB (99 or 101), number LSB (98 or 100), value MSB (6) and
// value LSB (38); only the chosen controllers are sent. Value 0x0080 splits into MSB 1 and LSB 0,
// and RPN value 0x2001 splits into 0x40 and 0x01.
TEST_F(MidiOutput, NrpnAndRpnSendTheirControllersInOrder)
{
  SetUpDevices();
  OutA()->SendNRPN(2, 0x3FFF, 0x0080, true, true, true, true);
  EXPECT_EQ(Services->SentShort(0), (std::vector<uint32_t>{Packed(0xB2, 99, 127), Packed(0xB2, 98, 127),
                                                           Packed(0xB2, 6, 1), Packed(0xB2, 38, 0)}));
  // Clearing the log between calls keeps each expectation limited to the messages of one call.
  Services->ClearSent(0);
  OutA()->SendRPN(0, 0x0081, 0x2001, false, true, true, false);
  EXPECT_EQ(Services->SentShort(0), (std::vector<uint32_t>{Packed(0xB0, 100, 1), Packed(0xB0, 6, 0x40)}));
  Services->ClearSent(0);
  OutA()->SendRPN(0, 0x0081, 0x2001, true, false, false, true);
  EXPECT_EQ(Services->SentShort(0), (std::vector<uint32_t>{Packed(0xB0, 101, 1), Packed(0xB0, 38, 1)}));
}

// A non-zero result from the short send leaves the counter untouched. After Close, sends are
// dropped without error: nothing is recorded, no buffer is pending and nothing is reported.
TEST_F(MidiOutput, ClosedDeviceOrFailedSendDoesNothing)
{
  SetUpDevices();
  Services->OutDevice(0).ShortMsgResult = MidiErrorNotReady;
  OutA()->SendNoteOn(0, 60, 1);
  EXPECT_EQ(OutA()->TransferredChannelMessages()[0].Count(), 0);
  Services->OutDevice(0).ShortMsgResult = MidiNoError;

  OutA()->Close();
  EXPECT_FALSE(OutA()->IsOpen());
  OutA()->SendNoteOn(0, 60, 1);
  OutA()->SendExclusive({0xF0, 0xF7});
  EXPECT_TRUE(Services->Sent(0).empty());
  EXPECT_EQ(OutA()->TransferredChannelMessages()[0].Count(), 0);
  EXPECT_EQ(PendingSysExBufferCount(), 0u);
  EXPECT_TRUE(Reported.isEmpty());
}

// An empty SysEx is dropped before any buffer is made. Each non-empty one is sent as its own long
// message and counted as transferred straight away, but it stays pending until processEvents
// delivers its completion.
TEST_F(MidiOutput, SysExBuffersArePendingUntilCompletion)
{
  SetUpDevices();
  OutA()->SendExclusive({});
  EXPECT_EQ(PendingSysExBufferCount(), 0u);
  EXPECT_TRUE(Services->Sent(0).empty());

  const TDynamicByteArray first{0xF0, 0x41, 0x10, 0xF7};
  const TDynamicByteArray second{0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7};
  OutA()->SendExclusive(first);
  OutA()->SendExclusive(second);
  EXPECT_EQ(PendingSysExBufferCount(), 2u);
  EXPECT_EQ(Services->SentLong(0), (std::vector<TDynamicByteArray>{first, second}));
  EXPECT_EQ(OutA()->TransferredExclusiveMessages().Count(), 2);
  QCoreApplication::processEvents();
  EXPECT_EQ(PendingSysExBufferCount(), 0u);
  // This Close succeeds because the completions above have emptied the count.
  OutA()->Close(); // nothing pending with the platform any more
}

// The window that receives completions may go before the output is closed: the buffer is
// still released, so the end-of-program wait does not run out and the output can close.
TEST_F(MidiOutput, CompletionWhoseReceiverIsGoneStillReleasesTheBuffer)
{
  // The device is reopened with its own receiver object, which is then destroyed while a buffer is
  // still pending.
  SetUpDevices();
  OutA()->Close();
  auto receiver = std::make_unique<QObject>();
  OutA()->Open(receiver.get());
  OutA()->SendExclusive({0xF0, 0x41, 0xF7});
  EXPECT_EQ(PendingSysExBufferCount(), 1u);
  receiver.reset();
  QCoreApplication::processEvents();
  EXPECT_EQ(PendingSysExBufferCount(), 0u);
  EXPECT_NO_THROW(OutA()->Close());
  EXPECT_FALSE(OutA()->IsOpen());
}

// The stuck output gives a count of 1. The first hand-made completion brings it to 0, and the
// stray one then leaves it at 0 instead of going below zero. The real completion that follows also
// leaves it at 0.
TEST_F(MidiOutput, CompletionAtZeroLeavesTheCountAtZero)
{
  SetUpDevices();
  OutStuck()->SendExclusive({0xF0, 0xF7});
  ASSERT_EQ(PendingSysExBufferCount(), 1u);
  // A completion nobody counted (the count is set back by an earlier one).
  auto header = std::make_unique<TMidiHeader>();
  header->Data = std::make_unique<uint8_t[]>(2).release();
  header->BufferLength = 2;
  MidiOutDone(OutA()->Handle(), header.release()); // takes both
  EXPECT_EQ(PendingSysExBufferCount(), 0u);
  auto stray = std::make_unique<TMidiHeader>();
  stray->Data = std::make_unique<uint8_t[]>(1).release();
  stray->BufferLength = 1;
  MidiOutDone(OutA()->Handle(), stray.release());
  EXPECT_EQ(PendingSysExBufferCount(), 0u);
  Services->CompletePending(1);
  QCoreApplication::processEvents();
  EXPECT_EQ(PendingSysExBufferCount(), 0u);
}

// A preparation failure and a send failure both throw. Each message joins a context line with the
// platform text, and an unknown error number 1234 falls back to fixed text. Neither failure leaves
// a buffer pending, counts a message or records a send.
TEST_F(MidiOutput, SysExFailuresRaiseAndLeaveNothingPending)
{
  SetUpDevices();
  Services->OutDevice(0).PrepareResult = MidiErrorNoMemory;
  try {
    OutA()->SendExclusive({0xF0, 0xF7});
    FAIL() << "sent";
  } catch (const EMidiOutDevice& e) {
    EXPECT_EQ(e.Message().toStdString(), "Error: Error preparing MIDI output header\rNot enough memory.");
  }
  Services->OutDevice(0).PrepareResult = MidiNoError;
  Services->OutDevice(0).LongMsgResult = 1234;
  try {
    OutA()->SendExclusive({0xF0, 0xF7});
    FAIL() << "sent";
  } catch (const EMidiOutDevice& e) {
    EXPECT_EQ(e.Message().toStdString(),
              "Error: Error sending MIDI System Exclusive message\rCannot get MIDI output error message\rThe error "
              "number is unknown.");
  }
  EXPECT_EQ(PendingSysExBufferCount(), 0u);
  EXPECT_EQ(OutA()->TransferredExclusiveMessages().Count(), 0);
  EXPECT_TRUE(Services->Sent(0).empty());
}

// Closing with a buffer still pending throws, and the device stays open with its handle. Once the
// completion arrives, the same Close succeeds.
TEST_F(MidiOutput, CloseFailsWhileBuffersArePendingAndKeepsTheHandle)
{
  SetUpDevices();
  OutStuck()->SendExclusive({0xF0, 0x01, 0xF7});
  try {
    OutStuck()->Close();
    FAIL() << "closed";
  } catch (const EMidiOutDevice& e) {
    EXPECT_EQ(e.Message().toStdString(),
              "Error: Cannot close MIDI output device Out Stuck\rBuffers are still queued on the device.");
  }
  EXPECT_TRUE(OutStuck()->IsOpen());
  Services->CompletePending(1);
  QCoreApplication::processEvents();
  OutStuck()->Close();
  EXPECT_FALSE(OutStuck()->IsOpen());
}

// The wait returns as soon as the count reaches zero. With a buffer that never completes it still
// returns, leaving the count at 1, so it cannot hang at shutdown.
TEST_F(MidiOutput, WaitForPendingBuffersEndsWithTheCompletionsOrGivesUp)
{
  SetUpDevices();
  OutA()->SendExclusive({0xF0, 0xF7});
  OutA()->SendExclusive({0xF0, 0xF7});
  WaitForPendingSysExBuffers(1, 3);
  EXPECT_EQ(PendingSysExBufferCount(), 0u);

  OutStuck()->SendExclusive({0xF0, 0xF7});
  WaitForPendingSysExBuffers(1, 3); // no progress: gives up
  EXPECT_EQ(PendingSysExBufferCount(), 1u);
}

// An open failure inside OpenEnabledDevices is reported, not thrown, and the next device still
// opens. EnabledDevicesChanged closes and reopens devices to match the new flags without adding to
// Reported. A failure while reading capabilities is thrown from the list's constructor and names
// the device ID.
TEST_F(MidiOutput, OpenAndCapabilityErrors)
{
  TVirtualMidiDeviceTable table;
  table.Outputs = {VirtualPort(QStringLiteral("Out A")), VirtualPort(QStringLiteral("Out B"))};
  table.Outputs[0].OpenResult = MidiErrorAllocated;
  Install(table);
  Out = std::make_unique<TMidiOutDeviceList>();
  Out->EnablePorts(false);
  Out->OpenEnabledDevices(nullptr);
  EXPECT_EQ(Reported, QStringList{QStringLiteral(
                          "Error: Cannot open MIDI output device Out A\rThe device is already in use by another "
                          "program or port.")});
  EXPECT_FALSE(Out->DeviceOpen(0));
  EXPECT_TRUE(Out->DeviceOpen(1));
  Out->SetDevicesEnabled({false, false});
  Out->EnabledDevicesChanged(nullptr);
  EXPECT_FALSE(Out->DeviceOpen(1));
  Out->SetDevicesEnabled({false, true});
  Out->EnabledDevicesChanged(nullptr);
  EXPECT_TRUE(Out->DeviceOpen(1));
  EXPECT_EQ(Reported.size(), 1);

  // The old list is destroyed before the capabilities result changes, so only the new list's
  // constructor meets the error.
  Out.reset();
  Services->OutDevice(1).CapsResult = MidiErrorBadDeviceID;
  try {
    TMidiOutDeviceList list;
    FAIL() << "list created";
  } catch (const EMidiOutDevice& e) {
    EXPECT_EQ(e.Message().toStdString(),
              "Error: Cannot determine capabilities of MIDI output device with ID 1\rThe device identifier is out "
              "of range.");
  }
}

// The version word 0x0203 shows as major 2, minor 3. Channel mask 0x0207 has bits 0-2 and 9 set,
// which prints as channels [1..3,10] with runs joined into a range. Support lines appear only for
// the flags that are set, in the fixed order shown; an empty mask prints "[]" and manufacturer 0
// prints as unknown.
TEST_F(MidiOutput, CapsStrListsTechnologyChannelsAndSupport)
{
  TVirtualMidiDeviceTable table;
  TVirtualMidiDevice synth = VirtualPort(QStringLiteral("Synth"));
  synth.ManufacturerID = 24;
  synth.ProductID = 12;
  synth.DriverVersion = 0x0203;
  synth.Technology = 0;
  synth.Voices = 64;
  synth.Notes = 128;
  synth.ChannelMask = 0x0207;
  synth.Support = MidiCapsVolume | MidiCapsLRVolume | MidiCapsCache | MidiCapsStream;
  TVirtualMidiDevice port = VirtualPort(QStringLiteral("Port"));
  port.ChannelMask = 0;
  table.Outputs = {synth, port};
  Install(table);
  Out = std::make_unique<TMidiOutDeviceList>();
  EXPECT_EQ(Out->DeviceIndexToDevice(0)->CapsStr().toStdString(),
            "Manufacturer: Roland\rProduct: 12\rVersion: 2.3\rName: Synth\r"
            "Technology: 0\rVoices: 64\rNotes: 128\rChannels: [1..3,10]\r"
            "Supports patch caching\r"
            "Supports separate left and right volume control\r"
            "Provides direct support for the midiStreamOut function\r"
            "Supports volume control");
  EXPECT_EQ(Out->DeviceIndexToDevice(1)->CapsStr().toStdString(),
            "Manufacturer: 0 (name unknown)\rProduct: 0\rVersion: 1.0\rName: Port\r"
            "Technology: MIDI hardware port\rVoices: 0\rNotes: 0\rChannels: []");
}

// Technology values 1-7 print as names, while 8 and 0 (in the test above) fall back to the plain
// number.
TEST_F(MidiOutput, TechnologyNames)
{
  TVirtualMidiDeviceTable table;
  for (uint16_t technology = 1; technology <= 8; ++technology) {
    TVirtualMidiDevice device = VirtualPort(QStringLiteral("T%1").arg(technology));
    device.Technology = technology;
    table.Outputs.push_back(device);
  }
  Install(table);
  Out = std::make_unique<TMidiOutDeviceList>();
  const char* names[] = {"MIDI hardware port", "Synthesizer", "Square wave synthesizer", "FM synthesizer",
                         "MIDI mapper", "Hardware wavetable synthesizer", "Software synthesizer", "8"};
  for (int i = 0; i < 8; ++i)
    EXPECT_TRUE(Out->DeviceIndexToDevice(i)->CapsStr().contains(QStringLiteral("\rTechnology: ") + names[i] + "\r"))
        << names[i];
}

// ---------------------------------------------------------------- enabling and choice

class MidiOutputChoice : public TMidiDeviceFixture {
protected:
  // 0 mapper, 1 synth, 2 port, 3 pipe port.
  void SetUpDevices()
  {
    TVirtualMidiDeviceTable table;
    TVirtualMidiDevice mapper = VirtualPort(QStringLiteral("MIDI Mapper"));
    // Setting Mapper makes device 0 the mapper, whose ID is MidiMapperID.
    mapper.Mapper = true;
    mapper.Technology = MidiTechMapper;
    TVirtualMidiDevice synth = VirtualPort(QStringLiteral("Synth"));
    synth.Technology = MidiTechSoftwareSynth;
    table.Outputs = {mapper, synth, VirtualPort(QStringLiteral("USB Out")), VirtualPort(QStringLiteral("loopMIDI Port"))};
    Install(table);
    Out = std::make_unique<TMidiOutDeviceList>();
  }
};

// EnablePorts never turns on the mapper or the synthesizer. Its flag only decides whether device
// 3, named like a pipe, is also enabled.
TEST_F(MidiOutputChoice, EnablePortsLeavesMapperSynthsAndPipesOff)
{
  SetUpDevices();
  ASSERT_EQ(Out->Count(), 4);
  EXPECT_TRUE(Out->DeviceIndexToDevice(0)->IsMapper());
  EXPECT_EQ(Out->DeviceIndexToDevice(0)->ID(), MidiMapperID);
  Out->EnablePorts(false);
  EXPECT_EQ(Out->DevicesEnabled(), (std::vector<bool>{false, false, true, false}));
  Out->EnablePorts(true);
  EXPECT_EQ(Out->DevicesEnabled(), (std::vector<bool>{false, false, true, true}));
}

// An enabled port wins, here index 3 because 2 is off. Without one, the rows give the mapper (0)
// over an enabled synthesizer, the synthesizer (1) when it alone is enabled, and 0 when nothing is
// enabled.
TEST_F(MidiOutputChoice, MostSuitableDevicePrefersAnEnabledPort)
{
  SetUpDevices();
  const struct {
    std::vector<bool> Enabled;
    int FirstEnabledPort;
    int MostSuitable;
  } cases[] = {
      {{true, true, false, true}, 3, 3},
      {{true, true, false, false}, -1, 0},
      {{false, true, false, false}, -1, 1}, // only a synthesizer
      {{false, false, false, false}, -1, 0},
  };
  for (const auto& c : cases) {
    Out->SetDevicesEnabled(c.Enabled);
    EXPECT_EQ(Out->FirstEnabledPortDeviceIndex(), c.FirstEnabledPort);
    EXPECT_EQ(Out->MostSuitableDeviceIndex(), c.MostSuitable);
  }
  Out.reset();
  // With an empty device table there is nothing to choose from, so the result is -1.
  Install({});
  Out = std::make_unique<TMidiOutDeviceList>();
  EXPECT_EQ(Out->MostSuitableDeviceIndex(), -1);
}
