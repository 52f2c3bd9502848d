// The MIDI devices dialog over the virtual MIDI backend: the thru maps as a table, the dialog's
// controls, the OK sequence with the callbacks it calls, Cancel, and the run-long memory.
#include "windows/devices/audio_devices_dialog.h"

#include "controls/integer_up_down_edit.h"
#include "midi/midi_device_fixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace kelvaro {
namespace {

using testing::TMidiDeviceFixture;
using testing::VirtualPort;

// ---------------------------------------------------------------- thru maps, no widgets

struct TThruStep {
  // When true, Index is an output and Target the input it takes. Otherwise Index is an input and
  // Target its output. A Target of -1 means none.
  bool FromOutput; // SetThruIn(Index, Target) instead of SetThruOut(Index, Target)
  int Index;
  int Target;
};

// Table is the engine's per-input thru table, where each entry is an output index or -1. Out and
// In are the two maps expected once every step has run.
struct TThruCase {
  const char* Name;
  std::vector<int> Table; // 3 inputs, 2 outputs
  std::vector<TThruStep> Steps;
  std::vector<int> Out;   // per input, afterwards
  std::vector<int> In;    // per output, afterwards
};

// Each case builds maps for 3 inputs and 2 outputs and checks that each output has at most one
// input. For example, table {1,1,1} names output 1 three times; the last input keeps it, giving
// Out {-1,-1,1} and In {-1,2}.
TEST(MidiThruMaps, StaysOneToOne)
{
  const std::vector<TThruCase> cases = {
    {"reverse map built from the table", {1, -1, 0}, {}, {1, -1, 0}, {2, 0}},
    {"A to X then B to X leaves A without thru", {-1, -1, -1}, {{false, 0, 0}, {false, 1, 0}}, {-1, 0, -1}, {1, -1}},
    {"an input moved to another output frees the first", {0, -1, -1}, {{false, 0, 1}}, {1, -1, -1}, {-1, 0}},
    {"none frees the output", {0, 1, -1}, {{false, 1, -1}}, {0, -1, -1}, {0, -1}},
    {"output side: X from A then from B", {-1, -1, -1}, {{true, 0, 0}, {true, 0, 1}}, {-1, 0, -1}, {1, -1}},
    {"output side: taking an input routed elsewhere frees that output", {0, 1, -1}, {{true, 0, 1}},
     {-1, 0, -1}, {1, -1}},
    {"output side: none frees the input", {0, 1, -1}, {{true, 1, -1}}, {0, -1, -1}, {0, -1}},
    {"an output named twice keeps the last input", {1, 1, 1}, {}, {-1, -1, 1}, {-1, 2}},
    {"entries outside the outputs count as none", {2, -7, 1}, {}, {-1, -1, 1}, {-1, 2}},
    {"a short table is filled with none", {1}, {}, {1, -1, -1}, {-1, 0}},
    {"indexes outside the lists are ignored", {0, -1, -1},
     {{false, 3, 0}, {false, -1, 1}, {true, 2, 0}, {false, 1, 5}}, {0, -1, -1}, {0, -1}},
  };
  for (const TThruCase& c : cases) {
    // All cases share one test, so the case name labels any failure.
    SCOPED_TRACE(c.Name);
    TMidiThruMaps maps(c.Table, 3, 2);
    for (const TThruStep& step : c.Steps) {
      if (step.FromOutput)
        maps.SetThruIn(step.Index, step.Target);
      else
        maps.SetThruOut(step.Index, step.Target);
    }
    EXPECT_EQ(maps.MidiThruOutDeviceIndexes(), c.Out);
    EXPECT_EQ(maps.MidiThruInDeviceIndexes(), c.In);
  }
}

// The virtual backend's name is shown as "built-in ports", with any reason in parentheses carried
// over.
TEST(MidiSystemText, NamesTheSystemAndWhy)
{
  EXPECT_EQ(MidiSystemText(QStringLiteral("ALSA")), QStringLiteral("MIDI system: ALSA"));
  EXPECT_EQ(MidiSystemText(QStringLiteral("JACK")), QStringLiteral("MIDI system: JACK"));
  EXPECT_EQ(MidiSystemText(QStringLiteral("virtual")), QStringLiteral("MIDI system: built-in ports"));
  EXPECT_EQ(MidiSystemText(QStringLiteral("virtual (no MIDI system reachable)")),
            QStringLiteral("MIDI system: built-in ports (no MIDI system reachable)"));
}

// ---------------------------------------------------------------- the dialog

// Inputs "In A", "In B", "In A" (a second port of that name); outputs "Out X", "Out Y".
class AudioDevicesDialog : public TMidiDeviceFixture {
protected:
  // Input 2 shares the name "In A" with input 0, so the dialog must tell ports apart by index.
  // Input 1's manufacturer ID is shown as Roland in the caps label, and output 1 has 32 voices.
  void SetUp() override
  {
    TMidiDeviceFixture::SetUp();
    TVirtualMidiDeviceTable table;
    table.Inputs = {VirtualPort(QStringLiteral("In A")), VirtualPort(QStringLiteral("In B")),
                    VirtualPort(QStringLiteral("In A"))};
    table.Outputs = {VirtualPort(QStringLiteral("Out X")), VirtualPort(QStringLiteral("Out Y"))};
    table.Inputs[1].ManufacturerID = 24;
    table.Outputs[1].Voices = 32;
    Install(std::move(table));
    // The lists are built after Install so they see this table. WithoutOutputsThereIsNoThru resets
    // them and repeats both steps with another table.
    CreateLists();
  }

