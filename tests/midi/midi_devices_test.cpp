/*
 * Tests for the machine clock, the MIDI timer range check, the transfer counters, the device
 * naming helpers, the device lists over the virtual backend, pipe name recognition and reading
 * loopback port names. Tests that swap the backend with SetMidiServices put the previous one back
 * themselves, while fixture tests leave that to TMidiDeviceFixture::TearDown. TimerWindow, the
 * windir environment variable and the loaded loopback names are process-wide, so each test that
 * relies on them sets them first.
 */
#include "midi/midi_devices.h"

#include "midi_device_fixture.h"
#include "shell/errors.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <limits>
#include <set>
#include <thread>

using namespace kelvaro;
using namespace kelvaro::testing;

namespace {

// Largest representable tick, used to show that Advance stops there instead of wrapping.
constexpr TMachineTick kMaxTick = std::numeric_limits<TMachineTick>::max();

} // namespace

// ---------------------------------------------------------------- machine clock

TEST(MachineClock, RawCounterWrapAdvancesByTheStepModulo32Bits)
{
  TMachineClock clock;
  // The clock starts 6 steps before the 32-bit raw counter wraps. Advance(5) means the raw counter
  // went through the wrap to 5, which is a step of 11 modulo 2^32, so the tick is start + 11.
  // StartTick keeps the value given to Init.
  clock.Init(0xFFFFFFFFu - 5); // 2^32 - 6
  EXPECT_EQ(clock.Advance(5), TMachineTick(0xFFFFFFFFu - 5) + 11);
  EXPECT_EQ(clock.StartTick(), TMachineTick(0xFFFFFFFFu - 5));
}

TEST(MachineClock, KeepsCountingPastSeveralWraps)
{
  TMachineClock clock;
  clock.Init(10);
  TMachineTick expected = 10;
  // Each Advance gets only the low 32 bits of the expected tick, and each step is exactly 2^31,
  // half the raw range. So the six steps cross the wrap three times, and the final tick, 10 +
  // 3·2^32, is past twice the largest 32-bit value.
  for (int round = 0; round < 3; ++round) {
    expected += 0x80000000ull;
    EXPECT_EQ(clock.Advance(uint32_t(expected)), expected);
    expected += 0x80000000ull;
    EXPECT_EQ(clock.Advance(uint32_t(expected)), expected);
  }
  EXPECT_GT(expected, TMachineTick(0xFFFFFFFFu) * 2);
}

TEST(MachineClock, SaturatesAtTheLargestTick)
{
  TMachineClock clock;
  // Raw value 100 sits at tick max-3. Advancing to 102 adds 2 (max-1), and any step that would
  // pass the largest tick stops at it.
  clock.SetState(100, kMaxTick - 3);
  EXPECT_EQ(clock.Advance(102), kMaxTick - 1);
  EXPECT_EQ(clock.Advance(110), kMaxTick);
  EXPECT_EQ(clock.Advance(500), kMaxTick);
}

class MachineClockOverServices : public TMidiDeviceFixture {};

TEST_F(MachineClockOverServices, MachineTickCountsOnAcrossTheRawWrap)
{
  Install({});
  // Put the raw counter 3 ms before its wrap.
  Services->SetClockOffset(0xFFFFFFFDu - Services->TimeGetTime());
  InitMachineClock();
  const TMachineTick start = MachineClock().StartTick();
  EXPECT_GE(start, TMachineTick(0xFFFFFFF0u));
  // After 20 ms the raw counter has wrapped to a small value, yet the difference in machine ticks
  // is still at least 20.
  QThread::msleep(20);
  const TMachineTick later = MachineTick();
  EXPECT_LT(Services->TimeGetTime(), 0x1000u); // wrapped
  EXPECT_GE(later - start, 20);
}

