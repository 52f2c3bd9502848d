#pragma once

// Seeded test data: SysEx messages with random data bytes.

#include <cstdint>
#include <random>
#include <vector>

namespace kelvaro::testing {

// F0, ALength - 2 random data bytes, F7; ALength at least 2.
inline std::vector<uint8_t> RandomSysEx(std::mt19937& ARandom, uint32_t ALength)
{
  std::vector<uint8_t> message(ALength < 2 ? 2 : ALength);
  for (uint8_t& b : message)
    b = uint8_t(ARandom() % 0x80);
  message.front() = 0xF0;
  message.back() = 0xF7;
  return message;
}

} // namespace kelvaro::testing