  void CreateLists()
  {
    CheckMidiTimerRange();
    Out = std::make_unique<TMidiOutDeviceList>();
    In = std::make_unique<TMidiInDeviceList>();
    // Inputs 0 and 2 and output 1 start enabled. CancelChangesNothing expects these flags back
    // unchanged.
    In->SetDevicesEnabled({true, false, true});
    Out->SetDevicesEnabled({false, true});
    // The thru table gets one entry per input, each -1 (none).
    ThruTable.assign(In->Count(), -1);
  }

  // Every callback records its call, with the state the OK sequence must have reached by then.
  TAudioDevicesDialogContext Context()
  {
    // The seven callback slots start empty and are filled below. Each one appends a line with the
    // state it saw to Calls, so a test can check both the order of the OK sequence and what had
    // been written at each step.
    TAudioDevicesDialogContext context{In.get(), Out.get(), &ThruTable, &ThruText, &YokeCheck,
                                       &Resolution, &Window, &Interval, {}, {}, {}, {}, {}, {}, {}};
    context.MidiInOff = [this] { Calls << QStringLiteral("MidiInOff table=%1").arg(TableText()); };
    context.MidiInOn = [this] {
      Calls << QStringLiteral("MidiInOn");
      // MidiInOn throws only when asked, so a test can check that Apply reports the error and goes
      // on.
      if (FailMidiInOn)
        throw EMidiInDevice(QStringLiteral("Cannot start MIDI input device"), MidiErrorUnspecified);
    };
    context.SetMidiThru = [this](bool AValue) {
      Calls << QStringLiteral("SetMidiThru(%1) table=%2").arg(AValue).arg(TableText());
      // Only turning thru on fails. The earlier SetMidiThru(false) in the sequence still passes.
      if (AValue && FailThruOn)
        throw EMidiInDevice(QStringLiteral("Cannot connect MIDI-thru"), MidiErrorUnspecified);
    };
    context.SetAllDevices = [this] {
      Calls << QStringLiteral("SetAllDevices window=%1 interval=%2").arg(Window).arg(Interval);
      // With ReopenDevices set, the callback really reopens devices from their enabled flags. This
      // lets a test check which devices end up open.
      if (ReopenDevices) {
        In->EnabledDevicesChanged();
        Out->EnabledDevicesChanged(nullptr);
      }
    };
    context.SetTimerInterval = [this](int AInterval) {
      Calls << QStringLiteral("SetTimerInterval(%1) text=%2").arg(AInterval).arg(ThruText);
    };
    context.UpdateEnabledMidiDeviceNames = [this] {
      Calls << QStringLiteral("UpdateEnabledMidiDeviceNames in=%1 out=%2 yoke=%3")
                   .arg(In->EnabledDeviceNames(), Out->EnabledDeviceNames())
                   .arg(YokeCheck);
    };
    context.RefreshMeters = [this] { Calls << QStringLiteral("RefreshMeters"); };
    return context;
  }

