#include "midi/audio_engine.h"
#include "midi_device_fixture.h"

#include <gtest/gtest.h>

using namespace kelvaro;
using namespace kelvaro::testing;

namespace {

// Inputs In A, In B, In C; outputs Out A (feeding In A), Out B, Out C.
class AudioEngine : public TMidiDeviceFixture {
protected:
  void SetUpDevices()
  {
    TVirtualMidiDeviceTable table;
    table.Inputs = {VirtualPort("In A"), VirtualPort("In B"), VirtualPort("In C")};
    table.Outputs = {VirtualPort("Out A"), VirtualPort("Out B"), VirtualPort("Out C")};
    table.Outputs[0].FeedsInput = QStringLiteral("In A");
    for (auto& device : table.Inputs)
      device.ManufacturerID = 1;
    Install(std::move(table));
    Out = std::make_unique<TMidiOutDeviceList>();
    In = std::make_unique<TMidiInDeviceList>();
    Out->SetDevicesEnabled({true, true, true});
    In->SetDevicesEnabled({true, true, true});
  }
  void TearDown() override
  {
    Engine.reset();
    TMidiDeviceFixture::TearDown();
  }

  std::vector<int> Thru;
  std::unique_ptr<TAudioEngine> Engine;
};

TEST_F(AudioEngine, ThruConnectsThePairsWhoseDevicesAreOpen)
{
  SetUpDevices();
  Services->InDevice(2).OpenResult = MidiErrorAllocated; // In C stays closed
  Thru = {-1, 2, 1};
  Engine = std::make_unique<TAudioEngine>(nullptr, *In, *Out, Thru);
  EXPECT_TRUE(Engine->MidiThru());
  EXPECT_FALSE(Engine->ThruConnected(0));
  EXPECT_TRUE(Engine->ThruConnected(1));
  EXPECT_FALSE(Engine->ThruConnected(2)); // its input failed to open: skipped without a thru error
  ASSERT_EQ(Reported.size(), 1);
  EXPECT_TRUE(Reported[0].contains(QStringLiteral("In C"))) << Reported[0].toStdString();

  // Thru passes what reaches In B to Out C.
  In->StartWorkingDevices();
  Services->InjectShort(1, 0x00403C90, 1);
  Deliver();
  const auto sent = Services->Sent(2);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].Short, 0x00403C90u);

  // Twice on connects once; off disconnects what was connected.
  Engine->SetMidiThru(true);
  In->Stop();
  Engine->SetMidiThru(false);
  EXPECT_FALSE(Engine->MidiThru());
  EXPECT_FALSE(Engine->ThruConnected(1));
  Engine->SetMidiThru(true);
  EXPECT_TRUE(Engine->ThruConnected(1));
}

TEST_F(AudioEngine, AFailingPairIsReportedAndTheOthersGoOn)
{
  SetUpDevices();
  // In A to Out A would loop: Out A feeds In A.
  Thru = {0, 1, -1};
  Engine = std::make_unique<TAudioEngine>(nullptr, *In, *Out, Thru);
  EXPECT_TRUE(Engine->MidiThru());
  EXPECT_FALSE(Engine->ThruConnected(0));
  EXPECT_TRUE(Engine->ThruConnected(1));
  ASSERT_EQ(Reported.size(), 1);
  EXPECT_TRUE(Reported[0].startsWith(QStringLiteral("Error: Cannot connect MIDI-thru\r"))) << Reported[0].toStdString();
}

TEST_F(AudioEngine, InputsThatFailToStartAreClosedAndTheOthersRun)
{
  SetUpDevices();
  Services->InDevice(1).StartResult = MidiErrorNotReady;
  Services->InDevice(2).PrepareResult = MidiErrorNoMemory;
  Thru = {-1, -1, -1};
  Engine = std::make_unique<TAudioEngine>(nullptr, *In, *Out, Thru);
  In->StartWorkingDevices();
  EXPECT_TRUE(In->DeviceIndexToDevice(0)->Running());
  EXPECT_FALSE(In->DeviceIndexToDevice(1)->IsOpen());
  EXPECT_FALSE(In->DeviceIndexToDevice(2)->IsOpen());
  ASSERT_EQ(Reported.size(), 2);
  // Every input is prepared before any starts.
  EXPECT_TRUE(Reported[0].startsWith(QStringLiteral("Error: Error preparing MIDI input header"))) << Reported[0].toStdString();
  EXPECT_TRUE(Reported[1].contains(QStringLiteral("In B"))) << Reported[1].toStdString();
}

TEST_F(AudioEngine, DestructionClosesInputsThenOutputs)
{
  SetUpDevices();
  Thru = {1, -1, -1};
  Engine = std::make_unique<TAudioEngine>(nullptr, *In, *Out, Thru);
  In->StartWorkingDevices();
  Engine.reset();
  for (int i = 0; i < 3; ++i) {
    EXPECT_FALSE(In->DeviceIndexToDevice(i)->IsOpen()) << i;
    EXPECT_FALSE(Out->DeviceIndexToDevice(i)->IsOpen()) << i;
  }
  EXPECT_TRUE(Reported.isEmpty()) << Reported.join(u'|').toStdString();
}

} // namespace
