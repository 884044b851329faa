/*
 * Keeps one input voltage, load and charge sample per minute in a ring of kMinutes slots, and
 * persists the ring as XML. Add puts a clamped sample into the slot of its UTC minute, tags the
 * slot with that minute, and decides whether to rewrite the file through Save. SlotOf and Find map
 * any minute, negative ones included, to its slot; Find refuses a slot that holds another minute.
 * Load rebuilds the ring from the file, keeping only parseable fields within the seven days up to
 * now. Serialize writes the ring back hour by hour, and Range averages the slots over spans of
 * whole minutes.
 */
#include "settings/SampleHistory.h"

#include <pugixml.hpp>

#include <algorithm>
#include <charconv>
#include <string_view>

#include "settings/AtomicFile.h"
#include "settings/SettingsFile.h"

namespace veltrix::kelvo::daemon {
namespace {

constexpr std::int64_t kMinutesPerHour = 60;
constexpr std::int64_t kHourSeconds = 3600;

// Floor division, so that times before 1970 fall into their own minute.
std::int64_t FloorDiv(std::int64_t value, std::int64_t divisor) {
  // C++ division truncates toward zero, so subtracting one for a negative remainder gives the
  // floor: FloorDiv(-1, 60) is -1 and FloorDiv(119, 60) is 1.
  return value / divisor - (value % divisor < 0 ? 1 : 0);
}

template <typename T>
bool ParseWhole(std::string_view text, T& value) {
  T parsed = 0;
  // from_chars takes no leading blanks or plus sign and reports overflow, so the whole text must
  // be one in-range number. Empty text fails too, and `value` is untouched on any failure.
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
  if (error != std::errc() || end != text.data() + text.size()) return false;
  value = parsed;
  return true;
}

// "-" or a number from 0 to `most`.
bool ParseValue(std::string_view text, int most, bool may_be_unknown, int& value) {
  // Only load and charge may be unknown; a voltage of - rejects the whole field.
  if (text == "-") {
    if (!may_be_unknown) return false;
    value = SampleHistory::kUnknown;
    return true;
  }
  int parsed = 0;
  if (!ParseWhole(text, parsed) || parsed < 0 || parsed > most) return false;
  value = parsed;
  return true;
}

// "voltage load charge", separated by single blanks.
bool ParseField(std::string_view field, SampleHistory::Sample& sample) {
  std::string_view parts[3];
  for (int i = 0; i < 3; ++i) {
    const std::size_t blank = field.find(' ');
    // A blank must follow the first and second parts and none may follow the third, so two or four
    // values fail. Doubled blanks leave an empty part, which ParseWhole rejects.
    if ((blank == std::string_view::npos) != (i == 2)) return false;
    parts[i] = field.substr(0, blank);
    field = blank == std::string_view::npos ? std::string_view() : field.substr(blank + 1);
  }
  SampleHistory::Sample parsed;
  if (!ParseValue(parts[0], SampleHistory::kMaxVoltage, false, parsed.input_voltage) ||
      !ParseValue(parts[1], SampleHistory::kMaxPercent, true, parsed.load_percent) ||
      !ParseValue(parts[2], SampleHistory::kMaxPercent, true, parsed.battery_capacity)) {
    return false;
  }
  // The sample is assigned only when all three parts hold, so a bad field never leaves a
  // half-filled sample.
  sample = parsed;
  return true;
}

void AppendValue(std::string& out, int value) {
  if (value == SampleHistory::kUnknown) {
    out += '-';
    return;
  }
  // Twelve chars hold any int; the longest, -2147483648, takes eleven.
  char digits[12];
  auto result = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, result.ptr);
}

int Clamp(int value, int most, bool may_be_unknown) {
  // kUnknown passes only where a value may be unknown; anything else, -2 included, is clamped. For
  // example, a voltage of -5 becomes 0 and 5000 becomes 999.
  if (may_be_unknown && value == SampleHistory::kUnknown) return value;
  return std::clamp(value, 0, most);
}

}  // namespace

