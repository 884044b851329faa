#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace veltrix::utility {

// Flag sets written as blank-separated names in settings files, e.g.
// "runtime_minutes decivolts", against a table of the known names.
//
// Threads: any (no state).
class NamedFlags {
 public:
  struct Name {
    const char* text;
    std::uint32_t flag;
  };

  // The flags of the known names; unknown names are ignored and, when
  // `unknown` is given, collected there.
  static std::uint32_t Parse(const std::string& names, std::span<const Name> table,
                             std::vector<std::string>* unknown = nullptr);
  // The names of the set flags, blank-separated, in table order.
  static std::string Format(std::uint32_t flags, std::span<const Name> table);
};

}  // namespace veltrix::utility
