#pragma once

// The MIDI layer: everything the program needs from the system's MIDI ports, with one contract
// for every backend. Devices are numbered 0..count-1 per direction; the identifier MidiMapperID
// asks for the mapper, which a backend may or may not offer. Every operation answers with a
// result code (MidiNoError = success) instead of raising, like the system services it replaces.
//
// Threads: all operations are called on the main thread. The input callback runs on a thread of
// the backend, never on the main thread. Output completions are delivered on the main thread as
// queued calls to the receiver given at open, in the order the messages were sent.

#include <QObject>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace kelvaro {

using TMidiResult = uint32_t;

// Result codes. The numbers follow the system services the program was first written for, so
// texts and logs read the same everywhere.
enum : TMidiResult {
  MidiNoError = 0,
  MidiErrorUnspecified = 1,
  MidiErrorBadDeviceID = 2,
  MidiErrorNotEnabled = 3,
  MidiErrorAllocated = 4,        // device already in use
  MidiErrorInvalidHandle = 5,
  MidiErrorNoDriver = 6,
  MidiErrorNoMemory = 7,
  MidiErrorNotSupported = 8,
  MidiErrorBadErrorNumber = 9,   // asked for the text of an unknown code
  MidiErrorInvalidFlag = 10,
  MidiErrorInvalidParameter = 11,
  MidiErrorHandleBusy = 12,
  MidiErrorUnprepared = 64,      // header not prepared
  MidiErrorStillPlaying = 65,    // buffers still queued
  MidiErrorNoMap = 66,
  MidiErrorNotReady = 67,        // hardware busy
  MidiErrorNoDevice = 68,        // port vanished
  MidiErrorInvalidSetup = 69,
  MidiErrorBadOpenMode = 70,
  MidiErrorDontContinue = 71,
};

constexpr uint32_t MidiMapperID = 0xFFFFFFFF;
constexpr int MidiProductNameMax = 31; // characters kept of a product name

struct TMidiInCaps {
  uint16_t ManufacturerID = 0;
  uint16_t ProductID = 0;
  uint32_t DriverVersion = 0; // major in the high byte of the low word, minor in the low byte
  QString ProductName;        // at most MidiProductNameMax characters
  uint32_t Support = 0;
};

// Technology values of TMidiOutCaps.
enum : uint16_t {
  MidiTechPort = 1,
  MidiTechSynth = 2,
  MidiTechSquareWave = 3,
  MidiTechFMSynth = 4,
  MidiTechMapper = 5,
  MidiTechWavetable = 6,
  MidiTechSoftwareSynth = 7,
};

// Support flags of TMidiOutCaps.
enum : uint32_t {
  MidiCapsVolume = 1,
  MidiCapsLRVolume = 2,
  MidiCapsCache = 4,
  MidiCapsStream = 8,
};

struct TMidiOutCaps {
  uint16_t ManufacturerID = 0;
  uint16_t ProductID = 0;
  uint32_t DriverVersion = 0;
  QString ProductName;
  uint16_t Technology = MidiTechPort;
  uint16_t Voices = 0;
  uint16_t Notes = 0;
  uint16_t ChannelMask = 0xFFFF; // bit n: channel n+1 in use
  uint32_t Support = 0;
};

// A data buffer lent to the layer. Input: 256-byte buffers the layer fills with SysEx bytes and
// returns through the callback. Output: one whole SysEx message, untouched until completion.
struct TMidiHeader {
  uint8_t* Data = nullptr;
  uint32_t BufferLength = 0;
  uint32_t BytesRecorded = 0;
  uintptr_t User = 0;      // the caller's, never touched by the layer
  uint32_t Flags = 0;      // MidiHeader* flags; the layer maintains them
};

enum : uint32_t {
  MidiHeaderDone = 1,
  MidiHeaderPrepared = 2,
  MidiHeaderInQueue = 4,
};

// Opaque open-port handles; 0 is "none".
using TMidiInHandle = uintptr_t;
using TMidiOutHandle = uintptr_t;

// Messages passed to the input callback.
enum : uint32_t {
  MimOpen = 0x3C1,
  MimClose = 0x3C2,
  MimData = 0x3C3,      // AParam1: packed short message (TMidiMessageRec::Lng), AParam2: ms since start
  MimLongData = 0x3C4,  // AParam1: the TMidiHeader*, AParam2: ms since start
  MimError = 0x3C5,     // invalid short message
  MimLongError = 0x3C6, // AParam1: the TMidiHeader* of a buffer returned incomplete or damaged
  // This layer's own: SysEx bytes were lost because the input's backlog was full (AParam1: how
  // many so far). Sent once when the losing starts, again only after a SysEx fitted whole.
  MimSysExLost = 0x3F0,
  // This layer's own: the MIDI system dropped the port (server gone, client thrown out). No
  // input arrives any more; reset and close still work.
  MimPortGone = 0x3F1,
  // This layer's own: MIDI thru lost bytes of what reached this input (the thru output's
  // backlog was full, or it refused the message; AParam1: the bytes of that message). Sent once
  // when the losing starts, again only after a message went through whole.
  MimThruLost = 0x3F2,
};

