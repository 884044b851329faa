/*
 * Tests HistoryReply::AppendHistory against real sample and energy tables kept in a temporary
 * folder, with the local zone fixed to UTC so that local hours match UTC hours. Each test fills
 * the tables, builds the element under a "poll" node and splits the texts into fields. The tests
 * cover the day and week shapes, the event overlap and cap rules, the reply size at the widest
 * values, and absent tables.
 */
#include "settings/HistoryReply.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "settings/testing/ScopedTimeZone.h"
#include "settings/testing/TestFolder.h"
#include "utility/Ipc.h"

namespace veltrix::kelvo::daemon {
namespace {

constexpr std::int64_t kHour = 3600;
// 2024-03-16 12:00:00 UTC; row 75.
constexpr std::int64_t kNoon = 1710590400;
constexpr int kRow = 75;

// std::getline yields no field after a trailing ';' and none at all for empty text. That is why
// trimmed trailing fields make the count shorter, and why an empty table gives 0.
std::vector<std::string> Fields(const char* text) {
  std::vector<std::string> fields;
  std::string field;
  std::istringstream in(text);
  while (std::getline(in, field, ';')) fields.push_back(field);
  return fields;
}

class HistoryReplyTest : public ::testing::Test {
 protected:
  HistoryReplyTest() { poll_ = document_.append_child("poll"); }

  pugi::xml_node Build(HistoryReply::Period period, std::int64_t now,
                       const std::vector<EventHistory::Record>& records = {}, HistoryReply::Ongoing ongoing = {}) {
    return HistoryReply::AppendHistory(poll_, period, now, &samples_, &energy_, records, ongoing);
  }

