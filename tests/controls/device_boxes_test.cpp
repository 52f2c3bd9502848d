// The shared sender boxes over device lists of the virtual backend: what they show, which
// device they pick, and that refilling them never reports a change.
#include "controls/device_boxes.h"
#include "midi/midi_device_fixture.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include <memory>

namespace kelvaro {
namespace {

using testing::TMidiDeviceFixture;
using testing::VirtualPort;

// Collects the item texts in display order so that a whole box can be compared with one
// expectation.
QStringList Items(const QComboBox& ABox)
{
  QStringList items;
  for (int i = 0; i < ABox.count(); ++i)
    items << ABox.itemText(i);
  return items;
}

// Each test installs its device table before creating the lists, so the lists are built from that
// table. EmptyListsSelectNothing does the same when it swaps in an empty table.
class DeviceBoxes : public TMidiDeviceFixture {
protected:
  // Outputs: 0 "Synth" (not a port), 1 "Port A", 2 "Port B" (fails to open). Inputs: 0 "In A",
  // 1 "In B".
  void SetUp() override
  {
    TMidiDeviceFixture::SetUp();
    TVirtualMidiDeviceTable table;
    table.Outputs = {VirtualPort(QStringLiteral("Synth")), VirtualPort(QStringLiteral("Port A")),
                     VirtualPort(QStringLiteral("Port B"))};
    // This marks the synth so that it does not count as a port.
    table.Outputs[0].Technology = MidiTechSynth;
    // Port B can be enabled but still fails to open, which lets the box's open state and enabled
    // state differ.
    table.Outputs[2].OpenResult = MidiErrorAllocated;
    table.Inputs = {VirtualPort(QStringLiteral("In A")), VirtualPort(QStringLiteral("In B"))};
    Install(table);
    Out = std::make_unique<TMidiOutDeviceList>();
    In = std::make_unique<TMidiInDeviceList>();
  }
};

TEST_F(DeviceBoxes, OutputBoxShowsEnabledStatusAndPicksAnEnabledPort)
{
  // After this call the synth shows as DISABLED while both ports are enabled.
  Out->EnablePorts(false);
  Out->OpenEnabledDevices(nullptr);
  TMidiOutDeviceComboBox box(*Out);
  EXPECT_EQ(Items(box), QStringList({"DISABLED Synth", "Port A", "Port B"}));
  // The box starts on Port A, the first enabled device that opened. Port B is enabled but its open
  // failed.
  EXPECT_EQ(box.DeviceIndex(), 1);
  EXPECT_EQ(box.Device(), Out->DeviceIndexToDevice(1));
  EXPECT_TRUE(box.DeviceOpen());
  EXPECT_TRUE(box.DeviceEnabled());

  // Enabled but failed to open: the box says so.
  box.SetDeviceIndex(2);
  EXPECT_EQ(box.Device(), Out->DeviceIndexToDevice(2));
  EXPECT_TRUE(box.DeviceEnabled());
  EXPECT_FALSE(box.DeviceOpen());
  box.SetDeviceIndex(0);
  EXPECT_FALSE(box.DeviceEnabled());
  EXPECT_FALSE(box.DeviceOpen());
}

TEST_F(DeviceBoxes, RefillsKeepTheSelectionAndReportNoChange)
{
  Out->EnablePorts(false);
  Out->OpenEnabledDevices(nullptr);
  TMidiOutDeviceComboBox box(*Out);
  box.SetDeviceIndex(0);
  // The spy is attached after the initial selection, so only later changes are counted.
  QSignalSpy changes(&box, &QComboBox::currentIndexChanged);

  // The devices dialog enabled the synth and disabled the ports.
  Out->SetDevicesEnabled({true, false, false});
  Out->EnabledDevicesChanged(nullptr);
  // The refill relabels the items but keeps index 0, and the synth now reports open.
  box.UpdateDeviceComboBox();
  EXPECT_EQ(Items(box), QStringList({"Synth", "DISABLED Port A", "DISABLED Port B"}));
  EXPECT_EQ(box.DeviceIndex(), 0);
  EXPECT_TRUE(box.DeviceOpen());

  box.MostSuitableSetup(); // no enabled port: the enabled synth
  EXPECT_EQ(box.DeviceIndex(), 0);
  // This changes the enabled flags without calling EnabledDevicesChanged. MostSuitableSetup still
  // moves to Port B, the only enabled device, even though it did not open.
  Out->SetDevicesEnabled({false, false, true});
  box.MostSuitableSetup();
  EXPECT_EQ(box.DeviceIndex(), 2);
  // Neither the refill nor either MostSuitableSetup emitted currentIndexChanged. Only the explicit
  // SetDeviceIndex below counts.
  EXPECT_EQ(changes.count(), 0);

  box.SetDeviceIndex(1);
  EXPECT_EQ(changes.count(), 1);
}

TEST_F(DeviceBoxes, InputBoxPicksTheFirstEnabledInput)
{
  // Only In B is enabled, so In A shows as DISABLED and is never opened.
  In->SetDevicesEnabled({false, true});
  In->OpenEnabledDevices();
  TMidiInDeviceComboBox box(*In);
  EXPECT_EQ(Items(box), QStringList({"DISABLED In A", "In B"}));
  EXPECT_EQ(box.Device(), In->DeviceIndexToDevice(1));
  EXPECT_TRUE(box.DeviceOpen());
  box.SetDeviceIndex(0);
  EXPECT_FALSE(box.DeviceOpen());
  EXPECT_FALSE(box.DeviceEnabled());
}

TEST_F(DeviceBoxes, EmptyListsSelectNothing)
{
  // The lists are released before the empty table is installed and then rebuilt from it.
  Out.reset();
  In.reset();
  Install(TVirtualMidiDeviceTable{});
  Out = std::make_unique<TMidiOutDeviceList>();
  In = std::make_unique<TMidiInDeviceList>();
  TMidiOutDeviceComboBox outBox(*Out);
  TMidiInDeviceComboBox inBox(*In);
  // Both box kinds are checked through their common base, so the same expectations apply to
  // outputs and inputs.
  for (TMidiDeviceComboBox* box : {static_cast<TMidiDeviceComboBox*>(&outBox),
                                   static_cast<TMidiDeviceComboBox*>(&inBox)}) {
    EXPECT_EQ(box->count(), 0);
    // With no items the index is -1 and there is no device, also after a refill.
    EXPECT_EQ(box->DeviceIndex(), -1);
    EXPECT_EQ(box->SelectedDevice(), nullptr);
    EXPECT_FALSE(box->DeviceOpen());
    box->UpdateDeviceComboBox();
    EXPECT_EQ(box->DeviceIndex(), -1);
  }
  EXPECT_EQ(outBox.Device(), nullptr);
  EXPECT_EQ(inBox.Device(), nullptr);
}

TEST(ProgramComboBox, HoldsTheProgramsInOrderWithTheFirstSelected)
{
  TMidiProgramComboBox box;
  ASSERT_EQ(box.count(), 128);
  EXPECT_EQ(box.ProgramNumber(), 0);
  // The drop-down shows 30 of the 128 programs at a time.
  EXPECT_EQ(box.maxVisibleItems(), 30);
  const struct {
    int Index;
    const char* Text;
  } cases[] = {{0, "1: Acoustic Grand Piano"}, {24, "25: Acoustic Guitar (nylon)"}, {40, "41: Violin"},
               {87, "88: Lead 8 (bass+lead)"},  {119, "120: Reverse Cymbal"},       {127, "128: Gunshot"}};
  for (const auto& c : cases)
    EXPECT_EQ(box.itemText(c.Index), QLatin1String(c.Text));
  // Item i carries the 1-based program number, so item 0 reads "1: …" while ProgramNumber returns
  // the 0-based index.
  for (int i = 0; i < 128; ++i) {
    EXPECT_TRUE(box.itemText(i).startsWith(QString::number(i + 1) + QStringLiteral(": ")));
    EXPECT_FALSE(GeneralMidiProgramNames()[i].isEmpty());
  }
  // Clearing the selection makes ProgramNumber report -1.
  box.setCurrentIndex(-1);
  EXPECT_EQ(box.ProgramNumber(), -1);
}

} // namespace
} // namespace kelvaro