  // Joins the thru table with commas; for example, {0,-1,1} gives "0,-1,1".
  QString TableText() const
  {
    QStringList entries;
    for (int entry : ThruTable)
      entries << QString::number(entry);
    return entries.join(QLatin1Char(','));
  }

  static void Select(QListWidget* AList, int ARow) { AList->setCurrentRow(ARow); }
  static void Choose(QComboBox* ACombo, int AIndex) { ACombo->setCurrentIndex(AIndex); }

  std::vector<int> ThruTable;
  // This starting text lets Cancel prove it was never written, since Apply always overwrites it.
  QString ThruText = QStringLiteral("unchanged");
  bool YokeCheck = true;
  uint32_t Resolution = 1;
  // Window and Interval are held in milliseconds, while the dialog's fields show tenths of them:
  // 400 shows as 40.
  uint16_t Window = 400;
  uint16_t Interval = 100;
  bool FailMidiInOn = false;
  bool FailThruOn = false;
  bool ReopenDevices = false;
  QStringList Calls;
};

TEST_F(AudioDevicesDialog, OpensWithTheDevicesSettingsAndTimers)
{
  // Input 0 routes to output 1, so the first selected input's thru combo shows "Out Y".
  ThruTable = {1, -1, -1};
  YokeCheck = false;
  Resolution = 5;
  Window = 1230;
  Interval = 250;
  TAudioDevicesDialog dialog(Context());

  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("MIDI devices"));
  EXPECT_EQ(dialog.MidiSystemLabel()->text(), QStringLiteral("MIDI system: built-in ports"));
  ASSERT_EQ(dialog.PageControl()->count(), 3);
  EXPECT_EQ(dialog.PageControl()->tabText(0), QStringLiteral("Input"));
  EXPECT_EQ(dialog.PageControl()->tabText(1), QStringLiteral("Output"));
  EXPECT_EQ(dialog.PageControl()->tabText(2), QStringLiteral("Timer"));

  const struct {
    QListWidget* List;
    QStringList Names;
    std::vector<Qt::CheckState> Checks;
  } lists[] = {
    {dialog.InEnabledList(), {"In A", "In B", "In A"}, {Qt::Checked, Qt::Unchecked, Qt::Checked}},
    {dialog.OutEnabledList(), {"Out X", "Out Y"}, {Qt::Unchecked, Qt::Checked}},
  };
  for (const auto& list : lists) {
    ASSERT_EQ(list.List->count(), list.Names.size());
    EXPECT_EQ(list.List->currentRow(), 0);
    for (int i = 0; i < list.List->count(); ++i) {
      EXPECT_EQ(list.List->item(i)->text(), list.Names[i]);
      EXPECT_EQ(list.List->item(i)->checkState(), list.Checks[i]) << i;
    }
  }
  const auto items = [](const QComboBox* ACombo) {
    QStringList texts;
    for (int i = 0; i < ACombo->count(); ++i)
      texts << ACombo->itemText(i);
    return texts;
  };
  // Index 0 of each thru combo is "[None]", so a combo index is the device index plus one.
  EXPECT_EQ(items(dialog.ThruOutComboBox()), (QStringList{"[None]", "Out X", "Out Y"}));
  EXPECT_EQ(items(dialog.ThruInComboBox()), (QStringList{"[None]", "In A", "In B", "In A"}));
  EXPECT_TRUE(dialog.ThruOutComboBox()->isEnabled());
  // Input 0 goes to output 1; output 0 has no thru input.
  EXPECT_EQ(dialog.ThruOutComboBox()->currentText(), QStringLiteral("Out Y"));
  EXPECT_EQ(dialog.ThruInComboBox()->currentText(), QStringLiteral("[None]"));
  // The caps labels show the device's CapsStr with carriage returns turned into line breaks.
  EXPECT_EQ(dialog.InCapsLabel()->text(), In->DeviceIndexToDevice(0)->CapsStr().replace('\r', '\n'));
  EXPECT_EQ(dialog.OutCapsLabel()->text(), Out->DeviceIndexToDevice(0)->CapsStr().replace('\r', '\n'));
  EXPECT_FALSE(dialog.MidiYokeCheckBox()->isChecked());
  EXPECT_TRUE(dialog.MidiYokeCheckBox()->toolTip().contains(QStringLiteral("are enabled.\nEvery enabled")));

