/*
 * Tests the command-line tool in two ways: in process through RunTool with string-backed text
 * streams, and as the real program through QProcess. Each fixture test gets a fresh temporary
 * directory to hold its input and output files. The tests check the exit statuses (success, usage,
 * bad data) and the exact standard and error output. They also cover the mid2syx overwrite prompt,
 * that failing conversions leave existing output untouched, that a FIFO target is written into,
 * input read from a pipe in pieces, and that a failed write to standard output fails the run.
 */
#include "tool/kelvaro_tool.h"

#include <QFile>
#include <QFileInfo>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <thread>

using namespace kelvaro;

namespace {

struct ToolRun {
  // Stays -1 only if RunTool never returns a status.
  int Status = -1;
  QString Out;
  QString Err;
};

class KelvaroTool : public ::testing::Test {
protected:
  // AInput supplies the answers to prompts, for example "n\n" for an overwrite question. It is
  // copied because QTextStream needs a non-const string to read from.
  ToolRun Run(const QStringList& AArguments, const QString& AInput = QString())
  {
    QString input = AInput;
    ToolRun run;
    QTextStream in(&input, QIODevice::ReadOnly);
    QTextStream out(&run.Out);
    QTextStream err(&run.Err);
    run.Status = RunTool(AArguments, in, out, err);
    return run;
  }

  QString Path(const QString& AName) const { return FDir.filePath(AName); }

  // ASSERT_TRUE in a void helper returns only from the helper, so the calling test carries on
  // after a failed open.
  void WriteFile(const QString& AName, const QByteArray& ABytes)
  {
    QFile file(Path(AName));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(ABytes);
  }

  QByteArray ReadFile(const QString& AName) const
  {
    QFile file(Path(AName));
    // A missing file reads as "<missing>", so it never compares equal to expected contents, not
    // even to an empty file.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
  }

  // Removed with everything in it when the fixture is destroyed.
  QTemporaryDir FDir;
};

// Spaces are removed before decoding, so the hex can be written grouped like the expected output.
QByteArray Hex(const char* AText) { return QByteArray::fromHex(QByteArray(AText).replace(' ', "")); }

// Format 0, one track: a SysEx message at tick 0, end of track.
const QByteArray kMidiFileWithSysEx = Hex("4D 54 68 64 00 00 00 06 00 00 00 01 00 60" // MThd, format 0, 1 track, 96
                                          "4D 54 72 6B 00 00 00 0B"                   // MTrk, 11 bytes
                                          "00 F0 04 7E 7F 09 F7"                      // F0 7E 7F 09 F7
                                          "00 FF 2F 00");                             // end of track

} // namespace

TEST_F(KelvaroTool, HelpListsEveryCommand)
{
  const ToolRun run = Run({QStringLiteral("--help")});
  EXPECT_EQ(run.Status, tsSuccess);
  // Each subcommand and the --midi choice must appear somewhere in the help text.
  for (const char* command : {"mid2syx", "syx2txt", "txt2syx", "txt2bin", "roland-fix", "dt1", "rq1", "ports",
                              "dump", "send", "request", "linktest", "clock", "--midi=auto|alsa|jack|virtual"})
    EXPECT_TRUE(run.Out.contains(QLatin1String(command))) << command;
}

TEST_F(KelvaroTool, WrongUsageGivesStatusTwoAndTheUsage)
{
  // No arguments, an unknown command, a missing or extra file, an unknown flag, --max without a
  // value or above 256, and --length above 4 are all usage errors.
  const QStringList cases[] = {
    {},
    {QStringLiteral("frobnicate")},
    {QStringLiteral("syx2txt")},
    {QStringLiteral("syx2txt"), QStringLiteral("a.syx"), QStringLiteral("b.syx")},
    {QStringLiteral("syx2txt"), QStringLiteral("a.syx"), QStringLiteral("--yes")},
    {QStringLiteral("dt1"), QStringLiteral("10"), QStringLiteral("42"), QStringLiteral("00"), QStringLiteral("00"),
     QStringLiteral("--max")},
    {QStringLiteral("dt1"), QStringLiteral("10"), QStringLiteral("42"), QStringLiteral("00"), QStringLiteral("00"),
     QStringLiteral("--max"), QStringLiteral("257")},
    {QStringLiteral("rq1"), QStringLiteral("10"), QStringLiteral("42"), QStringLiteral("00"), QStringLiteral("01"),
     QStringLiteral("--length"), QStringLiteral("5")},
  };
  for (const QStringList& arguments : cases) {
    const ToolRun run = Run(arguments);
    EXPECT_EQ(run.Status, tsUsage) << arguments.join(' ').toStdString();
    EXPECT_TRUE(run.Err.contains(QLatin1String("Usage: kelvaro-tool"))) << arguments.join(' ').toStdString();
  }
}

