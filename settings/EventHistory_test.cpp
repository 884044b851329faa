/*
 * Tests EventHistory against real files in a temporary folder, under a zone two hours east of UTC
 * with no daylight saving, so local midnight and UTC midnight differ. Each test writes history.txt
 * itself or through Append. It then runs Maintain at kNow and compares the rewritten file byte for
 * byte, and the totals through Describe. Period edges are derived from kMidnight, so cases one
 * second either side of an edge test the start >= period_start comparison.
 */
#include "settings/EventHistory.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "settings/testing/ScopedTimeZone.h"
#include "settings/testing/TestFolder.h"

namespace veltrix::kelvo::daemon {
namespace {

namespace fs = std::filesystem;

// 2024-03-15 23:30 UTC, which is 01:30 on the 16th in the test's zone (two
// hours east of UTC, no daylight saving): local midnight is 22:00 UTC on the
// 15th, while midnight UTC would be 22 hours earlier.
constexpr std::int64_t kNow = 1710545400;
// kNow minus 1 h 30 min (5400 s) is the local midnight that Maintain computes; for example kStart7
// = 1710540000 - 604800 = 1709935200.
constexpr std::int64_t kMidnight = 1710540000;
constexpr std::int64_t kDay = 86400;
constexpr std::int64_t kStart7 = kMidnight - 7 * kDay;
constexpr std::int64_t kStart28 = kMidnight - 28 * kDay;
constexpr std::int64_t kStart84 = kMidnight - 84 * kDay;
constexpr std::int64_t kStart168 = kMidnight - 168 * kDay;

// Matches the line Format writes, final line end included, so the file contents can be compared
// exactly.
std::string Line(int code, std::int64_t start, std::int64_t duration) {
  return std::to_string(code) + " " + std::to_string(start) + " " + std::to_string(duration) + "\n";
}

// The non-empty cells, "period/code=count,seconds" each, so that a failure
// shows the whole table.
std::string Describe(const EventHistory::Totals& totals) {
  // Each cell ends with a space, so an all-zero table describes as the empty string.
  std::ostringstream out;
  // Column 0 is visited too, so a count landing in the unused column would show up.
  for (int period = 0; period < 4; ++period) {
    for (int code = 0; code < 7; ++code) {
      const auto& cell = totals[period][code];
      if (cell.count != 0 || cell.seconds != 0)
        out << period << "/" << code << "=" << cell.count << "," << cell.seconds << " ";
    }
  }
  return out.str();
}

class EventHistoryTest : public ::testing::Test {
 protected:
  // In POSIX TZ syntax the offset sign is inverted, so "XYZ-2" is UTC+2.
  ScopedTimeZone zone_{"XYZ-2"};

  std::string Folder() const { return folder_.Path(); }
  std::string History() const { return folder_.Read(EventHistory::kFileName); }
  bool TemporaryLeft() const { return fs::exists(folder_.Path(EventHistory::kTemporaryName)); }

