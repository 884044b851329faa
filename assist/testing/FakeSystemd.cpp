/*
 * Starts python-dbusmock's systemd template on a private system bus and connects a client of its
 * own. Through the mock interface it adds kelvod.service and the manager methods the template
 * lacks. Calls and ActiveState query the mock through the same client. problem_ keeps the first
 * failure, and both queries answer empty once it is set.
 */
#include "assist/testing/FakeSystemd.h"

#include <cstdlib>

namespace veltrix::kelvo::assist::testing {

namespace {

constexpr const char* kService = "org.freedesktop.systemd1";
constexpr const char* kPath = "/org/freedesktop/systemd1";
constexpr const char* kMock = "org.freedesktop.DBus.Mock";
constexpr const char* kManager = "org.freedesktop.systemd1.Manager";

}  // namespace

FakeSystemd::FakeSystemd() {
  // The template gets no parameters.
  if (!bus_.StartTemplate("systemd", {}, kService)) {
    problem_ = bus_.Unavailable();
    return;
  }
  client_ = std::make_unique<system::posix::PrivateSystemBus::Client>(bus_.Address());
  if (client_->get() == nullptr) {
    problem_ = "cannot connect to the private bus";
    return;
  }
  // The && chain stops at the first failure, and Call or AddMethod has then set problem_ from the
  // bus error. Each code string is Python that the mock runs on a call, with args and ret; it
  // raises InvalidArgs for anything other than exactly kelvod.service with both flags false.
  const bool ok =
      Call("AddMockUnit", "s", "kelvod.service") && AddMethod("Subscribe", "", "", "") &&
      AddMethod("Reload", "", "", "") &&
      AddMethod("EnableUnitFiles", "asbb", "ba(sss)",
                "if list(args[0]) != ['kelvod.service'] or args[1] or args[2]:\n"
                "    raise dbus.exceptions.DBusException('refused', name='org.freedesktop.DBus.Error.InvalidArgs')\n"
                "ret = (True, [('symlink', '/etc/systemd/system/multi-user.target.wants/kelvod.service',"
                " '/lib/systemd/system/kelvod.service')])") &&
      AddMethod("DisableUnitFiles", "asb", "a(sss)",
                "if list(args[0]) != ['kelvod.service'] or args[1]:\n"
                "    raise dbus.exceptions.DBusException('refused', name='org.freedesktop.DBus.Error.InvalidArgs')\n"
                "ret = [('unlink', '/etc/systemd/system/multi-user.target.wants/kelvod.service', '')]");
  // Used when the failing call's error carried no message.
  if (!ok && problem_.empty()) problem_ = "the fake did not take its methods";
}

bool FakeSystemd::Call(const char* method, const char* signature, const std::string& a) {
  sd_bus_error error = SD_BUS_ERROR_NULL;
  // Only suits mock methods that take one string.
  const int r = sd_bus_call_method(client_->get(), kService, kPath, kMock, method, &error, nullptr, signature, a.c_str());
  if (r < 0 && error.message != nullptr) problem_ = error.message;
  sd_bus_error_free(&error);
  return r >= 0;
}

bool FakeSystemd::AddMethod(const char* name, const char* in, const char* out, const char* code) {
  sd_bus_error error = SD_BUS_ERROR_NULL;
  // The mock expects the interface, method name, input and output signatures, and the Python body.
  const int r = sd_bus_call_method(client_->get(), kService, kPath, kMock, "AddMethod", &error, nullptr, "sssss",
                                   kManager, name, in, out, code);
  if (r < 0 && error.message != nullptr) problem_ = error.message;
  sd_bus_error_free(&error);
  return r >= 0;
}

unsigned FakeSystemd::Calls(const std::string& method) {
  // Answers 0 when the fake is not running, so count expectations fail.
  if (!problem_.empty()) return 0;
  sd_bus_message* reply = nullptr;
  sd_bus_error error = SD_BUS_ERROR_NULL;
  unsigned count = 0;
  // Each "(tav)" element is one recorded call, a uint64 and its argument variants; the elements
  // are counted by skipping them unread.
  if (sd_bus_call_method(client_->get(), kService, kPath, kMock, "GetMethodCalls", &error, &reply, "s",
                         method.c_str()) >= 0 &&
      sd_bus_message_enter_container(reply, 'a', "(tav)") >= 0) {
    while (sd_bus_message_skip(reply, "(tav)") > 0) ++count;
  }
  sd_bus_error_free(&error);
  sd_bus_message_unref(reply);
  return count;
}

std::string FakeSystemd::ActiveState() {
  if (!problem_.empty()) return std::string();
  char* state = nullptr;
  sd_bus_get_property_string(client_->get(), kService, "/org/freedesktop/systemd1/unit/kelvod_service",
                             "org.freedesktop.systemd1.Unit", "ActiveState", nullptr, &state);
  std::string text = state != nullptr ? state : "";
  // sd_bus_get_property_string hands back a malloc'd string, which the caller frees; on failure
  // state stays null and the text is empty.
  std::free(state);
  return text;
}

}  // namespace veltrix::kelvo::assist::testing
