// The port commands of kelvaro-tool against the built-in ports, in this process: the test gives
// the tool its own in-process MIDI layer, injects what arrives at an input while the tool
// listens, and reads what went out of an output before the tool closes its ports.

#include "midi/services/virtual_midi_services.h"
#include "tool/kelvaro_tool.h"
#include "tool/port_commands.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <iostream>

using namespace kelvaro;

namespace {

using Bytes = std::vector<uint8_t>;

// The QCoreApplication is created once for the whole test binary, on the first call. Its argc and
// argv are static because Qt requires them to stay valid for as long as the application exists.
QCoreApplication& App()
{
  static int argc = 1;
  static char name[] = "kelvaro_tool_tests";
  static char* argv[] = {name, nullptr};
  static QCoreApplication app(argc, argv);
  return app;
}

// Identifiers of the default table: inputs and outputs "Kelvaro Loopback A" (0) and
// "Kelvaro Loopback B" (1), output "Kelvaro Software Synth" (2).
constexpr uint32_t LoopbackA = 0;
// Index 2 of the outputs; the tests read what the tool sent to it with Sent and SentLong.
constexpr uint32_t Synth = 2;
const QString PortA = QStringLiteral("Kelvaro Loopback A");
const QString SynthPort = QStringLiteral("Kelvaro Software Synth");

// Builds the same 7-bit pattern between F0 and F7 as in the JACK tests; the seed defaults to 0.
Bytes SysEx(size_t ASize, uint8_t ASeed = 0)
{
  Bytes bytes(ASize);
  for (size_t i = 0; i < ASize; ++i)
    bytes[i] = uint8_t((i * 7 + ASeed + i / 128) & 0x7F);
  bytes.front() = 0xF0;
  bytes.back() = 0xF7;
  return bytes;
}

// Packs the status into the low byte, data 1 into the next and data 2 into the third: Short(0x90,
// 0x40, 0x7F) is 0x7F4090. TFaultyLoop unpacks messages in the same order.
uint32_t Short(uint8_t AStatus, uint8_t AData1 = 0, uint8_t AData2 = 0)
{
  return uint32_t(AStatus) | (uint32_t(AData1) << 8) | (uint32_t(AData2) << 16);
}

// Concatenates the parts in order; no parts give an empty vector.
Bytes Join(const std::vector<Bytes>& AParts)
{
  Bytes all;
  for (const Bytes& part : AParts)
    all.insert(all.end(), part.begin(), part.end());
  return all;
}

QByteArray AsQByteArray(const Bytes& ABytes)
{
  return QByteArray(reinterpret_cast<const char*>(ABytes.data()), qsizetype(ABytes.size()));
}

// F0 41 10 42 12 40 00 7F 00 41 F7: a DT1 message of device 10h, model 42h, address 40 00 7F,
// data 00, checksum 41h.
const Bytes Dt1 = {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7};
// Dt1 with only its checksum byte changed from 41h to 42h.
const Bytes Dt1WrongChecksum = {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x42, 0xF7};

struct ToolRun {
  int Status = -1;
  QString Out;
  QString Err;
};

// SetUp makes sure the QCoreApplication exists before any tool run.
class PortCommands : public ::testing::Test {
protected:
  void SetUp() override
  {
    App();
    ASSERT_TRUE(FDir.isValid());
  }

  // Runs the tool with in-process ports made by ACreate (the default table when empty).
  // AListening runs once the input listens, AClosing before the ports close.
  ToolRun Run(const QStringList& AArguments, const std::function<void(TVirtualMidiServices&)>& AListening = {},
              const std::function<void(TVirtualMidiServices&)>& AClosing = {},
              std::function<std::unique_ptr<TVirtualMidiServices>()> ACreate = {}, bool ATerminal = false)
  {
    // services stays null until the tool calls CreateMidiServices. The Listening and Closing
    // lambdas dereference it, so they depend on the tool creating its services before it calls
    // them. The tool owns the created object; this pointer only observes it. All of these lambdas
    // capture Run's locals by reference and are valid only while RunTool runs.
    if (!ACreate)
      ACreate = [] { return std::make_unique<TVirtualMidiServices>(); };
    TVirtualMidiServices* services = nullptr;
    TToolEnvironment environment;
    environment.Terminal = ATerminal;
    environment.CreateMidiServices = [&]() -> std::unique_ptr<TMidiServices> {
      auto created = ACreate();
      services = created.get();
      return created;
    };
    if (AListening)
      environment.Listening = [&] { AListening(*services); };
    if (AClosing)
      environment.Closing = [&] { AClosing(*services); };
    ToolRun run;
    QString input;
    // The tool's standard input reads from an empty string; its output and error streams write
    // into the returned ToolRun.
    QTextStream in(&input, QIODevice::ReadOnly);
    QTextStream out(&run.Out);
    QTextStream err(&run.Err);
    run.Status = RunTool(AArguments, in, out, err, environment);
    return run;
  }

  QString Path(const QString& AName) const { return FDir.filePath(AName); }

  QByteArray ReadFile(const QString& AName) const
  {
    QFile file(Path(AName));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
  }

