/*
 * Checks every request builder against the exact string the service format expects, and also
 * parses each result with pugixml to confirm it is well-formed XML. Built documents and their
 * expected texts sit in one table, so both branches of each choice appear: recent or not, minutes
 * given or -1, hibernate on and off, each alarm type and sensitivity, and an empty poll.
 */
#include "protocol/RequestBuilder.h"

#include <gtest/gtest.h>

#include <pugixml.hpp>

namespace veltrix::kelvo::protocol {
namespace {

using R = RequestBuilder;

// One table row: the builder's output, computed when the table is initialised, and the literal it
// must equal byte for byte.
struct Case {
  std::string built;
  std::string expected;
};

TEST(RequestBuilderTest, BuildsExactDocuments) {
  // The explicit three-item Poll checks that items keep the caller's order and that two schedules
  // items with different content stay separate. ScheduleRow cases use aggregate initialisation in
  // declaration order, so {6, 7, 5, true, ...} sets on_weekday 6, on_hour 7, on_minute 5 and
  // on_active true, which is why on_active's yes appears last in the expected text.
  const Case cases[] = {
      {R::PollStatus(), "<poll><current_status/><shutdown/><selftest/></poll>"},
      {R::PollRatings(), "<poll><specification/></poll>"},
      {R::PollStatistics(), "<poll><statistics/></poll>"},
      {R::PollSchedules(false), "<poll><schedules/></poll>"},
      {R::PollSchedules(true), "<poll><schedules content=\"recent\"/></poll>"},
      {R::PollStatusAndShutdown(), "<poll><current_status/><shutdown/></poll>"},
      {R::PollNotification(), "<poll><notification/></poll>"},
      {R::PollSelftest(), "<poll><selftest/></poll>"},
      {R::Poll({}), "<poll></poll>"},
      {R::Poll({{element::kNotification}, {element::kSchedules}, {element::kSchedules, kRecentContent}}),
       "<poll><notification/><schedules/><schedules content=\"recent\"/></poll>"},
      {R::PushShutdownHold(), "<push><shutdown><hold_moment/></shutdown></push>"},
      {R::PushTimeChange(), "<push><time_change/></push>"},
      {R::PushAlarm(R::AlarmType::kOffSome), "<push><notification><alarm type=\"off_some\"/></notification></push>"},
      {R::PushSound(true), "<push><notification><sound>on</sound></notification></push>"},
      {R::PushSelftest(), "<push><selftest/></push>"},
      {R::PushAlarmMute(), "<push><alarm_mute/></push>"},
      {R::PushShutdownAbort(), "<push><shutdown><abort/></shutdown></push>"},
      {R::PushRuntimeMethod(R::RuntimeMethod::kPreserve, 5),
       "<push><runtime><method>preserve</method><time><preserve>5</preserve></time></runtime></push>"},
      {R::PushRuntimeMethod(R::RuntimeMethod::kKeepRun, 8),
       "<push><runtime><method>keep_run</method><time><keep_run>8</keep_run></time></runtime></push>"},
      {R::PushRuntimeMethod(R::RuntimeMethod::kKeepRun, -1),
       "<push><runtime><method>keep_run</method></runtime></push>"},
      {R::PushHibernate(true), "<push><runtime><hibernate><enable>yes</enable></hibernate></runtime></push>"},
      {R::PushHibernate(false), "<push><runtime><hibernate><enable>no</enable></hibernate></runtime></push>"},
      {R::PushAlarm(R::AlarmType::kOn), "<push><notification><alarm type=\"on\"/></notification></push>"},
      {R::PushAlarm(R::AlarmType::kOff), "<push><notification><alarm type=\"off\"/></notification></push>"},
      {R::PushAlarmQuietPeriod(18, 8),
       "<push><notification><alarm type=\"off_some\"><period>yes</period><from>18</from><to>8</to></alarm>"
       "</notification></push>"},
      {R::PushSound(false), "<push><notification><sound>off</sound></notification></push>"},
      {R::PushSensitivity(R::Sensitivity::kLow), "<push><voltage_sensitivity>low</voltage_sensitivity></push>"},
      {R::PushSensitivity(R::Sensitivity::kMedium), "<push><voltage_sensitivity>medium</voltage_sensitivity></push>"},
      {R::PushSensitivity(R::Sensitivity::kHigh), "<push><voltage_sensitivity>high</voltage_sensitivity></push>"},
      {R::PushTransferVoltages(170, 280),
       "<push><voltage_adjust><lowest>170</lowest><highest>280</highest></voltage_adjust></push>"},
      {R::PushScheduleRow(R::ScheduleRow{6, 7, 5, true, 6, 23, 59, false, true}),
       "<push><schedules><schedule><on_weekday>saturday</on_weekday><on_hour>7</on_hour><on_minute>5</on_minute>"
       "<off_weekday>saturday</off_weekday><off_hour>23</off_hour><off_minute>59</off_minute>"
       "<off_only>no</off_only><off_active>yes</off_active><on_active>yes</on_active></schedule></schedules></push>"},
      {R::PushScheduleRow(R::ScheduleRow{0, 9, 0, false, 0, 0, 0, true, false}),
       "<push><schedules><schedule><on_weekday>sunday</on_weekday><on_hour>9</on_hour><on_minute>0</on_minute>"
       "<off_weekday>sunday</off_weekday><off_hour>0</off_hour><off_minute>0</off_minute>"
       "<off_only>yes</off_only><off_active>no</off_active><on_active>no</on_active></schedule></schedules></push>"},
  };
  // EXPECT rather than ASSERT lets every mismatching case in the table be reported in one run.
  for (const Case& c : cases) {
    // Exact string comparison: whitespace, attribute quoting and element order all have to match.
    EXPECT_EQ(c.built, c.expected);
    // Every document is well-formed, so the service will answer it.
    pugi::xml_document document;
    // load_string returns a parse result that converts to true only on success; streaming c.built
    // names the failing document in the report.
    EXPECT_TRUE(document.load_string(c.built.c_str())) << c.built;
  }
}

}  // namespace
}  // namespace veltrix::kelvo::protocol