  EXPECT_EQ(dialog.PeriodLabel()->text(), QStringLiteral("Period: 1-1000000 msec"));
  EXPECT_EQ(dialog.ResolutionEdit()->Value(), 5);
  // Window 1230 ms shows as 123 and interval 250 ms as 25, while resolution 5 is shown as is.
  EXPECT_EQ(dialog.WindowEdit()->Value(), 123);
  EXPECT_EQ(dialog.UpdateFrequencyEdit()->Value(), 25);
  EXPECT_TRUE(dialog.HelpButton()->isHidden());
  // Building the dialog calls no callback.
  EXPECT_TRUE(Calls.isEmpty());
}

TEST_F(AudioDevicesDialog, SelectingADeviceShowsItsCapabilitiesAndThru)
{
  // Input 1 routes to output 0, so output 0's thru combo shows input 1 at index 2.
  ThruTable = {-1, 0, -1};
  TAudioDevicesDialog dialog(Context());
  Select(dialog.InEnabledList(), 1);
  EXPECT_TRUE(dialog.InCapsLabel()->text().startsWith(QStringLiteral("Manufacturer: Roland\n")));
  EXPECT_EQ(dialog.ThruOutComboBox()->currentText(), QStringLiteral("Out X"));
  Select(dialog.OutEnabledList(), 1);
  EXPECT_TRUE(dialog.OutCapsLabel()->text().contains(QStringLiteral("\nVoices: 32\n")));
  // Output 1 has no thru input, so its combo shows "[None]".
  EXPECT_EQ(dialog.ThruInComboBox()->currentIndex(), 0);
  Select(dialog.OutEnabledList(), 0);
  EXPECT_EQ(dialog.ThruInComboBox()->currentIndex(), 2);
}

TEST_F(AudioDevicesDialog, ThruThroughTheDialog)
{
  TAudioDevicesDialog dialog(Context());
  // Input A (0) to output X (0), then input B (1) to X.
  Select(dialog.InEnabledList(), 0);
  Choose(dialog.ThruOutComboBox(), 1);
  Select(dialog.InEnabledList(), 1);
  // B taking X frees A, the same rule the maps test checks without widgets.
  Choose(dialog.ThruOutComboBox(), 1);
  Select(dialog.InEnabledList(), 0);
  EXPECT_EQ(dialog.ThruOutComboBox()->currentText(), QStringLiteral("[None]"));
  Select(dialog.InEnabledList(), 1);
  EXPECT_EQ(dialog.ThruOutComboBox()->currentText(), QStringLiteral("Out X"));
  // The output page shows B at X; there, the second "In A" (2) takes output Y.
  EXPECT_EQ(dialog.ThruInComboBox()->currentIndex(), 2);
  Select(dialog.OutEnabledList(), 1);
  // Index 3 is input 2, the second "In A"; the duplicate name still picks the right port.
  Choose(dialog.ThruInComboBox(), 3);
  Select(dialog.InEnabledList(), 2);
  EXPECT_EQ(dialog.ThruOutComboBox()->currentText(), QStringLiteral("Out Y"));
  EXPECT_TRUE(ThruTable == std::vector<int>({-1, -1, -1})) << "the engine's table changes only on OK";

  dialog.Apply();
  // The thru text lists each pair, input first and then output, in input order. It uses the same
  // form as EnabledDeviceNames.
  EXPECT_EQ(ThruTable, std::vector<int>({-1, 0, 1}));
  EXPECT_EQ(ThruText, QStringLiteral("6:0/In B7:0/Out X6:1/In A7:0/Out Y"));
}

