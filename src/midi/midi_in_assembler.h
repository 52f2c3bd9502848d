#pragma once

// Main thread: joins the bytes of one port's returned SysEx buffers into messages. A SysEx
// message comes out valid only when it is, byte for byte, one message from its F0 to its F7
// with nothing lost on the way; whatever was cut (by a new F0, a status byte, a buffer the
// layer flagged, a stop of the input, or its own size) comes out marked invalid, and the next
// message starts clean. Real-time bytes inside a SysEx are taken out as short messages of their
// own, in their order; a status byte other than F0, F7 or real-time ends the SysEx and starts a
// short message.

#include "midi/midi_messages.h"

#include <cstdint>
#include <vector>

namespace kelvaro {

class TMidiInAssembler {
public:
  // Where the messages go, in the order their last bytes came.
  class TTarget {
  public:
    virtual ~TTarget() = default;
    // A SysEx message, a piece of one, or bytes that belong to no whole message (AInvalid).
    virtual void AssembledSysEx(const uint8_t* ABytes, uint32_t ACount, bool AInvalid) = 0;
    virtual void AssembledShort(const TMidiMessageRec& AMessage) = 0;
  };

  // ACapacity: the longest message kept whole (at least 2 bytes); a longer one comes out in
  // invalid pieces of that size. Allocated once, here.
  TMidiInAssembler(TTarget& ATarget, uint32_t ACapacity);

  // The bytes of one returned buffer; AError: the layer flagged it, so the message it belongs to
  // is not whole.
  void Add(const uint8_t* ABytes, uint32_t ACount, bool AError);
  // The input stopped: what is pending comes out invalid.
  void Cut();
  // Bytes of an unfinished message.
  uint32_t Pending() const { return FCount; }

private:
  enum TState : uint8_t {
    asIdle,
    asSysEx,  // from an F0, nothing lost so far
    asBroken, // bytes of a message that can no longer be whole
    asShort,  // a status byte waiting for its data bytes
  };

  void AddByte(uint8_t AByte);
  void Push(uint8_t AByte);
  void EmitInvalid(); // what is pending, as invalid; back to idle

  TTarget& FTarget;
  std::vector<uint8_t> FBytes; // capacity bytes, allocated once
  uint32_t FCount = 0;
  TState FState = asIdle;
  int FShortLength = 0; // asShort: the whole message's length
  bool FSpoilt = false;  // while adding a buffer the layer flagged
};

} // namespace kelvaro
