/*
 * Talks to logind's Manager over one sd-bus connection to the system bus, opened lazily. The
 * public operations lock mutex_ and go through Call, which gets the connection from Bus, runs a
 * lambda that makes the method call, and retries once on a fresh connection if the first one had
 * closed. A single CanHibernate answer decides both support and permission.
 */
#include "system/posix/LogindPowerManagement.h"

#include <systemd/sd-bus.h>

#include <cstdint>
#include <functional>

#include "system/posix/Syscall.h"
#include "system/DebugLogger.h"

namespace veltrix::system::posix {

namespace {

constexpr const char* kService = "org.freedesktop.login1";
constexpr const char* kPath = "/org/freedesktop/login1";
constexpr const char* kManager = "org.freedesktop.login1.Manager";
// Long enough for a busy logind, short enough not to stall the caller's queue.
constexpr std::uint64_t kCallTimeoutMicroseconds = 10 * 1000 * 1000;

void Trace(const std::string& text) { system::DebugLogger::Instance().Log("logind: " + text); }

// Prefers the D-Bus error name from the reply; without one, the negative result is turned into
// errno text.
std::string ErrorName(const sd_bus_error& error, int result) {
  if (error.name != nullptr) return error.name;
  return sys::ErrorText(-result);
}

}  // namespace

LogindPowerManagement::LogindPowerManagement() = default;

LogindPowerManagement::~LogindPowerManagement() {
  if (bus_ != nullptr) sd_bus_flush_close_unref(bus_);
}

sd_bus* LogindPowerManagement::Bus() {
  // A connection that closed since its last use is dropped here, so the next step opens a new one.
  if (bus_ != nullptr && sd_bus_is_open(bus_) <= 0) {
    bus_ = sd_bus_flush_close_unref(bus_);
  }
  if (bus_ == nullptr) {
    sd_bus* bus = nullptr;
    int r = sd_bus_open_system(&bus);
    if (r < 0) {
      Trace(std::string("no system bus: ") + sys::ErrorText(-r));
      return nullptr;
    }
    sd_bus_set_method_call_timeout(bus, kCallTimeoutMicroseconds);
    bus_ = bus;
  }
  return bus_;
}

std::string LogindPowerManagement::CanHibernate() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::string answer;
  Call("CanHibernate", [&](sd_bus* bus, sd_bus_error* error) {
    sd_bus_message* reply = nullptr;
    int r = sd_bus_call_method(bus, kService, kPath, kManager, "CanHibernate", error, &reply, "");
    const char* text = nullptr;
    // Answer stays empty on any failure, and both hibernation queries then answer false.
    if (r >= 0 && sd_bus_message_read(reply, "s", &text) >= 0 && text != nullptr) answer = text;
    sd_bus_message_unref(reply);
    return r;
  });
  return answer;
}

bool LogindPowerManagement::CallAction(const char* method) {
  std::lock_guard<std::mutex> lock(mutex_);
  return Call(method, [&](sd_bus* bus, sd_bus_error* error) {
    return sd_bus_call_method(bus, kService, kPath, kManager, method, error, nullptr, "b", 0);
  });
}

bool LogindPowerManagement::Call(const char* method, const std::function<int(sd_bus*, sd_bus_error*)>& call) {
  // A connection that broke since the last call (the bus restarted) is only
  // noticed by using it: then once more on a new one.
  for (int attempt = 0; attempt < 2; ++attempt) {
    sd_bus* bus = Bus();
    if (bus == nullptr) return false;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    int r = call(bus, &error);
    // The error text is copied before sd_bus_error_free releases the strings it points into.
    std::string failure = r < 0 ? ErrorName(error, r) : std::string();
    sd_bus_error_free(&error);
    if (r >= 0) return true;
    // Retries only when the first attempt failed and the connection is now closed. A refusal on an
    // open connection is final, and that connection is kept for later calls.
    if (attempt == 0 && sd_bus_is_open(bus) <= 0) continue;
    Trace(std::string(method) + " failed: " + failure);
    return false;
  }
  return false;
}

bool LogindPowerManagement::IsHibernationSupported() {
  auto answer = CanHibernate();
  // Example: "no" and "challenge" count as supported; "na" and an empty answer from a failed call
  // do not.
  return !answer.empty() && answer != "na";
}

bool LogindPowerManagement::IsHibernationAllowed() { return CanHibernate() == "yes"; }

bool LogindPowerManagement::Hibernate() { return CallAction("Hibernate"); }

bool LogindPowerManagement::PowerOff() { return CallAction("PowerOff"); }

bool LogindPowerManagement::ReserveHibernationFile(bool reserve) {
  Trace(std::string("no hibernation file to ") + (reserve ? "reserve" : "release") + "; request ignored");
  return false;
}

}  // namespace veltrix::system::posix
