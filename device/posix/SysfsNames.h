#pragma once

#include <string>
#include <vector>

namespace veltrix::device::posix {

// Small helpers for reading sysfs and /dev listings. Stateless; thread-safe.
class SysfsNames {
 public:
  // The entries of a folder in natural order ("hidraw2" before "hidraw10").
  // A missing folder lists nothing and counts as success; false for any
  // other failure.
  static bool List(const std::string& folder, std::vector<std::string>& names);
  // Natural order of two names: equal prefixes compare by their trailing
  // numbers.
  static bool NaturalLess(const std::string& a, const std::string& b);
  // A sysfs attribute's text without the trailing line end and blanks; false
  // when it cannot be read.
  static bool ReadAttribute(const std::string& path, std::string& value);
  // Parses up to `max_digits` hexadecimal digits that make up all of `text`.
  static bool ParseHex(const std::string& text, std::size_t max_digits, unsigned long& value);
};

}  // namespace veltrix::device::posix