TEST_F(AudioDevicesDialog, OkAppliesEverythingInOrder)
{
  // Input 0 starts routed to output X.
  ThruTable = {0, -1, -1};
  TAudioDevicesDialog dialog(Context());
  dialog.InEnabledList()->item(1)->setCheckState(Qt::Checked);
  dialog.InEnabledList()->item(2)->setCheckState(Qt::Unchecked);
  dialog.OutEnabledList()->item(0)->setCheckState(Qt::Checked);
  dialog.MidiYokeCheckBox()->setChecked(false);
  Select(dialog.InEnabledList(), 2);
  // Input 2 is routed to output Y even though its box was just unchecked; the new table 0,-1,1
  // keeps that route.
  Choose(dialog.ThruOutComboBox(), 2);
  dialog.ResolutionEdit()->SetValue(7);
  dialog.WindowEdit()->SetValue(40);
  dialog.UpdateFrequencyEdit()->SetValue(10);
  Window = 9990;   // not what the dialog shows: OK must write the fields, not keep these
  Interval = 1000;

  // The expected sequence is: input off, then thru off while the table is still the old one, then
  // the names. The thru text is already written when SetTimerInterval runs. SetAllDevices sees the
  // fields' values (40 gives 400, 10 gives 100), and thru comes back on with the new table before
  // meters and input.
  dialog.Apply();

  EXPECT_EQ(Calls, (QStringList{
    "MidiInOff table=0,-1,-1",
    "SetMidiThru(0) table=0,-1,-1",
    "UpdateEnabledMidiDeviceNames in=6:0/In A6:0/In B out=7:0/Out X7:0/Out Y yoke=0",
    "SetTimerInterval(100) text=6:0/In A7:0/Out X6:1/In A7:0/Out Y",
    "SetAllDevices window=400 interval=100",
    "SetMidiThru(1) table=0,-1,1",
    "RefreshMeters",
    "MidiInOn",
  }));
  // The enabled flags are written from the check boxes.
  EXPECT_EQ(In->DevicesEnabled(), std::vector<bool>({true, true, false}));
  EXPECT_EQ(Out->DevicesEnabled(), std::vector<bool>({true, true}));
  EXPECT_FALSE(YokeCheck);
  EXPECT_EQ(Resolution, 7u);
}

TEST_F(AudioDevicesDialog, TimerFieldsStoreMilliseconds)
{
  const struct {
    int64_t Resolution, Window, Update;
    uint32_t ResolutionMs;
    uint16_t WindowMs, IntervalMs;
  } cases[] = {
    {1, 40, 10, 1, 400, 100},
    {0, 1, 1, 0, 10, 10},
    {1000, 999, 100, 1000, 9990, 1000},
    {5000, 2000, 500, 1000, 9990, 1000}, // clamped by the fields
  };
  // Each field value times ten gives milliseconds: window 40 gives 400, and update 10 gives 100.
  // Resolution is stored as shown. The last case's 5000, 2000 and 500 are clamped by the fields to
  // 1000, 999 and 100, which gives 1000, 9990 and 1000.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Window);
    Calls.clear();
    TAudioDevicesDialog dialog(Context());
    dialog.ResolutionEdit()->SetValue(c.Resolution);
    dialog.WindowEdit()->SetValue(c.Window);
    dialog.UpdateFrequencyEdit()->SetValue(c.Update);
    dialog.Apply();
    EXPECT_EQ(Resolution, c.ResolutionMs);
    EXPECT_EQ(Window, c.WindowMs);
    EXPECT_EQ(Interval, c.IntervalMs);
    EXPECT_TRUE(Calls.contains(QStringLiteral("SetTimerInterval(%1) text=").arg(c.IntervalMs))) << Calls.join('|').toStdString();
  }
}

