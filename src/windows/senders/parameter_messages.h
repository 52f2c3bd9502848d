#pragma once

// The (N)RPN message sequence without widgets: which of the four control changes each button
// of the (N)RPN window sends, and the two views of a 14-bit number.

#include "midi/midi_messages.h"

namespace kelvaro {

class TMidiOutDevice;

enum class TParameterType { NRPN, RPN };

// Which of the four control changes go out, always in this order.
struct TParameterFlags {
  bool ParameterMSB = false;
  bool ParameterLSB = false;
  bool ValueMSB = false;
  bool ValueLSB = false;

  bool Any() const { return ParameterMSB || ParameterLSB || ValueMSB || ValueLSB; }
  friend bool operator==(const TParameterFlags&, const TParameterFlags&) = default;
};

// The window's send buttons; the sequence button sends what its check boxes say.
enum class TParameterButton { Parameter, ParameterMSB, ParameterLSB, Value, ValueMSB, ValueLSB, Sequence };

TParameterFlags ParameterButtonFlags(TParameterButton AButton, const TParameterFlags& ASequence);

// A 14-bit number (0..16383) and its 7-bit halves.
constexpr TMidiData ParameterMSB(TPackedDoubleMidiData AWhole) { return TMidiData((AWhole >> 7) & 0x7F); }
constexpr TMidiData ParameterLSB(TPackedDoubleMidiData AWhole) { return TMidiData(AWhole & 0x7F); }
constexpr TPackedDoubleMidiData ParameterWhole(TMidiData AMSB, TMidiData ALSB)
{
  return TPackedDoubleMidiData(((AMSB & 0x7F) << 7) | (ALSB & 0x7F));
}

// Controllers 99 and 98 (RPN: 101 and 100), then 6 and 38, each when its flag is set. A missing
// or closed device sends nothing.
void SendParameterMessages(TMidiOutDevice* ADevice, TParameterType AType, TMidiChannel AChannel,
                           TPackedDoubleMidiData AParameter, TPackedDoubleMidiData AValue,
                           const TParameterFlags& AFlags);

} // namespace kelvaro
