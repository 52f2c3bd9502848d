/*
 * Implements the tool's MIDI port commands: listing ports, capturing input to text or files
 * (dump), paced sending of a message file (send), a request whose SysEx answer is checked before
 * it is saved (request), a numbered round-trip test (linktest), and timing-clock measurement
 * (clock). Each command builds a TToolMidi from --midi and the environment and gives a
 * TToolCapture an OnMessage callback that fills local counters and lists. It then calls Pump in a
 * loop until a count, a quiet timeout, a duration or an interrupt ends it, and calls StopInput and
 * Finish before reading the results. Bad options throw EUsage and bad data or results throw
 * EToolData. The figure functions at the end are pure and are fed by the callbacks of linktest and
 * clock.
 */
#include "tool/port_commands.h"

#include "shell/text_files.h"
#include "sysex/midi_byte_processors.h"
#include "sysex/roland_messages.h"
#include "tool/tool_midi.h"
#include "windows/monitor/monitor_saves.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <set>
#include <span>

namespace kelvaro {

namespace {

// Listed among the value options of every command in PortCommands and passed to each TToolMidi to
// choose the MIDI layer.
const QString midiOption = QStringLiteral("--midi");

QString OutputFileName(const QString& AArgument)
{
  // A lone dash names standard output through the /dev/stdout path, so every writer below can take
  // a plain file name.
  return AArgument == QLatin1String("-") ? QStringLiteral("/dev/stdout") : AArgument;
}

QString Seconds(double AMs)
{
  // Milliseconds shown as seconds with three decimals, e.g. 2500 gives "2.500 s".
  return QString::number(AMs / 1000, 'f', 3) + QStringLiteral(" s");
}

QString Ms(double AMs)
{
  // Two decimals below 10 ms and one above, e.g. 3.456 gives "3.46 ms" and 12.34 gives "12.3 ms".
  return QString::number(AMs, 'f', AMs < 10 ? 2 : 1) + QStringLiteral(" ms");
}

// The SysEx messages of a .syx file, or of a hexadecimal text when the name ends in .txt.
// EToolData for anything else.
TDynamicByteArrayArray ReadMessageFile(const QString& AFileName)
{
  QString error;
  TDynamicByteArrayArray messages;
  // The suffix test ignores case, so "patch.TXT" is also read as hexadecimal text.
  if (QFileInfo(AFileName).suffix().compare(QLatin1String("txt"), Qt::CaseInsensitive) == 0) {
    THexTextFileMidiByteReader reader(AFileName);
    error = ReadMessages(reader, messages);
  } else {
    // A dash has no txt suffix, so it always lands here and is read as .syx from standard input.
    messages = ReadSyxFile(AFileName == QLatin1String("-") ? QStringLiteral("/dev/stdin") : AFileName, error);
  }
  if (!error.isEmpty())
    throw EToolData(AFileName + QStringLiteral(": ") + error);
  // Each message must begin with a status byte. A non-SysEx message must also be exactly as long
  // as MidiMessageLength says for its status; SysEx lengths are not checked here.
  for (size_t i = 0; i < messages.size(); ++i) {
    const TDynamicByteArray& message = messages[i];
    const bool sysEx = !message.empty() && message.front() == 0xF0;
    if (message.empty() || message.front() < 0x80 ||
        (!sysEx && int(message.size()) != MidiMessageLength(message.front())))
      throw EToolData(AFileName + QStringLiteral(": message ") + QString::number(i + 1) +
                      QStringLiteral(" is not a MIDI message: ") + MessageToHexText(message));
  }
  // After this, the caller has at least one message and every message is non-empty, which
  // SendMessage relies on when it reads front().
  if (messages.empty())
    throw EToolData(AFileName + QStringLiteral(": no messages"));
  return messages;
}

void SendMessage(TMidiOutDevice& APort, const TDynamicByteArray& AMessage)
{
  // Messages starting F0h go out whole as exclusive; every other one goes as a short message.
  if (AMessage.front() == 0xF0) {
    APort.SendExclusive(AMessage);
    return;
  }
  TMidiMessageRec message;
  message.Status = AMessage[0];
  // One- and two-byte messages are padded with zero data bytes, e.g. F8h goes out as status F8h
  // with data 0, 0.
  message.Data1 = AMessage.size() > 1 ? AMessage[1] : 0;
  message.Data2 = AMessage.size() > 2 ? AMessage[2] : 0;
  APort.SendShortMessage(message);
}

// A bar on the error output of a terminal, redrawn at most ten times a second; nothing at all
// when the error output goes elsewhere, so logs and pipes get no control characters.
class TProgressBar {
public:
  TProgressBar(QTextStream& AErr, bool AShown, qint64 ATotal) : FErr(AErr), FShown(AShown), FTotal(ATotal)
  {
    // The redraw interval is counted from construction until the first draw.
    FSinceDrawn.start();
  }
  ~TProgressBar()
  {
    // Only a bar that was drawn is closed with a newline, so a non-terminal run writes nothing at
    // all.
    if (FDrawn)
      FErr << '\n' << Qt::flush;
  }

