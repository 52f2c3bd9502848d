/*
 * Holds the one MIDI backend the program has installed, plus the header checks and result texts
 * shared by backends. MidiServices returns the installed backend and throws EBug when none is set.
 * SetMidiServices swaps in a new backend and hands back the old one, so the caller decides when it
 * is destroyed. The Check functions return result codes for preparing, unpreparing and queuing a
 * header, and the Mark functions move a header between queued and done.
 */
#include "midi/services/midi_services.h"

#include "shell/errors.h"

namespace kelvaro {

namespace {
// A function-local static is built on first use and lives until program exit, so a backend still
// installed then is destroyed during static destruction.
std::unique_ptr<TMidiServices>& installed()
{
  static std::unique_ptr<TMidiServices> services;
  return services;
}
} // namespace

TMidiServices& MidiServices()
{
  if (!installed())
    throw EBug(QStringLiteral("No MIDI services installed"));
  return *installed();
}

std::unique_ptr<TMidiServices> SetMidiServices(std::unique_ptr<TMidiServices> AServices)
{
  // After the swap, AServices holds the previous backend, or null if there was none. Passing null
  // therefore uninstalls the current backend and returns it.
  std::swap(installed(), AServices);
  return AServices;
}

TMidiResult CheckMidiHeaderToPrepare(const TMidiHeader* AHeader)
{
  // A null header, null data and a zero length all give the same invalid-parameter result.
  return !AHeader || !AHeader->Data || AHeader->BufferLength == 0 ? MidiErrorInvalidParameter : MidiNoError;
}

TMidiResult CheckMidiHeaderToUnprepare(const TMidiHeader* AHeader)
{
  if (!AHeader)
    return MidiErrorInvalidParameter;
  // A queued header cannot be unprepared, but a header that was never prepared passes this check.
  return AHeader->Flags & MidiHeaderInQueue ? MidiErrorStillPlaying : MidiNoError;
}

TMidiResult CheckMidiHeaderToQueue(const TMidiHeader* AHeader)
{
  if (!AHeader)
    return MidiErrorInvalidParameter;
  // The prepared check comes first, so a header that is neither prepared nor queued reports
  // unprepared.
  if (!(AHeader->Flags & MidiHeaderPrepared))
    return MidiErrorUnprepared;
  return AHeader->Flags & MidiHeaderInQueue ? MidiErrorStillPlaying : MidiNoError;
}

void MarkMidiHeaderQueued(TMidiHeader* AHeader)
{
  // Only Done and InQueue change; Prepared and any other bits are kept.
  AHeader->Flags = (AHeader->Flags & ~MidiHeaderDone) | MidiHeaderInQueue;
}

void MarkMidiHeaderDone(TMidiHeader* AHeader)
{
  AHeader->Flags = (AHeader->Flags & ~MidiHeaderInQueue) | MidiHeaderDone;
}

// For a code not listed, the function returns false and leaves AText untouched, so the caller can
// supply its own text.
bool MidiResultText(TMidiResult AResult, QString& AText)
{
  switch (AResult) {
  case MidiNoError: AText = QStringLiteral("The operation completed successfully."); return true;
  case MidiErrorUnspecified: AText = QStringLiteral("Unspecified error."); return true;
  case MidiErrorBadDeviceID: AText = QStringLiteral("The device identifier is out of range."); return true;
  case MidiErrorNotEnabled: AText = QStringLiteral("The driver is not enabled."); return true;
  case MidiErrorAllocated: AText = QStringLiteral("The device is already in use by another program or port."); return true;
  case MidiErrorInvalidHandle: AText = QStringLiteral("The device handle is invalid."); return true;
  case MidiErrorNoDriver: AText = QStringLiteral("No MIDI system is available for this device."); return true;
  case MidiErrorNoMemory: AText = QStringLiteral("Not enough memory."); return true;
  case MidiErrorNotSupported: AText = QStringLiteral("The operation is not supported by this device."); return true;
  case MidiErrorBadErrorNumber: AText = QStringLiteral("The error number is unknown."); return true;
  case MidiErrorInvalidFlag: AText = QStringLiteral("An invalid flag was passed."); return true;
  case MidiErrorInvalidParameter: AText = QStringLiteral("An invalid parameter was passed."); return true;
  case MidiErrorHandleBusy: AText = QStringLiteral("The handle is in use by another thread."); return true;
  case MidiErrorUnprepared: AText = QStringLiteral("The buffer header has not been prepared."); return true;
  case MidiErrorStillPlaying: AText = QStringLiteral("Buffers are still queued on the device."); return true;
  case MidiErrorNoMap: AText = QStringLiteral("No MIDI map is set up."); return true;
  case MidiErrorNotReady: AText = QStringLiteral("The device is busy; try again later."); return true;
  case MidiErrorNoDevice: AText = QStringLiteral("The port is no longer present."); return true;
  case MidiErrorInvalidSetup: AText = QStringLiteral("The MIDI setup is invalid."); return true;
  case MidiErrorBadOpenMode: AText = QStringLiteral("The device cannot be opened in this mode."); return true;
  case MidiErrorDontContinue: AText = QStringLiteral("The operation was stopped."); return true;
  default: return false;
  }
}

} // namespace kelvaro