TEST_F(AudioDevicesDialog, ThruErrorPropagatesAndLeavesInputOff)
{
  FailThruOn = true;
  TAudioDevicesDialog dialog(Context());
  // Input 0 to output Y, which is combo index 2.
  Choose(dialog.ThruOutComboBox(), 2);
  dialog.WindowEdit()->SetValue(50);
  // The exception leaves Apply, and the calls end at SetMidiThru(1).
  EXPECT_THROW(dialog.Apply(), EMidiInDevice);
  ASSERT_FALSE(Calls.isEmpty());
  EXPECT_TRUE(Calls.last().startsWith(QStringLiteral("SetMidiThru(1)")));
  EXPECT_FALSE(Calls.contains(QStringLiteral("RefreshMeters")));
  EXPECT_FALSE(Calls.contains(QStringLiteral("MidiInOn")));
  // What came before it stays done.
  EXPECT_EQ(ThruTable, std::vector<int>({1, -1, -1}));
  // The field value 50 was already stored as 500 ms before thru failed.
  EXPECT_EQ(Window, 500);
}

TEST_F(AudioDevicesDialog, InputThatFailsToStartIsReportedAndOkGoesOn)
{
  FailMidiInOn = true;
  TAudioDevicesDialog dialog(Context());
  EXPECT_NO_THROW(dialog.Apply());
  EXPECT_EQ(Calls.last(), QStringLiteral("MidiInOn"));
  // Reported, filled by the fixture, holds the one error that Apply reported instead of throwing.
  ASSERT_EQ(Reported.size(), 1);
  EXPECT_TRUE(Reported[0].contains(QStringLiteral("Cannot start MIDI input device"))) << Reported[0].toStdString();
}

TEST_F(AudioDevicesDialog, WithoutOutputsThereIsNoThru)
{
  // The lists are destroyed before Install swaps the backend, then rebuilt on a table with no
  // outputs.
  In.reset();
  Out.reset();
  TVirtualMidiDeviceTable table;
  table.Inputs = {VirtualPort(QStringLiteral("In A")), VirtualPort(QStringLiteral("In B"))};
  Install(std::move(table));
  CreateLists();
  TAudioDevicesDialog dialog(Context());
  for (QWidget* widget : std::initializer_list<QWidget*>{dialog.ThruOutLabel(), dialog.ThruOutComboBox(),
                                                          dialog.ThruInLabel(), dialog.ThruInComboBox()})
    EXPECT_FALSE(widget->isEnabled());
  // With no outputs, the combo is left empty, without even "[None]".
  EXPECT_EQ(dialog.ThruOutComboBox()->count(), 0);
  EXPECT_EQ(dialog.OutEnabledList()->count(), 0);
  EXPECT_TRUE(dialog.OutCapsLabel()->text().isEmpty());
  Select(dialog.InEnabledList(), 1);
  dialog.Apply();
  // The thru table stays all -1, and the thru text is written empty.
  EXPECT_EQ(ThruTable, std::vector<int>({-1, -1}));
  EXPECT_EQ(ThruText, QString());
}

TEST_F(AudioDevicesDialog, UncheckingEveryInputLeavesThemClosed)
{
  ReopenDevices = true;
  // Input 0 is opened first so the test shows that Apply closes it.
  In->OpenEnabledDevices();
  ASSERT_TRUE(In->DeviceOpen(0));
  TAudioDevicesDialog dialog(Context());
  for (int i = 0; i < dialog.InEnabledList()->count(); ++i)
    dialog.InEnabledList()->item(i)->setCheckState(Qt::Unchecked);
  dialog.Apply();
  for (int i = 0; i < In->Count(); ++i)
    EXPECT_FALSE(In->DeviceOpen(i)) << i;
  // Output 1 stays enabled and open.
  EXPECT_TRUE(Out->DeviceOpen(1));
  EXPECT_EQ(In->EnabledDeviceNames(), QString());
}

