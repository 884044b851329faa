/*
 * Builds the request text sent to the service. Poll requests list the empty sections whose
 * contents should come back. Push requests wrap one change in a push element. Bodies are assembled
 * from nested Element calls, with the word each enum value maps to written inline.
 */
#include "tools/kelvoctl/RequestBuilder.h"

namespace veltrix::kelvo::ctl {

namespace {

std::string Push(const std::string& body) { return "<push>" + body + "</push>"; }
// Text goes in as given, with no escaping, so it must already be valid element content.
std::string Element(const char* name, const std::string& text) {
  return std::string("<") + name + ">" + text + "</" + name + ">";
}

const char* YesNo(bool value) { return value ? "yes" : "no"; }

}  // namespace

// Asks for the three sections that ReplyFormatter::Status reads.
std::string RequestBuilder::PollStatus() { return "<poll><current_status/><shutdown/><selftest/></poll>"; }
std::string RequestBuilder::PollRatings() { return "<poll><specification/></poll>"; }
std::string RequestBuilder::PollStatistics() { return "<poll><statistics/></poll>"; }
std::string RequestBuilder::PollSchedules(bool recent) {
  // The recent form carries a content attribute; the formatter's tests answer it with a recent
  // element instead of schedule rows.
  return recent ? "<poll><schedules content=\"recent\"/></poll>" : "<poll><schedules/></poll>";
}

std::string RequestBuilder::PushSelftest() { return Push("<selftest/>"); }
std::string RequestBuilder::PushAlarmMute() { return Push("<alarm_mute/>"); }
std::string RequestBuilder::PushShutdownAbort() { return Push("<shutdown><abort/></shutdown>"); }

// The time child is named after the method word. For example, kKeepRun with 6 gives a method
// element holding keep_run, then a time element holding a keep_run element with 6. A negative
// minutes value leaves the time out and sends only the method. Any method but kPreserve is sent as
// keep_run.
std::string RequestBuilder::PushRuntimeMethod(RuntimeMethod method, int minutes) {
  const char* word = method == RuntimeMethod::kPreserve ? "preserve" : "keep_run";
  std::string body = Element("method", word);
  if (minutes >= 0) body += Element("time", Element(word, std::to_string(minutes)));
  return Push(Element("runtime", body));
}

std::string RequestBuilder::PushHibernate(bool enable) {
  return Push(Element("runtime", Element("hibernate", Element("enable", enable ? "yes" : "no"))));
}

std::string RequestBuilder::PushAlarm(AlarmType type) {
  // Any type but kOn and kOff is sent as off_some.
  const char* word = type == AlarmType::kOn ? "on" : type == AlarmType::kOff ? "off" : "off_some";
  return Push(Element("notification", std::string("<alarm type=\"") + word + "\"/>"));
}

// The hours go in unchecked, as the caller gives them.
std::string RequestBuilder::PushAlarmQuietPeriod(int from_hour, int to_hour) {
  return Push(Element("notification", "<alarm type=\"off_some\">" + Element("period", "yes") +
                                          Element("from", std::to_string(from_hour)) +
                                          Element("to", std::to_string(to_hour)) + "</alarm>"));
}

std::string RequestBuilder::PushSound(bool on) { return Push(Element("notification", Element("sound", on ? "on" : "off"))); }

std::string RequestBuilder::PushSensitivity(Sensitivity sensitivity) {
  // Any sensitivity but kLow and kMedium is sent as high.
  const char* word = sensitivity == Sensitivity::kLow ? "low" : sensitivity == Sensitivity::kMedium ? "medium" : "high";
  return Push(Element("voltage_sensitivity", word));
}

std::string RequestBuilder::PushTransferVoltages(int lowest, int highest) {
  return Push(Element("voltage_adjust",
                      Element("lowest", std::to_string(lowest)) + Element("highest", std::to_string(highest))));
}

std::string RequestBuilder::PushScheduleRow(const ScheduleRow& row) {
  return Push(Element("schedules", ScheduleRowElement(row)));
}

// Fields go in a fixed order: the on fields, then the off fields, then the three flags. Numbers
// are not zero-padded, and flags become yes or no.
std::string RequestBuilder::ScheduleRowElement(const ScheduleRow& row) {
  return Element("schedule", Element("on_weekday", WeekdayName(row.on_weekday)) +
                                 Element("on_hour", std::to_string(row.on_hour)) +
                                 Element("on_minute", std::to_string(row.on_minute)) +
                                 Element("off_weekday", WeekdayName(row.off_weekday)) +
                                 Element("off_hour", std::to_string(row.off_hour)) +
                                 Element("off_minute", std::to_string(row.off_minute)) +
                                 Element("off_only", YesNo(row.off_only)) +
                                 Element("off_active", YesNo(row.off_active)) +
                                 Element("on_active", YesNo(row.on_active)));
}

// Index 0 is sunday; outside 0..6 the name is empty.
const char* RequestBuilder::WeekdayName(int weekday) {
  static const char* const kNames[] = {"sunday", "monday", "tuesday", "wednesday", "thursday", "friday", "saturday"};
  return weekday >= 0 && weekday < 7 ? kNames[weekday] : "";
}

}  // namespace veltrix::kelvo::ctl
