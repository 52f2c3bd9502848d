#pragma once

// The ALSA backend: RtMidi over the ALSA sequencer. (JACK has a backend of its own,
// jack_midi_services.h; TRtMidiApi::Jack remains for the port names only.)
//
// Ports are listed once, at construction, under names that survive a restart (ALSA's client and
// port numbers are dropped). Every open port is a client of its own on the MIDI system.
//
// Threads: RtMidi calls the input path on ALSA's input thread; short messages reach the callback
// from there. SysEx bytes are parked in a preallocated backlog per input and moved into the
// queued buffers by the backend's filler thread, which also returns the buffers through the callback; so a message bigger than the
// queued buffers survives as long as the main thread adds buffers again in time.

#include "midi/services/midi_services.h"

#include <QPointer>
#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class RtMidi;
class RtMidiIn;
class RtMidiOut;

namespace kelvaro {

enum class TRtMidiApi { Alsa, Jack };

// A port's name as RtMidi gives it, without ALSA's volatile client and port numbers.
QString RtMidiStablePortName(TRtMidiApi AApi, const std::string& ARtMidiName);
// Whether the port belongs to a client named AClientName (JACK makes a taken name unique by
// appending "-NN").
bool IsOwnRtMidiClient(const QString& AStablePortName, const QString& AClientName);

class TRtMidiServices : public TMidiServices {
public:
  // Lists the ports. Raises EError when there is no ALSA sequencer, EBug for TRtMidiApi::Jack.
  // AClientName names our clients; ports of clients so named are skipped.
  explicit TRtMidiServices(TRtMidiApi AApi, const QString& AClientName = QStringLiteral("Kelvaro"));
  ~TRtMidiServices() override;
  TRtMidiServices(const TRtMidiServices&) = delete;
  TRtMidiServices& operator=(const TRtMidiServices&) = delete;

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

  // Bytes of SysEx an input lost because its backlog was full.
  uint64_t LostBytes(TMidiInHandle AHandle);


private:
  struct TPort {
    QString Name;              // as shown, at most MidiProductNameMax characters
    std::string StableName;    // whole name without volatile numbers, for finding it again
    int Rank = 0;              // among ports of the same stable name
  };
  struct TInPort;
  struct TOutPort;

  std::vector<TPort> ListPorts(bool AInputs);
  int FindRtPort(const TPort& APort, RtMidi& ARtMidi); // -1 when it is gone
  TInPort* FindIn(TMidiInHandle AHandle);   // FLock held
  TOutPort* FindOut(TMidiOutHandle AHandle); // FLock held
  TMidiResult Send(TOutPort& APort, const uint8_t* ABytes, size_t ASize);
  void PostCompletion(TOutPort& APort, TMidiHeader* AHeader);
  void Signal();
  void FillerLoop();
  static void InputCallback(double ADelta, std::vector<unsigned char>* AMessage, void* AUser);

  TRtMidiApi FApi;
  std::string FClientName;
  std::vector<TPort> FInputs;
  std::vector<TPort> FOutputs;

  std::mutex FLock; // guards the port maps and the queued buffers; never taken by RtMidi's threads
  std::condition_variable FChanged;
  std::map<TMidiInHandle, std::unique_ptr<TInPort>> FInPorts;
  std::map<TMidiOutHandle, std::shared_ptr<TOutPort>> FOutPorts;
  uintptr_t FNextHandle = 1;
  TMidiInHandle FDelivering = 0; // input whose buffers the filler returns right now
  bool FStopping = false;
  std::atomic<uint32_t> FSignal{0}; // bumped to wake the filler
  std::thread FFiller;
};

} // namespace kelvaro
