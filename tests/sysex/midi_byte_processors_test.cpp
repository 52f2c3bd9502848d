/*
 * Tests the MIDI byte processors. Sources yield bytes: hexadecimal text strings, .syx files,
 * hexadecimal text files and pipes read as files. Sinks collect them: byte-array and string
 * writers. Drivers frame System Exclusive messages with header, checksum and trailer, and
 * ReadMessages splits a source into F0…F7 messages, reporting the first error as "Message N, byte
 * M: …". A message holds at most 65,536 bytes counting F0 and F7. Local helpers feed bytes from
 * memory, with an optional injected file error, or from a child process writing into a pipe.
 */
#include "sysex/midi_byte_processors.h"

#include "shell/errors.h"
#include "shell/text_files.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <optional>
#include <sys/wait.h>
#include <unistd.h>

using namespace kelvaro;

namespace {

using Bytes = TDynamicByteArray;
using Messages = TDynamicByteArrayArray;

// A source over bytes, optionally failing with a file error at one position.
class TVectorSource : public TMidiByteProcessor {
public:
  // AFailAt is the index of the byte whose read throws instead of returning; without it every byte
  // in the vector reads.
  explicit TVectorSource(Bytes ABytes, std::optional<size_t> AFailAt = std::nullopt)
      : FBytes(std::move(ABytes)), FFailAt(AFailAt)
  {
  }
  // Input ends when the position reaches the size, so an empty vector is at its end at once.
  bool EndOfInput() override { return FPos >= FBytes.size(); }
  uint8_t MidiIn() override
  {
    // The failing read does not advance the position, so each later read at that index throws
    // again.
    if (FFailAt && FPos == *FFailAt)
      throw EInOutError(QStringLiteral("Cannot read file \"x.syx\": disk gone"));
    // at() throws std::out_of_range when asked past the end of the vector.
    return FBytes.at(FPos++);
  }

private:
  Bytes FBytes;
  size_t FPos = 0;
  std::optional<size_t> FFailAt;
};

// F0h, ADataBytes bytes 00h, F7h.
Bytes LongMessage(size_t ADataBytes)
{
  // ADataBytes zeros plus two bytes for F0 and F7. LongMessage(65534) is 65,536 bytes, the longest
  // message a reader accepts.
  Bytes message(ADataBytes + 2, 0x00);
  message.front() = 0xF0;
  message.back() = 0xF7;
  return message;
}

QByteArray ReadWholeFile(const QString& AFileName)
{
  QFile file(AFileName);
  // Returns an empty array when the file cannot be opened, so a missing file compares like an
  // empty one.
  if (!file.open(QIODevice::ReadOnly))
    return {};
  return file.readAll();
}

void WriteWholeFile(const QString& AFileName, const Bytes& ABytes)
{
  QFile file(AFileName);
  // A failed ASSERT in a void helper only returns from the helper; the calling test keeps running.
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  // All the bytes must be written by this single call.
  ASSERT_EQ(file.write(reinterpret_cast<const char*>(ABytes.data()), qint64(ABytes.size())), qint64(ABytes.size()));
}

} // namespace

// Base behaviours

TEST(MidiByteProcessor, SourcesCannotBeWrittenAndSinksCannotBeRead)
{
  // A bare processor is neither source nor sink, and a reader and a writer each lack one
  // direction.
  TMidiByteProcessor base;
  TStringMidiByteReader reader(QStringLiteral("F0"));
  TStringMidiByteWriter writer;
  // Returns the EBug message of the action, or a fixed text when none was raised, so a comparison
  // failure shows what happened.
  const auto bugText = [](const auto& AAction) -> QString {
    try {
      AAction();
    } catch (const EBug& e) {
      return e.Message();
    }
    return QStringLiteral("no bug raised");
  };
  // Each call in the wrong direction raises EBug with a text naming the method that is undefined.
  EXPECT_EQ(bugText([&] { base.EndOfInput(); }), QStringLiteral("Bug: MIDI end-of-input method undefined"));
  EXPECT_EQ(bugText([&] { writer.EndOfInput(); }), QStringLiteral("Bug: MIDI end-of-input method undefined"));
  EXPECT_EQ(bugText([&] { writer.MidiIn(); }), QStringLiteral("Bug: MIDI input method undefined"));
  EXPECT_EQ(bugText([&] { reader.MidiOut(0xF0); }), QStringLiteral("Bug: MIDI output method undefined"));
  // Blocks mean nothing to a source: no error, and the text is still unread.
  reader.BeginOutBlock(10);
  reader.EndOutBlock();
  EXPECT_EQ(reader.BytesStr(), QStringLiteral("F0"));
}

