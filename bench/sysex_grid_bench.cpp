// The SysEx window's grid with its model on a shown view (offscreen platform), through what a
// user waits for: inserting a 10 MB .syx file (read and inserted; "grid_ms" is the insertion and
// the repaint alone), copying 99,999 messages and pasting them back, a change of the shown
// representations over a full list, and scrolling a 65,536-byte message from start to end.
// Recording: 1,000 messages put in as the window does, in batches, each batch scrolled to and
// painted, into an empty and into an almost full list.
//
//   QT_QPA_PLATFORM=offscreen kelvaro_sysex_grid_bench

#include "sysex/midi_byte_processors.h"
#include "windows/sysex/sysex_grid.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QScrollBar>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <random>

using namespace kelvaro;

namespace {

// A message of ALength bytes: F0, data, F7.
TDynamicByteArray Message(size_t ALength, uint8_t ASeed)
{
  TDynamicByteArray bytes(ALength);
  for (size_t i = 0; i < ALength; ++i)
    bytes[i] = uint8_t((i + ASeed) & 0x7F);
  bytes.front() = 0xF0;
  bytes.back() = 0xF7;
  return bytes;
}

TDynamicByteArrayArray Messages(int ACount, size_t ALength)
{
  TDynamicByteArrayArray messages;
  messages.reserve(size_t(ACount));
  for (int i = 0; i < ACount; ++i)
    messages.push_back(Message(ALength, uint8_t(i)));
  return messages;
}

// The grid as the window holds it: shown, with hexadecimal bytes.
struct TShownGrid {
  TShownGrid()
  {
    Grid.resize(1280, 800);
    Grid.show();
    QCoreApplication::processEvents();
  }
  void Paint()
  {
    QCoreApplication::processEvents();
    Grid.viewport()->repaint();
    Grid.horizontalHeader()->viewport()->repaint();
    Grid.verticalHeader()->viewport()->repaint();
  }

  TMidiSysExMessageModel Model;
  TMidiSysExGrid Grid{&Model};
};

double MillisecondsSince(std::chrono::steady_clock::time_point AStart)
{
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - AStart).count();
}

// A .syx file of about 10 MB: arg 0 152 messages of 65,536 bytes, arg 1 10,000 of 1,000 bytes.
void BM_InsertSyxFile(benchmark::State& AState)
{
  const bool small = AState.range(0) == 1;
  const int count = small ? 10000 : 152;
  const size_t length = small ? 1000 : 65536;
  const QString fileName = QDir::tempPath() + QStringLiteral("/kelvaro_sysex_grid_bench.syx");
  {
    QFile file(fileName);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    for (const TDynamicByteArray& message : Messages(count, length))
      file.write(reinterpret_cast<const char*>(message.data()), qint64(message.size()));
  }
  TShownGrid shown;
  double gridMs = 0;
  for (auto _ : AState) {
    AState.PauseTiming();
    shown.Model.RemoveMessages(0, shown.Model.MessageCount());
    shown.Paint();
    AState.ResumeTiming();
    TDynamicByteArrayArray messages;
    const QString error = ReadMessages(*TSystemExclusiveFileProcessor::CreateIn(fileName), messages);
    if (!error.isEmpty())
      AState.SkipWithError(error.toStdString().c_str());
    const auto start = std::chrono::steady_clock::now();
    shown.Model.InsertMessages(0, messages);
    shown.Grid.setCurrentIndex(shown.Model.index(0, 0));
    shown.Paint();
    gridMs += MillisecondsSince(start);
  }
  QFile::remove(fileName);
  AState.counters["messages"] = double(shown.Model.MessageCount());
  AState.counters["columns"] = double(shown.Model.columnCount());
  AState.counters["grid_ms"] = gridMs / double(AState.iterations());
}
BENCHMARK(BM_InsertSyxFile)->ArgName("small_messages")->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// 99,999 messages of 20..200 bytes (about 11 MB): 0 Copy, 1 Delete of all, 2 Paste into the
// empty list, 3 Paste of 99,998 after the first message of a list of one.
void BM_CopyDeletePaste(benchmark::State& AState)
{
  std::mt19937 random(7);
  TDynamicByteArrayArray full;
  for (int i = 0; i < MaxSysExWindowMessages; ++i)
    full.push_back(Message(20 + random() % 181, uint8_t(i)));
  TShownGrid shown;
  const int kind = int(AState.range(0));
  for (auto _ : AState) {
    AState.PauseTiming();
    shown.Model.RemoveMessages(0, shown.Model.MessageCount());
    if (kind == 3)
      shown.Model.InsertMessages(0, {full.front()});
    else if (kind != 2)
      shown.Model.InsertMessages(0, full);
    shown.Paint();
    const TDynamicByteArrayArray pasted(full.begin() + 1, full.end());
    AState.ResumeTiming();
    switch (kind) {
    case 0: benchmark::DoNotOptimize(shown.Model.MessagesCopy(0, MaxSysExWindowMessages - 1)); break;
    case 1: shown.Model.RemoveMessages(0, MaxSysExWindowMessages); break;
    case 2: shown.Model.InsertMessages(0, full); break;
    default: shown.Model.InsertMessages(1, pasted); break;
    }
    shown.Paint();
  }
  AState.counters["messages_after"] = double(shown.Model.MessageCount());
}
BENCHMARK(BM_CopyDeletePaste)->ArgName("kind")->DenseRange(0, 3)->UseRealTime()->Unit(benchmark::kMillisecond);

