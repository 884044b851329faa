#pragma once

#include <cstdint>
#include <string>

namespace veltrix::kelvo::daemon {

// Who decides whether a local process may change the service (polkit on a
// desktop). Check blocks, so it runs only on the authorizer's worker thread.
class PushAuthority {
 public:
  // A process as polkit names it: its id, its start time (clock ticks after
  // boot, which tells a reused id apart) and its user.
  struct Subject {
    std::uint32_t pid = 0;
    std::uint64_t start_time = 0;
    std::uint32_t uid = 0;
  };
  enum class Answer { kAllowed, kDenied, kUnavailable };

  virtual ~PushAuthority() = default;
  // Whether `subject` may perform `action`. kUnavailable when nobody can
  // decide (no authority on the bus, no bus), so that the caller applies its
  // own rule.
  virtual Answer Check(const Subject& subject, const std::string& action) = 0;
};

}  // namespace veltrix::kelvo::daemon
