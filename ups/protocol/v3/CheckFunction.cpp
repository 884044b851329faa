/*
 * Computes a v3 block's check byte bitwise: either a left-shifting CRC-8 with polynomial 0xD5
 * starting from 0, or a plain XOR starting from 0. Compute picks between them.
 */
#include "ups/protocol/v3/CheckFunction.h"

namespace veltrix::ups::protocol::v3 {

std::uint8_t CheckFunction::Crc8(const std::uint8_t* bytes, std::size_t length) {
  std::uint8_t crc = 0;
  for (std::size_t i = 0; i < length; ++i) {
    crc ^= bytes[i];
    // Eight shifts per byte, XOR-ing in 0xD5 whenever the top bit shifts out.
    for (int bit = 0; bit < 8; ++bit)
      crc = (crc & 0x80) ? static_cast<std::uint8_t>((crc << 1) ^ 0xD5) : static_cast<std::uint8_t>(crc << 1);
  }
  return crc;
}

std::uint8_t CheckFunction::Xor(const std::uint8_t* bytes, std::size_t length) {
  std::uint8_t x = 0;
  for (std::size_t i = 0; i < length; ++i) x ^= bytes[i];
  return x;
}

std::uint8_t CheckFunction::Compute(int number, const std::uint8_t* bytes, std::size_t length) {
  return number == kXor ? Xor(bytes, length) : Crc8(bytes, length);
}

}  // namespace veltrix::ups::protocol::v3
