/*
 * Runs the kelvaro-tool command line. RunTool looks the first argument up in its own command table
 * and then among the port commands, parses the remaining arguments by that command's flags, value
 * options and positional count, and runs the command. Terminal dialogs are installed for the whole
 * run, so a command that asks the user something, such as whether mid2syx may overwrite a file,
 * reads the answer from the input stream. The commands convert between MIDI, .syx, hexadecimal
 * text and binary files, repair Roland checksums, or build Roland DT1 and RQ1 messages and print
 * them as hexadecimal text. Exceptions become exit statuses, and a run also fails when its
 * standard output could not be written.
 */
#include "tool/kelvaro_tool.h"

#include "shell/conversions.h"
#include "shell/errors.h"
#include "shell/file_types.h"
#include "shell/text_files.h"
#include "sysex/midi_byte_processors.h"
#include "sysex/midi_song.h"
#include "sysex/roland_parameters.h"
#include "tool/port_commands.h"
#include "tool/terminal_user_dialogs.h"
#include "tool/tool_command_line.h"

#include <algorithm>
#include <functional>
#include <map>

namespace kelvaro {

namespace {

// Installs the dialogs for its lifetime and puts the previous ones back on destruction, also when
// an exception unwinds.
class TUserDialogsInstallation {
public:
  explicit TUserDialogsInstallation(TUserDialogs& ADialogs) : FPrevious(SetUserDialogs(&ADialogs)) {}
  ~TUserDialogsInstallation() { SetUserDialogs(FPrevious); }

private:
  TUserDialogs* FPrevious;
};

// "-" stands for the standard input or output. Output there is written directly, never through
// a temporary file, so it also reaches a pipe or a terminal.
const QString standardStream = QStringLiteral("-");

QString InputFileName(const QString& AArgument)
{
  // The device path lets code that opens files by name read the standard input.
  return AArgument == standardStream ? QStringLiteral("/dev/stdin") : AArgument;
}

QString OutputFileName(const QString& AArgument)
{
  return AArgument == standardStream ? QStringLiteral("/dev/stdout") : AArgument;
}

void Mid2Syx(const TCommandLine& ALine, QTextStream&)
{
  // A real name is needed because the output files are named from PathWithoutExt of it, with the
  // track index appended.
  const QString fileName = ALine.Positional[0];
  if (fileName == standardStream)
    throw EUsage{QStringLiteral("mid2syx needs a file name: the .syx files are named after it")};
  // Overwrite questions in SaveSyxFiles go through the installed dialogs, which RunTool set up
  // with --yes.
  TMidiSong song(96);
  song.LoadMidiFile(fileName, false);
  song.SaveSyxFiles(PathWithoutExt(fileName));
}

// Each whole message is printed as soon as it is read; broken pieces are passed over and named
// at the end, which then fails.
void Syx2Txt(const TCommandLine& ALine, QTextStream& AOut)
{
  const TBrokenSysExPieces broken =
    ReadSyxFileSkippingBroken(InputFileName(ALine.Positional[0]), [&](const uint8_t* AMessage, size_t ALength) {
      AOut << BytesToHex(AMessage, int(ALength)) << '\n';
    });
  // This is raised only after every readable message was printed, so the output is complete and
  // the exit status is still 1.
  if (!broken.Empty())
    throw EToolData(SkippedBrokenMessagesText(broken));
}

// The text is read in pieces and the messages written as they complete: neither is held whole.
// A regular output file is replaced only when the whole text was read without fault.
void Txt2Syx(const TCommandLine& ALine, QTextStream& AOut)
{
  THexTextFileMidiByteReader reader(InputFileName(ALine.Positional[0]));
  TOutputFile output(OutputFileName(ALine.Positional[1]));
  qulonglong count = 0;
  const QString error = ReadMessages(reader, [&](const uint8_t* AMessage, size_t ALength) {
    output.Write(AMessage, qint64(ALength));
    ++count;
  });
  // On a read error the output is cancelled, so a regular file keeps its old content, and no
  // report is printed.
  if (!error.isEmpty()) {
    output.Cancel();
    throw EToolData(error);
  }
  output.Commit();
  // There is no report when the messages went to the standard output, where it would mix into the
  // binary data.
  if (ALine.Positional[1] != standardStream)
    AOut << QStringLiteral("Wrote ") << count << QStringLiteral(" message(s) to ") << ALine.Positional[1] << '\n';
}

void Txt2Bin(const TCommandLine& ALine, QTextStream& AOut)
{
  HexTextFileToBinaryFile(InputFileName(ALine.Positional[0]), OutputFileName(ALine.Positional[1]));
  if (ALine.Positional[1] != standardStream)
    AOut << QStringLiteral("Wrote ") << ALine.Positional[1] << '\n';
}

// In place for a file, which is replaced only when a checksum changed; "-" reads the standard
// input and writes every message to the standard output, the count going to the error output.
void RolandFix(const TCommandLine& ALine, QTextStream& AOut, QTextStream& AErr)
{
  const QString fileName = ALine.Positional[0];
  // For a named file the input and output are the same path; in filter mode they are the two
  // standard streams.
  const bool filter = fileName == standardStream;
  const auto input = TSystemExclusiveFileProcessor::CreateIn(InputFileName(fileName));
  TOutputFile output(OutputFileName(fileName));
  TDynamicByteArray message;
  qulonglong corrected = 0;
  qulonglong count = 0;
  const QString error = ReadMessages(*input, [&](const uint8_t* AMessage, size_t ALength) {
    // The message is copied because the callback's bytes are const and CorrectRolandChecksum
    // changes its argument in place.
    message.assign(AMessage, AMessage + ALength);
    if (CorrectRolandChecksum(message))
      ++corrected;
    // Every message is written, corrected or not, so the output is a complete copy of the input.
    output.Write(message.data(), qint64(message.size()));
    ++count;
  });
  if (!error.isEmpty()) {
    output.Cancel();
    throw EToolData(error);
  }
  // A named file with nothing corrected is left as it was, while the filter must always pass its
  // data on. In filter mode the count then goes to the error output, because the standard output
  // carries the data.
  if (corrected > 0 || filter)
    output.Commit();
  else
    output.Cancel();
  (filter ? AErr : AOut) << QStringLiteral("Corrected ") << corrected << QStringLiteral(" of ") << count
                         << QStringLiteral(" message(s)") << '\n';
}

struct TRolandArguments {
  uint8_t Device = 0;
  TRolandModel Model;
  TQuadMidiData Address = 0;
};

TRolandArguments ReadRolandArguments(const TCommandLine& ALine)
{
  TRolandArguments result;
  // Exactly one byte is accepted as the device ID; more bytes or none are a data error.
  const TDynamicMidiDataArray device = StrToMidiDataArray(ALine.Positional[0]);
  if (device.size() != 1)
    throw EToolData(QStringLiteral("Invalid device ID \"") + ALine.Positional[0] +
                    QStringLiteral("\": one hexadecimal byte 00..7F expected"));
  result.Device = device[0];
  if (!StrToRolandModel(ALine.Positional[1], result.Model))
    throw EToolData(QStringLiteral("Invalid model \"") + ALine.Positional[1] +
                    QStringLiteral("\": hexadecimal bytes, all but the last 00, the last 01..7F"));
  const int addressBytes = int(StrToMidiDataArray(ALine.Positional[2]).size());
  // Without --length, the number of address bytes typed sets the width, clamped to 1..4: "40 00
  // 7F" gives 3. Five typed bytes clamp to 4 and are then refused by StrToQuadMidiData.
  const int length = IntegerOption(ALine, QStringLiteral("--length"), std::clamp(addressBytes, 1, 4), 1, 4);
  // The width applies to the address and, for rq1, also to the size.
  result.Model.QuadMidiDataTop = uint8_t(length);
  if (!StrToQuadMidiData(ALine.Positional[2], length, result.Address))
    throw EToolData(QStringLiteral("Invalid address \"") + ALine.Positional[2] + QStringLiteral("\": 1 to ") +
                    QString::number(length) + QStringLiteral(" hexadecimal bytes 00..7F expected"));
  return result;
}

void PrintMessages(const TDynamicByteArrayArray& AMessages, QTextStream& AOut)
{
  for (const TDynamicByteArray& message : AMessages)
    AOut << MessageToHexText(message) << '\n';
}

void Dt1(const TCommandLine& ALine, QTextStream& AOut)
{
  const TRolandArguments arguments = ReadRolandArguments(ALine);
  const int maxData = IntegerOption(ALine, QStringLiteral("--max"), 256, 1, 256);
  const TDynamicMidiDataArray data = StrToMidiDataArray(ALine.Positional[3]);
  if (data.empty())
    throw EToolData(QStringLiteral("Invalid data \"") + ALine.Positional[3] +
                    QStringLiteral("\": hexadecimal bytes 00..7F expected"));
  // 0x0FFFFFFF is the largest count that four 7-bit bytes can hold, so the packed size cannot be
  // cut off. The fit check runs here so that the error names the typed address and the data count.
  if (data.size() > 0x0FFFFFFF ||
      !RolandDT1AddressesFit(arguments.Address, TPackedQuadMidiData(data.size()), maxData,
                             arguments.Model.QuadMidiDataTop))
    throw EToolData(QStringLiteral("Invalid address \"") + ALine.Positional[2] + QStringLiteral("\": with ") +
                    QString::number(data.size()) +
                    QStringLiteral(" data byte(s) a message would start beyond the last address of ") +
                    QString::number(arguments.Model.QuadMidiDataTop) + QStringLiteral(" byte(s)"));
  // The address of every block is relative to the first one: its data start at that offset.
  const TPackedQuadMidiData base = UnpackQuadMidiData(arguments.Address);
  // With 300 data bytes at 40h 00h 00h and --max 256, the second block address 40h 02h 00h unpacks
  // to base + 256 and points 256 bytes into data. An offset past the data returns nullptr, which
  // Process turns into EBug.
  const auto dataAt = [&](TQuadMidiData ABlockAddress) -> TMidiDataPtr {
    const TPackedQuadMidiData offset = UnpackQuadMidiData(ABlockAddress) - base;
    return offset < data.size() ? data.data() + offset : nullptr;
  };
  // The writer keeps each message as its own byte array, and these are printed one per line.
  TByteArrayArrayMidiByteWriter writer;
  OutRolandDT1Messages(writer, arguments.Device, arguments.Model, dataAt, arguments.Address,
                       PackQuadMidiData(TPackedQuadMidiData(data.size())), maxData);
  PrintMessages(writer.ByteArrays(), AOut);
}

void Rq1(const TCommandLine& ALine, QTextStream& AOut)
{
  const TRolandArguments arguments = ReadRolandArguments(ALine);
  TQuadMidiData size = 0;
  // A size of 0 is refused here, so user input never reaches the driver's EBug for size 0.
  if (!StrToQuadMidiData(ALine.Positional[3], arguments.Model.QuadMidiDataTop, size) || size == 0)
    throw EToolData(QStringLiteral("Invalid size \"") + ALine.Positional[3] + QStringLiteral("\": 1 to ") +
                    QString::number(arguments.Model.QuadMidiDataTop) +
                    QStringLiteral(" hexadecimal bytes 00..7F, not all 00, expected"));
  TByteArrayArrayMidiByteWriter writer;
  OutRolandRQ1Message(writer, arguments.Device, arguments.Model, arguments.Address, size);
  PrintMessages(writer.ByteArrays(), AOut);
}

struct TCommand {
  QStringList Flags;
  QStringList ValueOptions;
  qsizetype PositionalCount;
  // Run gets both the output and the error stream; commands that have no error output are adapted
  // by WithoutErrorOutput.
  std::function<void(const TCommandLine&, QTextStream&, QTextStream&)> Run;
};

// For the commands that report on the output only.
template <void (*ACommand)(const TCommandLine&, QTextStream&)>
void WithoutErrorOutput(const TCommandLine& ALine, QTextStream& AOut, QTextStream&)
{
  ACommand(ALine, AOut);
}

const std::map<QString, TCommand>& Commands()
{
  // Built once, on the first call. mid2syx lists --yes as a flag so the parser accepts it; its
  // effect comes from RunTool, which scans the raw arguments for it.
  static const std::map<QString, TCommand> commands = {
    {QStringLiteral("mid2syx"), {{QStringLiteral("--yes")}, {}, 1, WithoutErrorOutput<Mid2Syx>}},
    {QStringLiteral("syx2txt"), {{}, {}, 1, WithoutErrorOutput<Syx2Txt>}},
    {QStringLiteral("txt2syx"), {{}, {}, 2, WithoutErrorOutput<Txt2Syx>}},
    {QStringLiteral("txt2bin"), {{}, {}, 2, WithoutErrorOutput<Txt2Bin>}},
    {QStringLiteral("roland-fix"), {{}, {}, 1, RolandFix}},
    {QStringLiteral("dt1"), {{}, {QStringLiteral("--length"), QStringLiteral("--max")}, 4, WithoutErrorOutput<Dt1>}},
    {QStringLiteral("rq1"), {{}, {QStringLiteral("--length")}, 4, WithoutErrorOutput<Rq1>}},
  };
  return commands;
}

} // namespace

QString ToolUsage()
{
  // Port command usage is inserted between the file commands and the notes on exit status.
  return QStringLiteral(
    "Usage: kelvaro-tool COMMAND ARGUMENTS\n"
    "\n"
    "Commands:\n"
    "  mid2syx FILE.mid [--yes]     write the SysEx messages of each track of a MIDI file to\n"
    "                               FILE_<track>.syx; --yes overwrites without asking\n"
    "  syx2txt FILE.syx             print each message as hexadecimal text, one per line\n"
    "  txt2syx FILE.txt OUT.syx     read messages from hexadecimal text and write a .syx file\n"
    "  txt2bin FILE.txt OUT.bin     write the hexadecimal bytes of a text file as binary\n"
    "  roland-fix FILE.syx          correct the Roland checksums of every message in place\n"
    "                               (with -, from the standard input to the standard output)\n"
    "  dt1 DEVICE MODEL ADDRESS DATA [--length N] [--max N]\n"
    "                               print Roland DT1 messages that set DATA at ADDRESS\n"
    "  rq1 DEVICE MODEL ADDRESS SIZE [--length N]\n"
    "                               print a Roland RQ1 message that requests SIZE bytes\n"
    "\n"
    "DEVICE, MODEL, ADDRESS, SIZE and DATA are hexadecimal bytes 00..7F, several bytes\n"
    "in one quoted argument: dt1 10 42 \"40 00 7F\" \"00\". DEVICE is the ID byte of the\n"
    "message (10 for the device shown as 17). MODEL may start with 00 bytes (\"00 16\").\n"
    "--length is the number of address and size bytes (1..4; default: the bytes given\n"
    "in ADDRESS); --max the most data bytes per DT1 message (1..256, default 256).\n"
    "\n"
    "A file name - reads the standard input or writes the standard output (not mid2syx).\n"
    "\n") + PortCommandsUsage() + QStringLiteral(
    "\n"
    "Exit status: 0 success, 1 bad data or a failure (the reason on the error output),\n"
    "2 wrong usage.\n");
}

namespace {

// What was printed must have arrived: a full disk or a closed pipe fails the run.
int OutputWritten(QTextStream& AOut, QTextStream& AErr, int AStatus)
{
  // Flushing first makes the buffered text reach the stream, so a write failure shows in its
  // status.
  AOut << Qt::flush;
  if (AOut.status() != QTextStream::WriteFailed)
    return AStatus;
  AErr << "Error: Cannot write to the standard output" << Qt::endl;
  // A failed write turns success into status 1 but leaves a usage or data failure status as it
  // was.
  return AStatus == tsSuccess ? int(tsBadData) : AStatus;
}

} // namespace

int RunTool(const QStringList& AArguments, QTextStream& AIn, QTextStream& AOut, QTextStream& AErr,
            const TToolEnvironment& AEnvironment)
{
  // Help is given only when it is the sole argument; otherwise the arguments go to command lookup.
  if (AArguments.size() == 1 &&
      (AArguments[0] == QLatin1String("--help") || AArguments[0] == QLatin1String("-h") ||
       AArguments[0] == QLatin1String("help"))) {
    AOut << ToolUsage();
    return OutputWritten(AOut, AErr, tsSuccess);
  }
  // --yes is looked for among all arguments, before any parsing, and handed to the terminal
  // dialogs whatever the command is.
  TTerminalUserDialogs dialogs(AIn, AOut, AErr, AArguments.contains(QStringLiteral("--yes")));
  TUserDialogsInstallation installation(dialogs);
  try {
    if (AArguments.isEmpty())
      throw EUsage{QStringLiteral("No command given")};
    // Both tables are searched; a name found in both runs the tool's own command.
    const auto command = Commands().find(AArguments[0]);
    const auto portCommand = PortCommands().find(AArguments[0]);
    if (command != Commands().end()) {
      const TCommandLine line = ParseCommandLine(AArguments.mid(1), command->second.Flags,
                                                 command->second.ValueOptions, command->second.PositionalCount);
      command->second.Run(line, AOut, AErr);
    } else if (portCommand != PortCommands().end()) {
      const TCommandLine line = ParseCommandLine(AArguments.mid(1), portCommand->second.Flags,
                                                 portCommand->second.ValueOptions,
                                                 portCommand->second.PositionalCount);
      portCommand->second.Run(line, AEnvironment, AOut, AErr);
    } else {
      throw EUsage{QStringLiteral("Unknown command ") + AArguments[0]};
    }
    // Even a successful command fails when the standard output could not be written.
    return OutputWritten(AOut, AErr, tsSuccess);
  } catch (const EUsage& e) {
    // The output status is taken before the error text and the usage are printed.
    const int status = OutputWritten(AOut, AErr, tsUsage);
    AErr << e.Text << "\n\n" << ToolUsage() << Qt::flush;
    return status;
  } catch (const std::exception& e) {
    // Every other exception, data errors included, gives status 1 with its message on the error
    // output.
    const int status = OutputWritten(AOut, AErr, tsBadData);
    AErr << ExceptionMessage(e) << Qt::endl;
    return status;
  }
}

} // namespace kelvaro
