/*
 * Implements SessionWatch over sd-login. A login monitor provides the descriptor that becomes
 * readable when sessions change, and Acknowledge flushes it. ActiveUser walks the seats and
 * returns the first active session's user that is not root.
 */
#include "daemon/posix/LogindSessionWatch.h"

#include <systemd/sd-login.h>

#include <cstdlib>

namespace veltrix::kelvo::daemon::posix {

// If the monitor cannot be created, monitor_ stays null; GetDescriptor then returns -1 and
// Acknowledge does nothing.
LogindSessionWatch::LogindSessionWatch() {
  // "session" watches the sessions, "seat" the seats' active sessions.
  if (sd_login_monitor_new(nullptr, &monitor_) < 0) monitor_ = nullptr;
}

LogindSessionWatch::~LogindSessionWatch() {
  if (monitor_ != nullptr) sd_login_monitor_unref(monitor_);
}

std::optional<std::uint32_t> LogindSessionWatch::ActiveUser() {
  char** seats = nullptr;
  const int count = sd_get_seats(&seats);
  std::optional<std::uint32_t> found;
  // A negative count on error skips the loop. The loop still runs after a match, so every seat
  // name the caller owns is freed, and a root session (uid 0) is passed over so later seats are
  // still searched.
  for (int i = 0; i < count && seats != nullptr; ++i) {
    uid_t uid = 0;
    if (!found && sd_seat_get_active(seats[i], nullptr, &uid) >= 0 && uid != 0) found = static_cast<std::uint32_t>(uid);
    std::free(seats[i]);
  }
  std::free(seats);
  return found;
}

int LogindSessionWatch::GetDescriptor() const {
  return monitor_ != nullptr ? sd_login_monitor_get_fd(monitor_) : -1;
}

void LogindSessionWatch::Acknowledge() {
  if (monitor_ != nullptr) sd_login_monitor_flush(monitor_);
}

}  // namespace veltrix::kelvo::daemon::posix
