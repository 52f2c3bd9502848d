// The SysEx window over the virtual backend's loopback ports: enabling on an empty list, where
// inserted and pasted messages go, the list's limit, editing messages and bytes, the files it
// reads and writes, recording from one input and playing with a pause.
#include "controls/device_boxes.h"
#include "controls/integer_up_down_edit.h"
#include "shell/application.h"
#include "shell/errors.h"
#include "shell/lists.h"
#include "shell/program_identity.h"
#include "shell/reopen_files.h"
#include "shell/standard_setup.h"
#include "support/setup_file_support.h"
#include "sysex/sysex_message_clipboard.h"
#include "windows/sysex/midi_sysex_window.h"
#include "windows/sysex/sysex_dialogs.h"
#include "windows/sysex/sysex_grid.h"
#include "windows/sysex/sysex_options.h"
#include "sysex_window_fixture.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>

namespace kelvaro {
namespace {

using namespace testing;

// Runs the actions one after another, each while ADialog is showing: a modal dialog runs its
// own event loop, where the timer goes on firing.
class TModalScript {
public:
  TModalScript(QWidget* ADialog, std::vector<std::function<void()>> AActions) : FActions(std::move(AActions))
  {
    FTimer.setInterval(0);
    QObject::connect(&FTimer, &QTimer::timeout, [this, ADialog] {
      // At most one action runs per tick and only while the dialog is visible, so an action that
      // closes it leaves the next one waiting for the dialog's next showing.
      if (ADialog->isVisible() && FNext < FActions.size())
        FActions[FNext++]();
    });
    FTimer.start();
  }
  // How many actions have run; a test compares it with the number it expected to be used.
  size_t Done() const { return FNext; }

private:
  std::vector<std::function<void()>> FActions;
  size_t FNext = 0;
  QTimer FTimer;
};

// A three-byte message whose second byte is its name in Ids.
TDynamicByteArray Msg(uint8_t AId)
{
  return {0xF0, AId, 0xF7};
}

QByteArray FileBytes(const QString& APath)
{
  QFile file(APath);
  // EXPECT rather than ASSERT, because gtest's ASSERT macros cannot be used in a function that
  // returns a value; a failed open gives an empty array.
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << APath.toStdString();
  return file.readAll();
}

void WriteFile(const QString& APath, const QByteArray& ABytes)
{
  QFile file(APath);
  // The file is closed when it goes out of scope, so the bytes are on disk before the window reads
  // them.
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(ABytes);
}

class SysExWindow : public TSysExWindowFixture {
protected:
  SysExWindow() : TSysExWindowFixture(true) {}

  TMidiSysExMessageModel& Model() { return *Window->Model(); }

