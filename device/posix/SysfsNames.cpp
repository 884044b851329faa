#include "device/posix/SysfsNames.h"

#include <algorithm>
#include <cerrno>

#include "system/posix/Syscall.h"

namespace veltrix::device::posix {
namespace sys = system::posix::sys;
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Splits "ttyUSB12" into "ttyUSB" and 12; a name without trailing digits has
// no number (-1).
std::pair<std::string, long long> Split(const std::string& name) {
  std::size_t end = name.size();
  while (end > 0 && IsDigit(name[end - 1])) --end;
  if (end == name.size() || name.size() - end > 15) return {name, -1};
  return {name.substr(0, end), std::stoll(name.substr(end))};
}

}  // namespace

// static
bool SysfsNames::NaturalLess(const std::string& a, const std::string& b) {
  auto [a_prefix, a_number] = Split(a);
  auto [b_prefix, b_number] = Split(b);
  if (a_prefix != b_prefix) return a < b;
  if (a_number != b_number) return a_number < b_number;
  return a < b;
}

// static
bool SysfsNames::List(const std::string& folder, std::vector<std::string>& names) {
  names.clear();
  auto listed = sys::ListDirectory(folder);
  if (!listed.ok()) return listed.error == ENOENT;
  names = std::move(listed.value);
  std::sort(names.begin(), names.end(), NaturalLess);
  return true;
}

// static
bool SysfsNames::ReadAttribute(const std::string& path, std::string& value) {
  auto content = sys::ReadFile(path);
  if (!content.ok()) return false;
  value = std::move(content.value);
  while (!value.empty() && (value.back() == '\n' || value.back() == ' ' || value.back() == '\t' ||
                            value.back() == '\r' || value.back() == '\0'))
    value.pop_back();
  return true;
}

// static
bool SysfsNames::ParseHex(const std::string& text, std::size_t max_digits, unsigned long& value) {
  if (text.empty() || text.size() > max_digits) return false;
  unsigned long result = 0;
  for (char c : text) {
    unsigned digit;
    if (c >= '0' && c <= '9')
      digit = static_cast<unsigned>(c - '0');
    else if (c >= 'a' && c <= 'f')
      digit = static_cast<unsigned>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F')
      digit = static_cast<unsigned>(c - 'A' + 10);
    else
      return false;
    result = result * 16 + digit;
  }
  value = result;
  return true;
}

}  // namespace veltrix::device::posix