TEST_F(MachineClockOverServices, ElapsedTimeTextCountsFromTheStartTick)
{
  Install({});
  InitMachineClock();
  const TMachineTick start = MachineClock().StartTick();
  const struct {
    int Unit;
    const char* Text;
  } cases[] = {
      {0, "12345"}, {1, "12.345"}, {2, "0:12.345"}, {3, "0:00:12.345"}, {4, "0:00:00:12.345"},
  };
  // The same 12345 ms past the start tick is rendered by units 0 to 4 as listed.
  for (const auto& c : cases)
    EXPECT_EQ(ElapsedTimeText(start + 12345, c.Unit).toStdString(), c.Text) << c.Unit;
  // 3 h plus 62005 ms carries 62 s into one minute and 2.005 s.
  EXPECT_EQ(ElapsedTimeText(start + 3 * 3600000 + 62005, 3).toStdString(), "3:01:02.005");
}

// ---------------------------------------------------------------- timer range

namespace {
// The virtual backend with a timer that answers as told.
class TTimerServices : public TVirtualMidiServices {
public:
  TTimerServices(TMidiResult AResult, uint32_t AMin, uint32_t AMax) : FResult(AResult), FMin(AMin), FMax(AMax) {}
  TMidiResult TimeGetDevCaps(uint32_t& APeriodMin, uint32_t& APeriodMax) override
  {
    APeriodMin = FMin;
    APeriodMax = FMax;
    return FResult;
  }

private:
  TMidiResult FResult;
  uint32_t FMin, FMax;
};

// Installs a backend whose timer reports the given result and range, runs CheckMidiTimerRange, and
// returns the EError message, or an empty string when nothing is thrown. It then reinstalls the
// previous backend.
QString timerCheckError(TMidiResult AResult, uint32_t AMin, uint32_t AMax)
{
  auto previous = SetMidiServices(std::make_unique<TTimerServices>(AResult, AMin, AMax));
  QString message;
  try {
    CheckMidiTimerRange();
  } catch (const EError& e) {
    message = e.Message();
  }
  SetMidiServices(std::move(previous));
  return message;
}
} // namespace

TEST(MidiTimerRange, CheckRaisesOnFailureAndOnAnInvertedRange)
{
  EXPECT_EQ(timerCheckError(MidiErrorUnspecified, 1, 10).toStdString(), "Error: Cannot determine MIDI timer range");
  EXPECT_EQ(timerCheckError(MidiNoError, 10, 9).toStdString(), "Error: Invalid MIDI timer range");
  // An equal minimum and maximum pass. The successful check stores the range, so this call must
  // come last for the values read below to be 5 and 5.
  EXPECT_EQ(timerCheckError(MidiNoError, 5, 5).toStdString(), "");
  EXPECT_EQ(MidiTimerRange().PeriodMin, 5u);
  EXPECT_EQ(MidiTimerRange().PeriodMax, 5u);
}

// ---------------------------------------------------------------- traffic counters

TEST(TransferCounter, RingKeepsTheNewest1024)
{
  TTransferCounter counter;
  // Adding 1025 ticks into the 1024-entry ring drops the oldest, 1001.
  TimerWindow() = 400;
  for (int tick = 1; tick <= 1025; ++tick)
    counter.AddTransfer(1000 + tick);
  EXPECT_EQ(counter.Count(), 1024);
  // The first tick (1001) is gone: a window that would drop only it drops nothing.
  EXPECT_TRUE(counter.Update(1001 + 400));
  EXPECT_EQ(counter.GaugedCount(), 1024);
  EXPECT_TRUE(counter.Update(1002 + 400));
  EXPECT_EQ(counter.GaugedCount(), 1023);
}

TEST(TransferCounter, OlderTickIsStoredAsTheNewest)
{
  TTransferCounter counter;
  TimerWindow() = 400;
  // A tick older than the latest one is stored as the latest, so the stored ticks never decrease.
  // Both entries end up holding 200.
  counter.AddTransfer(200);
  counter.AddTransfer(100);
  EXPECT_EQ(counter.LatestTick(), 200);
  // Both entries carry 200: a window starting at 199 keeps both, one starting at 200 drops both.
  EXPECT_TRUE(counter.Update(199 + 400));
  EXPECT_EQ(counter.GaugedCount(), 2);
  EXPECT_TRUE(counter.Update(200 + 400));
  EXPECT_EQ(counter.GaugedCount(), 0);
}