  // The second byte of every message in hexadecimal: the messages' names in these tests.
  QString Ids()
  {
    QStringList ids;
    for (const TDynamicByteArray& message : Model().Messages())
      ids << (message.size() > 1 ? QStringLiteral("%1").arg(message[1], 2, 16, QLatin1Char('0')).toUpper()
                                 : QStringLiteral("?"));
    return ids.join(QLatin1Char(' '));
  }
  void SetMessages(const TDynamicByteArrayArray& AMessages)
  {
    // Removes only when there is something to remove, then inserts the new messages from row 0.
    if (!Model().Empty())
      Model().RemoveMessages(0, Model().MessageCount());
    Model().InsertMessages(0, AMessages);
  }
  // Cells ATop..ABottom x ALeft..ARight, the current cell at the top left.
  void Select(int ATop, int ABottom, int ALeft = 0, int ARight = 0)
  {
    QItemSelectionModel* selection = Window->Grid()->selectionModel();
    // NoUpdate sets the current cell without touching the selection, so the following
    // ClearAndSelect alone decides what is selected.
    selection->setCurrentIndex(Model().index(ATop, ALeft), QItemSelectionModel::NoUpdate);
    selection->select(QItemSelection(Model().index(ATop, ALeft), Model().index(ABottom, ARight)),
                      QItemSelectionModel::ClearAndSelect);
  }
  int CurrentRow() const { return Window->Grid()->currentIndex().row(); }
  // The window active with the focus in the grid. The offscreen platform leaves a closed modal
  // dialog the focus window (it counts as the window's, being its transient child), so the
  // window is asked for the focus until it has it.
  void FocusGrid()
  {
    Window->activateWindow();
    EXPECT_TRUE(QTest::qWaitFor([this] { return QApplication::activeWindow() == Window.get(); }));
    Window->Grid()->setFocus();
  }
  QAction* Action(const char* AMenu, const char* ACaption)
  {
    // Captions are read as UTF-8, as some are passed from string literals.
    QAction* action = Window->FindAction(QString::fromLatin1(AMenu), QString::fromUtf8(ACaption));
    EXPECT_TRUE(action) << AMenu << " " << ACaption;
    return action;
  }
  // What the drain hands over reaches the window.
  void Pump()
  {
    // Twice: a long message comes back in several buffers, each re-added on the main thread.
    for (int i = 0; i < 2; ++i) {
      Deliver();
      In->TransferMessages();
      QCoreApplication::processEvents();
    }
  }
  QStringList SentLong(uint32_t AOutID)
  {
    // Events are handled first so queued sends reach the services; the record is then cleared, so
    // each call returns only new messages.
    QCoreApplication::processEvents();
    QStringList texts;
    for (const std::vector<uint8_t>& bytes : Services->SentLong(AOutID))
      texts << MessageToHexText(bytes);
    Services->ClearSent(AOutID);
    return texts;
  }

};

// Loopback output A feeds input A, and B feeds B; each is also the port ID the services record
// sends under.
constexpr uint32_t LoopbackA = 0;
constexpr uint32_t LoopbackB = 1;

// ---------------------------------------------------------------- empty list

TEST_F(SysExWindow, EmptyListDisablesMessageCommandsAndWritesEmptyFiles)
{
  EXPECT_EQ(Window->windowTitle(), QStringLiteral("MIDI System Exclusive messages"));
  EXPECT_EQ(Window->CountPanel()->text(), QStringLiteral("0"));
  EXPECT_EQ(Model().rowCount(), 1); // the blank row
  for (const auto& [menu, caption] : std::vector<std::pair<const char*, const char*>>{
         {"&Edit", "Cu&t"}, {"&Edit", "&Copy"}, {"&Edit", "&Delete"}, {"&Edit", "&Edit byte(s)"},
         {"&Edit", "Edit &message(s)"}, {"&Edit", "Correct Roland checksum(s)"}, {"&Edit", "Select &all"},
         {"&Edit", "&Paste"}, {"&MIDI", "Pla&y"}, {"&View", "Highlight &selected column"},
         {"&View", "&Unhighlighted all columns"}, {"&Probe", "Paste from &grid"}})
    EXPECT_FALSE(Action(menu, caption)->isEnabled()) << caption;
  for (const auto& [menu, caption] : std::vector<std::pair<const char*, const char*>>{
         {"&File", "&Insert"}, {"&Edit", "&Insert"}, {"&Edit", "Insert &Roland"}, {"&File", "&Save As ..."},
         {"&File", "&Export to text"}})
    EXPECT_TRUE(Action(menu, caption)->isEnabled()) << caption;
  EXPECT_FALSE(Window->PlayButton()->isEnabled());
  EXPECT_EQ(Window->PasteAction()->toolTip(), QStringLiteral("Paste clipboard.\nMessages available: 0"));

  // The blank row is no message for Copy, Save As and Export.
  MidiSysExMessageClipboard().SetMessages({Msg(0x11)});
  Window->Copy();
  EXPECT_EQ(MidiSysExMessageClipboard().Messages(), TDynamicByteArrayArray{Msg(0x11)});
  EXPECT_EQ(Window->PasteAction()->toolTip(), QStringLiteral("Paste clipboard.\nMessages available: 1"));
  // Existing contents prove that Save As rewrites the file empty rather than leaving it.
  WriteFile(Path(QStringLiteral("old.syx")), QByteArray("old contents"));
  Answer(Path(QStringLiteral("old.syx")));
  Window->SaveAs();
  ASSERT_EQ(Requests.size(), 1u);
  EXPECT_EQ(Requests[0].Title, QStringLiteral("Save selected message(s)"));
  EXPECT_EQ(FileBytes(Path(QStringLiteral("old.syx"))), QByteArray());
  Answer(Path(QStringLiteral("empty.txt")));
  // Answers Yes to the question about indexes and lengths, which Export asks after the file
  // dialog.
  Dialogs.Answers = {TQuestionAnswer::Yes};
  Window->ExportToText();
  EXPECT_EQ(FileBytes(Path(QStringLiteral("empty.txt"))), QByteArray());
  // Output index 0 is loopback A, whose record must stay empty.
  Window->Play();
  EXPECT_EQ(SentLong(0), QStringList());
  EXPECT_EQ(Model().MessageCount(), 0);
}

// ---------------------------------------------------------------- insert positions

TEST_F(SysExWindow, InsertAndPasteGoBeforeOrAfterTheCurrentMessage)
{
  struct TCase {
    const char* Name;
    bool Paste; // else the message dialog with "F0 0A F7"
    bool Before;
    int Messages; // 0: empty list; else 01 02 03 with message Current current
    int Current;
    const char* Ids;
    int NewCurrent;
  };
  // The current message is the last inserted one after "after" and the first after "before":
  // pasting B1 B2 after row 1 of 01 02 03 gives 01 02 B1 B2 03 with row 3 current, and before row
  // 1 gives row 1.
  const TCase cases[] = {
    {"insert after", false, false, 3, 1, "01 02 0A 03", 2},
    {"insert before", false, true, 3, 1, "01 0A 02 03", 1},
    {"insert after the last", false, false, 3, 2, "01 02 03 0A", 3},
    {"insert into the empty list", false, false, 0, 0, "0A", 0},
    {"paste after", true, false, 3, 1, "01 02 B1 B2 03", 3},
    {"paste before", true, true, 3, 1, "01 B1 B2 02 03", 1},
    {"paste before the first", true, true, 3, 0, "B1 B2 01 02 03", 0},
    {"paste into the empty list, after", true, false, 0, 0, "B1 B2", 1},
    {"paste into the empty list, before", true, true, 0, 0, "B1 B2", 0},
  };
  const TDynamicByteArrayArray clipboard = {Msg(0xB1), Msg(0xB2)};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    SetMessages(c.Messages ? TDynamicByteArrayArray{Msg(1), Msg(2), Msg(3)} : TDynamicByteArrayArray{});
    // On the empty list this selects the blank row.
    Select(c.Current, c.Current);
    MidiSysExMessageClipboard().SetMessages(clipboard);
    Action("&Edit", c.Before ? "&Before current" : "&After current")->trigger();
    EXPECT_EQ(Window->InsertBefore(), c.Before);
    if (c.Paste) {
      ASSERT_TRUE(Window->PasteAction()->isEnabled());
      Window->PasteAction()->trigger();
    } else {
      // The dialog opens on Insert; the script types the message into it and presses OK.
      TModalScript script(Window->MessageDialog(), {[this] {
                            Window->MessageDialog()->Memo()->setPlainText(QStringLiteral("F0 0A F7"));
                            Window->MessageDialog()->OKButton()->click();
                          }});
      Action("&Edit", "&Insert")->trigger();
      EXPECT_EQ(script.Done(), 1u);
    }
    EXPECT_EQ(Ids(), QString::fromLatin1(c.Ids));
    EXPECT_EQ(CurrentRow(), c.NewCurrent);
    // Pasting copies from the message clipboard and leaves its contents there.
    EXPECT_EQ(MidiSysExMessageClipboard().Messages(), clipboard); // the clipboard keeps them
    EXPECT_EQ(Window->CountPanel()->text(), QString::number(Model().MessageCount()));
  }

