// The input message monitor's window and options dialog over inputs of the virtual backend:
// recording, the filter boxes, the overflow protocols, the commands on a selection, the saves
// from copies, the conversion of text files and the copy shortcut.
#include "controls/integer_up_down_edit.h"
#include "midi/midi_device_fixture.h"
#include "monitor_test_support.h"
#include "shell/errors.h"
#include "shell/file_types.h"
#include "shell/program_identity.h"
#include "shell/standard_setup.h"
#include "support/setup_file_support.h"
#include "sysex/sysex_message_clipboard.h"
#include "windows/monitor/midi_message_model.h"
#include "windows/monitor/midi_message_options_dialog.h"
#include "windows/monitor/midi_message_window.h"
#include "windows/monitor/monitor_saves.h"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>

namespace kelvaro {
namespace {

using namespace testing;

// ---------------------------------------------------------------- window

// A standard setup for the file dialogs, inputs of the virtual backend, options back at their
// defaults after each test.
class MonitorWindow : public TMidiDeviceFixture {
protected:
  // Prepares each test in a fixed order. Options are reset before the window is built, because a
  // window reads the options when it is constructed. The setup and the file dialog runner are
  // swapped in, and the old ones are kept for TearDown. Two virtual inputs are installed and
  // opened, and only then is the window created and bound to them.
  void SetUp() override
  {
    TMidiDeviceFixture::SetUp();
    // The program identity and every file a test reads or writes live in this directory, so
    // nothing can run without it.
    ASSERT_TRUE(FDir.isValid());
    MidiMessageOptions() = TMidiMessageOptions();
    SetProgramIdentity(FDir.path() + QStringLiteral("/kelvaro"));
    FSetup = TSetup::CreateSetup<TStandardSetup>(testing::TestIdentity());
    // SetSetup hands back the setup it replaces, which TearDown puts back.
    FPreviousSetup = SetSetup(FSetup.get());
    // Stands in for every file dialog: it records the request, runs OnDialog as if the dialog were
    // open, then answers from the front of Answers. When Answers is empty it returns a default
    // result, which the commands treat as a cancel, as the second binary save below shows.
    FPreviousRunner = SetFileDialogRunner([this](const TFileDialogRequest& ARequest) {
      Requests.push_back(ARequest);
      if (OnDialog)
        OnDialog();
      if (Answers.empty())
        return TFileDialogResult{};
      TFileDialogResult result = Answers.front();
      Answers.pop_front();
      return result;
    });

    TVirtualMidiDeviceTable table;
    // Input ID 0 is "Keys In" and input ID 1 is "Pads In", as the rows in the first test show.
    table.Inputs = {VirtualPort(QStringLiteral("Keys In")), VirtualPort(QStringLiteral("Pads In"))};
    Install(std::move(table));
    In = std::make_unique<TMidiInDeviceList>();
    In->EnableNonMappers(true);
    In->OpenEnabledDevices();
    In->StartDefaultMessages();
    Window = std::make_unique<TMidiMessageWindow>();
    // A window that is not bound to these inputs records nothing from them, so tests that build
    // their own window bind it as well.
    Window->SetMidiInDevices(In.get());
  }
  void TearDown() override
  {
    // The window goes first, while the setup, runner and inputs it was built with still exist. The
    // rest is undone in the reverse order of SetUp.
    Window.reset();
    SetFileDialogRunner(FPreviousRunner);
    SetSetup(FPreviousSetup);
    FSetup.reset();
    ClearProgramIdentity();
    MidiMessageOptions() = TMidiMessageOptions();
    // A test's clipboard callback captures a local counter, so it must not outlive that test.
    MidiSysExMessageClipboard().SetOnChanged(nullptr);
    MidiSysExMessageClipboard().SetMessages({});
    TMidiDeviceFixture::TearDown();
  }

