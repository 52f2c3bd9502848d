#include "midi/midi_in_assembler.h"
#include "support/random_sysex.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

using namespace kelvaro;

namespace {

using Bytes = std::vector<uint8_t>;

// What came out, in order: a SysEx (whole or not) or a short message's bytes.
struct TOut {
  bool SysEx = false;
  Bytes Data;
  bool Invalid = false;
  bool operator==(const TOut&) const = default;
};

void PrintTo(const TOut& AOut, std::ostream* AStream)
{
  *AStream << (AOut.SysEx ? (AOut.Invalid ? "invalid SysEx" : "SysEx") : "short");
  for (uint8_t b : AOut.Data)
    *AStream << ' ' << std::hex << int(b);
}

class TCollector : public TMidiInAssembler::TTarget {
public:
  void AssembledSysEx(const uint8_t* ABytes, uint32_t ACount, bool AInvalid) override
  {
    Out.push_back({true, Bytes(ABytes, ABytes + ACount), AInvalid});
  }
  void AssembledShort(const TMidiMessageRec& AMessage) override
  {
    int length = MidiMessageLength(AMessage.Status);
    if (length > 3)
      length = 1;
    const auto all = AMessage.Arr();
    Out.push_back({false, Bytes(all.begin(), all.begin() + length), false});
  }
  std::vector<TOut> Out;
};

TOut sysEx(Bytes ABytes, bool AInvalid = false)
{
  return {true, std::move(ABytes), AInvalid};
}
TOut shortMessage(Bytes ABytes)
{
  return {false, std::move(ABytes), false};
}

// One buffer as the layer returns it.
struct TBuffer {
  Bytes Data;
  bool Error = false;
};

} // namespace

TEST(MidiInAssembler, BuffersBecomeWholeOrMarkedMessages)
{
  struct TCase {
    const char* Name;
    std::vector<TBuffer> Buffers;
    bool CutAtEnd;
    std::vector<TOut> Expected;
  };
  const TCase cases[] = {
    {"whole in one buffer", {{{0xF0, 0x01, 0xF7}}}, false, {sysEx({0xF0, 0x01, 0xF7})}},
    {"whole over three buffers", {{{0xF0, 0x01}}, {{0x02}}, {{0x03, 0xF7}}}, false, {sysEx({0xF0, 1, 2, 3, 0xF7})}},
    {"cut by the next F0 in the same buffer",
     {{{0xF0, 0x01, 0x02, 0xF0, 0x03, 0xF7}}},
     false,
     {sysEx({0xF0, 1, 2}, true), sysEx({0xF0, 3, 0xF7})}},
    {"cut by the next F0 in the next buffer",
     {{{0xF0, 0x01}}, {{0xF0, 0x03, 0xF7}}},
     false,
     {sysEx({0xF0, 1}, true), sysEx({0xF0, 3, 0xF7})}},
    {"real-time bytes inside are their own messages, in order",
     {{{0xF0, 0x01, 0xF8, 0x02}}, {{0xFE, 0xF7}}},
     false,
     {shortMessage({0xF8}), shortMessage({0xFE}), sysEx({0xF0, 1, 2, 0xF7})}},
    {"a note on ends the SysEx and comes whole",
     {{{0xF0, 0x01, 0x90, 0x3C}}, {{0x40, 0xF0, 0xF7}}},
     false,
     {sysEx({0xF0, 1}, true), shortMessage({0x90, 0x3C, 0x40}), sysEx({0xF0, 0xF7})}},
    {"song select, tune request and an undefined status",
     {{{0xF3, 0x05, 0xF6, 0xF4, 0xF0, 0xF7}}},
     false,
     {shortMessage({0xF3, 5}), shortMessage({0xF6}), shortMessage({0xF4}), sysEx({0xF0, 0xF7})}},
    {"the rest of a message whose start went missing", {{{0x01, 0x02, 0xF7}}}, false, {sysEx({1, 2, 0xF7}, true)}},
    {"a stray F7", {{{0xF7}}}, false, {sysEx({0xF7}, true)}},
    {"a short message cut by F7", {{{0xB0, 0x07, 0xF7}}}, false, {sysEx({0xB0, 7}, true), sysEx({0xF7}, true)}},
    {"a flagged buffer ends the message as invalid",
     {{{0xF0, 0x01}, true}, {{0x02, 0xF7}}},
     false,
     {sysEx({0xF0, 1}, true), sysEx({2, 0xF7}, true)}},
    {"a flagged buffer spoils the messages that end in it",
     {{{0xF0, 0x01}}, {{0x02, 0xF7, 0xF0, 0xF7}, true}, {{0xF0, 0xF7}}},
     false,
     {sysEx({0xF0, 1, 2, 0xF7}, true), sysEx({0xF0, 0xF7}, true), sysEx({0xF0, 0xF7})}},
    {"a stop cuts what is pending", {{{0xF0, 0x01, 0x02}}}, true, {sysEx({0xF0, 1, 2}, true)}},
    {"nothing pending, nothing at a stop", {{{0xF0, 0xF7}}}, true, {sysEx({0xF0, 0xF7})}},
  };
  for (const TCase& c : cases) {
    TCollector collector;
    TMidiInAssembler assembler(collector, 16);
    for (const TBuffer& buffer : c.Buffers)
      assembler.Add(buffer.Data.data(), uint32_t(buffer.Data.size()), buffer.Error);
    if (c.CutAtEnd)
      assembler.Cut();
    EXPECT_EQ(collector.Out, c.Expected) << c.Name;
    EXPECT_EQ(assembler.Pending(), 0u) << c.Name;
  }
}

