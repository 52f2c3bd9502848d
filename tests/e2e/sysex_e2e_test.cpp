// The System Exclusive window of the real program, driven by its keys: SysEx messages sent from
// a JACK port of the test are recorded and saved byte for byte as a .syx file; a list inserted
// from a .syx file goes out with F9 at its delay, and a probe line with F5, checked at a JACK
// port of the test.

#include "jack_midi_probe.h"
#include "program_run.h"

#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace kelvaro::e2e;

namespace {

using Bytes = std::vector<uint8_t>;

// A SysEx message of ALength bytes whose data spell its position, so a lost or moved byte shows.
Bytes LongMessage(size_t ALength, uint8_t ASeed)
{
  Bytes message(ALength);
  message.front() = 0xF0;
  for (size_t i = 1; i + 1 < ALength; ++i)
    message[i] = uint8_t((i + ASeed) & 0x7F);
  message.back() = 0xF7;
  return message;
}

QByteArray Joined(const std::vector<Bytes>& AMessages)
{
  QByteArray joined;
  for (const Bytes& message : AMessages)
    joined.append(reinterpret_cast<const char*>(message.data()), qsizetype(message.size()));
  return joined;
}

class SysExE2E : public testing::Test {
protected:
  void SetUp() override
  {
    try {
      Probe = std::make_unique<TJackMidiProbe>("kelvaro-sx");
    } catch (const std::exception& e) {
      FAIL() << e.what() << "; scripts/test starts one for these tests";
    }
    Run = std::make_unique<TProgramRun>();
  }
  void TearDown() override
  {
    if (!HasFailure() || !Run)
      return;
    ReportFailedRun(*Run);
  }

  // Starts the program with the probe's ports as its only enabled devices and opens the SysEx
  // window with the keyboard in its grid.
  QString Start(QString& AMainWindow)
  {
    Run->WriteSetupFiles({QStringLiteral("MidiInEnabledDevices=") + EnabledDeviceEntry(Probe->OutPortName()),
                          QStringLiteral("MidiOutEnabledDevices=") + EnabledDeviceEntry(Probe->InPortName())});
    Run->Start({QStringLiteral("--midi=jack")});
    AMainWindow = Run->WaitForMainWindow();
    EXPECT_FALSE(AMainWindow.isEmpty()) << "no main window";
    EXPECT_TRUE(WaitUntil([&] {
      return !Probe->Connections(Probe->InPortName()).empty() && !Probe->Connections(Probe->OutPortName()).empty();
    }, WindowLimitMs)) << "the program did not open the probe's ports";
    EXPECT_TRUE(Run->Focus(AMainWindow));
    // "&View" → "System &Exclusive messages".
    EXPECT_TRUE(Run->PickMenuEntry(QStringLiteral("alt+v"), QStringLiteral("e")));
    const QString window = Run->WaitForWindow(QStringLiteral("^MIDI System Exclusive messages$"));
    EXPECT_FALSE(window.isEmpty()) << "no SysEx window";
    if (!window.isEmpty()) {
      EXPECT_TRUE(Run->Focus(window));
    }
    return window;
  }
  // Runs a file dialog titled ATitle that the keys before opened: types AFileName and confirms.
  bool FileDialog(const QString& ATitle, const QString& AFileName)
  {
    const QString dialog = Run->WaitForWindow(ATitle);
    if (dialog.isEmpty() || !Run->Focus(dialog))
      return false;
    // The dialog opens with its file name field focused.
    return Run->Type(AFileName) && Run->Key(QStringLiteral("Return")) && Run->WaitForNoWindow(ATitle);
  }
  // The program reads its keys in order: once the "&View" menu answers, what came before is done.
  bool Settled() { return Run->PickMenuEntry(QStringLiteral("alt+v"), QStringLiteral("Escape")); }
  void Exit(const QString& AMainWindow)
  {
    ASSERT_TRUE(Run->Focus(AMainWindow));
    ASSERT_TRUE(Run->Key(QStringLiteral("alt+x")));
    ASSERT_TRUE(Run->WaitForExit(ExitLimitMs)) << "still running after Alt+X";
    EXPECT_EQ(Run->ExitCode(), 0);
  }

  std::unique_ptr<TJackMidiProbe> Probe;
  std::unique_ptr<TProgramRun> Run;
};

} // namespace

TEST_F(SysExE2E, RecordedMessagesAreSavedByteForByte)
{
  QString mainWindow;
  const QString window = Start(mainWindow);
  ASSERT_FALSE(window.isEmpty());

  // "MIDI" → "&Record" by its key, Ctrl+F9.
  ASSERT_TRUE(Run->Key(QStringLiteral("ctrl+F9")));
  ASSERT_TRUE(Settled());
  const std::vector<Bytes> sent = {
    {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7},
    {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7},
    LongMessage(1000, 3),
  };
  // A note between them is no SysEx and stays out of the list.
  Probe->Send(sent[0]);
  Probe->Send({0x90, 0x40, 0x7F});
  Probe->Send(sent[1]);
  Probe->Send(sent[2]);
  ASSERT_TRUE(WaitUntil([&] { return Probe->PendingSends() == 0; }, WindowLimitMs));
  // "&Stop", Ctrl+F10.
  ASSERT_TRUE(Run->Key(QStringLiteral("ctrl+F10")));

  // A save that comes before the last message was
  // drawn is short; the next one is made under a new name.
  const QByteArray expected = Joined(sent);
  QByteArray saved;
  for (int attempt = 1; attempt <= 5 && saved != expected; ++attempt) {
    const QString fileName = Run->Folder() + QStringLiteral("/recorded-") + QString::number(attempt) + QStringLiteral(".syx");
    ASSERT_TRUE(Run->Focus(window));
    // "Edit" → "Select &all", then "&Save As ..." by its key.
    ASSERT_TRUE(Run->PickMenuEntry(QStringLiteral("alt+e"), QStringLiteral("a")) && Run->Key(QStringLiteral("ctrl+s")));
    ASSERT_TRUE(FileDialog(QStringLiteral("^Save selected message\\(s\\)$"), fileName)) << "save " << attempt;
    ASSERT_TRUE(WaitUntil([&] { return QFileInfo::exists(fileName); }, WindowLimitMs)) << "nothing saved";
    QFile file(fileName);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    saved = file.readAll();
  }
  EXPECT_EQ(saved.size(), expected.size());
  EXPECT_TRUE(saved == expected) << "the saved bytes differ from what was sent";
  Exit(mainWindow);
}

