/*
 * Checks ReplyFormatter against hand-written poll replies. Each test builds the reply text,
 * sometimes through a small lambda or helper, runs one formatter and matches whole output lines,
 * most with a label padded to an 18-character column. HasSubstr checks pin a line's text but not
 * its place in the output. The EXPECT_EQ checks pin the full output and its line order. Tables of
 * cases drive the countdown, self-test, hibernation and rejection rules.
 */
#include "tools/kelvoctl/ReplyFormatter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace veltrix::kelvo::ctl {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// A UPS with load reporting on battery during a shutdown warning, in the
// service's element order.
const char kOnBattery[] =
    "<poll><current_status><comm_lost>no</comm_lost><load_level>45</load_level><over_load>no</over_load>"
    "<watt_hour><period_week>1200</period_week><period_month>5000</period_month><period_year>60000</period_year>"
    "</watt_hour><alarm_silence>no</alarm_silence><power_supplied>battery</power_supplied>"
    "<voltage_condition>zero</voltage_condition><battery_capacity>87</battery_capacity>"
    "<battery_situation>discharging</battery_situation><input_voltage>0</input_voltage>"
    "<output_voltage>230</output_voltage><remain_runtime>1234</remain_runtime><time_to_shutdown>45</time_to_shutdown>"
    "<battery_testing>no</battery_testing><config_change_count>3</config_change_count>"
    "<device_change_count>1</device_change_count><battery_low>no</battery_low><runtime_low>no</runtime_low>"
    "</current_status><shutdown><state>warn</state><delay>25</delay><method>off</method><reason>burnout</reason>"
    "</shutdown></poll>";

// Uses the full on-battery reply, so every line that has a value in it can be checked.
TEST(ReplyFormatterTest, StatusShowsEveryReadableLine) {
  auto text = ReplyFormatter::Status(kOnBattery);
  ASSERT_TRUE(text);
  EXPECT_THAT(*text, HasSubstr("Power source:     Battery\n"));
  EXPECT_THAT(*text, HasSubstr("Condition:        Power outage\n"));
  EXPECT_THAT(*text, HasSubstr("Battery:          87 %, Discharging\n"));
  // 1234 s is shown with its split: 20 min is 1200 s, leaving 34 s.
  EXPECT_THAT(*text, HasSubstr("Runtime:          1234 s (20 min 34 s)\n"));
  EXPECT_THAT(*text, HasSubstr("Load:             45 %\n"));
  EXPECT_THAT(*text, HasSubstr("Input voltage:    0 V\n"));
  EXPECT_THAT(*text, HasSubstr("Output voltage:   230 V\n"));
  // 25 comes from the shutdown delay, not from time_to_shutdown (45), because in the warn state
  // the warning's own delay is the countdown shown.
  EXPECT_THAT(*text, HasSubstr("Time to shutdown: 25 s\n"));
  EXPECT_THAT(*text, HasSubstr("Alarm:            may sound\n"));
  // The three watt_hour children are joined into one line in week, month, year order.
  EXPECT_THAT(*text, HasSubstr("Energy:           week 1200 Wh, month 5000 Wh, year 60000 Wh\n"));
  // Each part of the line comes from a shutdown child: state warn gives "warning", method off
  // gives "power off" and reason burnout gives the bracketed cause.
  EXPECT_THAT(*text, HasSubstr("Shutdown:         warning, then power off (power outage)\n"));
}

