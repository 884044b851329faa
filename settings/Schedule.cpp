/*
 * Keeps the weekly on/off table, converts it to and from the XML rows of schedule.xml, the poll
 * reply and the push request, and computes the next switch-off and switch-on. Load and ApplyPush
 * both parse rows through ReadEntry but validate differently: Load keeps a field's default when
 * its value is out of range, while ApplyPush drops the whole row through InRange. EvaluateSchedule
 * picks the earliest active off, then the earliest active on after it, both through NextLocal on
 * local wall-clock time. Evaluate stores those two times in next_off_ and next_on_, which the
 * "recent" poll reply reads, so a poll reflects the last Evaluate.
 */
#include "settings/Schedule.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <limits>

#include "settings/SettingsFile.h"

namespace veltrix::kelvo::daemon {
namespace {

// Indexed like tm_wday, with 0 as Sunday, so results of localtime_r map straight onto these names
// and onto table rows.
constexpr const char* kWeekdayNames[Schedule::kDays] = {"sunday",   "monday", "tuesday", "wednesday",
                                                        "thursday", "friday", "saturday"};
// Plain seconds in seven days, used only when a week step through the local clock fails or does
// not move forward.
constexpr std::int64_t kWeekSeconds = 7 * 86400;

// True only when all four clock fields and both weekdays are in range; pushed rows failing it are
// dropped whole, and evaluation skips them.
bool InRange(const Schedule::Entry& entry) {
  auto hour = [](int h) { return h >= 0 && h <= 23; };
  auto minute = [](int m) { return m >= 0 && m <= 59; };
  auto weekday = [](int d) { return d >= 0 && d < Schedule::kDays; };
  return hour(entry.on_hour) && hour(entry.off_hour) && minute(entry.on_minute) && minute(entry.off_minute) &&
         weekday(entry.on_weekday) && weekday(entry.off_weekday);
}

// Decimal extraction like the other settings, but a number that does not fit
// an int becomes -1, so that range checks reject it instead of it being
// taken as unreadable.
void ReadNumber(pugi::xml_node element, int& field) {
  // Starting from the current field lets an element that does not parse leave the field as it was.
  std::int64_t value = field;
  SettingsFile::ReadInt64(element, value);
  // For example 99999999999 becomes -1, which both Load's range check and InRange reject.
  field = value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max() ? -1
                                                                                             : static_cast<int>(value);
}

void ReadWeekday(pugi::xml_node element, int& field) {
  // An unknown name such as "funday" gives -1 and leaves the field untouched.
  int index = Schedule::WeekdayIndex(SettingsFile::Text(element));
  if (index >= 0) field = index;
}

// Reads the nine children of a row over `entry`; fields whose element is
// missing or does not parse keep their value.
void ReadEntry(pugi::xml_node row, Schedule::Entry& entry) {
  // The order of children does not matter and unknown element names are ignored; a repeated
  // element overwrites the earlier one.
  for (pugi::xml_node item : row.children()) {
    // Skips text, comment and other non-element nodes.
    if (item.type() != pugi::node_element) continue;
    const char* name = item.name();
    // The three flags are true only for the exact text "yes"; "Yes" or any other text sets them
    // false.
    if (std::strcmp(name, "on_weekday") == 0)
      ReadWeekday(item, entry.on_weekday);
    else if (std::strcmp(name, "on_hour") == 0)
      ReadNumber(item, entry.on_hour);
    else if (std::strcmp(name, "on_minute") == 0)
      ReadNumber(item, entry.on_minute);
    else if (std::strcmp(name, "off_weekday") == 0)
      ReadWeekday(item, entry.off_weekday);
    else if (std::strcmp(name, "off_hour") == 0)
      ReadNumber(item, entry.off_hour);
    else if (std::strcmp(name, "off_minute") == 0)
      ReadNumber(item, entry.off_minute);
    else if (std::strcmp(name, "off_only") == 0)
      entry.off_only = SettingsFile::Text(item) == "yes";
    else if (std::strcmp(name, "off_active") == 0)
      entry.off_active = SettingsFile::Text(item) == "yes";
    else if (std::strcmp(name, "on_active") == 0)
      entry.on_active = SettingsFile::Text(item) == "yes";
  }
}

const char* YesNo(bool value) { return value ? "yes" : "no"; }

void AppendEntry(pugi::xml_node parent, const char* name, const Schedule::Entry& entry) {
  // Always writes the nine children in this fixed order, which the tests compare byte for byte; a
  // weekday outside 0..6 is written as empty text.
  pugi::xml_node row = parent.append_child(name);
  row.append_child("on_weekday").text().set(Schedule::WeekdayName(entry.on_weekday));
  row.append_child("on_hour").text().set(entry.on_hour);
  row.append_child("on_minute").text().set(entry.on_minute);
  row.append_child("off_weekday").text().set(Schedule::WeekdayName(entry.off_weekday));
  row.append_child("off_hour").text().set(entry.off_hour);
  row.append_child("off_minute").text().set(entry.off_minute);
  row.append_child("off_only").text().set(YesNo(entry.off_only));
  row.append_child("off_active").text().set(YesNo(entry.off_active));
  row.append_child("on_active").text().set(YesNo(entry.on_active));
}

// The next time after `now` (whose local time is `today`) at which the local
// clock shows `weekday` `hour`:`minute`:00; a time at the present minute of
// today or earlier belongs to next week. Computed through mktime so that a
// change of daylight saving time in between is followed; when the local
// clock is ambiguous or skips that time, the answer is still later than
// `now`.
std::int64_t NextLocal(const std::tm& today, std::int64_t now, int weekday, int hour, int minute) {
  // Example: today Monday (tm_wday 1) and target Sunday (0) give -1, corrected below to 6 days.
  int days = weekday - today.tm_wday;
  // The same weekday at or before the present minute belongs to next week: Monday 17:00:30 with
  // target 17:00 gives 7 days, while 16:59:59 keeps 0.
  if (days == 0 && hour * 60 + minute <= today.tm_hour * 60 + today.tm_min) days = 7;
  if (days < 0) days += 7;
  // Tries the computed day, then one week further, so a local time that mktime resolves to at or
  // before `now` still yields a later instant.
  for (int extra = 0; extra <= 7; extra += 7) {
    std::tm at = today;
    // A day of month past the end is normalised by mktime into the right month and year.
    at.tm_mday += days + extra;
    at.tm_hour = hour;
    at.tm_min = minute;
    at.tm_sec = 0;
    // -1 lets mktime decide whether daylight saving time applies on the target date instead of
    // reusing today's flag.
    at.tm_isdst = -1;
    std::time_t result = std::mktime(&at);
    if (result != static_cast<std::time_t>(-1) && result > now) return result;
  }
  // The local clock could not be converted: count plain seconds.
  std::int64_t seconds_today = today.tm_hour * 3600 + today.tm_min * 60 + today.tm_sec;
  // Ignores daylight saving time: today's midnight plus the day offset plus the target clock time.
  return now + days * std::int64_t{86400} + hour * 3600 + minute * 60 - seconds_today;
}

}  // namespace

// next_off_ and next_on_ stay 0 until the first Evaluate.
Schedule::Schedule() : table_(DefaultTable()) {}

// static
Schedule::Table Schedule::DefaultTable() {
  // Every flag and minute stays at its zero default, so nothing is due until a row is activated.
  Table table;
  for (int d = 0; d < kDays; ++d) {
    Entry& entry = table[static_cast<std::size_t>(d)];
    entry.on_weekday = d;
    entry.on_hour = 9;
    entry.off_weekday = d;
    entry.off_hour = 17;
  }
  return table;
}

bool Schedule::Load(const std::string& folder_or_path) {
  // Resetting first makes every failure path leave the default table rather than earlier contents.
  table_ = DefaultTable();
  pugi::xml_document document;
  if (!SettingsFile::Parse(SettingsFile::Resolve(folder_or_path, kFileName), document)) return false;
  pugi::xml_node root = SettingsFile::FindRoot(document, "schedules");
  if (!root) return false;
  std::size_t index = 0;
  for (pugi::xml_node row : root.children()) {
    if (!SettingsFile::IsElement(row, "schedule")) continue;
    // Rows after the seventh are ignored; a file with fewer rows leaves the remaining rows at
    // their defaults.
    if (index >= table_.size()) break;
    Entry& entry = table_[index++];
    // Parsing into a copy keeps the defaults in `entry` available for the range checks below.
    Entry read = entry;
    ReadEntry(row, read);
    // A hand-edited value out of range keeps the default of its field.
    Entry checked = entry;
    auto keep = [](int value, int low, int high, int& field) {
      if (value >= low && value <= high) field = value;
    };
    // For example an on_hour of 24, or the -1 that an overflowing number becomes, keeps the
    // default 9.
    keep(read.on_weekday, 0, kDays - 1, checked.on_weekday);
    keep(read.on_hour, 0, 23, checked.on_hour);
    keep(read.on_minute, 0, 59, checked.on_minute);
    keep(read.off_weekday, 0, kDays - 1, checked.off_weekday);
    keep(read.off_hour, 0, 23, checked.off_hour);
    keep(read.off_minute, 0, 59, checked.off_minute);
    // The flags take the parsed value without checks; a missing flag element keeps the default
    // false.
    checked.on_active = read.on_active;
    checked.off_only = read.off_only;
    checked.off_active = read.off_active;
    entry = checked;
  }
  // True even when no schedule row was present, as long as the root was found.
  return true;
}

bool Schedule::Save(const std::string& folder_or_path) const {
  pugi::xml_document document;
  pugi::xml_node root = document.append_child("schedules");
  // Rows go out in table order, so Load reads them back into the same indices.
  for (const Entry& entry : table_) AppendEntry(root, "schedule", entry);
  return SettingsFile::Write(SettingsFile::Resolve(folder_or_path, kFileName), document);
}

void Schedule::AppendPollReply(pugi::xml_node poll, bool recent) const {
  pugi::xml_node schedules = poll.append_child("schedules");
  if (recent) {
    // Uses the times stored by the last Evaluate, both zero before the first one.
    AppendRecent(schedules, next_off_, next_on_);
    return;
  }
  for (const Entry& entry : table_) AppendEntry(schedules, "schedule", entry);
}

// static
void Schedule::AppendRecent(pugi::xml_node schedules, std::int64_t next_off, std::int64_t next_on) {
  // A missing time leaves its fields at zero (Sunday 0:00).
  Entry recent;
  // Leaves the fields at their zero defaults when the time is 0 or cannot be converted to local
  // time.
  auto fill = [](std::int64_t time, int& weekday, int& hour, int& minute) {
    if (time == 0) return;
    std::time_t t = static_cast<std::time_t>(time);
    std::tm local{};
    if (localtime_r(&t, &local) == nullptr) return;
    weekday = local.tm_wday;
    hour = local.tm_hour;
    minute = local.tm_min;
  };
  fill(next_off, recent.off_weekday, recent.off_hour, recent.off_minute);
  fill(next_on, recent.on_weekday, recent.on_hour, recent.on_minute);
  recent.off_active = next_off != 0;
  recent.on_active = next_on != 0;
  // Set whenever there is no next on, including when there is no next off either.
  recent.off_only = next_on == 0;
  AppendEntry(schedules, "recent", recent);
}

bool Schedule::ApplyPush(pugi::xml_node schedules) {
  // Works on a copy so the result can be compared with the current table at the end.
  Table table = table_;
  for (pugi::xml_node row : schedules.children()) {
    if (!SettingsFile::IsElement(row, "schedule")) continue;
    // A fresh entry, not the current row: fields that do not parse become 0 rather than keeping
    // old values.
    Entry entry;
    ReadEntry(row, entry);
    if (!InRange(entry)) continue;
    // Indexed by on_weekday, so the row's position in the push does not matter; a later row with
    // the same on weekday replaces an earlier one, and an unknown weekday name leaves 0 and
    // replaces Sunday.
    table[static_cast<std::size_t>(entry.on_weekday)] = entry;
  }
  // Pushing back the table's own poll output therefore returns false, and the caller saves
  // nothing.
  if (table == table_) return false;
  table_ = table;
  return true;
}

Schedule::Evaluation Schedule::Evaluate(std::int64_t now, int lead_time_s) {
  Evaluation result = EvaluateSchedule(table_, now, lead_time_s);
  // Stored even when zero, so a table with nothing active clears the earlier times.
  next_off_ = result.next_off;
  next_on_ = result.next_on;
  return result;
}

// static
Schedule::Evaluation Schedule::EvaluateSchedule(const Table& table, std::int64_t now, int lead_time_s) {
  Evaluation result;
  std::time_t now_t = static_cast<std::time_t>(now);
  std::tm today{};
  // If `now` cannot be converted to local time, the all-zero result means nothing is due.
  if (localtime_r(&now_t, &today) == nullptr) return result;

  const Entry* off_entry = nullptr;
  for (const Entry& entry : table) {
    if (!entry.off_active || !InRange(entry)) continue;
    std::int64_t candidate = NextLocal(today, now, entry.off_weekday, entry.off_hour, entry.off_minute);
    // Strict less-than keeps the lower row on a tie, so that row's off_only mark decides below.
    if (off_entry == nullptr || candidate < result.next_off) {
      result.next_off = candidate;
      off_entry = &entry;
    }
  }
  // Without an active off nothing is scheduled: an active on alone never gives next_on or an
  // action.
  if (off_entry == nullptr) return result;

  // The on times of every active row count, not just the row of the chosen off.
  if (!off_entry->off_only) {
    for (const Entry& entry : table) {
      if (!entry.on_active || !InRange(entry)) continue;
      std::int64_t candidate = NextLocal(today, now, entry.on_weekday, entry.on_hour, entry.on_minute);
      // Not later than the off: the same local time a week later, as often
      // as needed (an ambiguous local time may resolve either way).
      while (candidate <= result.next_off) {
        // Default step of plain seven days, replaced by the local-clock week whenever mktime gives
        // a later time.
        std::int64_t later = candidate + kWeekSeconds;
        std::time_t c = static_cast<std::time_t>(candidate);
        std::tm at{};
        if (localtime_r(&c, &at) != nullptr) {
          at.tm_mday += 7;
          at.tm_isdst = -1;
          std::time_t moved = std::mktime(&at);
          // Requiring a time later than `candidate` guarantees the loop moves forward and ends.
          if (moved != static_cast<std::time_t>(-1) && moved > candidate) later = moved;
        }
        candidate = later;
      }
      // Example: off Monday 17:00 and an on Monday 9:00, evaluated Monday 8:00: the on moves to
      // the following Monday 9:00.
      if (result.next_on == 0 || candidate < result.next_on) result.next_on = candidate;
    }
  }

  // Example: now Monday 10:00, off 17:00, lead 30 gives 25170 s, so 25,170,000 ms; at 16:59:40 it
  // would be -10 s and becomes 0.
  std::int64_t delay_s = std::max<std::int64_t>(result.next_off - now - lead_time_s, 0);
  result.action_due = true;
  result.action_delay_ms = static_cast<std::uint64_t>(delay_s) * 1000;
  result.reevaluate_delay_ms = ReevaluateDelayMs(lead_time_s);
  return result;
}

// static
std::uint64_t Schedule::ReevaluateDelayMs(int lead_time_s) {
  // A negative lead counts as 0: lead 30 gives 90,000 ms, lead -5 gives 60,000 ms.
  return static_cast<std::uint64_t>(std::max(lead_time_s, 0)) * 1000 + 60000;
}

// static
const char* Schedule::WeekdayName(int weekday) {
  // Guards the array index; out-of-range values give empty text instead of a name.
  if (weekday < 0 || weekday >= kDays) return "";
  return kWeekdayNames[weekday];
}

// static
int Schedule::WeekdayIndex(const std::string& name) {
  for (int d = 0; d < kDays; ++d) {
    // Exact, case-sensitive match against the lowercase names.
    if (name == kWeekdayNames[d]) return d;
  }
  return -1;
}

}  // namespace veltrix::kelvo::daemon
