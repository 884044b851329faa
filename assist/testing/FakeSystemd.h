#pragma once

#include <memory>
#include <string>

#include "system/testing/PrivateSystemBus.h"

namespace veltrix::kelvo::assist::testing {

// systemd's manager as python-dbusmock's template fakes it, on a private
// system bus (DBUS_SYSTEM_BUS_ADDRESS names it from then on), with the unit
// "kelvod.service" and the calls the template lacks: Subscribe, Reload, and
// EnableUnitFiles / DisableUnitFiles, which accept only "kelvod.service",
// persistent and not forced. Test thread only.
class FakeSystemd {
 public:
  FakeSystemd();
  // Empty when the fake runs; otherwise why not.
  const std::string& Problem() const { return problem_; }
  // How often the fake saw `method` called.
  unsigned Calls(const std::string& method);
  // The unit's ActiveState ("active", "inactive").
  std::string ActiveState();

 private:
  bool Call(const char* method, const char* signature, const std::string& a);
  bool AddMethod(const char* name, const char* in, const char* out, const char* code);

  system::posix::PrivateSystemBus bus_{"assist-systemd"};
  std::unique_ptr<system::posix::PrivateSystemBus::Client> client_;
  std::string problem_;
};

}  // namespace veltrix::kelvo::assist::testing
