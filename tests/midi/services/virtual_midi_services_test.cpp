/*
 * Tests the in-memory MIDI services model: its device table and mapper, error texts and wrapping
 * clock, injected faults, handle and header states, input delivery, output loopback, completions
 * and thru routing. Input is fed with the Inject calls and handed to the callback on a delivery
 * thread; WaitUntilDelivered lets the test wait for that delivery before it checks. Output
 * completions are queued Qt calls that run only while the test processes events, which is why a
 * QCoreApplication must exist. Each input callback records into the TRecorder whose address is
 * passed as the instance value at open.
 */
#include "midi/services/virtual_midi_services.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

using namespace kelvaro;

namespace {

using Bytes = std::vector<uint8_t>;

// Completions are queued calls; the tests run them by processing events.
QCoreApplication& App()
{
  // The statics create the application once, on first use, and every fixture reuses it.
  // QCoreApplication needs argc and argv to stay valid for its whole lifetime.
  static int argc = 1;
  static char name[] = "kelvaro_midi_services_tests";
  static char* argv[] = {name, nullptr};
  static QCoreApplication app(argc, argv);
  return app;
}

// What the input callback saw, one entry per call.
struct TCall {
  TMidiInHandle Handle;
  uint32_t Message;
  // Param1 is the short message or error value, or for long messages the header's address.
  uintptr_t Param1;
  // Param2 is the timestamp in milliseconds since the input was started.
  uintptr_t Param2;
  // The thread lets tests check that input callbacks run off the test thread and that completions
  // run on it.
  std::thread::id Thread;
  Bytes Recorded; // a returned buffer's bytes at callback time
  // A copy of the header flags as they were when the callback ran.
  uint32_t Flags = 0;
};

// The delivery thread appends calls while the test thread takes them, so Calls is guarded by Lock.
// The two atomics let the callback count calls made after close without taking the lock.
struct TRecorder {
  std::mutex Lock;
  std::vector<TCall> Calls;
  std::atomic<bool> Closed{false};
  std::atomic<int> CallsAfterClose{0};

  std::vector<TCall> Take()
  {
    std::lock_guard<std::mutex> lock(Lock);
    // Swapping in an empty vector means each Take returns only the calls made since the previous
    // one.
    return std::exchange(Calls, {});
  }
};

void RecordCall(TMidiInHandle AHandle, uint32_t AMessage, uintptr_t AInstance, uintptr_t AParam1,
                uintptr_t AParam2)
{
  // The instance value is the TRecorder address the test gave to InOpen.
  auto* recorder = reinterpret_cast<TRecorder*>(AInstance);
  if (recorder->Closed)
    ++recorder->CallsAfterClose;
  TCall call{AHandle, AMessage, AParam1, AParam2, std::this_thread::get_id(), {}, 0};
  // For long data and long errors Param1 is a header. Its recorded bytes are copied at callback
  // time, because tests compare what the buffer held when it was returned.
  if (AMessage == MimLongData || AMessage == MimLongError) {
    const auto* header = reinterpret_cast<const TMidiHeader*>(AParam1);
    call.Recorded.assign(header->Data, header->Data + header->BytesRecorded);
    call.Flags = header->Flags;
  }
  std::lock_guard<std::mutex> lock(recorder->Lock);
  recorder->Calls.push_back(std::move(call));
}

// A 256-byte input buffer as the device model lends it.
struct TBuffer {
  // Header.Data points at this object's own array, and its length is 256. That is why a 300-byte
  // SysEx fills one buffer with 256 bytes and the next with 44.
  uint8_t Data[256] = {};
  TMidiHeader Header;
  TBuffer()
  {
    Header.Data = Data;
    Header.BufferLength = sizeof(Data);
  }
};

// The message is ASize bytes of AFill, framed by the SysEx start byte 0xF0 and end byte 0xF7.
// ASize must be at least 2 for both marks to stay; with 1 the single byte ends as 0xF7.
Bytes SysEx(size_t ASize, uint8_t AFill = 0x11)
{
  Bytes bytes(ASize, AFill);
  bytes.front() = 0xF0;
  bytes.back() = 0xF7;
  return bytes;
}

// All other fields keep their defaults, so the device answers MidiNoError to everything. AMapper
// marks the one entry reached through MidiMapperID.
TVirtualMidiDevice Device(const QString& AName, bool AMapper = false)
{
  TVirtualMidiDevice device;
  device.Name = AName;
  device.Mapper = AMapper;
  return device;
}

class VirtualMidiServicesTest : public ::testing::Test {
protected:
  // The shared application is created on first use, so processEvents in the tests has one to work
  // with.
  VirtualMidiServicesTest() { App(); }

  // Opens input AID with the recorder, prepares and adds ABuffers, starts it.
  TMidiInHandle OpenStarted(uint32_t AID, std::vector<TBuffer>& ABuffers)
  {
    // EXPECT is used rather than ASSERT because ASSERT cannot return a value here. Buffers are
    // added in vector order, which is the order in which input fills them.
    TMidiInHandle handle = 0;
    EXPECT_EQ(Services.InOpen(handle, AID, &RecordCall, reinterpret_cast<uintptr_t>(&Recorder)), MidiNoError);
    for (TBuffer& buffer : ABuffers) {
      EXPECT_EQ(Services.InPrepareHeader(handle, &buffer.Header), MidiNoError);
      EXPECT_EQ(Services.InAddBuffer(handle, &buffer.Header), MidiNoError);
    }
    EXPECT_EQ(Services.InStart(handle), MidiNoError);
    return handle;
  }

  // The order matters. Reset returns the queued buffers; without it, unprepare and close both
  // answer MidiErrorStillPlaying.
  void ResetAndClose(TMidiInHandle AHandle, std::vector<TBuffer>& ABuffers)
  {
    ASSERT_EQ(Services.InReset(AHandle), MidiNoError);
    for (TBuffer& buffer : ABuffers)
      ASSERT_EQ(Services.InUnprepareHeader(AHandle, &buffer.Header), MidiNoError);
    ASSERT_EQ(Services.InClose(AHandle), MidiNoError);
  }