  // A failed ASSERT in this helper returns only from the helper, and the test goes on without the
  // file.
  void WriteFile(const QString& AName, const QByteArray& ABytes)
  {
    QFile file(Path(AName));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(ABytes);
  }

  QTemporaryDir FDir;
};

// ---------------------------------------------------------------- ports

TEST_F(PortCommands, PortsListsBothDirectionsAndTheSystem)
{
  // No --midi option is given, and the output names the virtual system: the in-process layer from
  // Run.
  const ToolRun run = Run({QStringLiteral("ports")});
  EXPECT_EQ(run.Status, tsSuccess) << run.Err.toStdString();
  EXPECT_EQ(run.Out, QStringLiteral("MIDI system: virtual\n"
                                    "Inputs:\n"
                                    "  0  Kelvaro Loopback A\n"
                                    "  1  Kelvaro Loopback B\n"
                                    "Outputs:\n"
                                    "  0  Kelvaro Loopback A\n"
                                    "  1  Kelvaro Loopback B\n"
                                    "  2  Kelvaro Software Synth\n"));
}

TEST_F(PortCommands, WrongPortsAndOptions)
{
  struct Case {
    QStringList Arguments;
    int Status;
    const char* Error;
  };
  // Each case expects its status and a fragment of the error text. Among them, "7" matches no
  // output and --count 0 falls outside the range 1 to 262144.
  const Case cases[] = {
    {{QStringLiteral("dump"), QStringLiteral("No Such Port"), QStringLiteral("--timeout"), QStringLiteral("1")},
     tsBadData, "No MIDI input port \"No Such Port\""},
    {{QStringLiteral("linktest"), QStringLiteral("7"), PortA}, tsBadData, "No MIDI output port \"7\""},
    {{QStringLiteral("dump"), PortA, QStringLiteral("--format"), QStringLiteral("wav")}, tsUsage, "--format must be"},
    {{QStringLiteral("dump"), PortA, QStringLiteral("--format=syx")}, tsUsage, "--format syx needs --out FILE"},
    {{QStringLiteral("request"), PortA, PortA, QStringLiteral("r.syx")}, tsUsage, "request needs --out"},
    {{QStringLiteral("linktest"), PortA, PortA, QStringLiteral("--count"), QStringLiteral("0")}, tsUsage,
     "--count must be a number from 1 to 262144"},
    {{QStringLiteral("clock"), PortA, QStringLiteral("--seconds"), QStringLiteral("soon")}, tsUsage,
     "--seconds must be"},
    {{QStringLiteral("send"), PortA}, tsUsage, "Wrong number of arguments"},
  };
  // Every case runs on its own fresh default table.
  for (const Case& c : cases) {
    const ToolRun run = Run(c.Arguments);
    EXPECT_EQ(run.Status, c.Status) << c.Arguments.join(' ').toStdString();
    EXPECT_TRUE(run.Err.contains(QLatin1String(c.Error))) << run.Err.toStdString();
  }
}

TEST(PortCommandsMidiOption, AnUnknownSystemIsAUsageError)
{
  // Calls RunTool directly with its default environment, so the unknown system name is what
  // produces the usage error.
  App();
  QString input, out, err;
  QTextStream in(&input, QIODevice::ReadOnly), outStream(&out), errStream(&err);
  EXPECT_EQ(RunTool({QStringLiteral("ports"), QStringLiteral("--midi=coreaudio")}, in, outStream, errStream), tsUsage);
  EXPECT_TRUE(err.contains(QLatin1String("coreaudio"))) << err.toStdString();
}

// ---------------------------------------------------------------- dump

// A note on with stamp 0, a timing clock, a DT1 message: what each format keeps of them.
TEST_F(PortCommands, DumpWritesEachFormatByteForByte)
{
  // All three messages are injected at stamp 0 while the tool listens, and --count 3 ends the dump
  // once they have arrived.
  const auto inject = [](TVirtualMidiServices& AServices) {
    AServices.InjectShort(LoopbackA, Short(0x90, 0x40, 0x7F), 0);
    AServices.InjectShort(LoopbackA, Short(0xF8), 0);
    AServices.InjectSysEx(LoopbackA, Dt1, 0);
  };
  struct Case {
    const char* Format;
    QByteArray Expected;
  };
  // bin keeps every byte and syx keeps only the SysEx message. text writes a short message as its
  // status in $ hex and its data in decimal (40h as 64, 7Fh as 127), and each SysEx byte in $ hex,
  // with CRLF line ends.
  const Case cases[] = {
    {"bin", AsQByteArray(Join({{0x90, 0x40, 0x7F}, {0xF8}, Dt1}))},
    {"syx", AsQByteArray(Dt1)},
    {"text", "$90 64 127\r\n$F8\r\n$F0 $41 $10 $42 $12 $40 $00 $7F $00 $41 $F7\r\n"},
  };
  for (const Case& c : cases) {
    const QString file = Path(QStringLiteral("dump.") + QLatin1String(c.Format));
    const ToolRun run = Run({QStringLiteral("dump"), PortA, QStringLiteral("--midi=virtual"),
                             QStringLiteral("--format"), QLatin1String(c.Format), QStringLiteral("--out"), file,
                             QStringLiteral("--count"), QStringLiteral("3")},
                            inject);
    EXPECT_EQ(run.Status, tsSuccess) << c.Format << ": " << run.Err.toStdString();
    // Both sides are compared as spaced hex, so a failure shows readable bytes.
    EXPECT_EQ(ReadFile(QFileInfo(file).fileName()).toHex(' '), c.Expected.toHex(' ')) << c.Format;
    // 3 + 1 + 11 bytes make the 15 counted.
    EXPECT_EQ(run.Out, QStringLiteral("Received 3 message(s), 15 byte(s) from Kelvaro Loopback A; "
                                      "lost 0 (queue full 0, SysEx cut off 0, SysEx backlog full 0)\n"))
      << c.Format;
  }
}

TEST_F(PortCommands, DumpAsMidiFileHoldsTheEventsAndTheText)
{
  const QString file = Path(QStringLiteral("dump.mid"));
  const ToolRun run = Run({QStringLiteral("dump"), PortA, QStringLiteral("--format=mid"), QStringLiteral("--out"), file,
                           QStringLiteral("--count=2")},
                          [](TVirtualMidiServices& AServices) {
                            AServices.InjectShort(LoopbackA, Short(0xC3, 0x05), 0);
                            AServices.InjectSysEx(LoopbackA, Dt1, 0);
                          });
  ASSERT_EQ(run.Status, tsSuccess) << run.Err.toStdString();
  const QByteArray bytes = ReadFile(QStringLiteral("dump.mid"));
  EXPECT_TRUE(bytes.startsWith("MThd")) << bytes.toHex(' ').toStdString();
  // Program change at delta 0; the SysEx event: F0, length 10, the bytes after F0.
  EXPECT_TRUE(bytes.contains(QByteArray::fromHex("00C305"))) << bytes.toHex(' ').toStdString();
  EXPECT_TRUE(bytes.contains(QByteArray::fromHex("F00A4110421240007F0041F7"))) << bytes.toHex(' ').toStdString();
  EXPECT_TRUE(bytes.contains(PortA.toLatin1())) << "the track is named after the port";
}

TEST_F(PortCommands, DumpPrintsTextAsItArrivesAndTheCountsOnTheErrorOutput)
{
  // Without --out, the dump's text goes to standard output and its counts to the error output.
  const ToolRun run = Run({QStringLiteral("dump"), PortA, QStringLiteral("--count"), QStringLiteral("2")},
                          [](TVirtualMidiServices& AServices) {
                            AServices.InjectShort(LoopbackA, Short(0xB0, 0x07, 0x64), 0);
                            AServices.InjectSysEx(LoopbackA, {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7}, 0);
                          });
  EXPECT_EQ(run.Status, tsSuccess) << run.Err.toStdString();
  // 07h and 64h print as 7 and 100; these lines end with LF only, unlike the CRLF of a text file.
  EXPECT_EQ(run.Out, QStringLiteral("$B0 7 100\n$F0 $7E $7F $06 $01 $F7\n"));
  EXPECT_EQ(run.Err, QStringLiteral("Received 2 message(s), 9 byte(s) from Kelvaro Loopback A; "
                                    "lost 0 (queue full 0, SysEx cut off 0, SysEx backlog full 0)\n"));
}

// The device list reassembles up to 64 KiB; the capture joins what comes in pieces beyond.
TEST_F(PortCommands, DumpKeepsSysExBeyondTheReassemblyLimitWhole)
{
  // Sizes below, at and above 64 KiB, then a small one after them: 70000 + 65536 + 200000 + 300 =
  // 335836 bytes.
  const std::vector<Bytes> messages = {SysEx(70000, 1), SysEx(65536, 2), SysEx(200000, 3), SysEx(300, 4)};
  const QString file = Path(QStringLiteral("big.syx"));
  const ToolRun run = Run({QStringLiteral("dump"), PortA, QStringLiteral("--format=syx"), QStringLiteral("--out"), file,
                           QStringLiteral("--count=4")},
                          [&](TVirtualMidiServices& AServices) {
                            for (const Bytes& message : messages)
                              AServices.InjectSysEx(LoopbackA, message, 0);
                          });
  EXPECT_EQ(run.Status, tsSuccess) << run.Err.toStdString();
  EXPECT_TRUE(ReadFile(QStringLiteral("big.syx")) == AsQByteArray(Join(messages))) << "not byte for byte";
  EXPECT_TRUE(run.Out.contains(QLatin1String("Received 4 message(s), 335836 byte(s)"))) << run.Out.toStdString();
}

// The tool's main thread is held up while input arrives, as a loaded machine would: what the
// queue or the SysEx buffers cannot take is counted, the exit status is 1, and what did
// arrive is still written.
TEST_F(PortCommands, DumpReportsLostMessages)
{
  struct Case {
    const char* Name;
    std::function<void(TVirtualMidiServices&)> Flood;
    const char* Loss;
  };
  // Each note on carries its index in data 1 (low 7 bits) and data 2 (the next 7 bits): index 300
  // becomes 90 2C 02.
  constexpr int shorts = 10000;
  const Case cases[] = {
    {"queue full",
     [](TVirtualMidiServices& AServices) {
       for (int i = 0; i < shorts; ++i)
         AServices.InjectShort(LoopbackA, Short(0x90, uint8_t(i & 0x7F), uint8_t((i >> 7) & 0x7F)), 0);
       // Waiting until the injected messages are delivered, inside Listening, holds up the tool's
       // main thread while the input keeps arriving.
       AServices.WaitUntilDelivered();
     },
     "queue full"},
    {"SysEx beyond the buffers and the backlog",
     [](TVirtualMidiServices& AServices) {
       // A 1,300,000-byte SysEx followed by Dt1; the expected count of cut-off SysEx is 1.
       AServices.InjectSysEx(LoopbackA, SysEx(1300000), 0);
       AServices.InjectSysEx(LoopbackA, Dt1, 0);
       AServices.WaitUntilDelivered();
     },
     "SysEx cut off 1"},
  };
  for (const Case& c : cases) {
    const QString file = Path(QStringLiteral("lost.bin"));
    const ToolRun run =
      Run({QStringLiteral("dump"), PortA, QStringLiteral("--format=bin"), QStringLiteral("--out"), file,
           QStringLiteral("--timeout=0.3")},
          c.Flood);
    EXPECT_EQ(run.Status, tsBadData) << c.Name;
    EXPECT_TRUE(run.Err.contains(QLatin1String("message(s) lost"))) << c.Name << ": " << run.Err.toStdString();
    EXPECT_TRUE(run.Out.contains(QLatin1String(c.Loss))) << c.Name << ": " << run.Out.toStdString();
    EXPECT_FALSE(run.Out.contains(QLatin1String("lost 0"))) << c.Name << ": " << run.Out.toStdString();
    // The dump file must exist even though the run reports losses.
    EXPECT_NE(ReadFile(QStringLiteral("lost.bin")), QByteArray("<missing>")) << c.Name;
  }
  // The short messages that did arrive are the first ones, in order, and with the losses add up.
  const QString file = Path(QStringLiteral("shorts.bin"));
  const ToolRun run = Run({QStringLiteral("dump"), PortA, QStringLiteral("--format=bin"), QStringLiteral("--out"), file,
                           QStringLiteral("--timeout=0.3")},
                          cases[0].Flood);
  const QByteArray bytes = ReadFile(QStringLiteral("shorts.bin"));
  ASSERT_EQ(bytes.size() % 3, 0);
  const int received = int(bytes.size() / 3);
  for (int i = 0; i < received; ++i)
    ASSERT_EQ(uint8_t(bytes[3 * i + 1]) | (uint8_t(bytes[3 * i + 2]) << 7), i) << "message " << i;
  // The comma after the number stops, for example, "queue full 12" from matching "queue full 123".
  EXPECT_TRUE(run.Out.contains(QStringLiteral("queue full %1,").arg(shorts - received))) << run.Out.toStdString();
}

TEST_F(PortCommands, DumpWithNothingArrivingFailsAndLeavesTheFileAlone)
{
  WriteFile(QStringLiteral("old.syx"), AsQByteArray(Dt1));
  // A 0.05 s timeout with nothing injected; the file written beforehand must keep its Dt1 bytes.
  const ToolRun run = Run({QStringLiteral("dump"), PortA, QStringLiteral("--timeout"), QStringLiteral("0.05"),
                           QStringLiteral("--format=syx"), QStringLiteral("--out"), Path(QStringLiteral("old.syx"))});
  EXPECT_EQ(run.Status, tsBadData);
  EXPECT_TRUE(run.Out.contains(QLatin1String("Received 0 message(s), 0 byte(s)"))) << run.Out.toStdString();
  EXPECT_TRUE(run.Err.contains(QLatin1String("Nothing received; nothing written"))) << run.Err.toStdString();
  EXPECT_TRUE(ReadFile(QStringLiteral("old.syx")) == AsQByteArray(Dt1));
}

// ---------------------------------------------------------------- send

TEST_F(PortCommands, SendPutsEveryMessageOfTheFileOutInOrder)
{
  // 5000 bytes, large enough to test a long SysEx sent through the tool.
  const Bytes big = SysEx(5000);
  WriteFile(QStringLiteral("messages.syx"), AsQByteArray(Join({Dt1, big})));
  // The text file holds bare hex pairs without $, one message per CRLF line.
  WriteFile(QStringLiteral("messages.txt"), "F0 41 10 42 12 40 00 7F 00 41 F7\r\nF0 7E 7F 06 01 F7\r\n");
  struct Case {
    const char* File;
    std::vector<TVirtualMidiSent> Expected;
  };
  const Case cases[] = {
    {"messages.syx", {{true, 0, Dt1}, {true, 0, big}}},
    {"messages.txt", {{true, 0, Dt1}, {true, 0, {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7}}}},
  };
  for (const Case& c : cases) {
    std::vector<TVirtualMidiSent> sent;
    const ToolRun run = Run({QStringLiteral("send"), SynthPort, Path(QLatin1String(c.File)), QStringLiteral("--delay"),
                             QStringLiteral("1")},
                            {}, [&](TVirtualMidiServices& AServices) { sent = AServices.Sent(Synth); });
    EXPECT_EQ(run.Status, tsSuccess) << c.File << ": " << run.Err.toStdString();
    ASSERT_EQ(sent.size(), c.Expected.size()) << c.File;
    for (size_t i = 0; i < sent.size(); ++i) {
      EXPECT_EQ(sent[i].Long, c.Expected[i].Long) << c.File << " message " << i;
      EXPECT_EQ(sent[i].Short, c.Expected[i].Short) << c.File << " message " << i;
      EXPECT_EQ(sent[i].Bytes, c.Expected[i].Bytes) << c.File << " message " << i;
    }
    // The summary starts with the number of messages the file held: 2 in each case.
    EXPECT_TRUE(run.Out.startsWith(QStringLiteral("Sent %1 message(s)").arg(c.Expected.size())))
      << run.Out.toStdString();
    EXPECT_TRUE(run.Err.isEmpty()) << "no progress bar off a terminal: " << run.Err.toStdString();
  }
}

TEST_F(PortCommands, SendDrawsAProgressBarOnATerminalOnly)
{
  WriteFile(QStringLiteral("dt1.syx"), AsQByteArray(Join({Dt1, Dt1})));
  // The last argument sets Terminal, the only change from the test above it.
  const ToolRun run = Run({QStringLiteral("send"), SynthPort, Path(QStringLiteral("dt1.syx"))}, {}, {}, {}, true);
  EXPECT_EQ(run.Status, tsSuccess) << run.Err.toStdString();
  // Two Dt1 messages make 22 bytes; a full bar is 40 # signs.
  EXPECT_TRUE(run.Err.contains(QLatin1String("[########################################] 100%  22 of 22 bytes")))
    << run.Err.toStdString();
  EXPECT_TRUE(run.Err.endsWith(QLatin1Char('\n')));
}

// At 3125 bytes a second, 100 messages of 25 bytes take about 0.8 s. The time is printed for
// whoever reads the log, never compared.
TEST_F(PortCommands, SendPacedLikeACable)
{
  // 100 messages of 25 bytes make 2500 bytes, 0.8 s at 3125 bytes a second.
  WriteFile(QStringLiteral("paced.syx"), AsQByteArray(Join(std::vector<Bytes>(100, SysEx(25)))));
  std::vector<std::vector<uint8_t>> sent;
  const ToolRun run = Run({QStringLiteral("send"), SynthPort, Path(QStringLiteral("paced.syx")),
                           QStringLiteral("--rate"), QStringLiteral("3125")},
                          {}, [&](TVirtualMidiServices& AServices) { sent = AServices.SentLong(Synth); });
  EXPECT_EQ(run.Status, tsSuccess) << run.Err.toStdString();
  EXPECT_EQ(sent.size(), 100u);
  std::cout << "Paced send, 2500 bytes at 3125 bytes/s (0.8 s expected): " << run.Out.toStdString();
}

TEST_F(PortCommands, SendOfABadFileSendsNothing)
{
  // bad.txt holds a token that is not hex; data.txt holds data bytes with no status byte;
  // missing.syx is never written.
  WriteFile(QStringLiteral("bad.txt"), "F0 41 10\r\n42 ZZ F7\r\n");
  WriteFile(QStringLiteral("data.txt"), "40 7F\r\n");
  for (const char* file : {"bad.txt", "data.txt", "missing.syx"}) {
    bool opened = false;
    const ToolRun run = Run({QStringLiteral("send"), SynthPort, Path(QLatin1String(file))}, {},
                            [&](TVirtualMidiServices&) { opened = true; });
    EXPECT_EQ(run.Status, tsBadData) << file;
    EXPECT_FALSE(opened) << file << ": the port was opened";
    EXPECT_TRUE(run.Err.contains(QLatin1String(file))) << run.Err.toStdString();
  }
}

// ---------------------------------------------------------------- request

// The request goes to the discarding synth; the test plays the device and puts its answer
// into Loopback A as the tool listens.
TEST_F(PortCommands, RequestWritesTheAnswerOnlyWhenItPassesTheCheck)
{
  // Only the request file is written here; the answer comes from the Listening callback of each
  // case.
  WriteFile(QStringLiteral("rq1.syx"), QByteArray::fromHex("F0411042114000000000013FF7"));
  struct Case {
    const char* Name;
    std::vector<Bytes> Answer;
    QStringList Options;
    int Status;
    const char* Error;
    bool Bad; // DUMP.bad.syx written
  };
  // Bad marks the cases that expect a dump.bad.syx beside the dump. Only --keep-bad writes one,
  // with the answer byte for byte.
  const Case cases[] = {
    {"right", {Dt1, Dt1}, {QStringLiteral("--expect=2")}, tsSuccess, "", false},
    {"right without a count", {Dt1}, {}, tsSuccess, "", false},
    {"wrong checksum", {Dt1, Dt1WrongChecksum}, {}, tsBadData,
     "Message 2 (11 bytes) has a wrong Roland checksum: 42h instead of 41h", false},
    {"wrong checksum kept", {Dt1WrongChecksum}, {QStringLiteral("--keep-bad")}, tsBadData, "kept as", true},
    {"too few", {Dt1}, {QStringLiteral("--expect=2")}, tsBadData, "1 message(s) received, 2 expected", false},
    // A start without an end, then a whole message in the same buffer of the port: the first
    // comes alone, cut off, and fails the check; the second stays whole.
    {"cut off", {{0xF0, 0x41, 0x10}, Dt1}, {}, tsBadData, "Message 1 (3 bytes) is not framed F0 ... F7", false},
    {"no answer", {}, {}, tsBadData, "No answer from Kelvaro Loopback A", false},
  };
  for (const Case& c : cases) {
    // Both output files are cleared before each case, so the exists checks below see only this
    // run's files.
    QFile::remove(Path(QStringLiteral("dump.syx")));
    QFile::remove(Path(QStringLiteral("dump.bad.syx")));
    const ToolRun run = Run(QStringList{QStringLiteral("request"), SynthPort, PortA, Path(QStringLiteral("rq1.syx")),
                                        QStringLiteral("--out"), Path(QStringLiteral("dump.syx")),
                                        QStringLiteral("--timeout=0.2")} +
                              c.Options,
                            [&](TVirtualMidiServices& AServices) {
                              for (const Bytes& message : c.Answer)
                                AServices.InjectSysEx(LoopbackA, message, 0);
                            });
    EXPECT_EQ(run.Status, c.Status) << c.Name << ": " << run.Err.toStdString();
    EXPECT_TRUE(run.Err.contains(QLatin1String(c.Error))) << c.Name << ": " << run.Err.toStdString();
    if (c.Status == tsSuccess) {
      EXPECT_TRUE(ReadFile(QStringLiteral("dump.syx")) == AsQByteArray(Join(c.Answer))) << c.Name;
      EXPECT_TRUE(run.Out.contains(QLatin1String("Roland checksums right; wrote"))) << run.Out.toStdString();
    } else {
      // On failure no dump file may exist, whatever came back.
      EXPECT_FALSE(QFile::exists(Path(QStringLiteral("dump.syx")))) << c.Name << ": a file that failed the check";
    }
    EXPECT_EQ(QFile::exists(Path(QStringLiteral("dump.bad.syx"))), c.Bad) << c.Name;
    if (c.Bad) {
      EXPECT_TRUE(ReadFile(QStringLiteral("dump.bad.syx")) == AsQByteArray(Join(c.Answer))) << c.Name;
    }
  }
}

TEST_F(PortCommands, RequestSendsTheRequestFirst)
{
  // The request is written to the file and, after the run, must be the one long message the synth
  // saw.
  const Bytes rq1 = {0xF0, 0x41, 0x10, 0x42, 0x11, 0x40, 0x00, 0x00, 0x00, 0x00, 0x01, 0x3F, 0xF7};
  WriteFile(QStringLiteral("rq1.syx"), AsQByteArray(rq1));
  std::vector<std::vector<uint8_t>> sent;
  const ToolRun run = Run({QStringLiteral("request"), SynthPort, PortA, Path(QStringLiteral("rq1.syx")),
                           QStringLiteral("--out"), Path(QStringLiteral("dump.syx")), QStringLiteral("--expect=1")},
                          [](TVirtualMidiServices& AServices) { AServices.InjectSysEx(LoopbackA, Dt1, 0); },
                          [&](TVirtualMidiServices& AServices) { sent = AServices.SentLong(Synth); });
  EXPECT_EQ(run.Status, tsSuccess) << run.Err.toStdString();
  EXPECT_EQ(sent, std::vector<std::vector<uint8_t>>{rq1});
}

// ---------------------------------------------------------------- linktest

// In-process ports whose outputs do something to one link test message on its way.
class TFaultyLoop : public TVirtualMidiServices {
public:
  // Drop sends nothing; HoldBack sends the message after the one that follows it; Double sends it
  // twice. FNumber picks the single link test message affected.
  enum TFault { None, Drop, HoldBack, Double };
  TFaultyLoop(TFault AFault, uint32_t ANumber) : FFault(AFault), FNumber(ANumber) {}

