/*
 * Drives a python-dbusmock logind template on a PrivateSystemBus. The constructor starts the
 * template with a call log in the bus folder, and each other operation opens its own Client
 * connection for the one call it makes. Signals are sent either through the mock's EmitSignal, so
 * they come from the service's connection, or straight from the test's connection. Method failures
 * are installed with the mock's AddMethod, and Calls reads back the log the template writes.
 */
#include "system/testing/FakeLogind.h"

#include <systemd/sd-bus.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace veltrix::system::posix {

namespace {

constexpr const char* kService = "org.freedesktop.login1";
constexpr const char* kPath = "/org/freedesktop/login1";
constexpr const char* kManager = "org.freedesktop.login1.Manager";
constexpr const char* kMock = "org.freedesktop.DBus.Mock";
using Client = PrivateSystemBus::Client;

}  // namespace

FakeLogind::FakeLogind(const std::string& parameters) : bus_("ambervale-logind") {
  // -l makes the template log every call it receives into calls.log, which Calls reads back.
  std::vector<std::string> arguments = {"-l", bus_.Folder() + "/calls.log"};
  if (!parameters.empty()) {
    arguments.push_back("-p");
    arguments.push_back(parameters);
  }
  // A failed start leaves the reason in Unavailable and ends the bus, so IsRunning turns false.
  if (!bus_.StartTemplate("logind", arguments, kService)) bus_.Stop();
}

FakeLogind::~FakeLogind() = default;

bool FakeLogind::IsSystemBus() const {
  const char* address = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
  // The full address strings are compared, so a variable naming another bus, or one left by an
  // earlier fake, yields false.
  return bus_.Unavailable().empty() && bus_.IsRunning() && address != nullptr && address == bus_.Address();
}

bool FakeLogind::Emit(const std::string& signal, bool value) {
  Client client(bus_.Address());
  if (client.get() == nullptr) return false;
  // EmitSignal takes the interface, the signal name, the signature and the arguments as variants:
  // here one variant of type b.
  return sd_bus_call_method(client.get(), kService, kPath, kMock, "EmitSignal", nullptr, nullptr, "sssav", kManager,
                            signal.c_str(), "b", 1, "b", value ? 1 : 0) >= 0;
}

bool FakeLogind::EmitAsImpostor(const std::string& signal, bool value) {
  Client client(bus_.Address());
  if (client.get() == nullptr) return false;
  return sd_bus_emit_signal(client.get(), kPath, kManager, signal.c_str(), "b", value ? 1 : 0) >= 0;
}

bool FakeLogind::MakeMethodFail(const std::string& method, const std::string& in_signature) {
  Client client(bus_.Address());
  if (client.get() == nullptr) return false;
  // The out signature is empty, and the body is Python that raises AccessDenied on every call.
  return sd_bus_call_method(client.get(), kService, kPath, kMock, "AddMethod", nullptr, nullptr, "sssss", kManager,
                            method.c_str(), in_signature.c_str(), "",
                            "raise dbus.exceptions.DBusException('refused', "
                            "name='org.freedesktop.DBus.Error.AccessDenied')") >= 0;
}

std::vector<FakeLogind::Inhibitor> FakeLogind::Inhibitors() {
  std::vector<Inhibitor> locks;
  Client client(bus_.Address());
  if (client.get() == nullptr) return locks;
  sd_bus_message* reply = nullptr;
  if (sd_bus_call_method(client.get(), kService, kPath, kManager, "ListInhibitors", nullptr, &reply, "") >= 0 &&
      sd_bus_message_enter_container(reply, 'a', "(ssssuu)") >= 0) {
    const char *what, *who, *why, *mode;
    unsigned uid, pid;
    // Reading stops at the container's end; uid and pid are read only to step past them.
    while (sd_bus_message_read(reply, "(ssssuu)", &what, &who, &why, &mode, &uid, &pid) > 0) {
      // The strings point into reply, so they are copied into the Inhibitor before reply is
      // unreffed.
      locks.push_back({what, who, why, mode});
    }
  }
  sd_bus_message_unref(reply);
  return locks;
}

std::string FakeLogind::Calls() const {
  std::ifstream in(bus_.Folder() + "/calls.log");
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace veltrix::system::posix