TEST_F(SysExE2E, PlaySendsTheListAtItsDelayAndTheProbeGoesOutWithF5)
{
  // The list comes from a .syx file of the test.
  const std::vector<Bytes> list = {
    {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7},
    {0xF0, 0x41, 0x10, 0x42, 0x11, 0x40, 0x00, 0x00, 0x00, 0x00, 0x01, 0x3F, 0xF7},
    LongMessage(300, 9),
  };
  const QString syxFile = Run->Folder() + QStringLiteral("/list.syx");
  {
    QFile file(syxFile);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(Joined(list)), Joined(list).size());
  }
  QString mainWindow;
  const QString window = Start(mainWindow);
  ASSERT_FALSE(window.isEmpty());
  EXPECT_EQ(Probe->ReceivedCount(), 0u) << "something was sent at start-up";

  // "File" → "&Insert" (Ctrl+I).
  ASSERT_TRUE(Run->Key(QStringLiteral("ctrl+i")));
  ASSERT_TRUE(FileDialog(QStringLiteral("^Insert messages$"), syxFile));
  // "&Delay/message (ms) " 150; then all messages selected and "Pla&y" (F9).
  constexpr int DelayMs = 150;
  ASSERT_TRUE(Run->Focus(window));
  ASSERT_TRUE(Run->Key(QStringLiteral("alt+d")) && Run->Key(QStringLiteral("ctrl+a")) &&
              Run->Type(QString::number(DelayMs)));
  // "Edit" → "Select &all" from the menu: the delay edit keeps its own Ctrl+A.
  ASSERT_TRUE(Run->PickMenuEntry(QStringLiteral("alt+e"), QStringLiteral("a")));
  const size_t from = Probe->ReceivedCount();
  ASSERT_TRUE(Run->Key(QStringLiteral("F9")));
  ASSERT_TRUE(WaitUntil([&] { return Probe->ReceivedCount() >= from + list.size(); }, WindowLimitMs))
    << Probe->ReceivedCount() - from << " of " << list.size() << " arrived";
  const std::vector<TJackMidiProbe::TEvent> received = Probe->Received(from);
  ASSERT_EQ(received.size(), list.size());
  for (size_t i = 0; i < list.size(); ++i) {
    EXPECT_EQ(received[i].Bytes, list[i]) << "message " << i + 1;
  }
  // The pause comes after each message: the next one never leaves earlier (less one period of
  // the server, by which the arrival times are rounded).
  for (size_t i = 1; i < received.size(); ++i) {
    const double gapMs = double(received[i].Time - received[i - 1].Time) / 1000.0;
    std::cout << "gap before message " << i + 1 << ": " << gapMs << " ms\n";
    EXPECT_GE(gapMs, DelayMs - 25) << "message " << i + 1 << " came too early";
  }
  // The send dialog waits the pause after the last message too, then closes by itself.
  EXPECT_TRUE(Run->WaitForNoWindow(QStringLiteral("^Sending selected message\\(s\\)$"))) << "the send dialog stayed";

  // "Pr&obe": a line with a comment, sent with F5 (one message and a delay: through the send
  // dialog, which closes by itself).
  const size_t probeFrom = Probe->ReceivedCount();
  ASSERT_TRUE(Run->Focus(window));
  ASSERT_TRUE(Run->Key(QStringLiteral("alt+o")) && Run->Type(QStringLiteral("F0 7E 7F 06 01 F7 / identity")));
  ASSERT_TRUE(Run->Key(QStringLiteral("F5")));
  ASSERT_TRUE(WaitUntil([&] { return Probe->ReceivedCount() > probeFrom; }, WindowLimitMs)) << "the probe was not sent";
  EXPECT_TRUE(Run->WaitForNoWindow(QStringLiteral("^Sending probe message\\(s\\)$"))) << "the send dialog stayed";
  std::this_thread::sleep_for(std::chrono::milliseconds(300)); // anything more on its way
  const std::vector<TJackMidiProbe::TEvent> probe = Probe->Received(probeFrom);
  ASSERT_EQ(probe.size(), 1u);
  EXPECT_EQ(probe[0].Bytes, (Bytes{0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7}));

  // The README's picture of the SysEx window with a list and a probe.
  const QByteArray screenshot = qgetenv("KELVARO_E2E_SYSEX_SCREENSHOT");
  if (!screenshot.isEmpty()) {
    EXPECT_TRUE(Run->SaveImage(QString::fromLocal8Bit(screenshot), window)) << screenshot.constData();
  }
  Exit(mainWindow);
}