TEST_F(KelvaroTool, Syx2TxtPrintsOneMessageALine)
{
  WriteFile(QStringLiteral("a.syx"), Hex("F0 7E 7F 06 01 F7 F0 41 10 F7"));
  const ToolRun run = Run({QStringLiteral("syx2txt"), Path(QStringLiteral("a.syx"))});
  EXPECT_EQ(run.Status, tsSuccess);
  EXPECT_EQ(run.Out, QStringLiteral("F0 7E 7F 06 01 F7\nF0 41 10 F7\n"));
}

TEST_F(KelvaroTool, Syx2TxtPrintsEveryWholeMessageNamesTheBrokenOnesAndReportsFileErrors)
{
  // A recording with a cut message and a stray byte: the whole messages all come out, and the
  // run fails naming the broken pieces.
  WriteFile(QStringLiteral("bad.syx"), Hex("F0 41 F7 F0 42 43 F0 44 F7 00 F0 45 F7"));
  ToolRun run = Run({QStringLiteral("syx2txt"), Path(QStringLiteral("bad.syx"))});
  EXPECT_EQ(run.Status, tsBadData);
  EXPECT_EQ(run.Out, QStringLiteral("F0 41 F7\nF0 44 F7\nF0 45 F7\n"));
  EXPECT_EQ(run.Err, QStringLiteral("2 broken messages skipped: 2, 4\n"));

  // A file that cannot be read is bad data, not a usage error, and its name appears in the error
  // text.
  run = Run({QStringLiteral("syx2txt"), Path(QStringLiteral("missing.syx"))});
  EXPECT_EQ(run.Status, tsBadData);
  EXPECT_TRUE(run.Err.contains(QLatin1String("missing.syx")));
}

TEST_F(KelvaroTool, Txt2SyxJoinsLinesAndIgnoresTheFinalLineBreak)
{
  // Lines are joined into one byte stream, so a message may span lines. CR LF, lower-case hex and
  // trailing blank lines are accepted.
  WriteFile(QStringLiteral("in.txt"), "F0 41 10\r\n42 12 F7\r\nf0 7e f7\r\n\r\n");
  const ToolRun run = Run({QStringLiteral("txt2syx"), Path(QStringLiteral("in.txt")), Path(QStringLiteral("out.syx"))});
  EXPECT_EQ(run.Status, tsSuccess) << run.Err.toStdString();
  EXPECT_EQ(ReadFile(QStringLiteral("out.syx")), Hex("F0 41 10 42 12 F7 F0 7E F7"));
}

TEST_F(KelvaroTool, Txt2SyxWritesNothingOnBadText)
{
  // A prior output whose survival proves that a failed conversion writes nothing.
  WriteFile(QStringLiteral("out.syx"), "old");
  const struct {
    QByteArray text;
    const char* error;
  } rows[] = {
    {"F0 41 10\n42 90 F7\n", "Message 1, byte 5: F7 expected\n"},
    {"F0 41 10\n", "Message 1, byte 4: Unterminated message\n"},
    {"F0 4G F7\n", "Message 1, byte 2: hexadecimal number expected\n"},
  };
  for (const auto& row : rows) {
    WriteFile(QStringLiteral("in.txt"), row.text);
    const ToolRun run =
      Run({QStringLiteral("txt2syx"), Path(QStringLiteral("in.txt")), Path(QStringLiteral("out.syx"))});
    EXPECT_EQ(run.Status, tsBadData) << row.text.constData();
    EXPECT_EQ(run.Err, QLatin1String(row.error)) << row.text.constData();
    EXPECT_EQ(ReadFile(QStringLiteral("out.syx")), QByteArray("old")) << row.text.constData();
  }
}

