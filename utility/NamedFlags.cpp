/*
 * Converts between a flag set and blank-separated names by scanning the whole table for each word,
 * or for each set flag.
 */
#include "utility/NamedFlags.h"

#include <sstream>

namespace veltrix::utility {

// static
std::uint32_t NamedFlags::Parse(const std::string& names, std::span<const Name> table,
                                std::vector<std::string>* unknown) {
  std::istringstream words(names);
  std::uint32_t flags = 0;
  for (std::string word; words >> word;) {
    bool known = false;
    for (const Name& n : table) {
      // Every matching entry is ORed in, so duplicate texts in the table combine their flags; a
      // word repeated in the input only sets the same bits again.
      if (word == n.text) {
        flags |= n.flag;
        known = true;
      }
    }
    if (!known && unknown != nullptr) unknown->push_back(word);
  }
  return flags;
}

// static
std::string NamedFlags::Format(std::uint32_t flags, std::span<const Name> table) {
  std::string text;
  for (const Name& n : table) {
    // An entry is written when any of its bits is set, so a two-bit entry appears even when only
    // one of its bits is present.
    if ((flags & n.flag) == 0) continue;
    if (!text.empty()) text += ' ';
    text += n.text;
  }
  return text;
}

}  // namespace veltrix::utility
