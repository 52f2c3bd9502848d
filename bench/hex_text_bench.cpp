// Reading SysEx messages from hexadecimal text and from .syx files, and writing them as text:
// bank dumps of messages of 256 bytes each (1,000 for text, 64,000 = 16 MB for .syx files), and
// a hostile .syx file of 16 MB of F0 F7 pairs read as a stream.

#include "shell/conversions.h"
#include "sysex/midi_byte_processors.h"

#include <QFile>

#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using namespace kelvaro;

namespace {

constexpr int MessageCount = 1000;
constexpr int MessageLength = 256;

// Builds AMessageCount messages of 256 bytes each, F0 first and F7 last. Each data byte is (m + i)
// & 0x7F, so it stays below 0x80 and never reads as a status byte; for example, message 200 at
// byte 100 holds 300 & 0x7F = 44.
TDynamicByteArrayArray BankDump(int AMessageCount = MessageCount)
{
  TDynamicByteArrayArray messages(size_t(AMessageCount), TDynamicByteArray(size_t{MessageLength}));
  for (int m = 0; m < AMessageCount; ++m) {
    // Only bytes 1 to 254 are filled here, because the two ends are set just after.
    for (int i = 1; i < MessageLength - 1; ++i)
      messages[m][i] = uint8_t((m + i) & 0x7F);
    messages[m].front() = 0xF0;
    messages[m].back() = 0xF7;
  }
  return messages;
}

// The item count is always MessageCount, so this suits only runs over a default BankDump() of
// 1,000 messages.
void ReportSize(benchmark::State& AState, int64_t ABytesPerRun)
{
  AState.SetBytesProcessed(int64_t(AState.iterations()) * ABytesPerRun);
  AState.SetItemsProcessed(int64_t(AState.iterations()) * MessageCount);
}

void ReadMessagesFromHexText(benchmark::State& AState)
{
  QStringList lines;
  for (const TDynamicByteArray& message : BankDump())
    lines << MessageToHexText(message);
  // The messages are joined with spaces rather than line breaks, so all of them form one single
  // line of text.
  const QString text = lines.join(QLatin1Char(' '));
  for (auto _ : AState) {
    // The reader and the result vector are made inside the loop, so each run parses from the start
    // and allocates anew.
    TStringMidiByteReader reader(text);
    TDynamicByteArrayArray messages;
    benchmark::DoNotOptimize(ReadMessages(reader, messages));
    benchmark::DoNotOptimize(messages.data());
  }
  ReportSize(AState, text.size()); // characters of text
}
BENCHMARK(ReadMessagesFromHexText)->Unit(benchmark::kMillisecond);

constexpr int SyxMessageCount = 64000;

void ReadMessagesFromSyxFile(benchmark::State& AState)
{
  // The directory and the file in it stay until the function returns, after every run.
  QTemporaryDir dir;
  const QString fileName = dir.filePath(QStringLiteral("bank.syx"));
  // The file is written once, outside the timed loop: 64,000 × 256 = 16,384,000 bytes.
  WriteSyxFile(fileName, BankDump(SyxMessageCount));
  for (auto _ : AState) {
    QString error;
    benchmark::DoNotOptimize(ReadSyxFile(fileName, error));
  }
  AState.SetBytesProcessed(int64_t(AState.iterations()) * SyxMessageCount * MessageLength);
}
BENCHMARK(ReadMessagesFromSyxFile)->Unit(benchmark::kMillisecond);

// Streaming, as syx2txt reads: a file of the smallest messages there are, kept nowhere.
void StreamTinyMessagesFromSyxFile(benchmark::State& AState)
{
  QTemporaryDir dir;
  const QString fileName = dir.filePath(QStringLiteral("tiny.syx"));
  // 16 × 1024 × 1024 = 16,777,216 bytes.
  constexpr int64_t bytes = 16 * 1024 * 1024;
  {
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
      AState.SkipWithError("cannot write the file");
    QByteArray pairs;
    // This makes 1,048,576 pairs, or 2 MiB, which is written 16 MiB / 2 MiB = 8 times; the file
    // holds 8,388,608 two-byte messages.
    for (int i = 0; i < 1024 * 1024; ++i)
      pairs.append("\xF0\xF7", 2);
    for (int i = 0; i < bytes / pairs.size(); ++i)
      file.write(pairs);
  }
  for (auto _ : AState) {
    uint64_t count = 0;
    // The callback only counts, so no message is kept and the cost is the streaming per message.
    benchmark::DoNotOptimize(ReadSyxFile(fileName, [&](const uint8_t*, size_t) { ++count; }));
    benchmark::DoNotOptimize(count);
  }
  AState.SetBytesProcessed(int64_t(AState.iterations()) * bytes);
}
BENCHMARK(StreamTinyMessagesFromSyxFile)->Unit(benchmark::kMillisecond);

// Hexadecimal text read from a file in pieces, as txt2syx reads.
void ReadMessagesFromHexTextFile(benchmark::State& AState)
{
  QTemporaryDir dir;
  const QString fileName = dir.filePath(QStringLiteral("bank.txt"));
  QByteArray text;
  // Writes 64,000 / 4 = 16,000 messages, each line ended with CR LF.
  for (const TDynamicByteArray& message : BankDump(SyxMessageCount / 4))
    text.append(MessageToHexText(message).toLatin1()).append("\r\n");
  {
    QFile file(fileName);
    // The write is compared with the full size, so a short write also skips the benchmark.
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
      AState.SkipWithError("cannot write the file");
  }
  for (auto _ : AState) {
    // The reader opens the file anew in each run and reads it from its start.
    THexTextFileMidiByteReader reader(fileName);
    uint64_t count = 0;
    benchmark::DoNotOptimize(ReadMessages(reader, [&](const uint8_t*, size_t) { ++count; }));
    benchmark::DoNotOptimize(count);
  }
  // This count includes the CR LF of each line.
  AState.SetBytesProcessed(int64_t(AState.iterations()) * text.size()); // characters of text
}
BENCHMARK(ReadMessagesFromHexTextFile)->Unit(benchmark::kMillisecond);

void WriteMessagesAsHexText(benchmark::State& AState)
{
  const TDynamicByteArrayArray messages = BankDump();
  for (auto _ : AState) {
    // A new writer is made each run, and bytes go in one MidiOut call at a time: 256,000 calls per
    // run.
    TStringMidiByteWriter writer;
    for (const TDynamicByteArray& message : messages)
      for (uint8_t byte : message)
        writer.MidiOut(byte);
    benchmark::DoNotOptimize(writer.BytesStr().size());
  }
  // Counts the input message bytes, not the characters written.
  ReportSize(AState, int64_t(MessageCount) * MessageLength);
}
BENCHMARK(WriteMessagesAsHexText)->Unit(benchmark::kMillisecond);

// One line of text per message, as syx2txt prints.
void MessagesToHexText(benchmark::State& AState)
{
  const TDynamicByteArrayArray messages = BankDump();
  for (auto _ : AState)
    for (const TDynamicByteArray& message : messages)
      benchmark::DoNotOptimize(MessageToHexText(message));
  ReportSize(AState, int64_t(MessageCount) * MessageLength);
}
BENCHMARK(MessagesToHexText)->Unit(benchmark::kMillisecond);

} // namespace
