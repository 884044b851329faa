/*
 * Keeps the year's table of hourly energy cells in memory, adds samples to it, loads and saves
 * history_watt.xml, and derives the totals from it. Local calendar facts come from localtime_r and
 * mktime, so day boundaries follow daylight saving. Sample finds the cell for now's local day and
 * hour, restarts that cell when its run is from another day, and adds the sample. It then decides
 * whether to write and recomputes the totals. Load and SerializeInto share one element layout and
 * numbering, and every sum is computed in 64 bits and saturated back to 32.
 */
#include "settings/EnergyHistory.h"

#include <pugixml.hpp>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>
#include <stdexcept>

#include "settings/AtomicFile.h"
#include "settings/SettingsFile.h"

namespace veltrix::kelvo::daemon {
namespace {

// The cell of the hour in progress divides its sum by this number, taking each sample as one
// minute.
constexpr std::int32_t kSamplesPerHour = 60;
constexpr std::int32_t kInt32Max = std::numeric_limits<std::int32_t>::max();

// The local calendar facts about one moment.
struct LocalDay {
  std::int64_t midnight = 0;       // start of the local day
  std::int64_t next_midnight = 0;  // start of the next local day
  int day_of_year = 0;             // 0 = 1 January
  int hour = 0;
  int days_in_month = 0;
};

bool IsLeap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month is 0-based as in std::tm, so 1 is February.
  return month == 1 && IsLeap(year) ? 29 : kDays[month];
}

// Midnight of a local date, wherever daylight saving puts it.
std::int64_t MidnightOf(std::tm date) {
  date.tm_hour = 0;
  date.tm_min = 0;
  date.tm_sec = 0;
  // -1 lets mktime decide whether daylight saving applies at that midnight. Mktime also normalises
  // an out-of-range day, so 32 January becomes 1 February.
  date.tm_isdst = -1;
  return static_cast<std::int64_t>(std::mktime(&date));
}

// False for a time the C library cannot place in local time.
bool ToLocalDay(std::int64_t now, LocalDay& day) {
  // Re-reads the time zone so that a change takes effect at the next call.
  tzset();
  std::time_t time = static_cast<std::time_t>(now);
  std::tm local{};
  if (localtime_r(&time, &local) == nullptr) return false;
  day.day_of_year = local.tm_yday;
  day.hour = local.tm_hour;
  day.days_in_month = DaysInMonth(local.tm_year + 1900, local.tm_mon);
  day.midnight = MidnightOf(local);
  std::tm next = local;
  // Mktime carries the day past the end of the month. On a daylight saving change the day is 23 or
  // 25 hours long, and the two midnights reflect that.
  next.tm_mday += 1;
  day.next_midnight = MidnightOf(next);
  // Mktime returns -1 when it cannot represent the result.
  return day.midnight != -1 && day.next_midnight != -1;
}

// Local midnight `days` days before the day of `now`; -1 when the C
// library cannot place it.
std::int64_t MidnightDaysBefore(std::int64_t now, int days) {
  std::time_t time = static_cast<std::time_t>(now);
  std::tm local{};
  if (localtime_r(&time, &local) == nullptr) return -1;
  // Mktime normalises a zero or negative day into earlier months and years; for example, 3 January
  // less 6 days is 28 December.
  local.tm_mday -= days;
  return MidnightOf(local);
}

std::int32_t Saturate(std::int64_t value) {
  // Negative values become 0 rather than wrapping.
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, 0, kInt32Max));
}

// The whole (trimmed) text as a non-negative decimal integer.
template <typename T>
bool ParseNonNegative(pugi::xml_node element, T& value) {
  std::string text = SettingsFile::Text(element);
  T parsed = 0;
  // From_chars accepts no leading blank or "+", and the check on `end` rejects trailing characters
  // such as "12a". On any failure `value` stays unchanged.
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
  // For a signed T, from_chars accepts a minus sign, so negative numbers are rejected here.
  if (error != std::errc() || end != text.data() + text.size() || parsed < 0) return false;
  value = parsed;
  return true;
}

// Whether `node` is an element named `prefix` followed by `number` in
// decimal.
bool IsNumbered(pugi::xml_node node, const char* prefix, int number) {
  if (node.type() != pugi::node_element) return false;
  char expected[16];
  // "day_365" and "hour_23" fit the buffer with room to spare.
  std::snprintf(expected, sizeof expected, "%s%d", prefix, number);
  return std::strcmp(node.name(), expected) == 0;
}