  // A cancelled dialog inserts nothing.
  SetMessages({Msg(1)});
  // Rejecting the Roland dialog must leave the list as it was.
  TModalScript script(Window->RolandDialog(), {[this] { Window->RolandDialog()->reject(); }});
  Action("&Edit", "Insert &Roland")->trigger();
  EXPECT_EQ(script.Done(), 1u);
  EXPECT_EQ(Ids(), QStringLiteral("01"));
}

TEST_F(SysExWindow, TheListStopsAt99999Messages)
{
  // Nine below the limit of 99999, so only 9 of the 20 pasted messages fit.
  TDynamicByteArrayArray many(99990, Msg(1));
  SetMessages(many);
  TDynamicByteArrayArray clipboard;
  for (int i = 0; i < 20; ++i)
    clipboard.push_back(Msg(uint8_t(0x20 + i)));
  MidiSysExMessageClipboard().SetMessages(clipboard);
  // The last message is current, so the pasted ones go at the end.
  Select(99989, 99989);
  Window->Paste();
  EXPECT_EQ(Dialogs.Shown, QStringList{QStringLiteral("Warning: Warning: not all messages can be inserted")});
  ASSERT_EQ(Model().MessageCount(), 99999);
  // The leading nine, after the current message.
  EXPECT_EQ(Model().Messages()[99990], Msg(0x20));
  // Rows 99990 to 99998 get 0x20 to 0x28; the other eleven are dropped with the one warning.
  EXPECT_EQ(Model().Messages()[99998], Msg(0x28));
  EXPECT_EQ(Window->CountPanel()->text(), QStringLiteral("99999"));
  // A full list disables every command that adds messages.
  for (const auto& [menu, caption] : std::vector<std::pair<const char*, const char*>>{
         {"&Edit", "&Paste"}, {"&Edit", "&Insert"}, {"&Edit", "Insert &Roland"}, {"&File", "&Insert"}})
    EXPECT_FALSE(Action(menu, caption)->isEnabled()) << caption;

  // A full list still takes an edit of one of its messages, even one that grows into two.
  Select(0, 0);
  Dialogs.Shown.clear();
  // The edit replaces message 0 with two messages; only the first fits, so the count stays 99999
  // and the old second message follows it.
  TModalScript script(Window->MessageDialog(), {[this] {
                        Window->MessageDialog()->Memo()->setPlainText(QStringLiteral("F0 0E F7 F0 0F F7"));
                        Window->MessageDialog()->OKButton()->click();
                      }});
  Window->EditMessages();
  EXPECT_EQ(Dialogs.Shown, QStringList{QStringLiteral("Warning: Warning: not all messages can be inserted")});
  EXPECT_EQ(Model().MessageCount(), 99999);
  EXPECT_EQ(Model().Messages()[0], Msg(0x0E));
  EXPECT_EQ(Model().Messages()[1], Msg(1));

  // Deleting one makes room again.
  Window->Delete();
  EXPECT_TRUE(Action("&Edit", "&Paste")->isEnabled());
  EXPECT_TRUE(Action("&Edit", "&Insert")->isEnabled());
}

// ---------------------------------------------------------------- edits

TEST_F(SysExWindow, EditMessagesReplacesEachSelectedMessageByTheDialogsText)
{
  SetMessages({Msg(1), Msg(2), Msg(3)});
  Select(0, 1);
  QStringList shown;
  // Each action records the text the dialog opened with, then replaces it and presses OK.
  auto answer = [this, &shown](const char* AText) {
    return [this, &shown, AText] {
      shown << Window->MessageDialog()->Memo()->toPlainText();
      Window->MessageDialog()->Memo()->setPlainText(QString::fromLatin1(AText));
      Window->MessageDialog()->OKButton()->click();
    };
  };
  // The first answer grows message 01 into three; the empty second answer deletes message 02.
  TModalScript script(Window->MessageDialog(), {answer("F0 0A F7 F0 0B F7 F0 0C F7"), answer("")});
  Action("&Edit", "Edit &message(s)")->trigger();
  EXPECT_EQ(script.Done(), 2u);
  // The three took the first's place; the second selected message came next, and its empty
  // text deleted it.
  EXPECT_EQ(shown, (QStringList{QStringLiteral("F0 01 F7"), QStringLiteral("F0 02 F7")}));
  EXPECT_EQ(Ids(), QStringLiteral("0A 0B 0C 03"));
  int top = -1;
  int bottom = -1;
  // The selection afterwards covers the three messages that replaced the first.
  ASSERT_TRUE(Window->Grid()->SelectedRows(top, bottom));
  EXPECT_EQ(top, 0);
  EXPECT_EQ(bottom, 2);

  // Cancel ends the command: the message after it is not visited.
  Select(0, 3);
  TModalScript cancel(Window->MessageDialog(), {answer("F0 0D F7"), [this] { Window->MessageDialog()->reject(); }});
  Window->EditMessages();
  EXPECT_EQ(cancel.Done(), 2u);
  EXPECT_EQ(Ids(), QStringLiteral("0D 0B 0C 03"));

  // The only message emptied: the list is empty and the command ends.
  SetMessages({Msg(5)});
  Select(0, 0);
  TModalScript last(Window->MessageDialog(), {answer("")});
  Window->EditMessages();
  EXPECT_EQ(Model().MessageCount(), 0);
  EXPECT_FALSE(Action("&Edit", "Edit &message(s)")->isEnabled());
}

TEST_F(SysExWindow, EditedBytesOfARolandMessageGetTheirChecksumCorrected)
{
  // DT1 of device 17h, model 42h to address 40 00 7F: the data byte 00, checksum 41.
  const TDynamicByteArray dt1 = {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7};
  struct TCase {
    bool Autocorrect;
    const char* Result;
  };
  // 40 + 00 + 7F + 7F = 13E; 128 - 3E = 42.
  const TCase cases[] = {
    {true, "F0 41 10 42 12 40 00 7F 7F 42 F7"},
    {false, "F0 41 10 42 12 40 00 7F 7F 41 F7"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Autocorrect);
    // Triggers only when the state differs, so the option matches the case.
    if (Action("&Edit", "A&uto-correct Roland checksum(s)")->isChecked() != c.Autocorrect)
      Action("&Edit", "A&uto-correct Roland checksum(s)")->trigger();
    EXPECT_EQ(MidiSysExOptions().AutocorrectGridChecksum, c.Autocorrect);
    SetMessages({dt1, Msg(2)});
    // Each case starts with no notice and a stopped timer, so the checks below see only what this
    // edit did.
    Window->NoticePanel()->clear();
    Window->NoticeTimer()->stop();
    Select(0, 1, 8, 8); // byte 8 of both; the second has only 3 bytes
    QStringList captions;
    TModalScript script(Window->ByteDialog(), {[this, &captions] {
                          captions << Window->ByteDialog()->windowTitle();
                          Window->ByteDialog()->HexadecimalEdit()->SetValue(0x7F);
                          Window->ByteDialog()->accept();
                        }});
    Action("&Edit", "&Edit byte(s)")->trigger();
    // One dialog per selected byte, and only the first message has a byte 8, so there is one
    // dialog.
    EXPECT_EQ(captions, QStringList{QStringLiteral("Byte 1 : 08")});
    EXPECT_EQ(MessageToHexText(Model().Messages()[0]), QString::fromLatin1(c.Result));
    EXPECT_EQ(Model().Messages()[1], Msg(2));
    EXPECT_EQ(Window->NoticePanel()->text(),
              c.Autocorrect ? QStringLiteral("Roland checksum(s) corrected") : QString());
    EXPECT_EQ(Window->NoticeTimer()->isActive(), c.Autocorrect);
  }

  // Cancel ends the command; what was changed before it stays, and is corrected.
  Action("&Edit", "A&uto-correct Roland checksum(s)")->trigger();
  SetMessages({dt1});
  // Bytes 5 to 7: the first dialog sets byte 5 to 0x41, the second is cancelled. The checksum
  // becomes 0x41 + 0x00 + 0x7F + 0x00 = 0xC0, low seven bits 0x40, 0x80 - 0x40 = 0x40.
  Select(0, 0, 5, 7);
  TModalScript cancel(Window->ByteDialog(), {[this] {
                        Window->ByteDialog()->HexadecimalEdit()->SetValue(0x41);
                        Window->ByteDialog()->accept();
                      },
                                             [this] { Window->ByteDialog()->reject(); }});
  Window->EditBytes();
  EXPECT_EQ(cancel.Done(), 2u);
  EXPECT_EQ(MessageToHexText(Model().Messages()[0]), QStringLiteral("F0 41 10 42 12 41 00 7F 00 40 F7"));

  // F8 corrects the selected messages on request; a non-Roland message stays as it is. The
  // notice goes when its time is over.
  SetMessages({dt1, Msg(2)});
  // A wrong checksum in byte 9, which the explicit correction puts back to 0x41.
  Model().SetByte(0, 9, 0x00);
  Select(0, 1);
  // An interval of zero lets the notice end at once after the correction.
  Window->NoticeTimer()->setInterval(0);
  Action("&Edit", "Correct Roland checksum(s)")->trigger();
  EXPECT_EQ(Model().Messages()[0], dt1);
  EXPECT_EQ(Model().Messages()[1], Msg(2));
  EXPECT_EQ(Window->NoticePanel()->text(), QStringLiteral("Roland checksum(s) corrected"));
  EXPECT_TRUE(QTest::qWaitFor([this] { return !Window->NoticeTimer()->isActive(); }));
  EXPECT_EQ(Window->NoticePanel()->text(), QString());

  // A double click edits the byte under the mouse.
  SetMessages({Msg(2)});
  Window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(Window.get()));
  QStringList clicked;
  TModalScript click(Window->ByteDialog(), {[&] {
                       clicked << Window->ByteDialog()->windowTitle();
                       Window->ByteDialog()->reject();
                     }});
  // The cell of byte 1 of the only message, whose dialog caption is expected below.
  const QRect cell = Window->Grid()->visualRect(Model().index(0, 1));
  // As the system sends it: a click, then the second press as a double click.
  QTest::mouseClick(Window->Grid()->viewport(), Qt::LeftButton, {}, cell.center());
  QTest::mouseDClick(Window->Grid()->viewport(), Qt::LeftButton, {}, cell.center());
  EXPECT_EQ(clicked, QStringList{QStringLiteral("Byte 1 : 01")});
  Window->hide();
}

