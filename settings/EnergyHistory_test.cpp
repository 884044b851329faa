#include "settings/EnergyHistory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "settings/testing/ScopedTimeZone.h"
#include "settings/testing/TestFolder.h"

namespace veltrix::kelvo::daemon {
namespace {

constexpr std::int64_t kDay = 86400;
constexpr std::int64_t kHour = 3600;
// 2024-03-16 12:00 UTC; row 75 (31 + 29 + 15), hour 12 in UTC.
constexpr std::int64_t kNow = 1710590400;
constexpr std::int64_t kMidnight = 1710547200;
constexpr int kRow = 75;

using Cell = EnergyHistory::Cell;
using Totals = EnergyHistory::Totals;

// Runs each test in a zone of its choosing and puts the old one back.
class EnergyHistoryTest : public ::testing::Test {
 protected:
  ScopedTimeZone zone_{"UTC0"};
  void SetZone(const char* zone) { zone_.Set(zone); }

  TestFolder folder_;
  EnergyHistory history_{folder_.Path() + "/"};

};

TEST(EnergyHistoryWatts, LoadTimesRatingTruncatedAndClamped) {
  struct Case {
    int rated, percent;
    std::int32_t watts;
  } cases[] = {
      {500, 40, 200},
      {333, 33, 109},  // 109.89 truncated
      {0, 80, 0},
      {500, -10, 0},  // a faulty reading never subtracts energy
      {std::numeric_limits<int>::max(), 1000, std::numeric_limits<std::int32_t>::max()},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EnergyHistory::Watts(c.rated, c.percent), c.watts) << c.rated << " W at " << c.percent << " %";
  }
}

TEST_F(EnergyHistoryTest, AnHourAtFortyPercentOfFiveHundredWattsCountsTwoHundred) {
  const std::int64_t hour_start = kMidnight + 10 * kHour;
  for (int minute = 0; minute < 60; ++minute) {
    EXPECT_TRUE(history_.Sample(EnergyHistory::Watts(500, 40), hour_start + minute * 60));
    // While the hour runs, each sample adds a minute's share: 200 W for a
    // minute is 3 1/3 Wh.
    ASSERT_EQ(history_.GetTotals().hour, (minute + 1) * 200 / 60) << minute;
    ASSERT_EQ(history_.GetTotals().week, history_.GetTotals().hour) << minute;
  }
  EXPECT_EQ(history_.GetCell(kRow, 10), (Cell{hour_start, 12000, 60}));
  EXPECT_EQ(history_.GetTotals(), (Totals{200, 200, 200, 200, 200}));

  // Complete: the hour's average, in today's total but no longer the hour's.
  history_.ComputeTotals(hour_start + kHour + 60);
  EXPECT_EQ(history_.GetTotals(), (Totals{200, 200, 200, 200, 0}));
  history_.ComputeTotals(kMidnight + kDay + 60);
  EXPECT_EQ(history_.GetTotals(), (Totals{200, 200, 200, 0, 0}));
}

TEST_F(EnergyHistoryTest, TheHourInProgressNeverCountsMoreThanItsAverage) {
  // More samples than minutes (the DST hour that repeats): the average.
  history_.SetCell(kRow, 12, Cell{kNow, 120 * 100, 120});
  history_.ComputeTotals(kNow + 30 * 60);
  EXPECT_EQ(history_.GetTotals(), (Totals{100, 100, 100, 100, 100}));
  // The same cell from the day before is no hour in progress.
  history_.SetCell(kRow, 12, Cell{kNow - kDay, 30 * 100, 30});
  history_.ComputeTotals(kNow + 30 * 60);
  EXPECT_EQ(history_.GetTotals(), (Totals{100, 100, 100, 0, 0}));
}

// Which earlier run of the sampled cell (row kRow, hour 12) a sample at
// kNow continues.
TEST_F(EnergyHistoryTest, ASampleContinuesOnlyARunOfTheSameLocalDay) {
  struct Case {
    const char* what;
    std::int64_t past_time;
    bool continued;
  } cases[] = {
      {"never used", 0, false},
      {"earlier in this hour", kNow - 30 * 60, true},
      {"first minute of the hour", kMidnight + 12 * kHour, true},
      // The same hour a year ago: continuing it would file today's energy
      // under last year's time, where no total ever finds it again.
      {"365 days ago, later in the day", kNow - 365 * kDay + 5 * 60, false},
      {"a year and a day ago", kNow - 366 * kDay, false},
      {"after the clock went back a day", kNow + kDay, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    history_.SetCell(kRow, 12, Cell{c.past_time, 1000, 10});
    history_.Sample(50, kNow);
    Cell expected = c.continued ? Cell{c.past_time, 1050, 11} : Cell{kNow, 50, 1};
    EXPECT_EQ(history_.GetCell(kRow, 12), expected);
  }
}

TEST_F(EnergyHistoryTest, SamplesGoToTheLocalDayAndHour) {
  struct Case {
    const char* zone;
    std::int64_t now;
    int row, hour;
  } cases[] = {
      // 2024-03-15 23:30 UTC is 01:30 on the 16th two hours east of UTC.
      {"XXX-2", 1710545400, 75, 1},
      {"UTC0", 1710545400, 74, 23},
      // 31 December of a leap year shares the row of 30 December.
      {"UTC0", 1735641000, 364, 10},
      // 31 December of a common year has its own row, the last.
      {"UTC0", 1704018600, 364, 10},
      {"UTC0", 1704067200 /* 2024-01-01 00:00 */, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.zone) + " " + std::to_string(c.now));
    SetZone(c.zone);
    EnergyHistory history(folder_.Path() + "/");
    history.Sample(77, c.now);
    EXPECT_EQ(history.GetCell(c.row, c.hour), (Cell{c.now, 77, 1}));
  }
  EXPECT_EQ(EnergyHistory::Row(365), 364);
  EXPECT_EQ(EnergyHistory::Row(0), 0);
}

TEST_F(EnergyHistoryTest, SampleCountsNegativeWattsAsZeroAndSaturates) {
  history_.Sample(-500, kNow);
  EXPECT_EQ(history_.GetCell(kRow, 12), (Cell{kNow, 0, 1}));
  history_.Sample(std::numeric_limits<std::int32_t>::max(), kNow + 60);
  history_.Sample(std::numeric_limits<std::int32_t>::max(), kNow + 120);
  EXPECT_EQ(history_.GetCell(kRow, 12), (Cell{kNow, std::numeric_limits<std::int32_t>::max(), 3}));
}

// One cell at a time against the period edges of kNow (March: 31 days).
TEST_F(EnergyHistoryTest, TotalsCountACellInThePeriodsItsRunBeganIn) {
  struct Case {
    const char* what;
    Cell cell;
    Totals totals;
  } cases[] = {
      {"exactly midnight: today", {kMidnight, 600, 6}, {100, 100, 100, 100, 0}},
      {"today", {kMidnight + 5 * kHour, 600, 6}, {100, 100, 100, 100, 0}},
      {"exactly now", {kNow, 600, 6}, {100, 100, 100, 100, 0}},
      {"after now", {kNow + 1, 600, 6}, {0, 0, 0, 0, 0}},
      {"yesterday's last second", {kMidnight - 1, 600, 6}, {100, 100, 100, 0, 0}},
      {"week start", {kMidnight - 6 * kDay, 600, 6}, {100, 100, 100, 0, 0}},
      {"before the week", {kMidnight - 6 * kDay - 1, 600, 6}, {0, 100, 100, 0, 0}},
      {"month start", {kMidnight - 30 * kDay, 600, 6}, {0, 100, 100, 0, 0}},
      {"before the month", {kMidnight - 30 * kDay - 1, 600, 6}, {0, 0, 100, 0, 0}},
      {"year start", {kMidnight - 364 * kDay, 600, 6}, {0, 0, 100, 0, 0}},
      {"before the year", {kMidnight - 364 * kDay - 1, 600, 6}, {0, 0, 0, 0, 0}},
      {"average truncated", {kMidnight - kDay, 100, 3}, {33, 33, 33, 0, 0}},
      {"no samples", {kMidnight - kDay, 600, 0}, {0, 0, 0, 0, 0}},
      {"never used", {0, 0, 0}, {0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EnergyHistory history(folder_.Path() + "/");
    history.SetCell(3, 5, c.cell);
    history.ComputeTotals(kNow);
    EXPECT_EQ(history.GetTotals(), c.totals);
  }
}

TEST_F(EnergyHistoryTest, TotalsSumCellsAndTheMonthFollowsItsLength) {
  // 1 May 2024 10:00 UTC: the month before is April, but the period is the
  // length of the current month: today and the 30 days before.
  const std::int64_t may_first = 1714557600;
  const std::int64_t may_midnight = 1714521600;
  history_.SetCell(0, 0, Cell{may_midnight - 30 * kDay, 300, 3});  // the month's first day
  history_.SetCell(0, 1, Cell{may_midnight - 31 * kDay, 200, 2});  // a day before the month
  history_.SetCell(0, 2, Cell{may_midnight - 2 * kDay, 50, 1});
  history_.ComputeTotals(may_first);
  EXPECT_EQ(history_.GetTotals(), (Totals{50, 150, 250, 0, 0}));
}

TEST_F(EnergyHistoryTest, SaveWritesTheWholeTableAndLoadReadsItBack) {
  history_.SetCell(0, 0, Cell{kMidnight - kDay, 1200, 60});
  history_.SetCell(kRow, 23, Cell{kMidnight - 3 * kDay, 7, 1});
  history_.SetCell(364, 23, Cell{kMidnight - 300 * kDay, 9000, 30});
  ASSERT_TRUE(history_.Save());

  std::string text = folder_.Read(EnergyHistory::kFileName);
  EXPECT_EQ(text.rfind("<wattages><day_1><hour_0><past_time>1710460800</past_time><during_amount>1200</during_amount>"
                       "<record_times>60</record_times></hour_0><hour_1><past_time>0</past_time>",
                       0),
            0u);
  EXPECT_TRUE(text.ends_with("</record_times></hour_23></day_365></wattages>"));
  EXPECT_NE(text.find("<day_76><hour_0>"), std::string::npos);

  EnergyHistory loaded(folder_.Path() + "/");
  ASSERT_TRUE(loaded.Load(kNow));
  for (int row = 0; row < EnergyHistory::kDays; ++row) {
    for (int hour = 0; hour < EnergyHistory::kHours; ++hour) {
      ASSERT_EQ(loaded.GetCell(row, hour), history_.GetCell(row, hour)) << row << "/" << hour;
    }
  }
  EXPECT_EQ(loaded.GetTotals(), (Totals{20 + 7, 20 + 7, 20 + 7 + 300, 0, 0}));
}

TEST_F(EnergyHistoryTest, AMissingOrBrokenFileLeavesTheTable) {
  const Cell kept{kMidnight - kDay, 100, 1};
  for (const char* content : {static_cast<const char*>(nullptr), "<wattages><day_1>", "", "<a/><b/>"}) {
    SCOPED_TRACE(content ? content : "missing");
    if (content) folder_.Write(EnergyHistory::kFileName, content);
    history_.SetCell(0, 0, kept);
    EXPECT_FALSE(history_.Load(kNow));
    EXPECT_EQ(history_.GetCell(0, 0), kept);
  }
}

TEST_F(EnergyHistoryTest, LoadReadsADayOrHourOnlyAtItsOwnPosition) {
  for (int row = 0; row < EnergyHistory::kDays; ++row) history_.SetCell(row, 4, Cell{kMidnight - kDay, 10, 1});
  history_.SetCell(0, 0, Cell{kMidnight - kDay, 1000, 1});
  history_.SetCell(0, 1, Cell{kMidnight - kDay, 1000, 1});
  std::string text = history_.Serialize();
  // Drop day 3: day 4 then stands at position 3 and every later day is one
  // place early.
  auto begin = text.find("<day_3>");
  auto end = text.find("</day_3>") + 8;
  text.erase(begin, end - begin);
  // In day 1, put hour 1 before hour 0: neither is at its place.
  auto hour0 = text.find("<hour_0>");
  auto hour1_end = text.find("</hour_1>") + 9;
  auto hour0_end = text.find("</hour_0>") + 9;
  std::string swapped = text.substr(hour0_end, hour1_end - hour0_end) + text.substr(hour0, hour0_end - hour0);
  text.replace(hour0, hour1_end - hour0, swapped);
  folder_.Write(EnergyHistory::kFileName, text);

  EnergyHistory loaded(folder_.Path() + "/");
  loaded.SetCell(200, 4, Cell{kMidnight - 2 * kDay, 5, 1});  // cleared by the load
  ASSERT_TRUE(loaded.Load(kNow));
  EXPECT_EQ(loaded.GetCell(0, 0), Cell{});
  EXPECT_EQ(loaded.GetCell(0, 1), Cell{});
  EXPECT_EQ(loaded.GetCell(0, 4), (Cell{kMidnight - kDay, 10, 1}));
  EXPECT_EQ(loaded.GetCell(1, 4), (Cell{kMidnight - kDay, 10, 1}));
  for (int row = 2; row < EnergyHistory::kDays; ++row) EXPECT_EQ(loaded.GetCell(row, 4), Cell{}) << row;
  EXPECT_EQ(loaded.GetTotals(), (Totals{20, 20, 20, 0, 0}));
}

TEST_F(EnergyHistoryTest, LoadSkipsEachValueThatDoesNotHold) {
  struct Case {
    const char* hour;  // the children of <hour_0> in day 1
    Cell cell;
  } cases[] = {
      {"<past_time>1710500000</past_time><during_amount>42</during_amount><record_times>2</record_times>",
       {1710500000, 42, 2}},
      {"<past_time> 1710500000 </past_time>", {1710500000, 0, 0}},
      {"<past_time>abc</past_time><during_amount>42</during_amount>", {0, 42, 0}},
      {"<past_time>-5</past_time><record_times>3</record_times>", {0, 0, 3}},
      {"<past_time>1710590401</past_time>", {0, 0, 0}},  // later than now
      {"<past_time>1710590400</past_time>", {kNow, 0, 0}},
      {"<past_time>12x</past_time>", {0, 0, 0}},
      {"<during_amount>-1</during_amount><record_times>2147483648</record_times>", {0, 0, 0}},
      {"<during_amount>2147483647</during_amount>", {0, 2147483647, 0}},
      {"<record_times></record_times><other>5</other>", {0, 0, 0}},
      // A later valid value replaces an earlier one; an invalid one does not.
      {"<during_amount>5</during_amount><during_amount>6</during_amount><during_amount>x</during_amount>",
       {0, 6, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hour);
    folder_.Write(EnergyHistory::kFileName,
                  std::string("<wattages><day_1><hour_0>") + c.hour + "</hour_0></day_1></wattages>");
    ASSERT_TRUE(history_.Load(kNow));
    EXPECT_EQ(history_.GetCell(0, 0), c.cell);
  }
}

TEST_F(EnergyHistoryTest, AFailedWriteKeepsTheSampleInMemory) {
  EnergyHistory history(folder_.Path() + "/missing/folder/");
  EXPECT_FALSE(history.Sample(300, kNow));
  EXPECT_EQ(history.GetCell(kRow, 12), (Cell{kNow, 300, 1}));
}

// What the file holds for the cell of kNow after each step.
TEST_F(EnergyHistoryTest, TheFileIsWrittenWhenAnHourIsCompleteAndWhenFlushed) {
  auto stored = [&](int hour) {
    EnergyHistory loaded(folder_.Path() + "/");
    EXPECT_TRUE(loaded.Load(kNow + 2 * kHour));
    return loaded.GetCell(kRow, hour);
  };
  // The first sample creates the file.
  EXPECT_TRUE(history_.Sample(300, kNow));
  EXPECT_EQ(stored(12), (Cell{kNow, 300, 1}));
  EXPECT_FALSE(std::filesystem::exists(folder_.Path(std::string(EnergyHistory::kFileName) + ".tmp")));
  // Further samples of the same hour wait.
  EXPECT_TRUE(history_.Sample(100, kNow + 60));
  EXPECT_TRUE(history_.HasUnsavedSamples());
  EXPECT_EQ(stored(12), (Cell{kNow, 300, 1}));
  // The next hour's first sample writes the completed hour with it.
  EXPECT_TRUE(history_.Sample(50, kNow + kHour));
  EXPECT_FALSE(history_.HasUnsavedSamples());
  EXPECT_EQ(stored(12), (Cell{kNow, 400, 2}));
  EXPECT_EQ(stored(13), (Cell{kNow + kHour, 50, 1}));
  // Flush writes what waits, and only then.
  EXPECT_TRUE(history_.Sample(70, kNow + kHour + 60));
  EXPECT_TRUE(history_.Flush());
  EXPECT_EQ(stored(13), (Cell{kNow + kHour, 120, 2}));
  std::filesystem::remove(folder_.Path(EnergyHistory::kFileName));
  EXPECT_TRUE(history_.Flush());
  EXPECT_FALSE(std::filesystem::exists(folder_.Path(EnergyHistory::kFileName))) << "nothing was left to write";
}

TEST_F(EnergyHistoryTest, AFailedWriteIsTriedAgainAtTheNextSample) {
  const std::string folder = folder_.Path() + "/later/";
  EnergyHistory history(folder);
  EXPECT_FALSE(history.Sample(300, kNow));
  EXPECT_FALSE(history.Flush());
  std::filesystem::create_directory(folder);
  EXPECT_TRUE(history.Sample(100, kNow + 60)) << "the same hour, but the file is behind";
  EnergyHistory loaded(folder);
  ASSERT_TRUE(loaded.Load(kNow + kHour));
  EXPECT_EQ(loaded.GetCell(kRow, 12), (Cell{kNow, 400, 2}));
}

}  // namespace
}  // namespace veltrix::kelvo::daemon