// SysEx bytes one input holds back while no buffer is queued: what the device has not yet
// given back waits here, so a burst bigger than its buffers arrives whole.
constexpr size_t MidiSysExBacklogSize = 1 << 20;

// Runs on a backend thread. Must not block, allocate or raise. The returned buffers of one input
// (MimLongData, MimLongError) come from one thread at a time; its short messages may come from
// another.
using TMidiInCallback = void (*)(TMidiInHandle AHandle, uint32_t AMessage, uintptr_t AInstance,
                                 uintptr_t AParam1, uintptr_t AParam2);

// Runs on the main thread for every completed long output message.
using TMidiOutDone = std::function<void(TMidiOutHandle AHandle, TMidiHeader* AHeader)>;

class TMidiServices {
public:
  virtual ~TMidiServices() = default;

  // "virtual", "ALSA" or "JACK": shown to the user.
  virtual QString Name() const = 0;

  // Clock: a wrapping 32-bit millisecond counter, and the timer period range in ms.
  virtual uint32_t TimeGetTime() = 0;
  virtual TMidiResult TimeGetDevCaps(uint32_t& APeriodMin, uint32_t& APeriodMax) = 0;

  // Input.
  virtual uint32_t InGetNumDevs() = 0;
  virtual TMidiResult InGetDevCaps(uint32_t AID, TMidiInCaps& ACaps) = 0;
  virtual TMidiResult InOpen(TMidiInHandle& AHandle, uint32_t AID, TMidiInCallback ACallback,
                             uintptr_t AInstance) = 0;
  virtual TMidiResult InPrepareHeader(TMidiInHandle AHandle, TMidiHeader* AHeader) = 0;
  virtual TMidiResult InUnprepareHeader(TMidiInHandle AHandle, TMidiHeader* AHeader) = 0;
  // Queues a prepared buffer. A queued buffer comes back through the callback when full, when
  // 0xF7 arrived, or on reset; buffers are filled in the order they were added.
  virtual TMidiResult InAddBuffer(TMidiInHandle AHandle, TMidiHeader* AHeader) = 0;
  // Time stamps count milliseconds from here.
  virtual TMidiResult InStart(TMidiInHandle AHandle) = 0;
  // Stops input and returns every queued buffer through the callback before it returns. Once it
  // has returned, no callback of this input is running, and none comes until InStart.
  virtual TMidiResult InReset(TMidiInHandle AHandle) = 0;
  // Fails with MidiErrorStillPlaying while buffers are queued. No callback runs after it.
  virtual TMidiResult InClose(TMidiInHandle AHandle) = 0;
  virtual TMidiResult InGetErrorText(TMidiResult AResult, QString& AText) = 0;

  // Output. AReceiver (may be null) lives on the main thread, where completions run. Completions
  // come also after it is gone: the buffer they release belongs to the caller, not to it.
  virtual uint32_t OutGetNumDevs() = 0;
  virtual TMidiResult OutGetDevCaps(uint32_t AID, TMidiOutCaps& ACaps) = 0;
  virtual TMidiResult OutOpen(TMidiOutHandle& AHandle, uint32_t AID, QObject* AReceiver,
                              TMidiOutDone ADone) = 0;
  virtual TMidiResult OutShortMsg(TMidiOutHandle AHandle, uint32_t AMessage) = 0;
  virtual TMidiResult OutPrepareHeader(TMidiOutHandle AHandle, TMidiHeader* AHeader) = 0;
  virtual TMidiResult OutUnprepareHeader(TMidiOutHandle AHandle, TMidiHeader* AHeader) = 0;
  // The header's bytes stay untouched until the completion call.
  virtual TMidiResult OutLongMsg(TMidiOutHandle AHandle, TMidiHeader* AHeader) = 0;
  // Fails with MidiErrorStillPlaying while long messages await completion.
  virtual TMidiResult OutClose(TMidiOutHandle AHandle) = 0;
  virtual TMidiResult OutGetErrorText(TMidiResult AResult, QString& AText) = 0;

  // MIDI thru: everything arriving at the input goes out at the output as well.
  virtual TMidiResult Connect(TMidiInHandle AIn, TMidiOutHandle AOut) = 0;
  virtual TMidiResult Disconnect(TMidiInHandle AIn, TMidiOutHandle AOut) = 0;
};

// The layer the program runs with. Raises EBug when none is installed.
TMidiServices& MidiServices();
// Installs AServices (may be null) and returns the previous one.
std::unique_ptr<TMidiServices> SetMidiServices(std::unique_ptr<TMidiServices> AServices);

// Header bookkeeping every backend does alike. The checks answer MidiNoError or the code to
// return; the marks change the flags once the backend has accepted the header.
TMidiResult CheckMidiHeaderToPrepare(const TMidiHeader* AHeader);   // needs data and a length
TMidiResult CheckMidiHeaderToUnprepare(const TMidiHeader* AHeader); // not while queued
TMidiResult CheckMidiHeaderToQueue(const TMidiHeader* AHeader);     // prepared, not yet queued
void MarkMidiHeaderQueued(TMidiHeader* AHeader);
void MarkMidiHeaderDone(TMidiHeader* AHeader);

// Text of a result code shared by the backends; false for an unknown code.
bool MidiResultText(TMidiResult AResult, QString& AText);

} // namespace kelvaro
