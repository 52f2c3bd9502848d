/*
 * Keeps one program-wide SysEx clipboard, created on first use, and calls its listener after every
 * replacement.
 */
#include "sysex/sysex_message_clipboard.h"

namespace kelvaro {

void TMidiSysExMessageClipboard::SetMessages(TDynamicByteArrayArray AMessages)
{
  FMessages = std::move(AMessages);
  if (FOnChanged)
    FOnChanged();
}

TMidiSysExMessageClipboard& MidiSysExMessageClipboard()
{
  static TMidiSysExMessageClipboard clipboard;
  return clipboard;
}

} // namespace kelvaro
