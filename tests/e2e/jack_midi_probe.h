#pragma once

// The tests' own JACK client: "<client>:in" records every MIDI event that reaches it with its
// JACK time, "<client>:out" sends what the test hands it ("out2", "out3", ... when the test asks
// for more outputs). The program under test sees them as output and input devices of the server.
//
// Threads: JACK's process thread copies events into preallocated storage and takes queued sends
// (no allocation, no lock); everything else runs on the test's thread.

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

typedef struct _jack_client jack_client_t;
typedef struct _jack_port jack_port_t;
typedef uint32_t jack_nframes_t;

namespace kelvaro::e2e {

class TJackMidiProbe {
public:
  struct TEvent {
    std::vector<uint8_t> Bytes;
    uint64_t Time = 0; // microseconds on JACK's clock (Now)
  };

  // Opens the client on the default server (JACK_DEFAULT_SERVER); JACK may add a suffix to a
  // taken name. Raises std::runtime_error when no server runs.
  explicit TJackMidiProbe(const std::string& AClientName, int AOutPorts = 1);
  ~TJackMidiProbe();
  TJackMidiProbe(const TJackMidiProbe&) = delete;
  TJackMidiProbe& operator=(const TJackMidiProbe&) = delete;

  std::string ClientName() const;
  std::string InPortName() const;  // "client:in"
  std::string OutPortName(int AOutPort = 0) const; // "client:out", then "client:out2", ...

  uint64_t Now() const;

  // Queued for the next process cycles, in order, from output AOutPort. Raises
  // std::runtime_error when the queue is full, the message longer than a slot or the port unknown.
  void Send(const std::vector<uint8_t>& ABytes, int AOutPort = 0);
  // Sends still waiting for a process cycle.
  size_t PendingSends() const;

  // Everything recorded so far, in arrival order, from the AFrom-th event on.
  std::vector<TEvent> Received(size_t AFrom = 0) const;
  size_t ReceivedCount() const;
  // Events that found no room in the recording storage.
  uint64_t Dropped() const;

  // Server-wide look-ups and connections, as jack_lsp and jack_connect do them.
  // Full names of the MIDI ports matching the regular expression APattern with all of AFlags.
  std::vector<std::string> Ports(const std::string& APattern, unsigned long AFlags) const;
  std::vector<std::string> Connections(const std::string& APort) const;
  bool Connect(const std::string& ASource, const std::string& ADestination);
  bool ClientExists(const std::string& AClientName) const;

private:
  static constexpr size_t RecordCapacity = 16384;
  static constexpr size_t ByteCapacity = 1 << 20;
  static constexpr size_t SendSlots = 256;
  static constexpr size_t SendSlotSize = 1024;

  struct TRecord {
    uint32_t Offset = 0; // in FBytes
    uint32_t Size = 0;
    uint64_t Time = 0;
  };
  struct TSendSlot {
    uint32_t Size = 0;
    uint32_t Port = 0;
    uint8_t Bytes[SendSlotSize];
  };

  static int Process(jack_nframes_t AFrames, void* AArg);
  void Record(jack_nframes_t AFrames);
  void Write(jack_nframes_t AFrames);

  jack_client_t* FClient = nullptr;
  jack_port_t* FIn = nullptr;
  std::vector<jack_port_t*> FOuts;

  // Written by the process thread; FRecordCount published with release after the record and
  // its bytes are complete.
  std::vector<TRecord> FRecords = std::vector<TRecord>(RecordCapacity);
  std::vector<uint8_t> FBytes = std::vector<uint8_t>(ByteCapacity);
  size_t FByteCount = 0; // process thread only
  std::atomic<size_t> FRecordCount{0};
  std::atomic<uint64_t> FDropped{0};

  // One producer (the test), one consumer (the process thread); each index is advanced with
  // release by its owner after the slot is written or read.
  std::vector<TSendSlot> FSends = std::vector<TSendSlot>(SendSlots);
  std::atomic<size_t> FSendPut{0};
  std::atomic<size_t> FSendGet{0};
};

} // namespace kelvaro::e2e
