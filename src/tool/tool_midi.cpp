/*
 * Runs the MIDI side of a port command. TToolMidi installs the chosen MIDI services and signal
 * handlers, builds the device lists with every device disabled, opens the ports a command names
 * and pumps the Qt event loop so queued input reaches the handlers; its destructor stops input,
 * waits for SysEx sends and restores the services in place before. TToolCapture takes the input of
 * one device, joins SysEx pieces into whole messages and counts losses from counters read at
 * Attach. SIGINT and SIGTERM only set a flag that commands poll.
 */
#include "tool/tool_midi.h"

#include "midi/services/midi_services_selection.h"
#include "sysex/midi_byte_processors.h"

#include <QCoreApplication>
#include <algorithm>
#include <atomic>
#include <csignal>

namespace kelvaro {

namespace {

// Set by the signal handler and read by Interrupted on the main thread; a command sees a signal
// only when it next asks.
std::atomic<bool> interrupted{false};

extern "C" void InterruptHandler(int)
{
  interrupted.store(true);
}

// Ctrl+C ends a capture the way its timeout would: the file is still written.
class TInterruptInstallation {
public:
  TInterruptInstallation()
  {
    // Cleared first, so a signal from an earlier run does not end this one.
    interrupted.store(false);
    struct sigaction action = {};
    action.sa_handler = InterruptHandler;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &FPreviousInt);
    sigaction(SIGTERM, &action, &FPreviousTerm);
  }
  ~TInterruptInstallation()
  {
    sigaction(SIGINT, &FPreviousInt, nullptr);
    sigaction(SIGTERM, &FPreviousTerm, nullptr);
  }

private:
  struct sigaction FPreviousInt = {};
  struct sigaction FPreviousTerm = {};
};

std::unique_ptr<TInterruptInstallation> interruptInstallation;

// A port name comes before a number: with a port named "2", "2" means that port and not index 2. A
// number outside 0..Count()-1 falls through to the error.
int FindPort(const TMidiDeviceList& AList, const QString& APort, const QString& AKind)
{
  for (int i = 0; i < AList.Count(); ++i)
    if (AList.DeviceIndexToDevice(i)->DeviceName() == APort)
      return i;
  bool number = false;
  const int index = APort.toInt(&number);
  if (number && index >= 0 && index < AList.Count())
    return index;
  throw EToolData(QStringLiteral("No MIDI ") + AKind + QStringLiteral(" port \"") + APort +
                  QStringLiteral("\"; \"kelvaro-tool ports\" lists them"));
}

} // namespace

TToolMidi::TToolMidi(const QString& AMidiSystem, const TToolEnvironment& AEnvironment)
    : FListening(AEnvironment.Listening), FClosing(AEnvironment.Closing)
{
  std::unique_ptr<TMidiServices> services;
  // A factory given by the environment takes the place of the selection, and AMidiSystem is not
  // read.
  if (AEnvironment.CreateMidiServices) {
    services = AEnvironment.CreateMidiServices();
    FDescription = services->Name();
  } else {
    TMidiSystem system = TMidiSystem::Auto;
    try {
      const QStringList option = AMidiSystem.isEmpty() ? QStringList()
                                                        : QStringList{QStringLiteral("--midi=") + AMidiSystem};
      system = ParseMidiSystem(option, qEnvironmentVariable("KELVARO_MIDI"));
    } catch (const EError& e) {
      // A bad --midi value thus exits with status 2 and the usage text, not status 1.
      throw EUsage{ExceptionMessage(e)};
    }
    TMidiServicesSelection selection = CreateMidiServices(system);
    services = std::move(selection.Services);
    FDescription = selection.Description;
  }
  FPreviousServices = SetMidiServices(std::move(services));
  // Only the first failure is kept; Pump turns it into EToolData on the main thread, and as it is
  // never cleared every later Pump throws it again.
  SetApplicationExceptionHandler([this](const std::exception& e) {
    if (FFailure.isEmpty())
      FFailure = ExceptionMessage(e);
  });
  InitMachineClock();
  FWake.setSingleShot(true);
  FWake.setTimerType(Qt::PreciseTimer);
  try {
    FOut = std::make_unique<TMidiOutDeviceList>();
    FIn = std::make_unique<TMidiInDeviceList>();
  } catch (...) {
    // A constructor that throws gets no destructor call, so the handler and the services are
    // undone here; FOut goes while its services are still in place.
    FOut.reset();
    SetApplicationExceptionHandler(nullptr);
    SetMidiServices(std::move(FPreviousServices));
    throw;
  }
  interruptInstallation = std::make_unique<TInterruptInstallation>();
  // Every device starts disabled; ListenTo and OpenOutput enable only the ports a command names.
  FOut->SetDevicesEnabled(std::vector<bool>(size_t(FOut->Count()), false));
  FIn->SetDevicesEnabled(std::vector<bool>(size_t(FIn->Count()), false));
}