TEST(TransferCounter, UpdateDropsEntriesOutsideTheWindowAndReportsChangesOnce)
{
  TTransferCounter counter;
  TimerWindow() = 400;
  // With a window of 400, Update(1600) starts the window at 1200. That drops 1000 and keeps 1500.
  // The repeated call changes nothing and returns false.
  counter.AddTransfer(1000);
  counter.AddTransfer(1500);
  EXPECT_TRUE(counter.Update(1600));
  EXPECT_EQ(counter.Count(), 1);
  EXPECT_EQ(counter.GaugedCount(), 1);
  EXPECT_FALSE(counter.Update(1600));
}

TEST(TransferCounter, UpdateBeforeTheFirstWindowDoesNothing)
{
  TTransferCounter counter;
  TimerWindow() = 400;
  // A current tick below the window length gives no window start yet, so nothing is dropped or
  // gauged and Update returns false.
  counter.AddTransfer(1);
  EXPECT_FALSE(counter.Update(399));
  EXPECT_EQ(counter.Count(), 1);
  EXPECT_EQ(counter.GaugedCount(), 0);
}

TEST(TransferCounter, ClearQueueEmptiesButKeepsTheLatestTick)
{
  TTransferCounter counter;
  TimerWindow() = 400;
  counter.AddTransfer(700);
  counter.Update(800);
  // ClearQueue empties the ring and the gauge but keeps the latest tick, so the later tick 50 is
  // raised to 700.
  counter.ClearQueue();
  EXPECT_EQ(counter.Count(), 0);
  EXPECT_EQ(counter.GaugedCount(), 0);
  counter.AddTransfer(50); // stored as 700
  EXPECT_EQ(counter.LatestTick(), 700);
  EXPECT_EQ(counter.Count(), 1);
}

TEST(TransferCounter, TwoThreadsAddingLoseNothing)
{
  TTransferCounter counter;
  TimerWindow() = 10;
  constexpr int perThread = 500; // 1000 in all: the ring never drops
  // Two threads call AddTransfer at the same time while this thread also calls Update. None of the
  // 1000 adds may be lost, and the latest tick is 1499 because each thread adds ticks up to 1000 +
  // 499.
  std::thread other([&] {
    for (int i = 0; i < perThread; ++i)
      counter.AddTransfer(1000 + i);
  });
  for (int i = 0; i < perThread; ++i) {
    counter.AddTransfer(1000 + i);
    // Above the window, so it walks the ring, but the window starts before every tick added.
    counter.Update(999 + 10);
  }
  other.join();
  EXPECT_EQ(counter.Count(), 2 * perThread);
  EXPECT_EQ(counter.LatestTick(), 1000 + perThread - 1);
  // A window starting at 1499 drops every stored tick, since none is above it.
  EXPECT_TRUE(counter.Update(1000 + perThread - 1 + 10)); // now all of them are outside
  EXPECT_EQ(counter.Count(), 0);
}

// ---------------------------------------------------------------- names

TEST(IndexedDeviceName, AbsentStr)
{
  const struct {
    int Index;
    const char* Name;
    const char* Text;
  } cases[] = {
      {-1, "Port A", ""},
      {0, "Port A", "ABSENT Port A"},
      {1, "Port A", "ABSENT Port A[2]"},
      {2, "Port A", "ABSENT Port A[3]"},
  };
  // Index -1 gives an empty text. Index 0 gives the bare name after ABSENT, and a higher index n
  // adds the suffix [n+1].
  for (const auto& c : cases)
    EXPECT_EQ((TIndexedDeviceName{c.Index, QString::fromUtf8(c.Name)}.AbsentStr().toStdString()), c.Text);
}

TEST(Manufacturers, KnownAndUnknownIdentifiers)
{
  const struct {
    uint16_t ID;
    const char* Name;
  } cases[] = {
      {1, "Microsoft"},
      {2, "Creative Labs"},
      {19, "E-mu Systems"},
      {21, "Turtle Beach"},
      {24, "Roland"},
      {172, "Fraunhofer IIS"},
      {65535, "Unregistered (e.g. Behringer)"},
      {0, "0 (name unknown)"},
      {122, "122 (name unknown)"}, // a gap of the registry
      {173, "173 (name unknown)"},
  };
  // Known identifiers give their registry name. Unknown ones, including 0 and gaps inside the
  // registry, give the number followed by "(name unknown)".
  for (const auto& c : cases)
    EXPECT_EQ(ManufacturerName(c.ID).toStdString(), c.Name) << c.ID;
}

