/*
 * Checks the Roland data-set (DT1, command 12h) and request (RQ1, command 11h) builders byte for
 * byte against hand-worked messages. It covers checksums, model prefix zeros, block splitting with
 * seven-bit address carries, range and internal errors, and closing a block that an error cut
 * short. TRecordingSink wraps the byte-array writer: it logs each announced block length and can
 * throw on a chosen byte. TDataAtAddress feeds data through the address callback and records every
 * address that was asked. The last test runs CorrectRolandChecksum over a table of well-formed and
 * malformed messages.
 */
#include "sysex/roland_messages.h"

#include "shell/errors.h"

#include <gtest/gtest.h>

#include <numeric>

using namespace kelvaro;

namespace {

using Bytes = TDynamicByteArray;
using Messages = TDynamicByteArrayArray;

// Model ID 42h with no prefix zeros and three address bytes, so each address and size in a message
// takes three bytes.
constexpr TRolandModel Model42{{0, 0x42}, 3};

// Records the block sizes announced and fails on a chosen byte, to check what builders
// announce and that they close a block an error interrupts.
class TRecordingSink : public TByteArrayArrayMidiByteWriter {
public:
  // The default of -1 never equals the write count, which starts at 0 and only grows, so a default
  // sink never fails.
  explicit TRecordingSink(int AFailOnByte = -1) : FFailOnByte(AFailOnByte) {}
  void BeginOutBlock(int32_t AMaxLength) override
  {
    // Recorded before forwarding, so a block that is announced and then aborted still shows its
    // announced length.
    Announced.push_back(AMaxLength);
    TByteArrayArrayMidiByteWriter::BeginOutBlock(AMaxLength);
  }
  void MidiOut(uint8_t AByte) override
  {
    // Post-increment compares the count of bytes written before this one, so AFailOnByte = 9
    // throws on the tenth byte. That failing byte never reaches the base writer.
    if (FWritten++ == FFailOnByte)
      throw EInOutError(QStringLiteral("sink failed"));
    TByteArrayArrayMidiByteWriter::MidiOut(AByte);
  }
  // One entry per BeginOutBlock call, in call order, so entry m lines up with message m in
  // ByteArrays().
  std::vector<int32_t> Announced;

private:
  int FFailOnByte;
  int FWritten = 0;
};

// Data bytes 0, 1, 2, ... (mod 128) from the base address on, the way the Roland dialog maps
// block addresses to its data array.
struct TDataAtAddress {
  Bytes Data;
  TQuadMidiData BaseAddress;
  std::vector<TQuadMidiData> Asked;

  // The lambda captures this, so the struct must outlive every use of the callback. Each address
  // is unpacked and its distance from BaseAddress indexes Data. Past the end of Data it returns
  // nullptr. Example: base 00 7F 7F and asked 01 00 00 differ by 1 after unpacking, so the lambda
  // returns Data[1].
  TSystemExclusiveComputerAddressFunction Callback()
  {
    return [this](TQuadMidiData AMidiAddress) -> TMidiDataPtr {
      Asked.push_back(AMidiAddress);
      const TPackedQuadMidiData index = UnpackQuadMidiData(AMidiAddress) - UnpackQuadMidiData(BaseAddress);
      return index < Data.size() ? Data.data() + index : nullptr;
    };
  }
};

// Bytes are masked to seven bits, so every value is a legal data byte. A run of 600 repeats
// 0..127, so each block's payload is still recognisable.
Bytes CountingData(size_t ACount)
{
  Bytes data(ACount);
  for (size_t i = 0; i < ACount; ++i)
    data[i] = uint8_t(i & 0x7F);
  return data;
}

// Returns the Message() of any Exception the action throws. If nothing is thrown it returns a
// fixed text, so an expected error that never came fails the comparison with a readable value.
template <typename F>
QString ErrorText(F AAction)
{
  try {
    AAction();
  } catch (const Exception& e) {
    return e.Message();
  }
  return QStringLiteral("no error raised");
}

} // namespace

