#pragma once

// What the input message monitor keeps of each message, which messages it keeps (the kind
// filters), the bounded ring that keeps them under one of the four overflow protocols, and the
// texts of the grid's time and bytes columns. No widgets: the monitor's model shows these.
//
// Threads: main thread only (messages reach the monitor from the input list's drain).

#include "midi/midi_in_devices.h"
#include "windows/monitor/monitor_options.h"

#include <QString>
#include <memory>
#include <span>
#include <vector>

namespace kelvaro {

// One recorded message. A short message keeps its bytes inline; a System Exclusive message
// shares its immutable bytes, so a snapshot taken for a save costs no copy of them.
class TRecordedMidiMessage {
public:
  TRecordedMidiMessage() = default;
  // From a received short or long message; EBug "Invalid MIDI message" for any other kind.
  explicit TRecordedMidiMessage(const TMidiInMessage& AMidiInMessage);
  static TRecordedMidiMessage CreateShort(TMidiInDevice* AMidiInDevice, TMachineTick ATick,
                                          const TMidiMessageRec& ARec);
  static TRecordedMidiMessage CreateSysEx(TMidiInDevice* AMidiInDevice, TMachineTick ATick, TDynamicByteArray ABytes,
                                          bool AInvalid);

  TMachineTick Tick() const { return FTick; }
  TMidiInDevice* MidiInDevice() const { return FMidiInDevice; } // not owned; may be null
  // A short message: its first MidiMessageLength(status) bytes; SysEx: all of them (maybe none).
  std::span<const uint8_t> Bytes() const;
  bool SysEx() const { return FSysEx; }
  bool Invalid() const { return FInvalid; }

private:
  TMachineTick FTick = 0;
  TMidiInDevice* FMidiInDevice = nullptr;
  std::shared_ptr<const TDynamicByteArray> FLongBytes; // SysEx only
  TMidiMessageAsBytes FShortBytes{};
  uint8_t FShortLength = 0;
  bool FSysEx = false;
  bool FInvalid = false;
};

// Whether the options record a message of this kind. Short messages go by their first byte (a
// control change above controller 120 is a "Mode" message); those starting with 00h..7Fh or
// F0h never pass.
bool MidiMessageFilterPasses(const TMidiMessageOptions& AOptions, const TRecordedMidiMessage& AMessage);
bool MidiMessageFilterPasses(const TMidiMessageOptions& AOptions, bool ASysEx, uint8_t AStatus, uint8_t AData1);

// What adding a message to a full buffer did, or that the buffer had room.
enum TBufferAddResult {
  barAdded,           // appended, nothing else changed
  barClearedAndAdded, // Clear: every message went, the new one is the only one
  barShifted,         // Shift: the oldest went, the new one is the last
  barIgnored,         // Freeze: the new one was dropped
  barStopRecording,   // Stop: the new one was dropped and recording must end
};

// The recorded messages, oldest first, at most Capacity of them. A ring: every protocol costs
// constant time per message (Clear frees the whole buffer once per Capacity messages).
class TRecordedMidiMessageBuffer {
public:
  explicit TRecordedMidiMessageBuffer(int ACapacity);

  int Capacity() const { return FCapacity; }
  int Count() const { return int(FSlots.size()); }
  bool Full() const { return Count() >= FCapacity; }
  // 0 is the oldest.
  const TRecordedMidiMessage& operator[](int AIndex) const { return FSlots[Slot(AIndex)]; }

  TBufferAddResult Add(TRecordedMidiMessage AMessage, TBufferOverflowProtocol AProtocol);
  void Clear();
  // Messages AFirst..ALast (0-based, both included) go; the later ones move up.
  void Delete(int AFirst, int ALast);
  // ACapacity is clamped to 1..65536. The oldest messages that fit are kept; the newest go.
  void SetCapacity(int ACapacity);
  // Copies of messages AFirst..ALast, oldest first (shared SysEx bytes are not copied).
  std::vector<TRecordedMidiMessage> Copy(int AFirst, int ALast) const;

private:
  int Slot(int AIndex) const
  {
    const int slot = FHead + AIndex;
    return slot >= int(FSlots.size()) ? slot - int(FSlots.size()) : slot;
  }
  // Oldest message to slot 0.
  void Linearize();

  // While not full the slots grow in order and FHead is 0; once full, FHead is the oldest.
  std::vector<TRecordedMidiMessage> FSlots;
  int FHead = 0;
  int FCapacity;
};

// The bytes column: the bytes separated by single blanks, each in the format of its message
// class (SysEx or not) and role (status byte from 80h, else data byte): "$90" or "90", "144",
// "$90(144)" or "90(144)".
QString MidiBytesText(std::span<const uint8_t> ABytes, bool ASysEx, const TMidiMessageOptions& AOptions);
// The message type column: the kind of a short message, or that of a SysEx message.
QString RecordedMessageKindName(const TRecordedMidiMessage& AMessage);

} // namespace kelvaro
