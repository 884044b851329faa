/*
 * Scans the text token by token, skipping separators and '#' comments. One "0x" prefix is stripped
 * from each token, and each pair of digits becomes one byte. Format writes the reverse form.
 */
#include "upssim/HexBytes.h"

namespace veltrix::upssim {
namespace {

int Digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsSeparator(char c) { return c == ' ' || c == '\t' || c == ',' || c == '\n' || c == '\r'; }

}  // namespace

std::optional<std::vector<std::uint8_t>> HexBytes::Parse(const std::string& text, std::string* error) {
  std::vector<std::uint8_t> bytes;
  std::size_t i = 0;
  while (i < text.size()) {
    if (IsSeparator(text[i])) {
      ++i;
      continue;
    }
    // The comment runs up to the newline; the newline itself is then skipped as a separator.
    if (text[i] == '#') {
      while (i < text.size() && text[i] != '\n') ++i;
      continue;
    }
    std::size_t end = i;
    while (end < text.size() && !IsSeparator(text[end]) && text[end] != '#') ++end;
    std::string token = text.substr(i, end - i);
    i = end;
    std::string digits = token;
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) digits = digits.substr(2);
    // Runs of odd length above two are refused, such as "123". "0x" has only two characters, so it
    // is not stripped, and 'x' fails the digit check. "0x0x05" loses one prefix and then fails the
    // same way.
    bool good = !digits.empty() && (digits.size() <= 2 || digits.size() % 2 == 0);
    for (char c : digits) good = good && Digit(c) >= 0;
    if (!good) {
      if (error) *error = "not a hex byte: \"" + token + "\"";
      return std::nullopt;
    }
    // A single digit is padded: "1" becomes 01.
    if (digits.size() == 1) digits = "0" + digits;
    for (std::size_t d = 0; d < digits.size(); d += 2) {
      // For example, "a1" gives 10*16 + 1 = 161, which is 0xA1.
      bytes.push_back(static_cast<std::uint8_t>(Digit(digits[d]) * 16 + Digit(digits[d + 1])));
    }
  }
  return bytes;
}

std::string HexBytes::Format(const std::vector<std::uint8_t>& bytes) {
  static const char* kDigits = "0123456789abcdef";
  std::string text;
  for (std::uint8_t b : bytes) {
    if (!text.empty()) text += ' ';
    text += kDigits[b >> 4];
    text += kDigits[b & 15];
  }
  return text;
}

}  // namespace veltrix::upssim
