// The input message monitor with its grid on screen (offscreen platform): short messages per
// second into a full 65,536-row monitor under each overflow protocol, through the window's
// message handler, in batches as a drain hands them over, each batch flushed to the view and
// painted. Then what a user waits for over 65,536 rows: a format change, a Delete, and each save.
// "bytes_per_message" is the heap the buffer holds per recorded short message.
//
//   QT_QPA_PLATFORM=offscreen kelvaro_monitor_model_bench

#include "midi/midi_in_devices.h"
#include "midi/services/virtual_midi_services.h"
#include "windows/monitor/midi_message_model.h"
#include "windows/monitor/midi_message_window.h"
#include "windows/monitor/monitor_saves.h"

#include <QApplication>
#include <QDir>
#include <QTableView>
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <memory>

using namespace kelvaro;

namespace {

constexpr int FullRows = 65536;
// Messages per drain: what arrives in one 100 ms timer period at 20,000 messages per second.
constexpr int BatchSize = 2000;

TMidiMessageRec NthMessage(int AIndex)
{
  return TMidiMessageRec::CreateNoteOn(uint8_t(AIndex & 0x0F), uint8_t(AIndex & 0x7F), uint8_t(1 + (AIndex >> 7 & 0x7E)));
}

// A shown monitor recording into a full buffer under AProtocol.
std::unique_ptr<TMidiMessageWindow> FullMonitor(TBufferOverflowProtocol AProtocol)
{
  MidiMessageOptions() = TMidiMessageOptions();
  MidiMessageOptions().BufferOverflowProtocol = AProtocol;
  auto window = std::make_unique<TMidiMessageWindow>();
  window->show();
  QCoreApplication::processEvents();
  window->Record();
  for (int i = 0; i < FullRows; ++i)
    window->MidiMessageReceived(TShortMidiInMessage(nullptr, i, NthMessage(i)));
  QCoreApplication::processEvents();
  return window;
}

void BM_MessagesIntoFullMonitor(benchmark::State& AState)
{
  const auto protocol = static_cast<TBufferOverflowProtocol>(AState.range(0));
  std::unique_ptr<TMidiMessageWindow> window = FullMonitor(protocol);
  TMachineTick tick = FullRows;
  for (auto _ : AState) {
    for (int i = 0; i < BatchSize; ++i, ++tick)
      window->MidiMessageReceived(TShortMidiInMessage(nullptr, tick, NthMessage(int(tick))));
    // The posted flush, the view's update and its paint.
    QCoreApplication::processEvents();
  }
  AState.SetItemsProcessed(AState.iterations() * BatchSize);
  AState.counters["rows"] = double(window->Model()->rowCount());
}
BENCHMARK(BM_MessagesIntoFullMonitor)
  ->ArgName("protocol")
  ->Arg(bopClear)
  ->Arg(bopShift)
  ->Arg(bopFreeze)
  ->Arg(bopStop)
  ->UseRealTime()
  ->Unit(benchmark::kMillisecond);

void BM_BufferMemoryPerShortMessage(benchmark::State& AState)
{
  for (auto _ : AState) {
    const size_t before = mallinfo2().uordblks;
    TMidiMessageOptions options;
    auto model = std::make_unique<TMidiMessageModel>(options);
    for (int i = 0; i < FullRows; ++i)
      model->Add(TRecordedMidiMessage::CreateShort(nullptr, i, NthMessage(i)));
    const size_t after = mallinfo2().uordblks;
    AState.counters["bytes_per_message"] = double(after - before) / FullRows;
    AState.counters["record_size"] = double(sizeof(TRecordedMidiMessage));
    benchmark::DoNotOptimize(model);
  }
}
BENCHMARK(BM_BufferMemoryPerShortMessage)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_FormatChangeOverFullMonitor(benchmark::State& AState)
{
  std::unique_ptr<TMidiMessageWindow> window = FullMonitor(bopShift);
  window->StopRecording();
  int base = mbbHexadecimal;
  for (auto _ : AState) {
    base = base == mbbHexadecimal ? mbbBoth : mbbHexadecimal;
    MidiMessageOptions().Base[0][0] = uint8_t(base);
    window->Model()->FormatsChanged();
    window->Grid()->viewport()->repaint();
  }
}
BENCHMARK(BM_FormatChangeOverFullMonitor)->UseRealTime()->Unit(benchmark::kMillisecond);

// Delete with every row selected (arg 0) or all but the first and the last (arg 1).
void BM_DeleteOverFullMonitor(benchmark::State& AState)
{
  std::unique_ptr<TMidiMessageWindow> window = FullMonitor(bopShift);
  window->StopRecording();
  const bool middle = AState.range(0) == 1;
  for (auto _ : AState) {
    AState.PauseTiming();
    window->ClearMessages();
    window->Record();
    for (int i = 0; i < FullRows; ++i)
      window->MidiMessageReceived(TShortMidiInMessage(nullptr, i, NthMessage(i)));
    window->StopRecording();
    window->Model()->Flush();
    const int first = middle ? 1 : 0;
    const int last = middle ? FullRows - 2 : FullRows - 1;
    window->Grid()->selectionModel()->select(
      QItemSelection(window->Model()->index(first, 0), window->Model()->index(last, 0)),
      QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    AState.ResumeTiming();
    window->DeleteSelected();
    window->Grid()->viewport()->repaint();
  }
}
BENCHMARK(BM_DeleteOverFullMonitor)->ArgName("middle")->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// Each save of 65,536 recorded note-ons: 0 MIDI file, 1 binary, 2 text, 3 SysEx file.
void BM_SaveFullMonitor(benchmark::State& AState)
{
  std::vector<TRecordedMidiMessage> messages;
  for (int i = 0; i < FullRows; ++i)
    messages.push_back(TRecordedMidiMessage::CreateShort(nullptr, i, NthMessage(i)));
  const QString fileName = QDir::tempPath() + QStringLiteral("/kelvaro_monitor_bench.out");
  const TMidiMessageOptions options;
  for (auto _ : AState) {
    switch (AState.range(0)) {
    case 0: SaveMidiMessagesToMidiFile(fileName, messages, mftRelativeToFirst, QStringLiteral("Kelvaro")); break;
    case 1: SaveMidiMessagesToBinaryFile(fileName, messages); break;
    case 2: SaveMidiMessagesToTextFile(fileName, messages, options); break;
    default: SaveSysExMessagesToFile(fileName, messages); break;
    }
  }
  QFile::remove(fileName);
  AState.SetItemsProcessed(AState.iterations() * FullRows);
}
BENCHMARK(BM_SaveFullMonitor)->ArgName("kind")->DenseRange(0, 3)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  // Device names and times need the program's clock.
  std::unique_ptr<TMidiServices> previous = SetMidiServices(std::make_unique<TVirtualMidiServices>());
  InitMachineClock();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  SetMidiServices(std::move(previous));
  return 0;
}