// Hexadecimal text reader

TEST(SysExReader, HexTextTable)
{
  struct Row {
    const char* text;
    Messages messages; // expected, also when an error stops reading
    // Empty when reading succeeds. Otherwise it is the first error, with messages and bytes
    // counted from 1.
    const char* error;
  };
  // A single trailing blank is accepted, but a second one starts an empty token, reported as byte
  // 1 of message 2. A token may carry leading zeros up to 16 digits in all. A value above FF, a
  // seventeenth digit or a prefix such as $ or 0x is refused. Any status byte, F0 included, inside
  // a message gives "F7 expected". An unterminated message is reported one byte past its last
  // byte: "F0 41 10" at byte 4.
  const Row rows[] = {
      {"", {}, ""},
      {"F0 F7", {{0xF0, 0xF7}}, ""},
      {"f0 7e 7f 06 01 f7", {{0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7}}, ""},
      {"F0  41   F7", {{0xF0, 0x41, 0xF7}}, ""},
      {"F0 41 F7 ", {{0xF0, 0x41, 0xF7}}, ""},
      {"F0 41 F7  ", {{0xF0, 0x41, 0xF7}}, "Message 2, byte 1: hexadecimal number expected"},
      {"F0 41 G1 F7", {}, "Message 1, byte 3: hexadecimal number expected"},
      {"F0 100 F7", {}, "Message 1, byte 2: hexadecimal number expected"},
      {"F0 0041 F7", {{0xF0, 0x41, 0xF7}}, ""},
      {"0F0 F7", {{0xF0, 0xF7}}, ""},
      {"F0 0000000000000041 F7", {{0xF0, 0x41, 0xF7}}, ""},                                // 16 digits
      {"F0 00000000000000041 F7", {}, "Message 1, byte 2: hexadecimal number expected"},   // 17 digits
      {"F0 $41 F7", {}, "Message 1, byte 2: hexadecimal number expected"},
      {"F0 0x41 F7", {}, "Message 1, byte 2: hexadecimal number expected"},
      {"41 F7", {}, "Message 1, byte 1: F0 expected"},
      {"F7", {}, "Message 1, byte 1: F0 expected"},
      {"F0 41 F7 00", {{0xF0, 0x41, 0xF7}}, "Message 2, byte 1: F0 expected"},
      {"F0 41 90 F7", {}, "Message 1, byte 3: F7 expected"},
      {"F0 41 F0 F7", {}, "Message 1, byte 3: F7 expected"},
      {"F0 41 F8 F7", {}, "Message 1, byte 3: F7 expected"},
      {"F0 41 10", {}, "Message 1, byte 4: Unterminated message"},
      {"F0 41 10 42 12", {}, "Message 1, byte 6: Unterminated message"},
      {"F0 01 F7 F0 02 03 F7", {{0xF0, 0x01, 0xF7}, {0xF0, 0x02, 0x03, 0xF7}}, ""},
      // Control characters in front of a token are skipped; inside or after one they are not.
      {"\t\r\n F0 F7", {{0xF0, 0xF7}}, ""},
      {"F0\t41 F7", {}, "Message 1, byte 1: hexadecimal number expected"},
      {"F0 41 F7\n", {}, "Message 1, byte 3: hexadecimal number expected"},
      // The message dialog's text after carriage returns became spaces.
      {"F0 41 10 \n42 12 F7", {{0xF0, 0x41, 0x10, 0x42, 0x12, 0xF7}}, ""},
      {"F0 41 F7 \n", {{0xF0, 0x41, 0xF7}}, "Message 2, byte 1: hexadecimal number expected"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    TStringMidiByteReader reader(QString::fromLatin1(row.text));
    Messages messages{{0x99}}; // whatever was there before is replaced
    // ReadMessages returns the error text, empty on success, and keeps the messages finished
    // before the error.
    EXPECT_EQ(ReadMessages(reader, messages), QString::fromLatin1(row.error));
    EXPECT_EQ(messages, row.messages);
    // HexTextToMessages gives all messages or none: any error yields an empty list.
    EXPECT_EQ(HexTextToMessages(QString::fromLatin1(row.text)), *row.error ? Messages{} : row.messages);
  }
}

TEST(SysExReader, InvalidTokenIsAConversionError)
{
  // Leading blanks are skipped, each token gives one byte, and BytesStr shows the text not yet
  // read.
  TStringMidiByteReader reader(QStringLiteral("  41 G1 F7"));
  EXPECT_EQ(reader.MidiIn(), 0x41);
  EXPECT_EQ(reader.BytesStr(), QStringLiteral("G1 F7"));
  // A bad token throws EConvertError from the reader itself; ReadMessages turns this kind of error
  // into the positional error text.
  EXPECT_THROW(reader.MidiIn(), EConvertError);
  EXPECT_EQ(reader.BytesStr(), QStringLiteral("F7")); // the bad token is consumed
  // The reader recovers after the bad token, and the next token still reads.
  EXPECT_FALSE(reader.EndOfInput());
  EXPECT_EQ(reader.MidiIn(), 0xF7);
  EXPECT_TRUE(reader.EndOfInput());
}

TEST(SysExReader, MessageOfExactly65536BytesReadsAndOneMoreIsTooLong)
{
  // F0h, 65,534 data bytes, F7h
  TVectorSource fits(LongMessage(65534));
  Messages messages;
  // 65,536 bytes in all, counting F0 and F7, is the upper limit and reads without error.
  EXPECT_EQ(ReadMessages(fits, messages), QString());
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].size(), 65536u);

  TVectorSource tooLong(LongMessage(65535));
  // One more data byte makes byte 65,537 the first past the limit. The error is reported there,
  // not at the final F7.
  EXPECT_EQ(ReadMessages(tooLong, messages), QStringLiteral("Message 1, byte 65537: message too long"));
  // The list from the earlier read is emptied, and the unfinished message is not kept.
  EXPECT_TRUE(messages.empty());
}

