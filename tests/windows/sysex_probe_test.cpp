// The SysEx window's probe over the virtual backend's loopback ports: reading the line and its
// comment, correcting Roland checksums before sending, the list of sent lines, its files and
// the system clipboard.
#include "controls/device_boxes.h"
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
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <deque>
#include <memory>

namespace kelvaro {
namespace {

using namespace testing;

// Index of the second loopback output, and the port ID whose sends the virtual services record.
constexpr uint32_t LoopbackB = 1;
// The probe box's background while a corrected line's notice is showing.
const QColor aqua(0, 255, 255);

// Output B of the loopback ports is the probe's output; a standard setup answers the file
// dialogs from Answers.
class SysExProbe : public TSysExWindowFixture {
protected:
  // False: the probe only sends, so no input is opened.
  SysExProbe() : TSysExWindowFixture(false) {}

  void SetUp() override
  {
    TSysExWindowFixture::SetUp();
    // Sends from the probe then land on loopback B, which SentLong reads.
    Window->OutDeviceComboBox()->SetDeviceIndex(int(LoopbackB));
  }

  QComboBox* Box() const { return Window->ProbeComboBox(); }
  void Type(const QString& ALine) { Box()->setEditText(ALine); }
  // Finds the action in the Probe menu and flags a missing caption while still returning the null
  // pointer.
  QAction* Action(const char* ACaption)
  {
    QAction* action = Window->FindAction(QStringLiteral("&Probe"), QString::fromLatin1(ACaption));
    EXPECT_TRUE(action) << ACaption;
    return action;
  }
  QStringList SentLong()
  {
    // Handles pending events first so queued sends reach the services, then clears the record so
    // each call returns only what was sent since the last one.
    QCoreApplication::processEvents();
    QStringList texts;
    for (const std::vector<uint8_t>& bytes : Services->SentLong(LoopbackB))
      texts << MessageToHexText(bytes);
    Services->ClearSent(LoopbackB);
    return texts;
  }
  // The line edit's base colour, which the window changes while a correction notice is shown.
  QColor Background() const { return Box()->lineEdit()->palette().color(QPalette::Base); }
  void SetList(const QStringList& ALines)
  {
    // The lines go in joined with CR LF, the way Copy list writes them; the assert proves Paste
    // list took every line as it is.
    QGuiApplication::clipboard()->setText(ALines.join(QStringLiteral("\r\n")));
    Action("&Paste list")->trigger();
    ASSERT_EQ(Window->ProbeList(), ALines);
  }

};

TEST_F(SysExProbe, TheLineIsReadUpToItsComment)
{
  EXPECT_FALSE(Window->ProbeSendButton()->isEnabled());
  EXPECT_EQ(Box()->maxVisibleItems(), 40);
  EXPECT_TRUE(Box()->isEditable());
  struct TCase {
    const char* Line;
    int Messages; // 0: not valid, Send and Correct disabled
  };
  // Only the part before the first ";" or "/" is read, so a line starting with ";" is all comment
  // and yields nothing; a trailing "F0" or any word that is not hex makes the whole line invalid,
  // not just its tail.
  const TCase cases[] = {
    {"F0 7E 7F 06 01 F7 / identity", 1},
    {"F0 7E 7F 06 01 F7", 1},
    {"F0 7E 7F 06 01", 0}, // unterminated
    {"F0 7E 7F 06 01 F7 F0 7E 00 06 01 F7", 2},
    {"F0 01 F7 ; one / two", 1},
    {"F0 01 F7 / one ; two", 1},
    {"f0 01 f7;", 1},
    {"; F0 01 F7", 0},
    {"F0 01 F7 F0", 0},
    {"F0 01 F7 garbage", 0},
    {"", 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Line);
    Type(QString::fromLatin1(c.Line));
    EXPECT_EQ(int(Window->Probe().size()), c.Messages);
    EXPECT_EQ(Window->ProbeSendButton()->isEnabled(), c.Messages > 0);
    EXPECT_EQ(Action("Se&nd")->isEnabled(), c.Messages > 0);
    EXPECT_EQ(Action("Co&rrect Roland checksum(s)")->isEnabled(), c.Messages > 0);
  }

  // A valid line to a closed output cannot be sent; it can still be corrected.
  Type(QStringLiteral("F0 7E 7F 06 01 F7"));
  // With the output closed the window only learns of it from the devices-changed broadcast, which
  // makes it check its buttons again.
  Out->DeviceIndexToDevice(int(LoopbackB))->Close();
  Window->HandleBroadcast({nullptr, MidiDevicesChangedMessage, 0});
  EXPECT_FALSE(Window->ProbeSendButton()->isEnabled());
  EXPECT_FALSE(Action("Se&nd")->isEnabled());
  EXPECT_TRUE(Action("Co&rrect Roland checksum(s)")->isEnabled());
}

TEST_F(SysExProbe, ARolandLineIsCorrectedBeforeItIsSentAndListed)
{
  // Auto-correction is on by default, so Send corrects before sending.
  EXPECT_TRUE(Action("A&uto-correct Roland checksum(s)")->isChecked());
  Type(QStringLiteral("F0 41 10 42 12 40 00 7F 00 00 F7 ; reset"));
  Window->ProbeSendButton()->click();
  // The checksum covers address and data: 0x40 + 0x00 + 0x7F + 0x00 = 0xBF, whose low seven bits
  // are 0x3F, and 0x80 - 0x3F = 0x41. The comment is kept in the box and in the list.
  const QString corrected = QStringLiteral("F0 41 10 42 12 40 00 7F 00 41 F7 ; reset");
  // The comment never goes out; only the bytes are sent.
  EXPECT_EQ(SentLong(), QStringList{QStringLiteral("F0 41 10 42 12 40 00 7F 00 41 F7")});
  EXPECT_EQ(Box()->currentText(), corrected);
  EXPECT_EQ(Window->ProbeList(), QStringList{corrected});
  EXPECT_EQ(Background(), aqua);
  EXPECT_EQ(Window->NoticePanel()->text(), QStringLiteral("Roland checksum(s) corrected"));
  ASSERT_TRUE(Window->NoticeTimer()->isActive());
  EXPECT_EQ(Window->NoticeTimer()->interval(), 1500);
  EXPECT_TRUE(Window->NoticeTimer()->isSingleShot());
  // When the notice's time is over the box is back to its colour.
  Window->NoticeTimer()->setInterval(0);
  Window->NoticeTimer()->start();
  EXPECT_TRUE(QTest::qWaitFor([this] { return !Window->NoticeTimer()->isActive(); }));
  EXPECT_NE(Background(), aqua);
  EXPECT_EQ(Window->NoticePanel()->text(), QString());

  // Without auto-correction the line goes out as typed; F4 corrects it on request, keeping a
  // "/" comment.
  Action("A&uto-correct Roland checksum(s)")->trigger();
  EXPECT_FALSE(MidiSysExOptions().AutocorrectProbeChecksum);
  // 0x40 + 0x00 + 0x7F + 0x7F = 0x13E, low seven bits 0x3E, so a correction gives 0x42; without
  // auto-correction the wrong 00 is sent.
  Type(QStringLiteral("F0 41 10 42 12 40 00 7F 7F 00 F7/full"));
  Action("Se&nd")->trigger();
  EXPECT_EQ(SentLong(), QStringList{QStringLiteral("F0 41 10 42 12 40 00 7F 7F 00 F7")});
  Action("Co&rrect Roland checksum(s)")->trigger();
  // The corrected line is written out again: a single space now stands before the "/" comment.
  EXPECT_EQ(Box()->currentText(), QStringLiteral("F0 41 10 42 12 40 00 7F 7F 42 F7 /full"));
  // A line that needs no correction is left as typed, comment and all.
  Type(QStringLiteral("F0 7E 7F 06 01 F7  ;  as typed"));
  Action("Co&rrect Roland checksum(s)")->trigger();
  EXPECT_EQ(Box()->currentText(), QStringLiteral("F0 7E 7F 06 01 F7  ;  as typed"));
}

TEST_F(SysExProbe, ASentLineIsListedOnceExactlyAsTyped)
{
  const QColor red(Qt::red);
  // Samples the colour at the middle of the indicator's rendered image.
  auto indicator = [this] { return Window->ProbeIndicator()->grab().toImage().pixelColor(Window->ProbeIndicator()->rect().center()); };
  EXPECT_EQ(indicator(), red);
  EXPECT_FALSE(Window->SaveProbeListMenuItem()->isEnabled());
  struct TCase {
    const char* Line;
    bool AddToList;
    const char* List;
  };
  // The list holds lines, not byte strings: an exact repeat is listed once, while a line differing
  // only in case or comment is a new entry, added at the end; with Add to list off nothing is
  // added.
  const TCase cases[] = {
    {"F0 7E 7F 06 01 F7", true, "F0 7E 7F 06 01 F7"},
    {"F0 7E 7F 06 01 F7", true, "F0 7E 7F 06 01 F7"},
    {"f0 7e 7f 06 01 f7", true, "F0 7E 7F 06 01 F7|f0 7e 7f 06 01 f7"},
    {"F0 7E 7F 06 01 F7 / identity", true, "F0 7E 7F 06 01 F7|f0 7e 7f 06 01 f7|F0 7E 7F 06 01 F7 / identity"},
    {"F0 01 F7", false, "F0 7E 7F 06 01 F7|f0 7e 7f 06 01 f7|F0 7E 7F 06 01 F7 / identity"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Line);
    // Triggers only when the state differs, so the option follows the case's column.
    if (Action("&Add to list")->isChecked() != c.AddToList)
      Action("&Add to list")->trigger();
    EXPECT_EQ(MidiSysExOptions().AddProbeToList, c.AddToList);
    // The indicator is red only while Add to list is on.
    EXPECT_EQ(indicator() == red, c.AddToList);
    Type(QString::fromLatin1(c.Line));
    Window->SendProbe();
    EXPECT_EQ(SentLong().size(), 1);
    EXPECT_EQ(Window->ProbeList().join(QLatin1Char('|')), QString::fromLatin1(c.List));
    // A line that needs no correction stays in the box as typed after sending.
    EXPECT_EQ(Box()->currentText(), QString::fromLatin1(c.Line));
  }
  EXPECT_TRUE(Window->SaveProbeListMenuItem()->isEnabled());

  // Choosing a line of the list makes it the probe.
  Box()->setCurrentIndex(1);
  EXPECT_EQ(Window->Probe(), (TDynamicByteArrayArray{{0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7}}));
}

TEST_F(SysExProbe, WindowKeysWorkWhileTypingTheProbe)
{
  // Keyboard shortcuts of the window's menus only reach it while it is the active window.
  Window->show();
  Window->activateWindow();
  ASSERT_TRUE(QTest::qWaitFor([this] { return QApplication::activeWindow() == Window.get(); }));
  // Turns auto-correction off, so only F4 changes the typed line.
  Action("A&uto-correct Roland checksum(s)")->trigger();
  Box()->setFocus();
  QTest::keyClicks(Box(), QStringLiteral("F0 41 10 42 12 40 00 7F 00 00 F7"));
  QTest::keyClick(Box(), Qt::Key_F4);
  EXPECT_EQ(Box()->currentText(), QStringLiteral("F0 41 10 42 12 40 00 7F 00 41 F7"));
  QTest::keyClick(Box(), Qt::Key_F5);
  EXPECT_EQ(SentLong(), QStringList{QStringLiteral("F0 41 10 42 12 40 00 7F 00 41 F7")});
  // Alt+B and Alt+A choose insertion before or after the current message, even while the probe box
  // has the focus.
  QTest::keyClick(Box(), Qt::Key_B, Qt::AltModifier);
  EXPECT_TRUE(Window->InsertBefore());
  QTest::keyClick(Box(), Qt::Key_A, Qt::AltModifier);
  EXPECT_FALSE(Window->InsertBefore());
  Window->Model()->InsertMessages(0, {{0xF0, 0x01, 0xF7}});
  Window->Grid()->SelectRows(0, 0, 0);
  // Ctrl+Shift+Insert is Paste from grid: the selected grid message replaces the typed text.
  QTest::keyClick(Box(), Qt::Key_Insert, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(Box()->currentText(), QStringLiteral("F0 01 F7"));
  Window->hide();
}

TEST_F(SysExProbe, TwoMessagesGoThroughTheSendDialogEvenWithoutDelay)
{
  Type(QStringLiteral("F0 7E 7F 06 01 F7 F0 7E 00 06 01 F7"));
  QString caption;
  // A zero-interval timer keeps firing inside the send dialog's own event loop, so it can see the
  // dialog while SendProbe is still running.
  QTimer watch;
  watch.setInterval(0);
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (Window->SendDialog()->isVisible())
      caption = Window->SendDialog()->windowTitle();
  });
  watch.start();
  // Returns only after the dialog has sent both messages.
  Window->SendProbe();
  watch.stop();
  EXPECT_EQ(caption, QStringLiteral("Sending probe message(s)"));
  EXPECT_EQ(SentLong(), (QStringList{QStringLiteral("F0 7E 7F 06 01 F7"), QStringLiteral("F0 7E 00 06 01 F7")}));
  EXPECT_EQ(Window->SendDialog()->MessagesSent(), 2);
}

TEST_F(SysExProbe, PasteFromGridTakesTheSelectedMessages)
{
  // The grid holds no messages yet, so there is nothing to paste.
  EXPECT_FALSE(Action("Paste from &grid")->isEnabled());
  Window->Model()->InsertMessages(0, {{0xF0, 0x01, 0xF7}, {0xF0, 0x02, 0xF7}, {0xF0, 0x03, 0xF7}});
  Window->Grid()->SelectRows(1, 2, 1);
  Type(QStringLiteral("F0 7F F7 ; replaced"));
  ASSERT_TRUE(Action("Paste from &grid")->isEnabled());
  EXPECT_EQ(Action("Paste from &grid")->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Insert));
  Action("Paste from &grid")->trigger();
  // The selected messages replace the whole typed line, its comment included.
  EXPECT_EQ(Box()->currentText(), QStringLiteral("F0 02 F7 F0 03 F7"));
  EXPECT_EQ(Window->Probe(), (TDynamicByteArrayArray{{0xF0, 0x02, 0xF7}, {0xF0, 0x03, 0xF7}}));
}

