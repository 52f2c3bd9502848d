#pragma once

// Roland parameter-memory messages: Data set 1 (DT1, command 12h) writes data bytes to an
// address, Request data (RQ1, command 11h) asks for a block. Both end in a 7-bit checksum
// over address, size and data. The builders write through a byte processor, so one build
// gives the text shown to the user or the byte arrays that are sent.

#include "midi/midi_messages.h"
#include "sysex/midi_byte_processors.h"

#include <cstdint>
#include <functional>

namespace kelvaro {

inline constexpr uint8_t RolandManufacturerID = 0x41;
inline constexpr uint8_t RolandRQ1Command = 0x11;
inline constexpr uint8_t RolandDT1Command = 0x12;

// Sent as PrefixZeros bytes 00h, then ID. Used for the model and for the command.
struct TRolandExtendedID {
  uint8_t PrefixZeros = 0;
  uint8_t ID = 1; // 1..7Fh

  friend constexpr bool operator==(const TRolandExtendedID&, const TRolandExtendedID&) = default;
};

struct TRolandModel {
  TRolandExtendedID ExtendedID;
  uint8_t QuadMidiDataTop = 4; // 1..4: bytes of every address and size of this model

  friend constexpr bool operator==(const TRolandModel&, const TRolandModel&) = default;
};

using TMidiDataPtr = const TMidiData*;
// The data bytes that belong at a MIDI address (as many as the block's size), or nullptr
// when there are none.
using TSystemExclusiveComputerAddressFunction = std::function<TMidiDataPtr(TQuadMidiData AMidiAddress)>;
using TDataBytesInRolandDataMessage = int; // 1..256, data bytes in one DT1 message

// F0h, 41h, device, model.
class TRolandExclusiveDriver : public TManufacturerExclusiveDriver {
public:
  // Raises ERangeError when the model's QuadMidiDataTop is not 1..4.
  TRolandExclusiveDriver(TMidiByteProcessor& AMidiByteProcessor, uint8_t ADevice, const TRolandModel& AModel);

  void MidiOutHeader() override;

  uint8_t Device() const { return FDevice; }
  const TRolandModel& Model() const { return FModel; }

protected:
  void MidiOutExtendedID(const TRolandExtendedID& AID);
  // The model's QuadMidiDataTop low bytes of AValue, most significant first.
  void MidiOutQuadMidiData(TQuadMidiData AValue);
  // Those bytes summed modulo 256.
  uint8_t SumOfQuadMidiData(TQuadMidiData AValue) const;

  uint8_t FDevice;    // 0..7Fh
  TRolandModel FModel;
};

// Adds the command after the model, and an address and size.
class TRolandCommandExclusiveDriver : public TRolandExclusiveDriver {
public:
  TRolandCommandExclusiveDriver(TMidiByteProcessor& AMidiByteProcessor, uint8_t ADevice,
                                const TRolandModel& AModel, const TRolandExtendedID& ACommand);

  void MidiOutHeader() override;

  // Raises EBug "Cannot set MIDI address for size 0" when ASize is 0.
  void SetMidiAddressAndSize(TQuadMidiData AMidiAddress, TQuadMidiData AMidiSize);

  const TRolandExtendedID& Command() const { return FCommand; }
  TQuadMidiData MidiAddress() const { return FMidiAddress; }
  TQuadMidiData MidiSize() const { return FMidiSize; }

  // The bytes the checksum covers, summed modulo 256: here the address bytes.
  virtual uint8_t SumOfBytes() const;

protected:
  // 7 + model prefix zeros + command prefix zeros: every byte but address, size and data.
  int32_t FixedLength() const;

  TRolandExtendedID FCommand;
  TQuadMidiData FMidiAddress = 0;
  TQuadMidiData FMidiSize = 0;
};

class TRolandDT1ExclusiveDriver : public TRolandCommandExclusiveDriver {
public:
  TRolandDT1ExclusiveDriver(TMidiByteProcessor& AMidiByteProcessor, uint8_t ADevice, const TRolandModel& AModel,
                            TSystemExclusiveComputerAddressFunction AGetComputerAddress);

  // Address and data of the current block. Raises EBug while its data are unknown.
  uint8_t SumOfBytes() const override;

protected:
  TSystemExclusiveComputerAddressFunction FGetComputerAddress;
  TMidiDataPtr FComputerAddress = nullptr; // data of the current block
};

// DT1 messages for an address and size, split into messages of at most
// FMaxDataBytesInMessage data bytes each.
class TOutRolandExclusiveDriver : public TRolandDT1ExclusiveDriver {
public:
  // Raises ERangeError when AMaxDataBytesInMessage is not 1..256.
  TOutRolandExclusiveDriver(TMidiByteProcessor& AMidiByteProcessor, uint8_t ADevice, const TRolandModel& AModel,
                            TSystemExclusiveComputerAddressFunction AGetComputerAddress,
                            TDataBytesInRolandDataMessage AMaxDataBytesInMessage);

  // One block per message. Raises EBug when the size is 0 or the callback has no data for a
  // block address; ERangeError when address or size has bit 7 set in a byte; EError before
  // writing anything when a block's address would not fit the address bytes.
  void Process();

private:
  TDataBytesInRolandDataMessage FMaxDataBytesInMessage;
};

class TRQ1ExclusiveDriver : public TRolandCommandExclusiveDriver {
public:
  TRQ1ExclusiveDriver(TMidiByteProcessor& AMidiByteProcessor, uint8_t ADevice, const TRolandModel& AModel);

  // One RQ1 message for the stored address and size.
  void Process();

  // Address and size.
  uint8_t SumOfBytes() const override;
};

// Whether the DT1 messages for ADataSize data bytes from AMidiAddress, at most
// AMaxDataBytesInMessage to a message, all have addresses that AQuadMidiDataTop (1..4) address
// bytes can hold: the address itself and the address of every further block. A block beyond
// the last address would otherwise go out with its high bytes cut off, elsewhere in the
// device's memory. Whoever takes these values from the user checks them here first.
bool RolandDT1AddressesFit(TQuadMidiData AMidiAddress, TPackedQuadMidiData ADataSize,
                           TDataBytesInRolandDataMessage AMaxDataBytesInMessage, int AQuadMidiDataTop);

void OutRolandDT1Messages(TMidiByteProcessor& AMidiByteProcessor, uint8_t ADevice, const TRolandModel& AModel,
                          const TSystemExclusiveComputerAddressFunction& AGetComputerAddress,
                          TQuadMidiData AMidiAddress, TQuadMidiData AMidiSize,
                          TDataBytesInRolandDataMessage AMaxDataBytesInMessage);

void OutRolandRQ1Message(TMidiByteProcessor& AMidiByteProcessor, uint8_t ADevice, const TRolandModel& AModel,
                         TQuadMidiData AMidiAddress, TQuadMidiData AMidiSize);

// Sets the checksum of a stored DT1 or RQ1 message. Returns true when it changed a byte;
// anything that is not such a message is left alone (false). Command prefix zeros are not
// recognised.
bool CorrectRolandChecksum(TDynamicByteArray& AMessage);

} // namespace kelvaro