// Each identifier appears once in the table with a non-empty name, so a lookup by ID cannot match
// two entries.
TEST(Manufacturers, TableNamesEachIdentifierOnce)
{
  std::set<uint16_t> ids;
  for (const TManufacturer& m : Manufacturers()) {
    EXPECT_TRUE(ids.insert(m.ID).second) << m.ID;
    EXPECT_STRNE(m.Name, "") << m.ID;
  }
}

TEST(Capabilities, CommonLines)
{
  // The lines are joined with \r. The version word is printed as its high byte, a dot and its low
  // byte in decimal: 0x0105 gives 1.5 and 0x0A00 gives 10.0.
  EXPECT_EQ(CommonCapsStr(24, 7, 0x0105, QStringLiteral("Port A")).toStdString(),
            "Manufacturer: Roland\rProduct: 7\rVersion: 1.5\rName: Port A");
  EXPECT_EQ(CommonCapsStr(999, 0, 0x0A00, QString()).toStdString(),
            "Manufacturer: 999 (name unknown)\rProduct: 0\rVersion: 10.0\rName: ");
}

// ---------------------------------------------------------------- device lists

class MidiDeviceList : public TMidiDeviceFixture {
protected:
  // Mapper, then ports: 1 Port A, 2 Port B, 3 Port A.
  void InstallPorts(bool AWithFirstPortA = true)
  {
    TVirtualMidiDeviceTable table;
    TVirtualMidiDevice mapper = VirtualPort(QStringLiteral("MIDI Mapper"));
    mapper.Mapper = true;
    table.Inputs.push_back(mapper);
    // Leaving out the first Port A shifts the IDs and changes the rank of the Port A that remains.
    if (AWithFirstPortA)
      table.Inputs.push_back(VirtualPort(QStringLiteral("Port A")));
    table.Inputs.push_back(VirtualPort(QStringLiteral("Port B")));
    table.Inputs.push_back(VirtualPort(QStringLiteral("Port A")));
    Install(table);
    In = std::make_unique<TMidiInDeviceList>();
  }
};

TEST_F(MidiDeviceList, MapperComesFirstThenThePorts)
{
  InstallPorts();
  // Index 0 is the mapper, and device index i holds the port with ID i-1. Indices outside 0..3
  // give nullptr.
  ASSERT_EQ(In->Count(), 4);
  EXPECT_TRUE(In->DeviceIndexToDevice(0)->IsMapper());
  for (int i = 1; i < 4; ++i) {
    EXPECT_EQ(In->DeviceIndexToDevice(i)->ID(), uint32_t(i - 1));
    EXPECT_EQ(In->DeviceIndexToDevice(i)->DeviceIndex(), i);
  }
  EXPECT_EQ(In->DeviceIndexToDevice(4), nullptr);
  EXPECT_EQ(In->DeviceIndexToDevice(-1), nullptr);
}

TEST_F(MidiDeviceList, DuplicateNamesAreRankedAndSurviveRemovalOfTheFirst)
{
  InstallPorts();
  // Indexed strings read "rank/name", where the rank counts earlier devices with the same name. So
  // the second Port A is "1/Port A".
  EXPECT_EQ(In->DeviceIndexToIndexedStr(1).toStdString(), "0/Port A");
  EXPECT_EQ(In->DeviceIndexToIndexedStr(2).toStdString(), "0/Port B");
  EXPECT_EQ(In->DeviceIndexToIndexedStr(3).toStdString(), "1/Port A");
  EXPECT_EQ(In->DeviceIndexToIndexedStr(4).toStdString(), "");
  EXPECT_EQ(In->DeviceIndexToIndexedName(-1), TIndexedDeviceName());
  EXPECT_EQ(In->IndexedStrToDeviceIndex(QStringLiteral("1/Port A")), 3);
  EXPECT_EQ(In->IndexedNameToDevice({1, QStringLiteral("Port A")}), In->DeviceIndexToDevice(3));

  In.reset();
  // With the first Port A gone, the remaining one becomes rank 0. "1/Port A" then resolves to
  // nothing, and "0/Port A" finds device index 2.
  InstallPorts(false); // the first Port A is gone
  EXPECT_EQ(In->IndexedStrToDeviceIndex(QStringLiteral("1/Port A")), -1);
  EXPECT_EQ(In->IndexedStrToDeviceIndex(QStringLiteral("0/Port A")), 2);
  EXPECT_EQ(In->IndexedNameToDevice({1, QStringLiteral("Port A")}), nullptr);
}