TEST(SysExReader, LimitAppliesToTextToo)
{
  // F0, 65,534 tokens 7F and then F7 make the same 65,536-byte message as text.
  QString text = QStringLiteral("F0");
  for (int i = 0; i < 65534; ++i)
    text += QStringLiteral(" 7F");
  TStringMidiByteReader fits(text + QStringLiteral(" F7"));
  Messages messages;
  EXPECT_EQ(ReadMessages(fits, messages), QString());
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].size(), 65536u);
  // Index 65534 is the last data byte, just before F7 at index 65535.
  EXPECT_EQ(messages[0][65534], 0x7F);

  // One extra 7F pushes byte 65,537 past the limit again.
  TStringMidiByteReader tooLong(text + QStringLiteral(" 7F F7"));
  EXPECT_EQ(ReadMessages(tooLong, messages), QStringLiteral("Message 1, byte 65537: message too long"));
}

TEST(SysExReader, SourceErrorsOtherThanConversionPropagate)
{
  // F0 01 F7 F0 | file error
  TVectorSource source({0xF0, 0x01, 0xF7, 0xF0, 0x02, 0xF7}, 4);
  Messages messages;
  // The file error at the fifth byte is not turned into error text; ReadMessages lets EInOutError
  // through, unlike a conversion error.
  EXPECT_THROW(ReadMessages(source, messages), EInOutError);
}

// Data-byte variant

