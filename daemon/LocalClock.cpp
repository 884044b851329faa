#include "daemon/LocalClock.h"

#include <algorithm>
#include <ctime>

namespace veltrix::kelvo::daemon {

// static
int LocalClock::SecondsAfterMidnight(std::int64_t now) {
  const std::time_t t = static_cast<std::time_t>(now);
  std::tm local{};
  if (localtime_r(&t, &local) == nullptr) {
    return static_cast<int>(((now % kDaySeconds) + kDaySeconds) % kDaySeconds);
  }
  // A leap second reads 60; it belongs to the last second of its minute.
  const int seconds = local.tm_hour * 3600 + local.tm_min * 60 + std::min(local.tm_sec, 59);
  return std::clamp(seconds, 0, kDaySeconds - 1);
}

// static
std::int64_t LocalClock::SecondsUntil(std::int64_t now, int time_of_day) {
  time_of_day = std::clamp(time_of_day, 0, kDaySeconds - 1);
  const std::time_t t = static_cast<std::time_t>(now);
  std::tm today{};
  if (localtime_r(&t, &today) != nullptr) {
    // Today's and tomorrow's showing of that time; a skipped time comes out
    // of mktime moved past the gap, which is when the clock passes it.
    for (int days = 0; days <= 2; ++days) {
      std::tm at = today;
      at.tm_mday += days;
      at.tm_hour = time_of_day / 3600;
      at.tm_min = time_of_day / 60 % 60;
      at.tm_sec = time_of_day % 60;
      at.tm_isdst = -1;
      const std::time_t when = std::mktime(&at);
      if (when != static_cast<std::time_t>(-1) && when > t) return static_cast<std::int64_t>(when) - now;
    }
  }
  // No local time to be had: count plain seconds.
  const int left = ((time_of_day - SecondsAfterMidnight(now)) % kDaySeconds + kDaySeconds) % kDaySeconds;
  return left == 0 ? kDaySeconds : left;
}

}  // namespace veltrix::kelvo::daemon
