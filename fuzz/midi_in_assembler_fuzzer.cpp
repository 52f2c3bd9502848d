// Input bytes come from devices: whatever they send and however the layer splits it into
// buffers, every byte comes out exactly once and in order (real-time bytes in their own order),
// and a SysEx that comes out valid is framed F0 .. F7 with no status byte inside.

#include "midi/midi_in_assembler.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

using namespace kelvaro;

namespace {

class TChecker : public TMidiInAssembler::TTarget {
public:
  void AssembledSysEx(const uint8_t* ABytes, uint32_t ACount, bool AInvalid) override
  {
    if (ACount == 0)
      std::abort();
    if (!AInvalid) {
      if (ACount < 2 || ABytes[0] != 0xF0 || ABytes[ACount - 1] != 0xF7)
        std::abort();
      for (uint32_t i = 1; i + 1 < ACount; ++i)
        if (ABytes[i] >= 0x80)
          std::abort();
    }
    for (uint32_t i = 0; i < ACount; ++i)
      Take(ABytes[i]);
  }
  void AssembledShort(const TMidiMessageRec& AMessage) override
  {
    int length = MidiMessageLength(AMessage.Status);
    if (AMessage.Status < 0x80 || AMessage.Status == 0xF0 || AMessage.Status == 0xF7)
      std::abort();
    if (length > 3)
      length = 1;
    const auto all = AMessage.Arr();
    for (int i = 0; i < length; ++i)
      Take(all[size_t(i)]);
  }
  std::vector<uint8_t> Other;
  std::vector<uint8_t> RealTime;

private:
  void Take(uint8_t AByte) { (AByte >= 0xF8 ? RealTime : Other).push_back(AByte); }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize)
{
  if (ASize < 2)
    return 0;
  const uint32_t capacity = 2 + uint32_t(AData[0]) * 4;
  uint32_t split = AData[1] * 2654435761u + 1;
  const uint8_t* bytes = AData + 2;
  const size_t count = ASize - 2;

  TChecker checker;
  TMidiInAssembler assembler(checker, capacity);
  for (size_t at = 0; at < count;) {
    split = split * 1664525u + 1013904223u;
    const size_t length = std::min<size_t>(count - at, 1 + (split >> 24));
    if ((split & 0xFF) == 0x5A)
      assembler.Cut();
    assembler.Add(bytes + at, uint32_t(length), (split & 0xFF00) == 0x1200);
    at += length;
  }
  assembler.Cut();
  if (assembler.Pending() != 0)
    std::abort();

  std::vector<uint8_t> other;
  std::vector<uint8_t> realTime;
  for (size_t i = 0; i < count; ++i)
    (bytes[i] >= 0xF8 ? realTime : other).push_back(bytes[i]);
  if (checker.Other != other || checker.RealTime != realTime)
    std::abort();
  return 0;
}
