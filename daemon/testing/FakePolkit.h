#pragma once


#include <string>
#include <vector>

#include "system/testing/PrivateSystemBus.h"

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
  const std::string& Unavailable() const { return bus_.Unavailable(); }
  const std::string& Address() const { return bus_.Address(); }
  // The actions polkit allows from now on (every subject alike).
  bool SetAllowed(const std::vector<std::string>& actions);
  // While `hang` is true, polkit takes checks and answers none of them.
  bool SetHanging(bool hang);

 private:
  system::posix::PrivateSystemBus bus_;
};

}  // namespace veltrix::kelvo::daemon::posix