// The low and overload flags add a suffix to the value's own line rather than a line of their own.
TEST(ReplyFormatterTest, StatusMarksLowAndOverloadAndHold) {
  const char reply[] =
      "<poll><current_status><comm_lost>no</comm_lost><load_level>112</load_level><over_load>yes</over_load>"
      "<power_supplied>battery</power_supplied><battery_capacity>9</battery_capacity>"
      "<battery_situation>discharging</battery_situation><remain_runtime>40</remain_runtime>"
      "<battery_low>yes</battery_low><runtime_low>yes</runtime_low></current_status>"
      "<shutdown><state>hold</state><delay>0</delay><method>hibernate</method><reason>urgent</reason></shutdown></poll>";
  auto text = ReplyFormatter::Status(reply);
  ASSERT_TRUE(text);
  EXPECT_THAT(*text, HasSubstr("Battery:          9 %, Discharging, low\n"));
  // 40 s gets no minute split, while 60 s in the countdown test gets "(1 min 0 s)", so no split is
  // shown here below a minute.
  EXPECT_THAT(*text, HasSubstr("Runtime:          40 s, low\n"));
  EXPECT_THAT(*text, HasSubstr("Load:             112 %, OVERLOAD\n"));
  // The hold state reads as saving documents, and the hibernate method and urgent reason give the
  // rest of the line.
  EXPECT_THAT(*text, HasSubstr("Shutdown:         saving documents, then hibernate (battery critical)\n"));
  // Elements the service left out show as unknown, not as zero.
  EXPECT_THAT(*text, HasSubstr("Input voltage:    -\n"));
}

TEST(ReplyFormatterTest, StatusWithoutUpsOrCommunication) {
  // A UPS without load reporting: no load line, no energy line.
  auto utility = ReplyFormatter::Status(
      "<poll><current_status><comm_lost>no</comm_lost><power_supplied>utility</power_supplied></current_status>"
      "<shutdown><state>none</state></shutdown></poll>");
  ASSERT_TRUE(utility);
  EXPECT_THAT(*utility, Not(HasSubstr("Load:")));
  EXPECT_THAT(*utility, Not(HasSubstr("Energy:")));
  EXPECT_THAT(*utility, HasSubstr("Shutdown:         none\n"));

  // With no current_status element at all, the output is exactly the UPS and Shutdown lines.
  EXPECT_EQ(*ReplyFormatter::Status("<poll><shutdown><state>none</state></shutdown></poll>"),
            "UPS:              not connected\nShutdown:         none\n");
  // A lost link hides every reading but still shows the shutdown, and the warning's delay of 30
  // follows it as the last line.
  EXPECT_EQ(*ReplyFormatter::Status("<poll><current_status><comm_lost>yes</comm_lost></current_status>"
                                    "<shutdown><state>warn</state><delay>30</delay><method>off</method>"
                                    "<reason>comm_lost</reason></shutdown></poll>"),
            "UPS:              communication lost\nShutdown:         warning, then power off (communication lost)\n"
            "Time to shutdown: 30 s\n");
}

// Feeds four source and state pairs and requires at most one of the two countdown labels, and the
// right one. On battery with no shutdown it is the wait before the warning, while warning it is
// the warning delay, and on utility or while holding there is none.
TEST(ReplyFormatterTest, OneCountdownAtATimeAndOnlyWhileItMeansSomething) {
  // The service's own time to shutdown is the wait before the warning; during
  // the warning it has run out while the warning's own delay counts down.
  auto status = [](const char* source, const char* state) {
    // time_to_shutdown is 60 only while the state is none and 0 otherwise, like a wait that has
    // run out once the warning starts; the delay is fixed at 12.
    return std::string("<poll><current_status><comm_lost>no</comm_lost><power_supplied>") + source +
           "</power_supplied><time_to_shutdown>" + (std::string(state) == "none" ? "60" : "0") +
           "</time_to_shutdown></current_status><shutdown><state>" + state +
           "</state><delay>12</delay><method>hibernate</method><reason>burnout</reason></shutdown></poll>";
  };
  struct Case {
    const char* source;
    const char* state;
    const char* shown;  // the countdown line, or "" for none
  } cases[] = {
      {"utility", "none", ""},
      {"battery", "none", "Warning in:       60 s (1 min 0 s)\n"},
      {"battery", "warn", "Time to shutdown: 12 s\n"},
      {"battery", "hold", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.source) + " " + c.state);
    const std::string text = *ReplyFormatter::Status(status(c.source, c.state));
    // Both labels are counted, so a text showing two countdowns at once fails as well as one
    // showing the wrong one.
    int countdowns = 0;
    for (const char* label : {"Time to shutdown:", "Warning in:"}) {
      if (text.find(label) != std::string::npos) ++countdowns;
    }
    EXPECT_EQ(countdowns, *c.shown == '\0' ? 0 : 1) << text;
    if (*c.shown != '\0') {
      EXPECT_THAT(text, HasSubstr(c.shown));
    }
    // No line may end in "0 s", so the spent time_to_shutdown of 0 is never printed; "(1 min 0 s)"
    // passes because it ends with a bracket.
    EXPECT_THAT(text, Not(HasSubstr("0 s\n")));
  }
}

