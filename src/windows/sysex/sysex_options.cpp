/*
 * Holds the one process-wide set of SysEx options, created on first use.
 */
#include "windows/sysex/sysex_options.h"

namespace kelvaro {

TMidiSysExOptions& MidiSysExOptions()
{
  static TMidiSysExOptions options;
  return options;
}

} // namespace kelvaro
