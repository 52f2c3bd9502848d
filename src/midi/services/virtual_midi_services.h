#pragma once

// The in-process MIDI backend: ports that exist only inside the program. It is the embedded
// default when no MIDI system is reachable, and the fake every test of the layers above runs
// against. Tests build it from their own device table, inject input and faults, and read back
// what went out of each output.
//
// Threads: like a real port, input is delivered on a thread of the backend (one per backend),
// never on the calling thread. Output completions are queued calls on the main thread.

#include "midi/services/midi_services.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace kelvaro {

// One port of the device table; used for inputs and outputs alike (inputs ignore the
// output-only fields).
struct TVirtualMidiDevice {
  QString Name;                  // cut to MidiProductNameMax characters in the caps
  bool Mapper = false;           // answers MidiMapperID and is not counted in the device count
  uint16_t ManufacturerID = 0;
  uint16_t ProductID = 0;
  uint32_t DriverVersion = 0x0100;
  uint32_t Support = 0;
  // Outputs only.
  uint16_t Technology = MidiTechPort;
  uint16_t Voices = 0;
  uint16_t Notes = 0;
  uint16_t ChannelMask = 0xFFFF;
  QString FeedsInput;            // name of the input everything sent here arrives at; empty: discarded
  bool NeverCompletes = false;   // long messages stay pending, so OutClose fails

  // Faults: the result the operation answers with on this device (MidiNoError: it works).
  TMidiResult CapsResult = MidiNoError;
  TMidiResult OpenResult = MidiNoError;
  TMidiResult StartResult = MidiNoError;     // inputs
  TMidiResult ResetResult = MidiNoError;     // inputs
  TMidiResult CloseResult = MidiNoError;
  TMidiResult PrepareResult = MidiNoError;
  TMidiResult AddBufferResult = MidiNoError; // inputs
  TMidiResult UnprepareResult = MidiNoError;
  TMidiResult ShortMsgResult = MidiNoError;  // outputs
  TMidiResult LongMsgResult = MidiNoError;   // outputs
};

struct TVirtualMidiDeviceTable {
  std::vector<TVirtualMidiDevice> Inputs;
  std::vector<TVirtualMidiDevice> Outputs;
};

// "Kelvaro Loopback A" and "Kelvaro Loopback B" in both directions, each output feeding the
// input of the same name, and the discarding "Kelvaro Software Synth" output. No mapper.
TVirtualMidiDeviceTable DefaultVirtualMidiDeviceTable();

// One message that went out of an output, by a send or by thru.
struct TVirtualMidiSent {
  bool Long = false;
  uint32_t Short = 0;               // the packed short message when !Long
  std::vector<uint8_t> Bytes;       // the long message when Long
};

class TVirtualMidiServices : public TMidiServices {
public:
  TVirtualMidiServices();
  explicit TVirtualMidiServices(TVirtualMidiDeviceTable ATable);
  ~TVirtualMidiServices() override;
  TVirtualMidiServices(const TVirtualMidiServices&) = delete;
  TVirtualMidiServices& operator=(const TVirtualMidiServices&) = delete;

  // TMidiServices
  QString Name() const override;
  uint32_t TimeGetTime() override;
  TMidiResult TimeGetDevCaps(uint32_t& APeriodMin, uint32_t& APeriodMax) override;
  uint32_t InGetNumDevs() override;
  TMidiResult InGetDevCaps(uint32_t AID, TMidiInCaps& ACaps) override;
  TMidiResult InOpen(TMidiInHandle& AHandle, uint32_t AID, TMidiInCallback ACallback,
                     uintptr_t AInstance) override;
  TMidiResult InPrepareHeader(TMidiInHandle AHandle, TMidiHeader* AHeader) override;
  TMidiResult InUnprepareHeader(TMidiInHandle AHandle, TMidiHeader* AHeader) override;
  TMidiResult InAddBuffer(TMidiInHandle AHandle, TMidiHeader* AHeader) override;
  TMidiResult InStart(TMidiInHandle AHandle) override;
  TMidiResult InReset(TMidiInHandle AHandle) override;
  TMidiResult InClose(TMidiInHandle AHandle) override;
  TMidiResult InGetErrorText(TMidiResult AResult, QString& AText) override;
  uint32_t OutGetNumDevs() override;
  TMidiResult OutGetDevCaps(uint32_t AID, TMidiOutCaps& ACaps) override;
  TMidiResult OutOpen(TMidiOutHandle& AHandle, uint32_t AID, QObject* AReceiver,
                      TMidiOutDone ADone) override;
  TMidiResult OutShortMsg(TMidiOutHandle AHandle, uint32_t AMessage) override;
  TMidiResult OutPrepareHeader(TMidiOutHandle AHandle, TMidiHeader* AHeader) override;
  TMidiResult OutUnprepareHeader(TMidiOutHandle AHandle, TMidiHeader* AHeader) override;
  TMidiResult OutLongMsg(TMidiOutHandle AHandle, TMidiHeader* AHeader) override;
  TMidiResult OutClose(TMidiOutHandle AHandle) override;
  TMidiResult OutGetErrorText(TMidiResult AResult, QString& AText) override;
  TMidiResult Connect(TMidiInHandle AIn, TMidiOutHandle AOut) override;
  TMidiResult Disconnect(TMidiInHandle AIn, TMidiOutHandle AOut) override;

