#pragma once

#include <cstdint>

namespace veltrix::kelvo::daemon {

// Local wall-clock time of day, as the user reads it from the clock. On the
// days of a daylight-saving change a local day is 23 or 25 hours long, so
// the time of day is the clock's face (hour × 3600 + minute × 60 + second),
// not the seconds elapsed since midnight, and the wait for a time of day is
// measured to the moment the clock shows it.
//
// Stateless; uses the process's time zone (TZ). Any thread, as long as no
// other thread changes the zone meanwhile.
class LocalClock {
 public:
  static constexpr int kDaySeconds = 86400;

  // The clock's time of day at `now` (seconds since 1970), 0 to 86399.
  static int SecondsAfterMidnight(std::int64_t now);
  // Seconds from `now` until the local clock next shows `time_of_day`
  // (seconds after midnight, 0 to 86399); always above 0, so a time of day
  // that is now is a day away. A time of day that a clock change skips
  // counts as reached within the hour after the clock jumps past it.
  static std::int64_t SecondsUntil(std::int64_t now, int time_of_day);
};

}  // namespace veltrix::kelvo::daemon
