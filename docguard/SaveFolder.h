#pragma once

#include <string>
#include <vector>

namespace veltrix::docguard {

// The first free file index: one more than the largest number that follows
// `base_name` at the start of an entry name (0 when there is none).
int FirstFileIndex(const std::vector<std::string>& entry_names, const std::string& base_name);

// directory + "/" + base name + the index in at least four digits.
std::string SavedFileName(const std::string& directory, const std::string& base_name, int index);

}  // namespace veltrix::docguard