TEST_F(KelvaroTool, Txt2BinWritesOnlyWholeValidText)
{
  // Unlike txt2syx, any byte value, including FFh and 80h, is accepted, and leading spaces are
  // ignored.
  WriteFile(QStringLiteral("in.txt"), "00 7f\r\n  FF 80\r\n");
  ToolRun run = Run({QStringLiteral("txt2bin"), Path(QStringLiteral("in.txt")), Path(QStringLiteral("out.bin"))});
  EXPECT_EQ(run.Status, tsSuccess) << run.Err.toStdString();
  EXPECT_EQ(ReadFile(QStringLiteral("out.bin")), Hex("00 7F FF 80"));

  WriteFile(QStringLiteral("bad.txt"), "00 01\r\n02 XY\r\n");
  run = Run({QStringLiteral("txt2bin"), Path(QStringLiteral("bad.txt")), Path(QStringLiteral("out.bin"))});
  EXPECT_EQ(run.Status, tsBadData);
  EXPECT_EQ(run.Err, QStringLiteral("Error: Invalid data in ") + Path(QStringLiteral("bad.txt")) + QLatin1Char('\n'));
  // The bad run leaves the previous out.bin unchanged.
  EXPECT_EQ(ReadFile(QStringLiteral("out.bin")), Hex("00 7F FF 80"));
}

TEST_F(KelvaroTool, RolandFixCorrectsInPlaceAndCounts)
{
  const QByteArray wrong = Hex("F0 41 10 42 12 40 00 7F 00 00 F7");
  const QByteArray right = Hex("F0 41 10 42 12 40 00 7F 00 41 F7");
  const QByteArray other = Hex("F0 43 10 4C 00 00 7E 00 F7");
  // Three messages, of which only the first has a wrong checksum. The Yamaha-style one in the
  // middle is not a Roland message and is left alone.
  WriteFile(QStringLiteral("r.syx"), wrong + other + right);
  ToolRun run = Run({QStringLiteral("roland-fix"), Path(QStringLiteral("r.syx"))});
  EXPECT_EQ(run.Status, tsSuccess);
  EXPECT_EQ(run.Out, QStringLiteral("Corrected 1 of 3 message(s)\n"));
  EXPECT_EQ(ReadFile(QStringLiteral("r.syx")), right + other + right);

  // A second run finds nothing to correct.
  run = Run({QStringLiteral("roland-fix"), Path(QStringLiteral("r.syx"))});
  EXPECT_EQ(run.Out, QStringLiteral("Corrected 0 of 3 message(s)\n"));

  // Five bytes with no F7: the error points at byte 6, where the message ends, and the file is not
  // rewritten.
  WriteFile(QStringLiteral("bad.syx"), wrong.left(5));
  run = Run({QStringLiteral("roland-fix"), Path(QStringLiteral("bad.syx"))});
  EXPECT_EQ(run.Status, tsBadData);
  EXPECT_EQ(run.Err, QStringLiteral("Message 1, byte 6: Unterminated message\n"));
  EXPECT_EQ(ReadFile(QStringLiteral("bad.syx")), wrong.left(5));
}

TEST_F(KelvaroTool, RolandMessagesAsHexText)
{
  const struct {
    QStringList arguments;
    const char* expected;
  } rows[] = {
    {{"dt1", "10", "42", "40 00 7F", "00"}, "F0 41 10 42 12 40 00 7F 00 41 F7\n"},
    {{"rq1", "10", "42", "40 00 00", "00 00 40"}, "F0 41 10 42 11 40 00 00 00 00 40 00 F7\n"},
    // a model with a prefix zero and four address bytes
    {{"dt1", "10", "00 16", "10 00 00 00", "00"}, "F0 41 10 00 16 12 10 00 00 00 00 70 F7\n"},
    // short address text widened to the given length
    {{"rq1", "00", "01", "10 00", "01", "--length", "4"}, "F0 41 00 01 11 00 00 10 00 00 00 00 01 6F F7\n"},
    // split at two data bytes: the address advances with the data
    {{"dt1", "10", "42", "00 7F", "01 02 03", "--max", "2"}, "F0 41 10 42 12 00 7F 01 02 7E F7\n"
                                                               "F0 41 10 42 12 01 01 03 7B F7\n"},
  };
  for (const auto& row : rows) {
    const ToolRun run = Run(row.arguments);
    EXPECT_EQ(run.Status, tsSuccess) << row.arguments.join(' ').toStdString() << run.Err.toStdString();
    EXPECT_EQ(run.Out, QLatin1String(row.expected)) << row.arguments.join(' ').toStdString();
  }
}

