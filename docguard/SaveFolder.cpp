#include "docguard/SaveFolder.h"

#include <cstdio>

namespace veltrix::docguard {

int FirstFileIndex(const std::vector<std::string>& entry_names, const std::string& base_name) {
  // Up to nine digits are read so that the next index always fits.
  constexpr int kMaxDigits = 9;
  int largest = 0;
  for (const std::string& name : entry_names) {
    if (name.compare(0, base_name.size(), base_name) != 0) continue;
    std::size_t i = base_name.size();
    int value = 0, digits = 0;
    while (i < name.size() && name[i] >= '0' && name[i] <= '9' && digits < kMaxDigits) {
      value = value * 10 + (name[i] - '0');
      ++i;
      ++digits;
    }
    if (digits > 0 && value > largest) largest = value;
  }
  return largest + 1;
}

std::string SavedFileName(const std::string& directory, const std::string& base_name, int index) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%.4d", index);
  return directory + "/" + base_name + digits;
}

}  // namespace veltrix::docguard
