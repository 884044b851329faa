/*
 * Parses up to three dot-separated leading numbers of a kernel release into major, minor and
 * build, stopping at the first non-digit; fields not reached stay 0.
 */
#include "system/posix/InformationImp.h"

#include <cctype>

#include "system/posix/Syscall.h"

namespace veltrix::system::posix {

InformationImp::InformationImp() : InformationImp(sys::KernelRelease().value) {}

InformationImp::InformationImp(const std::string& release) {
  int* parts[] = {&major_, &minor_, &build_};
  std::size_t i = 0;
  for (int* part : parts) {
    if (i >= release.size() || !std::isdigit(static_cast<unsigned char>(release[i]))) break;
    int value = 0;
    // Stops taking digits once value reaches 100000, so a part is at most 999999 and cannot
    // overflow an int.
    while (i < release.size() && std::isdigit(static_cast<unsigned char>(release[i])) && value < 100000) {
      value = value * 10 + (release[i] - '0');
      ++i;
    }
    *part = value;
    if (i >= release.size() || release[i] != '.') break;
    ++i;
  }
}

}  // namespace veltrix::system::posix