  // Default construction uses the default table of two loopback inputs and three outputs.
  TVirtualMidiServices Services;
  TRecorder Recorder;
};

// A loopback has the same id as input and as output; the synthesizer exists only as output 2.
constexpr uint32_t LoopbackA = 0;
constexpr uint32_t LoopbackB = 1;
constexpr uint32_t SoftwareSynth = 2;

} // namespace

// ---------------------------------------------------------------- devices

TEST_F(VirtualMidiServicesTest, DefaultTableHasTwoLoopbacksAndADiscardingSynth)
{
  EXPECT_EQ(Services.Name(), QStringLiteral("virtual"));
  ASSERT_EQ(Services.InGetNumDevs(), 2u);
  ASSERT_EQ(Services.OutGetNumDevs(), 3u);
  const QStringList names = {QStringLiteral("Kelvaro Loopback A"), QStringLiteral("Kelvaro Loopback B"),
                             QStringLiteral("Kelvaro Software Synth")};
  // All three outputs are checked, but only ids 0 and 1 also exist as inputs.
  for (uint32_t id = 0; id < 3; ++id) {
    TMidiOutCaps caps;
    ASSERT_EQ(Services.OutGetDevCaps(id, caps), MidiNoError);
    EXPECT_EQ(caps.ProductName, names[id]);
    EXPECT_EQ(caps.Technology, id == SoftwareSynth ? MidiTechSoftwareSynth : MidiTechPort);
    if (id < 2) {
      TMidiInCaps inCaps;
      ASSERT_EQ(Services.InGetDevCaps(id, inCaps), MidiNoError);
      EXPECT_EQ(inCaps.ProductName, names[id]);
    }
  }
  TMidiInCaps inCaps;
  TMidiOutCaps outCaps;
  // The default table has no mapper, so MidiMapperID is refused just like ids past the end.
  EXPECT_EQ(Services.InGetDevCaps(MidiMapperID, inCaps), MidiErrorBadDeviceID);
  EXPECT_EQ(Services.OutGetDevCaps(MidiMapperID, outCaps), MidiErrorBadDeviceID);
  EXPECT_EQ(Services.InGetDevCaps(2, inCaps), MidiErrorBadDeviceID);
  EXPECT_EQ(Services.OutGetDevCaps(3, outCaps), MidiErrorBadDeviceID);
}

// Mapper entries are left out of the counts and the numbering, so the synthesizer becomes output 1
// and the mapper is reached only through MidiMapperID.
TEST(VirtualMidiServices, MapperAnswersItsIdentifierAndIsNotCounted)
{
  TVirtualMidiDeviceTable table;
  table.Outputs.push_back(Device(QStringLiteral("Port one")));
  TVirtualMidiDevice mapper = Device(QStringLiteral("Mapper"), true);
  mapper.Technology = MidiTechMapper;
  table.Outputs.push_back(mapper);
  TVirtualMidiDevice synth = Device(QStringLiteral("A synthesizer with a name longer than 31 characters"));
  // Each of these fields should reach the capabilities unchanged.
  synth.ManufacturerID = 65;
  synth.ProductID = 7;
  synth.DriverVersion = 0x0302;
  synth.Technology = 0;
  synth.Voices = 24;
  synth.Notes = 48;
  synth.ChannelMask = 0x0207;
  synth.Support = MidiCapsCache | MidiCapsVolume;
  table.Outputs.push_back(synth);
  table.Inputs.push_back(Device(QStringLiteral("Input mapper"), true));
  table.Inputs.push_back(Device(QStringLiteral("In")));
  TVirtualMidiServices services(table);

  EXPECT_EQ(services.OutGetNumDevs(), 2u);
  EXPECT_EQ(services.InGetNumDevs(), 1u);
  TMidiOutCaps caps;
  ASSERT_EQ(services.OutGetDevCaps(MidiMapperID, caps), MidiNoError);
  EXPECT_EQ(caps.ProductName, QStringLiteral("Mapper"));
  EXPECT_EQ(caps.Technology, MidiTechMapper);
  ASSERT_EQ(services.OutGetDevCaps(0, caps), MidiNoError);
  EXPECT_EQ(caps.ProductName, QStringLiteral("Port one"));
  ASSERT_EQ(services.OutGetDevCaps(1, caps), MidiNoError);
  // The product name is cut to MidiProductNameMax characters: the first 31 characters of the name
  // end at "longe".
  EXPECT_EQ(caps.ProductName, QStringLiteral("A synthesizer with a name longe"));
  EXPECT_EQ(caps.ProductName.size(), MidiProductNameMax);
  EXPECT_EQ(caps.ManufacturerID, 65);
  EXPECT_EQ(caps.ProductID, 7);
  EXPECT_EQ(caps.DriverVersion, 0x0302u);
  EXPECT_EQ(caps.Technology, 0);
  EXPECT_EQ(caps.Voices, 24);
  EXPECT_EQ(caps.Notes, 48);
  EXPECT_EQ(caps.ChannelMask, 0x0207);
  EXPECT_EQ(caps.Support, MidiCapsCache | MidiCapsVolume);
  TMidiInCaps inCaps;
  ASSERT_EQ(services.InGetDevCaps(MidiMapperID, inCaps), MidiNoError);
  EXPECT_EQ(inCaps.ProductName, QStringLiteral("Input mapper"));
  ASSERT_EQ(services.InGetDevCaps(0, inCaps), MidiNoError);
  EXPECT_EQ(inCaps.ProductName, QStringLiteral("In"));

  // The mapper opens like any device.
  TMidiOutHandle handle = 0;
  ASSERT_EQ(services.OutOpen(handle, MidiMapperID, nullptr, {}), MidiNoError);
  EXPECT_EQ(services.OutShortMsg(handle, 0x007F3C90), MidiNoError);
  // Sent messages are recorded under the id used to open the device, here MidiMapperID.
  EXPECT_EQ(services.SentShort(MidiMapperID), std::vector<uint32_t>{0x007F3C90});
  EXPECT_EQ(services.OutClose(handle), MidiNoError);
}