TEST_F(MidiDeviceList, IndexedStrLookups)
{
  InstallPorts();
  // An empty text, a name in the wrong case, a rank with no matching device, a negative rank, or a
  // slash inside the name gives -1. A rank that is empty or not a number throws EConvertError.
  EXPECT_EQ(In->IndexedStrToDeviceIndex(QString()), -1);
  EXPECT_EQ(In->IndexedStrToDeviceIndex(QStringLiteral("0/port a")), -1); // names match exactly
  EXPECT_EQ(In->IndexedStrToDeviceIndex(QStringLiteral("2/Port A")), -1);
  EXPECT_EQ(In->IndexedStrToDeviceIndex(QStringLiteral("-1/Port A")), -1);
  EXPECT_EQ(In->IndexedStrToDeviceIndex(QStringLiteral("0/Port/A")), -1);
  EXPECT_THROW(In->IndexedStrToDeviceIndex(QStringLiteral("x/Port A")), EConvertError);
  EXPECT_THROW(In->IndexedStrToDeviceIndex(QStringLiteral("/Port A")), EConvertError);
}

TEST_F(MidiDeviceList, EnabledDeviceNamesRoundTrip)
{
  InstallPorts();
  In->SetDevicesEnabled({false, true, false, true});
  const QString names = In->EnabledDeviceNames();
  // Each enabled device is written as the length of its indexed string, a colon and the string
  // itself. "0/Port A" has 8 characters, giving "8:0/Port A".
  EXPECT_EQ(names.toStdString(), "8:0/Port A8:1/Port A");

  In->SetDevicesEnabled({true, false, true, false});
  // Reading the names back restores exactly the saved flags, whatever was enabled before.
  In->SetEnabledDeviceNames(names);
  EXPECT_EQ(In->DevicesEnabled(), (std::vector<bool>{false, true, false, true}));
  EXPECT_EQ(In->EnabledDeviceNames(), names);
}

TEST_F(MidiDeviceList, EnabledDeviceNamesSkipsUnknownAndEmptyDisablesAll)
{
  InstallPorts();
  // The entries "9:0/Missing" and "8:5/Port A" match no device and are skipped, so only Port B
  // (index 2) is enabled. An empty text disables every device.
  In->SetEnabledDeviceNames(QStringLiteral("8:0/Port B9:0/Missing8:5/Port A"));
  EXPECT_EQ(In->DevicesEnabled(), (std::vector<bool>{false, false, true, false}));
  In->SetEnabledDeviceNames(QString());
  EXPECT_EQ(In->DevicesEnabled(), (std::vector<bool>(4, false)));
}

TEST_F(MidiDeviceList, MalformedEnabledDeviceNamesChangeNothing)
{
  InstallPorts();
  const std::vector<bool> before{false, true, true, false};
  // The inputs cover a non-numeric length, a non-numeric rank, and trailing text with no colon.
  // Each throws EConvertError, and the flags stay as they were, so nothing is applied partly.
  for (const char* text : {"8:0/Port Bx:0/Port A", "8:0/Port B8:y/Port A", "0", "8:0/Port B0", "8:0/Port B12"}) {
    In->SetDevicesEnabled(before);
    EXPECT_THROW(In->SetEnabledDeviceNames(QString::fromUtf8(text)), EConvertError) << text;
    EXPECT_EQ(In->DevicesEnabled(), before) << text;
  }
}