TEST(MidiInAssembler, LongerThanItsCapacityComesInInvalidPieces)
{
  TCollector collector;
  TMidiInAssembler assembler(collector, 4);
  const Bytes message{0xF0, 1, 2, 3, 4, 5, 6, 0xF7};
  assembler.Add(message.data(), uint32_t(message.size()), false);
  EXPECT_EQ(collector.Out, (std::vector<TOut>{sysEx({0xF0, 1, 2, 3}, true), sysEx({4, 5, 6, 0xF7}, true)}));
}

// Seeded rounds of messages sent as a device would, split into buffers at random points, with
// real-time bytes inside SysEx, messages whose tail was lost, and stops. Each round checks:
// every byte comes out once, in order; every SysEx that came out valid is one that was sent
// whole; every SysEx sent whole and not spoilt by a stop came out valid. More rounds with
// KELVARO_TORTURE_ROUNDS.
TEST(MidiInAssembler, TortureRoundsKeepEveryWholeMessageAndMarkTheRest)
{
  int rounds = 200;
  if (const char* more = std::getenv("KELVARO_TORTURE_ROUNDS"))
    rounds = std::max(1, std::atoi(more));
  for (int round = 0; round < rounds; ++round) {
    std::mt19937 random(uint32_t(round) * 2654435761u + 17);
    auto below = [&](uint32_t AMax) { return uint32_t(random() % AMax); };
    constexpr uint32_t Capacity = 4096;
    Bytes stream;                // every byte the device sent, as it reached the buffers
    std::vector<Bytes> whole;    // the SysEx messages sent whole, in order
    std::vector<size_t> stopsAt; // stream positions where input stops
    const int messages = 1 + int(below(40));
    for (int m = 0; m < messages; ++m) {
      const uint32_t kind = below(10);
      if (kind < 6) {
        const uint32_t length = 2 + below(below(10) == 0 ? 6000 : 300);
        const Bytes message = kelvaro::testing::RandomSysEx(random, length);
        const bool cutTail = below(8) == 0;
        const size_t keep = cutTail ? 1 + below(length - 1) : length;
        // Real-time bytes anywhere after the F0: taken out, they leave the message whole.
        for (size_t i = 0; i < keep; ++i) {
          stream.push_back(message[i]);
          if (i + 1 < keep && below(50) == 0)
            stream.push_back(uint8_t(0xF8 + below(8)));
        }
        if (!cutTail && length <= Capacity)
          whole.push_back(message);
      } else if (kind < 9) {
        const uint8_t status = uint8_t(0x80 + below(0x70));
        stream.push_back(status);
        for (int i = 1; i < MidiMessageLength(status); ++i)
          stream.push_back(uint8_t(below(0x80)));
      } else {
        stopsAt.push_back(stream.size());
      }
    }

    TCollector collector;
    TMidiInAssembler assembler(collector, Capacity);
    size_t at = 0;
    size_t stop = 0;
    while (at < stream.size() || stop < stopsAt.size()) {
      if (stop < stopsAt.size() && stopsAt[stop] == at) {
        assembler.Cut();
        ++stop;
        continue;
      }
      size_t end = std::min(stream.size(), at + 1 + below(256));
      if (stop < stopsAt.size())
        end = std::min(end, stopsAt[stop]);
      assembler.Add(stream.data() + at, uint32_t(end - at), false);
      at = end;
    }
    assembler.Cut();

    Bytes out;
    std::vector<Bytes> valid;
    for (const TOut& o : collector.Out) {
      out.insert(out.end(), o.Data.begin(), o.Data.end());
      if (o.SysEx && !o.Invalid)
        valid.push_back(o.Data);
    }
    // Real-time bytes come out ahead of the SysEx they stood in: compare without them, and
    // compare them on their own.
    auto without = [](const Bytes& ABytes, bool ARealTime) {
      Bytes kept;
      for (uint8_t b : ABytes)
        if ((b >= 0xF8) == ARealTime)
          kept.push_back(b);
      return kept;
    };
    ASSERT_EQ(without(out, false), without(stream, false)) << "round " << round << ": bytes lost or moved";
    ASSERT_EQ(without(out, true), without(stream, true)) << "round " << round << ": real-time bytes";
    for (const Bytes& message : valid)
      for (size_t i = 1; i + 1 < message.size(); ++i)
        ASSERT_LT(message[i], 0x80) << "round " << round << ": a status byte inside a valid SysEx";
    // A stop spoils the message it falls into; every other whole message is valid, in order.
    size_t next = 0;
    for (const Bytes& message : valid) {
      while (next < whole.size() && whole[next] != message)
        ++next;
      ASSERT_LT(next, whole.size()) << "round " << round << ": a valid SysEx that was not sent whole";
      ++next;
    }
    if (stopsAt.empty()) {
      EXPECT_EQ(valid, whole) << "round " << round;
    }
  }
}
