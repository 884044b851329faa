/*
 * Explains, as text, how the generic HID UPS mapping would read a device with a given descriptor.
 * Explain first finds the top-level UPS or PowerSupply collection and stops with a "not a UPS"
 * text if there is none. Otherwise it locates each mapped place and prints its collection path,
 * its report types and the field it would be read from, gathering unit and delay warnings along
 * the way. Each located slot is marked in `found`, and at the end those marks decide the listed
 * consequences and the `served` flag.
 */
#include "tools/hidinfo/UpsReport.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "hid/descriptor/PowerDeviceCollection.h"
#include "ups/hidups/GenericUpsImp.h"
#include "ups/hidups/GenericUsageMapping.h"

namespace veltrix::tools::hidinfo {
namespace {

using Mapping = ups::base::hidups::GenericUsageMapping;
using Path = Mapping::Path;

// Names the Power Device page (0x84) collections. Any other page or usage is printed as page:usage
// in four-digit hex, e.g. page 0x85 usage 0x44 gives "0085:0044", which fits the 16-byte buffer.
std::string CollectionName(std::uint16_t page, std::uint16_t usage) {
  if (page == 0x84) {
    switch (usage) {
      case 0x02: return "PresentStatus";
      case 0x03: return "ChangedStatus";
      case 0x04: return "UPS";
      case 0x05: return "PowerSupply";
      case 0x10: return "BatterySystem";
      case 0x12: return "Battery";
      case 0x14: return "Charger";
      case 0x16: return "PowerConverter";
      case 0x18: return "OutletSystem";
      case 0x1A: return "Input";
      case 0x1C: return "Output";
      case 0x1E: return "Flow";
      case 0x20: return "Outlet";
      case 0x22: return "Gang";
      case 0x24: return "PowerSummary";
      default: break;
    }
  }
  char text[16];
  std::snprintf(text, sizeof text, "%04X:%04X", page, usage);
  return text;
}

// Joins the collection names from outermost to innermost with '.', e.g. "UPS.PowerSummary".
std::string PathText(const Path& path) {
  std::string text;
  for (const auto& [page, usage] : path) {
    if (!text.empty()) text += '.';
    text += CollectionName(page, usage);
  }
  return text;
}

// "no unit" is added only for fields wider than one bit, so single-bit flags without a unit show
// just their report and logical range.
std::string FieldText(const hid::HidField& f) {
  char text[96];
  std::snprintf(text, sizeof text, "report %u, logical %d..%d", static_cast<unsigned>(f.report_id), f.logical_min,
                f.logical_max);
  std::string result = text;
  if (f.unit != 0) {
    std::snprintf(text, sizeof text, ", unit 0x%X exponent %d", f.unit, f.unit_exponent);
    result += text;
  } else if (f.report_size > 1) {
    result += ", no unit";
  }
  return result;
}

using Generic = ups::base::hidups::GenericUpsImp;

// The exact unit codes a voltage or frequency field must declare before its range is checked.
constexpr std::uint32_t kVolt = 0x00F0D121;
constexpr std::uint32_t kHertz = 0x0000F001;

// A warning when the unit and exponent a voltage or frequency field declares
// cannot give a plausible reading anywhere in its range; empty otherwise.
std::string ImplausibleUnit(const Mapping::Place& place, const hid::HidField& f) {
  // Slots whose kind is kOther are not checked; every other kind except frequency is treated as a
  // voltage.
  const Generic::Kind kind = Generic::KindOf(place.slot);
  if (kind == Generic::Kind::kOther) return {};
  const bool volts = kind != Generic::Kind::kFrequency;
  // A field with any other unit code gets no warning here, even when it is a voltage slot.
  if (f.unit != (volts ? kVolt : kHertz)) return {};
  // The physical range is used when either bound is nonzero, otherwise the logical range.
  const bool physical = f.physical_min != 0 || f.physical_max != 0;
  // For volts the exponent is lowered by 7. For example, exponent 7 with logical 0..255 gives
  // scale 1, so 0..255 V.
  const double scale = std::pow(10.0, f.unit_exponent - (volts ? 7 : 0));
  const double a = (physical ? f.physical_min : f.logical_min) * scale;
  const double b = (physical ? f.physical_max : f.logical_max) * scale;
  const ups::base::ValueRange plausible = Generic::PlausibleRange(kind);
  // The warning is raised only when the declared range lies wholly outside the plausible one; any
  // overlap at all passes.
  if (std::max(a, b) >= plausible.minimum && std::min(a, b) <= plausible.maximum) return {};
  char text[320];
  std::snprintf(text, sizeof text,
                "  warning: %s declares unit 0x%X exponent %d: it can only read %g..%g %s, not the plausible "
                "%d..%d; kelvod reads it at the power of ten that makes it plausible\n",
                place.name, f.unit, f.unit_exponent, std::min(a, b), std::max(a, b), volts ? "V" : "Hz",
                plausible.minimum, plausible.maximum);
  return text;
}

// A warning when an output delay cannot hold -1.
std::string NoMinusOne(const Mapping::Place& place, const hid::HidField& f) {
  // Only the two output delay slots are checked.
  if (place.slot != Mapping::kDelayBeforeShutdown && place.slot != Mapping::kDelayBeforeStartup) return {};
  // A signed field whose minimum is below 0 can hold -1. Any other field is warned about, with its
  // maximum shown as an unsigned 32-bit number.
  if (f.is_signed && f.logical_min < 0) return {};
  return std::string("  warning: ") + place.name + " cannot hold -1: kelvod stops a countdown with the field's " +
         "maximum, " + std::to_string(static_cast<std::uint32_t>(f.logical_max)) + ", never with 0\n";
}

}  // namespace

// static
UpsReport::Result UpsReport::Explain(const hid::ReportDescriptor& descriptor) {
  Result result;
  // 0 means no usable top-level collection; otherwise the usage, 0x04 or 0x05, picks the name
  // printed below.
  const std::uint16_t top = hid::PowerDeviceCollection::TopLevelOf(descriptor);
  if (top == 0) {
    result.text = "not a UPS: no top-level UPS (0x84:0x04) or PowerSupply (0x84:0x05) application collection\n";
    return result;
  }
  const Mapping::Exists exists = Mapping::ExistsIn(descriptor);
  std::string& out = result.text;
  out = std::string("top-level collection ") + (top == 0x04 ? "UPS" : "PowerSupply") + "\n";
  // Indexed by slot. Each place that is located sets its entry, and the consequences read the
  // entries back.
  std::vector<bool> found(Mapping::kSlotCount, false);
  std::string warnings;
  for (const Mapping::Place& place : Mapping::Places()) {
    char name[40];
    // Pads the place name to 30 columns so the locations line up; the 40-byte buffer holds that
    // width plus the indent.
    std::snprintf(name, sizeof name, "  %-30s ", place.name);
    out += name;
    const auto at = Mapping::Locate(place, top, exists);
    if (!at) {
      out += "missing\n";
      continue;
    }
    found[static_cast<std::size_t>(place.slot)] = true;
    std::string kinds;
    // Joins the report types the value appears in with '+', e.g. "input+feature".
    for (auto [flag, word] : {std::pair{at->input, "input"}, {at->feature, "feature"}, {at->output, "output"}}) {
      if (!flag) continue;
      if (!kinds.empty()) kinds += '+';
      kinds += word;
    }
    // The field shown and checked for its unit is the input one when present, then the feature
    // one, then the output one.
    const hid::ReportType first = at->input ? hid::ReportType::kInput
                                  : at->feature ? hid::ReportType::kFeature
                                                : hid::ReportType::kOutput;
    const hid::HidField* field = Mapping::FindField(descriptor, first, place.page, place.usage, at->path);
    out += PathText(at->path) + ", " + kinds + (field ? ", " + FieldText(*field) : std::string()) + "\n";
    // What is written is the feature (else output) field.
    const hid::HidField* written =
        at->feature ? Mapping::FindField(descriptor, hid::ReportType::kFeature, place.page, place.usage, at->path)
        : at->output ? Mapping::FindField(descriptor, hid::ReportType::kOutput, place.page, place.usage, at->path)
                     : nullptr;
    // Warnings are gathered apart from the per-place lines and printed as one block after all
    // places.
    if (field) warnings += ImplausibleUnit(place, *field);
    if (written) warnings += NoMinusOne(place, *written);
  }
  auto has = [&found](Mapping::Slot slot) { return found[static_cast<std::size_t>(slot)]; };
  // Served depends only on ACPresent or Discharging being found; every other missing slot merely
  // adds a consequence line.
  result.served = has(Mapping::kAcPresent) || has(Mapping::kDischarging);
  if (!warnings.empty()) out += "warnings:\n" + warnings;
  out += "consequences:\n";
  if (!result.served) out += "  neither ACPresent nor Discharging: an outage cannot be seen\n";
  if (!has(Mapping::kAcPresent) && has(Mapping::kDischarging)) out += "  no ACPresent: on mains while not Discharging\n";
  if (!has(Mapping::kOutputVoltage)) out += "  no output voltage: the power source follows ACPresent\n";
  if (!has(Mapping::kRunTimeToEmpty)) {
    out += "  no RunTimeToEmpty: low battery is judged by BelowRemainingCapacityLimit, ShutdownImminent or "
           "RemainingCapacity against RemainingCapacityLimit\n";
  }
  if (!has(Mapping::kRemainingCapacity)) out += "  no RemainingCapacity: the capacity reads 0\n";
  if (!has(Mapping::kDelayBeforeShutdown)) out += "  no DelayBeforeShutdown: the UPS output cannot be switched off\n";
  if (!has(Mapping::kDelayBeforeStartup)) out += "  no DelayBeforeStartup: no timed restart of the output\n";
  if (!has(Mapping::kTest)) out += "  no Test: no self-test\n";
  if (!has(Mapping::kAudibleAlarmControl)) out += "  no AudibleAlarmControl: the alarm cannot be set\n";
  // One line covers either or both transfer voltages being missing.
  if (!has(Mapping::kLowVoltageTransfer) || !has(Mapping::kHighVoltageTransfer))
    out += "  no transfer voltages: they are not shown\n";
  out += result.served ? "served by kelvod as a generic HID Power Device UPS (unless it is one of the maker's own)\n"
                       : "not served\n";
  return result;
}

}  // namespace veltrix::tools::hidinfo