TEST(StrToMidiDataArray, Table)
{
  struct Row {
    const char* text;
    TDynamicMidiDataArray expected;
  };
  // An empty result stands for refusal as well as for empty text. Any value from 80 up, any bad
  // token or a line break between tokens gives it.
  const Row rows[] = {
      {"00 7F", {0x00, 0x7F}},
      {"00 80", {}},
      {" 01 02  ", {0x01, 0x02}},
      {"", {}},
      {"   ", {}},
      {"\r\n", {}},
      {"01 02\r\n", {0x01, 0x02}},
      {"41\r\n", {0x41}}, // a single byte with a line break reads like several
      {"0041", {0x41}},
      {"F0", {}},
      {"01 G2", {}},
      {"01\r\n02", {}}, // a line break between tokens is inside a token
      {"01  02", {0x01, 0x02}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(StrToMidiDataArray(QString::fromLatin1(row.text)), row.expected);
  }
}

// Writers

TEST(ByteArrayWriter, MoreBytesThanAnnouncedIsTooLong)
{
  TByteArrayArrayMidiByteWriter writer;
  // Three bytes are announced, so the fourth MidiOut overflows the block.
  writer.BeginOutBlock(3);
  writer.MidiOut(0xF0);
  writer.MidiOut(0x01);
  writer.MidiOut(0xF7);
  try {
    writer.MidiOut(0x02);
    FAIL() << "no error raised";
  } catch (const EMidi& e) { // a System Exclusive error is a MIDI error
    // The error is of the System Exclusive kind, caught through its MIDI base, and its text
    // carries the "Error: " prefix.
    EXPECT_NE(dynamic_cast<const EMidiSysEx*>(&e), nullptr);
    EXPECT_EQ(e.Message(), QStringLiteral("Error: MIDI System Exclusive message too long"));
  }
}

TEST(ByteArrayWriter, EachBlockBecomesOneMessageCutToItsLength)
{
  TByteArrayArrayMidiByteWriter writer;
  // Five bytes are announced but only three are written, and EndOutBlock cuts the stored message
  // to those three.
  writer.BeginOutBlock(5);
  for (uint8_t byte : {0xF0, 0x01, 0xF7})
    writer.MidiOut(byte);
  writer.EndOutBlock();
  writer.BeginOutBlock(2);
  writer.MidiOut(0xF0);
  writer.MidiOut(0xF7);
  writer.EndOutBlock();
  EXPECT_EQ(writer.ByteArrays(), (Messages{{0xF0, 0x01, 0xF7}, {0xF0, 0xF7}}));
}

TEST(ByteArrayWriter, WritingOutsideABlockIsTooLong)
{
  // With no block begun, or with one announced with a negative length, no byte fits, so the very
  // first MidiOut throws.
  TCustomByteArrayMidiByteWriter writer;
  EXPECT_THROW(writer.MidiOut(0xF0), EMidiSysEx);
  writer.BeginOutBlock(-1);
  EXPECT_THROW(writer.MidiOut(0xF0), EMidiSysEx);
}

TEST(OutBlock, AnErrorInsideTheBlockStillEndsIt)
{
  TByteArrayArrayMidiByteWriter writer;
  TSystemExclusiveDriver driver(writer);
  // TMidiOutBlock ends the block when destroyed during the throw, so the bytes already written
  // still become one message.
  EXPECT_THROW(
      {
        TMidiOutBlock block(writer, 2);
        driver.MidiOutHeader();
        writer.MidiOut(0x01);
        writer.MidiOut(0x02); // past the announced size
        block.End();
      },
      EMidiSysEx);
  // The shortened message; callers discard the output on error.
  EXPECT_EQ(writer.ByteArrays(), (Messages{{0xF0, 0x01}}));
}

TEST(StringWriter, BytesAreUpperCaseHexSeparatedBySingleSpacesAcrossMessages)
{
  TStringMidiByteWriter writer;
  // Manufacturer 43h: the header is F0 43, and the trailer is the checksum followed by F7.
  TManufacturerExclusiveDriver driver(writer, 0x43);
  // Sum 00 gives checksum 00 and sum 01 gives 7F. Each block holds four bytes: F0, 43, checksum
  // and F7.
  for (uint8_t sum : {0x00, 0x01}) {
    driver.SetChecksumFromSum(sum);
    TMidiOutBlock block(writer, 4);
    driver.MidiOutHeader();
    driver.MidiOutTrailer();
    block.End();
  }
  // The writer separates bytes with single spaces, also across the end of one message and the
  // start of the next.
  EXPECT_EQ(writer.BytesStr(), QStringLiteral("F0 43 00 F7 F0 43 7F F7"));
}

TEST(MessageToHexText, WritesOneLine)
{
  EXPECT_EQ(MessageToHexText({0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7}), QStringLiteral("F0 7E 7F 06 01 F7"));
  EXPECT_EQ(MessageToHexText({0xF0, 0xab, 0xF7}), QStringLiteral("F0 AB F7"));
  // An empty message gives empty text, without any blank.
  EXPECT_EQ(MessageToHexText({}), QString());
}

// Drivers

TEST(SystemExclusiveDriver, HeaderAndTrailer)
{
  TByteArrayArrayMidiByteWriter writer;
  TSystemExclusiveDriver plain(writer);
  TManufacturerExclusiveDriver maker(writer, 0x43);
  // The driver exposes the processor it writes to and its manufacturer number.
  EXPECT_EQ(&maker.MidiByteProcessor(), &writer);
  EXPECT_EQ(maker.Manufacturer(), 0x43);
  writer.BeginOutBlock(2);
  plain.MidiOutHeader();
  plain.MidiOutTrailer();
  writer.EndOutBlock();
  // The data bytes sum to 40+00+7F+00 = BF. The checksum is 41, since BF + 41 = 100, whose low
  // seven bits are zero.
  maker.SetChecksumFromSum(0x40 + 0x00 + 0x7F + 0x00);
  writer.BeginOutBlock(8);
  maker.MidiOutHeader();
  for (uint8_t byte : {0x40, 0x00, 0x7F, 0x00})
    writer.MidiOut(byte);
  maker.MidiOutTrailer();
  writer.EndOutBlock();
  // F0 F7 | F0 43 40 00 7F 00 <checksum 41> F7
  EXPECT_EQ(writer.ByteArrays(), (Messages{{0xF0, 0xF7}, {0xF0, 0x43, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7}}));
}

TEST(ManufacturerExclusiveDriver, ChecksumFromSum)
{
  struct Row {
    uint8_t sum;
    uint8_t checksum;
  };
  // The checksum is 128 minus the sum mod 128, taken mod 128. Sum 80 is 0 mod 128 and gives 00; BF
  // is 3F mod 128 and gives 41; FF is 7F mod 128 and gives 01.
  const Row rows[] = {{0x00, 0x00}, {0x01, 0x7F}, {0x80, 0x00}, {0xBF, 0x41}, {0xFF, 0x01}, {0x7F, 0x01}};
  TStringMidiByteWriter writer;
  TManufacturerExclusiveDriver driver(writer, 0x41);
  for (const Row& row : rows) {
    driver.SetChecksumFromSum(row.sum);
    EXPECT_EQ(driver.Checksum(), row.checksum) << "sum " << int(row.sum);
    // The rule every row keeps: the sum plus its checksum has zero in its low seven bits.
    EXPECT_EQ((row.sum + row.checksum) & 0x7F, 0);
  }
}

// .syx files

TEST(SyxFile, RoundTripWritesTheMessagesBackToBack)
{
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString fileName = dir.filePath(QStringLiteral("bank.syx"));
  // The largest allowed message is included, so the round trip also covers the length limit.
  const Messages messages{{0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7}, {0xF0, 0xF7}, LongMessage(65534)};
  WriteSyxFile(fileName, messages);

  // F0 7E 7F 06 01 F7 | F0 F7 | F0 00 ... 00 F7
  QByteArray expected = QByteArray::fromHex("F07E7F0601F7F0F7");
  // The long message is appended exactly as written: F0, 65,534 zeros, F7.
  expected.append(reinterpret_cast<const char*>(messages[2].data()), qsizetype(messages[2].size()));
  EXPECT_EQ(ReadWholeFile(fileName), expected);

  // The error starts non-empty to show that a successful ReadSyxFile clears it.
  QString error = QStringLiteral("stale");
  EXPECT_EQ(ReadSyxFile(fileName, error), messages);
  EXPECT_EQ(error, QString());
}

TEST(SyxFile, EmptyListGivesAnEmptyFileWithNoMessages)
{
  QTemporaryDir dir;
  const QString fileName = dir.filePath(QStringLiteral("empty.syx"));
  WriteSyxFile(fileName, {});
  ASSERT_TRUE(QFile::exists(fileName));
  // Writing no messages still creates the file, with zero bytes.
  EXPECT_EQ(QFile(fileName).size(), 0);
  QString error;
  EXPECT_TRUE(ReadSyxFile(fileName, error).empty());
  EXPECT_EQ(error, QString());
}

TEST(SyxFile, WritingReplacesAnExistingFile)
{
  QTemporaryDir dir;
  const QString fileName = dir.filePath(QStringLiteral("bank.syx"));
  WriteWholeFile(fileName, {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07});
  // The seven old bytes leave no tail after the three new ones.
  WriteSyxFile(fileName, {{0xF0, 0x05, 0xF7}});
  EXPECT_EQ(ReadWholeFile(fileName), QByteArray::fromHex("F005F7"));
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("bank.syx")}); // no leftovers
}