  // Members are built in declaration order, so the zone is set before the tables exist and the
  // folder exists before the tables take its path.
  ScopedTimeZone zone_{"UTC0"};
  TestFolder folder_;
  SampleHistory samples_{folder_.Path() + "/"};
  EnergyHistory energy_{folder_.Path() + "/"};
  pugi::xml_document document_;
  pugi::xml_node poll_;
};

TEST_F(HistoryReplyTest, TheDayHasEveryMinuteAndEveryLocalHourUpToNow) {
  const std::int64_t now = kNoon + 30 * 60 + 15;  // 12:30:15
  // One second past 12:29 falls in the 12:29 minute, field 1438. `now` falls in the last field,
  // 1439.
  samples_.Add({231, 45, 100}, kNoon + 29 * 60 + 1);
  samples_.Add({0, 47, 96}, now);
  samples_.Add({229, 44, 100}, now - 86400);  // 24 hours ago: before the window
  energy_.SetCell(kRow, 11, {kNoon - kHour + 60, 540 * 60, 60});    // complete: 540 Wh
  energy_.SetCell(kRow, 12, {kNoon + 60, 540 * 30, 30});            // in progress: 270 Wh so far
  energy_.SetCell(kRow - 1, 13, {kNoon - 86400 + kHour, 100, 1});   // yesterday 13:00: in the window
  energy_.SetCell(kRow, 10, {kNoon - 7 * 86400 - 2 * kHour, 100, 1});  // that hour a week ago: not today's

  pugi::xml_node history = Build(HistoryReply::Period::kDay, now);
  EXPECT_STREQ(history.attribute("period").value(), "day");
  EXPECT_EQ(history.attribute("now").as_llong(), now);
  // The minute 12:30 minus 1439 minutes.
  EXPECT_EQ(history.attribute("start").as_llong(), kNoon + 30 * 60 - 1439 * 60);
  EXPECT_EQ(history.attribute("step").as_int(), 60);
  std::vector<std::string> minutes = Fields(history.child_value("samples"));
  ASSERT_EQ(minutes.size(), 1440u);
  EXPECT_EQ(minutes[1438], "231 45 100");
  // An input voltage of 0 is written as "0" and not as "-", since only kUnknown gives "-".
  EXPECT_EQ(minutes[1439], "0 47 96");
  EXPECT_EQ(minutes[0], "");

  pugi::xml_node energy = history.child("energy");
  // The local hour 12:00 minus 23 hours, which is yesterday 13:00 and field 0. Fields 21, 22 and
  // 23 are then 10:00, 11:00 and 12:00.
  EXPECT_EQ(energy.attribute("start").as_llong(), kNoon - 23 * kHour);
  EXPECT_EQ(energy.attribute("step").as_int(), 3600);
  std::vector<std::string> hours = Fields(energy.text().get());
  ASSERT_EQ(hours.size(), 24u);
  EXPECT_EQ(hours[0], "100");   // yesterday 13:00
  EXPECT_EQ(hours[21], "");     // 10:00: a week-old run
  EXPECT_EQ(hours[22], "540");  // 11:00
  EXPECT_EQ(hours[23], "270");  // 12:00, so far
}

TEST_F(HistoryReplyTest, TheWeekAveragesTenMinuteSpansOverSevenDays) {
  // `now` floors to kNoon on the 600 s step, so both samples fall in the last span, field 1007.
  const std::int64_t now = kNoon + 5 * 60;
  samples_.Add({230, 40, 100}, kNoon);
  samples_.Add({220, 50, 90}, kNoon + 60);
  pugi::xml_node history = Build(HistoryReply::Period::kWeek, now);
  EXPECT_STREQ(history.attribute("period").value(), "week");
  EXPECT_EQ(history.attribute("step").as_int(), 600);
  EXPECT_EQ(history.attribute("start").as_llong(), kNoon - 1007 * 600);
  std::vector<std::string> spans = Fields(history.child_value("samples"));
  ASSERT_EQ(spans.size(), 1008u);
  // Each value is the average of the two samples: (230+220)/2, (40+50)/2 and (100+90)/2.
  EXPECT_EQ(spans[1007], "225 45 95");
  EXPECT_EQ(Fields(history.child("energy").text().get()).size(), 0u) << "an empty table has no hours";
  EXPECT_EQ(history.child("energy").attribute("start").as_llong(), kNoon - 167 * kHour);
}

TEST_F(HistoryReplyTest, EventsOverlappingTheWindowAndTheOneInProgress) {
  const std::int64_t now = kNoon;
  const std::int64_t start = HistoryReply::WindowStart(HistoryReply::Period::kDay, now);
  // The first record ends at start - 1 and is dropped. The second ends exactly on start and is
  // kept.
  std::vector<EventHistory::Record> records = {
      {1, start - 100, 99},   // ended before the window
      {1, start - 100, 100},  // ends on its first second
      {2, kNoon - 600, 30},
      {4, kNoon - 300, 5},
  };
  pugi::xml_node history = Build(HistoryReply::Period::kDay, now, records, {1, kNoon - 42});
  std::vector<std::string> events;
  for (pugi::xml_node e : history.children("event")) {
    events.push_back(std::string(e.attribute("code").value()) + " " + e.attribute("start").value() + " " +
                     e.attribute("duration").value() + " " + e.attribute("ongoing").value());
  }
  // The ongoing condition comes last, with a duration of now - (kNoon - 42) = 42.
  EXPECT_EQ(events, (std::vector<std::string>{
                        "1 " + std::to_string(start - 100) + " 100 no",
                        "2 " + std::to_string(kNoon - 600) + " 30 no",
                        "4 " + std::to_string(kNoon - 300) + " 5 no",
                        "1 " + std::to_string(kNoon - 42) + " 42 yes",
                    }));
}

TEST_F(HistoryReplyTest, AFlickeringMainsGivesTheNewestEventsOnly) {
  std::vector<EventHistory::Record> records;
  // 300 records 10 s apart, the last at kNoon - 10. All overlap the day window, so the cap drops
  // the first 100.
  for (int i = 0; i < 300; ++i) records.push_back({1, kNoon - 3000 + i * 10, 1});
  pugi::xml_node history = Build(HistoryReply::Period::kDay, kNoon, records, {1, kNoon - 5});
  std::size_t count = 0;
  for (pugi::xml_node e : history.children("event")) {
    if (count == 0) {
      EXPECT_EQ(e.attribute("start").as_llong(), kNoon - 3000 + 100 * 10);
    }
    ++count;
  }
  // 200 capped records plus the ongoing one.
  EXPECT_EQ(count, HistoryReply::kMaxEvents + 1);
  EXPECT_STREQ(history.last_child().attribute("ongoing").value(), "yes");
}

TEST_F(HistoryReplyTest, AFullWeekWithTheWidestValuesFitsOneReply) {
  const std::int64_t now = kNoon;
  // One sample per minute over the whole week, each with three-digit values, the widest in a
  // field.
  for (std::int64_t t = now - 7 * 86400 + 60; t <= now; t += 60) samples_.Add({999, 999, 999}, t);
  for (int row = 0; row < EnergyHistory::kDays; ++row) {
    for (int hour = 0; hour < EnergyHistory::kHours; ++hour) {
      // Each cell gets a time as many days from kNoon as its row is from kRow, at its hour's
      // offset from noon. Every cell holds the int32 maximum.
      energy_.SetCell(row, hour, {kNoon - (kRow - row) * 86400 + (hour - 12) * kHour, 2147483647, 1});
    }
  }
  // 250 records, so the cap applies in both periods.
  std::vector<EventHistory::Record> records(HistoryReply::kMaxEvents + 50, EventHistory::Record{1, now - 1000, 10});
  for (HistoryReply::Period period : {HistoryReply::Period::kDay, HistoryReply::Period::kWeek}) {
    pugi::xml_document document;
    pugi::xml_node poll = document.append_child("poll");
    HistoryReply::AppendHistory(poll, period, now, &samples_, &energy_, records, {1, now - 5});
    std::ostringstream out;
    document.save(out, "", pugi::format_raw | pugi::format_no_declaration);
    // Each period must take less than half of the IPC reply limit.
    EXPECT_LT(out.str().size(), utility::Ipc::kMaxReply / 2);
  }
}

TEST_F(HistoryReplyTest, WithoutTablesTheElementsAreEmpty) {
  // Null tables and default arguments. An Ongoing with start 0 adds no event.
  pugi::xml_node history = HistoryReply::AppendHistory(poll_, HistoryReply::Period::kDay, kNoon, nullptr, nullptr, {}, {});
  EXPECT_STREQ(history.child_value("samples"), "");
  EXPECT_STREQ(history.child("energy").text().get(), "");
  EXPECT_FALSE(history.child("event"));
}

}  // namespace
}  // namespace veltrix::kelvo::daemon