TEST_F(KelvaroTool, RolandParametersAreChecked)
{
  const QStringList cases[] = {
    {"dt1", "80", "42", "00", "00"},          {"dt1", "10 11", "42", "00", "00"}, {"dt1", "10", "00", "00", "00"},
    {"dt1", "10", "42", "00 00 00", "00", "--length", "2"},
    {"dt1", "10", "42", "00", ""},            {"dt1", "10", "42", "00", "80"},   {"rq1", "10", "42", "00", "00"},
    // split into blocks, a later block's address would not fit the address bytes
    {"dt1", "10", "42", "7F 7F", "01 02", "--max", "1"},
    {"dt1", "10", "42", "7F 7F 7F 7F", "01 02 03", "--max", "2"},
    {"dt1", "10", "42", "7F", "01 02", "--max", "1", "--length", "1"},
  };
  for (const QStringList& arguments : cases) {
    const ToolRun run = Run(arguments);
    EXPECT_EQ(run.Status, tsBadData) << arguments.join(' ').toStdString();
    // Parameter errors are bad data, not usage errors, and produce no output.
    EXPECT_TRUE(run.Err.startsWith(QLatin1String("Invalid"))) << run.Err.toStdString();
    EXPECT_EQ(run.Out, QString());
  }
}

TEST_F(KelvaroTool, Mid2SyxAsksBeforeOverwriting)
{
  WriteFile(QStringLiteral("Song.mid"), kMidiFileWithSysEx);
  // Output names are numbered from 1 beside the MIDI file, so no _0 file may appear.
  const QString syx = Path(QStringLiteral("Song_1.syx"));

  ToolRun run = Run({QStringLiteral("mid2syx"), Path(QStringLiteral("Song.mid"))});
  EXPECT_EQ(run.Status, tsSuccess) << run.Err.toStdString();
  EXPECT_EQ(run.Out, QStringLiteral("Created: ") + syx + QLatin1Char('\n'));
  EXPECT_EQ(ReadFile(QStringLiteral("Song_1.syx")), Hex("F0 7E 7F 09 F7"));
  EXPECT_FALSE(QFileInfo::exists(Path(QStringLiteral("Song_0.syx"))));

  WriteFile(QStringLiteral("Song_1.syx"), "mine");
  // Answering "n" keeps the existing file and still counts as success.
  run = Run({QStringLiteral("mid2syx"), Path(QStringLiteral("Song.mid"))}, QStringLiteral("n\n"));
  EXPECT_EQ(run.Status, tsSuccess);
  EXPECT_TRUE(run.Out.startsWith(QStringLiteral("Overwrite ") + syx + QStringLiteral("? [Y/n/c]")));
  EXPECT_EQ(ReadFile(QStringLiteral("Song_1.syx")), QByteArray("mine"));

  // --yes overwrites without asking.
  run = Run({QStringLiteral("mid2syx"), Path(QStringLiteral("Song.mid")), QStringLiteral("--yes")});
  EXPECT_EQ(run.Status, tsSuccess);
  EXPECT_EQ(ReadFile(QStringLiteral("Song_1.syx")), Hex("F0 7E 7F 09 F7"));
}

TEST_F(KelvaroTool, Dt1BlocksUpToTheLastAddress)
{
  // 7F 7E and 7F 7F are the last addresses of two bytes.
  const ToolRun run = Run({"dt1", "10", "42", "7F 7E", "01 02", "--max", "1"});
  EXPECT_EQ(run.Status, tsSuccess) << run.Err.toStdString();
  // Checksums: (-(7Fh+7Eh+01h)) & 7Fh = 02h and (-(7Fh+7Fh+02h)) & 7Fh = 00h.
  EXPECT_EQ(run.Out, QStringLiteral("F0 41 10 42 12 7F 7E 01 02 F7\nF0 41 10 42 12 7F 7F 02 00 F7\n"));
  const ToolRun beyond = Run({"dt1", "10", "42", "7F 7F", "01 02", "--max", "1"});
  EXPECT_EQ(beyond.Err, QStringLiteral("Invalid address \"7F 7F\": with 2 data byte(s) a message would start beyond "
                                       "the last address of 2 byte(s)\n"));
}

TEST_F(KelvaroTool, Mid2SyxRejectsABrokenFile)
{
  // The header takes 14 bytes and the track header 8, so 20 bytes cut the file inside the track
  // header.
  WriteFile(QStringLiteral("Bad.mid"), kMidiFileWithSysEx.left(20));
  const ToolRun run = Run({QStringLiteral("mid2syx"), Path(QStringLiteral("Bad.mid"))});
  EXPECT_EQ(run.Status, tsBadData);
  EXPECT_FALSE(run.Err.isEmpty());
  // A rejected file creates no output file.
  EXPECT_FALSE(QFileInfo::exists(Path(QStringLiteral("Bad_1.syx"))));
}