TEST(SyxFile, MalformedFilesGiveTheReaderTextAndNoMessages)
{
  struct Row {
    const char* name;
    Bytes bytes;
    const char* error;
  };
  // LongMessage(65535) is one data byte over the limit.
  Bytes tooLong = LongMessage(65535);
  // Two whole messages, then status byte 90h inside the third, reported at byte 3 of message 3.
  Bytes statusAfterTwo = {0xF0, 0x01, 0xF7, 0xF0, 0x02, 0xF7, 0xF0, 0x03, 0x90, 0xF7};
  const Row rows[] = {
      {"data byte first", {0x41, 0xF7}, "Message 1, byte 1: F0 expected"},
      {"stray byte after a message", {0xF0, 0x01, 0xF7, 0x00}, "Message 2, byte 1: F0 expected"},
      {"status inside", statusAfterTwo, "Message 3, byte 3: F7 expected"},
      {"truncated", {0xF0, 0x41, 0x10, 0x42, 0x12}, "Message 1, byte 6: Unterminated message"},
      {"only F0", {0xF0}, "Message 1, byte 2: Unterminated message"},
      {"too long", tooLong, "Message 1, byte 65537: message too long"},
  };
  QTemporaryDir dir;
  const QString fileName = dir.filePath(QStringLiteral("bad.syx"));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    WriteWholeFile(fileName, row.bytes);
    QString error;
    // ReadSyxFile keeps no messages once any error is found, unlike ReadMessages, which keeps
    // those read before it.
    EXPECT_TRUE(ReadSyxFile(fileName, error).empty());
    EXPECT_EQ(error, QString::fromLatin1(row.error));
  }
}

