#pragma once

// A plain JACK client that plays the outside world for the integration tests: a source whose
// output port the program reads, or a sink whose input port the program writes to.
//
// Threads:
// - JACK's process thread copies what reaches the sink port into a preallocated byte ring and
//   writes queued sends to the source port: no allocation, no lock, nothing thrown. A message
//   that does not fit into this period's port buffer goes on in the next ones; a SysEx bigger
//   than a whole port buffer is cut into pieces across periods, the way a device on a slow
//   wire would send it.
// - Any other thread sends and takes what was received (each side under its own lock).
//
// Nothing is dropped silently: an event the receive ring has no room for is counted, and the
// tests expect that count to stay 0.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

typedef struct _jack_client jack_client_t;
typedef struct _jack_port jack_port_t;
typedef uint32_t jack_nframes_t;

namespace kelvaro::testing {

class TJackTestClient {
public:
  using TBytes = std::vector<uint8_t>;
  enum TDirection { Sending, Receiving };

  // Bytes each ring holds, length prefixes included.
  static constexpr size_t SendRingSize = size_t(4) << 20;
  static constexpr size_t ReceiveRingSize = size_t(8) << 20;
  // Longest message other than SysEx: it must fit into one port buffer.
  static constexpr size_t MaxPlainMessage = 256;

  // Opens AClientName on the default server (JACK_DEFAULT_SERVER) with one MIDI port
  // APortName, an output when ADirection is Sending, an input otherwise. Raises
  // std::runtime_error when there is no server or the name is taken.
  TJackTestClient(const std::string& AClientName, const std::string& APortName, TDirection ADirection);
  ~TJackTestClient();
  TJackTestClient(const TJackTestClient&) = delete;
  TJackTestClient& operator=(const TJackTestClient&) = delete;

  std::string PortName() const; // "client:port"
  jack_nframes_t Period() const; // frames per process cycle
  // Connects our port to (Sending) or from (Receiving) the port named AOther.
  bool Connect(const std::string& AOther);
  // Cycles the server reported as overrun since we opened. JACK loses or repeats the MIDI
  // events of a cycle that a client missed, so a test that lost data says how many there were.
  uint64_t Xruns() const;

  // Sending: queued behind everything sent before, in order. AMessages go into the queue at
  // once, so what fits into one period's buffer leaves in the same period. Waits while the queue
  // is full; raises std::runtime_error when it stays full for ten seconds, or for an empty
  // message, or one other than SysEx longer than MaxPlainMessage.
  void Send(const TBytes& AMessage);
  void SendTogether(const std::vector<TBytes>& AMessages);
  // Messages still (partly) waiting for a process cycle.
  size_t PendingSends() const;

  // Receiving: the messages that arrived so far, in order. SysEx pieces of consecutive events
  // are joined into one message; a real-time message between two pieces comes out on its own;
  // any other status ends a SysEx that is still open, and the cut-off SysEx is kept as it is.
  size_t Count();
  std::vector<TBytes> Take();
  // Events the receive ring took, pieces counted one by one.
  uint64_t ReceivedEvents() const;
  // Events (and their bytes) the receive ring had no room for.
  uint64_t DroppedEvents() const;
  uint64_t DroppedBytes() const;

private:
  static int Process(jack_nframes_t AFrames, void* AArg);
  static int Xrun(void* AArg);
  void Record(jack_nframes_t AFrames);
  void Write(jack_nframes_t AFrames);
  void Collect(); // FTakeLock held
  void Join(TBytes&& AEvent); // FTakeLock held

  jack_client_t* FClient = nullptr;
  jack_port_t* FPort = nullptr;
  TDirection FDirection;
  std::atomic<uint64_t> FXruns{0};

  // Both rings hold messages as a 4-byte length and the bytes, wrapping at the end. One
  // producer, one consumer; the free-running indices are advanced with release by their owner
  // after the bytes are written or read.
  std::unique_ptr<uint8_t[]> FRing;
  size_t FRingSize = 0;
  std::atomic<size_t> FHead{0};
  std::atomic<size_t> FTail{0};

  // Sending.
  std::mutex FSendLock; // between sending threads; never taken by the process thread
  std::atomic<size_t> FQueued{0}; // messages put
  std::atomic<size_t> FWritten{0}; // messages completely written
  size_t FPieceDone = 0; // process thread: bytes of the current message written so far

  // Receiving.
  std::atomic<uint64_t> FReceivedEvents{0};
  std::atomic<uint64_t> FDroppedEvents{0};
  std::atomic<uint64_t> FDroppedBytes{0};
  std::mutex FTakeLock; // between taking threads; never taken by the process thread
  std::vector<TBytes> FMessages;
  TBytes FOpenSysEx;
  bool FSysExOpen = false;
};

} // namespace kelvaro::testing