  void Update(qint64 ADone)
  {
    // The first update and the one that reaches FTotal always draw; the rest draw at most once per
    // 100 ms.
    if (!FShown || (FDrawn && ADone < FTotal && FSinceDrawn.elapsed() < 100))
      return;
    constexpr int width = 40;
    // Example: total 1000 and done 250 fill 10 of the 40 cells and show 25%. A total of 0 shows a
    // full bar at 100% and avoids dividing by zero.
    const int filled = FTotal > 0 ? int(ADone * width / FTotal) : width;
    // The carriage return moves back to the start of the line, so each draw overwrites the
    // previous one.
    FErr << '\r' << '[' << QString(filled, QLatin1Char('#')) << QString(width - filled, QLatin1Char('.')) << "] "
         << QString::number(FTotal > 0 ? ADone * 100 / FTotal : 100).rightJustified(3) << "%  " << ADone << " of "
         << FTotal << " bytes" << Qt::flush;
    FDrawn = true;
    FSinceDrawn.restart();
  }

private:
  QTextStream& FErr;
  bool FShown;
  qint64 FTotal;
  bool FDrawn = false;
  QElapsedTimer FSinceDrawn;
};

// SysEx sends handed to the MIDI layer and not yet completed, at most: a big file is not copied
// into the layer all at once.
constexpr uint32_t maxPendingSends = 64;

// Sends AMessages paced: each starts ADelayMs after the previous one ended, where a message
// ends when its bytes have gone out at ARate bytes per second (0: at once). The progress goes
// to AProgress. Returns the milliseconds the whole send took.
double SendPaced(TToolMidi& AMidi, TMidiOutDevice& APort, const TDynamicByteArrayArray& AMessages, double ADelayMs,
                 double ARate, const std::function<void(size_t, qint64)>& AProgress)
{
  QElapsedTimer clock;
  clock.start();
  // Milliseconds since the send began, with sub-millisecond precision taken from the nanosecond
  // count.
  const auto now = [&] { return double(clock.nsecsElapsed()) / 1e6; };
  // The time, in ms on that clock, at which the next message may start; 0 lets the first one go at
  // once.
  double due = 0;
  qint64 bytes = 0;
  for (size_t i = 0; i < AMessages.size(); ++i) {
    // Captures i, so the message reports how many messages had already gone out.
    const auto checkInterrupt = [&] {
      if (AMidi.Interrupted())
        throw EToolData(QStringLiteral("Interrupted after %1 of %2 message(s)").arg(i).arg(AMessages.size()));
    };
    checkInterrupt();
    // Example: a wait of 7.6 ms pumps for 6 ms, and the remaining ~1.6 ms is spent in Pump(0)
    // rounds until due.
    for (double wait = due - now(); wait > 0; wait = due - now()) {
      checkInterrupt();
      // The last millisecond is waited for without sleeping, so the pace holds.
      AMidi.Pump(wait >= 2 ? int(wait) - 1 : 0);
    }
    // Back-pressure: no new message is handed over while the MIDI layer holds maxPendingSends
    // unfinished SysEx sends.
    while (PendingSysExBufferCount() >= maxPendingSends) {
      checkInterrupt();
      AMidi.Pump(1);
    }
    // Late by a little: the next ones keep the pace from where this one was due, so the
    // lateness does not add up; late by more (a busy machine): the pace starts again here.
    const double start = now() - due > 5 ? now() : due;
    SendMessage(APort, AMessages[i]);
    bytes += qint64(AMessages[i].size());
    AProgress(i + 1, bytes);
    // Example: delay 20, rate 3125 and a 250-byte message give 250 * 1000 / 3125 = 80 ms on the
    // wire, so the next one is due at start + 100.
    due = start + ADelayMs + (ARate > 0 ? double(AMessages[i].size()) * 1000 / ARate : 0);
  }
  // The last message's bytes take their time on the wire too, so a command run right after
  // this one does not overtake them.
  for (double wait = due - ADelayMs - now(); wait > 0; wait = due - ADelayMs - now())
    AMidi.Pump(wait >= 2 ? int(wait) - 1 : 0);
  // The MIDI layer then has up to 5000 ms to finish. Any send still pending after that turns the
  // run into a data error.
  AMidi.WaitForSends(5000);
  if (PendingSysExBufferCount() > 0)
    throw EToolData(QStringLiteral("The MIDI system did not complete %1 SysEx send(s)").arg(PendingSysExBufferCount()));
  // The time includes the wire-time wait and the drain, and Send reports its rate from it.
  return now();
}

// ---------------------------------------------------------------- ports

void Ports(const TCommandLine& ALine, const TToolEnvironment& AEnvironment, QTextStream& AOut, QTextStream&)
{
  // Takes no positional arguments.
  TToolMidi midi(ALine.Value(midiOption), AEnvironment);
  AOut << "MIDI system: " << midi.SystemDescription() << '\n';
  const auto list = [&](const char* ATitle, const TMidiDeviceList& ADevices) {
    AOut << ATitle << '\n';
    if (ADevices.Count() == 0)
      AOut << "  (none)\n";
    for (int i = 0; i < ADevices.Count(); ++i)
      AOut << QString::number(i).rightJustified(3) << "  " << ADevices.DeviceIndexToDevice(i)->DeviceName() << '\n';
  };
  list("Inputs:", midi.In());
  list("Outputs:", midi.Out());
}

// ---------------------------------------------------------------- dump

void Dump(const TCommandLine& ALine, const TToolEnvironment& AEnvironment, QTextStream& AOut, QTextStream& AErr)
{
  // Without --format the capture is text.
  const QString format = ALine.Value(QStringLiteral("--format"), QStringLiteral("text"));
  static const QStringList formats = {QStringLiteral("text"), QStringLiteral("syx"), QStringLiteral("bin"),
                                      QStringLiteral("mid")};
  if (!formats.contains(format))
    throw EUsage{QStringLiteral("--format must be text, syx, bin or mid")};
  const QString outName = ALine.Value(QStringLiteral("--out"));
  // Only text may go to the terminal; the byte formats and mid need a file, which may be "-".
  if (format != QLatin1String("text") && outName.isEmpty())
    throw EUsage{QStringLiteral("--format ") + format + QStringLiteral(" needs --out FILE")};
  // The default of 0 leaves the count open; every use below tests count > 0 first.
  const int count = IntegerOption(ALine, QStringLiteral("--count"), 0, 1, std::numeric_limits<int>::max());
  // The default of 0 means no quiet timeout; the seconds given are converted to milliseconds.
  const double timeoutMs = NumberOption(ALine, QStringLiteral("--timeout"), 0, 0.001, 1e6) * 1000;
  const bool live = outName.isEmpty();
  // The summary goes to AErr whenever the captured data itself occupies AOut: in live text mode or
  // with --out -.
  QTextStream& report = live || outName == QLatin1String("-") ? AErr : AOut;

  TToolMidi midi(ALine.Value(midiOption), AEnvironment);
  // Written as the messages come, so a long capture holds nothing in memory; a regular file is
  // put in place only at the end, and an empty capture leaves an earlier file of that name
  // alone. A MIDI file needs all its events for its track's length: those are kept.
  std::unique_ptr<TOutputFile> output;
  // With mid, output stays null and messages are kept in memory instead, so the callback's
  // branches depend on this choice.
  if (!live && format != QLatin1String("mid"))
    output = std::make_unique<TOutputFile>(OutputFileName(outName));
  std::vector<TRecordedMidiMessage> kept;
  uint64_t received = 0;
  uint64_t bytes = 0;
  const TMidiMessageOptions textOptions;
  TToolCapture capture;
  capture.OnMessage = [&](const TRecordedMidiMessage& AMessage) {
    // Messages past the count are neither counted nor written, so received never exceeds count.
    if (count > 0 && received >= uint64_t(count))
      return;
    ++received;
    const std::span<const uint8_t> data = AMessage.Bytes();
    bytes += data.size();
    if (live)
      AOut << MidiBytesText(data, AMessage.SysEx(), textOptions) << '\n';
    else if (format == QLatin1String("text"))
      output->Write(StringToAnsi(MidiBytesText(data, AMessage.SysEx(), textOptions)) + "\r\n");
    else if (format == QLatin1String("bin") || (format == QLatin1String("syx") && SavedInSyxFile(AMessage)))
      output->Write(data.data(), qint64(data.size()));
    else if (format == QLatin1String("mid"))
      kept.push_back(AMessage);
  };
  // The command's one positional argument, the input port.
  const QString port = ALine.Positional[0];
  midi.ListenTo(port, capture);
  QElapsedTimer sinceLast;
  sinceLast.start();
  uint64_t seen = 0;
  // Each round pumps, restarts the quiet timer when something arrived, and flushes live text once
  // per round rather than once per message.
  while (!midi.Interrupted()) {
    midi.Pump(10);
    if (received != seen) {
      seen = received;
      sinceLast.restart();
      if (live)
        AOut << Qt::flush;
    }
    if ((count > 0 && received >= uint64_t(count)) || (timeoutMs > 0 && sinceLast.elapsed() >= timeoutMs))
      break;
  }
  // Input stops before the capture is finished and before its loss figures are read below.
  midi.StopInput();
  capture.Finish();

  if (output) {
    if (received > 0)
      output->Commit();
    else
      output->Cancel();
  } else if (!kept.empty()) {
    // A mid capture with no messages writes no file at all.
    SaveMidiMessagesToMidiFile(OutputFileName(outName), kept, mftRelativeToFirst, port);
  }
  // Flushing first makes a summary on AErr follow all data already queued on AOut.
  AOut << Qt::flush;
  report << "Received " << received << " message(s), " << bytes << " byte(s) from " << port << "; "
         << capture.LossText() << '\n';
  // Checked in order: loss, then a short count, then an empty capture. An interrupted run with
  // nothing received ends without an error.
  if (capture.Lost() > 0)
    throw EToolData(QStringLiteral("%1 message(s) lost").arg(capture.Lost()));
  if (count > 0 && received < uint64_t(count))
    throw EToolData(QStringLiteral("Received %1 of %2 message(s)").arg(received).arg(count));
  if (received == 0 && !midi.Interrupted())
    throw EToolData(QStringLiteral("Nothing received; nothing written"));
}

// ---------------------------------------------------------------- send

void Send(const TCommandLine& ALine, const TToolEnvironment& AEnvironment, QTextStream& AOut, QTextStream& AErr)
{
  // Delay is 0 to one hour in ms. Rate defaults to 0, which SendPaced treats as unpaced; given
  // values run from 1 to 1e9 bytes/s.
  const double delayMs = NumberOption(ALine, QStringLiteral("--delay"), 0, 0, 3600000);
  const double rate = NumberOption(ALine, QStringLiteral("--rate"), 0, 1, 1e9);
  // The file is read and checked before any port opens, so bad data fails without touching MIDI.
  const TDynamicByteArrayArray messages = ReadMessageFile(ALine.Positional[1]);
  qint64 total = 0;
  // The byte total drives both the progress bar and the final rate.
  for (const TDynamicByteArray& message : messages)
    total += qint64(message.size());

  TToolMidi midi(ALine.Value(midiOption), AEnvironment);
  TMidiOutDevice& port = midi.OpenOutput(ALine.Positional[0]);
  double elapsedMs = 0;
  {
    // The braces end the bar, whose destructor finishes its line, before the summary is written.
    TProgressBar progress(AErr, AEnvironment.Terminal, total);
    elapsedMs = SendPaced(midi, port, messages, delayMs, rate, [&](size_t, qint64 ABytes) { progress.Update(ABytes); });
  }
  // Example: 31250 bytes in 10000 ms report "3125 bytes/s"; 0 ms reports 0.
  AOut << "Sent " << messages.size() << " message(s), " << total << " byte(s) to " << ALine.Positional[0] << " in "
       << Seconds(elapsedMs) << " ("
       << QString::number(elapsedMs > 0 ? double(total) * 1000 / elapsedMs : 0, 'f', 0) << " bytes/s)\n";
}

// ---------------------------------------------------------------- request

QString BadFileName(const QString& AFileName)
{
  const QFileInfo info(AFileName);
  const QString suffix = info.suffix();
  // Examples: "dump.syx" gives "dump.bad.syx" and "dump" gives "dump.bad.syx". QFileInfo takes the
  // suffix after the last dot, so "a.b.syx" gives "a.b.bad.syx".
  const QString base = suffix.isEmpty() ? AFileName : AFileName.left(AFileName.size() - suffix.size() - 1);
  return base + QStringLiteral(".bad.") + (suffix.isEmpty() ? QStringLiteral("syx") : suffix);
}

QString HexByte(uint8_t AByte)
{
  // Two upper-case hex digits and an h, e.g. 10 gives "0Ah".
  return QString::number(AByte, 16).rightJustified(2, QLatin1Char('0')).toUpper() + QLatin1Char('h');
}

// What is wrong with an answer; empty when it passes.
QStringList CheckAnswer(const std::vector<TRecordedMidiMessage>& AAnswer, int AExpected, uint64_t ALost)
{
  QStringList problems;
  for (size_t i = 0; i < AAnswer.size(); ++i) {
    const std::span<const uint8_t> bytes = AAnswer[i].Bytes();
    const QString which = QStringLiteral("Message %1 (%2 bytes)").arg(i + 1).arg(bytes.size());
    // An unframed or invalid message gets no checksum check, since its ends are not known.
    if (AAnswer[i].Invalid() || !IsWholeSysExMessage(bytes)) {
      problems << which + QStringLiteral(" is not framed F0 ... F7 (cut off, overflowed or run together)");
      continue;
    }
    TDynamicByteArray corrected(bytes.begin(), bytes.end());
    // A true return is read as a changed checksum. The byte before F7h of the received message and
    // of the corrected copy are shown side by side.
    if (CorrectRolandChecksum(corrected))
      problems << which + QStringLiteral(" has a wrong Roland checksum: ") + HexByte(bytes[bytes.size() - 2]) +
                    QStringLiteral(" instead of ") + HexByte(corrected[corrected.size() - 2]);
  }
  // The count is checked only with --expect.
  if (AExpected > 0 && AAnswer.size() != size_t(AExpected))
    problems << QStringLiteral("%1 message(s) received, %2 expected").arg(AAnswer.size()).arg(AExpected);
  if (ALost > 0)
    problems << QStringLiteral("%1 message(s) lost on input").arg(ALost);
  return problems;
}

void Request(const TCommandLine& ALine, const TToolEnvironment& AEnvironment, QTextStream& AOut, QTextStream& AErr)
{
  const QString outName = ALine.Value(QStringLiteral("--out"));
  if (outName.isEmpty())
    throw EUsage{QStringLiteral("request needs --out DUMP.syx")};
  const int expected = IntegerOption(ALine, QStringLiteral("--expect"), 0, 1, std::numeric_limits<int>::max());
  // Defaults to 2 s of quiet.
  const double timeoutMs = NumberOption(ALine, QStringLiteral("--timeout"), 2, 0.001, 1e6) * 1000;
  // The third positional argument is the request file, read and checked before any port opens.
  const TDynamicByteArrayArray requests = ReadMessageFile(ALine.Positional[2]);

  TToolMidi midi(ALine.Value(midiOption), AEnvironment);
  std::vector<TRecordedMidiMessage> answer;
  uint64_t bytes = 0;
  TToolCapture capture;
  capture.OnMessage = [&](const TRecordedMidiMessage& AMessage) {
    if (!AMessage.SysEx())
      return; // clock, active sensing and the like are no part of a dump
    bytes += AMessage.Bytes().size();
    answer.push_back(AMessage);
  };
  // Listening before the request goes out, so the first byte of the answer is not missed.
  midi.ListenTo(ALine.Positional[1], capture);
  TMidiOutDevice& port = midi.OpenOutput(ALine.Positional[0]);
  // Requests go out unpaced and with no progress; SendPaced still waits for their completion.
  SendPaced(midi, port, requests, 0, 0, [](size_t, qint64) {});
  QElapsedTimer sinceLast;
  sinceLast.start();
  size_t seen = 0;
  // The quiet timer starts once sending has finished and restarts on every answer message. The
  // wait also ends on an interrupt or when --expect messages are in.
  while (!midi.Interrupted() && sinceLast.elapsed() < timeoutMs &&
         !(expected > 0 && answer.size() >= size_t(expected))) {
    midi.Pump(10);
    if (answer.size() != seen) {
      seen = answer.size();
      sinceLast.restart();
    }
  }
  midi.StopInput();
  capture.Finish();

  // An empty answer is an error even after an interrupt, and no file is touched.
  if (answer.empty())
    throw EToolData(QStringLiteral("No answer from %1 within %2; nothing written")
                      .arg(ALine.Positional[1], Seconds(timeoutMs)));
  const QStringList problems = CheckAnswer(answer, expected, capture.Lost());
  if (problems.isEmpty()) {
    // The summary goes to AErr when the dump itself went to standard output.
    SaveSysExMessagesToFile(OutputFileName(outName), answer);
    (outName == QLatin1String("-") ? AErr : AOut)
      << "Received " << answer.size() << " message(s), " << bytes << " byte(s): framing"
      << (expected > 0 ? ", count" : "") << " and Roland checksums right; wrote " << outName << '\n';
    return;
  }
  constexpr qsizetype shown = 10;
  // At most ten problems are printed, e.g. 13 problems print 10 lines and "... and 3 more".
  for (qsizetype i = 0; i < std::min(shown, problems.size()); ++i)
    AErr << problems[i] << '\n';
  if (problems.size() > shown)
    AErr << "... and " << problems.size() - shown << " more\n";
  QString fate = QStringLiteral("nothing written");
  if (ALine.Has(QStringLiteral("--keep-bad"))) {
    const QString badName = BadFileName(outName);
    // The failed answer is saved as raw bytes of every message.
    SaveMidiMessagesToBinaryFile(badName, answer);
    fate = QStringLiteral("kept as ") + badName;
  }
  // A failed check always ends in a data error, whether or not the bad answer was kept.
  throw EToolData(QStringLiteral("The answer failed the check (%1 message(s), %2 byte(s)); ")
                    .arg(answer.size())
                    .arg(bytes) +
                  fate);
}

// ---------------------------------------------------------------- linktest

void LinkTest(const TCommandLine& ALine, const TToolEnvironment& AEnvironment, QTextStream& AOut, QTextStream&)
{
  // The cap is LinkTestNumbers, so each index sent stays within what the numbering can carry.
  const int count = IntegerOption(ALine, QStringLiteral("--count"), 1000, 1, int(LinkTestNumbers));
  const double rate = NumberOption(ALine, QStringLiteral("--rate"), 1000, 1, 1e6);

  TToolMidi midi(ALine.Value(midiOption), AEnvironment);
  std::vector<TLinkArrival> arrivals;
  // sentAt and back are indexed by message number; sentAt is filled just before each send.
  std::vector<TMachineTick> sentAt(size_t(count), 0);
  std::vector<bool> back(size_t(count), false);
  size_t distinct = 0;
  uint64_t other = 0;
  TToolCapture capture;
  capture.OnMessage = [&](const TRecordedMidiMessage& AMessage) {
    uint32_t number = 0;
    // SysEx messages and anything LinkTestNumber rejects are only counted, and are added to the
    // foreign figure in the report.
    if (AMessage.SysEx() || !LinkTestNumber(AMessage.Bytes(), number)) {
      ++other;
      return;
    }
    double latency = 0;
    // Numbers at or above count are still recorded, with latency 0, and LinkFigures counts them as
    // foreign.
    if (number < uint32_t(count)) {
      // An arrival tick not later than the send tick gives a latency of 0 rather than a wrapped
      // unsigned difference.
      latency = AMessage.Tick() > sentAt[number] ? double(AMessage.Tick() - sentAt[number]) : 0;
      // Only first arrivals raise distinct, so duplicates cannot end the straggler wait early.
      if (!back[number]) {
        back[number] = true;
        ++distinct;
      }
    }
    arrivals.push_back({number, latency});
  };
  midi.ListenTo(ALine.Positional[1], capture);
  TMidiOutDevice& port = midi.OpenOutput(ALine.Positional[0]);
  QElapsedTimer clock;
  clock.start();
  for (int i = 0; i < count; ++i) {
    // Each message is due at an absolute time, i * 1000 / rate ms, e.g. message 5 at 5 ms for
    // 1000/s, so lateness does not accumulate.
    const double due = double(i) * 1000 / rate;
    for (double wait = due - double(clock.nsecsElapsed()) / 1e6; wait > 0;
         wait = due - double(clock.nsecsElapsed()) / 1e6) {
      if (midi.Interrupted())
        throw EToolData(QStringLiteral("Interrupted after %1 of %2 message(s)").arg(i).arg(count));
      midi.Pump(wait >= 2 ? int(wait) - 1 : 0);
    }
    sentAt[size_t(i)] = MachineTick();
    port.SendShortMessage(LinkTestMessage(uint32_t(i)));
  }
  // Stragglers: a second without anything new ends the wait.
  QElapsedTimer sinceLast;
  sinceLast.start();
  size_t seen = arrivals.size();
  // The wait ends when every number has come back, after a second of quiet, or on an interrupt.
  while (distinct < size_t(count) && sinceLast.elapsed() < 1000 && !midi.Interrupted()) {
    midi.Pump(10);
    if (arrivals.size() != seen) {
      seen = arrivals.size();
      sinceLast.restart();
    }
  }
  midi.StopInput();
  capture.Finish();

  const TLinkFigures figures = LinkFigures(uint64_t(count), arrivals);
  AOut << "Sent " << figures.Sent << " at " << QString::number(rate, 'f', 0) << " message(s)/s from "
       << ALine.Positional[0] << ", received " << figures.Received << " at " << ALine.Positional[1] << '\n';
  AOut << "Lost " << figures.Lost << ", reordered " << figures.Reordered << ", duplicates " << figures.Duplicates
       << ", foreign " << figures.Foreign + other << '\n';
  const auto wholeMs = [](double AMs) { return QString::number(AMs, 'f', 0) + QStringLiteral(" ms"); };
  AOut << "Latency p50 " << wholeMs(figures.LatencyP50) << ", p99 " << wholeMs(figures.LatencyP99) << ", max "
       << wholeMs(figures.LatencyMax) << " (to the millisecond)\n";
  AOut << "Input of this program: " << capture.LossText() << '\n';
  // An input loss on this side is reported before any fault of the link, because it would distort
  // the link's figures.
  if (capture.Lost() > 0)
    throw EToolData(QStringLiteral("This program lost %1 message(s) on input: the link's figures are not sure")
                      .arg(capture.Lost()));
  if (figures.Lost + figures.Reordered + figures.Duplicates > 0)
    throw EToolData(QStringLiteral("The link lost, reordered or doubled messages"));
}

// ---------------------------------------------------------------- clock

QString TransportName(uint8_t AStatus)
{
  // Only FAh and FBh are named. ClockFigures passes only FAh, FBh and FCh into Transport, so the
  // default case meets FCh, Stop.
  switch (AStatus) {
  case 0xFA:
    return QStringLiteral("Start");
  case 0xFB:
    return QStringLiteral("Continue");
  default:
    return QStringLiteral("Stop");
  }
}

void Clock(const TCommandLine& ALine, const TToolEnvironment& AEnvironment, QTextStream& AOut, QTextStream&)
{
  const double seconds = NumberOption(ALine, QStringLiteral("--seconds"), 10, 0.1, 86400);
  TToolMidi midi(ALine.Value(midiOption), AEnvironment);
  std::vector<TClockEvent> events;
  TMachineTick start = 0;
  TToolCapture capture;
  capture.OnMessage = [&](const TRecordedMidiMessage& AMessage) {
    const std::span<const uint8_t> bytes = AMessage.Bytes();
    if (AMessage.SysEx() || bytes.empty())
      return;
    // Only the timing clock F8h and the transport bytes FAh, FBh and FCh are kept.
    if (bytes[0] == 0xF8 || bytes[0] == 0xFA || bytes[0] == 0xFB || bytes[0] == 0xFC)
      events.push_back({bytes[0], AMessage.Tick() > start ? double(AMessage.Tick() - start) : 0.0});
  };
  // Event times are measured from the tick ListenTo reports as its start.
  start = midi.ListenTo(ALine.Positional[0], capture).StartTick();
  QElapsedTimer clock;
  clock.start();
  // The command always listens for the full duration unless interrupted; a steady clock does not
  // end it early.
  while (!midi.Interrupted() && clock.elapsed() < seconds * 1000)
    midi.Pump(10);
  midi.StopInput();
  capture.Finish();

  const TClockFigures figures = ClockFigures(events);
  AOut << "Timing clocks: " << figures.Clocks << " in " << Seconds(double(clock.elapsed())) << " from "
       << ALine.Positional[0] << '\n';
  // Tempo and jitter need at least one interval, so at least two clocks.
  if (figures.Clocks >= 2) {
    AOut << "Tempo: " << QString::number(figures.Bpm, 'f', 2) << " BPM\n";
    AOut << "Jitter: " << Ms(figures.JitterMs) << " (standard deviation of the clock interval), largest deviation "
         << Ms(figures.MaxDeviationMs) << " (times to the millisecond)\n";
  }
  AOut << "Start, continue, stop:";
  if (figures.Transport.empty())
    AOut << " none";
  for (size_t i = 0; i < figures.Transport.size(); ++i)
    AOut << (i == 0 ? " " : ", ") << TransportName(figures.Transport[i].Status) << " at "
         << Seconds(figures.Transport[i].TimeMs);
  AOut << '\n';
  AOut << "Input of this program: " << capture.LossText() << '\n';
  // Too few clocks is reported before an input loss.
  if (figures.Clocks < 2)
    throw EToolData(QStringLiteral("Too few timing clocks (F8) to measure a tempo"));
  if (capture.Lost() > 0)
    throw EToolData(QStringLiteral("This program lost %1 message(s) on input: the figures are not sure")
                      .arg(capture.Lost()));
}

} // namespace

const std::map<QString, TPortCommand>& PortCommands()
{
  // As used here, each entry has the options taken without a value (only --keep-bad, read with
  // Has), the options taken with a value, the number of positional arguments the handler reads,
  // and the handler itself.
  static const std::map<QString, TPortCommand> commands = {
    {QStringLiteral("ports"), {{}, {midiOption}, 0, Ports}},
    {QStringLiteral("dump"),
     {{},
      {midiOption, QStringLiteral("--format"), QStringLiteral("--out"), QStringLiteral("--count"),
       QStringLiteral("--timeout")},
      1,
      Dump}},
    {QStringLiteral("send"), {{}, {midiOption, QStringLiteral("--delay"), QStringLiteral("--rate")}, 2, Send}},
    {QStringLiteral("request"),
     {{QStringLiteral("--keep-bad")},
      {midiOption, QStringLiteral("--out"), QStringLiteral("--expect"), QStringLiteral("--timeout")},
      3,
      Request}},
    {QStringLiteral("linktest"), {{}, {midiOption, QStringLiteral("--count"), QStringLiteral("--rate")}, 2, LinkTest}},
    {QStringLiteral("clock"), {{}, {midiOption, QStringLiteral("--seconds")}, 1, Clock}},
  };
  return commands;
}

QString PortCommandsUsage()
{
  return QStringLiteral(
    "Commands on MIDI ports (each also takes --midi=auto|alsa|jack|virtual):\n"
    "  ports                        list the input and output ports and the MIDI system\n"
    "  dump IN [--format text|syx|bin|mid] [--out FILE] [--count N] [--timeout S]\n"
    "                               capture what arrives at IN until N messages arrived, S\n"
    "                               seconds passed without any, or Ctrl+C; text without --out\n"
    "                               goes to the standard output as it arrives\n"
    "  send OUT FILE.syx|FILE.txt [--delay MS] [--rate BYTES_PER_S]\n"
    "                               send the messages of a file, MS milliseconds apart, at\n"
    "                               most BYTES_PER_S bytes a second (3125: a MIDI cable)\n"
    "  request OUT IN REQUEST.syx --out DUMP.syx [--expect N] [--timeout S] [--keep-bad]\n"
    "                               send a request and check the SysEx answer (framing, Roland\n"
    "                               checksums, N messages); DUMP.syx is written only when it\n"
    "                               passes, with --keep-bad a failed one as DUMP.bad.syx\n"
    "  linktest OUT IN [--count N] [--rate MSGS_PER_S]\n"
    "                               send N numbered messages from OUT, receive them at IN and\n"
    "                               report loss, reordering, duplicates and latency\n"
    "  clock IN [--seconds S]       tempo and jitter of the timing clock at IN; start,\n"
    "                               continue and stop seen\n"
    "IN and OUT are port names as \"ports\" shows them, or their numbers there. The counts\n"
    "of received and lost messages end every capture; a loss makes the exit status 1.\n");
}

// ---------------------------------------------------------------- figures

TMidiMessageRec LinkTestMessage(uint32_t ANumber)
{
  TMidiMessageRec message;
  // An 18-bit number split over the status channel nibble and two 7-bit data bytes, e.g. 20000
  // gives A1h 1Ch 20h. Higher bits are dropped.
  message.Status = uint8_t(0xA0 | ((ANumber >> 14) & 0x0F));
  message.Data1 = uint8_t((ANumber >> 7) & 0x7F);
  message.Data2 = uint8_t(ANumber & 0x7F);
  return message;
}

bool LinkTestNumber(std::span<const uint8_t> ABytes, uint32_t& ANumber)
{
  // The inverse of LinkTestMessage. Anything that is not three bytes with an A0h to AFh status and
  // data below 80h is rejected.
  if (ABytes.size() != 3 || (ABytes[0] & 0xF0) != 0xA0 || ABytes[1] > 0x7F || ABytes[2] > 0x7F)
    return false;
  ANumber = (uint32_t(ABytes[0] & 0x0F) << 14) | (uint32_t(ABytes[1]) << 7) | ABytes[2];
  return true;
}

TLinkFigures LinkFigures(uint64_t ASent, const std::vector<TLinkArrival>& AArrivals)
{
  TLinkFigures figures;
  figures.Sent = ASent;
  // Indexed by number; arrivals at or beyond ASent are counted as foreign before any indexing.
  std::vector<bool> seen(size_t(ASent), false);
  std::vector<double> latencies;
  int64_t highest = -1;
  for (const TLinkArrival& arrival : AArrivals) {
    if (arrival.Number >= ASent) {
      ++figures.Foreign;
      continue;
    }
    if (seen[arrival.Number]) {
      ++figures.Duplicates;
      continue;
    }
    seen[arrival.Number] = true;
    latencies.push_back(arrival.LatencyMs);
    // A first arrival below the highest number seen so far counts as reordered, e.g. arrivals 0,
    // 2, 1, 3 count one.
    if (int64_t(arrival.Number) < highest)
      ++figures.Reordered;
    highest = std::max(highest, int64_t(arrival.Number));
  }
  figures.Received = latencies.size();
  // Lost is sent minus distinct arrivals, so duplicates and foreign messages never hide a loss.
  figures.Lost = ASent - figures.Received;
  if (!latencies.empty()) {
    std::sort(latencies.begin(), latencies.end());
    const auto rank = [&](double APercent) {
      const size_t n = latencies.size();
      // Nearest-rank percentile: with n = 10, p50 takes the 5th smallest (ceil 5) and p99 the 10th
      // (ceil 9.9); the clamp keeps the rank within 1..n.
      const size_t index = size_t(std::ceil(APercent / 100 * double(n)));
      return latencies[std::clamp<size_t>(index, 1, n) - 1];
    };
    figures.LatencyP50 = rank(50);
    figures.LatencyP99 = rank(99);
    figures.LatencyMax = latencies.back();
  }
  return figures;
}

TClockFigures ClockFigures(const std::vector<TClockEvent>& AEvents)
{
  TClockFigures figures;
  std::vector<double> times;
  for (const TClockEvent& event : AEvents) {
    // Transport events keep their arrival order.
    if (event.Status == 0xF8)
      times.push_back(event.TimeMs);
    else
      figures.Transport.push_back(event);
  }
  figures.Clocks = times.size();
  if (times.size() < 2)
    return figures;
  // The mean interval is the span from the first to the last clock over the number of intervals.
  // At 24 clocks per quarter note, a mean of 20.833 ms gives 60000 / (24 * 20.833) = 120 BPM.
  const double mean = (times.back() - times.front()) / double(times.size() - 1);
  // A zero span leaves Bpm as the struct initializes it.
  if (mean > 0)
    figures.Bpm = 60000 / (24 * mean);
  double squares = 0;
  for (size_t i = 1; i < times.size(); ++i) {
    const double deviation = times[i] - times[i - 1] - mean;
    squares += deviation * deviation;
    figures.MaxDeviationMs = std::max(figures.MaxDeviationMs, std::abs(deviation));
  }
  // Jitter is the root mean square deviation of the intervals from the mean, taken over
  // times.size() - 1 intervals.
  figures.JitterMs = std::sqrt(squares / double(times.size() - 1));
  return figures;
}

} // namespace kelvaro