TEST(RolandDT1, SingleByteExampleAsBytesAndAsText)
{
  const Bytes data{0x00};
  // Ignores the address and always serves the one byte, which is enough because only one block of
  // one byte is sent.
  const auto callback = [&](TQuadMidiData) { return data.data(); };
  // address 40 00 7F (most significant first) is the value 0x00_40_00_7F read lowest first
  const TQuadMidiData address = 0x40007F;

  TRecordingSink bytes;
  // Checksum: 40h + 00h + 7Fh + 00h = BFh, and (-BFh) & 7Fh = 41h.
  OutRolandDT1Messages(bytes, 0x10, Model42, callback, address, 1, 256);
  // F0 41 10 42 12 | 40 00 7F | 00 | checksum 41 | F7
  EXPECT_EQ(bytes.ByteArrays(), (Messages{{0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7}}));
  // 7 fixed bytes (F0, 41, device, model, command, checksum, F7) plus 3 address bytes plus 1 data
  // byte.
  EXPECT_EQ(bytes.Announced, std::vector<int32_t>{11});

  // The text writer must produce the same bytes as the array writer, space-separated in upper-case
  // hex.
  TStringMidiByteWriter text;
  OutRolandDT1Messages(text, 0x10, Model42, callback, address, 1, 256);
  EXPECT_EQ(text.BytesStr(), QStringLiteral("F0 41 10 42 12 40 00 7F 00 41 F7"));
}

TEST(RolandRQ1, ExampleWithChecksumZero)
{
  TRecordingSink sink;
  // Address 40h plus size 40h sums to 80h, and (-80h) & 7Fh is 0, so a checksum of zero is still
  // emitted as a byte.
  OutRolandRQ1Message(sink, 0x10, Model42, 0x400000, 0x000040);
  // F0 41 10 42 11 | 40 00 00 | 00 00 40 | checksum 00 | F7
  EXPECT_EQ(sink.ByteArrays(), (Messages{{0xF0, 0x41, 0x10, 0x42, 0x11, 0x40, 0x00, 0x00, 0x00, 0x00, 0x40, 0x00, 0xF7}}));
  EXPECT_EQ(sink.Announced, std::vector<int32_t>{13}); // 7 + 2 * 3
}

TEST(RolandRQ1, ChecksumCoversAddressAndSize)
{
  TByteArrayArrayMidiByteWriter sink;
  // Two address bytes, so the address and the size each take two bytes.
  const TRolandModel model{{0, 0x16}, 2};
  OutRolandRQ1Message(sink, 0x7F, model, 0x0102, 0x0304);
  // F0 41 7F 16 11 | 01 02 | 03 04 | checksum (-(1+2+3+4)) & 7F = 76 | F7
  EXPECT_EQ(sink.ByteArrays(), (Messages{{0xF0, 0x41, 0x7F, 0x16, 0x11, 0x01, 0x02, 0x03, 0x04, 0x76, 0xF7}}));
}

TEST(RolandDT1, ModelPrefixZeroGrowsTheFixedPart)
{
  // A PrefixZeros of 1 writes one 00 before the ID, which lengthens the header by one byte.
  const TRolandModel model{{1, 0x16}, 4}; // model text 00 16
  const Bytes data{0x01, 0x02};
  TRecordingSink sink;
  OutRolandDT1Messages(
      sink, 0x10, model, [&](TQuadMidiData) { return data.data(); }, 0x10000000, 2, 256);
  // F0 41 10 | 00 16 | 12 | 10 00 00 00 | 01 02 | checksum (-(10+1+2)) & 7F = 6D | F7
  EXPECT_EQ(sink.ByteArrays(),
            (Messages{{0xF0, 0x41, 0x10, 0x00, 0x16, 0x12, 0x10, 0x00, 0x00, 0x00, 0x01, 0x02, 0x6D, 0xF7}}));
  EXPECT_EQ(sink.Announced, std::vector<int32_t>{14}); // 7 + 1 + 0 + 4 + 2
}