TEST(SyxFile, ReadingPastBrokenPiecesKeepsEveryWholeMessageAndNamesTheBrokenOnes)
{
  struct Row {
    const char* name;
    Bytes bytes;
    // The whole messages expected, in file order.
    Messages whole;
    std::vector<uint64_t> broken;
    const char* text;
  };
  const Bytes a{0xF0, 0x01, 0xF7};
  const Bytes b{0xF0, 0x02, 0xF7};
  Bytes tooLongThenWhole = LongMessage(65535);
  tooLongThenWhole.insert(tooLongThenWhole.end(), b.begin(), b.end());
  // Pieces are numbered from 1 across whole messages and broken pieces together. In the
  // stray-bytes row, 00 01 is piece 1, a is 2, 7F F7 is 3, b is 4 and the unterminated F0 05 is 5.
  const Row rows[] = {
      {"none broken", {0xF0, 0x01, 0xF7, 0xF0, 0x02, 0xF7}, {a, b}, {}, ""},
      {"cut by the next F0", {0xF0, 0x01, 0xF7, 0xF0, 0x41, 0x10, 0xF0, 0x02, 0xF7}, {a, b}, {2}, "1 broken message skipped: 2"},
      {"a status byte inside", {0xF0, 0x03, 0x90, 0x04, 0xF7, 0xF0, 0x01, 0xF7}, {a}, {1}, "1 broken message skipped: 1"},
      {"stray bytes between and at the end", {0x00, 0x01, 0xF0, 0x01, 0xF7, 0x7F, 0xF7, 0xF0, 0x02, 0xF7, 0xF0, 0x05},
       {a, b}, {1, 3, 5}, "3 broken messages skipped: 1, 3, 5"},
      {"too long, then whole", tooLongThenWhole, {b}, {1}, "1 broken message skipped: 1"},
  };
  QTemporaryDir dir;
  const QString fileName = dir.filePath(QStringLiteral("recording.syx"));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    WriteWholeFile(fileName, row.bytes);
    TBrokenSysExPieces broken;
    // Broken pieces are skipped and reading goes on, so every whole message after them is still
    // returned.
    EXPECT_EQ(ReadSyxFileSkippingBroken(fileName, broken), row.whole);
    EXPECT_EQ(broken.First, row.broken);
    // Count equals the listed numbers here only because no row has more than 20 broken pieces.
    EXPECT_EQ(broken.Count, row.broken.size());
    EXPECT_EQ(SkippedBrokenMessagesText(broken), QString::fromLatin1(row.text));
  }
  // 25 stray bytes, each before a whole message: the first 20 are named, all are counted.
  Bytes many;
  // Each stray 00 is its own broken piece before a whole message, so the broken pieces are the odd
  // ones, 1 to 49.
  for (int i = 0; i < 25; ++i)
    many.insert(many.end(), {0x00, 0xF0, 0x01, 0xF7});
  WriteWholeFile(fileName, many);
  TBrokenSysExPieces broken;
  EXPECT_EQ(ReadSyxFileSkippingBroken(fileName, broken).size(), 25u);
  EXPECT_EQ(broken.Count, 25u);
  // Only the first 20 numbers are listed, up to 39, followed by "..."; the count still says 25.
  EXPECT_EQ(SkippedBrokenMessagesText(broken),
            QStringLiteral("25 broken messages skipped: 1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31, 33, "
                           "35, 37, 39, ..."));
}

TEST(SyxFile, ReadingForALimitedListStopsSoonAfterTheLimit)
{
  // 1,000,000 two-byte messages: a window with room for 10 must not hold them all in memory.
  QTemporaryDir dir;
  const QString fileName = dir.filePath(QStringLiteral("many.syx"));
  Bytes many;
  for (int i = 0; i < 1000000; ++i) {
    many.push_back(0xF0);
    many.push_back(0xF7);
  }
  WriteWholeFile(fileName, many);
  TBrokenSysExPieces broken;
  // The third argument asks for 11 messages; reading may go past that, but only within what one
  // buffered piece of the file holds.
  const Messages messages = ReadSyxFileSkippingBroken(fileName, broken, 11);
  EXPECT_GE(messages.size(), 11u);
  // The bound allows one 256 KiB piece of two-byte messages past the 11, which is 131,072
  // messages.
  EXPECT_LE(messages.size(), 11u + 256 * 1024 / 2) << "more than one piece of the file was read past the limit";
  EXPECT_TRUE(broken.Empty());
}

