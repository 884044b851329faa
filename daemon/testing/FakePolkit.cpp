/*
 * A fake polkit built on PrivateSystemBus. The constructor starts python-dbusmock's polkitd
 * template under polkit's name and stops the bus if that fails. SetAllowed and SetHanging each
 * open a fresh client on the bus's address and call the mock's methods on the authority object.
 */
#include "daemon/testing/FakePolkit.h"

#include <systemd/sd-bus.h>

namespace veltrix::kelvo::daemon::posix {

namespace {

constexpr const char* kService = "org.freedesktop.PolicyKit1";
constexpr const char* kPath = "/org/freedesktop/PolicyKit1/Authority";
constexpr const char* kMock = "org.freedesktop.DBus.Mock";

}  // namespace

FakePolkit::FakePolkit(bool with_polkit) : bus_("ambervale-polkit") {
  if (with_polkit && !bus_.StartTemplate("polkitd", {}, kService)) bus_.Stop();
}

FakePolkit::~FakePolkit() = default;

bool FakePolkit::SetAllowed(const std::vector<std::string>& actions) {
  system::posix::PrivateSystemBus::Client client(bus_.Address());
  if (client.get() == nullptr) return false;
  sd_bus_message* call = nullptr;
  bool ok = sd_bus_message_new_method_call(client.get(), &call, kService, kPath, kMock, "SetAllowed") >= 0 &&
            sd_bus_message_open_container(call, 'a', "s") >= 0;
  for (const std::string& action : actions) ok = ok && sd_bus_message_append(call, "s", action.c_str()) >= 0;
  // Each step runs only after the previous one succeeded, so the result is false if any part of
  // building or sending the call fails.
  ok = ok && sd_bus_message_close_container(call) >= 0 && sd_bus_call(client.get(), call, 0, nullptr, nullptr) >= 0;
  sd_bus_message_unref(call);
  return ok;
}

bool FakePolkit::SetHanging(bool hang) {
  system::posix::PrivateSystemBus::Client client(bus_.Address());
  if (client.get() == nullptr) return false;
  // The flag is passed as an int, because sd-bus reads the value for a "b" argument as an int.
  return sd_bus_call_method(client.get(), kService, kPath, kMock, "SimulateHang", nullptr, nullptr, "b",
                            static_cast<int>(hang)) >= 0;
}

}  // namespace veltrix::kelvo::daemon::posix
