#include "daemon/LocalClock.h"

#include <gtest/gtest.h>

#include <ctime>

#include "settings/testing/ScopedTimeZone.h"

namespace veltrix::kelvo::daemon {
namespace {

// Central European time: 2024-03-31 02:00 CET → 03:00 CEST, 2024-10-27
// 03:00 CEST → 02:00 CET.
constexpr char kCentralEurope[] = "CET-1CEST,M3.5.0,M10.5.0/3";

// Seconds since 1970 of a local time in the current zone (isdst from the zone).
std::int64_t Local(int year, int month, int day, int hour, int minute) {
  std::tm at{};
  at.tm_year = year - 1900;
  at.tm_mon = month - 1;
  at.tm_mday = day;
  at.tm_hour = hour;
  at.tm_min = minute;
  at.tm_isdst = -1;
  return static_cast<std::int64_t>(std::mktime(&at));
}

TEST(LocalClockTest, TimeOfDayIsTheClocksFaceAlsoOnChangeDays) {
  ScopedTimeZone zone(kCentralEurope);
  struct Case {
    int month, day, hour, minute;
  } cases[] = {
      {3, 30, 18, 30},  // an ordinary day
      {3, 31, 18, 30},  // 23-hour day: 17.5 hours have passed since midnight
      {10, 27, 17, 30},  // 25-hour day: 18.5 hours have passed
      {10, 27, 0, 0},
      {3, 31, 23, 59},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LocalClock::SecondsAfterMidnight(Local(2024, c.month, c.day, c.hour, c.minute)),
              c.hour * 3600 + c.minute * 60)
        << c.month << "/" << c.day << " " << c.hour << ":" << c.minute;
  }
}

TEST(LocalClockTest, TheWaitForATimeOfDayEndsWhenTheClockShowsIt) {
  ScopedTimeZone zone(kCentralEurope);
  struct Case {
    std::int64_t now;
    int time_of_day;
    std::int64_t expected;
  } cases[] = {
      {Local(2024, 3, 29, 23, 0), 8 * 3600, 9 * 3600},    // ordinary night
      {Local(2024, 3, 30, 23, 0), 8 * 3600, 8 * 3600},    // the clock skips an hour
      {Local(2024, 10, 26, 23, 0), 8 * 3600, 10 * 3600},  // the clock goes back an hour
      {Local(2024, 3, 31, 12, 0), 0, 12 * 3600},          // to midnight after the change
      {Local(2024, 3, 31, 0, 30), 0, 22 * 3600 + 1800},   // across the 23-hour day
      {Local(2024, 10, 27, 0, 0), 0, 25 * 3600},          // the whole 25-hour day
      {Local(2024, 6, 1, 18, 0), 18 * 3600, 24 * 3600},   // now: a day away
      {Local(2024, 6, 1, 17, 59) + 59, 18 * 3600, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LocalClock::SecondsUntil(c.now, c.time_of_day), c.expected) << c.now << " to " << c.time_of_day;
  }
}

TEST(LocalClockTest, ATimeOfDayTheChangeSkipsIsReachedSoonAfterTheJump) {
  ScopedTimeZone zone(kCentralEurope);
  // 01:00 CET; 02:30 never shows on 31 March. The clock jumps at 02:00 CET,
  // one hour later.
  const std::int64_t wait = LocalClock::SecondsUntil(Local(2024, 3, 31, 1, 0), 2 * 3600 + 1800);
  EXPECT_GE(wait, 3600);
  EXPECT_LE(wait, 2 * 3600);
}

}  // namespace
}  // namespace veltrix::kelvo::daemon
