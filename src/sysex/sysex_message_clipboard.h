#pragma once

// The program's own clipboard of System Exclusive messages, apart from the system clipboard:
// the input message monitor and the SysEx window copy into it, the SysEx window pastes from it.
// Main thread only.

#include "midi/midi_messages.h"

#include <functional>

namespace kelvaro {

class TMidiSysExMessageClipboard {
public:
  // Empty at program start.
  const TDynamicByteArrayArray& Messages() const { return FMessages; }
  // Replaces the messages, then tells the listener (the SysEx window refreshes its commands).
  void SetMessages(TDynamicByteArrayArray AMessages);

  // One listener; an empty function removes it.
  void SetOnChanged(std::function<void()> AOnChanged) { FOnChanged = std::move(AOnChanged); }

private:
  TDynamicByteArrayArray FMessages;
  std::function<void()> FOnChanged;
};

TMidiSysExMessageClipboard& MidiSysExMessageClipboard();

} // namespace kelvaro