  // Short messages at the first input, handed on and shown.
  void Receive(std::initializer_list<uint32_t> AMessages, uint32_t AInID = 0)
  {
    // Each message is packed into one word with the status in the low byte: 0x00643C90 arrives as
    // $90 60 100.
    for (const uint32_t message : AMessages)
      Services->InjectShort(AInID, message, 5);
    Pump();
  }
  void Pump()
  {
    // Three steps, in this order: the backend delivers what was injected, the device list hands it
    // to the window, and queued events run so the grid and labels are current before the test
    // checks them.
    Deliver();
    In->TransferMessages();
    QCoreApplication::processEvents();
  }
  QString Cell(int ARow, int AColumn) const { return Window->Model()->CellText(ARow, AColumn); }
  QString Path(const QString& AName) const { return FDir.path() + QLatin1Char('/') + AName; }
  // Spans every column of the rows and replaces any earlier selection. It leaves the grid's
  // current index where it was.
  void SelectRows(int AFirst, int ALast)
  {
    const QModelIndex first = Window->Model()->index(AFirst, 0);
    const QModelIndex last = Window->Model()->index(ALast, TMidiMessageModel::ColumnCount - 1);
    Window->Grid()->selectionModel()->select(QItemSelection(first, last), QItemSelectionModel::ClearAndSelect);
  }