SampleHistory::SampleHistory(const std::string& folder)
    : path_(SettingsFile::Resolve(folder, kFileName)), slots_(kMinutes) {}

SampleHistory::Slot& SampleHistory::SlotOf(std::int64_t minute) {
  // % keeps the sign of a negative minute, so the index is shifted into range: minute -1 lands in
  // the last slot, kMinutes - 1.
  std::int64_t index = minute % kMinutes;
  if (index < 0) index += kMinutes;
  return slots_[static_cast<std::size_t>(index)];
}

const SampleHistory::Slot* SampleHistory::Find(std::int64_t minute) const {
  std::int64_t index = minute % kMinutes;
  if (index < 0) index += kMinutes;
  const Slot& slot = slots_[static_cast<std::size_t>(index)];
  // A slot last filled by a minute kMinutes earlier, or never filled, gives null instead of a
  // stale sample.
  return slot.minute == minute ? &slot : nullptr;
}

bool SampleHistory::Add(const Sample& sample, std::int64_t now) {
  const std::int64_t minute = FloorDiv(now, 60);
  Slot& slot = SlotOf(minute);
  // A later sample in the same minute overwrites the slot; one kMinutes later takes the slot from
  // the older round.
  slot.minute = minute;
  slot.sample = Sample{Clamp(sample.input_voltage, kMaxVoltage, false),
                       Clamp(sample.load_percent, kMaxPercent, true),
                       Clamp(sample.battery_capacity, kMaxPercent, true)};
  const std::int64_t hour = FloorDiv(minute, kMinutesPerHour);
  const bool due = hour != last_hour_ || unsaved_;
  last_hour_ = hour;
  if (due) return Save();
  unsaved_ = true;
  return true;
}

// Nothing is written when no sample is waiting.
bool SampleHistory::Flush() { return !unsaved_ || Save(); }

bool SampleHistory::Save() {
  // A failed write leaves unsaved_ set, so the next Add is due to write again and Flush keeps
  // trying until a write succeeds.
  unsaved_ = !AtomicFile::Write(path_, Serialize());
  return !unsaved_;
}

bool SampleHistory::Load(std::int64_t now) {
  pugi::xml_document document;
  // On a failed parse this returns before the ring is cleared, so the samples in memory stay.
  if (!SettingsFile::Parse(path_, document, kMaxFileBytes)) return false;
  std::fill(slots_.begin(), slots_.end(), Slot{});
  // With last_hour_ back at -1, the first Add after a load at any time from 1970 on rewrites the
  // file.
  last_hour_ = -1;
  unsaved_ = false;
  const std::int64_t newest = FloorDiv(now, 60);
  // The window is the kMinutes minutes ending at now's minute. With now exactly one week after a
  // sample's minute, that minute falls just outside; one second earlier, it is the oldest kept.
  const std::int64_t oldest = newest - kMinutes + 1;
  for (pugi::xml_node hour : SettingsFile::FindRoot(document, "samples").children("hour")) {
    std::int64_t start = 0;
    // A start must parse and fall on a whole hour; otherwise the whole hour is dropped.
    if (!ParseWhole(std::string_view(hour.attribute("start").value()), start) || start % kHourSeconds != 0) continue;
    const std::int64_t first = start / 60;
    // Skips hours that begin after newest, or whose last minute, first + 59, is before oldest.
    if (first > newest || first + kMinutesPerHour <= oldest) continue;
    const std::string text = SettingsFile::Text(hour);
    std::string_view rest = text;
    // At most 60 fields are read, and any after the sixtieth are ignored. An empty field still
    // uses up its minute, so every later field keeps its position.
    for (std::int64_t m = 0; m < kMinutesPerHour && !rest.empty(); ++m) {
      const std::size_t end = rest.find(';');
      const std::string_view field = rest.substr(0, end);
      rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
      const std::int64_t minute = first + m;
      Sample sample;
      // The per-minute check drops the part of an hour outside the window, as well as fields that
      // fail to parse.
      if (field.empty() || minute < oldest || minute > newest || !ParseField(field, sample)) continue;
      Slot& slot = SlotOf(minute);
      slot.minute = minute;
      slot.sample = sample;
    }
  }
  return true;
}

