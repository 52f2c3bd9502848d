#pragma once

// MIDI output: every output port, the send operations the sender windows use, and the list that
// decides which outputs are enabled by default. Main thread only; the input callback thread
// only asks whether a thru output is open and counts on its counters.

#include "midi/midi_devices.h"

#include <QObject>
#include <atomic>

namespace kelvaro {

// Message, carriage return, the platform's text for the code; when the platform has none,
// "Cannot get MIDI output error message" and the text for the lookup's own code.
class EMidiOutDevice : public EMidiDevice {
public:
  EMidiOutDevice(const QString& AMessage, TMidiResult AResult);
};

class TMidiOutDevice : public TMidiDevice {
public:
  // EMidiOutDevice when the capabilities cannot be read.
  TMidiOutDevice(int ADeviceIndex, uint32_t AID);
  ~TMidiOutDevice() override; // closes; a failure goes to the application's exception handler

  uint32_t ID() const { return FID; }
  const TMidiOutCaps& Caps() const { return FCaps; }
  bool IsMapper() const { return FID == MidiMapperID; }
  // A MIDI hardware port; only ports are enabled by default.
  bool IsPort() const { return FCaps.Technology == MidiTechPort; }

  QString DeviceName() const override { return FCaps.ProductName; }
  bool Enabled() const override { return FEnabled; }
  void SetEnabled(bool AValue) override { FEnabled = AValue; }
  // Any thread: the input callback asks it for the thru output.
  bool IsOpen() const override { return FHandle.load(std::memory_order_acquire) != 0; }
  TMidiOutHandle Handle() const { return FHandle.load(std::memory_order_acquire); }

  // No-op when open. SysEx completions arrive as queued calls on the main thread, where
  // AReceiver (may be null) lives; they release their buffers also when it is gone.
  void Open(QObject* AReceiver);
  void Close() override;

  // The common lines, then technology, voices, notes, channels and one line per support flag.
  QString CapsStr() const;

  // A closed device or a failed send does nothing and reports nothing.
  void SendShortMessage(const TMidiMessageRec& AMessage);
  void SendNoteOn(TMidiChannel AChannel, TMidiData ANoteNumber, TMidiData AVelocity);
  void SendNoteOff(TMidiChannel AChannel, TMidiData ANoteNumber, TMidiData AVelocity);
  void SendAllNotesOff(TMidiChannel AChannel);
  void SendControlChange(TMidiChannel AChannel, TMidiData AControl, TMidiData AValue);
  void SendResetAllControllers(TMidiChannel AChannel);
  void SendProgramChange(TMidiChannel AChannel, TMidiData AProgramNumber);
  void SendPitchBend(TMidiChannel AChannel, TMidiData APitchBendValueLSB, TMidiData APitchBendValueMSB);
  void SendSongPositionPointer(TPackedDoubleMidiData APosition);
  void SendSongSelect(TMidiData ASong);
  void SendStatus(TMidiStatus AStatus);
  // Controllers 99, 98, 6, 38 (RPN: 101, 100, 6, 38), each only when its flag is set.
  void SendNRPN(TMidiChannel AChannel, TPackedDoubleMidiData AParameter, TPackedDoubleMidiData AValue,
                bool ASendParameterMSB, bool ASendParameterLSB, bool ASendValueMSB, bool ASendValueLSB);
  void SendRPN(TMidiChannel AChannel, TPackedDoubleMidiData AParameter, TPackedDoubleMidiData AValue,
               bool ASendParameterMSB, bool ASendParameterLSB, bool ASendValueMSB, bool ASendValueLSB);
  // The bytes go out unchanged; the platform keeps a copy until it reports it done. An empty
  // message or a closed device does nothing. EMidiOutDevice when preparing or sending fails.
  void SendExclusive(const TDynamicByteArray& AMessage);

private:
  void SendParameter(TMidiChannel AChannel, TMidiData AParameterMSBControl, TMidiData AParameterLSBControl,
                     TPackedDoubleMidiData AParameter, TPackedDoubleMidiData AValue, bool ASendParameterMSB,
                     bool ASendParameterLSB, bool ASendValueMSB, bool ASendValueLSB);

  uint32_t FID;
  TMidiOutCaps FCaps;
  bool FEnabled = false;
  // Written on the main thread while input is stopped; read by the input callback for thru.
  std::atomic<TMidiOutHandle> FHandle{0};
};

// SysEx buffers handed to the platform and not yet released. Main thread.
uint32_t PendingSysExBufferCount();
// Release of a SysEx send buffer when the platform reports it done (main thread): the count
// drops by one if above zero, the header is unprepared on AHandle, header and bytes are freed.
void MidiOutDone(TMidiOutHandle AHandle, TMidiHeader* AHeader);
// At program end: while buffers are pending, sleeps AStepMs and processes pending events; each
// drop of the count restarts the wait; gives up after AMaxIdleRounds rounds without a drop.
void WaitForPendingSysExBuffers(int AStepMs = 10, int AMaxIdleRounds = 500);

class TMidiOutDeviceList : public TMidiDeviceList {
public:
  // The mapper first when the platform has one; EError "Too many MIDI output devices".
  TMidiOutDeviceList();
  ~TMidiOutDeviceList() override; // closes the devices

  TMidiOutDevice* DeviceIndexToDevice(int ADeviceIndex) const
  {
    return static_cast<TMidiOutDevice*>(TMidiDeviceList::DeviceIndexToDevice(ADeviceIndex));
  }

  // Enables exactly the ports; pipes only when APipes.
  void EnablePorts(bool APipes);
  int FirstEnabledPortDeviceIndex() const;
  // An enabled port, else any enabled device, else 0 for a non-empty list, else -1.
  int MostSuitableDeviceIndex() const override;
  // Each failing device goes to the application's exception handler; the others still open.
  void OpenEnabledDevices(QObject* AReceiver);
  void EnabledDevicesChanged(QObject* AReceiver);
};

} // namespace kelvaro