  std::unique_ptr<TMidiMessageWindow> Window;
  // Every file dialog request, in the order the commands made them.
  std::vector<TFileDialogRequest> Requests;
  // Consumed front first, one per dialog.
  std::deque<TFileDialogResult> Answers;
  std::function<void()> OnDialog; // runs while a file dialog is open

private:
  QTemporaryDir FDir;
  std::unique_ptr<TStandardSetup> FSetup;
  TSetup* FPreviousSetup = nullptr;
  TFileDialogRunner FPreviousRunner;
};

// Input that arrives before Record is dropped. Input during recording is shown column by column.
// After Stop, input is ignored again, and Clear empties the grid.
TEST_F(MonitorWindow, RecordsOnlyWhileRecordingAndShowsEachColumn)
{
  EXPECT_EQ(Window->windowTitle(), QStringLiteral("MIDI input messages"));
  EXPECT_TRUE(Window->RecordButton()->isEnabled());
  EXPECT_FALSE(Window->StopButton()->isEnabled());
  EXPECT_FALSE(Window->ClearButton()->isEnabled());
  EXPECT_EQ(Window->CountLabel()->text(), QStringLiteral("0"));
  Receive({0x00643C90});
  EXPECT_EQ(Window->Model()->rowCount(), 0);

  Window->Record();
  EXPECT_FALSE(Window->RecordButton()->isEnabled());
  EXPECT_TRUE(Window->StopButton()->isEnabled());
  // 0x000005C0 is $C0 5: a program change of two bytes, as its row's count column says.
  Receive({0x00643C90, 0x000005C0});
  Services->InjectSysEx(1, {0xF0, 0x41, 0x10, 0xF7}, 7);
  Pump();
  ASSERT_EQ(Window->Model()->rowCount(), 3);
  EXPECT_EQ(Window->CountLabel()->text(), QStringLiteral("3"));
  EXPECT_TRUE(Window->ClearButton()->isEnabled());
  EXPECT_TRUE(Window->FindAction(QStringLiteral("&Delete"))->isEnabled());
  const std::vector<QStringList> rows = {
    {"1", "Keys In", "Note On", "3", "$90 60 100"},
    {"2", "Keys In", "Program Change", "2", "$C0 5"},
    {"3", "Pads In", "System Exclusive", "4", "$F0 $41 $10 $F7"},
  };
  for (int row = 0; row < 3; ++row) {
    EXPECT_EQ((QStringList{Cell(row, 0), Cell(row, 1), Cell(row, 3), Cell(row, 4), Cell(row, 5)}), rows[row]);
    // The 2 matches the default time format that the options dialog test reads as checked.
    EXPECT_EQ(Cell(row, 2), ElapsedTimeText(Window->Model()->Buffer()[row].Tick(), 2));
  }
  // Scrolled to the newest message.
  EXPECT_EQ(Window->Grid()->currentIndex().row(), 2);

  Window->StopRecording();
  Receive({0x00643C90});
  EXPECT_EQ(Window->Model()->rowCount(), 3);
  EXPECT_EQ(In->MessageReceivedEventCount(), 0);

  Window->ClearMessages();
  EXPECT_EQ(Window->Model()->rowCount(), 0);
  EXPECT_EQ(Window->CountLabel()->text(), QStringLiteral("0"));
  EXPECT_FALSE(Window->ClearButton()->isEnabled());
  EXPECT_FALSE(Window->FindAction(QStringLiteral("Select &all"))->isEnabled());
}

// The filter boxes are filled from the options when the window is built. Only a click on a box
// writes back to the options.
TEST_F(MonitorWindow, FilterBoxesShowTheOptionsAndOnlyClicksWriteThem)
{
  MidiMessageOptions().Note = false;
  MidiMessageOptions().RealTime = false;
  TMidiMessageWindow window;
  ASSERT_EQ(window.FilterCheckBoxes().size(), 10u);
  EXPECT_EQ(window.FilterCheckBoxes()[0]->text(), QStringLiteral("Note"));
  EXPECT_FALSE(window.FilterCheckBoxes()[0]->isChecked());
  EXPECT_TRUE(window.FilterCheckBoxes()[1]->isChecked());
  // With Note and RealTime turned off before construction, the first and last boxes start
  // unchecked.
  EXPECT_FALSE(window.FilterCheckBoxes()[9]->isChecked());
  EXPECT_FALSE(MidiMessageOptions().Note); // loading did not write back

  window.FilterCheckBoxes()[3]->click(); // Mode off
  EXPECT_FALSE(MidiMessageOptions().Mode);
  window.FilterCheckBoxes()[0]->click(); // Note on again
  EXPECT_TRUE(MidiMessageOptions().Note);

  // The window under test records with the options as they are now.
  Window->Record();
  // With Mode off, $F8 and $B0 122 0 are filtered out, while $B0 120 0 and the note pass, as the
  // two rows show.
  Receive({0x0000F8, 0x00007AB0, 0x000078B0, 0x00643C90});
  ASSERT_EQ(Window->Model()->rowCount(), 2);
  EXPECT_EQ(Cell(0, 5), QStringLiteral("$B0 120 0"));
  EXPECT_EQ(Cell(1, 5), QStringLiteral("$90 60 100"));
}

TEST_F(MonitorWindow, StopProtocolEndsRecordingAndFreezeGoesOn)
{
  // With room for three, the fourth message hits the Stop protocol.
  MidiMessageOptions().Capacity = 3;
  MidiMessageOptions().BufferOverflowProtocol = bopStop;
  TMidiMessageWindow window;
  window.SetMidiInDevices(In.get());
  window.Record();
  Receive({0x000190, 0x000290, 0x000390, 0x000490, 0x000590});
  EXPECT_EQ(window.Model()->rowCount(), 3);
  EXPECT_FALSE(window.Recording());
  EXPECT_TRUE(window.RecordButton()->isEnabled());
  EXPECT_FALSE(window.StopButton()->isEnabled());
  EXPECT_EQ(In->MessageReceivedEventCount(), 0);

  // Under Freeze, recording goes on but the full buffer takes nothing new. The third row still
  // holds $90 3 0, and $90 6 0 is dropped.
  MidiMessageOptions().BufferOverflowProtocol = bopFreeze;
  window.Record();
  Receive({0x000690});
  EXPECT_TRUE(window.Recording());
  EXPECT_EQ(window.Model()->CellText(2, 5), QStringLiteral("$90 3 0"));
}

TEST_F(MonitorWindow, DeleteTheSelectedRowsAndSelectAll)
{
  Window->Record();
  Receive({0x000190, 0x000290, 0x000390, 0x000490, 0x000590});
  SelectRows(1, 2);
  // Deleting rows 1 and 2 leaves messages 1, 4 and 5. The number column then counts by position,
  // so the last row reads 3.
  Window->DeleteSelected();
  ASSERT_EQ(Window->Model()->rowCount(), 3);
  EXPECT_EQ((QStringList{Cell(0, 5), Cell(1, 5), Cell(2, 5)}),
            (QStringList{"$90 1 0", "$90 4 0", "$90 5 0"}));
  EXPECT_EQ(Cell(2, 0), QStringLiteral("3"));
  // The message that moved up to row 1 becomes current.
  EXPECT_EQ(Window->Grid()->currentIndex().row(), 1);
  EXPECT_EQ(Window->CountLabel()->text(), QStringLiteral("3"));

  Window->SelectAll();
  int first = -1;
  int last = -1;
  ASSERT_TRUE(Window->SelectedRange(first, last));
  EXPECT_EQ(first, 0);
  EXPECT_EQ(last, 2);
  Window->DeleteSelected();
  EXPECT_EQ(Window->Model()->rowCount(), 0);
  EXPECT_FALSE(Window->ClearButton()->isEnabled());
  EXPECT_FALSE(Window->SelectedRange(first, last));
}

TEST_F(MonitorWindow, AfterDeleteTheNextRowIsCurrentOnlyWhenAMessageFollowsIt)
{
  // Five messages; row 0 is current and stays so unless the rule moves it.
  struct TCase {
    int First;
    int Last;
    int Current;
  };
  const TCase cases[] = {
    {1, 2, 1}, // $90 4 moved up to row 1 and $90 5 follows it
    {2, 2, 2}, // $90 4 moved up to row 2 and $90 5 follows it
    {2, 3, 0}, // $90 5 moved up to row 2 and is the last
    {3, 4, 0}, // nothing moved up
  };
  for (const TCase& c : cases) {
    Window->ClearMessages();
    Window->Record();
    Receive({0x000190, 0x000290, 0x000390, 0x000490, 0x000590});
    // NoUpdate moves the current index without touching the selection, so each case starts from
    // row 0.
    Window->Grid()->selectionModel()->setCurrentIndex(Window->Model()->index(0, 0), QItemSelectionModel::NoUpdate);
    SelectRows(c.First, c.Last);
    Window->DeleteSelected();
    // For example, deleting rows 2 to 3 leaves 5 - 2 = 3 rows.
    EXPECT_EQ(Window->Model()->rowCount(), 5 - (c.Last - c.First + 1));
    EXPECT_EQ(Window->Grid()->currentIndex().row(), c.Current) << c.First << ".." << c.Last;
  }
}

TEST_F(MonitorWindow, TheEditKeysDeleteSelectAllAndClear)
{
  Window->Record();
  Receive({0x000190, 0x000290, 0x000390, 0x000490, 0x000590});
  Window->show();
  Window->activateWindow();
  // Key clicks only reach the window's shortcuts while the window is active.
  ASSERT_TRUE(QTest::qWaitForWindowActive(Window.get()));
  SelectRows(1, 2);
  QTest::keyClick(Window->Grid(), Qt::Key_Delete);
  EXPECT_EQ(Window->Model()->rowCount(), 3);
  QTest::keyClick(Window->Grid(), Qt::Key_A, Qt::ControlModifier);
  int first = -1;
  int last = -1;
  ASSERT_TRUE(Window->SelectedRange(first, last));
  EXPECT_EQ(first, 0);
  EXPECT_EQ(last, 2);
  // Ctrl+Delete clears the whole buffer, not just the selection.
  QTest::keyClick(Window->Grid(), Qt::Key_Delete, Qt::ControlModifier);
  EXPECT_EQ(Window->Model()->rowCount(), 0);
  EXPECT_EQ(Window->CountLabel()->text(), QStringLiteral("0"));
}

// Each save copies the selection when the command starts, so what happens to the buffer while the
// dialog is open does not change the file.
TEST_F(MonitorWindow, SavesWriteTheSelectionAsItWasWhenTheCommandStarted)
{
  // Keeps the message that arrives during the dialog from moving the grid's current row.
  MidiMessageOptions().ScrollToNewMessage = false;
  Window->Record();
  Receive({0x000190, 0x000290, 0x000390, 0x000490});
  SelectRows(1, 2);
  // While the dialog is open, the buffer is cleared and new input arrives and is shown.
  OnDialog = [this] {
    Window->ClearMessages();
    Receive({0x00077F90});
  };
  Answers.push_back({true, {Path("sel.bin")}, 1});
  Window->SaveBinaryFile();
  // Rows 1 and 2 are written as they were before the dialog cleared the buffer.
  EXPECT_EQ(ReadFile(Path("sel.bin")), QByteArray::fromHex("900200 900300"));
  ASSERT_EQ(Requests.size(), 1u);
  EXPECT_EQ(Requests[0].Title, QStringLiteral("Save selected messages to binary file"));
  EXPECT_EQ(Requests[0].Filters.size(), 3);
  // Only the message that arrived while the dialog was open is left.
  EXPECT_EQ(Window->Model()->rowCount(), 1);

  // The last name is proposed again; cancelling writes nothing.
  OnDialog = nullptr;
  // Answers is empty, so this dialog gets the default result, which cancels the save.
  Window->SaveBinaryFile();
  EXPECT_EQ(Requests.back().FileName, QStringLiteral("sel.bin"));

  // The current row when nothing else is selected; the MIDI file carries the program's name.
  Window->Grid()->selectionModel()->clearSelection();
  Answers.push_back({true, {Path("one.mid")}, 1});
  Window->SaveMidiFile(mftAllZero);
  EXPECT_EQ(Requests.back().Title, QStringLiteral("Save selected MIDI messages to MIDI file"));
  // The expected file is made by the save function itself, from the single remaining row and the
  // setup's application ID.
  SaveMidiMessagesToMidiFile(Path("expected.mid"), Window->Model()->Buffer().Copy(0, 0), mftAllZero,
                             kelvaro::Setup().ApplicationID());
  EXPECT_EQ(ReadFile(Path("one.mid")), ReadFile(Path("expected.mid")));

  Answers.push_back({true, {Path("t.txt")}, 1});
  Window->SaveText();
  EXPECT_EQ(Requests.back().Title, QStringLiteral("Save selected MIDI messages to text file"));
  // 0x00077F90 is written as one line, $90 127 7, ended by CR LF.
  EXPECT_EQ(ReadFile(Path("t.txt")), QByteArray("$90 127 7\r\n"));
  Answers.push_back({true, {Path("s.syx")}, 1});
  Window->SaveSysEx();
  EXPECT_EQ(Requests.back().Title, QStringLiteral("Save selected system exclusive messages"));
  // The selection holds no system exclusive message, so the file is empty.
  EXPECT_EQ(ReadFile(Path("s.syx")), QByteArray());
}

TEST_F(MonitorWindow, SysExSaveSaysHowManyInvalidMessagesItLeftOut)
{
  Window->Record();
  // Lacking $F7, this message is recorded as invalid once the next one begins.
  Services->InjectSysEx(0, {0xF0, 0x41, 0x10}, 5); // cut off by the next message
  Services->InjectSysEx(0, {0xF0, 0x42, 0xF7}, 5);
  Pump();
  ASSERT_EQ(Window->Model()->rowCount(), 2);
  Window->SelectAll();
  Answers.push_back({true, {Path("s.syx")}, 1});
  Window->SaveSysEx();
  EXPECT_EQ(ReadFile(Path("s.syx")), QByteArray::fromHex("F042F7"));
  // Only the complete message is written, and an info dialog reports how many were left out.
  EXPECT_EQ(Dialogs.Shown,
            QStringList{QStringLiteral("Info: 1 invalid System Exclusive message(s) left out of ") + Path("s.syx")});
}

// Each chosen text file asks for its own output name and is converted in turn. The first file with
// bad content raises an error, and later files are never reached.
TEST_F(MonitorWindow, ConvertsSeveralTextFilesUntilTheFirstBadPiece)
{
  auto write = [this](const char* AName, const QByteArray& AText) {
    QFile file(Path(QString::fromLatin1(AName)));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(AText);
  };
  // Spaces, lower case and line breaks do not matter: both lines together become F04110F77E00.
  write("a & b.txt", "F0 41 10 F7\r\n  7e  00\r\n");
  // "G1" is not hex, so this file fails.
  write("bad.txt", "F0 41\r\nF0 G1\r\n");
  write("c.txt", "01\r\n");
  Answers.push_back({true, {Path("a & b.txt"), Path("bad.txt"), Path("c.txt")}, 1});
  Answers.push_back({true, {Path("a & b.bin")}, 1});
  // The output name for the bad file is still asked for before its content fails.
  Answers.push_back({true, {Path("bad.bin")}, 1});
  Answers.push_back({true, {Path("c.bin")}, 1});
  try {
    Window->ConvertTextFilesToBinaryFiles();
    ADD_FAILURE() << "no error";
  } catch (const EError& e) {
    EXPECT_EQ(ExceptionMessage(e), QStringLiteral("Error: Invalid data in ") + Path("bad.txt"));
  }
  EXPECT_EQ(ReadFile(Path("a & b.bin")), QByteArray::fromHex("F04110F77E00"));
  EXPECT_EQ(Dialogs.Shown, QStringList{QStringLiteral("Info: ") + Path("a & b.bin") + QStringLiteral(" created")});
  EXPECT_FALSE(QFile::exists(Path("c.bin")));
  EXPECT_EQ(Answers.size(), 1u); // the third name was never asked for
  Answers.clear();
  ASSERT_EQ(Requests.size(), 3u);
  EXPECT_EQ(Requests[0].Title, QStringLiteral("Convert text file(s) to binary file(s)"));
  EXPECT_EQ(Requests[0].Kind, TFileDialogRequest::fdOpenMany);
  EXPECT_EQ(Requests[1].Title, QStringLiteral("Convert a & b.txt to binary file"));
  EXPECT_EQ(Requests[1].FileName, QStringLiteral("a & b")); // the input without its extension
  EXPECT_EQ(Requests[2].Title, QStringLiteral("Convert bad.txt to binary file"));

  // Cancelling an output name stops the whole command.
  Dialogs.Shown.clear();
  // Only the open answer is queued, so the first output dialog is cancelled. That adds two
  // requests to the earlier three, and no info dialog is shown.
  Answers.push_back({true, {Path("c.txt"), Path("a & b.txt")}, 1});
  Window->ConvertTextFilesToBinaryFiles();
  EXPECT_TRUE(Dialogs.Shown.isEmpty());
  EXPECT_EQ(Requests.size(), 5u);
}

TEST_F(MonitorWindow, CtrlInsertCopiesTheSelectedSysExToTheProgramsClipboard)
{
  int changes = 0;
  MidiSysExMessageClipboard().SetOnChanged([&changes] { ++changes; });
  Window->Record();
  Receive({0x00643C90});
  Services->InjectSysEx(0, {0xF0, 0x41, 0xF7}, 7);
  Services->InjectSysEx(0, {0xF0, 0x42, 0xF7}, 8);
  Pump();
  ASSERT_EQ(Window->Model()->rowCount(), 3);
  // The selection holds the note and the first system exclusive message.
  SelectRows(0, 1);
  // Not in the Edit menu; the window itself carries the shortcut.
  QAction* copy = Window->FindAction(QStringLiteral("&Copy to MIDI message clipboard"));
  ASSERT_TRUE(copy);
  EXPECT_TRUE(Window->actions().contains(copy));
  // The window is the only object that holds the action.
  EXPECT_EQ(copy->associatedObjects().size(), 1);
  Window->show();
  Window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(Window.get()));
  QTest::keyClick(Window->Grid(), Qt::Key_Insert, Qt::ControlModifier);
  EXPECT_EQ(changes, 1);
  // Only the selected system exclusive message is copied, and the change callback runs once for
  // the whole copy.
  EXPECT_EQ(MidiSysExMessageClipboard().Messages(), (TDynamicByteArrayArray{{0xF0, 0x41, 0xF7}}));
}

// Twenty thousand messages, fed in uneven batches, all arrive in the grid and are saved byte for
// byte.
TEST_F(MonitorWindow, BurstArrivesWholeInBatchesAndSavesWhole)
{
  Window->show();
  Window->Record();
  QByteArray expected;
  constexpr int count = 20000;
  for (int i = 0; i < count; ++i) {
    // The bytes are spread from the index so that the messages differ. For example, i = 2133
    // (0x855) gives $95 5 1.
    const TMidiMessageRec rec{uint8_t(0x90 | (i & 0x0F)), uint8_t((i >> 4) & 0x7F), uint8_t((i >> 11) & 0x7F), 0};
    Services->InjectShort(0, rec.Lng(), uint32_t(i / 100));
    expected.append(char(rec.Status)).append(char(rec.Data1)).append(char(rec.Data2));
    // Pumps every 2133 messages: nine full batches, then the last 803 in the final Pump.
    if (i % 2133 == 2132)
      Pump();
  }
  Pump();
  ASSERT_EQ(Window->Model()->rowCount(), count);
  EXPECT_EQ(Window->Grid()->currentIndex().row(), count - 1);
  QTest::keyClick(Window->Grid(), Qt::Key_A, Qt::ControlModifier);
  Answers.push_back({true, {Path("burst.bin")}, 1});
  Window->SaveBinaryFile();
  // The binary save is the three bytes of each message, in arrival order.
  EXPECT_TRUE(ReadFile(Path("burst.bin")) == expected);
}

TEST_F(MonitorWindow, OptionsFromTheMenuShrinkTheBufferAndReformatTheRows)
{
  Window->Record();
  Receive({0x000190, 0x000290, 0x000390, 0x000490});
  // The dialog runs modally: the answer comes from the event loop it starts.
  QTimer::singleShot(0, Window.get(), [this] {
    TMidiMessageOptionsDialog* dialog = Window->OptionsDialog();
    EXPECT_TRUE(dialog->isVisible());
    dialog->BufferSizeEdit()->SetValue(3);
    // Group (0, 0) holds the data bytes of short messages.
    dialog->FormatGroup(0, 0)->button(mbbHexadecimal)->click();
    dialog->OKButton()->click();
  });
  Window->FindAction(QStringLiteral("&Options"))->trigger();
  EXPECT_EQ(MidiMessageOptions().Capacity, 3u);
  ASSERT_EQ(Window->Model()->rowCount(), 3);
  // Shrinking keeps the oldest three of the four messages: the last row is message 3, its data
  // bytes now shown in hex.
  EXPECT_EQ(Cell(2, 5), QStringLiteral("$90 $03 $00"));
  EXPECT_EQ(Window->CountLabel()->text(), QStringLiteral("3"));

  // Cancel leaves everything as it was.
  QTimer::singleShot(0, Window.get(), [this] {
    Window->OptionsDialog()->BufferSizeEdit()->SetValue(1);
    Window->OptionsDialog()->CancelButton()->click();
  });
  // EditOptions is the same path as the menu action. Here the dialog is cancelled.
  Window->EditOptions();
  EXPECT_EQ(MidiMessageOptions().Capacity, 3u);
  EXPECT_EQ(Window->Model()->rowCount(), 3);
}

// ---------------------------------------------------------------- options dialog

TEST_F(MonitorWindow, OptionsDialogStoresOnOkAndTheGridFollows)
{
  Window->Record();
  Receive({0x000190, 0x000290, 0x000390, 0x000490});
  TMidiMessageOptions options;
  // The dialog works on this local options object, not on the window's.
  TMidiMessageOptionsDialog dialog(nullptr, options);
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("MIDI input messages: options"));
  EXPECT_EQ(dialog.BufferSizeEdit()->Value(), 65536);
  EXPECT_EQ(dialog.ProtocolGroup()->checkedId(), int(bopClear));
  EXPECT_EQ(dialog.TimeFormatGroup()->checkedId(), 2);
  // Data bytes of short messages are decimal by default: no prefix to choose there.
  EXPECT_FALSE(dialog.PrefixCheckBox(0, 0)->isEnabled());
  EXPECT_TRUE(dialog.PrefixCheckBox(0, 1)->isEnabled());
  dialog.FormatGroup(0, 0)->button(mbbBoth)->click();
  EXPECT_TRUE(dialog.PrefixCheckBox(0, 0)->isEnabled());
  dialog.FormatGroup(1, 1)->button(mbbDecimal)->click();
  EXPECT_FALSE(dialog.PrefixCheckBox(1, 1)->isEnabled());
  dialog.PrefixCheckBox(0, 1)->setChecked(false);
  // The value 0 is clamped to the lowest allowed size, which shows up as 1 after accept.
  dialog.BufferSizeEdit()->SetValue(0); // below the range: clamped
  dialog.ProtocolGroup()->button(bopShift)->click();
  dialog.TimeFormatGroup()->button(0)->click();
  dialog.ScrollCheckBox()->setChecked(false);

