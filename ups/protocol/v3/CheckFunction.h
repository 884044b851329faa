#pragma once

#include <cstddef>
#include <cstdint>

namespace veltrix::ups::protocol::v3 {

// The check byte of a v3 block, chosen by number: 0 kCrc8 (CRC-8 with
// polynomial 0xD5, initial value 0, no reflection, no final XOR: the
// published CRC-8/DVB-S2), 1 kXor (XOR of all bytes from 0).
//
// Stateless; any thread.
class CheckFunction {
 public:
  static constexpr int kCrc8 = 0;
  static constexpr int kXor = 1;

  static std::uint8_t Crc8(const std::uint8_t* bytes, std::size_t length);
  static std::uint8_t Xor(const std::uint8_t* bytes, std::size_t length);
  // The function of `number`; any number but kXor is kCrc8.
  static std::uint8_t Compute(int number, const std::uint8_t* bytes, std::size_t length);
};

}  // namespace veltrix::ups::protocol::v3
