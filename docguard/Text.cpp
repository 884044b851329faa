#include "docguard/Text.h"

#include <glib.h>

namespace veltrix::docguard {
namespace {

std::string Folded(std::string_view text) {
  gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
  gchar* folded = g_utf8_casefold(valid, -1);
  std::string out(folded);
  g_free(folded);
  g_free(valid);
  return out;
}

}  // namespace

bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  std::string t = Folded(text);
  std::string p = Folded(prefix);
  return t.compare(0, p.size(), p) == 0;
}

std::string OneLine(std::string_view text, std::size_t limit) {
  gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
  std::string out;
  for (const gchar* p = valid; *p != '\0';) {
    const gchar* next = g_utf8_next_char(p);
    gunichar c = g_utf8_get_char(p);
    std::size_t length = static_cast<std::size_t>(next - p);
    if (out.size() + length > limit) break;
    if (c < 0x20 || c == 0x7f || (c >= 0x80 && c < 0xa0) || c == 0x2028 || c == 0x2029) {
      out.push_back(' ');
    } else {
      out.append(p, length);
    }
    p = next;
  }
  g_free(valid);
  return out;
}

}  // namespace veltrix::docguard
