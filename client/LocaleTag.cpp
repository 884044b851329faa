/*
 * Strips the codeset and modifier, splits at the first underscore, then checks the language (two
 * or three lowercase letters) and the territory (two uppercase letters). For example,
 * "sr_RS@latin" gives "sr-RS".
 */
#include "client/LocaleTag.h"

namespace veltrix::kelvo::client {
namespace {

// False for empty text, so a missing part never passes as valid.
bool AllOf(const std::string& text, char low, char high) {
  for (char c : text) {
    if (c < low || c > high) return false;
  }
  return !text.empty();
}

}  // namespace

// static
std::string LocaleTag::FromPosix(const std::string& locale) {
  // language[_territory][.codeset][@modifier]
  std::string name = locale.substr(0, locale.find_first_of(".@"));
  std::string language = name.substr(0, name.find('_'));
  std::string territory = name.find('_') == std::string::npos ? "" : name.substr(name.find('_') + 1);
  if (language.size() < 2 || language.size() > 3 || !AllOf(language, 'a', 'z')) return "en-US";
  if (territory.empty()) return language;
  if (territory.size() != 2 || !AllOf(territory, 'A', 'Z')) return language;
  return language + "-" + territory;
}

}  // namespace veltrix::kelvo::client