void ReadHour(pugi::xml_node hour, std::int64_t now, EnergyHistory::Cell& cell) {
  for (pugi::xml_node item : hour.children()) {
    if (SettingsFile::IsElement(item, "past_time")) {
      std::int64_t value = 0;
      // A time after now is skipped, and the cell keeps the 0 set by Load's reset.
      if (ParseNonNegative(item, value) && value <= now) cell.past_time = value;
    } else if (SettingsFile::IsElement(item, "during_amount")) {
      ParseNonNegative(item, cell.during_amount);
    } else if (SettingsFile::IsElement(item, "record_times")) {
      ParseNonNegative(item, cell.record_times);
    }
  }
}

template <typename T>
void AppendNumber(std::string& out, T value) {
  char digits[24];
  // 24 characters hold any 64-bit integer with its sign.
  auto result = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, result.ptr);
}

}  // namespace

EnergyHistory::EnergyHistory(const std::string& folder)
    : path_(SettingsFile::Resolve(folder, kFileName)), cells_(kDays * kHours) {}

// static
std::int32_t EnergyHistory::Watts(int rated_power, int load_percent) {
  // The product is formed in 64 bits so that it cannot overflow. For example, 1500 W at 37 % gives
  // 55500 / 100 = 555.
  return Saturate(static_cast<std::int64_t>(rated_power) * load_percent / 100);
}

// static
int EnergyHistory::Row(int day_of_year) { return std::clamp(day_of_year, 0, kDays - 1); }

bool EnergyHistory::Sample(std::int32_t watts, std::int64_t now) {
  LocalDay day;
  if (!ToLocalDay(now, day)) return false;
  // Row clamps its argument, so Index cannot throw here.
  const std::size_t index = Index(Row(day.day_of_year), day.hour);
  Cell& cell = cells_[index];
  // Only a run begun earlier on this same local day is this hour's run; any
  // other is an older day's data for this row and hour and is replaced.
  if (cell.past_time < day.midnight || cell.past_time >= day.next_midnight) {
    // The new run starts at now with an empty sum and a count of zero.
    cell = Cell{now, 0, 0};
  }
  // Negative watts add nothing.
  cell.during_amount = Saturate(static_cast<std::int64_t>(cell.during_amount) + std::max<std::int32_t>(watts, 0));
  cell.record_times = Saturate(static_cast<std::int64_t>(cell.record_times) + 1);
  // The previous cell is complete once a sample goes elsewhere; a failed
  // write is tried again at the next sample.
  const bool due = index != last_cell_ || unsaved_;
  last_cell_ = index;
  bool saved = true;
  if (due) {
    saved = Save();
  } else {
    // Lets HasUnsavedSamples and Flush know that this sample is not in the file yet.
    unsaved_ = true;
  }
  // The totals are recomputed even when the write failed.
  ComputeTotals(now);
  return saved;
}

// When nothing is pending, no write happens.
bool EnergyHistory::Flush() { return !unsaved_ || Save(); }

bool EnergyHistory::HasUnsavedSamples() const { return unsaved_; }

bool EnergyHistory::Load(std::int64_t now) {
  pugi::xml_document document;
  if (!SettingsFile::Parse(path_, document, kMaxFileBytes)) return false;

  // The table is cleared only after a successful parse, so a failed load leaves it as it was.
  std::fill(cells_.begin(), cells_.end(), Cell{});
  // After a load, any index differs from kNoCell, so the next sample writes the file.
  last_cell_ = kNoCell;
  unsaved_ = false;
  pugi::xml_node root = SettingsFile::FindRoot(document, "wattages");
  // P counts element children from 1, so "day_1" must be the first element. A day out of its
  // position, or beyond 365, is skipped together with its hours.
  int p = 0;
  for (pugi::xml_node day : root.children()) {
    if (day.type() != pugi::node_element) continue;
    ++p;
    if (p > kDays || !IsNumbered(day, "day_", p)) continue;
    // Q counts from 0 to match "hour_0".
    int q = -1;
    for (pugi::xml_node hour : day.children()) {
      if (hour.type() != pugi::node_element) continue;
      ++q;
      if (q >= kHours || !IsNumbered(hour, "hour_", q)) continue;
      // The checks above keep p - 1 below kDays and q below kHours.
      ReadHour(hour, now, cells_[(p - 1) * kHours + q]);
    }
  }
  ComputeTotals(now);
  return true;
}

bool EnergyHistory::Save() {
  SerializeInto(text_);
  // A failed write leaves unsaved_ set, so the next Sample or Flush tries again.
  unsaved_ = !AtomicFile::Write(path_, text_);
  return !unsaved_;
}

