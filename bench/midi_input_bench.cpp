// The MIDI input path: short messages from the input callback through the queue and the drain to
// a handler, and the reassembly of 70,000-byte SysEx messages from returned buffers. Besides the
// rates, each benchmark reports the heap allocations made on the callback thread per message
// ("callback_allocs"): the callback must not allocate for short messages.

#include "midi/midi_in_devices.h"
#include "midi/services/virtual_midi_services.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <new>
#include <thread>

// ---------------------------------------------------------------- counting allocations

namespace {
thread_local bool tCountAllocations = false;
std::atomic<uint64_t> gCallbackAllocations{0};

void* countedAllocation(std::size_t ASize)
{
  if (tCountAllocations)
    gCallbackAllocations.fetch_add(1, std::memory_order_relaxed);
  if (void* memory = std::malloc(ASize ? ASize : 1))
    return memory;
  throw std::bad_alloc();
}
} // namespace

void* operator new(std::size_t ASize) { return countedAllocation(ASize); }
void* operator new[](std::size_t ASize) { return countedAllocation(ASize); }
void operator delete(void* AMemory) noexcept { std::free(AMemory); }
void operator delete[](void* AMemory) noexcept { std::free(AMemory); }
void operator delete(void* AMemory, std::size_t) noexcept { std::free(AMemory); }
void operator delete[](void* AMemory, std::size_t) noexcept { std::free(AMemory); }

using namespace kelvaro;

namespace {

// Marks the thread it runs on as the callback thread while the callback runs.
void CountingCallback(TMidiInHandle AHandle, uint32_t AMessage, uintptr_t AInstance, uintptr_t AParam1,
                      uintptr_t AParam2)
{
  tCountAllocations = true;
  TMidiInDevice::MidiInCallback(AHandle, AMessage, AInstance, AParam1, AParam2);
  tCountAllocations = false;
}

// The virtual backend, calling back through CountingCallback.
class TCountingServices : public TVirtualMidiServices {
public:
  using TVirtualMidiServices::TVirtualMidiServices;
  TMidiResult InOpen(TMidiInHandle& AHandle, uint32_t AID, TMidiInCallback, uintptr_t AInstance) override
  {
    return TVirtualMidiServices::InOpen(AHandle, AID, &CountingCallback, AInstance);
  }
};

QCoreApplication& Application()
{
  static int argc = 1;
  static char name[] = "kelvaro_midi_input_bench";
  static char* argv[] = {name, nullptr};
  static QCoreApplication application(argc, argv);
  return application;
}

struct TCountingHandler {
  void Received(const TMidiInMessage& AMessage)
  {
    ++Messages;
    if (const auto* longMessage = dynamic_cast<const TLongMidiInMessage*>(&AMessage))
      Bytes += longMessage->Bytes().size();
  }
  uint64_t Messages = 0;
  uint64_t Bytes = 0;
};

// One started input "Bench In" over the counting backend, with a counting handler.
class TInputRig {
public:
  TInputRig()
  {
    Application();
    TVirtualMidiDeviceTable table;
    TVirtualMidiDevice input;
    input.Name = QStringLiteral("Bench In");
    table.Inputs.push_back(input);
    auto services = std::make_unique<TCountingServices>(table);
    Services = services.get();
    FPrevious = SetMidiServices(std::move(services));
    InitMachineClock();
    List = std::make_unique<TMidiInDeviceList>();
    List->EnableNonMappers(true);
    List->OpenEnabledDevices();
    List->AddMessageReceivedEvent({&Handler, &TCountingHandler::Received});
    List->StartDefaultMessages();
    Device = List->DeviceIndexToDevice(0);
  }
  ~TInputRig()
  {
    List.reset();
    SetMidiServices(std::move(FPrevious));
  }