TEST(VirtualMidiServices, TwoMappersInATableAreABug)
{
  TVirtualMidiDeviceTable table;
  table.Inputs = {Device(QStringLiteral("a"), true), Device(QStringLiteral("b"), true)};
  // Two inputs marked as mapper make construction throw, since MidiMapperID could only reach one
  // of them.
  EXPECT_ANY_THROW(TVirtualMidiServices{table});
}

TEST_F(VirtualMidiServicesTest, ErrorTextsAndClock)
{
  QString text;
  EXPECT_EQ(Services.InGetErrorText(MidiErrorStillPlaying, text), MidiNoError);
  EXPECT_EQ(text, QStringLiteral("Buffers are still queued on the device."));
  EXPECT_EQ(Services.OutGetErrorText(MidiErrorNoDevice, text), MidiNoError);
  EXPECT_EQ(text, QStringLiteral("The port is no longer present."));
  // 12345 is no known result code, so the error text lookup itself fails.
  EXPECT_EQ(Services.OutGetErrorText(12345, text), MidiErrorBadErrorNumber);

  uint32_t periodMin = 0;
  uint32_t periodMax = 0;
  EXPECT_EQ(Services.TimeGetDevCaps(periodMin, periodMax), MidiNoError);
  EXPECT_EQ(periodMin, 1u);
  EXPECT_EQ(periodMax, 1000000u);

  // The clock is a wrapping 32-bit counter: put it just before the wrap and watch it pass.
  Services.SetClockOffset(0);
  const uint32_t base = Services.TimeGetTime();
  Services.SetClockOffset(0xFFFFFFFFu - base - 1);
  const uint32_t before = Services.TimeGetTime();
  EXPECT_GE(before, 0xFFFFFF00u);
  uint32_t after = before;
  // The loop spins until the reading drops, which is the wrap. Unsigned subtraction gives the time
  // elapsed across the wrap, for example before 0xFFFFFFFE and after 3 give 5.
  while (after >= before)
    after = Services.TimeGetTime();
  EXPECT_LT(after, 1000u);
  EXPECT_LT(static_cast<uint32_t>(after - before), 1000u);
}

// ---------------------------------------------------------------- faults

TEST(VirtualMidiServices, InjectedFaultsAnswerTheirResult)
{
  struct TCase {
    const char* Operation;
    TMidiResult TVirtualMidiDevice::*Fault;
  };
  // For each case a fresh table has only device 1 faulted, so device 0 must run the whole sequence
  // cleanly and device 1 must stop at the named step.
  const TCase cases[] = {
      {"caps", &TVirtualMidiDevice::CapsResult},         {"open", &TVirtualMidiDevice::OpenResult},
      {"prepare", &TVirtualMidiDevice::PrepareResult},   {"add", &TVirtualMidiDevice::AddBufferResult},
      {"start", &TVirtualMidiDevice::StartResult},       {"reset", &TVirtualMidiDevice::ResetResult},
      {"unprepare", &TVirtualMidiDevice::UnprepareResult}, {"close", &TVirtualMidiDevice::CloseResult},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Operation);
    TVirtualMidiDeviceTable table;
    table.Inputs = {Device(QStringLiteral("good")), Device(QStringLiteral("bad"))};
    table.Inputs[1].*c.Fault = MidiErrorNotReady;
    TVirtualMidiServices services(table);
    TRecorder recorder;
    const auto instance = reinterpret_cast<uintptr_t>(&recorder);

    // The whole sequence on a device; the first failing step's result is returned.
    auto run = [&](uint32_t AID) -> std::pair<std::string, TMidiResult> {
      TMidiInCaps caps;
      TMidiResult result = services.InGetDevCaps(AID, caps);
      if (result != MidiNoError)
        return {"caps", result};
      TMidiInHandle handle = 0;
      if ((result = services.InOpen(handle, AID, &RecordCall, instance)) != MidiNoError) {
        // A failed open leaves the handle at 0.
        EXPECT_EQ(handle, 0u);
        return {"open", result};
      }
      TBuffer buffer;
      std::pair<std::string, TMidiResult> failed{"", MidiNoError};
      // Only the first failure is kept. Returning success lets the && chain stop after a failed
      // prepare, add or start, while reset and unprepare still run to clean up.
      auto step = [&](const char* AName, TMidiResult AResult) {
        if (failed.second == MidiNoError && AResult != MidiNoError)
          failed = {AName, AResult};
        return AResult == MidiNoError;
      };
      step("prepare", services.InPrepareHeader(handle, &buffer.Header)) &&
          step("add", services.InAddBuffer(handle, &buffer.Header)) && step("start", services.InStart(handle));
      // Closing as the device model does: reset, unprepare, close.
      step("reset", services.InReset(handle));
      step("unprepare", services.InUnprepareHeader(handle, &buffer.Header));
      // When a reset fault leaves the buffer queued, close is skipped, so a handle whose buffer is
      // still lent is never closed.
      if (!(buffer.Header.Flags & MidiHeaderInQueue))
        step("close", services.InClose(handle));
      return failed;
    };
    EXPECT_EQ(run(0), (std::pair<std::string, TMidiResult>{"", MidiNoError}));
    EXPECT_EQ(run(1), (std::pair<std::string, TMidiResult>{c.Operation, MidiErrorNotReady}));
  }
}