TToolMidi::~TToolMidi()
{
  // A command that ends by an error may have destroyed its capture already: what is still
  // queued goes nowhere.
  if (FHandler)
    FIn->RemoveMessageReceivedEvent(*FHandler);
  try {
    // Input stops first so no handler runs any more; SysEx sends then get up to a second without
    // progress to complete.
    StopInput();
    WaitForSends(1000);
    if (FClosing)
      FClosing();
  } catch (const std::exception&) {
    // The command has reported its own failure already; closing goes on.
  }
  FIn.reset();
  FOut.reset();
  QCoreApplication::processEvents();
  SetApplicationExceptionHandler(nullptr);
  SetMidiServices(std::move(FPreviousServices));
  interruptInstallation.reset();
}

TMidiInDevice& TToolMidi::ListenTo(const QString& APort, TToolCapture& ACapture)
{
  TMidiInDevice& device = *FIn->DeviceIndexToDevice(FindPort(*FIn, APort, QStringLiteral("input")));
  device.SetEnabled(true);
  device.Open();
  ACapture.Attach(device);
  FHandler.emplace(&ACapture, &TToolCapture::Received);
  FIn->AddMessageReceivedEvent(*FHandler);
  FIn->Start(nullptr);
  FInputStarted = true;
  if (FListening)
    FListening();
  return device;
}

TMidiOutDevice& TToolMidi::OpenOutput(const QString& APort)
{
  TMidiOutDevice& device = *FOut->DeviceIndexToDevice(FindPort(*FOut, APort, QStringLiteral("output")));
  device.SetEnabled(true);
  device.Open(nullptr);
  return device;
}

void TToolMidi::Pump(int AWaitMs)
{
  if (AWaitMs > 0) {
    // The single-shot timer's timeout is an event, so waiting for events ends after AWaitMs at the
    // latest.
    FWake.start(AWaitMs);
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    FWake.stop();
  }
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  if (FInputStarted)
    FIn->TransferMessages();
  ShowPendingInputError();
  if (!FFailure.isEmpty())
    throw EToolData(FFailure);
}

void TToolMidi::WaitForSends(int AIdleMs)
{
  // idle counts rounds of up to a millisecond since the pending count last fell: with AIdleMs 1000
  // and sends that never complete, waiting ends after 1000 rounds; any completion starts the count
  // again.
  uint32_t pending = PendingSysExBufferCount();
  int idle = 0;
  while (pending > 0 && idle < AIdleMs) {
    Pump(1);
    const uint32_t now = PendingSysExBufferCount();
    idle = now < pending ? 0 : idle + 1;
    pending = now;
  }
}

void TToolMidi::StopInput()
{
  if (!FInputStarted)
    return;
  FInputStarted = false;
  FIn->Stop();
}

bool TToolMidi::Interrupted() const
{
  return interrupted.load();
}

// ---------------------------------------------------------------- capture

void TToolCapture::Attach(TMidiInDevice& AMidiInDevice)
{
  FDevice = &AMidiInDevice;
  // Taken now, so the capture's loss counts start at zero for this run.
  FQueueFullAtStart = AMidiInDevice.QueueFullLosses();
  FSysExLossesAtStart = AMidiInDevice.SysExLosses();
}