TEST_F(MidiDeviceList, DeviceNamesToStrings)
{
  InstallPorts();
  In->SetDevicesEnabled({false, true, false, true});
  QStringList lines{QStringLiteral("old")};
  // With both flags on, the list starts with a [None] item and disabled devices carry a DISABLED
  // prefix. With both off, only the bare names appear. In both cases the previous contents are
  // replaced.
  In->DeviceNamesToStrings(true, true, lines);
  EXPECT_EQ(lines, (QStringList{"[None]", "DISABLED MIDI Mapper", "Port A", "DISABLED Port B", "Port A"}));
  In->DeviceNamesToStrings(false, false, lines);
  EXPECT_EQ(lines, (QStringList{"MIDI Mapper", "Port A", "Port B", "Port A"}));
}

TEST_F(MidiDeviceList, MostSuitableDeviceAndDeviceBox)
{
  InstallPorts();
  In->SetDevicesEnabled({false, false, true, true});
  EXPECT_EQ(In->FirstEnabledDeviceIndex(), 2);
  QStringList items;
  int itemIndex = -1;
  // The first enabled device, index 2, is chosen. Its item index is also 2 because this box has no
  // [None] item.
  EXPECT_EQ(In->MostSuitableSetupComboBoxAndDevice(items, itemIndex), In->DeviceIndexToDevice(2));
  EXPECT_EQ(itemIndex, 2);
  EXPECT_EQ(items.size(), 4);

  In->SetDevicesEnabled({false, false, false, false});
  EXPECT_EQ(In->FirstEnabledDeviceIndex(), -1);
  // With nothing enabled there is no first enabled device, and the most suitable index falls back
  // to 0.
  EXPECT_EQ(In->MostSuitableDeviceIndex(), 0);
  itemIndex = 3;
  // The selected item index is kept, and the item text is refreshed with the DISABLED prefix.
  In->UpdateDeviceComboBox(items, itemIndex);
  EXPECT_EQ(itemIndex, 3);
  EXPECT_EQ(items[3].toStdString(), "DISABLED Port A");
}

TEST_F(MidiDeviceList, EmptyListHasNoSuitableDevice)
{
  Install({});
  // An empty list has no suitable device. The item index is reset to -1 and no items are produced.
  In = std::make_unique<TMidiInDeviceList>();
  EXPECT_EQ(In->Count(), 0);
  EXPECT_EQ(In->MostSuitableDeviceIndex(), -1);
  QStringList items;
  int itemIndex = 5;
  EXPECT_EQ(In->MostSuitableSetupComboBoxAndDevice(items, itemIndex), nullptr);
  EXPECT_EQ(itemIndex, -1);
  EXPECT_TRUE(items.isEmpty());
}

// ---------------------------------------------------------------- pipes

TEST(Pipes, PipeNames)
{
  const struct {
    const char* Name;
    bool Pipe;
  } cases[] = {
      {"IN FROM MIDI YOKE:  1", true},
      {"LOOPMIDI PORT", true},
      {"MY LOOPMIDI", true},
      {"MAPLE MIDI IN: PORT 1", true},
      {"MAPLE MIDI", false},
      {"X MAPLE MIDI IN", false},
      {"2. INTERNAL MIDI", true},
      {"LOOPBE INTERNAL MIDI", true},
      {"LOOPBE INTERNAL MIDI 2", false},
      {"SONIC FOUNDRY MIDI ROUTER 1", true},
      {"USB MIDI INTERFACE", false},
      {"midi yoke", false}, // IsPipeName expects upper case
  };
  // IsPipeName matches only the upper-case forms listed. IsInputPipe and IsOutputPipe also accept
  // other cases, as the mixed-case names below show.
  for (const auto& c : cases)
    EXPECT_EQ(IsPipeName(QString::fromUtf8(c.Name)), c.Pipe) << c.Name;
  EXPECT_TRUE(IsInputPipe(QStringLiteral("midi yoke")));
  EXPECT_TRUE(IsOutputPipe(QStringLiteral("LoopMIDI Port")));
}

namespace {
QString writeFile(const QTemporaryDir& ADir, const QString& AName, const QByteArray& AText)
{
  const QString path = ADir.filePath(AName);
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(AText);
  return path;
}
} // namespace