TEST(VirtualMidiServices, OutputFaultsAnswerTheirResult)
{
  TVirtualMidiDeviceTable table;
  table.Outputs = {Device(QStringLiteral("no open")), Device(QStringLiteral("no send")),
                   Device(QStringLiteral("no close"))};
  table.Outputs[0].OpenResult = MidiErrorAllocated;
  table.Outputs[1].ShortMsgResult = MidiErrorNotReady;
  table.Outputs[1].LongMsgResult = MidiErrorNoMemory;
  table.Outputs[1].PrepareResult = MidiErrorInvalidFlag;
  table.Outputs[2].CloseResult = MidiErrorHandleBusy;
  TVirtualMidiServices services(table);
  TMidiOutHandle handle = 0;
  EXPECT_EQ(services.OutOpen(handle, 0, nullptr, {}), MidiErrorAllocated);
  // A refused open leaves the handle at 0.
  EXPECT_EQ(handle, 0u);

  ASSERT_EQ(services.OutOpen(handle, 1, nullptr, {}), MidiNoError);
  EXPECT_EQ(services.OutShortMsg(handle, 0x90), MidiErrorNotReady);
  Bytes message = SysEx(4);
  TMidiHeader header;
  header.Data = message.data();
  header.BufferLength = static_cast<uint32_t>(message.size());
  EXPECT_EQ(services.OutPrepareHeader(handle, &header), MidiErrorInvalidFlag);
  services.OutDevice(1).PrepareResult = MidiNoError; // faults can change between calls
  ASSERT_EQ(services.OutPrepareHeader(handle, &header), MidiNoError);
  // A refused long send neither queues the header nor records the message.
  EXPECT_EQ(services.OutLongMsg(handle, &header), MidiErrorNoMemory);
  EXPECT_FALSE(header.Flags & MidiHeaderInQueue);
  EXPECT_TRUE(services.Sent(1).empty());
  EXPECT_EQ(services.OutUnprepareHeader(handle, &header), MidiNoError);
  EXPECT_EQ(services.OutClose(handle), MidiNoError);

  ASSERT_EQ(services.OutOpen(handle, 2, nullptr, {}), MidiNoError);
  // A close fault leaves the handle open, so the second close, once the fault is cleared, still
  // finds it.
  EXPECT_EQ(services.OutClose(handle), MidiErrorHandleBusy);
  services.OutDevice(2).CloseResult = MidiNoError;
  EXPECT_EQ(services.OutClose(handle), MidiNoError);
}

TEST_F(VirtualMidiServicesTest, HandlesAndHeadersAreChecked)
{
  TMidiInHandle in = 0;
  ASSERT_EQ(Services.InOpen(in, LoopbackA, &RecordCall, reinterpret_cast<uintptr_t>(&Recorder)), MidiNoError);
  TMidiInHandle second = 0;
  // An input opens once at a time, and id 7 is past the two inputs.
  EXPECT_EQ(Services.InOpen(second, LoopbackA, &RecordCall, 0), MidiErrorAllocated);
  EXPECT_EQ(Services.InOpen(second, 7, &RecordCall, 0), MidiErrorBadDeviceID);

  TBuffer buffer;
  // A header must be prepared before it can be added, and a null header is refused outright.
  EXPECT_EQ(Services.InAddBuffer(in, &buffer.Header), MidiErrorUnprepared);
  EXPECT_EQ(Services.InPrepareHeader(in, nullptr), MidiErrorInvalidParameter);
  ASSERT_EQ(Services.InPrepareHeader(in, &buffer.Header), MidiNoError);
  EXPECT_EQ(buffer.Header.Flags, MidiHeaderPrepared);
  // Adding a header clears BytesRecorded, here from 99 to 0, and marks the header as queued.
  buffer.Header.BytesRecorded = 99;
  ASSERT_EQ(Services.InAddBuffer(in, &buffer.Header), MidiNoError);
  EXPECT_EQ(buffer.Header.BytesRecorded, 0u);
  EXPECT_EQ(buffer.Header.Flags, MidiHeaderPrepared | MidiHeaderInQueue);
  // A queued header can be neither added again nor unprepared, and the handle cannot close while
  // it is queued.
  EXPECT_EQ(Services.InAddBuffer(in, &buffer.Header), MidiErrorStillPlaying);
  EXPECT_EQ(Services.InUnprepareHeader(in, &buffer.Header), MidiErrorStillPlaying);
  EXPECT_EQ(Services.InClose(in), MidiErrorStillPlaying);

  ASSERT_EQ(Services.InReset(in), MidiNoError);
  // Reset hands the buffer back, which clears the queued flag and sets done.
  EXPECT_EQ(buffer.Header.Flags, MidiHeaderPrepared | MidiHeaderDone);
  EXPECT_EQ(Services.InUnprepareHeader(in, &buffer.Header), MidiNoError);
  EXPECT_EQ(Services.InClose(in), MidiNoError);
  // After close the handle is rejected by every call, including output calls that are given its
  // value.
  EXPECT_EQ(Services.InStart(in), MidiErrorInvalidHandle);
  EXPECT_EQ(Services.InClose(in), MidiErrorInvalidHandle);
  EXPECT_EQ(Services.OutShortMsg(in, 0x90), MidiErrorInvalidHandle);

  // Once closed it opens again.
  ASSERT_EQ(Services.InOpen(second, LoopbackA, &RecordCall, 0), MidiNoError);
  EXPECT_EQ(Services.InClose(second), MidiNoError);
}

// ---------------------------------------------------------------- input

TEST_F(VirtualMidiServicesTest, ShortMessagesArriveOnTheDeliveryThreadInOrderOnlyWhileStarted)
{
  TMidiInHandle in = 0;
  ASSERT_EQ(Services.InOpen(in, LoopbackB, &RecordCall, reinterpret_cast<uintptr_t>(&Recorder)), MidiNoError);
  // Until InStart, injected input is dropped. Waiting for delivery here makes sure the drop
  // happened before the start, not after it.
  Services.InjectShort(LoopbackB, 0x00403C90, 1); // not started yet: dropped
  Services.WaitUntilDelivered();
  ASSERT_EQ(Services.InStart(in), MidiNoError);
  for (uint32_t i = 0; i < 100; ++i)
    Services.InjectShort(LoopbackB, 0x00400090 | (i << 8), 1000 + i);
  Services.InjectError(LoopbackB, 0x00000012, 2000);
  // Input A is not open, so this message reaches nobody; only the 100 short messages and the one
  // error are counted.
  Services.InjectShort(LoopbackA, 0x000000F8, 5); // another input, not open
  Services.WaitUntilDelivered();

  const std::vector<TCall> calls = Recorder.Take();
  ASSERT_EQ(calls.size(), 101u);
  for (uint32_t i = 0; i < 100; ++i) {
    EXPECT_EQ(calls[i].Handle, in);
    EXPECT_EQ(calls[i].Message, MimData);
    EXPECT_EQ(calls[i].Param1, 0x00400090u | (i << 8));
    EXPECT_EQ(calls[i].Param2, 1000u + i);
  }
  EXPECT_EQ(calls[100].Message, MimError);
  EXPECT_EQ(calls[100].Param1, 0x12u);
  // Every callback ran on the delivery thread, never on the test's own thread.
  for (const TCall& call : calls)
    EXPECT_NE(call.Thread, std::this_thread::get_id());

  ASSERT_EQ(Services.InReset(in), MidiNoError);
  // After reset the input is stopped, so this injection is dropped as well.
  Services.InjectShort(LoopbackB, 0x00403C80, 3); // stopped: dropped
  Services.WaitUntilDelivered();
  EXPECT_TRUE(Recorder.Take().empty());
  ASSERT_EQ(Services.InClose(in), MidiNoError);
}

