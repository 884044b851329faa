#include "daemon/posix/PolkitAuthority.h"

#include <systemd/sd-bus.h>

#include <cstring>

#include "system/DebugLogger.h"

namespace veltrix::kelvo::daemon::posix {

namespace {

constexpr const char* kService = "org.freedesktop.PolicyKit1";
constexpr const char* kPath = "/org/freedesktop/PolicyKit1/Authority";
constexpr const char* kInterface = "org.freedesktop.PolicyKit1.Authority";

// Errors that mean nobody owns polkit's name on the bus. Anything else (no
// answer in time, a polkit that fails, a bus that drops the call) comes from
// a polkit that is there and did not say yes: a refusal, never a reason to
// fall back to another rule.
bool IsAbsent(const sd_bus_error& error) {
  if (error.name == nullptr) return false;
  return std::strcmp(error.name, SD_BUS_ERROR_SERVICE_UNKNOWN) == 0 ||
         std::strcmp(error.name, SD_BUS_ERROR_NAME_HAS_NO_OWNER) == 0;
}

}  // namespace

PolkitAuthority::~PolkitAuthority() {
  if (bus_ != nullptr) sd_bus_flush_close_unref(bus_);
}

bool PolkitAuthority::Connect() {
  if (bus_ != nullptr && sd_bus_is_open(bus_) > 0) return true;
  if (bus_ != nullptr) bus_ = sd_bus_flush_close_unref(bus_);
  if (sd_bus_open_system(&bus_) < 0) {
    bus_ = nullptr;
    return false;
  }
  return true;
}

PushAuthority::Answer PolkitAuthority::Check(const Subject& subject, const std::string& action) {
  bool dropped = false;
  Answer answer = Ask(subject, action, dropped);
  // A connection that the bus had closed (a bus restarted since) is made
  // anew and asked once more; only what that one finds counts.
  if (dropped) answer = Ask(subject, action, dropped);
  return answer;
}

PushAuthority::Answer PolkitAuthority::Ask(const Subject& subject, const std::string& action, bool& dropped) {
  dropped = false;
  if (!Connect()) return Answer::kUnavailable;
  sd_bus_message* call = nullptr;
  sd_bus_message* reply = nullptr;
  sd_bus_error error = SD_BUS_ERROR_NULL;
  Answer answer = Answer::kDenied;
  // CheckAuthorization((sa{sv}) subject, s action, a{ss} details, u flags,
  // s cancellation id) -> (bba{ss}): authorized, challenge, details.
  int r = sd_bus_message_new_method_call(bus_, &call, kService, kPath, kInterface, "CheckAuthorization");
  if (r >= 0) {
    r = sd_bus_message_append(call, "(sa{sv})", "unix-process", 3, "pid", "u", subject.pid, "start-time", "t",
                              subject.start_time, "uid", "i", static_cast<std::int32_t>(subject.uid));
  }
  if (r >= 0) r = sd_bus_message_append(call, "sa{ss}us", action.c_str(), 0, 0u, "");
  if (r >= 0) r = sd_bus_call(bus_, call, static_cast<std::uint64_t>(timeout_ms_) * 1000, &error, &reply);
  if (r >= 0) {
    int authorized = 0, challenge = 0;
    if (sd_bus_message_enter_container(reply, 'r', "bba{ss}") >= 0 &&
        sd_bus_message_read(reply, "bb", &authorized, &challenge) >= 0) {
      // A challenge needs an authentication agent, which a daemon has not:
      // it is a refusal here.
      answer = authorized ? Answer::kAllowed : Answer::kDenied;
    }
  } else if (IsAbsent(error)) {
    answer = Answer::kUnavailable;
  } else {
    // polkit answered with an error of its own (such as an unknown action
    // or a subject it does not know), or not in time: not authorised.
    system::DebugLogger::Instance().Log(std::string("PolkitAuthority: ") + (error.name ? error.name : "error") +
                                         ": " + (error.message ? error.message : "") + "; refused");
    answer = Answer::kDenied;
  }
  if (r < 0 && bus_ != nullptr && sd_bus_is_open(bus_) <= 0) {
    bus_ = sd_bus_flush_close_unref(bus_);
    dropped = true;
  }
  sd_bus_error_free(&error);
  sd_bus_message_unref(reply);
  sd_bus_message_unref(call);
  return answer;
}

}  // namespace veltrix::kelvo::daemon::posix