  // --- For tests. Devices are addressed by their identifier (0..count-1 or MidiMapperID).

  // The table entry of a device; changes (faults, mostly) count from the next call. Main thread
  // only. Raises EBug for an unknown identifier.
  TVirtualMidiDevice& InDevice(uint32_t AID);
  TVirtualMidiDevice& OutDevice(uint32_t AID);

  // Input arriving at a port. Delivered in injection order on the delivery thread, and only while
  // the input is open and started (otherwise dropped, as a port drops what nobody listens to).
  // A short message comes as MimData with AParam1 = AMessage and AParam2 = ATimeStamp.
  void InjectShort(uint32_t AInID, uint32_t AMessage, uint32_t ATimeStamp);
  // An invalid short message: MimError.
  void InjectError(uint32_t AInID, uint32_t AMessage, uint32_t ATimeStamp);
  // SysEx bytes, cut into the added buffers in order: a buffer comes back (MimLongData,
  // AParam2 = ATimeStamp) when full or when 0xF7 went into it. Bytes that find no buffer wait in
  // the input's backlog (MidiSysExBacklogSize) for the next added one; what does not fit there
  // is lost and reported with MimSysExLost.
  void InjectSysEx(uint32_t AInID, std::vector<uint8_t> ABytes, uint32_t ATimeStamp);
  // The first queued buffer comes back as MimLongError with what it holds; nothing without one.
  void InjectLongError(uint32_t AInID, uint32_t ATimeStamp);
  // Blocks until everything injected or looped back so far has been delivered and its callback
  // has returned.
  void WaitUntilDelivered();
  // SysEx bytes an input lost: its backlog was full, or it was not started.
  uint64_t LostBytes(uint32_t AInID);

  // What went out of an output since construction (or the last ClearSent), in order: the
  // newest SentKeptMessages messages at most, and no more of them than fit SentKeptBytes, so a
  // long run does not keep every message it ever sent.
  static constexpr size_t SentKeptMessages = 65536;
  static constexpr size_t SentKeptBytes = 16 << 20;
  std::vector<TVirtualMidiSent> Sent(uint32_t AOutID);
  std::vector<uint32_t> SentShort(uint32_t AOutID);
  std::vector<std::vector<uint8_t>> SentLong(uint32_t AOutID);
  void ClearSent(uint32_t AOutID);
  // Long messages of an output awaiting completion; CompletePending posts their completions
  // (used with NeverCompletes to let a stuck output finish).
  int PendingLong(uint32_t AOutID);
  void CompletePending(uint32_t AOutID);

  // Added to every TimeGetTime, so tests can put the clock just before its wrap.
  void SetClockOffset(uint32_t AOffset);

private:
  struct TInPort;
  struct TOutPort;
  struct TDelivery;

  TInPort* FindIn(TMidiInHandle AHandle);          // FLock held
  std::shared_ptr<TOutPort> FindOut(TMidiOutHandle AHandle); // FLock held
  int IndexOfIn(uint32_t AID) const;
  int IndexOfOut(uint32_t AID) const;
  void Enqueue(TDelivery ADelivery);                // FLock held
  void SendOut(TOutPort& APort, const TVirtualMidiSent& AMessage); // FLock held
  void PostCompletion(const std::shared_ptr<TOutPort>& APort, TMidiHeader* AHeader);
  void DeliveryLoop();
  void Deliver(std::unique_lock<std::mutex>& ALock, TDelivery& ADelivery);

  TVirtualMidiDeviceTable FTable;
  std::vector<uint32_t> FInIDs;  // identifier of each table entry
  std::vector<uint32_t> FOutIDs;
  std::atomic<uint32_t> FClockOffset{0};

  std::mutex FLock; // guards everything below; held for a few instructions, never over a callback
  std::condition_variable FChanged;
  std::map<TMidiInHandle, std::unique_ptr<TInPort>> FInPorts;
  std::map<TMidiOutHandle, std::shared_ptr<TOutPort>> FOutPorts;
  struct TSentLog {
    std::deque<TVirtualMidiSent> Messages;
    size_t Bytes = 0; // of the long messages kept
  };
  std::map<int, TSentLog> FSent; // by output table index
  std::map<int, uint64_t> FLost;                       // by input table index
  std::deque<TDelivery> FQueue;
  bool FBusy = false;             // the delivery thread works on an item
  TMidiInHandle FDelivering = 0; // input whose callback runs now
  bool FStopping = false;
  uintptr_t FNextHandle = 1;
  std::thread FThread;
};

} // namespace kelvaro