TEST_F(VirtualMidiServicesTest, SysExIsCutIntoTheAddedBuffersInOrder)
{
  std::vector<TBuffer> buffers(3);
  const TMidiInHandle in = OpenStarted(LoopbackA, buffers);
  Bytes message = SysEx(300);
  // The inner bytes follow the position modulo 128. Each chunk's bytes can then be told apart, and
  // none of them reaches 0x80.
  for (size_t i = 1; i + 1 < message.size(); ++i)
    message[i] = static_cast<uint8_t>(i & 0x7F);
  Services.InjectSysEx(LoopbackA, message, 42);
  // Each message starts in a fresh buffer. The 10-byte one goes to buffer 2 because buffer 1 was
  // handed back when the 300-byte message ended with its 0xF7.
  Services.InjectSysEx(LoopbackA, SysEx(10, 0x22), 43); // ends early at F7
  Services.WaitUntilDelivered();

  const std::vector<TCall> calls = Recorder.Take();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].Param1, reinterpret_cast<uintptr_t>(&buffers[0].Header));
  EXPECT_EQ(calls[0].Recorded, Bytes(message.begin(), message.begin() + 256));
  EXPECT_EQ(calls[0].Param2, 42u);
  EXPECT_EQ(calls[1].Param1, reinterpret_cast<uintptr_t>(&buffers[1].Header));
  EXPECT_EQ(calls[1].Recorded, Bytes(message.begin() + 256, message.end()));
  EXPECT_EQ(calls[2].Param1, reinterpret_cast<uintptr_t>(&buffers[2].Header));
  EXPECT_EQ(calls[2].Recorded, SysEx(10, 0x22));
  EXPECT_EQ(calls[2].Param2, 43u);
  for (const TCall& call : calls) {
    EXPECT_EQ(call.Message, MimLongData);
    EXPECT_EQ(call.Flags, MidiHeaderPrepared | MidiHeaderDone);
    EXPECT_NE(call.Thread, std::this_thread::get_id());
  }
  // LostBytes counts only bytes that were dropped; so far none were.
  EXPECT_EQ(Services.LostBytes(LoopbackA), 0u);

  // No buffer queued: the bytes wait, and the next added buffers get them before what follows.
  Services.InjectSysEx(LoopbackA, SysEx(20), 44);
  Services.InjectSysEx(LoopbackA, {0xF0, 0x02, 0xF7}, 45);
  Services.WaitUntilDelivered();
  EXPECT_TRUE(Recorder.Take().empty());
  // Each added buffer takes the next waiting message. The 20-byte and 3-byte messages go to one
  // buffer each, since a buffer is handed back at its 0xF7.
  ASSERT_EQ(Services.InAddBuffer(in, &buffers[0].Header), MidiNoError);
  Services.WaitUntilDelivered();
  ASSERT_EQ(Services.InAddBuffer(in, &buffers[1].Header), MidiNoError);
  Services.WaitUntilDelivered();
  const std::vector<TCall> later = Recorder.Take();
  ASSERT_EQ(later.size(), 2u);
  EXPECT_EQ(later[0].Recorded, SysEx(20));
  EXPECT_EQ(later[1].Recorded, (Bytes{0xF0, 0x02, 0xF7}));
  EXPECT_EQ(Services.LostBytes(LoopbackA), 0u);
  ResetAndClose(in, buffers);
}

// Only what does not fit into the backlog is lost; the loss is reported once while it lasts,
// and a reset empties the backlog.
TEST_F(VirtualMidiServicesTest, FullBacklogLosesBytesAndSaysSoOnce)
{
  std::vector<TBuffer> buffers(1);
  const TMidiInHandle in = OpenStarted(LoopbackA, buffers);
  // With one 256-byte buffer, 256 bytes are delivered, MidiSysExBacklogSize bytes wait in the
  // backlog and 10 are lost. The following 5-byte message is lost too, but without a second
  // report, which makes 15 lost bytes in all.
  Services.InjectSysEx(LoopbackA, SysEx(MidiSysExBacklogSize + 256 + 10), 1); // 10 bytes too many
  Services.InjectSysEx(LoopbackA, SysEx(5), 2);                              // all lost
  Services.WaitUntilDelivered();
  std::vector<TCall> calls = Recorder.Take();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].Message, MimLongData);
  EXPECT_EQ(calls[1].Message, MimSysExLost);
  EXPECT_EQ(calls[1].Param1, 10u);
  EXPECT_EQ(Services.LostBytes(LoopbackA), 15u);

  ASSERT_EQ(Services.InReset(in), MidiNoError);
  // The calls the reset produced are discarded.
  Recorder.Take();
  ASSERT_EQ(Services.InStart(in), MidiNoError);
  // The only buffer was handed back and not added again. Every byte therefore goes to the now
  // empty backlog, and the one that does not fit is reported as a new loss.
  Services.InjectSysEx(LoopbackA, SysEx(MidiSysExBacklogSize + 1), 3); // a new loss: said again
  Services.WaitUntilDelivered();
  calls = Recorder.Take();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].Message, MimSysExLost);
  EXPECT_EQ(calls[0].Param1, 1u);
  ResetAndClose(in, buffers);
}

