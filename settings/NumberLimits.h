#pragma once

#include <algorithm>

namespace veltrix::kelvo::daemon {

// The rule the settings and state file readers apply to a number they have
// read: a value below the smallest the service can use (a negative
// duration, a zero period) carries no intent and gives `fallback` (the value
// the field had before the file was read, its default at start); a value
// above the largest is taken as the largest. Stateless; any thread.
struct NumberLimits {
  static int Limit(int value, int low, int high, int fallback) {
    if (value < low) return fallback;
    return std::min(value, high);
  }
};

}  // namespace veltrix::kelvo::daemon
