#include "daemon/posix/PolkitAuthority.h"

#include <systemd/sd-bus.h>

#include <cstring>

#include "utility/DebugLogger.h"

namespace veltrix::kelvo::daemon::posix {

namespace {

constexpr const char* kService = "org.freedesktop.PolicyKit1";
constexpr const char* kPath = "/org/freedesktop/PolicyKit1/Authority";
constexpr const char* kInterface = "org.freedesktop.PolicyKit1.Authority";

// Errors that mean nobody answers for polkit, as opposed to a refusal.
bool IsAbsent(const sd_bus_error& error) {
  if (error.name == nullptr) return true;
  return std::strcmp(error.name, SD_BUS_ERROR_SERVICE_UNKNOWN) == 0 ||
         std::strcmp(error.name, SD_BUS_ERROR_NAME_HAS_NO_OWNER) == 0 ||
         std::strcmp(error.name, SD_BUS_ERROR_NO_REPLY) == 0 || std::strcmp(error.name, SD_BUS_ERROR_TIMEOUT) == 0 ||
         std::strcmp(error.name, SD_BUS_ERROR_DISCONNECTED) == 0 ||
         std::strcmp(error.name, SD_BUS_ERROR_UNKNOWN_METHOD) == 0 ||
         std::strcmp(error.name, SD_BUS_ERROR_UNKNOWN_OBJECT) == 0;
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
  if (!Connect()) return Answer::kUnavailable;
  sd_bus_message* call = nullptr;
  sd_bus_message* reply = nullptr;
  sd_bus_error error = SD_BUS_ERROR_NULL;
  Answer answer = Answer::kUnavailable;
  // CheckAuthorization((sa{sv}) subject, s action, a{ss} details, u flags,
  // s cancellation id) -> (bba{ss}): authorized, challenge, details.
  int r = sd_bus_message_new_method_call(bus_, &call, kService, kPath, kInterface, "CheckAuthorization");
  if (r >= 0) {
    r = sd_bus_message_append(call, "(sa{sv})", "unix-process", 3, "pid", "u", subject.pid, "start-time", "t",
                              subject.start_time, "uid", "i", static_cast<std::int32_t>(subject.uid));
  }
  if (r >= 0) r = sd_bus_message_append(call, "sa{ss}us", action.c_str(), 0, 0u, "");
  if (r >= 0) r = sd_bus_call(bus_, call, static_cast<std::uint64_t>(kTimeoutMs) * 1000, &error, &reply);
  if (r >= 0) {
    int authorized = 0, challenge = 0;
    if (sd_bus_message_enter_container(reply, 'r', "bba{ss}") >= 0 &&
        sd_bus_message_read(reply, "bb", &authorized, &challenge) >= 0) {
      // A challenge needs an authentication agent, which a daemon has not:
      // it is a refusal here.
      answer = authorized ? Answer::kAllowed : Answer::kDenied;
    }
  } else if (!IsAbsent(error)) {
    // polkit answered with an error of its own (such as an unknown action
    // or a subject it does not know): not authorised.
    utility::DebugLogger::Instance().Log(std::string("PolkitAuthority: ") + (error.name ? error.name : "error") +
                                         ": " + (error.message ? error.message : ""));
    answer = Answer::kDenied;
  }
  if (r < 0 && bus_ != nullptr && sd_bus_is_open(bus_) <= 0) bus_ = sd_bus_flush_close_unref(bus_);
  sd_bus_error_free(&error);
  sd_bus_message_unref(reply);
  sd_bus_message_unref(call);
  return answer;
}

}  // namespace veltrix::kelvo::daemon::posix