TEST(ReplyFormatterTest, StatusShowsTheSelfTestAndAFailedShutdown) {
  // battery_testing is set apart from the selftest element; the last case shows that yes there
  // reads as running even when the state is done.
  struct Case {
    const char* selftest;
    const char* testing;
    const char* line;
  } cases[] = {
      {"<state>done</state><date>2026/12/14</date><result>success</result>", "no",
       "Self-test:        last on 2026/12/14: passed\n"},
      {"<state>done</state><date>never</date><result>unknown</result>", "no", "Self-test:        never run\n"},
      {"<state>refuse</state><date>2026/3/7</date><result>failure</result>", "no",
       "Self-test:        refused by the UPS; last on 2026/3/7: failed\n"},
      {"<state>process</state><date/><result>unknown</result>", "no", "Self-test:        running\n"},
      {"<state>done</state><date/><result>unknown</result>", "yes", "Self-test:        running\n"},
  };
  // Every case also carries failed set to off, so the failed-shutdown line must appear whatever
  // the self-test shows.
  for (const Case& c : cases) {
    const std::string reply = std::string("<poll><current_status><comm_lost>no</comm_lost><battery_testing>") +
                              c.testing + "</battery_testing></current_status><shutdown><state>none</state>"
                              "<failed>off</failed></shutdown><selftest>" + c.selftest + "</selftest></poll>";
    const std::string text = *ReplyFormatter::Status(reply);
    EXPECT_THAT(text, HasSubstr(c.line));
    EXPECT_THAT(text, HasSubstr("Last shutdown:    FAILED: the system refused to power off; monitoring goes on\n"));
  }
}

// Only the hibernate children vary. The shutdown line takes 6 from the time child named like the
// chosen method, keep_run, and ignores preserve's 5.
TEST(ReplyFormatterTest, RuntimeSaysWhatTheEndOfAShutdownDoes) {
  auto reply = [](const char* support, const char* enable, const char* allowed, const char* action) {
    return std::string("<poll><runtime><method>keep_run</method><time><preserve>5</preserve><keep_run>6</keep_run>"
                       "</time><hibernate><support>") + support + "</support><enable>" + enable + "</enable><allowed>" +
           allowed + "</allowed><action>" + action + "</action></hibernate></runtime></poll>";
  };
  struct Case {
    std::string reply;
    const char* hibernation;
    const char* action;
  } cases[] = {
      {reply("yes", "yes", "yes", "hibernate"), "chosen", "hibernate"},
      {reply("yes", "yes", "no", "off"), "chosen, not possible now", "power off"},
      {reply("yes", "no", "yes", "off"), "not chosen", "power off"},
      {reply("no", "no", "no", "off"), "not supported by this computer", "power off"},
  };
  // The four combinations of support, enable and allowed give four hibernation phrasings, and the
  // last line follows the action.
  for (const Case& c : cases) {
    const std::string text = *ReplyFormatter::Runtime(c.reply);
    EXPECT_EQ(text, std::string("Shut down:        when 6 min of runtime remain\nHibernation:      ") + c.hibernation +
                        "\nAt shutdown:      " + c.action + "\n");
  }
}

