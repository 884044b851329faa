#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "protocol/Words.h"

namespace veltrix::kelvo::protocol {

// Builds the request documents that clients send to the service, byte for
// byte in the service's document format, from the words of Words.h. The
// values are already validated by the caller; the builders only compose, so
// their texts never contain characters that would need escaping. Pure
// functions, callable from any thread.
class RequestBuilder {
 public:
  using RuntimeMethod = protocol::RuntimeMethod;
  using AlarmType = protocol::AlarmType;
  using Sensitivity = protocol::Sensitivity;

  // One row of the weekly schedule, as the service reports and takes it.
  // Weekdays are 0 (Sunday) to 6 (Saturday); hours 0..23, minutes 0..59.
  struct ScheduleRow {
    int on_weekday = 0;
    int on_hour = 0;
    int on_minute = 0;
    bool on_active = false;
    int off_weekday = 0;
    int off_hour = 0;
    int off_minute = 0;
    bool off_only = false;
    bool off_active = false;

    bool operator==(const ScheduleRow&) const = default;
  };

  // One item of a poll: an element of Words.h's `element` names, and for
  // "schedules" the content asked for ("" or kRecentContent).
  struct PollItem {
    const char* element;
    const char* content = "";
  };

  // "<poll><a/><b content="..."/></poll>", the items in their order.
  static std::string Poll(const std::vector<PollItem>& items);
  static std::string Poll(std::initializer_list<PollItem> items) { return Poll(std::vector<PollItem>(items)); }

  // "<poll><current_status/><shutdown/><selftest/></poll>"
  static std::string PollStatus();
  // "<poll><current_status/><shutdown/></poll>": what a window or the tray
  // polls every second or so.
  static std::string PollStatusAndShutdown();
  static std::string PollRatings();
  static std::string PollStatistics();
  static std::string PollNotification();
  static std::string PollSelftest();
  // recent: the next due events instead of the weekly table.
  static std::string PollSchedules(bool recent);

  static std::string PushSelftest();
  static std::string PushAlarmMute();
  static std::string PushShutdownAbort();
  // Asks the service to wait one more hold period before the shutdown goes on.
  static std::string PushShutdownHold();
  // The wall clock was set.
  static std::string PushTimeChange();
  // A runtime method and, when minutes >= 0, the time that goes with it.
  static std::string PushRuntimeMethod(RuntimeMethod method, int minutes);
  static std::string PushHibernate(bool enable);
  // The alarm mode; a quiet period (whole hours) only with kOffSome.
  static std::string PushAlarm(AlarmType type);
  static std::string PushAlarmQuietPeriod(int from_hour, int to_hour);
  static std::string PushSound(bool on);
  static std::string PushSensitivity(Sensitivity sensitivity);
  static std::string PushTransferVoltages(int lowest, int highest);
  // "<push><schedules><schedule>...</schedule></schedules></push>": replaces
  // the service's row of the row's on weekday.
  static std::string PushScheduleRow(const ScheduleRow& row);
  // The "schedule" element of a row: its nine fields in the order of the
  // poll reply.
  static std::string ScheduleRowElement(const ScheduleRow& row);

  // "sunday" .. "saturday"; "" outside 0..6.
  static const char* WeekdayName(int weekday);
};

}  // namespace veltrix::kelvo::protocol
