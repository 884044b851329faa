/*
 * Converts between a UsageSource and the raw bytes of any report the descriptor defines. The
 * constructor flattens the descriptor's fields once into slots (one per entry of a variable field)
 * and choices (one per selectable usage of an array field). Build and Apply then walk both lists,
 * keep the entries whose field matches the report type and ID, and move values through Encode and
 * Decode. Those two methods add countdown handling and an optional tenths-of-a-volt reading on top
 * of ValueScaling.
 */
#include "upssim/ReportPacker.h"

#include <algorithm>

#include "hid/descriptor/ReportCodec.h"
#include "upssim/ValueScaling.h"

namespace veltrix::upssim {

namespace {

// A field counts as a voltage only when its unit equals kVolt exactly. The source's voltages are
// in millivolts, 100 to each tenth of a volt.
constexpr std::uint32_t kVolt = 0x00F0D121;
constexpr std::int64_t kMillivoltsPerTenth = 100;

// A voltage field read as plain tenths of a volt.
hid::HidField AsTenths(const hid::HidField& field) {
  // Only the unit and its exponent are dropped; size and logical range stay the same, so the raw
  // number is read without unit scaling.
  hid::HidField tenths = field;
  tenths.unit = 0;
  tenths.unit_exponent = 0;
  return tenths;
}

}  // namespace

ReportPacker::ReportPacker(hid::ReportDescriptor descriptor, bool volts_in_tenths)
    : descriptor_(std::move(descriptor)), volts_in_tenths_(volts_in_tenths) {
  const auto& fields = descriptor_.fields();
  for (std::size_t f = 0; f < fields.size(); ++f) {
    const hid::HidField& field = fields[f];
    // A field zero bits wide holds nothing and gets no slots or choices.
    if (field.report_size == 0) continue;
    const UsageKey::CollectionPath path = descriptor_.CollectionPath(field.collection);
    if (field.variable) {
      // Each report_count entry gets its own slot. For a range, entry i takes usage usage_min + i,
      // and entries past usage_max get no slot. With usages 0x10..0x11 and a count of 3, only
      // entries 0 and 1 get slots, and entry 2 stays 0 in Build.
      for (std::size_t i = 0; i < field.report_count; ++i) {
        // Without a range, every entry of the field shares one usage and so one key. Build writes
        // the same value into each of them.
        std::uint16_t usage = field.usage;
        if (field.is_range) {
          if (field.usage_min + i > field.usage_max) break;
          usage = static_cast<std::uint16_t>(field.usage_min + i);
        }
        slots_.push_back(Slot{f, i, UsageKey{field.type, field.usage_page, usage, path}});
      }
      continue;
    }
    // An array: its slots hold selectors of the usages that are on.
    std::vector<std::uint16_t> usages = field.usages;
    // The usages to choose from come from the field's explicit list, then its usage range, then
    // its single usage.
    if (usages.empty() && field.is_range) {
      for (std::uint32_t u = field.usage_min; u <= field.usage_max; ++u) usages.push_back(static_cast<std::uint16_t>(u));
    }
    if (usages.empty()) usages.push_back(field.usage);
    for (std::size_t i = 0; i < usages.size(); ++i) {
      // Selectors count up from logical_min in usage order. With logical_min 1, logical_max 2 and
      // usages {A, B, C}, A is 1, B is 2 and C gets no choice.
      const std::int64_t selector = static_cast<std::int64_t>(field.logical_min) + static_cast<std::int64_t>(i);
      if (selector > field.logical_max) break;
      choices_.push_back(
          Choice{f, static_cast<std::int32_t>(selector), UsageKey{field.type, field.usage_page, usages[i], path}});
    }
  }
}

std::vector<std::uint8_t> ReportPacker::Build(hid::ReportType type, std::uint8_t report_id,
                                              const UsageSource& source) const {
  // The length includes the ID byte, which is always written first.
  const std::size_t length = descriptor_.ReportLength(type, report_id);
  if (length == 0) return {};
  std::vector<std::uint8_t> report(length, 0);
  report[0] = report_id;
  const auto& fields = descriptor_.fields();
  for (const Slot& slot : slots_) {
    const hid::HidField& field = fields[slot.field];
    if (field.type != type || field.report_id != report_id) continue;
    // A key the source does not know leaves its bytes at 0.
    if (auto value = source.Read(slot.key)) {
      hid::ReportCodec::Set(field, slot.index, Encode(slot, field, *value), report.data(), report.size());
    }
  }
  // Array fields: fill their slots with the selectors of the usages that are on.
  std::vector<std::size_t> used(fields.size(), 0);
  // used counts, per field, how many array entries are already filled. Each usage that is on takes
  // the next entry, in descriptor order. Usages that are on after all report_count entries are
  // filled are dropped.
  for (const Choice& choice : choices_) {
    const hid::HidField& field = fields[choice.field];
    if (field.type != type || field.report_id != report_id) continue;
    auto value = source.Read(choice.key);
    if (!value || *value == 0 || used[choice.field] >= field.report_count) continue;
    hid::ReportCodec::Set(field, used[choice.field]++, choice.selector, report.data(), report.size());
  }
  return report;
}

bool ReportPacker::Apply(hid::ReportType type, const std::uint8_t* report, std::size_t length,
                         UsageSource& source) const {
  if (report == nullptr || length == 0) return false;
  const std::uint8_t report_id = report[0];
  const std::size_t expected = descriptor_.ReportLength(type, report_id);
  // A longer report is accepted. Only the first `expected` bytes are read.
  if (expected == 0 || length < expected) return false;
  const auto& fields = descriptor_.fields();
  for (const Slot& slot : slots_) {
    const hid::HidField& field = fields[slot.field];
    if (field.type != type || field.report_id != report_id) continue;
    const std::int32_t raw = hid::ReportCodec::Get(field, slot.index, report, expected);
    // Every slot of the report is offered to the source. The source decides which keys it accepts.
    source.Write(slot.key, Decode(slot, field, raw));
  }
  for (const Choice& choice : choices_) {
    const hid::HidField& field = fields[choice.field];
    if (field.type != type || field.report_id != report_id) continue;
    // A usage counts as on when any array entry holds its selector. Every choice of the report is
    // written, so usages that are absent are written as 0.
    bool on = false;
    for (std::size_t i = 0; i < field.report_count; ++i) {
      if (hid::ReportCodec::Get(field, i, report, expected) == choice.selector) on = true;
    }
    source.Write(choice.key, on ? 1 : 0);
  }
  return true;
}

std::int32_t ReportPacker::Encode(const Slot& slot, const hid::HidField& field, std::int64_t value) const {
  // Countdown usages take their own conversion before the voltage rule is tried.
  if (ValueScaling::IsCountdown(slot.key.usage_page, slot.key.usage)) return ValueScaling::CountdownToRaw(field, value);
  if (volts_in_tenths_ && field.unit == kVolt) {
    // Millivolts round to the nearest tenth: 230049 gives (230049 + 50) / 100 = 2300, and 230050
    // gives 2301.
    return ValueScaling::ToRaw(AsTenths(field), (value + kMillivoltsPerTenth / 2) / kMillivoltsPerTenth);
  }
  return ValueScaling::ToRaw(field, value);
}

std::int64_t ReportPacker::Decode(const Slot& slot, const hid::HidField& field, std::int32_t raw) const {
  if (ValueScaling::IsCountdown(slot.key.usage_page, slot.key.usage)) return ValueScaling::CountdownToValue(field, raw);
  if (volts_in_tenths_ && field.unit == kVolt) {
    // The reverse of Encode: a field value of 2300 tenths gives 230000 millivolts.
    return ValueScaling::ToValue(AsTenths(field), raw) * kMillivoltsPerTenth;
  }
  return ValueScaling::ToValue(field, raw);
}

bool ReportPacker::Binds(const UsageKey& key) const {
  // A linear search over slots and then choices.
  return std::any_of(slots_.begin(), slots_.end(), [&key](const Slot& s) { return s.key == key; }) ||
         std::any_of(choices_.begin(), choices_.end(), [&key](const Choice& c) { return c.key == key; });
}

}  // namespace veltrix::upssim
