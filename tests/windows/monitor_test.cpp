// The input message monitor without its window: the kind filters, the buffer under its four
// overflow protocols, the bytes texts, the saves against golden bytes, and the grid model under
// QAbstractItemModelTester.
#include "monitor_test_support.h"
#include "shell/errors.h"
#include "shell/file_types.h"
#include "windows/monitor/midi_message_model.h"
#include "windows/monitor/monitor_saves.h"

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace kelvaro {
namespace {

using namespace testing;

// ---------------------------------------------------------------- recorded messages

TEST(RecordedMidiMessage, KeepsTheSignificantBytesOfAShortMessage)
{
  // Only the bytes the status needs are kept: three for a note on, two for a program change (C3
  // 05) and one for the clock byte F8. Data bytes beyond that are dropped.
  EXPECT_EQ(BytesOf(Short(0x90, 60, 100)), QByteArray::fromHex("903C64"));
  EXPECT_EQ(BytesOf(Short(0xC3, 5, 99)), QByteArray::fromHex("C305"));
  EXPECT_EQ(BytesOf(Short(0xF8, 1, 2)), QByteArray::fromHex("F8"));
  EXPECT_FALSE(Short(0x90).SysEx());
  // A SysEx marked invalid stays a SysEx even with no bytes at all.
  EXPECT_TRUE(SysEx("", 0, true).SysEx());
  EXPECT_TRUE(SysEx("", 0, true).Bytes().empty());
  EXPECT_TRUE(SysEx("F001", 0, true).Invalid());

  // From the messages the input list hands out; anything else is a bug.
  const TShortMidiInMessage shortMessage(nullptr, 77, TMidiMessageRec{0xB0, 7, 100, 0});
  // Built from a short input message, the record takes its tick 77 and its three significant
  // bytes.
  const TRecordedMidiMessage fromShort(shortMessage);
  EXPECT_EQ(fromShort.Tick(), 77);
  EXPECT_EQ(BytesOf(fromShort), QByteArray::fromHex("B00764"));
  const TLongMidiInMessage longMessage(nullptr, 78, {0xF0, 0x7E, 0xF7}, true);
  // The long message's last argument true comes out as Invalid(), and its bytes are kept as given.
  const TRecordedMidiMessage fromLong(longMessage);
  EXPECT_TRUE(fromLong.SysEx() && fromLong.Invalid());
  EXPECT_EQ(BytesOf(fromLong), QByteArray::fromHex("F07EF7"));
  const TMidiInMessage bare(nullptr, 1);
  // An input message that is neither the short nor the long kind is refused with EBug.
  EXPECT_THROW(TRecordedMidiMessage{bare}, EBug);
}

// ---------------------------------------------------------------- filters

TEST(MidiMessageFilter, EachKindNeedsItsOwnOption)
{
  // The option that is switched off, then whether the message still passes.
  const struct {
    // A pointer to one bool member of the options; nullptr leaves every option as the defaults set
    // it.
    bool TMidiMessageOptions::* Off;
    bool SysExMessage;
    uint8_t Status;
    uint8_t Data1;
    bool Passes;
  } cases[] = {
    {nullptr, false, 0x90, 60, true},
    {&TMidiMessageOptions::Note, false, 0x90, 60, false}, // Note Aftertouch stays on
    {&TMidiMessageOptions::Note, false, 0x8F, 60, false},
    {&TMidiMessageOptions::NoteAftertouch, false, 0x90, 60, true},
    {&TMidiMessageOptions::NoteAftertouch, false, 0xA0, 60, false},
    {&TMidiMessageOptions::Mode, false, 0xB0, 120, true}, // all sounds off is a control change
    {&TMidiMessageOptions::ControlChange, false, 0xB0, 120, false},
    {&TMidiMessageOptions::ControlChange, false, 0xB0, 121, true},
    {&TMidiMessageOptions::Mode, false, 0xB0, 121, false},
    {&TMidiMessageOptions::Mode, false, 0xBF, 127, false},
    {&TMidiMessageOptions::ProgramChange, false, 0xC0, 1, false},
    {&TMidiMessageOptions::ChannelAftertouch, false, 0xD5, 1, false},
    {&TMidiMessageOptions::PitchBend, false, 0xEF, 1, false},
    {&TMidiMessageOptions::PitchBend, false, 0xD5, 1, true},
    {&TMidiMessageOptions::Common, false, 0xF1, 1, false},
    {&TMidiMessageOptions::Common, false, 0xF7, 0, false},
    {&TMidiMessageOptions::RealTime, false, 0xF7, 0, true},
    {&TMidiMessageOptions::RealTime, false, 0xF8, 0, false},
    {&TMidiMessageOptions::RealTime, false, 0xFF, 0, false},
    {&TMidiMessageOptions::SysEx, false, 0xF8, 0, true},
    {&TMidiMessageOptions::SysEx, true, 0xF0, 0, false},
    {nullptr, true, 0xF0, 0, true},
    {nullptr, false, 0xF0, 0, false}, // a SysEx start as a short message: never
    {nullptr, false, 0x00, 0, false},
    {nullptr, false, 0x7F, 0, false},
  };
  for (const auto& c : cases) {
    // Each case starts from fresh default options, so only the named option differs from case to
    // case.
    TMidiMessageOptions options;
    if (c.Off)
      options.*c.Off = false;
    // Data1 matters only for 0xB0..0xBF: controller 120 still counts as a control change, and 121
    // up to 127 count as Mode. 0xF7 as a short message falls under Common. Bytes below 0x80 pass
    // under no option.
    EXPECT_EQ(MidiMessageFilterPasses(options, c.SysExMessage, c.Status, c.Data1), c.Passes)
      << "status " << int(c.Status) << " data " << int(c.Data1);
  }
}

// ---------------------------------------------------------------- buffer

TEST(RecordedMidiMessageBuffer, FourthMessageIntoThreePlacesUnderEachProtocol)
{
  const struct {
    TBufferOverflowProtocol Protocol;
    TBufferAddResult Result;
    std::vector<int> Kept;
  } cases[] = {
    {bopClear, barClearedAndAdded, {4}},
    {bopShift, barShifted, {2, 3, 4}},
    {bopFreeze, barIgnored, {1, 2, 3}},
    {bopStop, barStopRecording, {1, 2, 3}},
  };
  for (const auto& c : cases) {
    // Three places, filled with messages numbered 1 to 3 by their first data byte. The fourth then
    // meets a full buffer: Clear empties it and keeps only 4, Shift drops the oldest, and Freeze
    // and Stop both keep 1..3. Stop alone answers with barStopRecording.
    TRecordedMidiMessageBuffer buffer(3);
    for (int i = 1; i <= 3; ++i)
      EXPECT_EQ(buffer.Add(Short(0x90, uint8_t(i)), c.Protocol), barAdded);
    EXPECT_EQ(buffer.Add(Short(0x90, 4), c.Protocol), c.Result) << "protocol " << int(c.Protocol);
    EXPECT_EQ(Numbers(buffer), c.Kept) << "protocol " << int(c.Protocol);
  }
}

TEST(RecordedMidiMessageBuffer, ShiftKeepsTheNewestInOrderRoundAndRound)
{
  TRecordedMidiMessageBuffer buffer(4);
  // Eleven adds into four places shift out messages 1 to 7, and the rest stay in arrival order.
  for (int i = 1; i <= 11; ++i)
    buffer.Add(Short(0x90, uint8_t(i)), bopShift);
  EXPECT_EQ(Numbers(buffer), (std::vector<int>{8, 9, 10, 11}));
  // Clear after wrapping starts again at one message.
  EXPECT_EQ(buffer.Add(Short(0x90, 12), bopClear), barClearedAndAdded);
  EXPECT_EQ(Numbers(buffer), (std::vector<int>{12}));
}

TEST(RecordedMidiMessageBuffer, DeleteAndReduceWhileWrapped)
{
  const struct {
    int First;
    int Last;
    std::vector<int> Kept;
  } deletes[] = {
    {0, 0, {7, 8, 9, 10, 11}},   {5, 5, {6, 7, 8, 9, 10}}, {1, 3, {6, 10, 11}},
    {0, 5, {}},                  {4, 9, {6, 7, 8, 9}},     {3, 2, {6, 7, 8, 9, 10, 11}},
  };
  for (const auto& d : deletes) {
    // Eleven adds into six places keep 6..11. Delete takes positions in that order, with 0 the
    // oldest. For example, 1..3 removes 7, 8 and 9. 4..9 reaches past the last position and
    // removes only 10 and 11. 3..2 removes nothing.
    TRecordedMidiMessageBuffer buffer(6);
    for (int i = 1; i <= 11; ++i)
      buffer.Add(Short(0x90, uint8_t(i)), bopShift);
    buffer.Delete(d.First, d.Last);
    EXPECT_EQ(Numbers(buffer), d.Kept) << d.First << ".." << d.Last;
    // Room again: the next message is appended behind the rest.
    if (d.First <= d.Last) {
      // Freeze ignores messages only while full, so a barAdded here shows the deletion freed a
      // place.
      EXPECT_EQ(buffer.Add(Short(0x90, 99), bopFreeze), barAdded);
      EXPECT_EQ(Numbers(buffer).back(), 99);
    }
  }

  // A smaller buffer keeps the oldest messages, also when they sit behind the wrap.
  TRecordedMidiMessageBuffer buffer(6);
  for (int i = 1; i <= 9; ++i)
    buffer.Add(Short(0x90, uint8_t(i)), bopShift);
  // Nine adds into six keep 4..9. Shrinking to two keeps the oldest two, 4 and 5, not the newest.
  buffer.SetCapacity(2);
  EXPECT_EQ(Numbers(buffer), (std::vector<int>{4, 5}));
  EXPECT_EQ(buffer.Add(Short(0x90, 10), bopShift), barShifted);
  EXPECT_EQ(Numbers(buffer), (std::vector<int>{5, 10}));
}

TEST(RecordedMidiMessageBuffer, ReducingFrom100To10With50KeepsTheFirstTen)
{
  TRecordedMidiMessageBuffer buffer(100);
  for (int i = 1; i <= 50; ++i)
    buffer.Add(Short(0x90, uint8_t(i)), bopClear);
  // Shrinking keeps messages 1..10 of the 50, in line with the oldest-first rule above.
  buffer.SetCapacity(10);
  EXPECT_EQ(buffer.Capacity(), 10);
  EXPECT_EQ(Numbers(buffer), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  // The capacity is clamped to 1..65536: 0 becomes 1 and 100000 becomes 65536.
  buffer.SetCapacity(0);
  EXPECT_EQ(buffer.Capacity(), 1);
  buffer.SetCapacity(100000);
  EXPECT_EQ(buffer.Capacity(), 65536);
}

// ---------------------------------------------------------------- texts

TEST(MidiBytesText, EachClassAndRoleInItsFormat)
{
  const TRecordedMidiMessage note = Short(0x90, 60, 100);
  const TRecordedMidiMessage sysEx = SysEx("F04110F7");
  // Formats per message class: {data, status} base and prefix.
  const struct {
    uint8_t Base[2];
    bool Prefix[2];
    bool SysExMessage;
    const char* Text;
  } cases[] = {
    {{mbbDecimal, mbbHexadecimal}, {true, true}, false, "$90 60 100"}, // the defaults
    {{mbbHexadecimal, mbbHexadecimal}, {true, true}, true, "$F0 $41 $10 $F7"},
    {{mbbHexadecimal, mbbHexadecimal}, {false, false}, false, "90 3C 64"},
    {{mbbHexadecimal, mbbHexadecimal}, {false, true}, false, "$90 3C 64"},
    {{mbbDecimal, mbbDecimal}, {true, true}, false, "144 60 100"},
    {{mbbBoth, mbbBoth}, {true, false}, false, "90(144) $3C(60) $64(100)"},
    {{mbbBoth, mbbHexadecimal}, {false, true}, true, "$F0 41(65) 10(16) $F7"},
    {{mbbDecimal, mbbBoth}, {false, false}, true, "F0(240) 65 16 F7(247)"},
  };
  for (const auto& c : cases) {
    TMidiMessageOptions options;
    // Options index the class as 0 for short and 1 for SysEx. The cases show that the status role
    // covers F0 and F7 in a SysEx. Mixed bases show hex first and decimal in brackets, and the
    // prefix applies only to the hex part.
    const int messageClass = c.SysExMessage ? 1 : 0;
    for (int role = 0; role < 2; ++role) {
      options.Base[messageClass][role] = c.Base[role];
      options.HexPrefix[messageClass][role] = c.Prefix[role];
      // The other class must not matter.
      options.Base[1 - messageClass][role] = mbbBoth;
      options.HexPrefix[1 - messageClass][role] = false;
    }
    const TRecordedMidiMessage& message = c.SysExMessage ? sysEx : note;
    EXPECT_EQ(MidiBytesText(message.Bytes(), message.SysEx(), options), QString::fromLatin1(c.Text));
  }
  // No bytes give an empty text, even for a SysEx.
  EXPECT_EQ(MidiBytesText({}, true, TMidiMessageOptions()), QString());
  // A data byte of 0 and one of 7 in decimal, without leading zeros.
  EXPECT_EQ(MidiBytesText(Short(0xB0, 0, 7).Bytes(), false, TMidiMessageOptions()), QStringLiteral("$B0 0 7"));
}

TEST(RecordedMessageKindName, ShortKindsAndSysExValidity)
{
  // Velocity 0 is still named a note on, not a note off.
  EXPECT_EQ(RecordedMessageKindName(Short(0x90, 60, 0)), QStringLiteral("Note On"));
  EXPECT_EQ(RecordedMessageKindName(Short(0xB0, 121, 0)), QStringLiteral("Mode"));
  EXPECT_EQ(RecordedMessageKindName(SysEx("F0F7")), QStringLiteral("System Exclusive"));
  // An invalid SysEx is named with an INVALID prefix.
  EXPECT_EQ(RecordedMessageKindName(SysEx("F0", 0, true)), QStringLiteral("INVALID System Exclusive"));
}

// ---------------------------------------------------------------- saves

// A selection with every kind the saves treat apart, at ticks 1000 .. 2000.
std::vector<TRecordedMidiMessage> MixedSelection()
{
  // The ticks are not in order (1500 before 1400) and one time repeats, which the MIDI file saves
  // must handle.
  return {
    Short(0x90, 0x3C, 0x64, 1000),
    SysEx("F04110F7", 1500),
    SysEx("1020F7", 1400), // a piece without its F0: the input path hands such pieces on
    Short(0xC0, 0x05, 0, 1600),
    Short(0xF8, 0, 0, 1700),
    SysEx("", 1700),
    SysEx("F001", 2000, true),
  };
}

class MonitorSaves : public ::testing::Test {
protected:
  // Every fixture gets its own temporary directory, removed with the fixture.
  QString Path(const QString& AName) const { return FDir.path() + QLatin1Char('/') + AName; }

private:
  QTemporaryDir FDir;
};

TEST(MidiFileTicks, RelativeTimesNeverGoBack)
{
  const std::vector<TRecordedMidiMessage> messages = {Short(0x90, 1, 1, 1000), Short(0x90, 2, 1, 1500),
                                                      Short(0x90, 3, 1, 1400), Short(0x90, 4, 1, 1600),
                                                      Short(0x90, 5, 1, 900)};
  // At 96 per quarter and 500 ms per quarter, a millisecond is 0.192 file ticks. 1500 is 500 ms
  // after the first message, which gives 96. 1400 would give 76.8, so it stays at 96. 1600 gives
  // 115.2, which rounds to 115. 900 stays at 115.
  EXPECT_EQ(MidiFileTicks(messages, mftRelativeToFirst), (std::vector<int32_t>{0, 96, 96, 115, 115}));
  EXPECT_EQ(MidiFileTicks(messages, mftAllZero), (std::vector<int32_t>(5, 0)));
  EXPECT_TRUE(MidiFileTicks({}, mftRelativeToFirst).empty());
  // 0.192 ticks per millisecond, rounded: 2 ms is 0.384, 3 ms 0.576.
  const std::vector<TRecordedMidiMessage> close = {Short(0x90, 1, 1, 0), Short(0x90, 1, 1, 2), Short(0x90, 1, 1, 3)};
  EXPECT_EQ(MidiFileTicks(close, mftRelativeToFirst), (std::vector<int32_t>{0, 0, 1}));
}

// The track both MIDI file saves share up to the first message.
const char* const midiFileHead =
  "4D546864 00000006 0000 0001 0060" // MThd, length 6, format 0, one track, 96 per quarter note
  "4D54726B 00000041"                // MTrk, 65 bytes
  "00 FF03 0D 4B656C7661726F20312E322E33" // track name "Kelvaro 1.2.3"
  "00 FF59 02 0000"                  // key signature C major
  "00 FF51 03 07A120"                // tempo: 500000 microseconds per quarter note, 120 bpm
  "00 FF58 04 04 02 0C 08";          // 4/4, 12 clocks per click, 8 32nd notes per quarter

TEST_F(MonitorSaves, MidiFileWithRelativeTimes)
{
  // The expected deltas follow the ticks above. 0x60 is 96. 0x13 adds 19, to reach 115. 0x4D adds
  // 77, to reach 192, which is 1000 ms after the first message.
  SaveMidiMessagesToMidiFile(Path("r.mid"), MixedSelection(), mftRelativeToFirst, QStringLiteral("Kelvaro 1.2.3"));
  const QByteArray expected = QByteArray::fromHex(QByteArray(midiFileHead) +
                                                  "00 90 3C 64"     // note on at 0
                                                  "60 F0 03 41 10F7" // SysEx at 96, F0 not repeated
                                                  "00 F7 03 10 20F7" // the piece as an escape, at 96
                                                  "13 C0 05"        // program change at 115
                                                                    // clock and empty SysEx left out
                                                  "4D F0 01 01"     // the invalid SysEx at 192
                                                  "00 FF2F00");     // end of track
  // Comparing the hex texts shows the differing bytes in a failure, where a raw comparison would
  // only say they differ.
  EXPECT_EQ(ReadFile(Path("r.mid")).toHex(' '), expected.toHex(' '));
}

TEST_F(MonitorSaves, MidiFileWithAllTimesZero)
{
  SaveMidiMessagesToMidiFile(Path("z.mid"), MixedSelection(), mftAllZero, QStringLiteral("Kelvaro 1.2.3"));
  // Every delta is the single byte 00, as in the relative save, so the 65-byte track length in the
  // shared head still holds.
  const QByteArray expected = QByteArray::fromHex(QByteArray(midiFileHead) +
                                                  "00 90 3C 64 00 F0 03 41 10F7 00 F7 03 10 20F7"
                                                  "00 C0 05 00 F0 01 01 00 FF2F00");
  EXPECT_EQ(ReadFile(Path("z.mid")).toHex(' '), expected.toHex(' '));
}

TEST_F(MonitorSaves, EachSaveOfNothingAndOfTheMixedSelection)
{
  const std::vector<TRecordedMidiMessage> mixed = MixedSelection();
  const struct {
    const char* Name;
    std::function<void(const QString&, std::span<const TRecordedMidiMessage>)> Save;
    QByteArray Mixed;
  } saves[] = {
    {"b.bin", SaveMidiMessagesToBinaryFile,
     // everything back to back, the invalid SysEx too
     QByteArray::fromHex("903C64 F04110F7 1020F7 C005 F8 F001")},
    {"s.syx", SaveSysExMessagesToFile,
     // only whole, valid SysEx messages
     QByteArray::fromHex("F04110F7")},
    {"t.txt",
     [](const QString& AFileName, std::span<const TRecordedMidiMessage> AMessages) {
       SaveMidiMessagesToTextFile(AFileName, AMessages, TMidiMessageOptions());
     },
     // the bytes texts in the default formats, CR LF, no byte-order mark
     QByteArray("$90 60 100\r\n$F0 $41 $10 $F7\r\n$10 $20 $F7\r\n$C0 5\r\n$F8\r\n\r\n$F0 $01\r\n")},
  };
  for (const auto& save : saves) {
    const QString path = Path(QString::fromLatin1(save.Name));
    // An empty selection still creates the file, with no bytes in it.
    save.Save(path, {});
    EXPECT_TRUE(QFile::exists(path)) << save.Name;
    EXPECT_EQ(ReadFile(path), QByteArray()) << save.Name;
    save.Save(path, mixed);
    // In the binary save the empty SysEx adds no bytes, and in the text save it leaves an empty
    // line.
    EXPECT_EQ(ReadFile(path), save.Mixed) << save.Name;
  }

  // The .syx save says what it left out: the piece without its F0, the empty one, the cut one.
  EXPECT_EQ(SaveSysExMessagesToFile(Path("s.syx"), mixed), 3u);
  // Nothing is left out of an empty selection.
  EXPECT_EQ(SaveSysExMessagesToFile(Path("s.syx"), {}), 0u);

  SaveMidiMessagesToMidiFile(Path("e.mid"), {}, mftRelativeToFirst, QStringLiteral("Kelvaro 1.2.3"));
  QByteArray empty = QByteArray::fromHex(QByteArray(midiFileHead) + "00 FF2F00");
  // The track length's low byte is at offset 21: 14 bytes of header, then MTrk, then the 4 length
  // bytes at 18..21. The 38 bytes of meta events and the 4 of the end of track make 42.
  empty[21] = 0x2A; // the track's length: 42 bytes
  EXPECT_EQ(ReadFile(Path("e.mid")).toHex(' '), empty.toHex(' '));
}

TEST_F(MonitorSaves, TextSavedInHexadecimalWithoutPrefixConvertsBack)
{
  TMidiMessageOptions options;
  // Hexadecimal without a prefix everywhere gives a text whose every line is plain hex bytes.
  for (auto& classBases : options.Base)
    for (uint8_t& base : classBases)
      base = mbbHexadecimal;
  for (auto& classPrefixes : options.HexPrefix)
    for (bool& prefix : classPrefixes)
      prefix = false;
  const std::vector<TRecordedMidiMessage> mixed = MixedSelection();
  SaveMidiMessagesToTextFile(Path("hex.txt"), mixed, options);
  HexTextFileToBinaryFile(Path("hex.txt"), Path("hex.bin"));
  SaveMidiMessagesToBinaryFile(Path("direct.bin"), mixed);
  // The text converted back must equal the direct binary save, byte for byte, including the
  // invalid SysEx and the empty line.
  EXPECT_EQ(ReadFile(Path("hex.bin")), ReadFile(Path("direct.bin")));
}

TEST(SysExMessagesForClipboard, ValidSysExOnlyAndNothingWithoutAStatusByte)
{
  // Invalid SysEx messages are left out and not checked; short messages are checked only.
  const TDynamicByteArrayArray copied =
    SysExMessagesForClipboard(std::vector{Short(0x90, 1, 2), SysEx("F04110F7"), SysEx("0102", 0, true),
                                          SysEx("F07EF7"), SysEx("", 0, true)});
  EXPECT_EQ(copied, (TDynamicByteArrayArray{{0xF0, 0x41, 0x10, 0xF7}, {0xF0, 0x7E, 0xF7}}));
  // A clock byte alone passes the check and gives an empty list, with no error.
  EXPECT_TRUE(SysExMessagesForClipboard(std::vector{Short(0xF8)}).empty());

  // Each bad SysEx follows a good one, and the call still throws rather than returning the good
  // one.
  for (const TRecordedMidiMessage& bad : {SysEx("1020F7"), SysEx("")}) {
    try {
      SysExMessagesForClipboard(std::vector{SysEx("F0F7"), bad});
      ADD_FAILURE() << "no error";
    } catch (const EError& e) {
      EXPECT_EQ(ExceptionMessage(e), QStringLiteral("Error: Invalid MIDI message"));
    }
  }
}

// ---------------------------------------------------------------- model

// The tester's complaints come as warnings of its category; here they fail the test.
void FailOnModelTestWarnings(QtMsgType AType, const QMessageLogContext& AContext, const QString& AMessage)
{
  // Only non-debug messages of the tester's category fail the test. Messages of other categories
  // are not passed on to the previous handler.
  if (AType != QtDebugMsg && AContext.category && QByteArray(AContext.category) == "qt.modeltest")
    ADD_FAILURE() << AMessage.toStdString();
}

class MidiMessageModelTest : public ::testing::Test {
protected:
  void SetUp() override { FPreviousHandler = qInstallMessageHandler(FailOnModelTestWarnings); }
  void TearDown() override
  {
    // The tester goes first, while the failing handler is still installed.
    Tester.reset();
    qInstallMessageHandler(FPreviousHandler);
  }

  void Make(uint32_t ACapacity, TBufferOverflowProtocol AProtocol)
  {
    // The model reads these options again later: ApplyCapacity and FormatsChanged below rely on
    // changes to them. Options is declared before Model, so it is destroyed after it.
    Options.Capacity = ACapacity;
    Options.BufferOverflowProtocol = AProtocol;
    Model = std::make_unique<TMidiMessageModel>(Options);
    Tester = std::make_unique<QAbstractItemModelTester>(Model.get(),
                                                        QAbstractItemModelTester::FailureReportingMode::Warning);
  }
  void AddNumbered(int AFrom, int ATo)
  {
    // Message i gets i as its first data byte and 1 as its velocity, so its bytes text is "$90 i
    // 1".
    for (int i = AFrom; i <= ATo; ++i)
      Model->Add(Short(0x90, uint8_t(i), 1));
  }
  std::vector<QString> Column(int AColumn) const
  {
    std::vector<QString> texts;
    // rowCount only covers rows the views have been told of, so unflushed messages are not read.
    for (int row = 0; row < Model->rowCount(); ++row)
      texts.push_back(Model->data(Model->index(row, AColumn)).toString());
    return texts;
  }

  TMidiMessageOptions Options;
  std::unique_ptr<TMidiMessageModel> Model;
  std::unique_ptr<QAbstractItemModelTester> Tester;

private:
  QtMessageHandler FPreviousHandler = nullptr;
};

TEST_F(MidiMessageModelTest, ABatchReachesTheViewsAsOneInsertionAtTheNextEventLoopTurn)
{
  Make(100, bopClear);
  QSignalSpy inserted(Model.get(), &QAbstractItemModel::rowsInserted);
  QSignalSpy added(Model.get(), &TMidiMessageModel::MessagesAdded);
  AddNumbered(1, 5);
  // Count sees the five messages at once, while the views see no row until the event loop runs.
  EXPECT_EQ(Model->rowCount(), 0);
  EXPECT_EQ(Model->Count(), 5);
  QCoreApplication::processEvents();
  ASSERT_EQ(inserted.count(), 1);
  // One rowsInserted covers rows 0..4.
  EXPECT_EQ(inserted[0][1].toInt(), 0);
  EXPECT_EQ(inserted[0][2].toInt(), 4);
  EXPECT_EQ(added.count(), 1);
  EXPECT_EQ(Column(TMidiMessageModel::mcNumber), (std::vector<QString>{"1", "2", "3", "4", "5"}));
  EXPECT_EQ(Model->data(Model->index(2, TMidiMessageModel::mcBytes)).toString(), QStringLiteral("$90 3 1"));
  EXPECT_EQ(Model->data(Model->index(2, TMidiMessageModel::mcType)).toString(), QStringLiteral("Note On"));
  EXPECT_EQ(Model->data(Model->index(2, TMidiMessageModel::mcLength)).toString(), QStringLiteral("3"));
  // Column 5 is the bytes column.
  EXPECT_EQ(Model->headerData(5, Qt::Horizontal).toString(), QStringLiteral("Bytes"));

  // Nothing recorded: no flush, no signal.
  QCoreApplication::processEvents();
  EXPECT_EQ(inserted.count(), 1);
  EXPECT_EQ(added.count(), 1);
}

TEST_F(MidiMessageModelTest, EachProtocolOnAFullBufferKeepsTheViewsInStep)
{
  const struct {
    TBufferOverflowProtocol Protocol;
    std::vector<QString> Bytes;
  } cases[] = {
    {bopClear, {"$90 6 1", "$90 7 1", "$90 8 1"}},
    {bopShift, {"$90 4 1", "$90 5 1", "$90 6 1", "$90 7 1", "$90 8 1"}},
    {bopFreeze, {"$90 1 1", "$90 2 1", "$90 3 1", "$90 4 1", "$90 5 1"}},
    {bopStop, {"$90 1 1", "$90 2 1", "$90 3 1", "$90 4 1", "$90 5 1"}},
  };
  for (const auto& c : cases) {
    Make(5, c.Protocol);
    AddNumbered(1, 4);
    QCoreApplication::processEvents();
    QSignalSpy changed(Model.get(), &QAbstractItemModel::dataChanged);
    AddNumbered(5, 8); // one batch across the full mark
    QCoreApplication::processEvents();
    EXPECT_EQ(Column(TMidiMessageModel::mcBytes), c.Bytes) << "protocol " << int(c.Protocol);
    // The number column counts positions, so its last entry equals the row count.
    EXPECT_EQ(Column(TMidiMessageModel::mcNumber).back(), QString::number(c.Bytes.size()));
    // Rows already shown changed only where messages went.
    EXPECT_EQ(changed.count(), c.Protocol == bopClear || c.Protocol == bopShift ? 1 : 0) << int(c.Protocol);
  }
}

TEST_F(MidiMessageModelTest, DeleteClearCapacityAndFormats)
{
  Make(50, bopClear);
  // The tester expects the row after a removal to keep its data, which the positional numbers
  // of the first column cannot: it watches what follows the Delete.
  Tester.reset();
  AddNumbered(1, 20);
  // Because Delete flushes first, rows 2..4 are messages 3, 4 and 5 of all 30.
  AddNumbered(21, 30); // not yet flushed: Delete flushes first
  QSignalSpy counts(Model.get(), &TMidiMessageModel::CountChanged);
  QSignalSpy removed(Model.get(), &QAbstractItemModel::rowsRemoved);
  Model->Delete(2, 4);
  ASSERT_EQ(removed.count(), 1);
  EXPECT_EQ(removed[0][1].toInt(), 2);
  EXPECT_EQ(removed[0][2].toInt(), 4);
  Tester = std::make_unique<QAbstractItemModelTester>(Model.get(),
                                                      QAbstractItemModelTester::FailureReportingMode::Warning);
  EXPECT_EQ(Model->rowCount(), 27);
  // Row 2 now holds message 6 and shows number 3, since numbers follow positions.
  EXPECT_EQ(Model->data(Model->index(2, TMidiMessageModel::mcBytes)).toString(), QStringLiteral("$90 6 1"));
  EXPECT_EQ(Model->data(Model->index(2, TMidiMessageModel::mcNumber)).toString(), QStringLiteral("3"));
  ASSERT_FALSE(counts.isEmpty());
  EXPECT_EQ(counts.last()[0].toInt(), 27);

  Options.Capacity = 10;
  // The buffer now reads 1, 2, 6, 7 ... 13, ...; shrinking keeps the oldest ten, so row 9 is
  // message 13.
  Model->ApplyCapacity();
  EXPECT_EQ(Model->rowCount(), 10);
  EXPECT_EQ(Model->Buffer().Capacity(), 10);
  EXPECT_EQ(Model->data(Model->index(9, TMidiMessageModel::mcBytes)).toString(), QStringLiteral("$90 13 1"));

  QSignalSpy changed(Model.get(), &QAbstractItemModel::dataChanged);
  Options.Base[0][0] = mbbHexadecimal;
  // Short data bytes become hex, keeping their default prefix, and the short status loses its
  // prefix, which gives "90 $0D $01" with two hex digits each.
  Options.HexPrefix[0][1] = false;
  Options.BiggestTimeUnit = 0;
  Model->FormatsChanged();
  // A single dataChanged is sent, whose top-left column is the time column and whose bottom-right
  // row is the last row, 9.
  ASSERT_EQ(changed.count(), 1);
  EXPECT_EQ(changed[0][0].toModelIndex().column(), int(TMidiMessageModel::mcTime));
  EXPECT_EQ(changed[0][1].toModelIndex().row(), 9);
  EXPECT_EQ(Model->data(Model->index(9, TMidiMessageModel::mcBytes)).toString(), QStringLiteral("90 $0D $01"));
  EXPECT_EQ(Model->data(Model->index(9, TMidiMessageModel::mcTime)).toString(), QStringLiteral("0"));

  Model->Clear();
  // Clear empties the rows and reports a count of 0 through CountChanged.
  EXPECT_EQ(Model->rowCount(), 0);
  EXPECT_EQ(counts.last()[0].toInt(), 0);
  // Asking for a row the views were never told of gives nothing.
  EXPECT_EQ(Model->CellText(3, 0), QString());
}

} // namespace
} // namespace kelvaro