TEST_F(VirtualMidiServicesTest, LongErrorAndResetReturnBuffersWithWhatTheyHold)
{
  std::vector<TBuffer> buffers(4);
  const TMidiInHandle in = OpenStarted(LoopbackA, buffers);
  // With no 0xF7 the bytes stay in buffer 0, and nothing is delivered until the long error hands
  // that buffer back with timestamp 8.
  Services.InjectSysEx(LoopbackA, {0xF0, 0x41, 0x10}, 7); // no F7 yet: stays in the buffer
  Services.InjectLongError(LoopbackA, 8);
  // This fragment goes into buffer 1 and stays there, unfinished.
  Services.InjectSysEx(LoopbackA, {0xF0, 0x43}, 9);
  Services.WaitUntilDelivered();
  std::vector<TCall> calls = Recorder.Take();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].Message, MimLongError);
  EXPECT_EQ(calls[0].Param1, reinterpret_cast<uintptr_t>(&buffers[0].Header));
  EXPECT_EQ(calls[0].Recorded, (Bytes{0xF0, 0x41, 0x10}));
  EXPECT_EQ(calls[0].Param2, 8u);

  // Reset hands back every queued buffer, the partly filled one first, before it returns.
  ASSERT_EQ(Services.InReset(in), MidiNoError);
  // These callbacks ran on the delivery thread, yet InReset waited for them, so Take finds all
  // three at once: buffer 1 with its two bytes, then buffers 2 and 3 empty.
  calls = Recorder.Take();
  ASSERT_EQ(calls.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(calls[i].Message, MimLongData);
    EXPECT_EQ(calls[i].Param1, reinterpret_cast<uintptr_t>(&buffers[i + 1].Header));
    EXPECT_NE(calls[i].Thread, std::this_thread::get_id());
    EXPECT_FALSE(buffers[i + 1].Header.Flags & MidiHeaderInQueue);
  }
  EXPECT_EQ(calls[0].Recorded, (Bytes{0xF0, 0x43}));
  EXPECT_TRUE(calls[1].Recorded.empty());
  // All four buffers are unprepared, including buffer 0, which the long error returned earlier.
  for (TBuffer& buffer : buffers)
    ASSERT_EQ(Services.InUnprepareHeader(in, &buffer.Header), MidiNoError);
  ASSERT_EQ(Services.InClose(in), MidiNoError);
}

TEST_F(VirtualMidiServicesTest, NoCallbackRunsOnceCloseReturned)
{
  std::vector<TBuffer> none;
  const TMidiInHandle in = OpenStarted(LoopbackA, none);
  // Timestamps count from 0, so each delivered call can be matched to its injection.
  for (uint32_t i = 0; i < 2000; ++i)
    Services.InjectShort(LoopbackA, 0x90, i);
  ASSERT_EQ(Services.InClose(in), MidiNoError); // started, but no buffers: allowed
  // The flag is set only after InClose returned, so any callback that counts it ran too late.
  Recorder.Closed = true;
  Services.InjectShort(LoopbackA, 0x90, 0);
  Services.WaitUntilDelivered();
  EXPECT_EQ(Recorder.CallsAfterClose, 0);
  // Whatever was delivered before the close came in order.
  const std::vector<TCall> calls = Recorder.Take();
  // Param2 running 0, 1, 2 and so on means the delivered calls are an unbroken prefix of the
  // injections.
  for (size_t i = 0; i < calls.size(); ++i)
    EXPECT_EQ(calls[i].Param2, i);
}

// ---------------------------------------------------------------- output

TEST_F(VirtualMidiServicesTest, LoopbackCarriesShortAndLongMessagesToTheInputOfTheSameName)
{
  std::vector<TBuffer> buffers(2);
  const TMidiInHandle in = OpenStarted(LoopbackA, buffers);
  TMidiOutHandle outA = 0;
  TMidiOutHandle outB = 0;
  ASSERT_EQ(Services.OutOpen(outA, LoopbackA, nullptr, {}), MidiNoError);
  ASSERT_EQ(Services.OutOpen(outB, LoopbackB, nullptr, {}), MidiNoError);
  EXPECT_EQ(Services.OutShortMsg(outA, 0x00643C90), MidiNoError);
  // Output B feeds input B, which is not open, so its message is only recorded as sent.
  EXPECT_EQ(Services.OutShortMsg(outB, 0x00643D90), MidiNoError); // B feeds input B: not open
  Bytes message = SysEx(5, 0x33);
  TMidiHeader header;
  header.Data = message.data();
  header.BufferLength = static_cast<uint32_t>(message.size());
  ASSERT_EQ(Services.OutPrepareHeader(outA, &header), MidiNoError);
  ASSERT_EQ(Services.OutLongMsg(outA, &header), MidiNoError);
  // A long send leaves the header queued until its completion runs, and sending the same header
  // meanwhile is refused.
  EXPECT_EQ(header.Flags, MidiHeaderPrepared | MidiHeaderInQueue);
  EXPECT_EQ(Services.OutLongMsg(outA, &header), MidiErrorStillPlaying);
  Services.WaitUntilDelivered();

  const std::vector<TCall> calls = Recorder.Take();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].Message, MimData);
  EXPECT_EQ(calls[0].Param1, 0x00643C90u);
  EXPECT_EQ(calls[1].Message, MimLongData);
  EXPECT_EQ(calls[1].Recorded, message);
  for (const TCall& call : calls)
    EXPECT_LT(call.Param2, 60000u); // ms since InStart, not the raw clock
  EXPECT_EQ(Services.SentShort(LoopbackA), std::vector<uint32_t>{0x00643C90});
  EXPECT_EQ(Services.SentLong(LoopbackA), std::vector<Bytes>{message});
  EXPECT_EQ(Services.SentShort(LoopbackB), std::vector<uint32_t>{0x00643D90});

  // The bytes have already reached the input, but the header is only marked done once its
  // completion runs during processEvents.
  QCoreApplication::processEvents();
  EXPECT_EQ(header.Flags, MidiHeaderPrepared | MidiHeaderDone);
  EXPECT_EQ(Services.OutUnprepareHeader(outA, &header), MidiNoError);
  EXPECT_EQ(Services.OutClose(outA), MidiNoError);
  EXPECT_EQ(Services.OutClose(outB), MidiNoError);
  ResetAndClose(in, buffers);
}

