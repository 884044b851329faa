/*
 * Tests Schedule under a UTC time zone set by the fixture: file round trips in a test folder,
 * defaults for missing, malformed or out-of-range data, both poll reply forms, push validation and
 * change detection, next-time evaluation and timer delays. Times are built with At relative to a
 * Monday, so each case reads as weekday and clock time. A separate test switches to a zone with
 * daylight saving time and checks that next times follow the local clock across both yearly
 * changes, including times that are skipped or repeated.
 */
#include "settings/Schedule.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <sstream>
#include <string>

#include "settings/testing/TestFolder.h"

namespace veltrix::kelvo::daemon {
namespace {

// Sets the process's time zone for one test and restores it afterwards.
class ZoneGuard {
 public:
  // Saves TZ before overwriting it so the destructor can restore it, or unset it when there was
  // none.
  explicit ZoneGuard(const char* zone) {
    const char* old = std::getenv("TZ");
    had_ = old != nullptr;
    if (had_) old_ = old;
    setenv("TZ", zone, 1);
    // tzset makes the C library reread TZ, so localtime_r and mktime inside Schedule use the new
    // zone at once.
    tzset();
  }
  ~ZoneGuard() {
    if (had_)
      setenv("TZ", old_.c_str(), 1);
    else
      unsetenv("TZ");
    // Needed again so later tests do not inherit this test's zone.
    tzset();
  }