TEST_F(SysExProbe, ListFilesRoundTrip)
{
  const QStringList lines = {QStringLiteral("F0 01 F7 ; one"), QStringLiteral("f0 02 f7"),
                             QStringLiteral("F0 03 F7 / Grüße")};
  SetList(lines);
  EXPECT_TRUE(Window->SaveProbeListMenuItem()->isEnabled());
  EXPECT_EQ(Window->SaveProbeListMenuItem()->text(), QStringLiteral("&Save As ..."));
  // One accepted answer naming probes.txt for the Save dialog.
  Answers.push_back(TFileDialogResult{true, {Path(QStringLiteral("probes.txt"))}, 1});
  Window->SaveProbeListMenuItem()->trigger();
  EXPECT_EQ(Requests.back().Title, QStringLiteral("Save probe list"));
  QFile file(Path(QStringLiteral("probes.txt")));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  // The file starts with a UTF-8 byte-order mark, and every line ends with CR LF, the last one
  // too.
  EXPECT_EQ(file.readAll(), QByteArray("\xEF\xBB\xBF") + (lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8());
  // The saved name becomes the first of the probe list's recent names.
  EXPECT_EQ(ProbeNames, QStringList{Path(QStringLiteral("probes.txt"))});

  Action("&Delete list")->trigger();
  EXPECT_TRUE(Window->ProbeList().isEmpty());
  EXPECT_FALSE(Window->SaveProbeListMenuItem()->isEnabled());
  EXPECT_FALSE(Action("&Copy list")->isEnabled());

  // Open: the line being typed stays; the list is the file's.
  Type(QStringLiteral("F0 7E F7"));
  Answers.push_back(TFileDialogResult{true, {Path(QStringLiteral("probes.txt"))}, 1});
  Action("&Open")->trigger();
  EXPECT_EQ(Requests.back().Title, QStringLiteral("Open probe list"));
  EXPECT_EQ(Window->ProbeList(), lines);
  // Opening a list replaces only the list; the line in the box and its probe stay.
  EXPECT_EQ(Box()->currentText(), QStringLiteral("F0 7E F7"));
  EXPECT_EQ(Window->Probe().size(), 1u);

  // A list written elsewhere (Windows-1252, no byte-order mark) through the reopen entry.
  QFile other(Path(QStringLiteral("other.txt")));
  ASSERT_TRUE(other.open(QIODevice::WriteOnly));
  // Written without a byte-order mark; the byte E9 must come back as "é", as in the expected list
  // below.
  other.write("F0 05 F7 ; caf\xE9\r\nF0 06 F7\r\n");
  other.close();
  // Put at the head of the recent names, so the rebuilt reopen menu's first entry is this file.
  ProbeNames.prepend(Path(QStringLiteral("other.txt")));
  Window->ReopenProbeFiles()->UpdateMenus();
  const size_t requests = Requests.size();
  Window->ReopenProbeFiles()->Items(0)->ReopenMenuItems()[0]->trigger();
  // A reopen entry reads the file without asking a file dialog.
  EXPECT_EQ(Requests.size(), requests);
  EXPECT_EQ(Window->ProbeList(), (QStringList{QStringLiteral("F0 05 F7 ; café"), QStringLiteral("F0 06 F7")}));

  // Each dialog starts from its own last name.
  Window->SaveProbeList();
  // The Save dialog suggests the last saved name, not the file last opened through the reopen
  // entry.
  EXPECT_EQ(Requests.back().FileName, QStringLiteral("probes.txt"));
}

TEST_F(SysExProbe, ListGoesToAndFromTheSystemClipboard)
{
  QClipboard* clipboard = QGuiApplication::clipboard();
  const QStringList lines = {QStringLiteral("F0 01 F7 ; one"), QStringLiteral("F0 02 F7")};
  SetList(lines);
  // Cleared first, so the text read back can only come from Copy list.
  clipboard->clear();
  Action("&Copy list")->trigger();
  // Copied lines are joined with CR LF and get no closing line end.
  EXPECT_EQ(clipboard->text(), QStringLiteral("F0 01 F7 ; one\r\nF0 02 F7"));
  EXPECT_EQ(Window->ProbeList(), lines);

  clipboard->clear();
  Action("Cu&t list")->trigger();
  EXPECT_EQ(clipboard->text(), QStringLiteral("F0 01 F7 ; one\r\nF0 02 F7"));
  EXPECT_TRUE(Window->ProbeList().isEmpty());
  // Cut empties the list, which disables Cut.
  EXPECT_FALSE(Action("Cu&t list")->isEnabled());
  Action("&Paste list")->trigger();
  EXPECT_EQ(Window->ProbeList(), lines);

  // Line ends of other programs; a closing line end makes no empty line.
  struct TCase {
    const char* Text;
    QStringList List;
  };
  // LF, CR and CR LF each end a line; an empty line between two line ends stays an entry.
  const TCase cases[] = {
    {"a\nb\n", {"a", "b"}},
    {"a\rb", {"a", "b"}},
    {"a\r\n\r\nb\r\n", {"a", "", "b"}},
    {"single", {"single"}},
  };
  for (const TCase& c : cases) {
    clipboard->setText(QString::fromLatin1(c.Text));
    Action("&Paste list")->trigger();
    EXPECT_EQ(Window->ProbeList(), c.List) << c.Text;
  }

  // No text on the clipboard: said so, and the list stays.
  auto* image = new QMimeData;
  image->setData(QStringLiteral("image/png"), QByteArray("\x89PNG"));
  clipboard->setMimeData(image);
  Action("&Paste list")->trigger();
  EXPECT_EQ(Dialogs.Shown, QStringList{QStringLiteral("Error: Cannot paste probe list from current Windows clipboard")});
  // The list is still the one from the last case above.
  EXPECT_EQ(Window->ProbeList(), QStringList{QStringLiteral("single")});
}

} // namespace
} // namespace kelvaro
