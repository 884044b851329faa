#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace veltrix::upssim {

// Reads bytes written as hexadecimal text: tokens separated by blanks,
// commas or line ends, each either one or two digits ("a", "0a", "0x0a") or
// an even run of digits ("0a0b0c"); '#' starts a comment to the end of the
// line. Pure functions; any thread.
class HexBytes {
 public:
  // None, with a message naming the bad token, when the text is not hex.
  static std::optional<std::vector<std::uint8_t>> Parse(const std::string& text, std::string* error);
  // Two lower-case digits per byte, separated by single blanks.
  static std::string Format(const std::vector<std::uint8_t>& bytes);
};

}  // namespace veltrix::upssim