  TCountingServices* Services = nullptr;
  std::unique_ptr<TMidiInDeviceList> List;
  TMidiInDevice* Device = nullptr;
  TCountingHandler Handler;

private:
  std::unique_ptr<TMidiServices> FPrevious;
};

double ThreadCpuSeconds()
{
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

void ReportAllocations(benchmark::State& AState, uint64_t AMessages)
{
  AState.counters["callback_allocs"] =
      benchmark::Counter(double(gCallbackAllocations.load()) / double(AMessages ? AMessages : 1));
  AState.counters["msgs_per_s"] = benchmark::Counter(double(AMessages), benchmark::Counter::kIsRate);
}

// The callback runs on the benchmark thread, 1,000 messages at a time, each batch drained at once.
void ShortMessagesCallbackThenDrain(benchmark::State& AState)
{
  TInputRig rig;
  const uintptr_t instance = reinterpret_cast<uintptr_t>(rig.Device);
  const uintptr_t noteOn = TMidiMessageRec::CreateNoteOn(0, 60, 100).Lng();
  constexpr int batch = 1000;
  gCallbackAllocations = 0;
  uint32_t stamp = 0;
  for (auto _ : AState) {
    for (int i = 0; i < batch; ++i)
      CountingCallback(rig.Device->Handle(), MimData, instance, noteOn + uintptr_t(i & 0x0F), ++stamp);
    rig.List->TransferMessages();
  }
  const uint64_t messages = uint64_t(AState.iterations()) * batch;
  if (rig.Handler.Messages != messages)
    AState.SkipWithError("messages lost");
  AState.SetItemsProcessed(int64_t(messages));
  ReportAllocations(AState, messages);
}
BENCHMARK(ShortMessagesCallbackThenDrain)->Unit(benchmark::kMicrosecond);

// A producer thread stands for the port's thread while the benchmark thread drains: both sides
// of the queue and the traffic counters run at the same time.
void ShortMessagesConcurrentProducer(benchmark::State& AState)
{
  TInputRig rig;
  const uintptr_t instance = reinterpret_cast<uintptr_t>(rig.Device);
  const TMidiInHandle handle = rig.Device->Handle();
  constexpr uint64_t perIteration = 100000;
  constexpr uint64_t slack = 3000; // stays below the queue's 4,095 places
  gCallbackAllocations = 0;
  uint64_t total = 0;
  double producerSeconds = 0; // CPU time of the producer thread inside the callback
  for (auto _ : AState) {
    const uint64_t target = total + perIteration;
    std::atomic<uint64_t> delivered{rig.Handler.Messages};
    std::thread producer([&] {
      double seconds = 0;
      for (uint64_t sent = total; sent < target;) {
        while (sent + 256 - delivered.load(std::memory_order_acquire) >= slack)
          std::this_thread::yield();
        // Timed in runs of 256, so the clock does not dominate.
        const double start = ThreadCpuSeconds();
        for (const uint64_t end = std::min(target, sent + 256); sent < end; ++sent)
          CountingCallback(handle, MimData, instance,
                           TMidiMessageRec::CreateNoteOn(uint8_t(sent & 0x0F), 60, 1).Lng(), uint32_t(sent));
        seconds += ThreadCpuSeconds() - start;
      }
      producerSeconds += seconds;
    });
    while (rig.Handler.Messages < target) {
      const uint64_t before = rig.Handler.Messages;
      rig.List->TransferMessages();
      delivered.store(rig.Handler.Messages, std::memory_order_release);
      if (rig.Handler.Messages == before)
        std::this_thread::yield(); // the producer may be waiting for this CPU
    }
    producer.join();
    total = target;
  }
  AState.SetItemsProcessed(int64_t(total));
  ReportAllocations(AState, total);
  AState.counters["callback_ns"] = benchmark::Counter(producerSeconds * 1e9 / double(total ? total : 1));
}
BENCHMARK(ShortMessagesConcurrentProducer)->Unit(benchmark::kMillisecond)->UseRealTime();

// 70,000-byte messages through the virtual port: cut into buffers on its thread, returned through
// the callback, reassembled on the main thread into three pieces (64 KiB invalid, one buffer
// invalid, the rest), drained to the handler.
void SysExReassembly70000(benchmark::State& AState)
{
  TInputRig rig;
  std::vector<uint8_t> message(70000);
  for (size_t i = 1; i + 1 < message.size(); ++i)
    message[i] = uint8_t(i & 0x7F);
  message.front() = 0xF0;
  message.back() = 0xF7;
  constexpr size_t chunk = 128 * 256; // half the buffers, so the port never runs out
  gCallbackAllocations = 0;
  uint64_t buffers = 0;
  for (auto _ : AState) {
    for (size_t at = 0; at < message.size(); at += chunk) {
      rig.Services->InjectSysEx(0, std::vector<uint8_t>(message.begin() + std::ptrdiff_t(at),
                                                        message.begin() + std::ptrdiff_t(std::min(at + chunk, message.size()))),
                                0);
      rig.Services->WaitUntilDelivered();
      QCoreApplication::processEvents();
    }
    rig.List->TransferMessages();
    buffers += (message.size() + 255) / 256;
  }
  if (rig.Handler.Bytes != uint64_t(AState.iterations()) * message.size() || rig.Services->LostBytes(0) != 0)
    AState.SkipWithError("bytes lost");
  AState.SetBytesProcessed(int64_t(rig.Handler.Bytes));
  AState.counters["sysex_per_s"] =
      benchmark::Counter(double(AState.iterations()), benchmark::Counter::kIsRate);
  AState.counters["callback_allocs_per_buffer"] = benchmark::Counter(double(gCallbackAllocations.load()) / double(buffers));
}
BENCHMARK(SysExReassembly70000)->Unit(benchmark::kMillisecond);

} // namespace
