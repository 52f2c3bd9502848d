/*
 * Turns a send button into the set of the four control changes it sends, and sends them to an open
 * device as an NRPN or RPN sequence.
 */
#include "windows/senders/parameter_messages.h"

#include "midi/midi_out_devices.h"

namespace kelvaro {

// The whole-number buttons send both halves, e.g. Value gives ValueMSB and ValueLSB. Sequence
// passes the check boxes through unchanged. A value outside the enum falls to the all-false
// result, which sends nothing.
TParameterFlags ParameterButtonFlags(TParameterButton AButton, const TParameterFlags& ASequence)
{
  switch (AButton) {
  case TParameterButton::Parameter: return {true, true, false, false};
  case TParameterButton::ParameterMSB: return {true, false, false, false};
  case TParameterButton::ParameterLSB: return {false, true, false, false};
  case TParameterButton::Value: return {false, false, true, true};
  case TParameterButton::ValueMSB: return {false, false, true, false};
  case TParameterButton::ValueLSB: return {false, false, false, true};
  case TParameterButton::Sequence: return ASequence;
  }
  return {};
}

void SendParameterMessages(TMidiOutDevice* ADevice, TParameterType AType, TMidiChannel AChannel,
                           TPackedDoubleMidiData AParameter, TPackedDoubleMidiData AValue,
                           const TParameterFlags& AFlags)
{
  if (!ADevice || !ADevice->IsOpen())
    return;
  // Every type other than NRPN goes to SendRPN.
  if (AType == TParameterType::NRPN)
    ADevice->SendNRPN(AChannel, AParameter, AValue, AFlags.ParameterMSB, AFlags.ParameterLSB, AFlags.ValueMSB,
                      AFlags.ValueLSB);
  else
    ADevice->SendRPN(AChannel, AParameter, AValue, AFlags.ParameterMSB, AFlags.ParameterLSB, AFlags.ValueMSB,
                     AFlags.ValueLSB);
}

} // namespace kelvaro