TEST(LoopbackPortNames, ReadsTheDriverSection)
{
  QTemporaryDir dir;
  // The case shows several rules. The section header matches regardless of case and surrounding
  // spaces, and keys match regardless of case. Values are trimmed and upper-cased, and only the
  // first '=' splits a line. LBn sets both names and LBnIN only the input name, with a later line
  // overriding an earlier one. Lines without '=', ports past 4 and lines outside the section are
  // ignored.
  const QString path = writeFile(dir, QStringLiteral("system.ini"),
                                 "[boot]\r\n"
                                 "LB1=not in the section\r\n"
                                 "  [MIDLPBK.DRV]  \r\n"
                                 "ActivePorts =  3\r\n"
                                 "no equals sign\r\n"
                                 "lb1 =   Loop One\r\n"
                                 "LB2In=Loop Two In\r\n"
                                 "LB2=Loop Two\r\n"
                                 "LB3IN=Three=In\r\n"
                                 "LB5=Out of range\r\n"
                                 "LB4=Four\r\n"
                                 "[next]\r\n"
                                 "LB4=After the section\r\n");
  const TLoopbackPortNames names = ReadLoopbackPortNames(path);
  EXPECT_EQ(names.ActivePorts, 3);
  EXPECT_EQ(names.InNames[0].toStdString(), "LOOP ONE");
  EXPECT_EQ(names.OutNames[0].toStdString(), "LOOP ONE");
  // "LB2" after "LB2In" sets both again.
  EXPECT_EQ(names.InNames[1].toStdString(), "LOOP TWO");
  EXPECT_EQ(names.OutNames[1].toStdString(), "LOOP TWO");
  EXPECT_EQ(names.InNames[2].toStdString(), "THREE=IN");
  EXPECT_EQ(names.OutNames[2].toStdString(), "");
  // Port 4's name is stored even though ActivePorts is 3.
  EXPECT_EQ(names.InNames[3].toStdString(), "FOUR");
}

TEST(LoopbackPortNames, ActivePortsOutsideOneToFourIsIgnored)
{
  QTemporaryDir dir;
  // An ActivePorts value that is zero, above 4, negative or not a number gives 0. A missing file
  // or a file without the driver section also gives 0 and no names.
  for (const char* value : {"0", "5", "x", "-1"}) {
    const QString path = writeFile(dir, QStringLiteral("system.ini"),
                                   QByteArray("[midlpbk.drv]\nActivePorts=") + value + "\nLB1=A\n");
    EXPECT_EQ(ReadLoopbackPortNames(path).ActivePorts, 0) << value;
  }
  EXPECT_EQ(ReadLoopbackPortNames(dir.filePath(QStringLiteral("missing.ini"))).ActivePorts, 0);
  const QString noSection = writeFile(dir, QStringLiteral("other.ini"), "[boot]\nActivePorts=2\nLB1=A\n");
  EXPECT_EQ(ReadLoopbackPortNames(noSection).ActivePorts, 0);
  EXPECT_TRUE(ReadLoopbackPortNames(noSection).InNames[0].isEmpty());
}

TEST(LoopbackPortNames, OnlyActivePortsArePipes)
{
  QTemporaryDir dir;
  writeFile(dir, QStringLiteral("system.ini"),
            "[midlpbk.drv]\nActivePorts=1\nLB1=Loop Out\nLB1IN=Loop In\nLB2=Loop Two\n");
  // LoadLoopbackPortNames reads system.ini from the directory named by windir and keeps the result
  // process-wide. LB1 sets both names and LB1IN then replaces the input name. Only ports up to
  // ActivePorts count as pipes.
  qputenv("windir", dir.path().toLocal8Bit());
  LoadLoopbackPortNames();
  EXPECT_TRUE(IsInputPipe(QStringLiteral("loop in")));
  EXPECT_FALSE(IsOutputPipe(QStringLiteral("loop in")));
  EXPECT_TRUE(IsOutputPipe(QStringLiteral("Loop Out")));
  EXPECT_FALSE(IsInputPipe(QStringLiteral("Loop Two"))); // port 2 is not active

  // Without windir, reloading leaves no active ports, so later tests see no loopback pipes.
  qunsetenv("windir");
  LoadLoopbackPortNames();
  EXPECT_EQ(LoopbackPortNames().ActivePorts, 0);
  EXPECT_FALSE(IsInputPipe(QStringLiteral("loop in")));
}
