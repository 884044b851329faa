/*
 * Implements both directions of the bridge as pure text functions. ParseNavigation finds a marker,
 * cuts any fragment, and percent-decodes the rest once. JsonString walks the text one UTF-8
 * sequence at a time, validating each with Utf8Length and escaping whatever could end or break a
 * script literal. The two script builders wrap that literal in a fixed call.
 */
#include "client/PageBridge.h"

#include <cstdint>
#include <cstdio>

namespace veltrix::kelvo::client {
namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes each %XX exactly once and never rescans its output, so "%2520" gives "%20". A '%'
// without two hex digits after it is copied as it stands, and '+' stays '+'.
std::string Decode(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() + 0 && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
      out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// The length of the valid UTF-8 sequence at `at`, 0 when it is not one.
std::size_t Utf8Length(const std::string& text, std::size_t at, std::uint32_t* code) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = byte(at);
  // The lead byte sets the length: 110xxxxx means two bytes, 1110xxxx three, and 11110xxx four. A
  // continuation byte or 0xF8 and above in lead position gives 0.
  std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
  if (length == 0 || at + length > text.size()) return 0;
  std::uint32_t value = length == 1 ? lead : length == 2 ? (lead & 0x1F) : length == 3 ? (lead & 0x0F) : (lead & 0x07);
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
    value = (value << 6) | (byte(at + i) & 0x3F);
  }
  static const std::uint32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
  // Rejects overlong forms (C0 80 decodes to 0, below the two-byte minimum 0x80), values past
  // U+10FFFF, and surrogates (ED A0 80 is U+D800).
  if (value < kMinimum[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  *code = value;
  return length;
}

}  // namespace

// static
std::optional<PageBridge::Request> PageBridge::ParseNavigation(const std::string& url) {
  // The local marker is tried first, so a URL that contains both markers is taken as local.
  for (auto [marker, kind] : {std::pair{"local.html?", Kind::kLocal}, std::pair{"remote.html?", Kind::kRemote}}) {
    std::size_t at = url.find(marker);
    if (at == std::string::npos) continue;
    std::string rest = url.substr(at + std::string(marker).size());
    // A fragment is no part of the document.
    if (auto hash = rest.find('#'); hash != std::string::npos) rest.erase(hash);
    return Request{kind, Decode(rest)};
  }
  return std::nullopt;
}

// static
std::string PageBridge::JsonString(const std::string& text) {
  std::string out = "\"";
  char escape[8];
  for (std::size_t i = 0; i < text.size();) {
    std::uint32_t code = 0;
    std::size_t length = Utf8Length(text, i, &code);
    // An invalid byte becomes one U+FFFD and the walk resumes at the next byte, so ED A0 80 yields
    // three replacements.
    if (length == 0) {
      out += "\\ufffd";
      ++i;
      continue;
    }
    if (length > 1) {
      // U+2028 and U+2029 are valid inside JSON strings but end a line in older JavaScript, so
      // they are escaped.
      if (code == 0x2028 || code == 0x2029) {
        std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(code));
        out += escape;
      } else {
        out.append(text, i, length);
      }
      i += length;
      continue;
    }
    char c = text[i++];
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '<': out += "\\u003c"; break;
      case '>': out += "\\u003e"; break;
      case '&': out += "\\u0026"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
          std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(static_cast<unsigned char>(c)));
          out += escape;
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

// static
std::string PageBridge::MessageScript(const std::string& document) {
  return "window.KelvoPool().OnMessageHandler(" + JsonString(document) + ");";
}

// static
std::string PageBridge::TranslateScript(const std::string& language_file) {
  return "window.KelvoPool().OnTranslateHandler(" + JsonString(language_file) + ");";
}

}  // namespace veltrix::kelvo::client
