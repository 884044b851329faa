#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace veltrix::kelvo::daemon::posix {

// Test support: a private message bus of the test's own, with or without a
// fake polkit on it (python-dbusmock's polkitd template, which refuses every
// action until SetAllowed), and DBUS_SYSTEM_BUS_ADDRESS pointed at that bus
// for this process and the programs it starts, so that nothing reaches the
// machine's own system bus. After the fake ends the variable keeps naming
// the removed socket. The test thread creates, uses and destroys it.
class FakePolkit {
 public:
  // `with_polkit` false: a bus on which nobody answers for polkit.
  explicit FakePolkit(bool with_polkit = true);
  ~FakePolkit();
  FakePolkit(const FakePolkit&) = delete;
  FakePolkit& operator=(const FakePolkit&) = delete;

  // Empty when the bus (and the fake) run; otherwise why not.
  const std::string& Unavailable() const { return unavailable_; }
  const std::string& Address() const { return address_; }
  // The actions polkit allows from now on (every subject alike).
  bool SetAllowed(const std::vector<std::string>& actions);

 private:
  bool Start(bool with_polkit);
  static void Stop(pid_t& pid);
  static bool WaitUntil(const std::function<bool()>& condition);

  std::string folder_;
  std::string address_;
  std::string unavailable_;
  pid_t bus_pid_ = 0;
  pid_t polkit_pid_ = 0;
};

}  // namespace veltrix::kelvo::daemon::posix