TEST_F(SysExWindow, CutCopyDeleteAndSelectAll)
{
  SetMessages({Msg(1), Msg(2), Msg(3), Msg(4)});
  Select(1, 2);
  Action("&Edit", "&Copy")->trigger();
  EXPECT_EQ(MidiSysExMessageClipboard().Messages(), (TDynamicByteArrayArray{Msg(2), Msg(3)}));
  EXPECT_EQ(Window->PasteAction()->toolTip(), QStringLiteral("Paste clipboard.\nMessages available: 2"));
  Select(2, 3);
  Action("&Edit", "Cu&t")->trigger();
  EXPECT_EQ(MidiSysExMessageClipboard().Messages(), (TDynamicByteArrayArray{Msg(3), Msg(4)}));
  EXPECT_EQ(Ids(), QStringLiteral("01 02"));
  // Cut removed rows 2 and 3, so row 1 is now the last one and becomes current.
  EXPECT_EQ(CurrentRow(), 1); // the old top row no longer exists: the last one
  Action("&Edit", "Select &all")->trigger();
  Action("&Edit", "&Delete")->trigger();
  EXPECT_EQ(Model().MessageCount(), 0);
  EXPECT_EQ(Window->CountPanel()->text(), QStringLiteral("0"));
  EXPECT_FALSE(Action("&Edit", "&Delete")->isEnabled());
}

// ---------------------------------------------------------------- keys

