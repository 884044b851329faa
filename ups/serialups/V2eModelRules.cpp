/*
 * Computes per-model quirk flags for v2e UPSes. Lookup trims model and firmware, matches them
 * against the built-in rules and the configured rules, and adds kNoFeature14 when the firmware
 * text carries a build date before the cut-off. The configured rules live in a function-local
 * static vector guarded by a function-local static mutex. Configure replaces them as a whole and
 * Lookup reads them under the same lock. Flag names are parsed and formatted through the kNames
 * table.
 */
#include "ups/serialups/V2eModelRules.h"

#include <mutex>
#include <utility>

#include "ups/protocol/v2e/Responser.h"
#include "utility/NamedFlags.h"

namespace veltrix::ups::base::serialups {
namespace {

// The one name table behind both ParseFlags and FlagNames.
constexpr utility::NamedFlags::Name kNames[] = {
    {"settle_after_write", V2eModelRules::kSettleAfterWrite},
    {"cancel_with_c", V2eModelRules::kCancelWithC},
    {"no_feature_14", V2eModelRules::kNoFeature14},
    {"debounce_utility", V2eModelRules::kDebounceUtility},
};

// Firmware built before this date cannot report feature 14.
constexpr int kFeature14Year = 2012, kFeature14Month = 4, kFeature14Day = 1;

std::mutex& Lock() {
  static std::mutex lock;
  return lock;
}

std::vector<V2eModelRules::Rule>& Extra() {
  static std::vector<V2eModelRules::Rule> rules;
  return rules;
}

std::string Trim(const std::string& text) {
  const std::size_t begin = text.find_first_not_of(" \t\r\n");
  if (begin == std::string::npos) return {};
  // All-blank text gives an empty string; otherwise the span from the first to the last non-blank
  // character is kept.
  return text.substr(begin, text.find_last_not_of(" \t\r\n") - begin + 1);
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Major x 1000 + minor: the digits before the first '.' and those after it.
long MajorMinor(const std::string& version) {
  long major = 0, minor = 0;
  std::size_t i = 0;
  // Digits end at the first non-digit, and each part stops growing once it reaches 1000000. For
  // example, "1.600" gives 1600, "1.6" gives 1006 and "2" gives 2000.
  for (; i < version.size() && IsDigit(version[i]) && major < 1000000; ++i) major = major * 10 + (version[i] - '0');
  if (i < version.size() && version[i] == '.') {
    for (++i; i < version.size() && IsDigit(version[i]) && minor < 1000000; ++i) minor = minor * 10 + (version[i] - '0');
  }
  return major * 1000 + minor;
}

bool IsLeap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

bool Names(const V2eModelRules::Rule& rule, const std::string& model) {
  for (const std::string& name : rule.models)
    if (name == model) return true;
  return false;
}

std::uint32_t Match(const std::vector<V2eModelRules::Rule>& rules, const std::string& model,
                    const std::string& version) {
  using protocol::v2e::IdentityResponser;
  std::uint32_t flags = 0;
  for (const auto& rule : rules) {
    // A rule applies only on an exact match of the trimmed name.
    if (!Names(rule, model)) continue;
    if (rule.max_firmware.empty()) {
      flags |= rule.flags;
      continue;
    }
    // The limit is also reduced to its version part, so a dated limit compares like dated
    // firmware.
    const std::string limit = V2eModelRules::VersionPart(rule.max_firmware);
    // Every flag except kDebounceUtility uses the packed comparison; kDebounceUtility uses
    // MajorMinor. For example, "1.600" against the limit "1.600" passes both and "1.601" passes
    // neither.
    if (IdentityResponser::PackVersion(version) <= IdentityResponser::PackVersion(limit))
      flags |= rule.flags & ~static_cast<std::uint32_t>(V2eModelRules::kDebounceUtility);
    if (MajorMinor(version) <= MajorMinor(limit)) flags |= rule.flags & V2eModelRules::kDebounceUtility;
  }
  return flags;
}

}  // namespace

// static
std::uint32_t V2eModelRules::ParseFlags(const std::string& names, std::vector<std::string>* unknown) {
  return utility::NamedFlags::Parse(names, kNames, unknown);
}

// static
std::string V2eModelRules::FlagNames(std::uint32_t flags) { return utility::NamedFlags::Format(flags, kNames); }

// static
const std::vector<V2eModelRules::Rule>& V2eModelRules::BuiltIn() {
  // This product's own line-interactive models. Early firmware of the Line
  // series lost a setting written right after another and knew only the
  // short cancel command; the first Tower firmware lacked feature 14; the
  // E models' early firmware reported short utility dips as failures.
  static const std::vector<Rule> rules = {
      {{"Ambervale Line 650", "Ambervale Line 1000"}, "1.200", kSettleAfterWrite | kCancelWithC},
      {{"Ambervale Line 1500"}, "1.350", kCancelWithC},
      {{"Ambervale Tower 2000", "Ambervale Tower 3000"}, "2.100", kNoFeature14},
      {{"Ambervale Line 650 E", "Ambervale Line 850 E"}, "1.600", kDebounceUtility},
  };
  return rules;
}

// static
void V2eModelRules::Configure(std::vector<Rule> extra) {
  std::lock_guard<std::mutex> lock(Lock());
  // Earlier configured rules are dropped, not merged.
  Extra() = std::move(extra);
}

// static
std::uint32_t V2eModelRules::Lookup(const std::string& model, const std::string& firmware) {
  const std::string name = Trim(model);
  // Dated firmware is cut to its version, so "1.200-11300" is matched as "1.200".
  const std::string version = VersionPart(Trim(firmware));
  std::uint32_t flags = Match(BuiltIn(), name, version);
  {
    std::lock_guard<std::mutex> lock(Lock());
    // The built-in rules are a constant static read without the lock; only the configured list
    // needs it.
    flags |= Match(Extra(), name, version);
  }
  int year = 0, month = 0, day = 0;
  // The pair compares the year first, then month * 100 + day. For example, 31 March 2012 gives
  // (2012, 331) < (2012, 401) and sets kNoFeature14; firmware without a build date never adds it
  // here.
  if (ReadBuildDate(Trim(firmware), year, month, day) &&
      std::make_pair(year, month * 100 + day) < std::make_pair(kFeature14Year, kFeature14Month * 100 + kFeature14Day))
    flags |= kNoFeature14;
  return flags;
}

// static
bool V2eModelRules::ReadBuildDate(const std::string& firmware, int& year, int& month, int& day) {
  // "d.ddd-YYDDD"
  if (firmware.size() != 11 || firmware[1] != '.' || firmware[5] != '-') return false;
  // Every position except the '.' and the '-' must be a digit.
  for (std::size_t i : {0u, 2u, 3u, 4u, 6u, 7u, 8u, 9u, 10u})
    if (!IsDigit(firmware[i])) return false;
  const int y = 2000 + (firmware[6] - '0') * 10 + (firmware[7] - '0');
  int ordinal = (firmware[8] - '0') * 100 + (firmware[9] - '0') * 10 + (firmware[10] - '0');
  // Checking the ordinal against 365 or 366 first ensures the month walk ends within December.
  if (ordinal < 1 || ordinal > (IsLeap(y) ? 366 : 365)) return false;
  const int lengths[12] = {31, IsLeap(y) ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  int m = 0;
  while (ordinal > lengths[m]) ordinal -= lengths[m++];
  year = y;
  month = m + 1;
  day = ordinal;
  return true;
}

// static
std::string V2eModelRules::VersionPart(const std::string& firmware) {
  int year = 0, month = 0, day = 0;
  // Any text that ReadBuildDate rejects is returned whole.
  return ReadBuildDate(firmware, year, month, day) ? firmware.substr(0, 5) : firmware;
}

}  // namespace veltrix::ups::base::serialups
