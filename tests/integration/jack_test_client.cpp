/*
 * Moves MIDI events between one JACK port and a byte ring of length-prefixed records, with one
 * producer and one consumer. When sending, SendTogether writes records and advances FHead under
 * FSendLock, and the process thread's Write drains them from FTail into the port buffer. Write
 * uses FPieceDone to spread a SysEx across periods. When receiving, Record appends the port's
 * events at FHead, and Count or Take run Collect under FTakeLock; Collect advances FTail and hands
 * each record to Join, which reassembles SysEx pieces into FMessages. Indices run freely and are
 * reduced modulo the ring size only when bytes are copied.
 */
#include "jack_test_client.h"

#include <jack/jack.h>
#include <jack/midiport.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <utility>

namespace kelvaro::testing {

namespace {

// Writes ACount bytes at AAt modulo the ring and wraps to the start; with a ring of 8, AAt 14 and
// ACount 5, bytes go to 6..7 and then 0..2. ACount must not exceed ARingSize.
void copyIn(uint8_t* ARing, size_t ARingSize, size_t AAt, const uint8_t* AFrom, size_t ACount)
{
  const size_t at = AAt % ARingSize;
  const size_t untilEnd = std::min(ACount, ARingSize - at);
  std::memcpy(ARing + at, AFrom, untilEnd);
  std::memcpy(ARing, AFrom + untilEnd, ACount - untilEnd);
}

// Mirror of copyIn: reads ACount bytes from AAt modulo the ring, wrapping the same way.
void copyOut(const uint8_t* ARing, size_t ARingSize, size_t AAt, uint8_t* ATo, size_t ACount)
{
  const size_t at = AAt % ARingSize;
  const size_t untilEnd = std::min(ACount, ARingSize - at);
  std::memcpy(ATo, ARing + at, untilEnd);
  std::memcpy(ATo + untilEnd, ARing, ACount - untilEnd);
}

// Little-endian 4-byte prefix; the rings are at most 8 MiB, so any record length fits in these
// bytes.
void putLength(uint8_t* ARing, size_t ARingSize, size_t AAt, size_t ALength)
{
  const uint8_t length[4] = {uint8_t(ALength), uint8_t(ALength >> 8), uint8_t(ALength >> 16),
                             uint8_t(ALength >> 24)};
  copyIn(ARing, ARingSize, AAt, length, 4);
}

// Reassembles the little-endian prefix written by putLength, wrapping if it straddles the ring's
// end.
size_t getLength(const uint8_t* ARing, size_t ARingSize, size_t AAt)
{
  uint8_t length[4];
  copyOut(ARing, ARingSize, AAt, length, 4);
  return size_t(length[0]) | size_t(length[1]) << 8 | size_t(length[2]) << 16 | size_t(length[3]) << 24;
}

} // namespace

TJackTestClient::TJackTestClient(const std::string& AClientName, const std::string& APortName,
                                 TDirection ADirection)
    : FDirection(ADirection)
{
  // The tests find the program's device by this exact name: no "-01" suffix from JACK.
  jack_status_t status;
  // With JackNoStartServer the open fails when no server runs, instead of launching one.
  FClient = jack_client_open(AClientName.c_str(), jack_options_t(JackNoStartServer | JackUseExactName), &status);
  if (!FClient)
    throw std::runtime_error("cannot open the JACK client " + AClientName +
                             " (no server, or the name is taken; JACK_DEFAULT_SERVER names the server)");
  // Only one direction's traffic ever uses this ring, so its size follows ADirection.
  FRingSize = ADirection == Sending ? SendRingSize : ReceiveRingSize;
  // Zeroed, so that the process thread never meets a page it touches first.
  FRing = std::make_unique<uint8_t[]>(FRingSize);
  FPort = jack_port_register(FClient, APortName.c_str(), JACK_DEFAULT_MIDI_TYPE,
                             ADirection == Sending ? JackPortIsOutput : JackPortIsInput, 0);
  // Both callbacks must be set before jack_activate. On any failure the client is closed here,
  // because a constructor that throws never runs the destructor.
  if (!FPort || jack_set_process_callback(FClient, &Process, this) != 0 ||
      jack_set_xrun_callback(FClient, &Xrun, this) != 0 || jack_activate(FClient) != 0) {
    jack_client_close(FClient);
    throw std::runtime_error("cannot set up the JACK client " + AClientName);
  }
}

TJackTestClient::~TJackTestClient()
{
  // Deactivating first stops Process calls before the client and its port go away.
  jack_deactivate(FClient);
  jack_client_close(FClient);
}

std::string TJackTestClient::PortName() const
{
  return jack_port_name(FPort);
}

jack_nframes_t TJackTestClient::Period() const
{
  return jack_get_buffer_size(FClient);
}

bool TJackTestClient::Connect(const std::string& AOther)
{
  const std::string own = PortName();
  const int result = FDirection == Sending ? jack_connect(FClient, own.c_str(), AOther.c_str())
                                           : jack_connect(FClient, AOther.c_str(), own.c_str());
  // EEXIST counts as success, so connecting an already connected pair is not reported as a
  // failure.
  return result == 0 || result == EEXIST;
}

uint64_t TJackTestClient::Xruns() const
{
  return FXruns.load(std::memory_order_relaxed);
}

int TJackTestClient::Xrun(void* AArg)
{
  // Runs on a JACK thread; relaxed order suffices for a counter read on its own.
  static_cast<TJackTestClient*>(AArg)->FXruns.fetch_add(1, std::memory_order_relaxed);
  return 0;
}

// --- The process thread ---

int TJackTestClient::Process(jack_nframes_t AFrames, void* AArg)
{
  auto* client = static_cast<TJackTestClient*>(AArg);
  if (client->FDirection == Sending)
    client->Write(AFrames);
  else
    client->Record(AFrames);
  return 0;
}

void TJackTestClient::Record(jack_nframes_t AFrames)
{
  void* buffer = jack_port_get_buffer(FPort, AFrames);
  const uint32_t count = jack_midi_get_event_count(buffer);
  size_t head = FHead.load(std::memory_order_relaxed);
  for (uint32_t i = 0; i < count; ++i) {
    jack_midi_event_t event;
    if (jack_midi_event_get(&event, buffer, i) != 0 || event.size == 0)
      continue;
    // Free space is the ring size minus (head - tail); unsigned wraparound keeps that difference
    // right once the indices overflow. An event needs its size plus 4 prefix bytes, so a 7-byte
    // event needs 11 free bytes or is counted as dropped.
    if (FRingSize - (head - FTail.load(std::memory_order_acquire)) < event.size + 4) {
      FDroppedEvents.fetch_add(1, std::memory_order_relaxed);
      FDroppedBytes.fetch_add(event.size, std::memory_order_relaxed);
      continue;
    }
    putLength(FRing.get(), FRingSize, head, event.size);
    copyIn(FRing.get(), FRingSize, head + 4, event.buffer, event.size);
    head += event.size + 4;
    FReceivedEvents.fetch_add(1, std::memory_order_relaxed);
  }
  // One release store per period publishes every event copied above to Collect.
  FHead.store(head, std::memory_order_release);
}

void TJackTestClient::Write(jack_nframes_t AFrames)
{
  void* buffer = jack_port_get_buffer(FPort, AFrames);
  jack_midi_clear_buffer(buffer);
  size_t tail = FTail.load(std::memory_order_relaxed);
  // Acquire pairs with the release in SendTogether, so the record bytes up to head are visible.
  const size_t head = FHead.load(std::memory_order_acquire);
  size_t written = 0;
  // All at the period's first frame, in order, as long as the port buffer takes them.
  while (tail != head) {
    const size_t size = getLength(FRing.get(), FRingSize, tail);
    // The byte after the prefix is always the message's first byte, even while a piece is in
    // progress, so a SysEx is recognised on every period.
    const bool sysEx = FRing[(tail + 4) % FRingSize] == 0xF0;
    const size_t room = jack_midi_max_event_size(buffer);
    const size_t remaining = size - FPieceDone;
    // Only SysEx may be cut; anything else waits for a period with room for all of it.
    const size_t piece = sysEx ? std::min(remaining, room) : (room >= size ? size : 0);
    if (piece == 0)
      break;
    jack_midi_data_t* to = jack_midi_event_reserve(buffer, 0, piece);
    // Reserve can still fail, for example when the buffer holds no more events; the message stays
    // queued.
    if (!to)
      break;
    copyOut(FRing.get(), FRingSize, tail + 4 + FPieceDone, to, piece);
    FPieceDone += piece;
    if (FPieceDone < size)
      break; // the buffer is full; the next period goes on from here
    FPieceDone = 0;
    tail += size + 4;
    ++written;
  }
  // Releasing tail frees ring space for SendTogether; FWritten then pairs with the acquire in
  // PendingSends.
  FTail.store(tail, std::memory_order_release);
  if (written)
    FWritten.fetch_add(written, std::memory_order_release);
}

// --- Sending ---

void TJackTestClient::Send(const TBytes& AMessage)
{
  SendTogether({AMessage});
}

void TJackTestClient::SendTogether(const std::vector<TBytes>& AMessages)
{
  if (FDirection != Sending)
    throw std::runtime_error("this JACK client only receives");
  size_t needed = 0;
  for (const TBytes& message : AMessages) {
    if (message.empty() || (message.front() != 0xF0 && message.size() > MaxPlainMessage))
      throw std::runtime_error("a message must have a byte, and only SysEx may be longer than " +
                               std::to_string(MaxPlainMessage));
    needed += message.size() + 4;
  }
  // A batch larger than the whole ring could never fit, so it fails here rather than in the wait
  // below.
  if (needed > FRingSize)
    throw std::runtime_error("the messages are bigger than the send queue");
  std::lock_guard<std::mutex> lock(FSendLock);
  // Only senders store FHead and they hold FSendLock, so a relaxed load is current.
  const size_t head = FHead.load(std::memory_order_relaxed);
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Polls until Write frees enough space; without process cycles it gives up after ten seconds.
  while (FRingSize - (head - FTail.load(std::memory_order_acquire)) < needed) {
    if (std::chrono::steady_clock::now() > giveUp)
      throw std::runtime_error("the send queue stayed full: no process cycles");
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  size_t at = head;
  for (const TBytes& message : AMessages) {
    putLength(FRing.get(), FRingSize, at, message.size());
    copyIn(FRing.get(), FRingSize, at + 4, message.data(), message.size());
    at += message.size() + 4;
  }
  // Counted before they are published, so that PendingSends never goes below 0.
  FQueued.fetch_add(AMessages.size(), std::memory_order_relaxed);
  // Release publishes all records of the batch together, so Write never sees part of a
  // SendTogether.
  FHead.store(at, std::memory_order_release);
}

size_t TJackTestClient::PendingSends() const
{
  const size_t written = FWritten.load(std::memory_order_acquire);
  return FQueued.load(std::memory_order_relaxed) - written;
}

// --- Receiving ---

size_t TJackTestClient::Count()
{
  std::lock_guard<std::mutex> lock(FTakeLock);
  Collect();
  return FMessages.size();
}

std::vector<TJackTestClient::TBytes> TJackTestClient::Take()
{
  std::lock_guard<std::mutex> lock(FTakeLock);
  Collect();
  // Leaves FMessages empty, so each message is returned by only one Take.
  return std::exchange(FMessages, {});
}

uint64_t TJackTestClient::ReceivedEvents() const
{
  return FReceivedEvents.load(std::memory_order_relaxed);
}

uint64_t TJackTestClient::DroppedEvents() const
{
  return FDroppedEvents.load(std::memory_order_relaxed);
}

uint64_t TJackTestClient::DroppedBytes() const
{
  return FDroppedBytes.load(std::memory_order_relaxed);
}

void TJackTestClient::Collect()
{
  size_t tail = FTail.load(std::memory_order_relaxed);
  const size_t head = FHead.load(std::memory_order_acquire);
  while (tail != head) {
    // Record never stores empty events, so every record here has at least one byte, which Join
    // relies on.
    TBytes event(getLength(FRing.get(), FRingSize, tail));
    copyOut(FRing.get(), FRingSize, tail + 4, event.data(), event.size());
    tail += event.size() + 4;
    // Storing tail after each record lets Record reuse the space while the rest is still being
    // collected.
    FTail.store(tail, std::memory_order_release);
    Join(std::move(event));
  }
}

// Example: events F0 01 02, then F8, then 03 F7 give F8 alone first, then one message F0 01 02 03
// F7. An event starting with a status byte from 0x80 to 0xF6 closes the open SysEx as it is, then
// is handled below.
void TJackTestClient::Join(TBytes&& AEvent)
{
  const uint8_t first = AEvent.front();
  if (FSysExOpen) {
    if (first < 0x80 || first == 0xF7) {
      FOpenSysEx.insert(FOpenSysEx.end(), AEvent.begin(), AEvent.end());
      if (AEvent.back() == 0xF7) {
        FMessages.push_back(std::exchange(FOpenSysEx, {}));
        FSysExOpen = false;
      }
      return;
    }
    if (first >= 0xF8) {
      FMessages.push_back(std::move(AEvent));
      return;
    }
    FMessages.push_back(std::exchange(FOpenSysEx, {}));
    FSysExOpen = false;
  }
  // An F0 event that ends in F7 is a whole message; otherwise it opens a SysEx that later events
  // continue.
  if (first == 0xF0 && AEvent.back() != 0xF7) {
    FOpenSysEx = std::move(AEvent);
    FSysExOpen = true;
    return;
  }
  FMessages.push_back(std::move(AEvent));
}

} // namespace kelvaro::testing