TEST_F(SysExWindow, GridKeysActOnlyInTheGrid)
{
  SetMessages({Msg(1), Msg(2)});
  Window->show();
  FocusGrid();
  // Delete and Insert keep their grid shortcuts; the part below shows they do not act while the
  // probe box has the focus.
  EXPECT_EQ(Action("&Edit", "&Delete")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Delete));
  EXPECT_EQ(Action("&Edit", "&Insert")->shortcut(), QKeySequence(Qt::Key_Insert));

  // In the probe box the keys edit its text.
  Select(0, 0);
  Window->ProbeComboBox()->setFocus();
  // Typed into the probe box: Ctrl+A, Shift+Delete and Ctrl+Delete work on its text, which ends up
  // empty while the grid and the message clipboard keep what they had.
  QTest::keyClicks(Window->ProbeComboBox(), QStringLiteral("F0 7E"));
  QTest::keyClick(Window->ProbeComboBox(), Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(Window->ProbeComboBox(), Qt::Key_Delete, Qt::ShiftModifier);
  QTest::keyClick(Window->ProbeComboBox(), Qt::Key_Delete, Qt::ControlModifier);
  EXPECT_EQ(Window->ProbeComboBox()->currentText(), QString());
  EXPECT_EQ(Model().MessageCount(), 2);
  EXPECT_TRUE(MidiSysExMessageClipboard().Messages().empty());

  // In the grid they are the commands.
  Window->Grid()->setFocus();
  Select(0, 0);
  // Ctrl+Insert copies, Ctrl+Delete deletes and Shift+Insert pastes after the current message,
  // giving 02 01.
  QTest::keyClick(Window->Grid(), Qt::Key_Insert, Qt::ControlModifier);
  EXPECT_EQ(MidiSysExMessageClipboard().Messages(), TDynamicByteArrayArray{Msg(1)});
  QTest::keyClick(Window->Grid(), Qt::Key_Delete, Qt::ControlModifier);
  EXPECT_EQ(Ids(), QStringLiteral("02"));
  QTest::keyClick(Window->Grid(), Qt::Key_Insert, Qt::ShiftModifier);
  EXPECT_EQ(Ids(), QStringLiteral("02 01"));
  TModalScript script(Window->MessageDialog(), {[this] { Window->MessageDialog()->reject(); }});
  // A plain Insert opens the message dialog, which the script rejects.
  QTest::keyClick(Window->Grid(), Qt::Key_Insert);
  EXPECT_EQ(script.Done(), 1u);
  FocusGrid();
  QStringList shown;
  TModalScript bytes(Window->ByteDialog(), {[&] {
                       shown << Window->ByteDialog()->windowTitle();
                       Window->ByteDialog()->reject();
                     }});
  // Return opens the byte dialog, Shift+Return the message dialog; each is rejected after its
  // caption or text is recorded.
  QTest::keyClick(Window->Grid(), Qt::Key_Return);
  FocusGrid();
  TModalScript message(Window->MessageDialog(), {[&] {
                         shown << Window->MessageDialog()->Memo()->toPlainText();
                         Window->MessageDialog()->reject();
                       }});
  QTest::keyClick(Window->Grid(), Qt::Key_Return, Qt::ShiftModifier);
  EXPECT_EQ(shown, (QStringList{QStringLiteral("Byte 2 : 00"), QStringLiteral("F0 01 F7")}));
  FocusGrid();
  QTest::keyClick(Window->Grid(), Qt::Key_A, Qt::ControlModifier);
  int top = -1;
  int bottom = -1;
  ASSERT_TRUE(Window->Grid()->SelectedRows(top, bottom));
  // Ctrl+A selects both rows.
  EXPECT_EQ(bottom - top, 1);
  Window->hide();
}

TEST_F(SysExWindow, ToolButtonsShowTheirHints)
{
  QStringList hints;
  for (QAction* action : Window->ToolBar()->actions())
    hints << (action->isSeparator() ? QStringLiteral("|") : action->toolTip());
  EXPECT_EQ(hints, (QStringList{
                     "Insert messages from syx file", "Save selected message(s) to syx file", "|",
                     "Cut selected message(s) to clipboard", "Copy selected message(s) to clipboard",
                     "Paste clipboard.\nMessages available: 0", "Insert new message", "Insert new Roland message(s)",
                     "Delete selected message(s)", "|", "Paste/insert before current message",
                     "Paste/insert after current message", "|", "Edit selected byte(s)", "Edit selected message(s)", "|",
                     "Select all messages"}));
  EXPECT_EQ(Window->RecordButton()->toolTip(), QStringLiteral("Record messages from the selected input device"));
  EXPECT_EQ(Window->PlayButton()->toolTip(),
            QStringLiteral("Send the selected message(s) to the selected output device"));
  EXPECT_EQ(Window->ProbeSendButton()->toolTip(),
            QStringLiteral("Send the probe message(s) to the selected output device"));
}

// ---------------------------------------------------------------- files

