/*
 * Builds Roland DT1 and RQ1 System Exclusive messages and repairs the checksums of stored ones.
 * Each driver class adds a layer: first the Roland header with device and model, then the command
 * with address and size, then the DT1 or RQ1 checksum sum and a Process that writes whole messages
 * through the byte processor. Address and size must be set before Process is called. DT1 fetches
 * the data of each block from a callback while it writes.
 */
#include "sysex/roland_messages.h"

#include "shell/errors.h"

#include <algorithm>
#include <utility>

namespace kelvaro {

// TRolandExclusiveDriver

TRolandExclusiveDriver::TRolandExclusiveDriver(TMidiByteProcessor& AMidiByteProcessor, uint8_t ADevice,
                                               const TRolandModel& AModel)
    : TManufacturerExclusiveDriver(AMidiByteProcessor, RolandManufacturerID), FDevice(ADevice), FModel(AModel)
{
  // Addresses are cut from a 32-bit value byte by byte; more than 4 bytes do not exist.
  if (FModel.QuadMidiDataTop < 1 || FModel.QuadMidiDataTop > 4)
    throw ERangeError();
}

// The inherited header comes first, then the device byte, the model's prefix zeros and the model
// ID; command drivers append their command after this.
void TRolandExclusiveDriver::MidiOutHeader()
{
  TManufacturerExclusiveDriver::MidiOutHeader();
  FMidiByteProcessor->MidiOut(FDevice);
  MidiOutExtendedID(FModel.ExtendedID);
}

void TRolandExclusiveDriver::MidiOutExtendedID(const TRolandExtendedID& AID)
{
  for (int i = 0; i < AID.PrefixZeros; ++i)
    FMidiByteProcessor->MidiOut(0x00);
  FMidiByteProcessor->MidiOut(AID.ID);
}

void TRolandExclusiveDriver::MidiOutQuadMidiData(TQuadMidiData AValue)
{
  // Most significant byte first over QuadMidiDataTop bytes: with 3 bytes, 0x0040007F goes out as
  // 40h 00h 7Fh.
  for (int k = FModel.QuadMidiDataTop - 1; k >= 0; --k)
    FMidiByteProcessor->MidiOut(static_cast<uint8_t>(AValue >> (8 * k)));
}

uint8_t TRolandExclusiveDriver::SumOfQuadMidiData(TQuadMidiData AValue) const
{
  unsigned sum = 0;
  // These are the same bytes MidiOutQuadMidiData sends, so the checksum matches what goes out: 40h
  // 00h 7Fh sums to BFh.
  for (int k = 0; k < FModel.QuadMidiDataTop; ++k)
    sum += (AValue >> (8 * k)) & 0xFF;
  return static_cast<uint8_t>(sum);
}

// TRolandCommandExclusiveDriver

TRolandCommandExclusiveDriver::TRolandCommandExclusiveDriver(TMidiByteProcessor& AMidiByteProcessor, uint8_t ADevice,
                                                             const TRolandModel& AModel,
                                                             const TRolandExtendedID& ACommand)
    : TRolandExclusiveDriver(AMidiByteProcessor, ADevice, AModel), FCommand(ACommand)
{
}

void TRolandCommandExclusiveDriver::MidiOutHeader()
{
  TRolandExclusiveDriver::MidiOutHeader();
  MidiOutExtendedID(FCommand);
}

void TRolandCommandExclusiveDriver::SetMidiAddressAndSize(TQuadMidiData AMidiAddress, TQuadMidiData AMidiSize)
{
  // A DT1 Process whose size is 0 can reach this with a block count of 0, so it stops here before
  // writing anything.
  if (AMidiSize == 0)
    throw EBug(QStringLiteral("Cannot set MIDI address for size 0"));
  FMidiAddress = AMidiAddress;
  FMidiSize = AMidiSize;
}

uint8_t TRolandCommandExclusiveDriver::SumOfBytes() const
{
  return SumOfQuadMidiData(FMidiAddress);
}

int32_t TRolandCommandExclusiveDriver::FixedLength() const
{
  return 7 + FModel.ExtendedID.PrefixZeros + FCommand.PrefixZeros;
}

// TRolandDT1ExclusiveDriver

TRolandDT1ExclusiveDriver::TRolandDT1ExclusiveDriver(TMidiByteProcessor& AMidiByteProcessor, uint8_t ADevice,
                                                     const TRolandModel& AModel,
                                                     TSystemExclusiveComputerAddressFunction AGetComputerAddress)
    : TRolandCommandExclusiveDriver(AMidiByteProcessor, ADevice, AModel, TRolandExtendedID{0, RolandDT1Command}),
      FGetComputerAddress(std::move(AGetComputerAddress))
{
}

uint8_t TRolandDT1ExclusiveDriver::SumOfBytes() const
{
  if (FComputerAddress == nullptr)
    throw EBug(QStringLiteral("Cannot evaluate sum of bytes: address undefined"));
  unsigned sum = TRolandCommandExclusiveDriver::SumOfBytes();
  // The block size, unpacked from its 7-bit bytes, is how many bytes FComputerAddress must hold.
  const TPackedQuadMidiData count = UnpackQuadMidiData(FMidiSize);
  for (TPackedQuadMidiData i = 0; i < count; ++i)
    sum += FComputerAddress[i];
  return static_cast<uint8_t>(sum);
}

// TOutRolandExclusiveDriver

TOutRolandExclusiveDriver::TOutRolandExclusiveDriver(TMidiByteProcessor& AMidiByteProcessor, uint8_t ADevice,
                                                     const TRolandModel& AModel,
                                                     TSystemExclusiveComputerAddressFunction AGetComputerAddress,
                                                     TDataBytesInRolandDataMessage AMaxDataBytesInMessage)
    : TRolandDT1ExclusiveDriver(AMidiByteProcessor, ADevice, AModel, std::move(AGetComputerAddress)),
      FMaxDataBytesInMessage(AMaxDataBytesInMessage)
{
  if (FMaxDataBytesInMessage < 1 || FMaxDataBytesInMessage > 256)
    throw ERangeError();
}

void TOutRolandExclusiveDriver::Process()
{
  TPackedQuadMidiData total = UnpackQuadMidiData(FMidiSize);
  const TPackedQuadMidiData baseAddress = UnpackQuadMidiData(FMidiAddress);
  // Checked before the loop, so nothing goes out when any block address would overflow the model's
  // address bytes.
  if (!RolandDT1AddressesFit(FMidiAddress, total, FMaxDataBytesInMessage, FModel.QuadMidiDataTop))
    throw EError(QStringLiteral("MIDI address of a data set message out of range"));
  TPackedQuadMidiData offset = 0;
  const int32_t fixed = FixedLength() + FModel.QuadMidiDataTop;
  do {
    // 600 bytes at most 256 per message give blocks of 256, 256 and 88 data bytes at offsets 0,
    // 256 and 512.
    const TPackedQuadMidiData count = std::min<TPackedQuadMidiData>(total, FMaxDataBytesInMessage);
    // The address advances in 7-bit arithmetic: 256 bytes on is 02h 00h.
    const TQuadMidiData blockAddress = PackQuadMidiData(baseAddress + offset);
    SetMidiAddressAndSize(blockAddress, PackQuadMidiData(count));
    // The data of each block are looked up by that block's own address; an empty callback counts
    // as no data.
    FComputerAddress = FGetComputerAddress ? FGetComputerAddress(blockAddress) : nullptr;
    if (FComputerAddress == nullptr)
      throw EBug(QStringLiteral("Cannot send MIDI-out data: address undefined"));
    SetChecksumFromSum(SumOfBytes());

    // The total byte count is given up front: no prefix zeros, 3 address bytes and 4 data bytes
    // make 7 + 3 + 4 = 14.
    TMidiOutBlock block(*FMidiByteProcessor, fixed + static_cast<int32_t>(count));
    MidiOutHeader();
    MidiOutQuadMidiData(FMidiAddress);
    for (TPackedQuadMidiData i = 0; i < count; ++i)
      FMidiByteProcessor->MidiOut(FComputerAddress[i]);
    MidiOutTrailer();
    block.End();

    total -= count;
    offset += count;
  } while (total > 0);
}

// TRQ1ExclusiveDriver

TRQ1ExclusiveDriver::TRQ1ExclusiveDriver(TMidiByteProcessor& AMidiByteProcessor, uint8_t ADevice,
                                         const TRolandModel& AModel)
    : TRolandCommandExclusiveDriver(AMidiByteProcessor, ADevice, AModel, TRolandExtendedID{0, RolandRQ1Command})
{
}

uint8_t TRQ1ExclusiveDriver::SumOfBytes() const
{
  // Address 40h 00h 00h with size 00h 00h 10h sums to 50h.
  return static_cast<uint8_t>(TRolandCommandExclusiveDriver::SumOfBytes() + SumOfQuadMidiData(FMidiSize));
}

void TRQ1ExclusiveDriver::Process()
{
  SetChecksumFromSum(SumOfBytes());
  // Address and size each take QuadMidiDataTop bytes: with 4 and no prefix zeros the message is 7
  // + 8 = 15 bytes.
  TMidiOutBlock block(*FMidiByteProcessor, FixedLength() + 2 * FModel.QuadMidiDataTop);
  MidiOutHeader();
  MidiOutQuadMidiData(FMidiAddress);
  MidiOutQuadMidiData(FMidiSize);
  MidiOutTrailer();
  block.End();
}

// Builders

bool RolandDT1AddressesFit(TQuadMidiData AMidiAddress, TPackedQuadMidiData ADataSize,
                           TDataBytesInRolandDataMessage AMaxDataBytesInMessage, int AQuadMidiDataTop)
{
  if (AQuadMidiDataTop < 1 || AQuadMidiDataTop > 4 || AMaxDataBytesInMessage < 1)
    return false;
  // Bytes above the width must be 0 and every byte must be 7-bit; the shift is done in 64 bits
  // because shifting a 32-bit value by 32 is undefined for width 4.
  if ((uint64_t(AMidiAddress) >> (8 * AQuadMidiDataTop)) != 0 || (AMidiAddress & 0x80808080u) != 0)
    return false;
  if (ADataSize == 0)
    return true;
  // This is the start offset of the last block: 600 bytes at 256 per message give (599 / 256) *
  // 256 = 512. Only block starts must fit.
  const uint64_t lastBlockOffset =
    uint64_t((ADataSize - 1) / TPackedQuadMidiData(AMaxDataBytesInMessage)) * uint64_t(AMaxDataBytesInMessage);
  // With 1 address byte the limit is 80h: 2 data bytes at 1 per message starting at 7Fh put the
  // second block at 80h, so the result is false.
  return uint64_t(UnpackQuadMidiData(AMidiAddress)) + lastBlockOffset < (uint64_t(1) << (7 * AQuadMidiDataTop));
}

void OutRolandDT1Messages(TMidiByteProcessor& AMidiByteProcessor, uint8_t ADevice, const TRolandModel& AModel,
                          const TSystemExclusiveComputerAddressFunction& AGetComputerAddress,
                          TQuadMidiData AMidiAddress, TQuadMidiData AMidiSize,
                          TDataBytesInRolandDataMessage AMaxDataBytesInMessage)
{
  TOutRolandExclusiveDriver driver(AMidiByteProcessor, ADevice, AModel, AGetComputerAddress, AMaxDataBytesInMessage);
  driver.SetMidiAddressAndSize(AMidiAddress, AMidiSize);
  driver.Process();
}

void OutRolandRQ1Message(TMidiByteProcessor& AMidiByteProcessor, uint8_t ADevice, const TRolandModel& AModel,
                         TQuadMidiData AMidiAddress, TQuadMidiData AMidiSize)
{
  TRQ1ExclusiveDriver driver(AMidiByteProcessor, ADevice, AModel);
  driver.SetMidiAddressAndSize(AMidiAddress, AMidiSize);
  driver.Process();
}

// Checksum correction

bool CorrectRolandChecksum(TDynamicByteArray& AMessage)
{
  const size_t length = AMessage.size();
  if (length < 2 || AMessage.front() != 0xF0 || AMessage.back() != 0xF7)
    return false;
  size_t pos = 1;
  // The byte at pos, moving past it; false at the end of the message.
  const auto next = [&](uint8_t& AByte) {
    if (pos >= length)
      return false;
    AByte = AMessage[pos++];
    return true;
  };
  uint8_t byte = 0;
  if (!next(byte) || byte != RolandManufacturerID)
    return false;
  if (!next(byte) || byte > 0x7F) // device
    return false;
  // Model prefix zeros are skipped; a message that ends among them is refused.
  do {
    if (!next(byte))
      return false;
  } while (byte == 0x00); // model prefix zeros
  if (byte > 0x7F) // model ID
    return false;
  if (!next(byte) || (byte != RolandRQ1Command && byte != RolandDT1Command))
    return false;

  // pos is now just after the command; the checksum is at length - 2.
  const size_t checksumPos = length - 2;
  // F0h 41h 10h 42h 12h F7h leaves pos at 5 and checksumPos at 4, so there is no room for a
  // checksum.
  if (checksumPos < pos)
    return false;
  unsigned sum = 0;
  // A byte with bit 7 set, such as a stray F7h, marks the message as malformed.
  for (size_t i = pos; i < checksumPos; ++i) {
    if (AMessage[i] > 0x7F)
      return false;
    sum += AMessage[i];
  }
  // Sum plus checksum becomes a multiple of 128: a sum of BFh gives 256 - BFh = 41h, and BFh + 41h
  // = 100h.
  const auto checksum = static_cast<uint8_t>((256 - (sum & 0xFF)) & 0x7F);
  // When the checksum is already correct, nothing is written and the result is false.
  if (AMessage[checksumPos] == checksum)
    return false;
  AMessage[checksumPos] = checksum;
  return true;
}

} // namespace kelvaro
