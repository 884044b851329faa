#include "ups/protocol/v2e/StatusResponser.h"

namespace veltrix::ups::protocol::v2e {
namespace {

// Largest measurement a v2e UPS can report, x 1000; anything above is
// garbled.
constexpr std::int64_t kMaxVolts = 500 * 1000;
constexpr std::int64_t kMaxLoad = 250 * 1000;
// Capacities up to 199 % are kept (and read as full); larger ones are garbled.
constexpr std::int64_t kMaxCapacity = 199999;
constexpr std::int64_t kMaxRuntimeMinutes = 100000 * 1000LL;

struct Parsed {
  std::uint64_t present = 0;
  std::int64_t value[11] = {};
  std::vector<std::uint8_t> conditions, outlets;
  std::set<int> changed;
};

// The run of bytes with bit 7 set after a flag letter; NULs are skipped.
std::size_t FlagRun(const std::string& payload, std::size_t i, std::vector<std::uint8_t>& run) {
  while (i < payload.size()) {
    const auto b = static_cast<std::uint8_t>(payload[i]);
    if (b == 0) {
      ++i;
      continue;
    }
    if ((b & 0x80) == 0) break;
    run.push_back(b);
    ++i;
  }
  return i;
}

}  // namespace

bool StatusResponser::ParsePayload(const std::string& payload, int& error) {
  static const std::string kTags = "IOLBVTFHRCQ";
  const std::string number_chars = hex_ ? ".0123456789abcdef" : ".0123456789";
  Parsed p;
  std::size_t i = 0;
  while (i < payload.size()) {
    const char tag = payload[i++];
    if (tag == 'S' || tag == 'W') {
      std::vector<std::uint8_t>& run = tag == 'S' ? p.conditions : p.outlets;
      if (!run.empty()) run.clear();  // the last group of a letter counts
      i = FlagRun(payload, i, run);
      if (run.empty()) {
        error = kEmptyFlagGroup;
        return false;
      }
      p.present |= tag == 'W' ? (1ull << kOutlets) : 0;
      continue;
    }
    const std::size_t field = kTags.find(tag);
    if (field == std::string::npos && tag != 'P') continue;  // unknown letters are skipped
    const std::size_t begin = i;
    while (i < payload.size() && number_chars.find(payload[i]) != std::string::npos) ++i;
    const std::string text = payload.substr(begin, i - begin);
    if (tag == 'P') {
      const std::size_t dot = text.find('.');
      int n = 0, m = 0;
      if (!ReadInteger(text.substr(0, dot), n, error)) return false;
      if (dot != std::string::npos && !ReadInteger(text.substr(dot + 1), m, error)) return false;
      if (n > 1000 || m > 999) {
        error = kOutOfRange;
        return false;
      }
      if (n != 0) p.changed.insert(n * 1000 + m);
      p.present |= 1ull << kChangedParameter;
      continue;
    }
    std::int64_t value = 0;
    if (!ReadThousand(text, value, error, hex_)) return false;
    p.value[field] = value;
    p.present |= 1ull << field;
  }

  if ((p.present & ((1ull << 11) - 1)) == 0 && p.conditions.empty() && !(p.present >> kOutlets & 1) &&
      !(p.present >> kChangedParameter & 1)) {
    error = kNoStatusField;
    return false;
  }
  // A measurement no UPS can report is dropped alone: the rest of the reply
  // is good, and real firmware sends such values in normal operation (a
  // capacity of 101 % while charging).
  const auto drop_above = [&](int bit, std::int64_t max) {
    if ((p.present >> bit & 1) && p.value[bit] > max) p.present &= ~(1ull << bit);
  };
  drop_above(kInput, kMaxVolts);
  drop_above(kOutput, kMaxVolts);
  drop_above(kLoad, kMaxLoad);
  drop_above(kCapacity, kMaxCapacity);
  drop_above(kBatteryVoltage, kMaxVolts);
  drop_above(kRuntime, kMaxRuntimeMinutes);

  // The reply is good: keep it.
  std::uint64_t present = p.present;
  const auto keep = [&](int bit, std::int64_t& into) {
    if (p.present >> bit & 1) into = p.value[bit];
  };
  keep(kInput, input_);
  keep(kOutput, output_);
  keep(kLoad, load_);
  keep(kCapacity, capacity_);
  keep(kBatteryVoltage, battery_voltage_);
  keep(kT, t_);
  keep(kF, f_);
  keep(kH, h_);
  if (p.present >> kRuntime & 1) runtime_ = p.value[kRuntime] * 60;
  if (p.present >> kC & 1) c_ = p.value[kC] * 60 / 1000;
  keep(kQ, q_);
  if (!p.outlets.empty()) outlets_ = p.outlets;
  changed_.insert(p.changed.begin(), p.changed.end());

  if (!p.conditions.empty()) {
    conditions_ = p.conditions;
    const auto bit = [&](std::size_t byte, int b) {
      return byte < p.conditions.size() && ((p.conditions[byte] >> b) & 1);
    };
    const std::size_t n = p.conditions.size();
    present |= 0x7Full << 11;  // byte 0
    if (n > 1) present |= 0x3Full << 18;
    if (n > 2) present |= 0x3Full << 24;
    if (n > 3) present |= 0x7Full << 30;
    if (n > 4) present |= 0x7ull << 37;
    utility_failure_ = bit(0, 6);
    battery_low_ = bit(0, 5);
    test_running_ = bit(0, 3);
    shutdown_countdown_ = bit(0, 2);
    restart_countdown_ = bit(0, 1);
    // The alarm flag alone (no failure, no test) counts for one reply only.
    const bool alarm = bit(0, 4);
    if (alarm && !utility_failure_ && !test_running_) {
      ++alarm_only_replies_;
      if (alarm_only_replies_ > 1) present &= ~(1ull << kAlarm);
      alarm_ = alarm_only_replies_ <= 1;
    } else {
      alarm_only_replies_ = 0;
      alarm_ = alarm;
    }
    const int regulation = (bit(1, 6) ? 2 : 0) | (bit(1, 5) ? 1 : 0);
    regulation_ = regulation == 3 ? -1 : regulation;
    frequency_fail_ = bit(1, 1);
    alarm_muted_ = bit(4, 4);
  }
  present_ = present;
  return true;
}

}  // namespace veltrix::ups::protocol::v2e
