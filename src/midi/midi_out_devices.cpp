/*
 * Drives the platform's MIDI outputs through MidiServices(), one TMidiOutDevice per output, whose
 * capabilities are read once at construction and whose atomic handle is non-zero exactly while it
 * is open. Short messages go out at once and are counted only when the platform accepts them.
 * SysEx bytes are copied into a heap buffer that the platform keeps until it calls MidiOutDone,
 * which frees it and lowers a shared pending count that WaitForPendingSysExBuffers polls at
 * program end. TMidiOutDeviceList builds the devices with the mapper first, enables the ports by
 * default and opens or reopens the enabled ones.
 */
#include "midi/midi_out_devices.h"

#include "shell/conversions.h"
#include "shell/errors.h"

#include <QCoreApplication>
#include <QThread>
#include <limits>
#include <memory>
#include <set>

namespace kelvaro {

namespace {

// When the lookup for AResult itself fails, the text for that lookup's error code is fetched once
// and its result is ignored, so the function cannot recurse or loop.
QString outErrorText(const QString& AMessage, TMidiResult AResult)
{
  QString text;
  const TMidiResult lookup = MidiServices().OutGetErrorText(AResult, text);
  if (lookup == MidiNoError)
    return AMessage + QLatin1Char('\r') + text;
  QString lookupText;
  MidiServices().OutGetErrorText(lookup, lookupText); // once: a failure here is not looked up again
  return AMessage + QLatin1Char('\r') + QStringLiteral("Cannot get MIDI output error message") +
         QLatin1Char('\r') + lookupText;
}

// A function-local static counter shared by SendExclusive, which raises it, and MidiOutDone, which
// lowers it; it is a plain integer, so both must run on the main thread.
uint32_t& pendingSysExBuffers()
{
  static uint32_t count = 0;
  return count;
}

QString technologyName(uint16_t ATechnology)
{
  switch (ATechnology) {
  case MidiTechPort: return QStringLiteral("MIDI hardware port");
  case MidiTechSynth: return QStringLiteral("Synthesizer");
  case MidiTechSquareWave: return QStringLiteral("Square wave synthesizer");
  case MidiTechFMSynth: return QStringLiteral("FM synthesizer");
  case MidiTechMapper: return QStringLiteral("MIDI mapper");
  case MidiTechWavetable: return QStringLiteral("Hardware wavetable synthesizer");
  case MidiTechSoftwareSynth: return QStringLiteral("Software synthesizer");
  // Unknown technology codes are shown as their number rather than being rejected.
  default: return QString::number(ATechnology);
  }
}

} // namespace

EMidiOutDevice::EMidiOutDevice(const QString& AMessage, TMidiResult AResult)
    : EMidiDevice(outErrorText(AMessage, AResult))
{
}

// ---------------------------------------------------------------- device

TMidiOutDevice::TMidiOutDevice(int ADeviceIndex, uint32_t AID) : TMidiDevice(ADeviceIndex), FID(AID)
{
  // A failed query throws, so every constructed device has valid capabilities.
  const TMidiResult result = MidiServices().OutGetDevCaps(AID, FCaps);
  if (result != MidiNoError)
    throw EMidiOutDevice(
        QStringLiteral("Cannot determine capabilities of MIDI output device with ID ") + QString::number(AID),
        result);
}

TMidiOutDevice::~TMidiOutDevice()
{
  // Close can throw, and an exception must not leave a destructor, so it is handed to the
  // application's handler instead.
  try {
    Close();
  } catch (const std::exception& e) {
    ApplicationHandleException(e);
  }
}

void TMidiOutDevice::Open(QObject* AReceiver)
{
  // An already open device is left as is, and a new AReceiver is not taken.
  if (IsOpen())
    return;
  TMidiOutHandle handle = 0;
  const TMidiResult result = MidiServices().OutOpen(handle, FID, AReceiver, &MidiOutDone);
  if (result != MidiNoError) {
    // The handle stays zero on failure, so IsOpen remains false for the callback thread.
    FHandle.store(0, std::memory_order_release);
    throw EMidiOutDevice(QStringLiteral("Cannot open MIDI output device ") + DeviceName(), result);
  }
  FHandle.store(handle, std::memory_order_release);
}

void TMidiOutDevice::Close()
{
  if (!IsOpen())
    return;
  // If closing fails, the handle is kept and the device still counts as open.
  const TMidiResult result = MidiServices().OutClose(Handle());
  if (result != MidiNoError)
    throw EMidiOutDevice(QStringLiteral("Cannot close MIDI output device ") + DeviceName(), result);
  FHandle.store(0, std::memory_order_release);
}

QString TMidiOutDevice::CapsStr() const
{
  // Bit n of ChannelMask stands for channel n + 1; for example a mask of 0x0005 yields channels 1
  // and 3, in ascending order because of the set.
  std::set<uint8_t> channels;
  for (int channel = 0; channel < 16; ++channel)
    if (FCaps.ChannelMask & (1u << channel))
      channels.insert(uint8_t(channel + 1));
  QString result = CommonCapsStr(FCaps.ManufacturerID, FCaps.ProductID, FCaps.DriverVersion, FCaps.ProductName);
  result += QStringLiteral("\rTechnology: ") + technologyName(FCaps.Technology);
  result += QStringLiteral("\rVoices: ") + QString::number(FCaps.Voices);
  result += QStringLiteral("\rNotes: ") + QString::number(FCaps.Notes);
  result += QStringLiteral("\rChannels: ") + ByteSetToStr(channels);
  if (FCaps.Support & MidiCapsCache)
    result += QStringLiteral("\rSupports patch caching");
  if (FCaps.Support & MidiCapsLRVolume)
    result += QStringLiteral("\rSupports separate left and right volume control");
  if (FCaps.Support & MidiCapsStream)
    result += QStringLiteral("\rProvides direct support for the midiStreamOut function");
  if (FCaps.Support & MidiCapsVolume)
    result += QStringLiteral("\rSupports volume control");
  return result;
}

void TMidiOutDevice::SendShortMessage(const TMidiMessageRec& AMessage)
{
  if (!IsOpen())
    return;
  // A rejected message is neither reported nor counted.
  if (MidiServices().OutShortMsg(Handle(), AMessage.Lng()) != MidiNoError)
    return;
  CountShortMessage(AMessage.Status, MachineTick());
}

void TMidiOutDevice::SendNoteOn(TMidiChannel AChannel, TMidiData ANoteNumber, TMidiData AVelocity)
{
  SendShortMessage(TMidiMessageRec::CreateNoteOn(AChannel, ANoteNumber, AVelocity));
}

void TMidiOutDevice::SendNoteOff(TMidiChannel AChannel, TMidiData ANoteNumber, TMidiData AVelocity)
{
  SendShortMessage(TMidiMessageRec::CreateNoteOff(AChannel, ANoteNumber, AVelocity));
}

void TMidiOutDevice::SendAllNotesOff(TMidiChannel AChannel)
{
  SendShortMessage(TMidiMessageRec::CreateAllNotesOff(AChannel));
}

void TMidiOutDevice::SendControlChange(TMidiChannel AChannel, TMidiData AControl, TMidiData AValue)
{
  SendShortMessage(TMidiMessageRec::CreateControlChange(AChannel, AControl, AValue));
}

void TMidiOutDevice::SendResetAllControllers(TMidiChannel AChannel)
{
  SendShortMessage(TMidiMessageRec::CreateControlChange(AChannel, 121, 0));
}

void TMidiOutDevice::SendProgramChange(TMidiChannel AChannel, TMidiData AProgramNumber)
{
  SendShortMessage(TMidiMessageRec::CreateProgramChange(AChannel, AProgramNumber));
}

void TMidiOutDevice::SendPitchBend(TMidiChannel AChannel, TMidiData APitchBendValueLSB,
                                   TMidiData APitchBendValueMSB)
{
  SendShortMessage(TMidiMessageRec::CreatePitchBend(AChannel, APitchBendValueLSB, APitchBendValueMSB));
}

void TMidiOutDevice::SendSongPositionPointer(TPackedDoubleMidiData APosition)
{
  SendShortMessage(TMidiMessageRec::CreateSongPositionPointer(APosition));
}

void TMidiOutDevice::SendSongSelect(TMidiData ASong)
{
  SendShortMessage(TMidiMessageRec::CreateSongSelect(ASong));
}

void TMidiOutDevice::SendStatus(TMidiStatus AStatus)
{
  SendShortMessage(TMidiMessageRec::CreateStatus(AStatus));
}

void TMidiOutDevice::SendParameter(TMidiChannel AChannel, TMidiData AParameterMSBControl,
                                   TMidiData AParameterLSBControl, TPackedDoubleMidiData AParameter,
                                   TPackedDoubleMidiData AValue, bool ASendParameterMSB, bool ASendParameterLSB,
                                   bool ASendValueMSB, bool ASendValueLSB)
{
  // Splits 14-bit numbers into two 7-bit bytes; for example AParameter 300 gives MSB (300 >> 7) &
  // 0x7F = 2 and LSB 300 & 0x7F = 44. The parameter number is sent before the value, and any bits
  // above 14 are masked away.
  if (ASendParameterMSB)
    SendControlChange(AChannel, AParameterMSBControl, TMidiData((AParameter >> 7) & 0x7F));
  if (ASendParameterLSB)
    SendControlChange(AChannel, AParameterLSBControl, TMidiData(AParameter & 0x7F));
  if (ASendValueMSB)
    SendControlChange(AChannel, 6, TMidiData((AValue >> 7) & 0x7F));
  if (ASendValueLSB)
    SendControlChange(AChannel, 38, TMidiData(AValue & 0x7F));
}

void TMidiOutDevice::SendNRPN(TMidiChannel AChannel, TPackedDoubleMidiData AParameter, TPackedDoubleMidiData AValue,
                              bool ASendParameterMSB, bool ASendParameterLSB, bool ASendValueMSB, bool ASendValueLSB)
{
  SendParameter(AChannel, 99, 98, AParameter, AValue, ASendParameterMSB, ASendParameterLSB, ASendValueMSB,
                ASendValueLSB);
}

void TMidiOutDevice::SendRPN(TMidiChannel AChannel, TPackedDoubleMidiData AParameter, TPackedDoubleMidiData AValue,
                             bool ASendParameterMSB, bool ASendParameterLSB, bool ASendValueMSB, bool ASendValueLSB)
{
  SendParameter(AChannel, 101, 100, AParameter, AValue, ASendParameterMSB, ASendParameterLSB, ASendValueMSB,
                ASendValueLSB);
}

void TMidiOutDevice::SendExclusive(const TDynamicByteArray& AMessage)
{
  if (AMessage.empty() || !IsOpen())
    return;
  // The bytes are copied, so the caller may change or free AMessage once this returns.
  auto bytes = std::make_unique<uint8_t[]>(AMessage.size());
  std::copy(AMessage.begin(), AMessage.end(), bytes.get());
  auto header = std::make_unique<TMidiHeader>();
  header->Data = bytes.get();
  header->BufferLength = uint32_t(AMessage.size());
  header->BytesRecorded = 0;
  // This stores the sending device in the header; MidiOutDone does not read it.
  header->User = reinterpret_cast<uintptr_t>(this);
  header->Flags = 0;
  TMidiResult result = MidiServices().OutPrepareHeader(Handle(), header.get());
  // On this throw the unique_ptrs still own both allocations and free them.
  if (result != MidiNoError)
    throw EMidiOutDevice(QStringLiteral("Error preparing MIDI output header"), result);
  result = MidiServices().OutLongMsg(Handle(), header.get());
  if (result != MidiNoError) {
    // The header is unprepared before the throw, so no prepared header is left pointing at memory
    // that the unique_ptrs are about to free.
    MidiServices().OutUnprepareHeader(Handle(), header.get());
    throw EMidiOutDevice(QStringLiteral("Error sending MIDI System Exclusive message"), result);
  }
  // The platform owns both until MidiOutDone.
  bytes.release();
  header.release();
  // The counter is raised only for sends that were accepted, so each increment has one matching
  // completion.
  ++pendingSysExBuffers();
  TransferredExclusiveMessages().AddTransferNow();
}

// ---------------------------------------------------------------- completion

uint32_t PendingSysExBufferCount()
{
  return pendingSysExBuffers();
}

void MidiOutDone(TMidiOutHandle AHandle, TMidiHeader* AHeader)
{
  // The guard keeps the count from wrapping below zero; it drops even when no header arrives.
  if (pendingSysExBuffers() > 0)
    --pendingSysExBuffers();
  if (!AHeader)
    return;
  // Taken back from the platform; freed however unpreparing goes.
  std::unique_ptr<TMidiHeader> header(AHeader);
  std::unique_ptr<uint8_t[]> bytes(AHeader->Data);
  MidiServices().OutUnprepareHeader(AHandle, AHeader);
}

void WaitForPendingSysExBuffers(int AStepMs, int AMaxIdleRounds)
{
  uint32_t last = PendingSysExBufferCount();
  int idleRounds = 0;
  while (PendingSysExBufferCount() > 0 && idleRounds < AMaxIdleRounds) {
    QThread::msleep(static_cast<unsigned long>(AStepMs));
    // Processing events lets queued completion calls run on this thread, which is what lowers the
    // count.
    QCoreApplication::processEvents();
    const uint32_t now = PendingSysExBufferCount();
    // Only a drop resets the idle counter; with the defaults of 10 ms and 500 rounds, waiting
    // stops after about 5 s without any drop.
    if (now < last)
      idleRounds = 0;
    else
      ++idleRounds;
    last = now;
  }
}

// ---------------------------------------------------------------- list

namespace {
int outDeviceCount(bool& AMapper)
{
  TMidiOutCaps caps;
  AMapper = MidiServices().OutGetDevCaps(MidiMapperID, caps) == MidiNoError;
  // The sum is done in 64 bits so that adding the mapper to a 32-bit count cannot overflow.
  const uint64_t count = uint64_t(MidiServices().OutGetNumDevs()) + (AMapper ? 1 : 0);
  if (count > uint64_t(std::numeric_limits<int32_t>::max()))
    throw EError(QStringLiteral("Too many MIDI output devices"));
  return int(count);
}
} // namespace

TMidiOutDeviceList::TMidiOutDeviceList() : TMidiDeviceList(0)
{
  bool mapper = false;
  const int count = outDeviceCount(mapper);
  SetCapacity(count);
  if (mapper)
    Add(std::make_unique<TMidiOutDevice>(0, MidiMapperID));
  // Device indices follow Count(), so with a mapper and 3 devices the mapper is index 0 and
  // platform IDs 0, 1 and 2 become indices 1, 2 and 3.
  for (int id = 0; Count() < count; ++id)
    Add(std::make_unique<TMidiOutDevice>(Count(), uint32_t(id)));
}

TMidiOutDeviceList::~TMidiOutDeviceList()
{
  try {
    CloseDevices();
  } catch (const std::exception& e) {
    ApplicationHandleException(e);
  }
}

void TMidiOutDeviceList::EnablePorts(bool APipes)
{
  for (int i = 0; i < Count(); ++i) {
    TMidiOutDevice* device = DeviceIndexToDevice(i);
    // Every device is set one way or the other, so non-ports are disabled and pipe names are
    // enabled only when APipes is true.
    device->SetEnabled(device->IsPort() && (APipes || !IsOutputPipe(device->DeviceName())));
  }
}

int TMidiOutDeviceList::FirstEnabledPortDeviceIndex() const
{
  for (int i = 0; i < Count(); ++i) {
    const TMidiOutDevice* device = DeviceIndexToDevice(i);
    if (device->IsPort() && device->Enabled())
      return i;
  }
  return -1;
}

int TMidiOutDeviceList::MostSuitableDeviceIndex() const
{
  const int port = FirstEnabledPortDeviceIndex();
  // When no port is enabled, the choice falls to the base list's rule.
  return port >= 0 ? port : TMidiDeviceList::MostSuitableDeviceIndex();
}

void TMidiOutDeviceList::OpenEnabledDevices(QObject* AReceiver)
{
  for (int i = 0; i < Count(); ++i) {
    TMidiOutDevice* device = DeviceIndexToDevice(i);
    if (!device->Enabled())
      continue;
    try {
      device->Open(AReceiver);
    } catch (const EMidiOutDevice& e) {
      ApplicationHandleException(e);
    }
  }
}

void TMidiOutDeviceList::EnabledDevicesChanged(QObject* AReceiver)
{
  // Devices are closed before the reopen so that ones no longer enabled end up closed.
  CloseDevices();
  OpenEnabledDevices(AReceiver);
}

} // namespace kelvaro
