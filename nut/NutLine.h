#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veltrix::nut {

// The words of one protocol line, and values written back in the
// protocol's quoting. A line is words separated by blanks; a word in double
// quotes may hold blanks, and a backslash in it takes the next character
// as it is.
// Threads: any; stateless.
class NutLine {
 public:
  // The words of `line` (without its line end); empty for a blank line.
  // Nullopt when a quote is not closed or the line holds a control
  // character other than a tab (binary junk).
  static std::optional<std::vector<std::string>> Split(std::string_view line);
  // `text` in double quotes, with '"' and '\' escaped by a backslash and
  // control characters left out.
  static std::string Quote(std::string_view text);
};

}  // namespace veltrix::nut
