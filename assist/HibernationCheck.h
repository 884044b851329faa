#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace veltrix::kelvo::assist {

// Whether hibernation can work on this machine: enough swap for the memory
// in use, a resume device the kernel will look at on the next boot, and
// logind's consent. Pure; any thread.
class HibernationCheck {
 public:
  struct Facts {
    std::uint64_t memory_bytes = 0;   // MemTotal
    std::uint64_t used_bytes = 0;     // MemTotal - MemAvailable
    std::uint64_t swap_bytes = 0;     // SwapTotal
    std::string resume_device;        // /sys/power/resume ("0:0" or empty: none)
    std::string kernel_command_line;  // /proc/cmdline (a "resume=" word names one)
    std::string can_hibernate;        // logind's CanHibernate; empty when logind did not answer
  };

  // What stands in the way, one sentence each; empty when nothing does.
  static std::vector<std::string> Problems(const Facts& facts);
  // Reads the facts from `proc_root` and `sys_root` ("/proc", "/sys"); the
  // caller fills can_hibernate.
  static Facts Read(const std::string& proc_root, const std::string& sys_root);
};

}  // namespace veltrix::kelvo::assist