TEST_F(SysExWindow, SaveAsAndExportWriteTheSelectedMessages)
{
  const TDynamicByteArray dt1 = {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7};
  SetMessages({Msg(1), dt1, {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7}});
  Select(1, 2);
  Answer(Path(QStringLiteral("two.syx")));
  Action("&File", "&Save As ...")->trigger();
  EXPECT_EQ(FileBytes(Path(QStringLiteral("two.syx"))),
            QByteArray::fromHex("F0411042124000 7F0041F7 F07E7F0601F7"));
  EXPECT_EQ(SysExNames, QStringList{Path(QStringLiteral("two.syx"))});
  EXPECT_TRUE(Dialogs.Shown.isEmpty()) << Dialogs.Shown.join(u'|').toStdString();

  // Recorded pieces that are not whole are saved as they are, and the user hears of them.
  SetMessages({Msg(1), {0xF0, 0x41, 0x10}, {0x10, 0x20, 0xF7}});
  Select(0, 2);
  Answer(Path(QStringLiteral("pieces.syx")));
  Action("&File", "&Save As ...")->trigger();
  EXPECT_EQ(FileBytes(Path(QStringLiteral("pieces.syx"))), QByteArray::fromHex("F001F7 F04110 1020F7"));
  EXPECT_EQ(Dialogs.Shown, QStringList{QStringLiteral("Info: 2 of the saved messages are not whole System Exclusive "
                                                      "messages; inserting the file passes them over")});
  Dialogs.Shown.clear();
  SetMessages({Msg(1), dt1, {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7}});
  Select(1, 2);

  struct TCase {
    bool HexLength;
    TQuestionAnswer Answer;
    const char* Text;
  };
  // The index is one-based, so rows 1 and 2 print as 2 and 3; the length 11 prints as 0B in
  // hexadecimal, and answering No leaves only the bytes. Each line ends with CR LF.
  const TCase cases[] = {
    {true, TQuestionAnswer::Yes,
     "    2    0B: F0 41 10 42 12 40 00 7F 00 41 F7\r\n    3    06: F0 7E 7F 06 01 F7\r\n"},
    {false, TQuestionAnswer::Yes,
     "    2    11: F0 41 10 42 12 40 00 7F 00 41 F7\r\n    3     6: F0 7E 7F 06 01 F7\r\n"},
    {false, TQuestionAnswer::No, "F0 41 10 42 12 40 00 7F 00 41 F7\r\nF0 7E 7F 06 01 F7\r\n"},
  };
  for (const TCase& c : cases) {
    if (Action("&View", "He&xadecimal length")->isChecked() != c.HexLength)
      Action("&View", "He&xadecimal length")->trigger();
    Answer(Path(QStringLiteral("export.txt")));
    Dialogs.Answers = {c.Answer};
    Action("&File", "&Export to text")->trigger();
    EXPECT_EQ(FileBytes(Path(QStringLiteral("export.txt"))), QByteArray(c.Text));
  }
  EXPECT_EQ(Dialogs.Asked.last(), QStringLiteral("Include message indexes and lengths?"));
  EXPECT_TRUE(Dialogs.DefaultYes.back());
  EXPECT_TRUE(Dialogs.WithCancel.back());
  EXPECT_EQ(Requests.back().Title, QStringLiteral("Export selected message(s) to text file"));
  // The last case turned hexadecimal lengths off, and the option follows it.
  EXPECT_FALSE(MidiSysExOptions().HexLength);

  // Cancel at the question writes nothing.
  Answer(Path(QStringLiteral("cancelled.txt")));
  Dialogs.Answers = {TQuestionAnswer::Cancel};
  Window->ExportToText();
  EXPECT_FALSE(QFile::exists(Path(QStringLiteral("cancelled.txt"))));
}

TEST_F(SysExWindow, InsertFromFileTakesEveryWholeMessageAndNamesTheBrokenOnes)
{
  SetMessages({Msg(1)});
  Select(0, 0);
  // A recording with a cut message between two whole ones, and a stray byte at its end.
  const QString recording = Path(QStringLiteral("recording.syx"));
  // Four pieces, numbered from 1: F002F7, F04110, F003F7 and 33; pieces 2 and 4 are not whole and
  // are named in the warning.
  WriteFile(recording, QByteArray::fromHex("F002F7 F04110 F003F7 33"));
  Answer(recording);
  Action("&File", "&Insert")->trigger();
  EXPECT_EQ(Requests.back().Title, QStringLiteral("Insert messages"));
  EXPECT_EQ(Dialogs.Shown, QStringList{QStringLiteral("Warning: ") + recording +
                                       QStringLiteral("\r2 broken messages skipped: 2, 4")});
  // The whole messages go after the current message 01.
  EXPECT_EQ(Ids(), QStringLiteral("01 02 03"));
  EXPECT_EQ(SysExNames, QStringList{recording});

  // Nothing whole in it: the list stays as it was.
  Dialogs.Shown.clear();
  SetMessages({Msg(1)});
  Select(0, 0);
  // Both pieces, 33 and F002, are broken, so nothing is inserted and the name is not added to the
  // recent files.
  WriteFile(Path(QStringLiteral("bad.syx")), QByteArray::fromHex("33 F002"));
  Answer(Path(QStringLiteral("bad.syx")));
  Action("&File", "&Insert")->trigger();
  EXPECT_EQ(Dialogs.Shown, QStringList{QStringLiteral("Warning: ") + Path(QStringLiteral("bad.syx")) +
                                       QStringLiteral("\r2 broken messages skipped: 1, 2")});
  EXPECT_EQ(Ids(), QStringLiteral("01"));
  EXPECT_EQ(SysExNames.IndexOfStr(Path(QStringLiteral("bad.syx"))), -1);

  WriteFile(Path(QStringLiteral("good.syx")), QByteArray::fromHex("F002F7 F003F7"));
  Answer(Path(QStringLiteral("good.syx")));
  Window->InsertFromFile();
  EXPECT_EQ(Ids(), QStringLiteral("01 02 03"));
  // Inserted after row 0; row 1, the first inserted message, becomes current.
  EXPECT_EQ(CurrentRow(), 1);
  EXPECT_EQ(SysExNames.IndexOfStr(Path(QStringLiteral("good.syx"))), 0);
  // The reopen entry inserts the file again, without a dialog.
  const std::vector<QAction*>& entries = Window->ReopenFiles()->Items(0)->ReopenMenuItems();
  ASSERT_FALSE(entries.empty());
  const size_t requests = Requests.size();
  entries[0]->trigger();
  EXPECT_EQ(Requests.size(), requests);
  // The reopen entry inserts 02 03 after the current row 1, giving 01 02 02 03 03.
  EXPECT_EQ(Ids(), QStringLiteral("01 02 02 03 03"));
}