std::vector<SampleHistory::Bucket> SampleHistory::Range(std::int64_t start, int step, int count) const {
  // A negative count gives no buckets, and the loop below does not run.
  std::vector<Bucket> buckets(static_cast<std::size_t>(std::max(count, 0)));
  // A step below 60 is taken as one minute; a step that is not a multiple of 60 loses its
  // remainder.
  const int minutes = std::max(step / 60, 1);
  const std::int64_t first = FloorDiv(start, 60);
  for (int b = 0; b < count; ++b) {
    std::int64_t voltage = 0, load = 0, charge = 0;
    int n = 0, loads = 0, charges = 0;
    for (int m = 0; m < minutes; ++m) {
      const Slot* slot = Find(first + static_cast<std::int64_t>(b) * minutes + m);
      if (slot == nullptr) continue;
      ++n;
      voltage += slot->sample.input_voltage;
      if (slot->sample.load_percent != kUnknown) {
        ++loads;
        load += slot->sample.load_percent;
      }
      if (slot->sample.battery_capacity != kUnknown) {
        ++charges;
        charge += slot->sample.battery_capacity;
      }
    }
    if (n == 0) continue;
    // Rounds half up for the non-negative sums here: charges of 100, 90 and 70 give (260 + 1) / 3
    // = 87.
    auto average = [](std::int64_t sum, int k) { return static_cast<int>((sum + k / 2) / k); };
    Bucket& bucket = buckets[static_cast<std::size_t>(b)];
    bucket.present = true;
    // Voltage is never unknown, so it averages over every sample found. Load and charge average
    // only over the samples that report them, and stay unknown when none do.
    bucket.average.input_voltage = average(voltage, n);
    bucket.average.load_percent = loads > 0 ? average(load, loads) : kUnknown;
    bucket.average.battery_capacity = charges > 0 ? average(charge, charges) : kUnknown;
  }
  return buckets;
}

std::string SampleHistory::Serialize() const {
  // The hours in time order, each once, from the slots that hold a sample.
  std::vector<std::int64_t> hours;
  for (const Slot& slot : slots_) {
    // Slots never filled hold kEmpty and add no hour.
    if (slot.minute != kEmpty) hours.push_back(FloorDiv(slot.minute, kMinutesPerHour));
  }
  std::sort(hours.begin(), hours.end());
  // Sorting and then unique leaves each hour once, in time order.
  hours.erase(std::unique(hours.begin(), hours.end()), hours.end());

  std::string out = "<samples>";
  for (std::int64_t hour : hours) {
    out += "<hour start=\"";
    char digits[24];
    // The attribute is the hour's first second; 24 chars hold any int64.
    auto result = std::to_chars(digits, digits + sizeof digits, hour * kHourSeconds);
    out.append(digits, result.ptr);
    out += "\">";
    std::string fields;
    std::size_t used = 0;
    for (std::int64_t m = 0; m < kMinutesPerHour; ++m) {
      if (m > 0) fields += ';';
      if (const Slot* slot = Find(hour * kMinutesPerHour + m)) {
        AppendValue(fields, slot->sample.input_voltage);
        fields += ' ';
        AppendValue(fields, slot->sample.load_percent);
        fields += ' ';
        AppendValue(fields, slot->sample.battery_capacity);
        // used marks the end of the last sample written, so trailing empty minutes are cut; a lone
        // sample in minute 0 gives just its own field.
        used = fields.size();
      }
    }
    fields.resize(used);  // no trailing empty minutes
    out += fields;
    out += "</hour>";
  }
  out += "</samples>";
  return out;
}

const std::string& SampleHistory::Path() const { return path_; }

}  // namespace veltrix::kelvo::daemon
