#pragma once

#include <optional>
#include <string>

#include "protocol/RequestBuilder.h"

namespace veltrix::kelvo::ctl {

// A change of one row of the service's weekly schedule, keyed by the row's
// on weekday as the service keys it. The service replaces whole rows, so the
// change is applied to the row read from a full "schedules" poll reply and
// the result is pushed: fields the change does not name keep the service's
// values. Values given to Set are already validated by the caller
// (Arguments). A plain value; any thread.
class ScheduleEdit {
 public:
  struct Time {
    int hour = 0;    // 0..23
    int minute = 0;  // 0..59
    bool operator==(const Time&) const = default;
  };

  // Clears the Sunday row.
  ScheduleEdit() = default;

  // Off at `off` on `weekday` and, when given, on again at `on` on the same
  // weekday; without `on` the row is off-only (no switch-on follows).
  static ScheduleEdit Set(int weekday, Time off, std::optional<Time> on);
  // The row inactive (neither off nor on), keeping its times.
  static ScheduleEdit Clear(int weekday);

  int Weekday() const { return weekday_; }
  bool IsClear() const { return clear_; }
  Time Off() const { return off_; }
  std::optional<Time> On() const { return on_; }

  // The changed row of Weekday() from a full "schedules" poll reply.
  // nullopt when the reply is not a "poll" document or holds no row of that
  // weekday whose nine fields all read back in range: pushing a row made
  // from unreadable values would have the service drop it (or store a guess).
  std::optional<protocol::RequestBuilder::ScheduleRow> Apply(const std::string& table_reply) const;

  bool operator==(const ScheduleEdit&) const = default;

 private:
  int weekday_ = 0;
  bool clear_ = true;
  Time off_;
  std::optional<Time> on_;
};

}  // namespace veltrix::kelvo::ctl
