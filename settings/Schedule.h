#pragma once

#include <pugixml.hpp>

#include <array>
#include <cstdint>
#include <string>

namespace veltrix::kelvo::daemon {

// The weekly plan for switching the computer and the UPS off and on again:
// one row per weekday, each with one "off" and one "on" time that can be
// active or not, and an off-only mark meaning no "on" follows the "off".
// It is kept in schedule.xml, reported by the "schedules" poll, replaced by
// the "schedules" push, and turned into the next due times by
// EvaluateSchedule.
//
// How the service uses it (all on its queue thread):
//
//   start:      schedule_.Load(data_folder);
//   evaluate:   schedule_action.Stop();
//               auto next = schedule_.Evaluate(WallNow(), settings.schedule_lead_time);
//               SetNextSwitchOnTime(next.next_on);
//               if (next.action_due) schedule_action.Start(next.action_delay_ms);
//   poll:       schedule_.AppendPollReply(poll, content == "recent");
//   push:       if (schedule_.ApplyPush(element)) {
//                 schedule_.Save(data_folder);
//                 schedule_reevaluation.Stop();
//                 Post([this] { EvaluateSchedule(); });
//               }
//   action timer fired: after the shutdown trigger, re-evaluate after
//               next.reevaluate_delay_ms (or ReevaluateDelayMs(lead)).
//
// Not thread-safe: the service thread owns it. EvaluateSchedule (static) is
// a pure function of its arguments and the process's time zone; any thread
// may call it.
class Schedule {
 public:
  static constexpr char kFileName[] = "schedule.xml";
  static constexpr int kDays = 7;

  // One row of the table. Weekdays are 0 (Sunday) to 6 (Saturday).
  struct Entry {
    int on_weekday = 0;
    int on_hour = 0;
    int on_minute = 0;
    bool on_active = false;
    int off_weekday = 0;
    int off_hour = 0;
    int off_minute = 0;
    bool off_only = false;
    bool off_active = false;

    bool operator==(const Entry&) const = default;
  };
  using Table = std::array<Entry, kDays>;

  // What the service must do after an evaluation.
  struct Evaluation {
    // The next switch-off and switch-on, in seconds since 1970; 0 = none.
    std::int64_t next_off = 0;
    std::int64_t next_on = 0;
    // Whether the schedule action timer must be armed, and its delay: the
    // time to the next switch-off less the lead time, never negative.
    bool action_due = false;
    std::uint64_t action_delay_ms = 0;
    // When the action timer has fired, the delay after which the schedule
    // is evaluated again (the switch-off is then in the past); 0 when no
    // action is due.
    std::uint64_t reevaluate_delay_ms = 0;
  };

  // The default table: row d switches on at d 9:00 and off at d 17:00,
  // nothing active.
  Schedule();

  static Table DefaultTable();

  const Table& GetTable() const { return table_; }
  void SetTable(const Table& table) { table_ = table; }
  // The next times of the last Evaluate (0 = none).
  std::int64_t GetNextOff() const { return next_off_; }
  std::int64_t GetNextOn() const { return next_on_; }

  // Reads schedule.xml from a folder (ending in "/" or naming an existing
  // folder) or the file at a full path. A missing or malformed file gives
  // the default table and false. A field that does not parse or is out of
  // range keeps its default.
  bool Load(const std::string& folder_or_path);
  // Writes the whole table, replacing the file atomically. False when it
  // cannot be written; the earlier file then stays as it was.
  bool Save(const std::string& folder_or_path) const;

  // Appends one "schedules" element to `poll`: the seven rows in table
  // order, or with `recent` one "recent" element describing the next
  // switch-off and switch-on of the last Evaluate.
  void AppendPollReply(pugi::xml_node poll, bool recent) const;
  // The "recent" form for given next times (0 = none), in local time.
  static void AppendRecent(pugi::xml_node schedules, std::int64_t next_off, std::int64_t next_on);

  // Applies the children "schedule" of a pushed "schedules" element. Each
  // is read into a fresh all-zero entry (fields that do not parse stay
  // zero) and replaces the row of its on weekday. An entry with an hour
  // outside 0..23 or a minute outside 0..59 is dropped whole: a client's
  // wrong value must never become a switch-off at another time. True when
  // the table changed; the caller then saves and re-evaluates.
  bool ApplyPush(pugi::xml_node schedules);

  // EvaluateSchedule on this table; keeps the next times for the poll.
  Evaluation Evaluate(std::int64_t now, int lead_time_s);

  // The next switch-off and switch-on after `now` (seconds since 1970) in
  // local time, and the timer delays, for a lead time in seconds. Times are
  // computed as local wall-clock times, so a change of daylight saving time
  // in between moves them with the clock.
  static Evaluation EvaluateSchedule(const Table& table, std::int64_t now, int lead_time_s);

  // The re-evaluation delay after the action timer has fired.
  static std::uint64_t ReevaluateDelayMs(int lead_time_s);

  // "sunday" .. "saturday"; empty outside 0..6.
  static const char* WeekdayName(int weekday);
  // The index of a weekday name; -1 when it is not one.
  static int WeekdayIndex(const std::string& name);

 private:
  Table table_;
  std::int64_t next_off_ = 0;
  std::int64_t next_on_ = 0;
};

}  // namespace veltrix::kelvo::daemon
