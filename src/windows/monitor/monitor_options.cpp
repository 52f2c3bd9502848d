/*
 * Keeps the single process-wide options object, created on first use and shared by reference.
 */
#include "windows/monitor/monitor_options.h"

namespace kelvaro {

TMidiMessageOptions& MidiMessageOptions()
{
  static TMidiMessageOptions options;
  return options;
}

} // namespace kelvaro
