#include "nut/NutLine.h"

namespace veltrix::nut {

// static
std::optional<std::vector<std::string>> NutLine::Split(std::string_view line) {
  std::vector<std::string> words;
  std::string word;
  bool in_word = false, quoted = false, escaped = false;
  for (const char c : line) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && c != '\t') || byte == 0x7f) return std::nullopt;
    if (escaped) {
      word += c;
      escaped = false;
    } else if (c == '\\' && quoted) {
      escaped = true;
    } else if (c == '"') {
      quoted = !quoted;
      in_word = true;
    } else if ((c == ' ' || c == '\t') && !quoted) {
      if (in_word) words.push_back(std::move(word));
      word.clear();
      in_word = false;
    } else {
      word += c;
      in_word = true;
    }
  }
  if (quoted || escaped) return std::nullopt;
  if (in_word) words.push_back(std::move(word));
  return words;
}

// static
std::string NutLine::Quote(std::string_view text) {
  std::string quoted = "\"";
  for (const char c : text) {
    // A line end or other control character in a value would end the line
    // early, and let the value write protocol lines of its own.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) continue;
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + '"';
}

}  // namespace veltrix::nut
