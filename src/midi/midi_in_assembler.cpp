#include "midi/midi_in_assembler.h"

#include <algorithm>

namespace kelvaro {

TMidiInAssembler::TMidiInAssembler(TTarget& ATarget, uint32_t ACapacity)
  : FTarget(ATarget), FBytes(std::max<uint32_t>(ACapacity, 2))
{
}

void TMidiInAssembler::Add(const uint8_t* ABytes, uint32_t ACount, bool AError)
{
  // The layer lost or spoilt something in this buffer: no message that ends in it is whole, and
  // what follows in the next buffer belongs to no message it could finish.
  FSpoilt = AError;
  for (uint32_t i = 0; i < ACount; ++i)
    AddByte(ABytes[i]);
  FSpoilt = false;
  if (AError && FCount > 0)
    EmitInvalid();
}

void TMidiInAssembler::Cut()
{
  if (FCount > 0)
    EmitInvalid();
  FState = asIdle;
}

void TMidiInAssembler::AddByte(uint8_t AByte)
{
  if (AByte >= 0xF8) {
    // Real time: may stand anywhere, even inside a SysEx, and is a message of its own.
    TMidiMessageRec message;
    message.Status = AByte;
    FTarget.AssembledShort(message);
    return;
  }
  if (AByte == 0xF0) {
    if (FCount > 0)
      EmitInvalid();
    FState = asSysEx;
    Push(AByte);
    return;
  }
  if (AByte == 0xF7) {
    // A stray F7, or the end of a message that lost its start, comes out too: nothing vanishes.
    if (FState == asShort)
      EmitInvalid();
    Push(AByte);
    FTarget.AssembledSysEx(FBytes.data(), FCount, FState != asSysEx || FSpoilt);
    FCount = 0;
    FState = asIdle;
    return;
  }
  if (AByte >= 0x80) {
    if (FCount > 0)
      EmitInvalid();
    int length = MidiMessageLength(AByte);
    if (length > 3)
      length = 1; // undefined system common: a status byte alone
    if (length == 1) {
      TMidiMessageRec message;
      message.Status = AByte;
      FTarget.AssembledShort(message);
      return;
    }
    FState = asShort;
    FShortLength = length;
    Push(AByte);
    return;
  }
  // A data byte.
  if (FState == asIdle)
    FState = asBroken; // the rest of a message whose start went missing
  Push(AByte);
  if (FState == asShort && int(FCount) == FShortLength) {
    TMidiMessageRec message;
    message.Status = FBytes[0];
    message.Data1 = FBytes[1];
    if (FShortLength == 3)
      message.Data2 = FBytes[2];
    FCount = 0;
    FState = asIdle;
    FTarget.AssembledShort(message);
  }
}

void TMidiInAssembler::Push(uint8_t AByte)
{
  if (FCount == FBytes.size()) {
    // Too long to keep whole: out in pieces, the first one from the F0, all of them invalid.
    EmitInvalid();
    FState = asBroken;
  }
  FBytes[FCount++] = AByte;
}

void TMidiInAssembler::EmitInvalid()
{
  FTarget.AssembledSysEx(FBytes.data(), FCount, true);
  FCount = 0;
  FState = asIdle;
}

} // namespace kelvaro