// Runs AAct on the modal dialog once it is up.
void OnceUp(const std::function<void(TAudioDevicesDialog&)>& AAct)
{
  // A zero timer fires only once Execute's modal loop runs, when the dialog is the active modal
  // widget.
  QTimer::singleShot(0, [AAct] {
    auto* dialog = qobject_cast<TAudioDevicesDialog*>(QApplication::activeModalWidget());
    if (!dialog) {
      ADD_FAILURE() << "no devices dialog";
      return;
    }
    AAct(*dialog);
  });
}

TEST_F(AudioDevicesDialog, CancelChangesNothing)
{
  ThruTable = {1, -1, -1};
  OnceUp([](TAudioDevicesDialog& ADialog) {
    ADialog.InEnabledList()->item(0)->setCheckState(Qt::Unchecked);
    ADialog.OutEnabledList()->item(0)->setCheckState(Qt::Checked);
    Choose(ADialog.ThruOutComboBox(), 1);
    ADialog.MidiYokeCheckBox()->setChecked(false);
    ADialog.WindowEdit()->SetValue(40);
    ADialog.UpdateFrequencyEdit()->SetValue(20);
    ADialog.ResolutionEdit()->SetValue(9);
    QTest::mouseClick(ADialog.CancelButton(), Qt::LeftButton);
  });
  // Cancel makes Execute return false, and no callback runs.
  EXPECT_FALSE(TAudioDevicesDialog::Execute(Context()));
  EXPECT_TRUE(Calls.isEmpty());
  EXPECT_EQ(In->DevicesEnabled(), std::vector<bool>({true, false, true}));
  EXPECT_EQ(Out->DevicesEnabled(), std::vector<bool>({false, true}));
  EXPECT_EQ(ThruTable, std::vector<int>({1, -1, -1}));
  EXPECT_EQ(ThruText, QStringLiteral("unchanged"));
  EXPECT_TRUE(YokeCheck);
  EXPECT_EQ(Resolution, 1u);
  EXPECT_EQ(Window, 400);
  EXPECT_EQ(Interval, 100);
}

TEST_F(AudioDevicesDialog, ExecuteAppliesOnOkAndRemembersPlaceAndPage)
{
  QPoint place;
  OnceUp([&place](TAudioDevicesDialog& ADialog) {
    EXPECT_TRUE(ADialog.isModal());
    ADialog.PageControl()->setCurrentIndex(2);
    ADialog.WindowEdit()->SetValue(41);
    // The dialog is moved so the second Execute can check that the position was kept.
    ADialog.move(ADialog.pos() + QPoint(17, 11));
    place = ADialog.pos();
    QTest::mouseClick(ADialog.OkButton(), Qt::LeftButton);
  });
  // OK makes Execute return true and apply; the field value 41 is stored as 410 ms.
  EXPECT_TRUE(TAudioDevicesDialog::Execute(Context()));
  EXPECT_EQ(Calls.last(), QStringLiteral("MidiInOn"));
  EXPECT_EQ(Window, 410);

  Calls.clear();
  bool checked = false;
  // The second dialog opens on the page and at the position the first one left.
  OnceUp([&](TAudioDevicesDialog& ADialog) {
    EXPECT_EQ(ADialog.PageControl()->currentIndex(), 2);
    EXPECT_EQ(ADialog.pos(), place);
    // With true passed to Execute, the help button is shown, and clicking it emits OnHelp with 9.
    EXPECT_FALSE(ADialog.HelpButton()->isHidden());
    QSignalSpy help(&ADialog, &TAudioDevicesDialog::OnHelp);
    QTest::mouseClick(ADialog.HelpButton(), Qt::LeftButton);
    EXPECT_EQ(help.size(), 1);
    EXPECT_EQ(help.value(0).value(0).toInt(), 9);
    checked = true;
    // reject() closes the dialog like Cancel, so nothing is applied.
    ADialog.reject();
  });
  EXPECT_FALSE(TAudioDevicesDialog::Execute(Context(), true));
  EXPECT_TRUE(checked);
  EXPECT_TRUE(Calls.isEmpty());
}

} // namespace
} // namespace kelvaro
