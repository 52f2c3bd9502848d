// Reading SysEx messages from hexadecimal text and from .syx files: 1,000 messages of 256
// bytes each, the size of a large bank dump.

#include "sysex/midi_byte_processors.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using namespace kelvaro;

namespace {

constexpr int MessageCount = 1000;
constexpr int MessageLength = 256;

TDynamicByteArrayArray BankDump()
{
  TDynamicByteArrayArray messages(MessageCount, TDynamicByteArray(MessageLength));
  for (int m = 0; m < MessageCount; ++m) {
    for (int i = 1; i < MessageLength - 1; ++i)
      messages[m][i] = uint8_t((m + i) & 0x7F);
    messages[m].front() = 0xF0;
    messages[m].back() = 0xF7;
  }
  return messages;
}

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
  const QString text = lines.join(QLatin1Char(' '));
  for (auto _ : AState) {
    TStringMidiByteReader reader(text);
    TDynamicByteArrayArray messages;
    benchmark::DoNotOptimize(ReadMessages(reader, messages));
    benchmark::DoNotOptimize(messages.data());
  }
  ReportSize(AState, text.size()); // characters of text
}
BENCHMARK(ReadMessagesFromHexText)->Unit(benchmark::kMillisecond);

void ReadMessagesFromSyxFile(benchmark::State& AState)
{
  QTemporaryDir dir;
  const QString fileName = dir.filePath(QStringLiteral("bank.syx"));
  WriteSyxFile(fileName, BankDump());
  for (auto _ : AState) {
    QString error;
    benchmark::DoNotOptimize(ReadSyxFile(fileName, error));
  }
  ReportSize(AState, int64_t(MessageCount) * MessageLength);
}
BENCHMARK(ReadMessagesFromSyxFile)->Unit(benchmark::kMillisecond);

void WriteMessagesAsHexText(benchmark::State& AState)
{
  const TDynamicByteArrayArray messages = BankDump();
  for (auto _ : AState) {
    TStringMidiByteWriter writer;
    for (const TDynamicByteArray& message : messages)
      for (uint8_t byte : message)
        writer.MidiOut(byte);
    benchmark::DoNotOptimize(writer.BytesStr().size());
  }
  ReportSize(AState, int64_t(MessageCount) * MessageLength);
}
BENCHMARK(WriteMessagesAsHexText)->Unit(benchmark::kMillisecond);

} // namespace
