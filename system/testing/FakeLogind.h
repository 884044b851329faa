#pragma once


#include <functional>
#include <string>
#include <vector>

#include "system/testing/PrivateSystemBus.h"

namespace veltrix::system::posix {

// Test support: a private message bus of the test's own with a fake logind
// on it (python-dbusmock's logind template), and DBUS_SYSTEM_BUS_ADDRESS
// pointed at that bus, so that code under test never reaches the machine's
// own system bus. After the fake ends the variable keeps naming the removed
// socket, so that later tests in the process find no bus at all.
// The test thread creates and destroys it; the query operations open a
// connection per call and may be used from any thread.
class FakeLogind {
 public:
  // One inhibitor lock as logind lists it.
  struct Inhibitor {
    std::string what, who, why, mode;
  };

  // Starts the bus and the fake. `parameters` are the template's parameters
  // as a JSON object (such as {"CanHibernate": "na"}), empty for none.
  explicit FakeLogind(const std::string& parameters = "");
  ~FakeLogind();
  FakeLogind(const FakeLogind&) = delete;
  FakeLogind& operator=(const FakeLogind&) = delete;

  // Empty when the fake runs; otherwise why it does not (for GTEST_SKIP).
  const std::string& Unavailable() const { return bus_.Unavailable(); }
  // DBUS_SYSTEM_BUS_ADDRESS names this fake's private bus right now.
  bool IsSystemBus() const;

  // Emits the manager's `signal` (PrepareForSleep, PrepareForShutdown) with
  // one boolean, as logind does.
  bool Emit(const std::string& signal, bool value);
  // Emits the same signal from the test's own connection: anyone on the
  // bus can do that, and it must not pass for logind.
  bool EmitAsImpostor(const std::string& signal, bool value);
  // Replaces a manager method by one that fails with AccessDenied.
  bool MakeMethodFail(const std::string& method, const std::string& in_signature);
  std::vector<Inhibitor> Inhibitors();
  // The method calls logind received, one "<time> <method> <arguments>" a line.
  std::string Calls() const;
  // Ends the private bus (the fake goes with it).
  void StopBus() { bus_.Stop(); }

  // Waits up to 10 s for `condition`; answers its last value.
  static bool WaitUntil(const std::function<bool()>& condition) { return PrivateSystemBus::WaitUntil(condition); }

 private:
  PrivateSystemBus bus_;
};

}  // namespace veltrix::system::posix