TEST(KelvaroToolProgram, ExitStatusesOfTheRealProgram)
{
  QTemporaryDir dir;
  const QString mid = dir.filePath(QStringLiteral("S.mid"));
  {
    QFile file(mid);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(kMidiFileWithSysEx);
  }
  QFile existing(dir.filePath(QStringLiteral("S_1.syx")));
  ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
  existing.write("mine");
  existing.close();

  QProcess tool;
  tool.start(QStringLiteral(KELVARO_TOOL_PATH), {QStringLiteral("mid2syx"), mid});
  ASSERT_TRUE(tool.waitForStarted());
  // "c" at the prompt keeps the existing file, and the exit code is still 0.
  tool.write("c\n");
  tool.closeWriteChannel();
  ASSERT_TRUE(tool.waitForFinished());
  EXPECT_EQ(tool.exitCode(), 0);
  EXPECT_TRUE(tool.readAllStandardOutput().contains("Overwrite"));
  ASSERT_TRUE(existing.open(QIODevice::ReadOnly));
  EXPECT_EQ(existing.readAll(), QByteArray("mine"));

  // The same QProcess is started again after the first run finished; an unknown command exits with
  // 2.
  tool.start(QStringLiteral(KELVARO_TOOL_PATH), {QStringLiteral("nonsense")});
  ASSERT_TRUE(tool.waitForFinished());
  EXPECT_EQ(tool.exitCode(), 2);
  EXPECT_TRUE(tool.readAllStandardError().contains("Usage: kelvaro-tool"));
}

TEST_F(KelvaroTool, OutputToAFifoStaysAFifo)
{
  const QString fifo = Path(QStringLiteral("fifo"));
  // Opening a FIFO blocks until both ends are open, so the reader runs on its own thread while the
  // tool writes.
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  WriteFile(QStringLiteral("in.txt"), "F0 41 10 F7\r\n");
  QByteArray received;
  std::thread reader([&] {
    QFile file(fifo);
    if (file.open(QIODevice::ReadOnly))
      received = file.readAll();
  });
  const ToolRun run = Run({QStringLiteral("txt2syx"), Path(QStringLiteral("in.txt")), fifo});
  // Joined before checking, because received is written on the reader thread.
  reader.join();
  EXPECT_EQ(run.Status, tsSuccess) << run.Err.toStdString();
  EXPECT_EQ(received, Hex("F0 41 10 F7"));
  struct stat status {};
  ASSERT_EQ(::stat(QFile::encodeName(fifo).constData(), &status), 0);
  // The path must still be a FIFO afterwards, so the tool wrote through it rather than putting a
  // new file in its place.
  EXPECT_TRUE(S_ISFIFO(status.st_mode)) << "replaced by a regular file";
}

namespace {

// The real program with its standard input written in pieces, a pause before each, so that
// it meets an empty pipe that has not ended yet.
struct ProgramRun {
  int ExitCode = -1;
  QByteArray Out;
  QByteArray Err;
};

// ExitCode stays -1 when the program fails to start, does not finish within waitForFinished's
// default timeout, or crashes. With AOutputFile set, standard output goes to that file and Out
// stays empty.
ProgramRun RunProgram(const QStringList& AArguments, const std::vector<QByteArray>& AInputPieces,
                      const QString& AOutputFile = QString())
{
  QProcess tool;
  if (!AOutputFile.isEmpty())
    tool.setStandardOutputFile(AOutputFile);
  tool.start(QStringLiteral(KELVARO_TOOL_PATH), AArguments);
  ProgramRun run;
  if (!tool.waitForStarted())
    return run;
  for (const QByteArray& piece : AInputPieces) {
    // The pause before each piece lets the program find an empty pipe that has not ended, so it
    // must keep reading.
    QThread::msleep(30);
    tool.write(piece);
    tool.waitForBytesWritten();
  }
  // Closing the write channel is the end of input the program waits for.
  tool.closeWriteChannel();
  if (!tool.waitForFinished())
    return run;
  run.ExitCode = tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1;
  run.Out = tool.readAllStandardOutput();
  run.Err = tool.readAllStandardError();
  return run;
}

} // namespace

