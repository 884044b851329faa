#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace veltrix::ups::base::serialups {

// What some v2e models need beyond the line protocol, as data: each rule is
// a list of model names (as P4 item 0 reports them, blanks around them
// ignored), the newest firmware version it holds for and the flags it sets.
// The built-in rules cover this product's own models; a field engineer adds
// rules in device.xml ("v2e_rule", read by the daemon at start-up and handed
// to Configure) without rebuilding.
//
// Firmware is compared as the v2e identity packs it ("1.600" is 1, 6, 0, 0,
// one byte each), except for the utility-failure debouncing, which compares
// major x 1000 + minor ("1.600" is 1600); for the usual "d.ddd" form both
// orders agree. A rule without a version holds for every firmware.
//
// Independent of the rules, firmware built before 1 April 2012 cannot
// report feature 14 (kNoFeature14); the build date is read from the
// firmware version text by ReadBuildDate.
//
// Threads: Configure once at start-up, before any examination; the other
// functions from any thread.
class V2eModelRules {
 public:
  enum Flag : std::uint32_t {
    // Wait 500 ms after each successful setting write.
    kSettleAfterWrite = 1u << 0,
    // Cancel a pending shutdown with "C" instead of "CS".
    kCancelWithC = 1u << 1,
    // Feature 14 is not supported.
    kNoFeature14 = 1u << 2,
    // Two utility-failure readings in a row are taken for noise; the third
    // reports the failure.
    kDebounceUtility = 1u << 3,
  };

  struct Rule {
    std::vector<std::string> models;
    std::string max_firmware;  // empty: every firmware
    std::uint32_t flags = 0;
  };

  // The names used in device.xml, blank-separated, e.g.
  // "settle_after_write cancel_with_c". Unknown names are ignored;
  // `unknown` receives them.
  static std::uint32_t ParseFlags(const std::string& names, std::vector<std::string>* unknown = nullptr);
  static std::string FlagNames(std::uint32_t flags);

  static const std::vector<Rule>& BuiltIn();
  // Replaces the rules added from the settings.
  static void Configure(std::vector<Rule> extra);
  // The flags for a UPS of `model` running `firmware` (P4 items 0 and 1):
  // the matching built-in and configured rules combined, plus kNoFeature14
  // when the firmware's build date lies before 1 April 2012.
  static std::uint32_t Lookup(const std::string& model, const std::string& firmware);

  // The build date of firmware whose version text has the 11-character form
  // "d.ddd-YYDDD": the version, '-', and the build date as a date code of
  // two-digit year (2000-2099) and day of the year (001 = 1 January). False
  // for any other text and for a day the year does not have.
  static bool ReadBuildDate(const std::string& firmware, int& year, int& month, int& day);
  // The version part of `firmware`: its first five characters in the
  // 11-character form, otherwise the whole text.
  static std::string VersionPart(const std::string& firmware);
};

}  // namespace veltrix::ups::base::serialups