TEST(SyxFile, FileThatCannotBeOpenedRaisesAnInOutErrorNamingIt)
{
  QTemporaryDir dir;
  const QString missing = dir.filePath(QStringLiteral("missing.syx"));
  QString error;
  try {
    ReadSyxFile(missing, error);
    FAIL() << "no error raised";
  } catch (const EInOutError& e) {
    // The error text names the path that could not be opened.
    EXPECT_TRUE(e.Message().contains(missing)) << e.what();
  }
  // Opening a folder for reading fails with the same kind of error.
  EXPECT_THROW(TSystemExclusiveFileProcessor::CreateIn(dir.path()), EInOutError); // a folder
}

TEST(SyxFile, FileThatCannotBeWrittenRaisesAnInOutErrorNamingIt)
{
  QTemporaryDir dir;
  const QString fileName = dir.filePath(QStringLiteral("no such folder/bank.syx"));
  try {
    WriteSyxFile(fileName, {{0xF0, 0xF7}});
    FAIL() << "no error raised";
  } catch (const EInOutError& e) {
    EXPECT_TRUE(e.Message().contains(fileName)) << e.what();
  }
  // The failed write leaves no file at the path.
  EXPECT_FALSE(QFile::exists(fileName));
}

TEST(SyxFile, FileProcessorReadsByteByByte)
{
  QTemporaryDir dir;
  const QString fileName = dir.filePath(QStringLiteral("two.syx"));
  WriteWholeFile(fileName, {0xF0, 0xF7});
  // EndOfInput is false while bytes remain and true after the last one.
  const auto processor = TSystemExclusiveFileProcessor::CreateIn(fileName);
  EXPECT_FALSE(processor->EndOfInput());
  EXPECT_EQ(processor->MidiIn(), 0xF0);
  EXPECT_EQ(processor->MidiIn(), 0xF7);
  EXPECT_TRUE(processor->EndOfInput());
  // Reading past the end raises EInOutError instead of returning a byte.
  EXPECT_THROW(processor->MidiIn(), EInOutError); // past the end
}

TEST(SyxFile, MessagesAcrossTheReadBufferReadWhole)
{
  // Long messages make the file larger than the reader's buffer, so buffer ends fall inside
  // messages, and the last one is longer than a message may be.
  QTemporaryDir dir;
  const QString fileName = dir.filePath(QStringLiteral("big.syx"));
  Messages messages;
  for (int i = 0; i < 6; ++i) {
    // Lengths run from 65,536 down to 65,531 bytes, each followed by a three-byte message whose
    // data byte is its index: twelve messages in all.
    messages.push_back(LongMessage(65534 - size_t(i)));
    messages.push_back({0xF0, uint8_t(i), 0xF7});
  }
  WriteSyxFile(fileName, messages);
  QString error;
  EXPECT_EQ(ReadSyxFile(fileName, error), messages);
  EXPECT_EQ(error, QString());

  Bytes tooLong = LongMessage(65535);
  QByteArray bytes = ReadWholeFile(fileName);
  bytes.append(reinterpret_cast<const char*>(tooLong.data()), qsizetype(tooLong.size()));
  // The file now ends with a thirteenth message, one byte over the limit, after the twelve good
  // ones.
  WriteWholeFile(fileName, Bytes(bytes.begin(), bytes.end()));
  EXPECT_TRUE(ReadSyxFile(fileName, error).empty());
  // One oversized message makes ReadSyxFile return nothing, even with twelve good messages before
  // it.
  EXPECT_EQ(error, QStringLiteral("Message 13, byte 65537: message too long"));
}

namespace {

// What another process writes into a pipe, in pieces with pauses between them, read from the
// pipe's name as a file. The pause makes the reader meet an empty pipe that has not ended.
template <typename Read>
void ReadFromSlowPipe(const std::vector<QByteArray>& APieces, Read AReadFileNamed)
{
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  // The child writes each piece after a 30 ms pause and exits with 1 when a write comes up short.
  // It leaves through _exit, so no exit handlers of the test program run in it.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(fds[0]);
    for (const QByteArray& piece : APieces) {
      ::usleep(30 * 1000);
      if (::write(fds[1], piece.constData(), size_t(piece.size())) != piece.size())
        ::_exit(1);
    }
    ::_exit(0);
  }
  ::close(fds[1]);
  // The pipe is read by name through /dev/fd. Because the parent has closed its write end, end of
  // file comes only after the child has written its last piece and exited.
  AReadFileNamed(QStringLiteral("/dev/fd/%1").arg(fds[0]));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  // A zero exit code from the child shows that all of its writes went through.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

} // namespace