// Recording: 1,000 messages of 20..200 bytes into a list of "in_list" messages, the way the
// window puts them in: gathered, then inserted at the end as one batch of "per_batch", the last
// selected as the current row, and one event loop turn (and so one paint) after each batch. The
// window gathers for 25 ms, so 1,000 messages a second come as batches of 25; 1 is what every
// message alone would cost. Time per 1,000.
void BM_RecordThousandMessages(benchmark::State& AState)
{
  std::mt19937 random(11);
  std::vector<TDynamicByteArray> incoming;
  for (int i = 0; i < 1000; ++i)
    incoming.push_back(Message(20 + random() % 181, uint8_t(i)));
  const int startCount = int(AState.range(0));
  const size_t perBatch = size_t(AState.range(1));
  const TDynamicByteArrayArray start = Messages(startCount, 100);
  TShownGrid shown;
  for (auto _ : AState) {
    AState.PauseTiming();
    shown.Model.RemoveMessages(0, shown.Model.MessageCount());
    shown.Model.InsertMessages(0, start);
    shown.Paint();
    AState.ResumeTiming();
    TDynamicByteArrayArray batch;
    for (const TDynamicByteArray& message : incoming) {
      batch.push_back(message);
      if (batch.size() == perBatch) {
        shown.Model.InsertMessages(shown.Model.MessageCount(), batch);
        batch.clear();
        const int row = shown.Model.MessageCount() - 1;
        shown.Grid.SelectRows(row, row, row);
        QCoreApplication::processEvents();
      }
    }
  }
  AState.counters["messages_after"] = double(shown.Model.MessageCount());
}
BENCHMARK(BM_RecordThousandMessages)
  ->ArgNames({"in_list", "per_batch"})
  ->ArgsProduct({{0, 98000}, {1, 25, 100}})
  ->UseRealTime()
  ->Unit(benchmark::kMillisecond);

// One representation toggled (hexadecimal alone <-> with binary) over 99,999 messages, one of
// them 65,536 bytes long: every row height and column width changes.
void BM_RepresentationChange(benchmark::State& AState)
{
  TShownGrid shown;
  TDynamicByteArrayArray messages = Messages(MaxSysExWindowMessages - 1, 100);
  messages.push_back(Message(SysExBytePositions, 1));
  shown.Model.InsertMessages(0, messages);
  shown.Paint();
  bool binary = false;
  for (auto _ : AState) {
    binary = !binary;
    shown.Model.SetRepresentations(false, true, binary, false);
    shown.Paint();
  }
}
BENCHMARK(BM_RepresentationChange)->UseRealTime()->Unit(benchmark::kMillisecond);

// A 65,536-byte message among 100 shorter ones, scrolled from its first byte to its last one
// page at a time, each step painted. Time per whole scroll; "steps" and "ms_per_step".
void BM_ScrollLongMessage(benchmark::State& AState)
{
  TShownGrid shown;
  TDynamicByteArrayArray messages = Messages(100, 200);
  messages.insert(messages.begin(), Message(SysExBytePositions, 3));
  shown.Model.InsertMessages(0, messages);
  shown.Model.SetRepresentations(false, true, true, true);
  shown.Paint();
  QScrollBar* bar = shown.Grid.horizontalScrollBar();
  int steps = 0;
  double scrollMs = 0;
  for (auto _ : AState) {
    steps = 0;
    bar->setValue(bar->minimum());
    shown.Paint();
    const auto start = std::chrono::steady_clock::now();
    while (bar->value() < bar->maximum()) {
      bar->setValue(bar->value() + bar->pageStep());
      shown.Paint();
      ++steps;
    }
    scrollMs += MillisecondsSince(start);
  }
  AState.counters["steps"] = steps;
  AState.counters["ms_per_step"] = scrollMs / double(AState.iterations()) / std::max(steps, 1);
}
BENCHMARK(BM_ScrollLongMessage)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