// An empty string, a non-poll root, an unclosed document and plain text must each give nullopt
// from all four of these formatters.
TEST(ReplyFormatterTest, RejectsWhatIsNotAPollDocument) {
  for (const char* reply : {"", "<push/>", "<poll><current_status>", "not xml"}) {
    EXPECT_FALSE(ReplyFormatter::Status(reply)) << reply;
    EXPECT_FALSE(ReplyFormatter::Ratings(reply)) << reply;
    EXPECT_FALSE(ReplyFormatter::Statistics(reply)) << reply;
    EXPECT_FALSE(ReplyFormatter::Schedules(reply)) << reply;
  }
}

// Empty elements such as usb_firmware show as "-". Item lists are joined with spaces, while the
// children under sense, available and configurable are listed by name with commas.
TEST(ReplyFormatterTest, RatingsAndCapabilities) {
  const char reply[] =
      "<poll><specification><battery_backup><rating_watt>900</rating_watt><rating_volt>230</rating_volt>"
      "<low_voltage>170</low_voltage><high_voltage>280</high_voltage><voltage_transfer_mode>1</voltage_transfer_mode>"
      "<product>Virtual 1500</product><firmware>1.02</firmware><usb_firmware/><lcd_firmware/>"
      "<serial_number>ABC123</serial_number><range><lo_voltage_adjust><item>160</item><item>170</item>"
      "</lo_voltage_adjust><hi_voltage_adjust><item>270</item><item>280</item></hi_voltage_adjust></range>"
      "<feature><feature_mark>7</feature_mark><sense><power_lost/><battery_status/><load/></sense>"
      "<schedule_mode>off_on</schedule_mode><ups_level>advanced</ups_level><available><selftest/>"
      "<voltage_adjust/></available><configurable><alarm/></configurable></feature></battery_backup>"
      "</specification></poll>";
  auto text = ReplyFormatter::Ratings(reply);
  ASSERT_TRUE(text);
  EXPECT_THAT(*text, HasSubstr("Model:            Virtual 1500\n"));
  EXPECT_THAT(*text, HasSubstr("Serial number:    ABC123\n"));
  EXPECT_THAT(*text, HasSubstr("USB firmware:     -\n"));
  EXPECT_THAT(*text, HasSubstr("Rated power:      900 W\n"));
  // The transfer range comes from low_voltage and high_voltage, not from the adjust choices.
  EXPECT_THAT(*text, HasSubstr("Transfer at:      170 V to 280 V\n"));
  EXPECT_THAT(*text, HasSubstr("Low choices:      160 170\n"));
  EXPECT_THAT(*text, HasSubstr("High choices:     270 280\n"));
  EXPECT_THAT(*text, HasSubstr("Level:            advanced\n"));
  EXPECT_THAT(*text, HasSubstr("Reports:          power_lost, battery_status, load\n"));
  EXPECT_THAT(*text, HasSubstr("Schedule mode:    off_on\n"));
  EXPECT_THAT(*text, HasSubstr("Available:        selftest, voltage_adjust\n"));
  EXPECT_THAT(*text, HasSubstr("Configurable:     alarm\n"));
}

// Builds one statistics record for the period in its week attribute. Only power_lost and
// invert_total get lost_times events, with a during of lost_times times 60 s, so Record(1, 2)
// gives 2 x 120 s; the six other counters are zero.
std::string Record(int week, int lost_times) {
  std::string record = "<record week=\"" + std::to_string(week) + "\">";
  for (const char* name : {"power_lost", "under_voltage", "over_voltage", "input_freq_fail", "invert_total",
                           "boost_voltage", "buck_voltage", "avr_total"}) {
    bool lost = std::string(name) == "power_lost" || std::string(name) == "invert_total";
    record += std::string("<") + name + "><times>" + std::to_string(lost ? lost_times : 0) + "</times><during>" +
              std::to_string(lost ? lost_times * 60 : 0) + "</during></" + name + ">";
  }
  return record + "</record>";
}

