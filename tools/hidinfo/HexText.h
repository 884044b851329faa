#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace veltrix::tools::hidinfo {

// Reads bytes written as text: hexadecimal numbers of one or two digits,
// each with an optional 0x prefix, separated by white space or commas; '#'
// starts a comment that runs to the end of the line.
// Pure function; thread-safe.
class HexText {
 public:
  // The bytes, or none with the line and the offending word in `error`.
  static std::optional<std::vector<std::uint8_t>> Parse(const std::string& text, std::string* error);
};

}  // namespace veltrix::tools::hidinfo