TEST(KelvaroToolProgram, DashReadsTheStandardInputAndWritesTheStandardOutput)
{
  ProgramRun run = RunProgram({QStringLiteral("syx2txt"), QStringLiteral("-")},
                              {Hex("F0 41"), Hex("10 F7 F0"), Hex("F7")});
  EXPECT_EQ(run.ExitCode, 0) << run.Err.constData();
  EXPECT_EQ(run.Out, QByteArray("F0 41 10 F7\nF0 F7\n"));

  run = RunProgram({QStringLiteral("txt2syx"), QStringLiteral("-"), QStringLiteral("-")},
                   {QByteArray("F0 4"), QByteArray("1\r\n10 F7\r\n")});
  EXPECT_EQ(run.ExitCode, 0) << run.Err.constData();
  EXPECT_EQ(run.Out, Hex("F0 41 10 F7"));
  EXPECT_EQ(run.Err, QByteArray());

  // A filter: every message goes out, the count goes to the error output.
  const QByteArray wrong = Hex("F0 41 10 42 12 40 00 7F 00 00 F7");
  const QByteArray right = Hex("F0 41 10 42 12 40 00 7F 00 41 F7");
  const QByteArray other = Hex("F0 43 10 4C 00 00 7E 00 F7");
  // With "-" as the file, roland-fix writes the corrected stream to standard output and sends its
  // count to the error output.
  run = RunProgram({QStringLiteral("roland-fix"), QStringLiteral("-")}, {wrong.left(4), wrong.mid(4) + other});
  EXPECT_EQ(run.ExitCode, 0) << run.Err.constData();
  EXPECT_EQ(run.Out, right + other);
  EXPECT_EQ(run.Err, QByteArray("Corrected 1 of 2 message(s)\n"));

  // Input that ends inside a message is a broken message, giving exit 1 and the singular wording.
  run = RunProgram({QStringLiteral("syx2txt"), QStringLiteral("-")}, {Hex("F0 41")});
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_EQ(run.Err, QByteArray("1 broken message skipped: 1\n"));

  // mid2syx does not accept "-", and refuses it as a usage error with exit 2.
  run = RunProgram({QStringLiteral("mid2syx"), QStringLiteral("-")}, {});
  EXPECT_EQ(run.ExitCode, 2);
}

TEST(KelvaroToolProgram, AFailedWriteToTheStandardOutputFailsTheRun)
{
  // /dev/full takes nothing: every command that prints must say so and exit 1, never 0.
  QTemporaryDir dir;
  const QString syx = dir.filePath(QStringLiteral("a.syx"));
  QFile file(syx);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(Hex("F0 7E 7F 06 01 F7"));
  file.close();
  const QString text = dir.filePath(QStringLiteral("in.txt"));
  QFile in(text);
  ASSERT_TRUE(in.open(QIODevice::WriteOnly));
  in.write("F0 7E F7\n");
  in.close();
  const QStringList commands[] = {
    {QStringLiteral("syx2txt"), syx},
    {QStringLiteral("dt1"), QStringLiteral("10"), QStringLiteral("42"), QStringLiteral("00"), QStringLiteral("01")},
    {QStringLiteral("txt2syx"), text, QStringLiteral("-")},
    {QStringLiteral("--help")},
  };
  for (const QStringList& command : commands) {
    // Every command prints something, even --help, so each write to /dev/full fails.
    const ProgramRun run = RunProgram(command, {}, QStringLiteral("/dev/full"));
    EXPECT_EQ(run.ExitCode, 1) << command.join(u' ').toStdString() << ": " << run.Err.constData();
    EXPECT_FALSE(run.Err.isEmpty()) << command.join(u' ').toStdString();
  }
}

TEST(KelvaroToolProgram, StandardOutputRedirectedToAFileIsWrittenThere)
{
  QTemporaryDir dir;
  const QString text = dir.filePath(QStringLiteral("in.txt"));
  QFile in(text);
  ASSERT_TRUE(in.open(QIODevice::WriteOnly));
  in.write("F0 7E F7\n");
  in.close();
  const QString out = dir.filePath(QStringLiteral("out.syx"));
  // "-" as the output with standard output sent to a file: the bytes must land in that file.
  const ProgramRun run = RunProgram({QStringLiteral("txt2syx"), text, QStringLiteral("-")}, {}, out);
  EXPECT_EQ(run.ExitCode, 0) << run.Err.constData();
  QFile written(out);
  ASSERT_TRUE(written.open(QIODevice::ReadOnly));
  EXPECT_EQ(written.readAll(), Hex("F0 7E F7"));
  // Only in.txt and out.syx may remain in the directory.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 2) << "temporary file left";
}
