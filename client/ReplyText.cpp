/*
 * Removes the control characters that XML 1.0 forbids from a reply, whether they appear as raw
 * bytes or as numeric character references. WithoutControlCharacters reads the text once. It drops
 * each raw byte that IsDropped rejects. At each '&' it asks DroppedReference for the length of a
 * forbidden reference and skips that whole length.
 */
#include "client/ReplyText.h"

namespace veltrix::kelvo::client {
namespace {

bool IsDropped(unsigned long code) {
  return (code < 0x20 && code != 0x09 && code != 0x0A && code != 0x0D) || code == 0x7F;
}

// The length of a numeric character reference at `at` naming a dropped
// character; 0 when there is none.
std::size_t DroppedReference(const std::string& text, std::size_t at) {
  if (text.compare(at, 2, "&#") != 0) return 0;
  std::size_t i = at + 2;
  bool hex = i < text.size() && (text[i] == 'x' || text[i] == 'X');
  if (hex) ++i;
  unsigned long code = 0;
  std::size_t digits = 0;
  // At most eight digits are read, so the value stays within 32 bits. In "&#12345678901;" the
  // parse stops before the ';', so the reference is kept as written.
  for (; i < text.size() && digits < 8; ++i, ++digits) {
    char c = text[i];
    int value = c >= '0' && c <= '9' ? c - '0'
                : hex && c >= 'a' && c <= 'f' ? c - 'a' + 10
                : hex && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                               : -1;
    if (value < 0) break;
    code = code * (hex ? 16 : 10) + static_cast<unsigned long>(value);
  }
  // A reference needs at least one digit, a ';' right after the digits, and a dropped code. For
  // "&#x1f;" the code is 31 and the returned length is 6.
  if (digits == 0 || i >= text.size() || text[i] != ';' || !IsDropped(code)) return 0;
  return i + 1 - at;
}

}  // namespace

// static
std::string ReplyText::WithoutControlCharacters(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    // The cast to unsigned char keeps UTF-8 bytes of 0x80 and above out of the low range, so they
    // are kept.
    if (IsDropped(static_cast<unsigned char>(text[i]))) {
      ++i;
      continue;
    }
    if (text[i] == '&') {
      if (std::size_t length = DroppedReference(text, i)) {
        i += length;
        continue;
      }
    }
    out += text[i++];
  }
  return out;
}

}  // namespace veltrix::kelvo::client
