#pragma once

// The MIDI side of one run of a port command: the chosen MIDI layer, the device lists, the
// ports opened by the names the program shows, the capture that makes whole messages of what
// an input receives, and the loop that keeps the program's input path going while a command
// waits. Main thread only; the input callback thread only queues, as everywhere else.

#include "midi/midi_in_devices.h"
#include "midi/midi_out_devices.h"
#include "tool/kelvaro_tool.h"
#include "tool/tool_command_line.h"
#include "windows/monitor/recorded_midi_messages.h"

#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

namespace kelvaro {

class TToolCapture;

class TToolMidi {
public:
  // AMidiSystem: the value of --midi (empty: KELVARO_MIDI, else auto). EUsage for an unknown
  // value; EError when the asked system cannot be reached.
  TToolMidi(const QString& AMidiSystem, const TToolEnvironment& AEnvironment);
  ~TToolMidi(); // stops and closes everything, waiting for SysEx sends still under way
  TToolMidi(const TToolMidi&) = delete;
  TToolMidi& operator=(const TToolMidi&) = delete;

  const QString& SystemDescription() const { return FDescription; }
  TMidiInDeviceList& In() { return *FIn; }
  TMidiOutDeviceList& Out() { return *FOut; }

  // A port by the name the program shows or by its number in "ports". Opened, input started
  // into ACapture, which gets the input until StopInput or the end of this run, whichever is
  // first. EToolData when there is no such port; the device's error when it cannot open.
  TMidiInDevice& ListenTo(const QString& APort, TToolCapture& ACapture);
  TMidiOutDevice& OpenOutput(const QString& APort);

  // Runs the event loop for up to AWaitMs milliseconds or until something arrives, then hands
  // the queued input to the handlers. 0: only what is waiting now.
  void Pump(int AWaitMs);
  // Pumps until every SysEx send was completed by the MIDI layer, or AIdleMs passed without one.
  void WaitForSends(int AIdleMs);
  // Stops input: what is still queued reaches the handlers first.
  void StopInput();
  // SIGINT or SIGTERM arrived since this run started.
  bool Interrupted() const;

private:
  std::unique_ptr<TMidiServices> FPreviousServices;
  QString FDescription;
  std::function<void()> FListening;
  std::function<void()> FClosing;
  std::unique_ptr<TMidiOutDeviceList> FOut;
  std::unique_ptr<TMidiInDeviceList> FIn;
  std::optional<TMidiInMessageReceivedEvent> FHandler;
  QTimer FWake;
  bool FInputStarted = false;
  QString FFailure; // the first error the device layer reported through the exception handler
};

// The messages of one input as the tool keeps them: short messages as they come, SysEx
// messages whole. The device list reassembles SysEx up to 64 KiB; longer ones arrive as a cut
// first piece and continuations, which are joined here again. A SysEx that stays incomplete,
// or whose joining went over a loss, is kept marked invalid and counted as cut off.
class TToolCapture {
public:
  // The longest SysEx joined; a longer one is cut off.
  static constexpr size_t MaxSysExSize = size_t(64) << 20;

  // From AMidiInDevice only; its loss counters count from now. Before input starts.
  void Attach(TMidiInDevice& AMidiInDevice);

  // Every message as it completes.
  std::function<void(const TRecordedMidiMessage&)> OnMessage;

  // The message-received handler.
  void Received(const TMidiInMessage& AMessage);
  // A SysEx still being joined ends here as cut off.
  void Finish();

  uint64_t Messages() const { return FMessages; }
  uint64_t Bytes() const { return FBytes; }
  // Messages the full input queue turned away since the start.
  uint64_t QueueFullLosses() const;
  // SysEx messages cut off, overflowed or flagged by the MIDI layer.
  uint64_t SysExCutOff() const { return FCutOff; }
  // The times the input's SysEx backlog was full since the start: what it dropped may have been
  // whole messages, of which nothing arrives to be counted as cut off.
  uint64_t SysExBacklogLosses() const;
  uint64_t Lost() const { return QueueFullLosses() + SysExCutOff() + SysExBacklogLosses(); }
  // "lost 0 (queue full 0, SysEx cut off 0, SysEx backlog full 0)".
  QString LossText() const;

private:
  void Emit(TRecordedMidiMessage AMessage);
  void EmitCutOff(TMachineTick ATick, TDynamicByteArray ABytes);
  uint64_t DeviceLosses() const;

  TMidiInDevice* FDevice = nullptr;
  uint64_t FQueueFullAtStart = 0;
  uint64_t FSysExLossesAtStart = 0;
  bool FJoining = false;
  TDynamicByteArray FJoined;
  TMachineTick FJoinedTick = 0;
  uint64_t FLossesAtJoinStart = 0;
  uint64_t FMessages = 0;
  uint64_t FBytes = 0;
  uint64_t FCutOff = 0;
};

} // namespace kelvaro