TEST_F(SysExWindow, ConvertMidToSyxWritesTheSysExBesideTheMidiFile)
{
  // Format 0, one track, 96 ticks per quarter note: F0 41 01 F7, a program change, F0 7E F7. The
  // song keeps track 0 for the conductor of format 1: this track is track 1.
  const QByteArray midi = QByteArray::fromHex("4D546864 00000006 0000 0001 0060"
                                              "4D54726B 00000012 00F00341 01F7 00C005 10F0027E F7 00FF2F00");
  WriteFile(Path(QStringLiteral("song.mid")), midi);
  SetMessages({Msg(1)});
  Answer(Path(QStringLiteral("song.mid")));
  Action("&File", "Convert &mid to syx")->trigger();
  EXPECT_EQ(Requests.back().Title, QStringLiteral("Standard MIDI file"));
  // Only the SysEx of track 1 is written, to a file named after that track beside the MIDI file;
  // the program change is left out.
  EXPECT_EQ(FileBytes(Path(QStringLiteral("song_1.syx"))), QByteArray::fromHex("F04101F7 F07EF7"));
  EXPECT_EQ(Dialogs.Shown, QStringList{QStringLiteral("Info: Created: ") + Path(QStringLiteral("song_1.syx"))});
  // Converting writes a file and leaves the list alone.
  EXPECT_EQ(Ids(), QStringLiteral("01"));

  // A broken MIDI file ends the command with its error; no file is written.
  WriteFile(Path(QStringLiteral("broken.mid")), QByteArray("MThd"));
  Answer(Path(QStringLiteral("broken.mid")));
  // The error comes out of ConvertMidToSyx as an exception and is not shown as a dialog.
  EXPECT_THROW(Window->ConvertMidToSyx(), std::exception);
  EXPECT_FALSE(QFile::exists(Path(QStringLiteral("broken_1.syx"))));
}

// ---------------------------------------------------------------- recording and playing

TEST_F(SysExWindow, RecordsSysExOfTheChosenInputOnly)
{
  // Records from input B only; SysEx sent to output A reaches input A and must not appear.
  Window->InDeviceComboBox()->SetDeviceIndex(int(LoopbackB));
  EXPECT_TRUE(Window->RecordButton()->isEnabled());
  EXPECT_FALSE(Window->StopButton()->isEnabled());
  Action("&MIDI", "&Record")->trigger();
  EXPECT_TRUE(Window->Recording());
  EXPECT_FALSE(Window->RecordButton()->isEnabled());
  EXPECT_TRUE(Window->StopButton()->isEnabled());

  // A 300-byte message comes back in several buffers, which Pump handles.
  TDynamicByteArray long300(300, 0x11);
  long300.front() = 0xF0;
  long300.back() = 0xF7;
  Out->DeviceIndexToDevice(int(LoopbackA))->SendExclusive({0xF0, 0x0A, 0xF7});
  Out->DeviceIndexToDevice(int(LoopbackB))->SendExclusive({0xF0, 0x0B, 0xF7});
  // A note-on on the chosen input is no SysEx and is not recorded.
  Out->DeviceIndexToDevice(int(LoopbackB))->SendNoteOn(0, 60, 64);
  Out->DeviceIndexToDevice(int(LoopbackB))->SendExclusive(long300);
  Pump();
  // Recorded messages reach the list together, a moment later.
  EXPECT_TRUE(QTest::qWaitFor([&] { return Model().MessageCount() == 2; }, 2000));
  ASSERT_EQ(Model().MessageCount(), 2);
  EXPECT_EQ(Model().Messages()[0], (TDynamicByteArray{0xF0, 0x0B, 0xF7}));
  EXPECT_EQ(Model().Messages()[1], long300);
  EXPECT_EQ(Model().MaxMessageLength(), 300);
  EXPECT_EQ(Model().headerData(0, Qt::Horizontal).toString(), QStringLiteral("0000"));
  // Scrolling to the new message leaves the last recorded one current.
  EXPECT_EQ(CurrentRow(), 1); // scrolled to the new message
  EXPECT_EQ(Window->CountPanel()->text(), QStringLiteral("2"));
  // Nothing to play while recording.
  EXPECT_FALSE(Window->PlayButton()->isEnabled());

  Window->StopButton()->click();
  EXPECT_FALSE(Window->Recording());
  EXPECT_TRUE(Window->PlayButton()->isEnabled());
  // Sent after Stop, so it must not be recorded.
  Out->DeviceIndexToDevice(int(LoopbackB))->SendExclusive({0xF0, 0x0C, 0xF7});
  Pump();
  EXPECT_EQ(Model().MessageCount(), 2);

  // The devices dialog closed the recording input: recording stops.
  Window->Record();
  // Stopping and closing the input, then the broadcast, as the devices dialog does; the window
  // stops recording and, with no open input, disables Record.
  In->Stop();
  In->DeviceIndexToDevice(int(LoopbackB))->Close();
  Window->HandleBroadcast({nullptr, MidiDevicesChangedMessage, 0});
  EXPECT_FALSE(Window->Recording());
  EXPECT_FALSE(Window->RecordButton()->isEnabled());
  EXPECT_FALSE(Window->StopButton()->isEnabled());
}

TEST_F(SysExWindow, RecordingIntoAFullListStopsAndSaysSoOnce)
{
  // One below the limit, so only the first of three injected messages fits.
  SetMessages(TDynamicByteArrayArray(99998, Msg(1)));
  // Turns the option off from its default, as the assert shows.
  Action("&View", "Scroll to &new message")->trigger();
  EXPECT_FALSE(MidiSysExOptions().ScrollToNewMessage);
  Window->InDeviceComboBox()->SetDeviceIndex(int(LoopbackA));
  Window->Record();
  for (uint8_t id : {0x21, 0x22, 0x23})
    Services->InjectSysEx(LoopbackA, {0xF0, id, 0xF7}, 10);
  Pump();
  // One warning and recording stops; the other two messages are dropped.
  EXPECT_EQ(Model().MessageCount(), 99999);
  EXPECT_EQ(Model().Messages()[99998], Msg(0x21));
  EXPECT_FALSE(Window->Recording());
  EXPECT_EQ(Dialogs.Shown, QStringList{QStringLiteral("Warning: Warning: not all messages can be inserted")});
}

