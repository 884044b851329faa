/*
 * Derives the per-device Quirks flags by matching the model, serial and firmware strings against
 * fixed model lists and production-run serials. Derive combines list membership (In), exact serial
 * comparisons, a numeric reading of the serial (InEarlyLargeBuilds) and the firmware date test
 * (IsDateBefore). Each flag is computed on its own, so any combination can result, and no helper
 * keeps state.
 */
#include "ups/hidups/Quirks.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <array>
#include <string_view>

namespace veltrix::ups::base::hidups {
namespace {

// Whole, case-sensitive match only, so blanks around the text prevent a match.
template <std::size_t N>
bool In(const std::string& text, const std::array<std::string_view, N>& list) {
  return std::find(list.begin(), list.end(), std::string_view(text)) != list.end();
}

// The model and identifier lists. Identifiers are serial-number strings of
// particular production runs.
constexpr std::array<std::string_view, 2> kLargeModels = {"Ambervale Virtual UPS 1500",
                                                                   "Ambervale Virtual UPS 1000"};
constexpr std::array<std::string_view, 2> kSmallModels = {"Ambervale Virtual UPS 600",
                                                                   "Ambervale Virtual UPS 800"};
constexpr std::array<std::string_view, 3> kRackModels = {
    "Ambervale Virtual UPS 2000R", "Ambervale Virtual UPS 3000R", "Ambervale Virtual UPS 1500R"};
constexpr std::string_view kRuntimeComparisonRun = "AVR-RT-0001";
constexpr std::string_view kMinimumDelayRun = "AVR-MD-0001";
constexpr std::array<std::string_view, 4> kTestTwinRuns = {"AVR-TQ-0001", "AVR-TQ-0002", "AVR-TQ-0003",
                                                                    "AVR-TQ-0004"};
constexpr std::string_view kRackTestTwinRun = "AVR-TQ-0005";

// False on empty input, so a zero-length field never counts as a number.
bool AllDigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Expects digits only, as AllDigits has checked; at most four digits are passed, so the sum cannot
// overflow.
int Number(std::string_view digits) {
  int value = 0;
  for (char c : digits) value = value * 10 + (c - '0');
  return value;
}

// The serial-number string read as a decimal number, times 1000, within
// 1..4200 (the early builds of the large models).
bool InEarlyLargeBuilds(const std::string& serial) {
  if (serial.empty()) return false;
  char* end = nullptr;
  const double number = std::strtod(serial.c_str(), &end);
  // Rejects text with no number and text with anything after it, e.g. "4.2a"; strtod itself skips
  // leading blanks.
  if (end == serial.c_str() || *end != '\0') return false;
  // Examples: "4.2" gives 4200 and matches; "4.3" gives 4300 and "0" gives 0, and neither matches.
  const double scaled = number * 1000.0;
  return scaled >= 1.0 && scaled <= 4200.0;
}

}  // namespace

// static
std::string Quirks::Trim(const std::string& text) {
  // Casts to unsigned char before isspace, since a negative char argument is undefined behaviour.
  auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
  auto first = std::find_if_not(text.begin(), text.end(), blank);
  auto last = std::find_if_not(text.rbegin(), text.rend(), blank).base();
  // For all-blank text first reaches the end while last stays at the start, so the result is
  // empty.
  return first < last ? std::string(first, last) : std::string();
}

// static
bool Quirks::IsDateBefore(const std::string& text, int year, int month, int day) {
  std::string_view t(text);
  int y = 0, m = 0, d = 0;
  // Separated form needs the same separator at positions 4 and 7; e.g. "2011/07/09 build 3" reads
  // as 2011-07-09 and the rest is ignored.
  if (t.size() >= 10 && (t[4] == '-' || t[4] == '/') && t[7] == t[4] && AllDigits(t.substr(0, 4)) &&
      AllDigits(t.substr(5, 2)) && AllDigits(t.substr(8, 2))) {
    y = Number(t.substr(0, 4));
    m = Number(t.substr(5, 2));
    d = Number(t.substr(8, 2));
  } else if (t.size() >= 8 && AllDigits(t.substr(0, 8))) {
    y = Number(t.substr(0, 4));
    m = Number(t.substr(4, 2));
    d = Number(t.substr(6, 2));
  } else {
    return false;
  }
  // Only the month and day ranges are checked, so a 31st in a 30-day month passes.
  if (m < 1 || m > 12 || d < 1 || d > 31) return false;
  // Compared as YYYYMMDD integers: 20120331 is before 20120401, but the given date itself is not.
  return y * 10000 + m * 100 + d < year * 10000 + month * 100 + day;
}

// static
Quirks Quirks::Derive(const std::string& model, const std::string& serial, const std::string& firmware) {
  Quirks q;
  q.runtime_by_comparison = In(model, kLargeModels) && serial == kRuntimeComparisonRun;
  // The small models get the short list whatever their serial.
  q.short_transfer_list = (In(model, kLargeModels) && InEarlyLargeBuilds(serial)) || In(model, kSmallModels);
  q.early_production = IsDateBefore(firmware, 2012, 4, 1);
  q.minimum_delay = serial == kMinimumDelayRun;
  q.ignore_test_twin = (In(model, kLargeModels) && In(serial, kTestTwinRuns)) ||
                       (In(model, kRackModels) && serial == kRackTestTwinRun);
  return q;
}

}  // namespace veltrix::ups::base::hidups
