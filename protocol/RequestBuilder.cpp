/*
 * Composes poll and push request documents as plain strings from the words of Words.h. Each
 * document is built by nesting a few local tag helpers, with the push or poll element outermost,
 * so every method reads inside out. Enums and bools become words through Word and YesNoWord,
 * numbers become decimal text, and nothing is escaped or range-checked.
 */
#include "protocol/RequestBuilder.h"

namespace veltrix::kelvo::protocol {

namespace {

// An empty text still gives an open and a close tag, never a self-closing one, so Poll({}) yields
// "<poll></poll>".
std::string Element(const char* name, const std::string& text) {
  return std::string("<") + name + ">" + text + "</" + name + ">";
}
std::string Empty(const char* name) { return std::string("<") + name + "/>"; }
std::string Push(const std::string& body) { return Element(element::kPush, body); }

}  // namespace

std::string RequestBuilder::Poll(const std::vector<PollItem>& items) {
  std::string body;
  for (const PollItem& item : items) {
    // An empty content, the PollItem default, writes a bare self-closing element; content is
    // dereferenced here, so it must never be null.
    if (*item.content == '\0') {
      body += Empty(item.element);
    } else {
      // Any other content becomes the content attribute, e.g. {kSchedules, kRecentContent} gives
      // <schedules content="recent"/>.
      body += std::string("<") + item.element + " " + attribute::kContent + "=\"" + item.content + "\"/>";
    }
  }
  return Element(element::kPoll, body);
}

std::string RequestBuilder::PollStatus() {
  return Poll({{element::kCurrentStatus}, {element::kShutdown}, {element::kSelftest}});
}
std::string RequestBuilder::PollStatusAndShutdown() { return Poll({{element::kCurrentStatus}, {element::kShutdown}}); }
std::string RequestBuilder::PollRatings() { return Poll({{element::kSpecification}}); }
std::string RequestBuilder::PollStatistics() { return Poll({{element::kStatistics}}); }
std::string RequestBuilder::PollNotification() { return Poll({{element::kNotification}}); }
std::string RequestBuilder::PollSelftest() { return Poll({{element::kSelftest}}); }
std::string RequestBuilder::PollSchedules(bool recent) {
  // false passes "", which takes the bare-element branch of Poll and gives <schedules/>.
  return Poll({{element::kSchedules, recent ? kRecentContent : ""}});
}

std::string RequestBuilder::PushSelftest() { return Push(Empty(element::kSelftest)); }
std::string RequestBuilder::PushAlarmMute() { return Push(Empty(element::kAlarmMute)); }
std::string RequestBuilder::PushShutdownAbort() { return Push(Element(element::kShutdown, Empty(element::kAbort))); }
std::string RequestBuilder::PushShutdownHold() {
  return Push(Element(element::kShutdown, Empty(element::kHoldMoment)));
}
std::string RequestBuilder::PushTimeChange() { return Push(Empty(element::kTimeChange)); }

std::string RequestBuilder::PushRuntimeMethod(RuntimeMethod method, int minutes) {
  const char* word = Word(method);
  std::string body = Element(element::kMethod, word);
  // The value sits in an element named by the method word, so kPreserve with 5 gives
  // <time><preserve>5</preserve></time>; minutes of -1 or below leave the time element out.
  if (minutes >= 0) body += Element(element::kTime, Element(word, std::to_string(minutes)));
  return Push(Element(element::kRuntime, body));
}

std::string RequestBuilder::PushHibernate(bool enable) {
  return Push(Element(element::kRuntime, Element(element::kHibernate, Element(element::kEnable, YesNoWord(enable)))));
}

std::string RequestBuilder::PushAlarm(AlarmType type) {
  // The type is an attribute of a self-closing alarm element, not element text.
  return Push(Element(element::kNotification,
                      std::string("<") + element::kAlarm + " " + attribute::kType + "=\"" + Word(type) + "\"/>"));
}

std::string RequestBuilder::PushAlarmQuietPeriod(int from_hour, int to_hour) {
  // Here the alarm element stays open to hold period, from and to; the hours go out unchecked, so
  // (18, 8) writes <from>18</from><to>8</to>.
  return Push(Element(element::kNotification,
                      std::string("<") + element::kAlarm + " " + attribute::kType + "=\"" + Word(AlarmType::kOffSome) +
                          "\">" + Element(element::kPeriod, YesNoWord(true)) +
                          Element(element::kFrom, std::to_string(from_hour)) +
                          Element(element::kTo, std::to_string(to_hour)) + "</" + element::kAlarm + ">"));
}

std::string RequestBuilder::PushSound(bool on) {
  // true picks "on", not the "yes" of YesNoWord.
  return Push(Element(element::kNotification, Element(element::kSound, Word(on ? OnOff::kOn : OnOff::kOff))));
}

std::string RequestBuilder::PushSensitivity(Sensitivity sensitivity) {
  return Push(Element(element::kVoltageSensitivity, Word(sensitivity)));
}

std::string RequestBuilder::PushTransferVoltages(int lowest, int highest) {
  return Push(Element(element::kVoltageAdjust, Element(element::kLowest, std::to_string(lowest)) +
                                                   Element(element::kHighest, std::to_string(highest))));
}

std::string RequestBuilder::PushScheduleRow(const ScheduleRow& row) {
  return Push(Element(element::kSchedules, ScheduleRowElement(row)));
}

std::string RequestBuilder::ScheduleRowElement(const ScheduleRow& row) {
  // The children follow the reply's order, not the struct's: on_active is declared fourth but
  // written last.
  return Element(element::kSchedule, Element(element::kOnWeekday, WeekdayName(row.on_weekday)) +
                                         Element(element::kOnHour, std::to_string(row.on_hour)) +
                                         Element(element::kOnMinute, std::to_string(row.on_minute)) +
                                         Element(element::kOffWeekday, WeekdayName(row.off_weekday)) +
                                         Element(element::kOffHour, std::to_string(row.off_hour)) +
                                         Element(element::kOffMinute, std::to_string(row.off_minute)) +
                                         Element(element::kOffOnly, YesNoWord(row.off_only)) +
                                         Element(element::kOffActive, YesNoWord(row.off_active)) +
                                         Element(element::kOnActive, YesNoWord(row.on_active)));
}

// Word gives "" for any index outside the seven words, so 6 gives "saturday" and 7 gives "".
const char* RequestBuilder::WeekdayName(int weekday) { return Word(static_cast<Weekday>(weekday)); }

}  // namespace veltrix::kelvo::protocol