TEST_F(SysExWindow, PlaySendsTheSelectionWithItsPauseUntilCancelled)
{
  Window->OutDeviceComboBox()->SetDeviceIndex(int(LoopbackB));
  SetMessages({Msg(1), Msg(2), Msg(3)});
  Select(1, 1);
  // One message without delay: at once, without the progress dialog.
  bool dialogShown = false;
  {
    QTimer watch;
    watch.setInterval(0);
    QObject::connect(&watch, &QTimer::timeout, [&] { dialogShown = dialogShown || Window->SendDialog()->isVisible(); });
    watch.start();
    Action("&MIDI", "Pla&y")->trigger();
  }
  EXPECT_FALSE(dialogShown);
  EXPECT_EQ(SentLong(LoopbackB), QStringList{QStringLiteral("F0 02 F7")});

  // Three with a second after each: Cancel after the first sends nothing more.
  Window->DelayEdit()->SetValue(1000);
  EXPECT_EQ(MidiSysExOptions().Delay, 1000);
  Select(0, 2);
  int sentAtCancel = -1;
  QString caption;
  QTimer canceller;
  canceller.setInterval(0);
  QObject::connect(&canceller, &QTimer::timeout, [&] {
    // Cancels once, the first time the dialog is seen with at least one message sent, and records
    // the count and the caption at that moment.
    if (sentAtCancel < 0 && Window->SendDialog()->isVisible() && Window->SendDialog()->MessagesSent() >= 1) {
      sentAtCancel = Window->SendDialog()->MessagesSent();
      caption = Window->SendDialog()->windowTitle();
      Window->SendDialog()->CancelButton()->click();
    }
  });
  canceller.start();
  Window->PlayButton()->click();
  canceller.stop();
  EXPECT_EQ(caption, QStringLiteral("Sending selected message(s)"));
  ASSERT_GE(sentAtCancel, 1);
  // Fewer than three, or Cancel came too late to prove anything.
  ASSERT_LT(sentAtCancel, 3);
  const QStringList all = {QStringLiteral("F0 01 F7"), QStringLiteral("F0 02 F7"), QStringLiteral("F0 03 F7")};
  // Exactly the messages sent before Cancel reached the output, in order.
  EXPECT_EQ(SentLong(LoopbackB), all.mid(0, sentAtCancel));

  // Nothing is played to a closed output.
  Out->DeviceIndexToDevice(int(LoopbackB))->Close();
  Window->HandleBroadcast({nullptr, MidiDevicesChangedMessage, 0});
  EXPECT_FALSE(Window->PlayButton()->isEnabled());
  EXPECT_FALSE(Action("&MIDI", "Pla&y")->isEnabled());
}

// ---------------------------------------------------------------- view

TEST_F(SysExWindow, ViewSettingsAreStoredAndHighlightsFollowTheColumn)
{
  SetMessages({Msg(1), {0xF0, 0x41, 0x10, 0xF7}});
  Action("&View", "&Binary")->trigger();
  EXPECT_TRUE(MidiSysExOptions().ShowBinary);
  // With the binary view on, a data cell is 8 characters wide and the model reports 2 lines.
  EXPECT_EQ(Model().DataCellLength(), 8);
  EXPECT_EQ(Model().LineCount(), 2);
  // Each trigger hides one panel, and the choice is stored in the options.
  for (const char* caption : {"&MIDI panel", "&Probe panel", "&Toolbar"})
    Action("&View", caption)->trigger();
  EXPECT_FALSE(MidiSysExOptions().MidiPanel || MidiSysExOptions().ProbePanel || MidiSysExOptions().Toolbar);
  EXPECT_TRUE(Window->MidiPanel()->isHidden());
  EXPECT_TRUE(Window->ProbePanel()->isHidden());
  EXPECT_TRUE(Window->ToolBar()->isHidden());
  Action("&View", "Horizontal lines in &leader")->trigger();
  Action("&View", "&Vertical lines in grid")->trigger();
  Action("&View", "Select &row")->trigger();
  EXPECT_FALSE(MidiSysExOptions().FixedHorzLine);
  EXPECT_FALSE(MidiSysExOptions().VertLine);
  // Only the two toggled line options change; the other two stay on.
  EXPECT_TRUE(MidiSysExOptions().FixedVertLine && MidiSysExOptions().HorzLine);
  EXPECT_TRUE(MidiSysExOptions().RowSelect);

  // Highlights: the selected column's position, a right click, the check mark.
  QAction* highlight = Action("&View", "Highlight &selected column");
  QAction* unhighlight = Action("&View", "&Unhighlighted all columns");
  // Column 2 becomes current, so Highlight acts on it.
  Select(0, 0, 2, 2);
  highlight->trigger();
  EXPECT_TRUE(Model().Highlighted(2));
  EXPECT_TRUE(highlight->isChecked());
  EXPECT_TRUE(unhighlight->isEnabled());
  Select(1, 1, 1, 1);
  // The check mark follows the current column: column 1 is not highlighted yet.
  EXPECT_FALSE(highlight->isChecked());
  // A right click on a column header toggles that column's highlight, as the two clicks below
  // show.
  emit Window->Grid()->ColumnRightClicked(1);
  EXPECT_TRUE(Model().Highlighted(1));
  EXPECT_TRUE(highlight->isChecked());
  emit Window->Grid()->ColumnRightClicked(2);
  EXPECT_FALSE(Model().Highlighted(2));
  unhighlight->trigger();
  EXPECT_FALSE(Model().AnyHighlighted());
  EXPECT_FALSE(highlight->isChecked());
  EXPECT_FALSE(unhighlight->isEnabled());

  // The colour dialog's choice is kept.
  Window->RunColorDialog = [](uint32_t& AColor) {
    EXPECT_EQ(AColor, 0x0000FFFFu);
    AColor = 0x00FF8000;
    return true;
  };
  Action("&View", "Highlight c&olor")->trigger();
  EXPECT_EQ(Model().HighlightColor(), 0x00FF8000u);
  // The chosen colour goes into both the model and the shared options.
  EXPECT_EQ(MidiSysExOptions().HighlightColor, 0x00FF8000u);
}

} // namespace
} // namespace kelvaro