void EnergyHistory::ComputeTotals(std::int64_t now) {
  // Resetting first means the totals stay zero when a local date cannot be computed.
  totals_ = Totals{};
  LocalDay day;
  if (!ToLocalDay(now, day)) return;
  const std::int64_t week_start = MidnightDaysBefore(now, 6);
  // For example, in a 30-day month the period starts at midnight 29 days before today, which makes
  // 30 days including today.
  const std::int64_t month_start = MidnightDaysBefore(now, day.days_in_month - 1);
  // 364 days back plus today gives the table's 365 days.
  const std::int64_t year_start = MidnightDaysBefore(now, kDays - 1);
  if (week_start == -1 || month_start == -1 || year_start == -1) return;
  const std::size_t current = Index(Row(day.day_of_year), day.hour);

  std::int64_t hour = 0, today = 0, week = 0, month = 0, year = 0;
  for (std::size_t index = 0; index < cells_.size(); ++index) {
    const Cell& cell = cells_[index];
    // Skipping empty cells also avoids dividing by zero.
    if (cell.record_times <= 0) continue;
    // Runs that begin before the year or after now, for example after the clock was set back,
    // count for nothing.
    if (cell.past_time < year_start || cell.past_time > now) continue;
    std::int64_t energy = cell.during_amount / cell.record_times;
    // For example, ten samples of 600 W give an average of 600 but 6000 / 60 = 100 Wh so far, and
    // the smaller value is used.
    if (index == current && cell.past_time >= day.midnight) {
      // The hour in progress: each sample stands for one minute of load,
      // so what was drawn so far is the sum over the minutes of an hour.
      energy = std::min<std::int64_t>(energy, cell.during_amount / kSamplesPerHour);
      hour = energy;
    }
    // Every cell in range counts toward the year; the narrower periods each add their own start
    // check.
    year += energy;
    if (cell.past_time >= month_start) month += energy;
    if (cell.past_time >= week_start) week += energy;
    if (cell.past_time >= day.midnight) today += energy;
  }
  totals_ = Totals{Saturate(week), Saturate(month), Saturate(year), Saturate(today), Saturate(hour)};
}

const EnergyHistory::Totals& EnergyHistory::GetTotals() const { return totals_; }

std::optional<std::int32_t> EnergyHistory::HourEnergy(std::int64_t hour_start, std::int64_t now) const {
  LocalDay day;
  if (hour_start > now || !ToLocalDay(hour_start, day)) return std::nullopt;
  const Cell& cell = cells_[Index(Row(day.day_of_year), day.hour)];
  // The run must begin within the hour starting at hour_start; otherwise the cell holds another
  // day's or year's run.
  if (cell.record_times <= 0 || cell.past_time < hour_start || cell.past_time >= hour_start + 3600) {
    return std::nullopt;
  }
  std::int32_t energy = cell.during_amount / cell.record_times;
  // Follows the same rule as ComputeTotals: the hour is still in progress while now falls before
  // its end.
  if (now < hour_start + 3600) energy = std::min(energy, cell.during_amount / kSamplesPerHour);
  return energy;
}

const EnergyHistory::Cell& EnergyHistory::GetCell(int row, int hour) const { return cells_[Index(row, hour)]; }

void EnergyHistory::SetCell(int row, int hour, const Cell& cell) { cells_[Index(row, hour)] = cell; }

// static
std::size_t EnergyHistory::Index(int row, int hour) {
  // Throws rather than clamping, so GetCell and SetCell reject bad arguments.
  if (row < 0 || row >= kDays || hour < 0 || hour >= kHours) throw std::out_of_range("EnergyHistory cell");
  return static_cast<std::size_t>(row * kHours + hour);
}

std::string EnergyHistory::Serialize() const {
  std::string out;
  SerializeInto(out);
  return out;
}

void EnergyHistory::SerializeInto(std::string& out) const {
  out.clear();
  // About the size of a full table with the widest numbers, so the appends rarely reallocate.
  out.reserve(1200000);
  out += "<wattages>";
  for (int row = 0; row < kDays; ++row) {
    out += "<day_";
    // Days are numbered from 1 and hours from 0, which is the numbering Load's IsNumbered checks
    // expect.
    AppendNumber(out, row + 1);
    out += '>';
    for (int hour = 0; hour < kHours; ++hour) {
      const Cell& cell = cells_[row * kHours + hour];
      out += "<hour_";
      AppendNumber(out, hour);
      out += "><past_time>";
      AppendNumber(out, cell.past_time);
      out += "</past_time><during_amount>";
      AppendNumber(out, cell.during_amount);
      out += "</during_amount><record_times>";
      AppendNumber(out, cell.record_times);
      out += "</record_times></hour_";
      AppendNumber(out, hour);
      out += '>';
    }
    out += "</day_";
    AppendNumber(out, row + 1);
    out += '>';
  }
  out += "</wattages>";
}

const std::string& EnergyHistory::Path() const { return path_; }

}  // namespace veltrix::kelvo::daemon