  // Reject writes nothing, but the controls keep their edits, so the later accept stores them.
  dialog.reject();
  EXPECT_EQ(options.Capacity, 65536u);
  EXPECT_EQ(options.Base[0][0], mbbDecimal);

  dialog.accept();
  EXPECT_EQ(options.Capacity, 1u);
  EXPECT_EQ(options.BufferOverflowProtocol, bopShift);
  EXPECT_EQ(options.BiggestTimeUnit, 0);
  EXPECT_FALSE(options.ScrollToNewMessage);
  EXPECT_EQ(options.Base[0][0], mbbBoth);
  EXPECT_EQ(options.Base[1][1], mbbDecimal);
  EXPECT_FALSE(options.HexPrefix[0][1]);

  // The window applies what its own dialog stored.
  MidiMessageOptions() = options;
  MidiMessageOptions().Capacity = 2;
  Window->Model()->ApplyCapacity();
  Window->Model()->FormatsChanged();
  EXPECT_EQ(Window->Model()->rowCount(), 2);
  // Capacity 2 keeps messages 1 and 2. The status byte now has no prefix, and the data bytes are
  // shown in both bases, so $90 2 0 reads "90 $02(2) $00(0)".
  EXPECT_EQ(Cell(1, 5), QStringLiteral("90 $02(2) $00(0)"));
}

} // namespace
} // namespace kelvaro
