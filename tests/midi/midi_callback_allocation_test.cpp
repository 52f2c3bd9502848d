// The input callback must not allocate: it runs on the MIDI layer's thread, which may be a
// real-time one. Every heap allocation made while the callback runs is counted here.

#include "midi_device_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
// Set only on the thread running the real callback, so allocations made by other threads at the
// same time are not counted.
thread_local bool tInCallback = false;
std::atomic<int> gCallbackAllocations{0};
std::atomic<int> gCallbackCalls{0};

// Serves both replaced operator new forms. It counts the allocation when the current thread is
// inside the callback, then takes memory from malloc. A zero-size request asks for one byte so a
// usable pointer comes back. A failed malloc throws bad_alloc, as operator new must.
void* countedAllocation(std::size_t ASize)
{
  if (tInCallback)
    gCallbackAllocations.fetch_add(1, std::memory_order_relaxed);
  if (void* memory = std::malloc(ASize ? ASize : 1))
    return memory;
  throw std::bad_alloc();
}
} // namespace

// Replacing the global allocation functions routes every new in the program through the counter.
// The matching deletes use free because the memory came from malloc.
void* operator new(std::size_t ASize) { return countedAllocation(ASize); }
void* operator new[](std::size_t ASize) { return countedAllocation(ASize); }
void operator delete(void* AMemory) noexcept { std::free(AMemory); }
void operator delete[](void* AMemory) noexcept { std::free(AMemory); }
void operator delete(void* AMemory, std::size_t) noexcept { std::free(AMemory); }
void operator delete[](void* AMemory, std::size_t) noexcept { std::free(AMemory); }

using namespace kelvaro;
using namespace kelvaro::testing;

namespace {

// Opened in place of the device's own callback. It marks the thread as inside the callback only
// for the call to the real MidiInCallback, and counts calls so the test can show callbacks really
// happened.
void CountingCallback(TMidiInHandle AHandle, uint32_t AMessage, uintptr_t AInstance, uintptr_t AParam1,
                      uintptr_t AParam2)
{
  gCallbackCalls.fetch_add(1, std::memory_order_relaxed);
  tInCallback = true;
  TMidiInDevice::MidiInCallback(AHandle, AMessage, AInstance, AParam1, AParam2);
  tInCallback = false;
}

class TCountingServices : public TVirtualMidiServices {
public:
  using TVirtualMidiServices::TVirtualMidiServices;
  TMidiResult InOpen(TMidiInHandle& AHandle, uint32_t AID, TMidiInCallback, uintptr_t AInstance) override
  {
    // The callback the device asked for is dropped, but its instance value is passed on, so the
    // real callback still finds its device.
    return TVirtualMidiServices::InOpen(AHandle, AID, &CountingCallback, AInstance);
  }
};

struct TCounter {
  void Received(const TMidiInMessage&) { ++Messages; }
  int Messages = 0;
};

} // namespace

class MidiInputCallback : public TMidiDeviceFixture {};

// Short messages with thru counting, SysEx buffers coming back (one wake-up of the main thread
// each time), and a full queue with its deferred error.
TEST_F(MidiInputCallback, AllocatesNothing)
{
  TVirtualMidiDeviceTable table;
  table.Inputs = {VirtualPort(QStringLiteral("In A"))};
  table.Outputs = {VirtualPort(QStringLiteral("Out A"))};
  InstallServices(std::make_unique<TCountingServices>(table));
  Out = std::make_unique<TMidiOutDeviceList>();
  Out->EnablePorts(true);
  Out->OpenEnabledDevices(nullptr);
  In = std::make_unique<TMidiInDeviceList>();
  In->EnableNonMappers(true);
  std::vector<int> thru{0};
  In->SetMidiThru(&thru, Out.get());
  TCounter counter;
  In->AddMessageReceivedEvent({&counter, &TCounter::Received});
  In->OpenEnabledDevices();
  In->StartDefaultMessages();
  // Zeroed after opening and starting, so callbacks that ran during setup are not counted.
  gCallbackAllocations = 0;
  gCallbackCalls = 0;

  TDynamicByteArray sysEx(300, 0x01);
  sysEx.front() = 0xF0;
  sysEx.back() = 0xF7;
  for (int round = 0; round < 20; ++round) {
    for (int i = 0; i < 10; ++i)
      Services->InjectShort(0, TMidiMessageRec::CreateNoteOn(uint8_t(i), 60, 1).Lng(), uint32_t(round));
    Services->InjectSysEx(0, sysEx, uint32_t(round));
    Deliver();
    In->TransferMessages();
  }
  // Each round delivers 10 note-ons and one SysEx message, so 20 × 11 = 220 messages reach the
  // counter.
  EXPECT_EQ(counter.Messages, 20 * 11);
  // QueueEntriesPerDevice + 10 messages with no TransferMessages in between overflow the queue.
  // The error is held until ShowPendingInputError shows it as one dialog.
  for (int i = 0; i < TMidiInDeviceList::QueueEntriesPerDevice + 10; ++i) // beyond the queue
    Services->InjectShort(0, TMidiMessageRec::CreateStatus(0xF8).Lng(), 1);
  Deliver();
  ShowPendingInputError();
  EXPECT_EQ(Dialogs.Shown.size(), 1);

  // Shows that enough callbacks passed through the wrapper, so the zero allocation count below is
  // meaningful.
  EXPECT_GT(gCallbackCalls.load(), 20 * 12 + TMidiInDeviceList::QueueEntriesPerDevice);
  EXPECT_EQ(gCallbackAllocations.load(), 0);
  In.reset();
}
