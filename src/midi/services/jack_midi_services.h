#pragma once

// The JACK backend, talking to the server through libjack: one client for the whole program,
// whose process callback reads every open input, forwards thru in the same cycle and writes
// every open output.
//
// Threads:
// - JACK's process thread runs Process: constant work per event, no allocation, no lock, nothing
//   thrown. It reads the open ports through atomic slots, calls the input callback for short
//   messages, parks SysEx bytes in the input's backlog, and writes each output from two queues:
//   what the main thread sent and what thru forwarded. A message that does not fit into this
//   period's buffer goes on in the next ones; the two queues take turns only at message
//   boundaries, so messages arrive whole and each queue in its order.
// - The helper thread moves backlog bytes into the queued buffers and returns them through the
//   callback, posts output completions to the main thread, and tells open inputs when the server
//   dropped us.
// - The main thread calls the TMidiServices operations. It may wait for a cycle to pass (when a
//   port goes away); the process thread never waits for it.

#include "midi/services/midi_services.h"

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

typedef struct _jack_client jack_client_t;
typedef uint32_t jack_nframes_t;

namespace kelvaro {

// Whether the port belongs to a client named AClientName (JACK makes a taken name unique by
// appending "-NN").
bool IsOwnJackClient(const QString& APortName, const QString& AClientName);

class TJackMidiServices : public TMidiServices {
public:
  // Ports open at the same time, per direction.
  static constexpr int MaxPorts = 64;
  // Messages the main thread may have on their way to one output.
  static constexpr size_t SendQueueLength = 8192;
  // Bytes thru may hold back for one output while it is busy with a long message.
  static constexpr size_t ThruBacklogSize = 1 << 20;

  // Connects to the server (AServerName empty: the default one) and lists its MIDI ports.
  // Raises EError when no server is running. Ports of clients named AClientName are skipped.
  explicit TJackMidiServices(const QString& AClientName = QStringLiteral("Kelvaro"),
                             const QString& AServerName = QString());
  ~TJackMidiServices() override;
  TJackMidiServices(const TJackMidiServices&) = delete;
  TJackMidiServices& operator=(const TJackMidiServices&) = delete;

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

  // SysEx bytes an input lost because its backlog was full.
  uint64_t LostBytes(TMidiInHandle AHandle);
  // Bytes thru could not hold back for an output (its backlog was full).
  uint64_t ThruLostBytes(TMidiOutHandle AHandle);
  // The server shut down or dropped us; every port is gone.
  bool ServerGone() const { return FServerGone.load(std::memory_order_acquire); }

private:
  struct TPort {
    QString Name;         // as shown, at most MidiProductNameMax characters
    std::string FullName; // "client:port"
  };
  struct TInPort;
  struct TOutPort;

  std::vector<TPort> ListPorts(bool AInputs);
  TInPort* FindIn(TMidiInHandle AHandle);   // FLock held
  TOutPort* FindOut(TMidiOutHandle AHandle); // FLock held
  // Main thread: returns once no process cycle that may have seen the old slots is running.
  void WaitForCycle();
  // Main thread: until ACount process cycles have ended, for at most a second (a stopped
  // server ends none).
  void WaitForCycles(uint64_t ACount);
  // Main thread: until the send queue (and, for ALong, the completion ring) has room; false
  // after 5 seconds or when the server is gone.
  bool WaitForRoom(TOutPort& APort, bool ALong = false);
  void Signal();
  void HelperLoop();
  void PostCompletion(const std::shared_ptr<TOutPort>& APort, TMidiHeader* AHeader);

  static int Process(jack_nframes_t AFrames, void* AArg);
  static void ShutDown(int ACode, const char* AReason, void* AArg);
  void ReadInput(TInPort& APort, jack_nframes_t AFrames, uint32_t ANow);
  void WriteOutput(TOutPort& APort, jack_nframes_t AFrames);

  std::string FClientName;
  jack_client_t* FClient = nullptr;
  std::vector<TPort> FInputs;
  std::vector<TPort> FOutputs;
  double FMsPerFrame = 0;

  // Read by the process thread (seq_cst, against the main thread's clearing and WaitForCycle).
  std::atomic<TInPort*> FInSlots[MaxPorts] = {};
  std::atomic<TOutPort*> FOutSlots[MaxPorts] = {};
  std::atomic<bool> FInProcess{false};
  std::atomic<uint64_t> FCycles{0};
  std::atomic<bool> FServerGone{false};

  std::mutex FLock; // the port maps and the queued input buffers; never taken by the process thread
  std::condition_variable FChanged;
  std::map<TMidiInHandle, std::unique_ptr<TInPort>> FInPorts;
  std::map<TMidiOutHandle, std::shared_ptr<TOutPort>> FOutPorts;
  uintptr_t FNextHandle = 1;
  TMidiInHandle FDelivering = 0; // input whose callback the helper runs right now
  bool FStopping = false;
  bool FGoneTold = false; // the helper told the inputs that the server is gone
  std::atomic<uint32_t> FSignal{0};
  std::thread FHelper;
};

// The JACK backend as a TMidiServices; raises EError when no server is running.
std::unique_ptr<TMidiServices> CreateJackMidiServices();

} // namespace kelvaro