TEST_F(VirtualMidiServicesTest, LoopbackTimeStampsSurviveTheClockWrap)
{
  Services.SetClockOffset(0);
  // This puts the clock two milliseconds before the wrap, so InStart happens before the wrap and
  // the send happens after it.
  Services.SetClockOffset(0xFFFFFFFFu - Services.TimeGetTime() - 2);
  std::vector<TBuffer> none;
  const TMidiInHandle in = OpenStarted(LoopbackA, none);
  TMidiOutHandle out = 0;
  ASSERT_EQ(Services.OutOpen(out, LoopbackA, nullptr, {}), MidiNoError);
  // The loop spins until the reading falls below 0x80000000, which means the counter has wrapped.
  while (Services.TimeGetTime() > 0x80000000u) {
  } // past the wrap
  ASSERT_EQ(Services.OutShortMsg(out, 0xF8), MidiNoError);
  Services.WaitUntilDelivered();
  const std::vector<TCall> calls = Recorder.Take();
  ASSERT_EQ(calls.size(), 1u);
  // A timestamp taken across the wrap must still be small, not a value near 2^32.
  EXPECT_LT(calls[0].Param2, 60000u);
  EXPECT_EQ(Services.OutClose(out), MidiNoError);
  ASSERT_EQ(Services.InClose(in), MidiNoError);
}

TEST_F(VirtualMidiServicesTest, CompletionsArriveOnTheMainThreadInSendOrder)
{
  QObject receiver;
  std::vector<std::pair<TMidiOutHandle, TMidiHeader*>> done;
  std::vector<std::thread::id> threads;
  TMidiOutHandle out = 0;
  ASSERT_EQ(Services.OutOpen(out, SoftwareSynth, &receiver,
                             [&](TMidiOutHandle AHandle, TMidiHeader* AHeader) {
                               done.emplace_back(AHandle, AHeader);
                               threads.push_back(std::this_thread::get_id());
                             }),
            MidiNoError);
  std::vector<Bytes> messages = {SysEx(3, 1), SysEx(400, 2), SysEx(5, 3)};
  std::vector<TMidiHeader> headers(3);
  for (size_t i = 0; i < 3; ++i) {
    headers[i].Data = messages[i].data();
    headers[i].BufferLength = static_cast<uint32_t>(messages[i].size());
    ASSERT_EQ(Services.OutPrepareHeader(out, &headers[i]), MidiNoError);
    ASSERT_EQ(Services.OutLongMsg(out, &headers[i]), MidiNoError);
  }
  // Completions are never called from inside OutLongMsg. They wait, counted by PendingLong, and
  // until then close and unprepare are refused.
  EXPECT_TRUE(done.empty()); // queued, never called from inside the send
  EXPECT_EQ(Services.PendingLong(SoftwareSynth), 3);
  EXPECT_EQ(Services.OutClose(out), MidiErrorStillPlaying);
  EXPECT_EQ(Services.OutUnprepareHeader(out, &headers[0]), MidiErrorStillPlaying);

  // processEvents runs the queued completions on this thread, in the order of sending.
  QCoreApplication::processEvents();
  ASSERT_EQ(done.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(done[i].first, out);
    EXPECT_EQ(done[i].second, &headers[i]);
    EXPECT_EQ(threads[i], std::this_thread::get_id());
    EXPECT_EQ(headers[i].Flags, MidiHeaderPrepared | MidiHeaderDone);
    EXPECT_EQ(Services.OutUnprepareHeader(out, &headers[i]), MidiNoError);
  }
  // The 400-byte message is recorded whole; output does not cut long messages.
  EXPECT_EQ(Services.SentLong(SoftwareSynth), messages);
  EXPECT_EQ(Services.PendingLong(SoftwareSynth), 0);
  EXPECT_EQ(Services.OutClose(out), MidiNoError);
}

TEST_F(VirtualMidiServicesTest, AnOutputKeepsOnlyItsNewestSentMessages)
{
  // A long run must not keep every message it sent: the newest ones by count, then by bytes.
  TMidiOutHandle out = 0;
  ASSERT_EQ(Services.OutOpen(out, SoftwareSynth, nullptr, {}), MidiNoError);
  const size_t count = TVirtualMidiServices::SentKeptMessages + 100;
  for (size_t i = 0; i < count; ++i)
    ASSERT_EQ(Services.OutShortMsg(out, 0x90 | uint32_t(i % 128) << 8 | uint32_t(i / 128 % 128) << 16), MidiNoError);
  std::vector<uint32_t> sent = Services.SentShort(SoftwareSynth);
  ASSERT_EQ(sent.size(), TVirtualMidiServices::SentKeptMessages);
  EXPECT_EQ(sent.front(), 0x90 | uint32_t(100 % 128) << 8 | uint32_t(100 / 128 % 128) << 16);
  EXPECT_EQ(sent.back(), 0x90 | uint32_t((count - 1) % 128) << 8 | uint32_t((count - 1) / 128 % 128) << 16);

  // The short history is emptied so the long-message check below starts from nothing.
  Services.ClearSent(SoftwareSynth);
  std::vector<Bytes> messages;
  std::vector<TMidiHeader> headers(300);
  for (size_t i = 0; i < headers.size(); ++i)
    messages.push_back(SysEx(65536, uint8_t(i % 128)));
  for (size_t i = 0; i < headers.size(); ++i) {
    headers[i].Data = messages[i].data();
    headers[i].BufferLength = uint32_t(messages[i].size());
    ASSERT_EQ(Services.OutPrepareHeader(out, &headers[i]), MidiNoError);
    ASSERT_EQ(Services.OutLongMsg(out, &headers[i]), MidiNoError);
  }
  QCoreApplication::processEvents();
  const std::vector<Bytes> kept = Services.SentLong(SoftwareSynth);
  // Every message is 65536 bytes, so the byte limit keeps SentKeptBytes / 65536 of the newest,
  // with the last message sent at the end.
  EXPECT_EQ(kept.size(), TVirtualMidiServices::SentKeptBytes / 65536);
  ASSERT_FALSE(kept.empty());
  EXPECT_EQ(kept.back(), messages.back());
  for (TMidiHeader& header : headers)
    EXPECT_EQ(Services.OutUnprepareHeader(out, &header), MidiNoError);
  EXPECT_EQ(Services.OutClose(out), MidiNoError);
}