 private:
  bool had_ = false;
  std::string old_;
};

// Monday 2024-01-01 00:00:00 UTC.
constexpr std::int64_t kMonday = 1704067200;
// Day 0 is Monday, so At(5, 23, 59) is Saturday 23:59 and At(7, ...) the following Monday; the
// sums are plain seconds, matching local time only in the fixture's UTC zone.
constexpr std::int64_t At(int day, int hour, int minute, int second = 0) {
  return kMonday + day * 86400 + hour * 3600 + minute * 60 + second;
}
// Same numbering as tm_wday and as the table indices.
constexpr int kSun = 0, kMon = 1, kTue = 2, kSat = 6;

std::string Serialize(pugi::xml_node node) {
  std::ostringstream text;
  // Raw output without a declaration is one unindented line, so replies compare as exact strings.
  node.print(text, "", pugi::format_raw | pugi::format_no_declaration);
  return text.str();
}

// Sets on_weekday to the same day so a push of this entry lands on that row; the on time stays
// 0:00 with on_active false.
Schedule::Entry Off(int weekday, int hour, int minute, bool off_only = false) {
  Schedule::Entry entry;
  entry.on_weekday = weekday;
  entry.off_weekday = weekday;
  entry.off_hour = hour;
  entry.off_minute = minute;
  entry.off_active = true;
  entry.off_only = off_only;
  return entry;
}

class ScheduleTest : public ::testing::Test {
 protected:
  // Declared before folder_, so it is constructed first and destroyed last.
  ZoneGuard zone_{"UTC0"};
  TestFolder folder_;
};

TEST_F(ScheduleTest, MissingOrMalformedFileGivesTheDefaultTable) {
  // nullptr stands for no file at all; the others are an unclosed document and one with the wrong
  // root.
  for (const char* text : {static_cast<const char*>(nullptr), "<schedules><schedule>", "<other/>"}) {
    Schedule schedule;
    Schedule::Table table = Schedule::DefaultTable();
    // A non-default row shows that Load resets the table even when it fails.
    table[3].off_active = true;
    schedule.SetTable(table);
    if (text != nullptr) folder_.Write(Schedule::kFileName, text);
    EXPECT_FALSE(schedule.Load(folder_.Path())) << (text ? text : "missing");
    EXPECT_EQ(schedule.GetTable(), Schedule::DefaultTable()) << (text ? text : "missing");
  }
  const Schedule::Entry wednesday = Schedule::DefaultTable()[3];
  EXPECT_EQ(wednesday.on_weekday, 3);
  EXPECT_EQ(wednesday.on_hour, 9);
  EXPECT_EQ(wednesday.off_weekday, 3);
  EXPECT_EQ(wednesday.off_hour, 17);
  EXPECT_FALSE(wednesday.on_active || wednesday.off_active || wednesday.off_only);
}

TEST_F(ScheduleTest, SaveWritesTheFileFormatAndLoadReadsItBack) {
  Schedule schedule;
  Schedule::Table table = Schedule::DefaultTable();
  // Fields in Entry's declaration order: on weekday, hour, minute, on_active, then off weekday,
  // hour, minute, off_only, off_active.
  table[1] = {kMon, 8, 5, true, kTue, 23, 59, false, true};
  table[6].off_only = true;
  schedule.SetTable(table);
  ASSERT_TRUE(schedule.Save(folder_.Path()));

  const std::string text = folder_.Read(Schedule::kFileName);
  // rfind at position 0 checks that the file starts with this text, which covers the first two
  // rows.
  EXPECT_EQ(text.rfind("<schedules><schedule><on_weekday>sunday</on_weekday><on_hour>9</on_hour>"
                       "<on_minute>0</on_minute><off_weekday>sunday</off_weekday><off_hour>17</off_hour>"
                       "<off_minute>0</off_minute><off_only>no</off_only><off_active>no</off_active>"
                       "<on_active>no</on_active></schedule><schedule><on_weekday>monday</on_weekday>"
                       "<on_hour>8</on_hour><on_minute>5</on_minute><off_weekday>tuesday</off_weekday>"
                       "<off_hour>23</off_hour><off_minute>59</off_minute><off_only>no</off_only>"
                       "<off_active>yes</off_active><on_active>yes</on_active></schedule>",
                       0),
            0u)
      << text;
  EXPECT_EQ(text.find("<?xml"), std::string::npos);

  Schedule loaded;
  ASSERT_TRUE(loaded.Load(folder_.Path()));
  EXPECT_EQ(loaded.GetTable(), table);
}

TEST_F(ScheduleTest, LoadKeepsTheDefaultOfFieldsThatDoNotParseOrAreOutOfRange) {
  // Row 0 has the unknown day funday, on_hour 24 and off_hour -1 out of range and the unparsable
  // on_minute x; row 1 has off_minute 60.
  folder_.Write(Schedule::kFileName,
                "<schedules><schedule><on_weekday>funday</on_weekday><on_hour>24</on_hour>"
                "<on_minute>x</on_minute><off_weekday>friday</off_weekday><off_hour>-1</off_hour>"
                "<off_minute>30</off_minute><off_active>yes</off_active></schedule>"
                "<schedule><off_minute>60</off_minute><on_active>yes</on_active></schedule></schedules>");
  Schedule schedule;
  ASSERT_TRUE(schedule.Load(folder_.Path()));
  Schedule::Table expected = Schedule::DefaultTable();
  // Only the valid values take effect: off weekday Friday, off minute 30 and the two flags; all
  // else keeps the default 9:00 on and 17:00 off.
  expected[0].off_weekday = 5;
  expected[0].off_minute = 30;
  expected[0].off_active = true;
  expected[1].on_active = true;
  EXPECT_EQ(schedule.GetTable(), expected);
}

TEST_F(ScheduleTest, FullPollListsTheSevenRowsInTableOrder) {
  Schedule schedule;
  Schedule::Table table = Schedule::DefaultTable();
  table[5].on_active = true;
  schedule.SetTable(table);
  pugi::xml_document reply;
  pugi::xml_node poll = reply.append_child("poll");
  schedule.AppendPollReply(poll, false);

  pugi::xml_node schedules = poll.child("schedules");
  ASSERT_TRUE(schedules);
  int rows = 0;
  for (pugi::xml_node row : schedules.children()) {
    EXPECT_STREQ(row.name(), "schedule");
    // rows doubles as the weekday index, since row d of the default table has on weekday d.
    EXPECT_STREQ(row.child_value("on_weekday"), Schedule::WeekdayName(rows));
    EXPECT_STREQ(row.child_value("on_active"), rows == 5 ? "yes" : "no");
    ++rows;
  }
  EXPECT_EQ(rows, 7);
}

TEST_F(ScheduleTest, RecentPollDescribesTheNextTimes) {
  struct Case {
    std::int64_t next_off;
    std::int64_t next_on;
    const char* reply;
  };
  // Under UTC, At(0, 17, 0) is Monday 17:00 and At(1, 9, 5) Tuesday 9:05; a zero time leaves
  // Sunday 0:00, and a zero next_on sets off_only to yes.
  const Case kCases[] = {
      {0, 0,
       "<schedules><recent><on_weekday>sunday</on_weekday><on_hour>0</on_hour><on_minute>0</on_minute>"
       "<off_weekday>sunday</off_weekday><off_hour>0</off_hour><off_minute>0</off_minute>"
       "<off_only>yes</off_only><off_active>no</off_active><on_active>no</on_active></recent></schedules>"},
      {At(0, 17, 0), At(1, 9, 5),
       "<schedules><recent><on_weekday>tuesday</on_weekday><on_hour>9</on_hour><on_minute>5</on_minute>"
       "<off_weekday>monday</off_weekday><off_hour>17</off_hour><off_minute>0</off_minute>"
       "<off_only>no</off_only><off_active>yes</off_active><on_active>yes</on_active></recent></schedules>"},
      {At(5, 23, 59), 0,
       "<schedules><recent><on_weekday>sunday</on_weekday><on_hour>0</on_hour><on_minute>0</on_minute>"
       "<off_weekday>saturday</off_weekday><off_hour>23</off_hour><off_minute>59</off_minute>"
       "<off_only>yes</off_only><off_active>yes</off_active><on_active>no</on_active></recent></schedules>"},
  };
  for (const Case& c : kCases) {
    pugi::xml_document reply;
    pugi::xml_node poll = reply.append_child("poll");
    Schedule::AppendRecent(poll.append_child("schedules"), c.next_off, c.next_on);
    EXPECT_EQ(Serialize(poll.first_child()), c.reply);
  }
}

TEST_F(ScheduleTest, RecentPollWithoutActiveOffReportsNothingDue) {
  Schedule schedule;
  Schedule::Table table = Schedule::DefaultTable();
  table[1].on_active = true;  // an "on" alone is never due
  schedule.SetTable(table);
  // Evaluate must run first, because the recent reply reads the times it stores.
  schedule.Evaluate(At(0, 10, 0), 30);
  pugi::xml_document reply;
  pugi::xml_node poll = reply.append_child("poll");
  schedule.AppendPollReply(poll, true);
  pugi::xml_node recent = poll.child("schedules").child("recent");
  EXPECT_STREQ(recent.child_value("off_active"), "no");
  EXPECT_STREQ(recent.child_value("on_active"), "no");
  // Yes because there is no next on, although there is no next off either.
  EXPECT_STREQ(recent.child_value("off_only"), "yes");
}

std::string PushRow(const std::string& on_weekday, const std::string& on_hour, const std::string& off_hour,
                    const std::string& off_minute, const std::string& off_active = "yes") {
  // Fixed parts of every row: on minute 15, off weekday equal to the on weekday, off_only no,
  // on_active yes.
  return "<schedule><on_weekday>" + on_weekday + "</on_weekday><on_hour>" + on_hour +
         "</on_hour><on_minute>15</on_minute><off_weekday>" + on_weekday + "</off_weekday><off_hour>" + off_hour +
         "</off_hour><off_minute>" + off_minute + "</off_minute><off_only>no</off_only><off_active>" + off_active +
         "</off_active><on_active>yes</on_active></schedule>";
}

TEST_F(ScheduleTest, PushReplacesTheRowOfItsOnWeekdayAndRejectsOutOfRangeValues) {
  struct Case {
    const char* what;
    std::string rows;
    bool changed;
    int row;
    Schedule::Entry entry;  // the row afterwards
  };
  // The default row 2, expected whenever a push is rejected.
  const Schedule::Entry kTuesday = Schedule::DefaultTable()[kTue];
  // "huge" overflows int, becomes -1 and fails the range check; "not yes" shows the flags are
  // case-sensitive; "not a schedule" nests the row inside another element, so the pushed element
  // has no direct schedule child.
  const Case kCases[] = {
      {"valid", PushRow("tuesday", "7", "22", "45"), true, kTue, {kTue, 7, 15, true, kTue, 22, 45, false, true}},
      {"hour 24", PushRow("tuesday", "24", "22", "45"), false, kTue, kTuesday},
      {"off hour 24", PushRow("tuesday", "7", "24", "45"), false, kTue, kTuesday},
      {"minute 60", PushRow("tuesday", "7", "22", "60"), false, kTue, kTuesday},
      {"negative", PushRow("tuesday", "7", "-1", "45"), false, kTue, kTuesday},
      {"huge", PushRow("tuesday", "7", "99999999999", "45"), false, kTue, kTuesday},
      // A number that does not parse stays at the fresh entry's zero.
      {"unparsable", PushRow("tuesday", "7", "late", "45"), true, kTue, {kTue, 7, 15, true, kTue, 0, 45, false, true}},
      // An unknown weekday name stays Sunday.
      {"unknown day", PushRow("tusday", "7", "22", "45"), true, kSun, {kSun, 7, 15, true, kSun, 22, 45, false, true}},
      {"not yes", PushRow("tuesday", "7", "22", "45", "Yes"), true, kTue, {kTue, 7, 15, true, kTue, 22, 45, false, false}},
      {"not a schedule", "<entry>" + PushRow("tuesday", "7", "22", "45") + "</entry>", false, kTue, kTuesday},
  };
  for (const Case& c : kCases) {
    // A fresh Schedule per case, so every case starts from the default table.
    Schedule schedule;
    pugi::xml_document request;
    ASSERT_TRUE(request.load_string(("<schedules>" + c.rows + "</schedules>").c_str())) << c.what;
    EXPECT_EQ(schedule.ApplyPush(request.child("schedules")), c.changed) << c.what;
    EXPECT_EQ(schedule.GetTable()[static_cast<std::size_t>(c.row)], c.entry) << c.what;
  }
}

TEST_F(ScheduleTest, PushingTheSameTableAgainChangesNothing) {
  Schedule schedule;
  Schedule::Table table = Schedule::DefaultTable();
  table[kMon] = {kMon, 9, 0, true, kMon, 17, 0, false, true};
  schedule.SetTable(table);

  pugi::xml_document reply;
  schedule.AppendPollReply(reply.append_child("poll"), false);
  // The whole poll reply is used as a push, so an unchanged round trip must return false.
  EXPECT_FALSE(schedule.ApplyPush(reply.child("poll").child("schedules")));
  EXPECT_EQ(schedule.GetTable(), table);
}

TEST_F(ScheduleTest, EvaluateFindsTheNextOffAndOn) {
  struct Case {
    const char* what;
    std::int64_t now;
    std::vector<std::pair<int, Schedule::Entry>> rows;
    std::int64_t next_off;
    std::int64_t next_on;
  };
  // Adds an active on time to an entry, keeping its off fields.
  auto on = [](Schedule::Entry entry, int weekday, int hour, int minute) {
    entry.on_weekday = weekday;
    entry.on_hour = hour;
    entry.on_minute = minute;
    entry.on_active = true;
    return entry;
  };
  // All cases use lead 30 under UTC; "at the present minute" starts half a minute after 17:00, so
  // the off moves a full week, and the out-of-range case uses hour 25 and weekday 9.
  const Case kCases[] = {
      {"nothing active", At(0, 10, 0), {}, 0, 0},
      {"on without off", At(0, 10, 0), {{kMon, on(Schedule::Entry{}, kMon, 11, 0)}}, 0, 0},
      {"later today", At(0, 10, 0), {{kMon, Off(kMon, 17, 0)}}, At(0, 17, 0), 0},
      {"at the present minute", At(0, 17, 0, 30), {{kMon, Off(kMon, 17, 0)}}, At(7, 17, 0), 0},
      {"one second before", At(0, 16, 59, 59), {{kMon, Off(kMon, 17, 0)}}, At(0, 17, 0), 0},
      {"past today", At(0, 18, 0), {{kMon, Off(kMon, 9, 0)}}, At(7, 9, 0), 0},
      {"week wrap to Sunday", At(0, 10, 0), {{kSun, Off(kSun, 22, 0)}}, At(6, 22, 0), 0},
      {"Saturday to Sunday", At(5, 23, 0), {{kSun, Off(kSun, 1, 0)}}, At(6, 1, 0), 0},
      {"earliest of several", At(0, 10, 0), {{kMon, Off(kMon, 9, 0)}, {kTue, Off(kTue, 8, 0)}, {kSat, Off(kSat, 8, 0)}},
       At(1, 8, 0), 0},
      {"on after off", At(0, 10, 0), {{kMon, on(Off(kMon, 17, 0), kTue, 9, 0)}}, At(0, 17, 0), At(1, 9, 0)},
      // The on at Monday 9:00 is not later than the off at 17:00.
      {"on moves a week", At(0, 8, 0), {{kMon, on(Off(kMon, 17, 0), kMon, 9, 0)}}, At(0, 17, 0), At(7, 9, 0)},
      {"on equal to off moves", At(0, 8, 0), {{kMon, on(Off(kMon, 17, 0), kMon, 17, 0)}}, At(0, 17, 0),
       At(7, 17, 0)},
      {"off only", At(0, 10, 0), {{kMon, on(Off(kMon, 17, 0, true), kTue, 9, 0)}}, At(0, 17, 0), 0},
      // Another row's on counts too; the next on is the earliest.
      {"on of other rows", At(0, 10, 0),
       {{kMon, on(Off(kMon, 17, 0), kSat, 9, 0)}, {kTue, on(Schedule::Entry{}, kTue, 7, 30)}}, At(0, 17, 0),
       At(1, 7, 30)},
      // Tied offs: the lower row wins, so its off-only mark decides.
      {"tie, lower row not off-only", At(0, 10, 0),
       {{kMon, on(Off(kMon, 17, 0), kTue, 9, 0)}, {kTue, on(Off(kMon, 17, 0, true), kTue, 9, 0)}}, At(0, 17, 0),
       At(1, 9, 0)},
      {"tie, lower row off-only", At(0, 10, 0),
       {{kMon, on(Off(kMon, 17, 0, true), kTue, 9, 0)}, {kTue, on(Off(kMon, 17, 0), kTue, 9, 0)}}, At(0, 17, 0),
       0},
      // A row set from code with impossible values is never due.
      {"out of range row", At(0, 10, 0), {{kMon, Off(kMon, 25, 0)}, {kTue, Off(9, 1, 0)}}, 0, 0},
  };
  for (const Case& c : kCases) {
    Schedule::Table table = Schedule::DefaultTable();
    // Each case overrides only its listed rows; the others stay default with nothing active.
    for (const auto& [row, entry] : c.rows) table[static_cast<std::size_t>(row)] = entry;
    Schedule::Evaluation result = Schedule::EvaluateSchedule(table, c.now, 30);
    EXPECT_EQ(result.next_off, c.next_off) << c.what;
    EXPECT_EQ(result.next_on, c.next_on) << c.what;
    // An action is due exactly when an off was found.
    EXPECT_EQ(result.action_due, c.next_off != 0) << c.what;
  }
}

TEST_F(ScheduleTest, ActionDelayIsTheTimeToTheOffLessTheLeadTimeNeverNegative) {
  struct Case {
    std::int64_t now;
    int lead;
    std::uint64_t delay_ms;
  };
  // With the off at Monday 17:00: 10:00 and lead 30 leave 25170 s; at 16:59:40 the off is 20 s
  // away, less than the lead, so the delay is 0; at 16:59:29 it is 31 s away, giving 1000 ms.
  const Case kCases[] = {
      {At(0, 10, 0), 30, (7 * 3600 - 30) * 1000ull},
      {At(0, 10, 0), 0, 7 * 3600 * 1000ull},
      {At(0, 16, 59, 40), 30, 0},
      {At(0, 16, 59, 30), 30, 0},
      {At(0, 16, 59, 29), 30, 1000},
  };
  Schedule::Table table = Schedule::DefaultTable();
  table[kMon] = Off(kMon, 17, 0);
  for (const Case& c : kCases) {
    Schedule::Evaluation result = Schedule::EvaluateSchedule(table, c.now, c.lead);
    EXPECT_TRUE(result.action_due);
    EXPECT_EQ(result.action_delay_ms, c.delay_ms) << c.now << " lead " << c.lead;
    // The re-evaluation delay depends only on the lead: the lead plus one minute, in milliseconds.
    EXPECT_EQ(result.reevaluate_delay_ms, static_cast<std::uint64_t>(c.lead) * 1000 + 60000);
  }
}

TEST_F(ScheduleTest, EvaluateKeepsTheNextTimesForThePollAndTheSwitchOn) {
  Schedule schedule;
  Schedule::Table table = Schedule::DefaultTable();
  // The on weekday Tuesday inside the Monday row shows the on day is independent of the row index.
  table[kMon] = {kTue, 9, 0, true, kMon, 17, 0, false, true};
  schedule.SetTable(table);
  Schedule::Evaluation result = schedule.Evaluate(At(0, 10, 0), 30);
  EXPECT_EQ(schedule.GetNextOff(), At(0, 17, 0));
  EXPECT_EQ(schedule.GetNextOn(), At(1, 9, 0));
  EXPECT_EQ(result.next_on, schedule.GetNextOn());

  // Switching everything off clears them at the next evaluation.
  schedule.SetTable(Schedule::DefaultTable());
  // The default table has no active off, so both stored times return to 0.
  schedule.Evaluate(At(0, 10, 0), 30);
  EXPECT_EQ(schedule.GetNextOff(), 0);
  EXPECT_EQ(schedule.GetNextOn(), 0);
}

TEST(ScheduleZoneTest, DaylightSavingChangesFollowTheLocalClock) {
  // A POSIX TZ rule: one hour east of UTC, with summer time from the last Sunday of March to the
  // last Sunday of October.
  ZoneGuard zone("CET-1CEST,M3.5.0,M10.5.0/3");
  // Saturday 2024-03-30 12:00 CET; the clocks go forward that night.
  const std::int64_t saturday_noon = 1711796400;
  Schedule::Table table = Schedule::DefaultTable();
  table[kSun] = Off(kSun, 12, 0);
  EXPECT_EQ(Schedule::EvaluateSchedule(table, saturday_noon, 30).next_off, 1711879200);  // 23 hours on
  // Saturday 2024-10-26 12:00 CEST; the clocks go back that night.
  EXPECT_EQ(Schedule::EvaluateSchedule(table, 1729936800, 30).next_off, 1729936800 + 25 * 3600);

  // 2:30 does not exist that Sunday; 2:45 exists twice on 2024-10-27.
  struct Case {
    std::int64_t now;
    int hour;
    int minute;
  };
  // Only bounds are checked, since a skipped or repeated local time may resolve either way: the
  // off must lie after now and within eight days, and the on, set to the same clock time, must
  // come after it.
  const Case kCases[] = {{saturday_noon, 2, 30}, {1729992600, 2, 45}, {1729992600 - 3600, 2, 15}};
  for (const Case& c : kCases) {
    table[kSun] = Off(kSun, c.hour, c.minute);
    table[kSun].on_active = true;  // the on at the same time moves a week
    table[kSun].on_hour = c.hour;
    table[kSun].on_minute = c.minute;
    Schedule::Evaluation result = Schedule::EvaluateSchedule(table, c.now, 30);
    EXPECT_GT(result.next_off, c.now);
    EXPECT_LT(result.next_off, c.now + 8 * 86400);
    EXPECT_GT(result.next_on, result.next_off);
  }
}

}  // namespace
}  // namespace veltrix::kelvo::daemon