// Records arrive as weeks 1, 0, 2, 3, yet the blackout row reads 1, 2, 3, 4 events, because the
// week-0 record fills the first column.
TEST(ReplyFormatterTest, StatisticsPutsEachPeriodInItsColumn) {
  // Records out of order: the attribute, not the position, picks the column.
  std::string reply = "<poll><statistics><last_event_id>1</last_event_id><last_event_date>2011/3/7 9:5:2"
                      "</last_event_date><display_period/>" +
                      Record(1, 2) + Record(0, 1) + Record(2, 3) + Record(3, 4) + "</statistics></poll>";
  auto text = ReplyFormatter::Statistics(reply);
  ASSERT_TRUE(text);
  // last_event_id 1 is named blackout and paired with last_event_date exactly as given.
  EXPECT_THAT(*text, HasSubstr("Last problem:     blackout at 2011/3/7 9:5:2\n"));
  // Columns are fixed width, so the runs of spaces between the cells are part of the expected
  // text.
  EXPECT_THAT(*text, HasSubstr("blackout                1 x 60 s         2 x 120 s         3 x 180 s         4 x 240 s\n"));
  EXPECT_THAT(*text, HasSubstr("under voltage            0 x 0 s           0 x 0 s           0 x 0 s           0 x 0 s\n"));

  // With last_event_id 0 and no records, the last problem reads none.
  auto none = ReplyFormatter::Statistics(
      "<poll><statistics><last_event_id>0</last_event_id><last_event_date/><display_period/></statistics></poll>");
  ASSERT_TRUE(none);
  EXPECT_THAT(*none, HasSubstr("Last problem:     none\n"));
}

// Rows print in reply order, with the off part before the on part. Hours and minutes pad to two
// digits, so 9:0 becomes 09:00 and 22:5 becomes 22:05.
TEST(ReplyFormatterTest, SchedulesTableAndRecent) {
  std::string entry =
      "<schedule><on_weekday>monday</on_weekday><on_hour>9</on_hour><on_minute>0</on_minute>"
      "<off_weekday>monday</off_weekday><off_hour>17</off_hour><off_minute>30</off_minute>"
      "<off_only>no</off_only><off_active>yes</off_active><on_active>no</on_active></schedule>"
      "<schedule><on_weekday>friday</on_weekday><on_hour>9</on_hour><on_minute>0</on_minute>"
      "<off_weekday>friday</off_weekday><off_hour>22</off_hour><off_minute>5</off_minute>"
      "<off_only>yes</off_only><off_active>yes</off_active><on_active>no</on_active></schedule>";
  // The first row's on_active no adds "(inactive)". The second row's off_only yes replaces the on
  // part with "no switch-on".
  EXPECT_EQ(*ReplyFormatter::Schedules("<poll><schedules>" + entry + "</schedules></poll>"),
            "off monday 17:30, on monday 09:00 (inactive)\noff friday 22:05, no switch-on\n");

  // A recent element prints as two labelled lines, next off and then next on, whichever order the
  // days fall in.
  const char recent[] =
      "<poll><schedules><recent><on_weekday>tuesday</on_weekday><on_hour>8</on_hour><on_minute>15</on_minute>"
      "<off_weekday>monday</off_weekday><off_hour>17</off_hour><off_minute>0</off_minute><off_only>no</off_only>"
      "<off_active>yes</off_active><on_active>yes</on_active></recent></schedules></poll>";
  EXPECT_EQ(*ReplyFormatter::Schedules(recent), "Next off:         monday 17:00\nNext on:          tuesday 08:15\n");
  // With both active flags no, both lines read none and the zero times are not shown.
  const char nothing[] =
      "<poll><schedules><recent><on_weekday>sunday</on_weekday><on_hour>0</on_hour><on_minute>0</on_minute>"
      "<off_weekday>sunday</off_weekday><off_hour>0</off_hour><off_minute>0</off_minute><off_only>yes</off_only>"
      "<off_active>no</off_active><on_active>no</on_active></recent></schedules></poll>";
  EXPECT_EQ(*ReplyFormatter::Schedules(nothing), "Next off:         none\nNext on:          none\n");
}

}  // namespace
}  // namespace veltrix::kelvo::ctl
