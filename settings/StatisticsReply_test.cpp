/*
 * Tests StatisticsReply inside a fresh pugixml document per test whose root element is "poll". The
 * time zone starts as "UTC0" through a ScopedTimeZone member and is changed per case through
 * SetZone. Expectations compare child names in order and, where the whole shape matters, the
 * unindented XML text.
 */
#include "settings/StatisticsReply.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "settings/testing/ScopedTimeZone.h"

namespace veltrix::kelvo::daemon {
namespace {

// format_raw prints without indentation or newlines, so the expected text can be written on one
// logical line.
std::string Raw(pugi::xml_node node) {
  std::ostringstream out;
  node.print(out, "", pugi::format_raw);
  return out.str();
}

// Keeps order and duplicates, so comparisons check both the sequence and the number of children.
std::vector<std::string> ChildNames(pugi::xml_node node) {
  std::vector<std::string> names;
  for (pugi::xml_node child : node.children()) names.push_back(child.name());
  return names;
}

class StatisticsReplyTest : public ::testing::Test {
 protected:
  // A member initializer, so the zone is set before SetUp and before any formatting.
  ScopedTimeZone zone_{"UTC0"};
  void SetUp() override {
    poll_ = document_.append_child("poll");
  }
  void SetZone(const char* zone) { zone_.Set(zone); }