  TestFolder folder_;
};

TEST_F(EventHistoryTest, EachRecordCountsInThePeriodsItsStartFallsIn) {
  struct Case {
    const char* name;
    std::int64_t start;
    // Periods 0..3 that count it; false for all means it is dropped.
    bool in[4];
  };
  const Case kCases[] = {
      {"today", kNow - 600, {true, true, true, true}},
      {"exactly the 7-day start", kStart7, {true, true, true, true}},
      {"a second before the 7-day start", kStart7 - 1, {false, true, true, true}},
      {"exactly the 28-day start", kStart28, {false, true, true, true}},
      {"a second before the 28-day start", kStart28 - 1, {false, false, true, true}},
      {"exactly the 84-day start", kStart84, {false, false, true, true}},
      {"100 days old", kMidnight - 100 * kDay, {false, false, false, true}},
      {"exactly the 168-day start", kStart168, {false, false, false, true}},
      {"a second before the 168-day start", kStart168 - 1, {false, false, false, false}},
      {"200 days old", kMidnight - 200 * kDay, {false, false, false, false}},
  };
  for (const auto& test_case : kCases) {
    SCOPED_TRACE(test_case.name);
    // One code-2 record of 30 s per case, so each period cell holds either 1,30 or 0,0.
    const std::string line = Line(2, test_case.start, 30);
    folder_.Write(EventHistory::kFileName, line);
    EventHistory history(Folder());
    history.Maintain(kNow);
    bool kept = false;
    for (int period = 0; period < 4; ++period) {
      SCOPED_TRACE(period);
      const auto& cell = history.GetTotals()[period][2];
      EXPECT_EQ(cell.count, test_case.in[period] ? 1 : 0);
      EXPECT_EQ(cell.seconds, test_case.in[period] ? 30 : 0);
      kept = kept || test_case.in[period];
    }
    // Only a record older than the 168-day start leaves the file, so it is kept exactly when some
    // period counts it.
    EXPECT_EQ(History(), kept ? line : "");
    EXPECT_FALSE(TemporaryLeft());
  }
}

TEST_F(EventHistoryTest, MaintenanceKeepsCodesOneToSixInTheirColumnsAndDropsTheRest) {
  std::string file;
  std::string expected_file;
  // Codes -1, 0 and 7 parse but are not recorded, so they vanish from both the file and the table;
  // each recorded code carries 10 × code seconds.
  for (int code = -1; code <= 7; ++code) {
    file += Line(code, kNow - 3600, 10 * code);
    if (code >= 1 && code <= 6) expected_file += Line(code, kNow - 3600, 10 * code);
  }
  // Begins exactly at the 28-day start, so periods 1 to 3 show 4 = 2,45 (40 + 5) while period 0
  // keeps 1,40.
  file += Line(4, kStart28, 5);
  expected_file += Line(4, kStart28, 5);
  folder_.Write(EventHistory::kFileName, file);

  EventHistory history(Folder());
  history.Maintain(kNow);

  EXPECT_EQ(History(), expected_file);
  EXPECT_EQ(Describe(history.GetTotals()),
            "0/1=1,10 0/2=1,20 0/3=1,30 0/4=1,40 0/5=1,50 0/6=1,60 "
            "1/1=1,10 1/2=1,20 1/3=1,30 1/4=2,45 1/5=1,50 1/6=1,60 "
            "2/1=1,10 2/2=1,20 2/3=1,30 2/4=2,45 2/5=1,50 2/6=1,60 "
            "3/1=1,10 3/2=1,20 3/3=1,30 3/4=2,45 3/5=1,50 3/6=1,60 ");
}

TEST_F(EventHistoryTest, ADamagedLineIsSkippedAndTheLinesAfterItAreKept) {
  const std::string t = std::to_string(kNow - 3600);
  // Only codes 1, 5 and 6 survive. A missing field, trailing text, a negative or over-int32
  // duration, a blank line and the double space (from_chars skips no blanks) all fail to parse.
  folder_.Write(EventHistory::kFileName,
                "1 " + t +
                    " 10\n"
                    "garbage\n"
                    "2 " +
                    t +
                    "\n"  // cut short
                    "3 " +
                    t +
                    " 5 extra\n"  // trailing text
                    "3 " +
                    t +
                    " -4\n"  // negative duration
                    "3 " +
                    t +
                    " 9999999999\n"
                    "\n"
                    "4  " +
                    t +
                    " 7\n"  // two blanks
                    "5 " +
                    t +
                    " 20\r\n"  // written by a program with CR LF line ends
                    "6 " +
                    t + " 30");  // last line without its end
  EventHistory history(Folder());
  history.Maintain(kNow);

  // The rewrite drops the CR and gives the last line its line end.
  EXPECT_EQ(History(), "1 " + t + " 10\n5 " + t + " 20\n6 " + t + " 30\n");
  EXPECT_EQ(Describe(history.GetTotals()),
            "0/1=1,10 0/5=1,20 0/6=1,30 1/1=1,10 1/5=1,20 1/6=1,30 "
            "2/1=1,10 2/5=1,20 2/6=1,30 3/1=1,10 3/5=1,20 3/6=1,30 ");
}

TEST_F(EventHistoryTest, AFileThatCannotBeReadIsKeptNotEmptied) {
  const std::string path = folder_.Path(EventHistory::kFileName);
  struct Case {
    const char* name;
    std::function<void()> arrange;
    // Whether the file's place still holds what `arrange` put there.
    std::function<bool()> untouched;
  };
  std::vector<Case> cases = {
      {"a folder in its place",
       [&] {
         // A folder, a self-loop link and an unreadable file each make the read fail with neither
         // ENOENT nor EFBIG, so Maintain returns before rewriting.
         fs::create_directory(path);
         folder_.Write(std::string(EventHistory::kFileName) + "/inside", "records");
       },
       [&] {
         return fs::is_directory(path) && folder_.Read(std::string(EventHistory::kFileName) + "/inside") == "records";
       }},
      // Opening it fails with ELOOP; a rewrite would replace the link.
      {"a link to itself", [&] { fs::create_symlink(EventHistory::kFileName, path); },
       [&] { return fs::is_symlink(path); }},
  };
  // Root ignores permission bits, so the unreadable case runs only for other users.
  if (geteuid() != 0) {
    cases.push_back({"no read permission",
                     [&] {
                       folder_.Write(EventHistory::kFileName, Line(1, kNow - 60, 5));
                       fs::permissions(path, fs::perms::owner_write);
                     },
                     [&] {
                       // Read permission is given back first so that the check itself can read the
                       // file.
                       fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
                       return folder_.Read(EventHistory::kFileName) == Line(1, kNow - 60, 5);
                     }});
  }
  for (const auto& test_case : cases) {
    SCOPED_TRACE(test_case.name);
    // remove_all also clears a folder left by the previous case.
    fs::remove_all(path);
    test_case.arrange();
    EventHistory history(Folder());
    history.Maintain(kNow);
    EXPECT_TRUE(test_case.untouched());
    EXPECT_FALSE(TemporaryLeft());
    EXPECT_EQ(Describe(history.GetTotals()), "");
  }
}

TEST_F(EventHistoryTest, MaintenanceWithoutAFileLeavesAnEmptyOne) {
  // With no history.txt, ENOENT counts as an empty log: an empty file is written through the
  // temporary name, and the stale temporary must be gone afterwards.
  folder_.Write(EventHistory::kTemporaryName, "1 1710545000 5\n");  // left by a crash
  EventHistory history(Folder());
  history.Maintain(kNow);
  EXPECT_TRUE(fs::is_regular_file(folder_.Path(EventHistory::kFileName)));
  EXPECT_EQ(History(), "");
  EXPECT_FALSE(TemporaryLeft());
  EXPECT_EQ(Describe(history.GetTotals()), "");
}

TEST_F(EventHistoryTest, AppendWritesOneLineAndCountsItInEveryPeriod) {
  EventHistory history(Folder());
  history.Append(1, kNow - 60, 59);
  history.Append(3, kNow - 30, 0);
  history.Append(3, kNow - 20, 12);
  // Append clamps to 0 … INT32_MAX, so code 1 totals 59 + 0 seconds.
  history.Append(1, kNow - 10, -3);  // the clock was set back: no time
  EXPECT_EQ(History(), Line(1, kNow - 60, 59) + Line(3, kNow - 30, 0) + Line(3, kNow - 20, 12) + Line(1, kNow - 10, 0));
  const std::string expected = "0/1=2,59 0/3=2,12 1/1=2,59 1/3=2,12 2/1=2,59 2/3=2,12 3/1=2,59 3/3=2,12 ";
  // Append counts every record in all four periods whatever its start, so the four rows are alike.
  EXPECT_EQ(Describe(history.GetTotals()), expected);

  // The maintenance counts the file again and comes to the same table.
  history.Maintain(kNow);
  // Maintain resets the totals and counts the file again; all starts lie within 7 days, so the
  // table comes out the same.
  EXPECT_EQ(Describe(history.GetTotals()), expected);
}

TEST_F(EventHistoryTest, AppendIgnoresCodesOutsideOneToSix) {
  EventHistory history(Folder());
  history.Append(0, kNow - 60, 5);
  history.Append(7, kNow - 60, 5);
  // An unrecorded code returns before the open, so not even an empty file is created.
  EXPECT_FALSE(fs::exists(folder_.Path(EventHistory::kFileName)));
  EXPECT_EQ(Describe(history.GetTotals()), "");
}

TEST_F(EventHistoryTest, AppendAfterALineCutShortStartsANewLine) {
  // "2 17105" stands for an append cut short. Append sees that the last byte is not '\n' and
  // starts its own line on a new one.
  folder_.Write(EventHistory::kFileName, Line(2, kNow - 900, 4) + "2 17105");
  EventHistory history(Folder());
  history.Append(6, kNow - 60, 8);
  EXPECT_EQ(History(), Line(2, kNow - 900, 4) + "2 17105\n" + Line(6, kNow - 60, 8));
  history.Maintain(kNow);
  // The cut line lacks a duration, so maintenance drops it.
  EXPECT_EQ(History(), Line(2, kNow - 900, 4) + Line(6, kNow - 60, 8));
  EXPECT_EQ(Describe(history.GetTotals()), "0/2=1,4 0/6=1,8 1/2=1,4 1/6=1,8 2/2=1,4 2/6=1,8 3/2=1,4 3/6=1,8 ");
}

TEST_F(EventHistoryTest, RecordsAfter2038KeepTheirStartTime) {
  // 2040-06-01 12:00 UTC does not fit 32 signed bits.
  constexpr std::int64_t kLater = 2222164800;
  EventHistory history(Folder());
  // kLater - 3600 = 2222161200 is above INT32_MAX, so the int64 start must survive Format and
  // Parse.
  history.Append(1, kLater - 3600, 120);
  EXPECT_EQ(History(), "1 2222161200 120\n");
  history.Maintain(kLater);
  EXPECT_EQ(History(), "1 2222161200 120\n");
  EXPECT_EQ(history.GetTotals()[0][1].count, 1);
}

TEST_F(EventHistoryTest, TotalSecondsStopAtTheLargestValue) {
  // 2 × 2147483000 overflows int32; Add sums in int64 and clamps before narrowing, while the count
  // still reaches 2.
  folder_.Write(EventHistory::kFileName, Line(1, kNow - 100, 2147483000) + Line(1, kNow - 50, 2147483000));
  EventHistory history(Folder());
  history.Maintain(kNow);
  EXPECT_EQ(history.GetTotals()[0][1].count, 2);
  EXPECT_EQ(history.GetTotals()[0][1].seconds, 2147483647);
}

TEST_F(EventHistoryTest, AFolderWithoutTheFinalSlashWorksToo) {
  std::string folder = Folder();
  // Without the slash, InFolder must insert one between the folder and the name.
  if (!folder.empty() && folder.back() == '/') folder.pop_back();
  EventHistory history(folder);
  history.Append(5, kNow - 5, 5);
  EXPECT_EQ(History(), Line(5, kNow - 5, 5));
}

TEST_F(EventHistoryTest, RecordsAreTheOnesThatOverlapTheWindow) {
  folder_.Write(EventHistory::kFileName,
                "1 1000 99\n"     // ends before the window
                "1 1000 100\n"    // ends on its first second
                "2 1500 10\n"
                "7 1500 10\n"     // not a recorded code
                "3 15x0 10\n"     // damaged
                "6 2000 5\r\n"
                "4 2001 5\n");   // begins after it
  EventHistory history(Folder());
  using Record = EventHistory::Record;
  // With the window [1100, 2000], 1000 + 99 = 1099 ends too early and 1000 + 100 = 1100 touches
  // it. The record starting at 2000 still counts (after its CR is stripped), and the one starting
  // at 2001 is past it.
  EXPECT_EQ(history.Records(1100, 2000),
            (std::vector<Record>{{1, 1000, 100}, {2, 1500, 10}, {6, 2000, 5}}));
  // An unreadable path yields an empty vector rather than an error.
  EXPECT_TRUE(EventHistory(Folder() + "/missing/").Records(0, 5000).empty());
}

}  // namespace
}  // namespace veltrix::kelvo::daemon
