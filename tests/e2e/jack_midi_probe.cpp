/*
 * Provides a JACK client for the end-to-end tests with one MIDI input and one or more outputs. Its
 * process callback copies every incoming event into fixed-size arrays and publishes each one by
 * raising FRecordCount, which the test thread reads through Received and ReceivedCount. Send works
 * the other way: it fills a ring of slots that the callback drains onto the output ports. Each
 * side has a single writing thread for its counter, with release stores paired to acquire loads,
 * so neither side takes a lock.
 */
#include "jack_midi_probe.h"

#include <jack/jack.h>
#include <jack/midiport.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <cstring>
#include <stdexcept>

namespace kelvaro::e2e {

namespace {

// Copies a null-terminated name array that JACK allocated into strings and then frees the array; a
// null array gives an empty vector.
std::vector<std::string> takeNames(const char** ANames)
{
  std::vector<std::string> names;
  for (const char** name = ANames; name && *name; ++name)
    names.emplace_back(*name);
  jack_free(ANames);
  return names;
}

} // namespace

// Opens the client without starting a JACK server. The outputs are named "out", "out2", "out3" and
// so on; with AOutPorts 3, for example, they are out, out2 and out3.
TJackMidiProbe::TJackMidiProbe(const std::string& AClientName, int AOutPorts)
{
  jack_status_t status;
  FClient = jack_client_open(AClientName.c_str(), JackNoStartServer, &status);
  if (!FClient)
    throw std::runtime_error("no JACK server (JACK_DEFAULT_SERVER names the one to use)");
  FIn = jack_port_register(FClient, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
  bool outs = true;
  for (int i = 0; i < AOutPorts; ++i) {
    const std::string name = i == 0 ? std::string("out") : "out" + std::to_string(i + 1);
    FOuts.push_back(jack_port_register(FClient, name.c_str(), JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0));
    outs = outs && FOuts.back();
  }
  // JACK needs the callback set before the client is activated.
  jack_set_process_callback(FClient, &Process, this);
  // Zero output ports also fail here. The client is closed before throwing because the destructor
  // does not run when a constructor throws.
  if (!FIn || FOuts.empty() || !outs || jack_activate(FClient) != 0) {
    jack_client_close(FClient);
    throw std::runtime_error("cannot set up the JACK client " + AClientName);
  }
}

TJackMidiProbe::~TJackMidiProbe()
{
  jack_deactivate(FClient);
  jack_client_close(FClient);
}

std::string TJackMidiProbe::ClientName() const
{
  return jack_get_client_name(FClient);
}

std::string TJackMidiProbe::InPortName() const
{
  return jack_port_name(FIn);
}

std::string TJackMidiProbe::OutPortName(int AOutPort) const
{
  return jack_port_name(FOuts.at(size_t(AOutPort)));
}

// Returns microseconds on the JACK clock, the same clock as the Time of the received events.
uint64_t TJackMidiProbe::Now() const
{
  return jack_get_time();
}

int TJackMidiProbe::Process(jack_nframes_t AFrames, void* AArg)
{
  auto* probe = static_cast<TJackMidiProbe*>(AArg);
  probe->Record(AFrames);
  probe->Write(AFrames);
  return 0;
}

// Runs on the process thread and is the only place that writes FRecordCount and FByteCount, which
// is why the relaxed load of its own count is enough.
void TJackMidiProbe::Record(jack_nframes_t AFrames)
{
  void* buffer = jack_port_get_buffer(FIn, AFrames);
  // The cycle's first frame plus each event's offset gives an absolute frame, which is then
  // converted to JACK microseconds.
  const jack_nframes_t cycleStart = jack_last_frame_time(FClient);
  const uint32_t count = jack_midi_get_event_count(buffer);
  for (uint32_t i = 0; i < count; ++i) {
    jack_midi_event_t event;
    if (jack_midi_event_get(&event, buffer, i) != 0)
      continue;
    const size_t at = FRecordCount.load(std::memory_order_relaxed);
    // An event that does not fit is dropped whole and counted rather than cut short. Comparing
    // against ByteCapacity − FByteCount avoids adding to a value that could overflow.
    if (at >= RecordCapacity || event.size > ByteCapacity - FByteCount) {
      FDropped.fetch_add(1, std::memory_order_relaxed);
      continue;
    }
    std::memcpy(&FBytes[FByteCount], event.buffer, event.size);
    FRecords[at] = TRecord{static_cast<uint32_t>(FByteCount), static_cast<uint32_t>(event.size),
                           jack_frames_to_time(FClient, cycleStart + event.time)};
    FByteCount += event.size;
    // The release store makes the copied bytes and the record visible before the count, which
    // pairs with the acquire load in Received.
    FRecordCount.store(at + 1, std::memory_order_release);
  }
}

// Handles at most 8 outputs, and Send refuses any port beyond that. Each buffer is cleared every
// cycle so that events from an earlier cycle are not written again.
void TJackMidiProbe::Write(jack_nframes_t AFrames)
{
  void* buffers[8] = {};
  const size_t outs = std::min(FOuts.size(), std::size(buffers));
  for (size_t i = 0; i < outs; ++i) {
    buffers[i] = jack_port_get_buffer(FOuts[i], AFrames);
    jack_midi_clear_buffer(buffers[i]);
  }
  size_t get = FSendGet.load(std::memory_order_relaxed);
  const size_t put = FSendPut.load(std::memory_order_acquire);
  // Everything at the cycle's first frame, in order; what does not fit waits for the next cycle.
  while (get != put) {
    const TSendSlot& slot = FSends[get % SendSlots];
    // Every queued message goes at frame 0 in queue order. When a buffer is full, the loop stops
    // and the rest stay queued for the next cycle.
    if (jack_midi_event_write(buffers[slot.Port], 0, slot.Bytes, slot.Size) != 0)
      break;
    ++get;
  }
  FSendGet.store(get, std::memory_order_release);
}

// Puts a copy of the message into the next free slot. The put and get counters only ever increase,
// so their unsigned difference stays the number of queued messages even after they wrap around.
void TJackMidiProbe::Send(const std::vector<uint8_t>& ABytes, int AOutPort)
{
  if (ABytes.empty() || ABytes.size() > SendSlotSize)
    throw std::runtime_error("a sent message must have 1 to 1024 bytes");
  if (AOutPort < 0 || size_t(AOutPort) >= std::min<size_t>(FOuts.size(), 8))
    throw std::runtime_error("no such output of the probe");
  const size_t put = FSendPut.load(std::memory_order_relaxed);
  // A full queue throws rather than overwriting a slot the process thread has not written yet.
  if (put - FSendGet.load(std::memory_order_acquire) >= SendSlots)
    throw std::runtime_error("the send queue is full");
  TSendSlot& slot = FSends[put % SendSlots];
  std::memcpy(slot.Bytes, ABytes.data(), ABytes.size());
  slot.Size = static_cast<uint32_t>(ABytes.size());
  slot.Port = static_cast<uint32_t>(AOutPort);
  // Publishes the slot's bytes, size and port before the callback can see the new put value.
  FSendPut.store(put + 1, std::memory_order_release);
}

size_t TJackMidiProbe::PendingSends() const
{
  return FSendPut.load(std::memory_order_relaxed) - FSendGet.load(std::memory_order_acquire);
}

// Copies the events from AFrom up to a snapshot of the count; an AFrom at or beyond the count
// gives an empty vector. Published records are never rewritten, so reading them while the callback
// runs is consistent.
std::vector<TJackMidiProbe::TEvent> TJackMidiProbe::Received(size_t AFrom) const
{
  const size_t count = FRecordCount.load(std::memory_order_acquire);
  std::vector<TEvent> events;
  for (size_t i = AFrom; i < count; ++i) {
    const TRecord& record = FRecords[i];
    events.push_back(TEvent{std::vector<uint8_t>(FBytes.begin() + record.Offset,
                                                 FBytes.begin() + record.Offset + record.Size),
                            record.Time});
  }
  return events;
}

size_t TJackMidiProbe::ReceivedCount() const
{
  return FRecordCount.load(std::memory_order_acquire);
}

uint64_t TJackMidiProbe::Dropped() const
{
  return FDropped.load(std::memory_order_relaxed);
}

// Lists only MIDI ports that match the pattern and flags.
std::vector<std::string> TJackMidiProbe::Ports(const std::string& APattern, unsigned long AFlags) const
{
  return takeNames(jack_get_ports(FClient, APattern.c_str(), JACK_DEFAULT_MIDI_TYPE, AFlags));
}

std::vector<std::string> TJackMidiProbe::Connections(const std::string& APort) const
{
  jack_port_t* port = jack_port_by_name(FClient, APort.c_str());
  if (!port)
    return {};
  return takeNames(jack_port_get_all_connections(FClient, port));
}

// An existing connection counts as success, so connecting the same pair twice returns true.
bool TJackMidiProbe::Connect(const std::string& ASource, const std::string& ADestination)
{
  const int result = jack_connect(FClient, ASource.c_str(), ADestination.c_str());
  return result == 0 || result == EEXIST;
}

// A client that JACK knows by name has a UUID; the string is freed because only its existence
// matters.
bool TJackMidiProbe::ClientExists(const std::string& AClientName) const
{
  char* uuid = jack_get_uuid_for_client_name(FClient, AClientName.c_str());
  if (!uuid)
    return false;
  jack_free(uuid);
  return true;
}

} // namespace kelvaro::e2e