TEST(RolandDT1, SplitsIntoMessagesAtSevenBitAddresses)
{
  struct Row {
    const char* name;
    size_t dataBytes;
    int maxPerMessage;
    uint8_t quadTop;
    std::vector<TQuadMidiData> addresses; // of the messages, as quad values
    std::vector<size_t> counts;
  };
  const Row rows[] = {
      {"600 by 256", 600, 256, 3, {0x000000, 0x000200, 0x000400}, {256, 256, 88}},
      {"exactly 256", 256, 256, 3, {0x000000}, {256}},
      {"257 with two-byte addresses", 257, 256, 2, {0x0000, 0x0200}, {256, 1}},
      {"one per message", 3, 1, 1, {0x00, 0x01, 0x02}, {1, 1, 1}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const TRolandModel model{{0, 0x42}, row.quadTop};
    TDataAtAddress data{CountingData(row.dataBytes), 0, {}};
    TRecordingSink sink;
    // The total size is passed in packed (seven-bit group) form, just as addresses are.
    OutRolandDT1Messages(sink, 0x10, model, data.Callback(), 0, PackQuadMidiData(TPackedQuadMidiData(row.dataBytes)),
                         row.maxPerMessage);
    EXPECT_EQ(data.Asked, row.addresses);
    ASSERT_EQ(sink.ByteArrays().size(), row.counts.size());
    size_t offset = 0;
    for (size_t m = 0; m < row.counts.size(); ++m) {
      Bytes message = sink.ByteArrays()[m];
      // The header is F0 41 10 42 12 (the model has no prefix zero), followed by quadTop address
      // bytes.
      const size_t header = 5, n = row.quadTop;
      // The two trailing bytes are the checksum and F7.
      ASSERT_EQ(message.size(), header + n + row.counts[m] + 2);
      EXPECT_EQ(sink.Announced[m], int32_t(message.size()));
      EXPECT_EQ(Bytes(message.begin(), message.begin() + 5), (Bytes{0xF0, 0x41, 0x10, 0x42, 0x12}));
      TQuadMidiData address = 0;
      // Address bytes come most significant first, so shifting left by 8 rebuilds the quad value
      // that was asked.
      for (size_t k = 0; k < n; ++k)
        address = (address << 8) | message[header + k];
      EXPECT_EQ(address, row.addresses[m]);
      const Bytes payload(message.begin() + long(header + n), message.end() - 2);
      // Payloads must be consecutive slices of the data, with no gaps or overlap across blocks.
      EXPECT_EQ(payload, Bytes(data.Data.begin() + long(offset), data.Data.begin() + long(offset + row.counts[m])));
      offset += row.counts[m];
      // CorrectRolandChecksum returns false when it had nothing to change, so false here means the
      // checksum was already right.
      EXPECT_FALSE(CorrectRolandChecksum(message)) << "message " << m << " has a wrong checksum";
    }
  }
}

TEST(RolandDT1, AddressArithmeticCarriesAcrossSevenBitGroups)
{
  // Base 00 7F 7F plus 2 bytes with one per message: 00 7F 7F, then 01 00 00.
  TDataAtAddress data{{0x05, 0x06}, 0x007F7F, {}};
  TByteArrayArrayMidiByteWriter sink;
  OutRolandDT1Messages(sink, 0x10, Model42, data.Callback(), 0x007F7F, 2, 1);
  EXPECT_EQ(data.Asked, (std::vector<TQuadMidiData>{0x007F7F, 0x010000}));
  // F0 41 10 42 12 01 00 00 06 checksum (-(1+6)) & 7F = 79 F7
  EXPECT_EQ(sink.ByteArrays().at(1), (Bytes{0xF0, 0x41, 0x10, 0x42, 0x12, 0x01, 0x00, 0x00, 0x06, 0x79, 0xF7}));
}

TEST(RolandDT1, EveryBlockAddressMustFitTheAddressBytes)
{
  struct Row {
    TQuadMidiData address;
    TPackedQuadMidiData size;
    int maxData;
    int addressBytes;
    bool fits;
  };
  const Row rows[] = {
    {0x7F7E, 2, 1, 2, true},          // blocks at 7F 7E and 7F 7F
    {0x7F7F, 2, 1, 2, false},         // the second block would be 01 00 00
    {0x7F7F, 2, 2, 2, true},          // one message: its address fits
    {0x7E00, 300, 256, 2, false},     // second block at 7E 00 + 02 00 = 01 00 00
    {0x7D00, 300, 256, 2, true},      // second block at 7F 00
    {0x7F7F7F7F, 1, 256, 4, true},    // the last address of four bytes
    {0x7F7F7F7F, 2, 1, 4, false},     // beyond 0FFFFFFFh
    {0x7F7F7F00, 257, 256, 4, false}, // second block at 0FFFFFFFh + 1
    {0x010000, 1, 256, 2, false},     // the address itself has three bytes
    {0x0080, 1, 256, 2, false},       // bit 7 set
    {0x00, 0x0FFFFFFF, 256, 4, true}, // the largest size from the first address
  };
  for (const Row& row : rows)
    EXPECT_EQ(RolandDT1AddressesFit(row.address, row.size, row.maxData, row.addressBytes), row.fits)
      << std::hex << row.address << " size " << row.size << " max " << row.maxData << " bytes " << row.addressBytes;

  // The driver checks it too, before it writes anything: no block goes out at a wrapped address.
  const TRolandModel twoByteModel{{0, 0x42}, 2};
  TDataAtAddress data{{0x05, 0x06}, 0x7F7F, {}};
  TByteArrayArrayMidiByteWriter sink;
  // The range check runs before anything is written or asked. The sink and the Asked list both
  // stay empty, so no partial message reaches the output.
  EXPECT_EQ(ErrorText([&] { OutRolandDT1Messages(sink, 0x10, twoByteModel, data.Callback(), 0x7F7F, 2, 1); }),
            QStringLiteral("Error: MIDI address of a data set message out of range"));
  EXPECT_TRUE(sink.ByteArrays().empty());
  EXPECT_TRUE(data.Asked.empty());
}

TEST(RolandDrivers, InternalErrors)
{
  TByteArrayArrayMidiByteWriter sink;
  const Bytes data{0x00};
  const auto some = [&](TQuadMidiData) { return data.data(); };
  const auto none = [](TQuadMidiData) -> TMidiDataPtr { return nullptr; };
  // A size of zero is an internal error for both builders, not a range error.
  EXPECT_EQ(ErrorText([&] { OutRolandDT1Messages(sink, 0x10, Model42, some, 0, 0, 256); }),
            QStringLiteral("Bug: Cannot set MIDI address for size 0"));
  EXPECT_EQ(ErrorText([&] { OutRolandRQ1Message(sink, 0x10, Model42, 0, 0); }),
            QStringLiteral("Bug: Cannot set MIDI address for size 0"));
  // A callback that returns nullptr for a block address is an internal error.
  EXPECT_EQ(ErrorText([&] { OutRolandDT1Messages(sink, 0x10, Model42, none, 0, 1, 256); }),
            QStringLiteral("Bug: Cannot send MIDI-out data: address undefined"));
  TRolandDT1ExclusiveDriver dt1(sink, 0x10, Model42, some);
  // Only the address and size are set here; SumOfBytes is expected to raise the "address
  // undefined" error.
  dt1.SetMidiAddressAndSize(0, 1);
  EXPECT_EQ(ErrorText([&] { dt1.SumOfBytes(); }), QStringLiteral("Bug: Cannot evaluate sum of bytes: address undefined"));
  // Every internal error is raised before the first byte is written.
  EXPECT_TRUE(sink.ByteArrays().empty()); // nothing was written by any of them
}

TEST(RolandDrivers, BytesWithBit7AreARangeError)
{
  TByteArrayArrayMidiByteWriter sink;
  const Bytes data(0x100, 0x00);
  const auto some = [&](TQuadMidiData) { return data.data(); };
  // Address 80h and size 80h each hold a byte with bit 7 set. A maximum per message of 0 or 257 is
  // outside 1..256. A model with 5 address bytes is more than a quad value holds.
  EXPECT_THROW(OutRolandDT1Messages(sink, 0x10, Model42, some, 0x80, 1, 256), ERangeError);
  EXPECT_THROW(OutRolandDT1Messages(sink, 0x10, Model42, some, 0, 0x80, 256), ERangeError);
  EXPECT_THROW(OutRolandDT1Messages(sink, 0x10, Model42, some, 0, 1, 0), ERangeError);
  EXPECT_THROW(OutRolandDT1Messages(sink, 0x10, Model42, some, 0, 1, 257), ERangeError);
  EXPECT_THROW(OutRolandRQ1Message(sink, 0x10, TRolandModel{{0, 0x42}, 5}, 0, 1), ERangeError);
}

TEST(RolandDrivers, ABlockInterruptedByAnErrorIsStillClosed)
{
  const Bytes data{0x01, 0x02, 0x03};
  // The nine bytes before the failure are F0 41 10 42 12, 00 00 00, and 01. The second data byte,
  // 02, is the one that throws.
  TRecordingSink sink(9); // fails on the tenth byte: the second data byte
  EXPECT_THROW(OutRolandDT1Messages(
                   sink, 0x10, Model42, [&](TQuadMidiData) { return data.data(); }, 0, 3, 256),
               EInOutError);
  // F0 41 10 42 12 00 00 00 01, closed and cut to what was written
  EXPECT_EQ(sink.ByteArrays(), (Messages{{0xF0, 0x41, 0x10, 0x42, 0x12, 0x00, 0x00, 0x00, 0x01}}));

  // Fails on the fourth byte, the model ID, so only F0 41 10 remain in the closed block.
  TRecordingSink rq1Sink(3);
  EXPECT_THROW(OutRolandRQ1Message(rq1Sink, 0x10, Model42, 0, 1), EInOutError);
  EXPECT_EQ(rq1Sink.ByteArrays(), (Messages{{0xF0, 0x41, 0x10}}));
}

TEST(RolandDrivers, DriverPropertiesAndCommands)
{
  TStringMidiByteWriter sink;
  // Model {2, 05h} is written as 00 00 05, and command {1, 20h} as 00 20.
  TRolandCommandExclusiveDriver driver(sink, 0x10, TRolandModel{{2, 0x05}, 1}, TRolandExtendedID{1, 0x20});
  EXPECT_EQ(driver.Manufacturer(), 0x41);
  EXPECT_EQ(driver.Command(), (TRolandExtendedID{1, 0x20}));
  driver.SetMidiAddressAndSize(0x12, 0x34);
  EXPECT_EQ(driver.MidiAddress(), 0x12u);
  EXPECT_EQ(driver.MidiSize(), 0x34u);
  // The size 34h is not in the sum.
  EXPECT_EQ(driver.SumOfBytes(), 0x12); // the address only
  // The header ends with the command; no address or size follows it.
  driver.MidiOutHeader();
  // F0 41 10 | 00 00 05 | 00 20
  EXPECT_EQ(sink.BytesStr(), QStringLiteral("F0 41 10 00 00 05 00 20"));
}

TEST(CorrectRolandChecksum, Table)
{
  // changed is the expected return value, and after is the message once correction has run.
  struct Row {
    const char* name;
    Bytes message;
    bool changed;
    Bytes after;
  };
  const Bytes dt1Corrected{0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7};
  const Row rows[] = {
      {"DT1 with wrong checksum", {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x00, 0xF7}, true, dt1Corrected},
      {"already correct", dt1Corrected, false, dt1Corrected},
      {"other manufacturer",
       {0xF0, 0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7},
       false,
       {0xF0, 0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7}},
      {"no checksum position", {0xF0, 0x41, 0x10, 0x42, 0x12, 0xF7}, false, {0xF0, 0x41, 0x10, 0x42, 0x12, 0xF7}},
      {"checksum right after the command",
       {0xF0, 0x41, 0x10, 0x42, 0x12, 0x55, 0xF7},
       true,
       {0xF0, 0x41, 0x10, 0x42, 0x12, 0x00, 0xF7}},
      {"model prefix zero",
       {0xF0, 0x41, 0x10, 0x00, 0x16, 0x12, 0x10, 0x00, 0x00, 0x00, 0x00, 0xF7},
       true,
       {0xF0, 0x41, 0x10, 0x00, 0x16, 0x12, 0x10, 0x00, 0x00, 0x00, 0x70, 0xF7}},
      {"RQ1",
       {0xF0, 0x41, 0x10, 0x42, 0x11, 0x40, 0x00, 0x00, 0x00, 0x00, 0x41, 0x05, 0xF7},
       true,
       {0xF0, 0x41, 0x10, 0x42, 0x11, 0x40, 0x00, 0x00, 0x00, 0x00, 0x41, 0x7F, 0xF7}},
      {"checksum with bit 7 is replaced",
       {0xF0, 0x41, 0x10, 0x42, 0x12, 0x01, 0x90, 0xF7},
       true,
       {0xF0, 0x41, 0x10, 0x42, 0x12, 0x01, 0x7F, 0xF7}},
      {"other command", {0xF0, 0x41, 0x10, 0x42, 0x13, 0x01, 0x00, 0xF7}, false, {0xF0, 0x41, 0x10, 0x42, 0x13, 0x01, 0x00, 0xF7}},
      {"command prefix zero", {0xF0, 0x41, 0x10, 0x42, 0x00, 0x12, 0x01, 0x00, 0xF7}, false,
       {0xF0, 0x41, 0x10, 0x42, 0x00, 0x12, 0x01, 0x00, 0xF7}},
      {"device with bit 7", {0xF0, 0x41, 0x90, 0x42, 0x12, 0x01, 0x00, 0xF7}, false, {0xF0, 0x41, 0x90, 0x42, 0x12, 0x01, 0x00, 0xF7}},
      {"data with bit 7", {0xF0, 0x41, 0x10, 0x42, 0x12, 0x81, 0x00, 0xF7}, false, {0xF0, 0x41, 0x10, 0x42, 0x12, 0x81, 0x00, 0xF7}},
      {"no F7 at the end", {0xF0, 0x41, 0x10, 0x42, 0x12, 0x01, 0x00}, false, {0xF0, 0x41, 0x10, 0x42, 0x12, 0x01, 0x00}},
      {"ends inside the model prefix", {0xF0, 0x41, 0x10, 0x00, 0x00, 0xF7}, false, {0xF0, 0x41, 0x10, 0x00, 0x00, 0xF7}},
      {"ends before the command", {0xF0, 0x41, 0x10, 0x42, 0xF7}, false, {0xF0, 0x41, 0x10, 0x42, 0xF7}},
      {"F0 F7", {0xF0, 0xF7}, false, {0xF0, 0xF7}},
      {"single F0", {0xF0}, false, {0xF0}},
      {"empty", {}, false, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Copied because CorrectRolandChecksum rewrites the message in place.
    Bytes message = row.message;
    EXPECT_EQ(CorrectRolandChecksum(message), row.changed);
    EXPECT_EQ(message, row.after);
  }
}