  pugi::xml_document document_;
  pugi::xml_node poll_;

};

TEST_F(StatisticsReplyTest, EventDateIsLocalWithoutLeadingZeros) {
  // In a POSIX TZ string the offset is what is added to local time to reach UTC, so "XXX-2" is two
  // hours ahead: 7200 s earlier gives the same 09:05:02. "XXX+10" is ten hours behind, turning
  // 09:05:02 UTC into 23:05:02 the day before.
  struct Case {
    const char* zone;
    std::int64_t time;
    const char* text;
  } cases[] = {
      {"UTC0", 1299488702, "2011/3/7 9:5:2"},
      {"XXX-2", 1299481502, "2011/3/7 9:5:2"},  // 07:05:02 UTC
      {"XXX+10", 1299488702, "2011/3/6 23:5:2"},
      {"UTC0", 1710547200, "2024/3/16 0:0:0"},
      {"UTC0", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.zone) + " " + std::to_string(c.time));
    SetZone(c.zone);
    // Works after each zone change only because FormatEventDate calls tzset.
    EXPECT_EQ(StatisticsReply::FormatEventDate(c.time), c.text);
  }
}

TEST_F(StatisticsReplyTest, WithoutAnyProblemTheDateAndPeriodStayEmpty) {
  // Value-initialized, so every period's totals are zero.
  EventHistory::Totals totals{};
  // A default LastEvent is expected to print its code as "0" and leave the date empty.
  pugi::xml_node statistics = StatisticsReply::AppendStatistics(poll_, totals, LastEvent{});
  EXPECT_EQ(statistics.parent(), poll_);
  EXPECT_EQ(ChildNames(statistics),
            (std::vector<std::string>{"last_event_id", "last_event_date", "display_period", "record", "record",
                                      "record", "record"}));
  EXPECT_STREQ(statistics.child("last_event_id").text().get(), "0");
  EXPECT_TRUE(statistics.child("last_event_date").first_child().empty());
  // first_child being empty means no text node was added, not merely empty text.
  EXPECT_TRUE(statistics.child("display_period").first_child().empty());
  // Only the first record is compared as text; the other three have the same shape.
  EXPECT_EQ(Raw(statistics.child("record")),
            "<record week=\"0\"><power_lost><times>0</times><during>0</during></power_lost>"
            "<under_voltage><times>0</times><during>0</during></under_voltage>"
            "<over_voltage><times>0</times><during>0</during></over_voltage>"
            "<input_freq_fail><times>0</times><during>0</during></input_freq_fail>"
            "<invert_total><times>0</times><during>0</during></invert_total>"
            "<boost_voltage><times>0</times><during>0</during></boost_voltage>"
            "<buck_voltage><times>0</times><during>0</during></buck_voltage>"
            "<avr_total><times>0</times><during>0</during></avr_total></record>");
}

TEST_F(StatisticsReplyTest, RecordsCarryEachCodeAndTheTwoSums) {
  // Code c in period k: count 10 * k + c, seconds 1000 * k + 100 * c.
  EventHistory::Totals totals{};
  for (int k = 0; k < 4; ++k) {
    // Each code and period gets distinct values; for period 1, invert_total should give times
    // 11+12+13+16 = 52 and during 1100+1200+1300+1600 = 5200.
    for (int c = 1; c <= 6; ++c) totals[k][c] = {10 * k + c, 1000 * k + 100 * c};
  }
  LastEvent last;
  last.event = 3;
  last.time = 1299488702;
  pugi::xml_node statistics = StatisticsReply::AppendStatistics(poll_, totals, last);
  EXPECT_STREQ(statistics.child("last_event_id").text().get(), "3");
  EXPECT_STREQ(statistics.child("last_event_date").text().get(), "2011/3/7 9:5:2");

  struct Item {
    const char* name;
    int codes[4];  // 0 ends the list
  } items[] = {
      {"power_lost", {1}},     {"under_voltage", {2}},  {"over_voltage", {3}},
      {"input_freq_fail", {6}}, {"invert_total", {1, 2, 3, 6}}, {"boost_voltage", {4}},
      {"buck_voltage", {5}},   {"avr_total", {4, 5}},
  };
  int k = 0;
  // Records must appear in document order with week matching their position.
  for (pugi::xml_node record : statistics.children("record")) {
    SCOPED_TRACE("week " + std::to_string(k));
    EXPECT_EQ(record.attribute("week").as_int(-1), k);
    std::vector<std::string> expected_names;
    for (const Item& item : items) expected_names.push_back(item.name);
    EXPECT_EQ(ChildNames(record), expected_names);
    for (const Item& item : items) {
      long long times = 0, during = 0;
      for (int code : item.codes) {
        // The unused slots of the fixed array are 0, which marks the end of the list.
        if (code == 0) break;
        times += 10 * k + code;
        during += 1000 * k + 100 * code;
      }
      pugi::xml_node element = record.child(item.name);
      EXPECT_EQ(ChildNames(element), (std::vector<std::string>{"times", "during"})) << item.name;
      EXPECT_EQ(element.child("times").text().as_llong(), times) << item.name;
      EXPECT_EQ(element.child("during").text().as_llong(), during) << item.name;
    }
    ++k;
  }
  // Exactly four records, one per period of the totals.
  EXPECT_EQ(k, 4);
}

TEST_F(StatisticsReplyTest, SumsDoNotWrap) {
  EventHistory::Totals totals{};
  const std::int32_t max = std::numeric_limits<std::int32_t>::max();
  // The int32 maximum plus 1 from code 5 becomes 2147483648, a value a 32-bit sum could not hold.
  totals[2][4] = {max, max};
  totals[2][5] = {1, 1};
  pugi::xml_node statistics = StatisticsReply::AppendStatistics(poll_, totals, LastEvent{});
  pugi::xml_node avr = statistics.find_child_by_attribute("record", "week", "2").child("avr_total");
  EXPECT_STREQ(avr.child("times").text().get(), "2147483648");
  EXPECT_STREQ(avr.child("during").text().get(), "2147483648");
}

TEST_F(StatisticsReplyTest, WattHourHoldsTheTotalsInOrder) {
  // An existing child shows that watt_hour is appended after the status's other content.
  pugi::xml_node status = poll_.append_child("current_status");
  status.append_child("comm_lost").text().set("no");
  // The expected text shows the five initializer values appearing as week, month, year, day, then
  // hour.
  StatisticsReply::AppendWattHour(status, EnergyHistory::Totals{12, 345, 6789, 5, 2});
  EXPECT_EQ(Raw(status),
            "<current_status><comm_lost>no</comm_lost><watt_hour><period_week>12</period_week>"
            "<period_month>345</period_month><period_year>6789</period_year><period_day>5</period_day>"
            "<period_hour>2</period_hour></watt_hour></current_status>");
}

}  // namespace
}  // namespace veltrix::kelvo::daemon
