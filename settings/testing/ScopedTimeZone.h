#pragma once

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace veltrix::kelvo::daemon {

// Test support: runs the process in a time zone of the test's choosing (a TZ
// value such as "UTC0" or "CET-1CEST,M3.5.0,M10.5.0/3") for the life of the
// object, and puts the previous zone back. One test thread; no other thread
// may read local time meanwhile.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* zone) {
    if (const char* tz = std::getenv("TZ")) saved_ = tz;
    Set(zone);
  }
  ~ScopedTimeZone() {
    if (saved_)
      setenv("TZ", saved_->c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

  // Moves to another zone; the destructor still restores the first one saved.
  void Set(const char* zone) {
    setenv("TZ", zone, 1);
    tzset();
  }

 private:
  std::optional<std::string> saved_;
};

}  // namespace veltrix::kelvo::daemon
