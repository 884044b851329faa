/*
 * Turns hex text into bytes in one left-to-right scan of the characters. Newlines advance the line
 * counter used in error messages, other white space and commas are skipped, and '#' skips to the
 * end of its line. Any other run of characters is taken as a word that must be one or two hex
 * digits, with an optional 0x prefix.
 */
#include "tools/hidinfo/HexText.h"

#include <cctype>

namespace veltrix::tools::hidinfo {
namespace {

// Returns the digit's value 0..15, or -1 for any non-hex character.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> HexText::Parse(const std::string& text, std::string* error) {
  std::vector<std::uint8_t> bytes;
  int line = 1;
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    // Tested before isspace, which would also match '\n' and skip it without counting the line.
    if (c == '\n') {
      ++line;
      ++i;
    } else if (std::isspace(static_cast<unsigned char>(c)) || c == ',') {
      ++i;
    } else if (c == '#') {
      while (i < text.size() && text[i] != '\n') ++i;
    } else {
      std::size_t end = i;
      // A word ends at white space, '#' or ','. So "05#x" yields "05", while "05-84" stays one
      // word and is rejected.
      while (end < text.size() && !std::isspace(static_cast<unsigned char>(text[end])) && text[end] != '#' &&
             text[end] != ',') {
        ++end;
      }
      const std::string word = text.substr(i, end - i);
      std::string digits = word;
      // The prefix is stripped only when more follows it, so "0x" alone keeps its 'x' and fails as
      // a non-hex digit.
      if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) digits = digits.substr(2);
      int value = 0;
      // At most two digits keeps the value in 0..255, so the cast below loses nothing. "123" is
      // rejected here.
      bool ok = !digits.empty() && digits.size() <= 2;
      for (char d : digits) {
        const int v = HexDigit(d);
        if (v < 0) ok = false;
        // A bad digit adds 0 and the loop runs on; the value is discarded anyway, because `ok` is
        // false.
        value = value * 16 + (v < 0 ? 0 : v);
      }
      if (!ok) {
        if (error != nullptr) *error = "line " + std::to_string(line) + ": not a hex byte: " + word;
        return std::nullopt;
      }
      bytes.push_back(static_cast<std::uint8_t>(value));
      i = end;
    }
  }
  return bytes;
}

}  // namespace veltrix::tools::hidinfo
