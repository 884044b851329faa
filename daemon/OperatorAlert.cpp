#include "daemon/OperatorAlert.h"

#include <cstdlib>

#include "system/posix/Syscall.h"

namespace veltrix::kelvo::daemon {

// static
void OperatorAlert::Raise(const std::string& text) {
  // "<2>" is the journal's priority prefix for critical lines; a terminal
  // gets the bare line.
  const bool journal = std::getenv("JOURNAL_STREAM") != nullptr;
  const std::string line = std::string(journal ? "<2>" : "") + "kelvod: " + text + "\n";
  system::posix::sys::Write(2, line.data(), line.size());
}

}  // namespace veltrix::kelvo::daemon
