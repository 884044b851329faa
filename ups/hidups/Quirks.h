#pragma once

#include <string>

namespace veltrix::ups::base::hidups {

// Behaviours of particular models and production runs, derived from three
// device strings (each trimmed of blanks at both ends). A value type; any
// thread may use it.
struct Quirks {
  // IsRuntimeLow compares the runtime with its limit instead of trusting
  // RemainingTimeLimitExpired.
  bool runtime_by_comparison = false;
  // The transfer-voltage choice lists stop one step short of the maximum.
  bool short_transfer_list = false;
  // Built before April 2012: feature 14 is not supported.
  bool early_production = false;
  // Output-off delays below 5 s are raised to 5 s, and the restart delay is
  // written again after the off delay.
  bool minimum_delay = false;
  // The input twin of Test is not to be used.
  bool ignore_test_twin = false;

  static Quirks Derive(const std::string& model, const std::string& serial, const std::string& firmware);
  // Blanks (spaces, tabs, line ends) removed at both ends.
  static std::string Trim(const std::string& text);
  // Whether the text starts with a date (YYYY-MM-DD, YYYY/MM/DD or YYYYMMDD)
  // earlier than the given one.
  static bool IsDateBefore(const std::string& text, int year, int month, int day);
};

}  // namespace veltrix::ups::base::hidups