  // Unpacks the message in Short's byte order and tries to read a link test number from it. Other
  // messages, other numbers and the None fault pass straight through. After any message passes, a
  // held one is sent, so a held message lands exactly one place late.
  TMidiResult OutShortMsg(TMidiOutHandle AHandle, uint32_t AMessage) override
  {
    uint32_t number = 0;
    const Bytes bytes = {uint8_t(AMessage), uint8_t(AMessage >> 8), uint8_t(AMessage >> 16)};
    if (!LinkTestNumber(bytes, number) || number != FNumber || FFault == None) {
      const TMidiResult result = TVirtualMidiServices::OutShortMsg(AHandle, AMessage);
      if (FHeld != 0) {
        TVirtualMidiServices::OutShortMsg(AHandle, FHeld);
        FHeld = 0;
      }
      return result;
    }
    switch (FFault) {
    case Drop:
      // Reports success without sending, so the tool sees a normal send.
      return MidiNoError;
    case HoldBack:
      FHeld = AMessage; // goes out after the next one
      return MidiNoError;
    default:
      TVirtualMidiServices::OutShortMsg(AHandle, AMessage);
      return TVirtualMidiServices::OutShortMsg(AHandle, AMessage);
    }
  }

private:
  TFault FFault;
  uint32_t FNumber;
  // 0 means nothing is held.
  uint32_t FHeld = 0;
};

TEST_F(PortCommands, LinkTestFindsWhatTheLoopDidToTheMessages)
{
  struct Case {
    TFaultyLoop::TFault Fault;
    int Status;
    const char* Counts;
  };
  const Case cases[] = {
    {TFaultyLoop::None, tsSuccess, "Lost 0, reordered 0, duplicates 0, foreign 0"},
    {TFaultyLoop::Drop, tsBadData, "Lost 1, reordered 0, duplicates 0, foreign 0"},
    {TFaultyLoop::HoldBack, tsBadData, "Lost 0, reordered 1, duplicates 0, foreign 0"},
    {TFaultyLoop::Double, tsBadData, "Lost 0, reordered 0, duplicates 1, foreign 0"},
  };
  for (const Case& c : cases) {
    // 300 messages at 20000 a second, with the fault on number 150, mid-run; the counts expected
    // are exact, one per fault.
    const ToolRun run = Run({QStringLiteral("linktest"), PortA, PortA, QStringLiteral("--count"), QStringLiteral("300"),
                             QStringLiteral("--rate"), QStringLiteral("20000")},
                            {}, {}, [&] { return std::make_unique<TFaultyLoop>(c.Fault, 150); });
    EXPECT_EQ(run.Status, c.Status) << c.Fault << ": " << run.Err.toStdString();
    EXPECT_TRUE(run.Out.contains(QLatin1String(c.Counts))) << c.Fault << ": " << run.Out.toStdString();
    EXPECT_TRUE(run.Out.contains(QLatin1String("Sent 300 at 20000 message(s)/s from Kelvaro Loopback A")))
      << run.Out.toStdString();
  }
}

TEST(LinkFigures, CountsAndPercentiles)
{
  struct Case {
    const char* Name;
    uint64_t Sent;
    std::vector<TLinkArrival> Arrivals;
    TLinkFigures Expected;
  };
  std::vector<TLinkArrival> hundred;
  // Number i arrives in order with latency 100 - i. Its 100 latencies, 1 to 100, expect a median
  // of 50, a 99th percentile of 99 and a maximum of 100.
  for (uint32_t i = 0; i < 100; ++i)
    hundred.push_back({i, double(100 - i)}); // latencies 100 down to 1
  // In the third case, 4 numbers are sent: 3 never returns, 1 arrives after 2, 2 arrives twice,
  // and 7 was never sent. The expected latency maximum, 3, leaves out the second 2's 9 and the
  // foreign 7. In the last case, 2 arrives before 0 and 1, overtaking both.
  const Case cases[] = {
    {"nothing back", 3, {}, {3, 0, 3, 0, 0, 0, 0, 0, 0}},
    {"all in order", 100, hundred, {100, 100, 0, 0, 0, 0, 50, 99, 100}},
    {"moved, doubled, foreign", 4, {{0, 1}, {2, 3}, {1, 2}, {2, 9}, {7, 1}}, {4, 3, 1, 1, 1, 1, 2, 3, 3}},
    {"two overtaken", 3, {{2, 1}, {0, 1}, {1, 1}}, {3, 3, 0, 2, 0, 0, 1, 1, 1}},
  };
  for (const Case& c : cases) {
    const TLinkFigures got = LinkFigures(c.Sent, c.Arrivals);
    EXPECT_EQ(got.Received, c.Expected.Received) << c.Name;
    EXPECT_EQ(got.Lost, c.Expected.Lost) << c.Name;
    EXPECT_EQ(got.Reordered, c.Expected.Reordered) << c.Name;
    EXPECT_EQ(got.Duplicates, c.Expected.Duplicates) << c.Name;
    EXPECT_EQ(got.Foreign, c.Expected.Foreign) << c.Name;
    EXPECT_EQ(got.LatencyP50, c.Expected.LatencyP50) << c.Name;
    EXPECT_EQ(got.LatencyP99, c.Expected.LatencyP99) << c.Name;
    EXPECT_EQ(got.LatencyMax, c.Expected.LatencyMax) << c.Name;
  }
}

TEST(LinkFigures, NumbersSurviveTheirMessage)
{
  // The numbers sit on either side of the 7-bit and 14-bit limits, plus the highest number
  // LinkTestNumbers allows.
  for (uint32_t number : {0u, 1u, 127u, 128u, 16383u, 16384u, LinkTestNumbers - 1}) {
    const TMidiMessageRec message = LinkTestMessage(number);
    const Bytes bytes = {message.Status, message.Data1, message.Data2};
    uint32_t back = 0;
    ASSERT_TRUE(LinkTestNumber(bytes, back)) << number;
    EXPECT_EQ(back, number);
  }
  uint32_t number = 0;
  // An ordinary note on and a two-byte message must both be rejected as link test messages.
  EXPECT_FALSE(LinkTestNumber(Bytes{0x90, 0x01, 0x02}, number));
  EXPECT_FALSE(LinkTestNumber(Bytes{0xA0, 0x01}, number));
}

// ---------------------------------------------------------------- clock

// 24 clocks a beat at 120 BPM: one every 20.833 ms, stamped to the millisecond.
std::vector<uint32_t> ClockStamps(int ACount, uint32_t AFirst)
{
  // Stamp i is AFirst + i * 1000 / 48 ms, rounded. The first few after AFirst are +0, +21, +42,
  // +63, since std::lround rounds 62.5 away from zero. The 97th lands exactly on AFirst + 2000.
  std::vector<uint32_t> stamps;
  for (int i = 0; i < ACount; ++i)
    stamps.push_back(AFirst + uint32_t(std::lround(i * 1000.0 / 48)));
  return stamps;
}

TEST_F(PortCommands, ClockMeasures120BpmAndTheTransport)
{
  // The figures come from the stamps, not from wall time: 2.1 s of stamps are injected into a 0.3
  // s run.
  const ToolRun run = Run({QStringLiteral("clock"), PortA, QStringLiteral("--seconds"), QStringLiteral("0.3")},
                          [](TVirtualMidiServices& AServices) {
                            AServices.InjectShort(LoopbackA, Short(0xFA), 100);
                            for (uint32_t stamp : ClockStamps(97, 100))
                              AServices.InjectShort(LoopbackA, Short(0xF8), stamp);
                            AServices.InjectShort(LoopbackA, Short(0xFC), 2100);
                          });
  EXPECT_EQ(run.Status, tsSuccess) << run.Err.toStdString();
  // 97 clocks make 96 intervals over 2000 ms: four beats of 24 clocks in two seconds, 120 BPM.
  EXPECT_TRUE(run.Out.contains(QLatin1String("Timing clocks: 97 in "))) << run.Out.toStdString();
  EXPECT_TRUE(run.Out.contains(QLatin1String("Tempo: 120.00 BPM\n"))) << run.Out.toStdString();
  EXPECT_TRUE(run.Out.contains(QLatin1String("Start at 0.100 s, Stop at 2.100 s\n"))) << run.Out.toStdString();
}

TEST(ClockFigures, TempoAndJitter)
{
  std::vector<TClockEvent> steady;
  for (uint32_t stamp : ClockStamps(49, 0))
    steady.push_back({0xF8, double(stamp)});
  std::vector<TClockEvent> exact;
  for (int i = 0; i < 25; ++i)
    exact.push_back({0xF8, i * 25.0}); // 100 BPM
  std::vector<TClockEvent> late = exact;
  late[12].TimeMs += 5; // one clock 5 ms late: two intervals off by 5
  struct Case {
    const char* Name;
    std::vector<TClockEvent> Events;
    uint64_t Clocks;
    double Bpm;
    double Jitter;
    double MaxDeviation;
  };
  // none and one give no interval, so every figure is 0. exact has 24 intervals of 25 ms, a 600 ms
  // beat, which is 100 BPM. In one late, clock 12 late by 5 ms turns intervals 11 and 12 into 30
  // and 20 while the mean stays 25, so the squares sum to 50 over 24 intervals.
  const Case cases[] = {
    {"none", {{0xFA, 3}}, 0, 0, 0, 0},
    {"one", {{0xF8, 3}}, 1, 0, 0, 0},
    {"exact", exact, 25, 100, 0, 0},
    {"one late", late, 25, 100, std::sqrt(50.0 / 24), 5},
    // 40 intervals of 21 ms and 8 of 20 ms: 1/6 and -5/6 off the mean.
    {"rounded to the millisecond", steady, 49, 120, std::sqrt(5.0 / 36), 5.0 / 6},
  };
  for (const Case& c : cases) {
    const TClockFigures got = ClockFigures(c.Events);
    EXPECT_EQ(got.Clocks, c.Clocks) << c.Name;
    EXPECT_NEAR(got.Bpm, c.Bpm, 1e-9) << c.Name;
    EXPECT_NEAR(got.JitterMs, c.Jitter, 1e-9) << c.Name;
    EXPECT_NEAR(got.MaxDeviationMs, c.MaxDeviation, 1e-9) << c.Name;
  }
  // The transport list keeps start, stop and continue in arrival order, and leaves the clock out.
  const TClockFigures transport = ClockFigures({{0xFA, 1}, {0xF8, 2}, {0xFC, 3}, {0xFB, 4}});
  ASSERT_EQ(transport.Transport.size(), 3u);
  EXPECT_EQ(transport.Transport[0].Status, 0xFA);
  EXPECT_EQ(transport.Transport[1].Status, 0xFC);
  EXPECT_EQ(transport.Transport[2].Status, 0xFB);
}

} // namespace