uint64_t TToolCapture::SysExBacklogLosses() const
{
  return FDevice ? FDevice->SysExLosses() - FSysExLossesAtStart : 0;
}

uint64_t TToolCapture::QueueFullLosses() const
{
  return FDevice ? FDevice->QueueFullLosses() - FQueueFullAtStart : 0;
}

uint64_t TToolCapture::DeviceLosses() const
{
  return FDevice ? FDevice->QueueFullLosses() + FDevice->SysExLosses() : 0;
}

QString TToolCapture::LossText() const
{
  return QStringLiteral("lost %1 (queue full %2, SysEx cut off %3, SysEx backlog full %4)")
    .arg(Lost())
    .arg(QueueFullLosses())
    .arg(SysExCutOff())
    .arg(SysExBacklogLosses());
}

void TToolCapture::Emit(TRecordedMidiMessage AMessage)
{
  ++FMessages;
  FBytes += AMessage.Bytes().size();
  if (OnMessage)
    OnMessage(AMessage);
}

void TToolCapture::EmitCutOff(TMachineTick ATick, TDynamicByteArray ABytes)
{
  ++FCutOff;
  Emit(TRecordedMidiMessage::CreateSysEx(FDevice, ATick, std::move(ABytes), true));
}

void TToolCapture::Finish()
{
  if (!FJoining)
    return;
  FJoining = false;
  EmitCutOff(FJoinedTick, std::move(FJoined));
  FJoined = {};
}

void TToolCapture::Received(const TMidiInMessage& AMessage)
{
  // Before Attach FDevice is null and every message is dropped; so is any from another device of
  // the list.
  if (!FDevice || AMessage.MidiInDevice() != FDevice)
    return;
  const auto* longMessage = dynamic_cast<const TLongMidiInMessage*>(&AMessage);
  if (!longMessage) {
    Emit(TRecordedMidiMessage(AMessage));
    return;
  }
  const TDynamicByteArray& bytes = longMessage->Bytes();
  if (bytes.empty())
    return;
  // Four cases: F0...F7 is a whole piece, F0... starts a join, ...F7 ends one, and a piece with
  // neither is a middle one.
  const bool starts = bytes.front() == 0xF0;
  const bool ends = bytes.back() == 0xF7;
  if (starts) {
    Finish(); // a new message cuts off the one being joined
    if (ends) {
      if (longMessage->Invalid())
        EmitCutOff(AMessage.Tick(), bytes);
      else
        Emit(TRecordedMidiMessage::CreateSysEx(FDevice, AMessage.Tick(), bytes, false));
      return;
    }
    FJoining = true;
    FJoined = bytes;
    FJoinedTick = AMessage.Tick();
    FLossesAtJoinStart = DeviceLosses();
    return;
  }
  if (!FJoining) {
    EmitCutOff(AMessage.Tick(), bytes); // the rest of a message whose start went missing
    return;
  }
  // A join at 64 MiB minus 10 bytes that meets a 20-byte piece emits both as cut off; later pieces
  // of that message find no join and are each cut off too.
  if (FJoined.size() + bytes.size() > MaxSysExSize) {
    Finish();
    EmitCutOff(AMessage.Tick(), bytes);
    return;
  }
  FJoined.insert(FJoined.end(), bytes.begin(), bytes.end());
  if (!ends)
    return;
  // Only the ends may be status bytes; a loss on the way may have joined two messages' pieces.
  const bool whole = DeviceLosses() == FLossesAtJoinStart && IsWholeSysExMessage(FJoined);
  FJoining = false;
  if (whole)
    Emit(TRecordedMidiMessage::CreateSysEx(FDevice, FJoinedTick, std::move(FJoined), false));
  else
    EmitCutOff(FJoinedTick, std::move(FJoined));
  FJoined = {};
}

} // namespace kelvaro