TEST_F(VirtualMidiServicesTest, NeverCompletingOutputCannotClose)
{
  // With NeverCompletes set, a long send stays pending however often events are processed, and
  // close is refused until CompletePending releases it.
  Services.OutDevice(LoopbackB).NeverCompletes = true;
  int completions = 0;
  TMidiOutHandle out = 0;
  ASSERT_EQ(Services.OutOpen(out, LoopbackB, nullptr, [&](TMidiOutHandle, TMidiHeader*) { ++completions; }),
            MidiNoError);
  Bytes message = SysEx(8);
  TMidiHeader header;
  header.Data = message.data();
  header.BufferLength = static_cast<uint32_t>(message.size());
  ASSERT_EQ(Services.OutPrepareHeader(out, &header), MidiNoError);
  ASSERT_EQ(Services.OutLongMsg(out, &header), MidiNoError);
  QCoreApplication::processEvents();
  EXPECT_EQ(completions, 0);
  EXPECT_EQ(Services.OutClose(out), MidiErrorStillPlaying);

  Services.CompletePending(LoopbackB);
  QCoreApplication::processEvents();
  EXPECT_EQ(completions, 1);
  EXPECT_EQ(Services.OutUnprepareHeader(out, &header), MidiNoError);
  EXPECT_EQ(Services.OutClose(out), MidiNoError);
}

// The receiver only names the main thread: a completion must release its buffer anyway.
TEST_F(VirtualMidiServicesTest, CompletionStillArrivesWhenTheReceiverIsGone)
{
  auto receiver = std::make_unique<QObject>();
  int completions = 0;
  TMidiOutHandle out = 0;
  ASSERT_EQ(Services.OutOpen(out, SoftwareSynth, receiver.get(),
                             [&](TMidiOutHandle, TMidiHeader*) { ++completions; }),
            MidiNoError);
  Bytes message = SysEx(8);
  TMidiHeader header;
  header.Data = message.data();
  header.BufferLength = static_cast<uint32_t>(message.size());
  ASSERT_EQ(Services.OutPrepareHeader(out, &header), MidiNoError);
  ASSERT_EQ(Services.OutLongMsg(out, &header), MidiNoError);
  // The receiver is destroyed before events are processed. The completion still runs and the
  // pending count drops to zero.
  receiver.reset();
  QCoreApplication::processEvents();
  EXPECT_EQ(completions, 1);
  EXPECT_EQ(Services.PendingLong(SoftwareSynth), 0);
  EXPECT_EQ(Services.OutUnprepareHeader(out, &header), MidiNoError);
  EXPECT_EQ(Services.OutClose(out), MidiNoError);
}

// ---------------------------------------------------------------- thru

TEST_F(VirtualMidiServicesTest, ThruForwardsInputToTheOutput)
{
  std::vector<TBuffer> buffers(2);
  const TMidiInHandle inA = OpenStarted(LoopbackA, buffers);
  TRecorder recorderB;
  TMidiInHandle inB = 0;
  ASSERT_EQ(Services.InOpen(inB, LoopbackB, &RecordCall, reinterpret_cast<uintptr_t>(&recorderB)), MidiNoError);
  ASSERT_EQ(Services.InStart(inB), MidiNoError);
  TMidiOutHandle synth = 0;
  TMidiOutHandle outB = 0;
  ASSERT_EQ(Services.OutOpen(synth, SoftwareSynth, nullptr, {}), MidiNoError);
  ASSERT_EQ(Services.OutOpen(outB, LoopbackB, nullptr, {}), MidiNoError);

  // Connecting the same pair again is accepted. A different output for the same input answers
  // MidiErrorNotReady, and an unknown handle answers MidiErrorInvalidHandle.
  ASSERT_EQ(Services.Connect(inA, synth), MidiNoError);
  EXPECT_EQ(Services.Connect(inA, synth), MidiNoError);
  EXPECT_EQ(Services.Connect(inA, outB), MidiErrorNotReady);
  EXPECT_EQ(Services.Connect(inA, 9999), MidiErrorInvalidHandle);
  Services.InjectShort(LoopbackA, 0x00403C90, 1);
  Services.InjectSysEx(LoopbackA, SysEx(6), 2);
  Services.WaitUntilDelivered();
  // Both the short message and the SysEx forwarded to the synthesizer are counted in one Sent
  // history.
  ASSERT_EQ(Services.Sent(SoftwareSynth).size(), 2u);
  EXPECT_EQ(Services.SentShort(SoftwareSynth), std::vector<uint32_t>{0x00403C90});
  EXPECT_EQ(Services.SentLong(SoftwareSynth), std::vector<Bytes>{SysEx(6)});
  EXPECT_EQ(Recorder.Take().size(), 2u); // the input still gets everything

  // Rerouted to Loopback B, thru output feeds input B.
  ASSERT_EQ(Services.Disconnect(inA, synth), MidiNoError);
  // Disconnecting a pair that is not connected answers MidiErrorInvalidParameter.
  EXPECT_EQ(Services.Disconnect(inA, synth), MidiErrorInvalidParameter);
  ASSERT_EQ(Services.Connect(inA, outB), MidiNoError);
  Services.InjectShort(LoopbackA, 0x00403D90, 3);
  Services.WaitUntilDelivered();
  // The synthesizer still holds only its earlier message. The new one went to output B, and
  // loopback carried it on to input B.
  EXPECT_EQ(Services.SentShort(SoftwareSynth).size(), 1u);
  EXPECT_EQ(Services.SentShort(LoopbackB), std::vector<uint32_t>{0x00403D90});
  const std::vector<TCall> atB = recorderB.Take();
  ASSERT_EQ(atB.size(), 1u);
  EXPECT_EQ(atB[0].Param1, 0x00403D90u);

  // Closing the thru output ends the routing.
  ASSERT_EQ(Services.OutClose(outB), MidiNoError);
  Services.InjectShort(LoopbackA, 0x00403E90, 4);
  Services.WaitUntilDelivered();
  // After output B closed, the thru injection no longer reaches it.
  EXPECT_EQ(Services.SentShort(LoopbackB).size(), 1u);

  EXPECT_EQ(Services.OutClose(synth), MidiNoError);
  ASSERT_EQ(Services.InClose(inB), MidiNoError);
  ResetAndClose(inA, buffers);
}
