/*
 * Ties the MIDI input and output lists and the thru table together for the life of one engine. The
 * constructor sizes the thru table, opens outputs before inputs and connects thru; the destructor
 * undoes this in reverse and catches every exception. SetMidiThru keeps FConnected, per input, as
 * the output handle actually connected, so switching off disconnects exactly those pairs, and
 * ThruConnected reads it.
 */
#include "midi/audio_engine.h"

#include "midi/services/midi_services.h"
#include "shell/errors.h"

namespace kelvaro {

TAudioEngine::TAudioEngine(QObject* AMidiMainForm, TMidiInDeviceList& AMidiInDevices,
                           TMidiOutDeviceList& AMidiOutDevices, std::vector<int>& AMidiThruTable)
  : FMidiMainForm(AMidiMainForm), FMidiInDevices(AMidiInDevices), FMidiOutDevices(AMidiOutDevices),
    FMidiThruTable(AMidiThruTable)
{
  // Inputs beyond the old table size get -1 appended, and the entries of existing inputs are kept.
  FMidiThruTable.resize(size_t(FMidiInDevices.Count()), -1);
  FMidiOutDevices.OpenEnabledDevices(FMidiMainForm);
  FMidiInDevices.OpenEnabledDevices();
  FMidiInDevices.SetMidiThru(&FMidiThruTable, &FMidiOutDevices);
  // FMidiThru starts false, so this call always runs the connect loop.
  SetMidiThru(true);
}

TAudioEngine::~TAudioEngine()
{
  // Stop and SetMidiThru can throw; catching here lets the devices still be closed.
  try {
    FMidiInDevices.Stop();
    SetMidiThru(false);
  } catch (const std::exception& e) {
    ApplicationHandleException(e);
  }
  FMidiInDevices.SetMidiThru(nullptr, nullptr);
  // Each device on its own: one that cannot close (a SysEx buffer the driver never returned)
  // must not keep the others open, and nothing may leave a destructor.
  auto closeAll = [](TMidiDeviceList& AList) {
    for (int i = AList.LastIndex(); i >= 0; --i) {
      try {
        AList.Items(i)->Close();
      } catch (const std::exception& e) {
        ApplicationHandleException(e);
      }
    }
  };
  closeAll(FMidiInDevices);
  closeAll(FMidiOutDevices);
}

void TAudioEngine::SetAllDevices()
{
  FMidiInDevices.EnabledDevicesChanged();
  FMidiOutDevices.EnabledDevicesChanged(FMidiMainForm);
  FMidiThruTable.resize(size_t(FMidiInDevices.Count()), -1);
}

bool TAudioEngine::ThruConnected(int AInIndex) const
{
  return AInIndex >= 0 && AInIndex < int(FConnected.size()) && FConnected[size_t(AInIndex)] != 0;
}

void TAudioEngine::SetMidiThru(bool AValue)
{
  if (AValue == FMidiThru)
    return;
  TMidiServices& services = MidiServices();
  if (AValue) {
    FConnected.assign(size_t(FMidiInDevices.Count()), 0);
    // Bounded by both the input count and the table size, so inputs past the end of a shorter
    // table stay unconnected.
    for (int in = 0; in < FMidiInDevices.Count() && in < int(FMidiThruTable.size()); ++in) {
      const int out = FMidiThruTable[size_t(in)];
      TMidiInDevice* inDevice = FMidiInDevices.DeviceIndexToDevice(in);
      TMidiOutDevice* outDevice = FMidiOutDevices.DeviceIndexToDevice(out);
      if (!inDevice || !outDevice || !inDevice->IsOpen() || !outDevice->IsOpen())
        continue;
      const TMidiResult result = services.Connect(inDevice->Handle(), outDevice->Handle());
      if (result == MidiNoError) {
        FConnected[size_t(in)] = outDevice->Handle();
        continue;
      }
      // One pair that cannot be connected must not stop the others, nor the start of the
      // program (the pair is stored again and would stop every later start too).
      try {
        // Thrown only to be caught at once, so the failure goes through the application's
        // exception handler like other errors.
        throw EMidiInDevice(QStringLiteral("Cannot connect MIDI-thru"), result);
      } catch (const std::exception& e) {
        ApplicationHandleException(e);
      }
    }
  } else {
    QString firstError;
    TMidiResult firstResult = MidiNoError;
    for (int in = int(FConnected.size()) - 1; in >= 0; --in) {
      if (!FConnected[size_t(in)])
        continue;
      TMidiInDevice* inDevice = FMidiInDevices.DeviceIndexToDevice(in);
      const TMidiResult result =
        inDevice && inDevice->IsOpen() ? services.Disconnect(inDevice->Handle(), FConnected[size_t(in)]) : MidiNoError;
      // Cleared whether or not the disconnect succeeded, so no pair is disconnected twice.
      FConnected[size_t(in)] = 0;
      if (result != MidiNoError && firstResult == MidiNoError)
        firstResult = result;
    }
    FConnected.clear();
    // Reset before the throw, so a caller that catches sees thru off; only the first failure is
    // reported.
    FMidiThru = false;
    if (firstResult != MidiNoError)
      throw EMidiInDevice(QStringLiteral("Cannot disconnect MIDI-thru"), firstResult);
    return;
  }
  // Reached only when switching on; thru counts as on even if some pairs failed to connect.
  FMidiThru = AValue;
}

} // namespace kelvaro
