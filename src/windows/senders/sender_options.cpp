/*
 * Function-local statics give each option set one process-wide instance, built on first call and
 * returned by reference.
 */
#include "windows/senders/sender_options.h"

namespace kelvaro {

TMidiControllerOptions& MidiControllerOptions()
{
  static TMidiControllerOptions options;
  return options;
}

TMidiKeyboardOptions& MidiKeyboardOptions()
{
  static TMidiKeyboardOptions options;
  return options;
}

TMidiDataCalculatorOptions& MidiDataCalculatorOptions()
{
  static TMidiDataCalculatorOptions options;
  return options;
}

} // namespace kelvaro
