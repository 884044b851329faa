/*
 * Turns the status frames and setting bytes of one v1 UPS into values. TakeProperties records
 * configuration and readings, and a change of nation, AVR support or (series C) operate volt makes
 * Rebuild replace tables_ from ModelTables::Make. Decode then reads each status byte through those
 * tables and the member filters, and writes back the properties it derives, so the load that
 * EstimateRuntime and RuntimeAtFullCharge read is the latest one. For series C, MaskC keeps the
 * failure decision across frames in counter_, recent_inputs_ and ring_, so frames must be decoded
 * in arrival order.
 */
#include "ups/protocol/v1/Model.h"

#include <algorithm>
#include <cstdlib>

namespace veltrix::ups::protocol::v1 {

using Series = ModelTables::Series;

// static
std::unique_ptr<Model> Model::Create(const std::string& name) {
  const ModelTables::Entry* entry = ModelTables::Find(name);
  if (entry == nullptr) return nullptr;
  // The constructor is private, so std::make_unique cannot reach it and the pointer is built with
  // new here.
  return std::unique_ptr<Model>(new Model(*entry));
}

// Find points into the function-static registry, so entry_ outlives the model. The first Rebuild
// uses the defaults: class 0, no AVR and operate volt 0.
Model::Model(const ModelTables::Entry& entry) : entry_(entry) { Rebuild(); }

// An operate_volt_ of 0 makes Make fall back to the voltage of byte 0 in the series C
// operating-voltage table.
void Model::Rebuild() { tables_ = ModelTables::Make(entry_, class_, avr_, operate_volt_); }

bool Model::TakeProperties(const std::map<std::string, std::string>& properties) {
  std::map<std::string, int> values;
  // Every text is parsed before any member changes, so one bad value returns false with nothing
  // taken. "model name" is skipped because it is not numeric.
  for (const auto& [name, text] : properties) {
    if (name == "model name") continue;
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    // Empty text, trailing characters such as "12V" and magnitudes beyond one billion are refused.
    // The bound keeps the cast to int exact.
    if (text.empty() || end == nullptr || *end != '\0' || v < -1000000000L || v > 1000000000L) return false;
    values[name] = static_cast<int>(v);
  }
  if (auto n = values.find("nation"); n != values.end() && n->second != 0 && n->second != 4 && n->second != 16)
    return false;
  bool rebuild = false;
  for (const auto& [name, v] : values) {
    if (name == "nation") {
      // The nation codes 0, 4 and 16 map to voltage classes 0, 1 and 2.
      class_ = v == 0 ? 0 : v == 4 ? 1 : 2;
      rebuild = true;
    } else if (name == "avr support") {
      avr_ = v != 0;
      rebuild = true;
    } else if (name == "battery mode output volt") {
      battery_output_ = v;
    } else if (name == "power failure") {
      power_failure_ = v != 0;
    } else if (name == "testing") {
      testing_ = v != 0;
    } else if (name == "load") {
      // On the first load previous equals current, so the capacity step sees no load jump.
      previous_load_ = load_seen_ ? load_ : v;
      load_ = v;
      load_seen_ = true;
    } else if (name == "input volt") {
      input_volt_ = v;
    } else if (entry_.series == Series::kC && name == "operate volt") {
      operate_volt_ = v;
      rebuild = true;
    } else if (entry_.series == Series::kC && name == "input volt lo limit") {
      low_limit_ = v;
    } else if (entry_.series == Series::kC && name == "input volt hi limit") {
      high_limit_ = v;
    }
  }
  if (rebuild) Rebuild();
  return true;
}

bool Model::MaskC(bool bit7) {
  // The decision of the previous frame. Decode stores it in decided_failure_ only after this call
  // returns.
  const bool previous = decided_failure_;
  // A set utility bit restarts the count, and with counter_ at 0 the bit is returned as is.
  if (bit7) counter_ = 0;
  if (!bit7 && previous) {
    // The inputs are those of earlier frames, because Decode records this frame's input only after
    // MaskC. Any recorded input outside the limits ends the failure at once, without counting.
    for (const auto& v : recent_inputs_)
      if (v && (*v < low_limit_ || *v > high_limit_)) return false;
    ++counter_;
  }
  // No failure pending and the bit clear: no failure.
  if (counter_ == 0) return bit7;
  int low = 0, high = 0;
  bool any = false;
  // Only the slots written since the count began are scanned, at most all five.
  for (std::size_t i = 0; i < std::min<std::size_t>(static_cast<std::size_t>(counter_), ring_.size()); ++i) {
    if (!ring_[i]) continue;
    low = any ? std::min(low, *ring_[i]) : *ring_[i];
    high = any ? std::max(high, *ring_[i]) : *ring_[i];
    any = true;
  }
  // A spread of more than 100 among the recorded value7 readings restarts the count and keeps the
  // failure.
  if (any && high - low > 100) {
    counter_ = 0;
    return true;
  }
  // The failure holds for four clear frames after the bit drops. The fifth makes counter_ 5 and
  // returns false. Later clear frames stay false because previous is then false.
  return counter_ < 5;
}

Model::Reading Model::Decode(const Frames::Status& s) {
  Reading r;
  const bool c_series = entry_.series == Series::kC;
  // 1-3: the flags, read through the series' masks.
  r.testing = s.testing();
  testing_ = r.testing;
  switch (entry_.series) {
    case Series::kA:
    case Series::kB:
      r.utility_failure = s.utility_failure() && !r.testing;
      break;
    case Series::kC:
      // Series A and B drop a utility bit while testing. Series C decides over several frames.
      r.utility_failure = MaskC(s.utility_failure());
      break;
  }
  decided_failure_ = r.utility_failure;
  power_failure_ = r.utility_failure;
  // Series B reports low battery only while on utility failure.
  r.battery_low = entry_.series == Series::kB ? s.battery_low() && r.utility_failure : s.battery_low();
  r.regulation = s.regulation();
  const bool on_battery = r.utility_failure || r.testing;
  // 4: input voltage.
  LargerGapByPass gap10000(10000);
  // Volts become thousandths, e.g. input byte 54 reads 60 V on the base curve and gives 60000.
  r.input = input_filter_.Filter(tables_.input.Interp(s.input) * 1000, gap10000);
  if (c_series) {
    // Whole volts, for MaskC of the next frame.
    recent_inputs_[recent_next_] = r.input / 1000;
    recent_next_ = (recent_next_ + 1) % recent_inputs_.size();
  }
  // 5: load.
  const int load_raw = tables_.load[on_battery && !c_series ? 1 : 0].Interp(s.load) * 10;
  r.load = load_filter_.Filter(load_raw, gap10000);
  // 6: battery voltage.
  r.battery_voltage = tables_.battery_base + tables_.battery_level.Interp(s.battery) * tables_.battery_factor / 100;
  // 7: the properties the later steps read.
  input_volt_ = r.input;
  previous_load_ = load_seen_ ? load_ : r.load;
  load_ = r.load;
  load_seen_ = true;
  // 8: countdown and alarm.
  r.countdown = s.countdown();
  r.alarm_enabled = s.alarm_enabled();
  r.alarm_sounding = s.alarm_enabled() && on_battery;
  // 9: output voltage.
  int output = 0;
  if (c_series) {
    // Series C on battery reports its configured operating voltage, and on utility its own output
    // curve.
    output = on_battery ? operate_volt_ * 1000 : tables_.output.Interp(s.output) * 1000;
  } else {
    // E.g. class 1 with AVR at regulation level 1 and 115 V in: ratio 100/115 gives 100 V, i.e.
    // 100000.
    long v = input_volt_ / 1000;
    if (avr_ && r.regulation >= 1) {
      const auto& [num, den] = tables_.ratio[static_cast<std::size_t>(r.regulation - 1)];
      v = v * num / den;
    }
    output = static_cast<int>(v * 1000);
  }
  if (on_battery) {
    r.output = c_series ? output : battery_output_ * 1000;
    // Reassigning a fresh filter discards its state, so the first utility reading after battery
    // starts a new smoothing.
    if (c_series) output_filter_ = BasicStaticly(2);
  } else {
    NoByPass none;
    r.output = c_series ? output_filter_.Filter(output, none) : output;
  }
  // 10: capacity, moving up only on utility and down only on battery,
  // unless the load jumped.
  const int capacity_raw = tables_.battery_level.Interp(s.battery) * 10;
  const int smoothed = capacity_smooth_.Filter(capacity_raw, gap10000);
  capacity_direction_.SetUp(!on_battery);
  YesByPass jump;
  NoByPass steady;
  // A load change of more than 4000 (4 percentage points) lets capacity move against the direction
  // the state allows.
  ByPass& direction_bypass = std::abs(load_ - previous_load_) > 4000 ? static_cast<ByPass&>(jump) : steady;
  r.capacity = capacity_direction_.Filter(smoothed, direction_bypass);
  // 11: runtime.
  r.runtime = EstimateRuntime(r.capacity);
  // 12: values 6 and 7.
  LargerGapByPass gap5000(5000);
  r.value6 = value6_filter_.Filter(tables_.value6.Interp(s.value6) * 1000, gap5000);
  const int value7_raw = tables_.value7.Interp(s.value7) * 10;
  // Series C keeps value7 in slot counter_ % 5, the ring MaskC scans for spread.
  if (c_series) ring_[static_cast<std::size_t>(counter_) % ring_.size()] = value7_raw;
  // The reading bypasses smoothing when either the lesser-gap test of 100 or the larger-gap test
  // of 2000 allows it.
  OrByPass either(std::make_unique<LesserGapByPass>(100), std::make_unique<LargerGapByPass>(2000));
  r.value7 = value7_filter_.Filter(value7_raw, either);
  return r;
}

int Model::SettingValue(int address, int byte) const {
  // The low byte is sign-extended, so 0xFB becomes -5, the raw key of the transfer curves.
  const int b = static_cast<std::int8_t>(byte & 0xFF);
  switch (address) {
    case 0x02: return tables_.high_transfer.ByRaw(b);
    case 0x04: return tables_.low_transfer.ByRaw(b);
    case 0x08: return tables_.low_battery.ByRaw(b);
    case 0x18: return tables_.battery_output.ByRaw(b);
    case 0x2B: {
      // Without an operating-voltage table (series A and B) the signed byte is the value.
      if (tables_.operate_voltage.empty()) return b;
      for (const auto& p : tables_.operate_voltage.points())
        if (p.first == b) return p.second;
      // A byte that matches no point reads as the default voltage of byte 0.
      return tables_.operate_voltage.ByRaw(0);
    }
    default: return b;
  }
}

int Model::SettingByte(int address, int value) const {
  int b = value;
  switch (address) {
    case 0x02: b = tables_.high_transfer.ByValue(value); break;
    case 0x04: b = tables_.low_transfer.ByValue(value); break;
    case 0x08: b = tables_.low_battery.ByValue(value); break;
    case 0x18: b = tables_.battery_output.ByValue(value); break;
    case 0x2B: b = tables_.operate_voltage.empty() ? value : tables_.operate_voltage.ByValue(value); break;
    default: break;
  }
  // Negative bytes wrap back to one unsigned byte, e.g. -5 gives 0xFB.
  return b & 0xFF;
}

int Model::RuntimeAtFullCharge() const {
  // The load is in thousandths, so dividing by 1000 gives the whole percent T15 expects.
  return ModelTables::RuntimeAtFullCharge(tables_.full_runtime, load_ / 1000);
}

int Model::EstimateRuntime(int capacity_m) const {
  // Both the capacity and the load become whole percents clamped to 0..100.
  const int c = std::clamp(capacity_m / 1000, 0, 100);
  const int l = std::clamp(load_ / 1000, 0, 100);
  const CurveSet& set = ModelTables::RuntimeSet(entry_.runtime_set);
  if (set.by_load.empty()) return 0;
  const std::pair<int, Curve>* before = &set.by_load.front();
  const std::pair<int, Curve>* at = &set.by_load.back();
  // Finds the first curve whose load is at least l, with before as the one preceding it. If l
  // passes the last load, both remain on the last curve.
  for (const auto& curve : set.by_load) {
    if (curve.first >= l) {
      at = &curve;
      break;
    }
    before = &curve;
  }
  int fraction = 0;
  // An exact load, the first curve or a load past the end uses one curve. Otherwise the value at l
  // is interpolated linearly between the neighbouring curves.
  if (at->first == l || at == before) {
    fraction = at->second.Interp(c);
  } else {
    const int e = before->second.Interp(c);
    const int f = at->second.Interp(c);
    fraction = e == f ? e : e + (l - before->first) * (f - e) / (at->first - before->first);
  }
  // The fraction is in hundredths of a percent of the full runtime, e.g. 4417 of 1800 s gives 795
  // s.
  return static_cast<int>(fraction / 100.0 * tables_.full_runtime / 100.0);
}

}  // namespace veltrix::ups::protocol::v1