TEST(SyxFile, PipeWrittenSlowlyIsReadToItsEnd)
{
  const Messages expected{{0xF0, 0x41, 0x10, 0xF7}, {0xF0, 0xF7}};
  // Message boundaries fall inside the pieces: F0 41 | 10 F7 F0 | F7.
  ReadFromSlowPipe({QByteArray::fromHex("F041"), QByteArray::fromHex("10F7F0"), QByteArray::fromHex("F7")},
                   [&](const QString& AFileName) {
                     // The error starts non-empty to show that a successful read clears it.
                     QString error = QStringLiteral("stale");
                     EXPECT_EQ(ReadSyxFile(AFileName, error), expected);
                     EXPECT_EQ(error, QString());
                   });
  // Byte by byte through the processor's own end test.
  ReadFromSlowPipe({QByteArray::fromHex("F0"), QByteArray::fromHex("F7")}, [&](const QString& AFileName) {
    // EndOfInput after F0 is asked while the child is still pausing before F7, and it must answer
    // false.
    const auto processor = TSystemExclusiveFileProcessor::CreateIn(AFileName);
    EXPECT_FALSE(processor->EndOfInput());
    EXPECT_EQ(processor->MidiIn(), 0xF0);
    EXPECT_FALSE(processor->EndOfInput());
    EXPECT_EQ(processor->MidiIn(), 0xF7);
    EXPECT_TRUE(processor->EndOfInput());
  });
  // Hexadecimal text, cut inside tokens and between a carriage return and its line feed.
  ReadFromSlowPipe({QByteArray("F0 4"), QByteArray("1 F7\r"), QByteArray("\nf0 f7\r\n")}, [&](const QString& AFileName) {
    // The token 41 arrives split as 4 | 1, and a CR and its LF arrive in different pieces.
    THexTextFileMidiByteReader reader(AFileName);
    Messages messages;
    EXPECT_EQ(ReadMessages(reader, messages), QString());
    EXPECT_EQ(messages, (Messages{{0xF0, 0x41, 0xF7}, {0xF0, 0xF7}}));
  });
}

TEST(HexTextFile, ReadsLikeItsLinesJoinedInATextBox)
{
  // The reference: the lines joined with CR LF, carriage returns made blanks, and the end
  // trimmed, read from a string. The file reader must give the same messages and error.
  const auto joined = [](const QString& AFileName) {
    // The reference text: read the file as lines, join them with CR LF, turn every CR into a blank
    // and chop every trailing character up to code 32.
    QStringList lines;
    TTextFileReader(AFileName).ReadStrings(lines);
    QString text = lines.join(QStringLiteral("\r\n")).replace(QLatin1Char('\r'), QLatin1Char(' '));
    // Code 32 and below covers blanks and all control characters, not only spaces.
    while (!text.isEmpty() && text.back().unicode() <= 32)
      text.chop(1);
    return text;
  };
  // Covers empty text, bare LF and bare CR line ends, tabs, a NUL byte, a UTF-8 byte-order mark,
  // non-ASCII bytes with and without valid UTF-8, 16- and 17-digit tokens and the usual syntax
  // errors.
  const QByteArray texts[] = {
    "",
    "\r\n\r\n",
    "F0 41 10\r\n42 12 F7\r\n",
    "F0 41\n10 F7",
    "F0 41\r10 F7",
    "F0 41 \t\r\nF7",
    "F0 41  F7   F0 F7",
    "  \t F0 F7",
    "F0 F7\t",
    "F0 F7\t\r\n \r\n",
    "F0 F7\tX",
    "F0\tF7",
    "F0 41\x00 F7",
    "\xEF\xBB\xBF" "f0 7e F7",
    "\xEF\xBB\xBF" "F0 \xC3\xA9 F7",
    "F0 \xE9 F7",
    "F0 00000000000000F7",
    "F0 000000000000000F7",
    "F0 100 F7",
    "F0 41",
    "F0 41 F7 00",
    "F0 41 90 F7",
    "41",
  };
  QTemporaryDir dir;
  const QString fileName = dir.filePath(QStringLiteral("text.txt"));
  for (const QByteArray& text : texts) {
    SCOPED_TRACE(text.toHex(' ').toStdString());
    WriteWholeFile(fileName, Bytes(text.begin(), text.end()));
    TStringMidiByteReader reference(joined(fileName));
    Messages expected;
    // The reference reading gives both the expected messages and the expected error text for the
    // file reader.
    const QString expectedError = ReadMessages(reference, expected);

    THexTextFileMidiByteReader reader(fileName);
    Messages messages;
    EXPECT_EQ(ReadMessages(reader, messages), expectedError);
    EXPECT_EQ(messages, expected);
  }
}
