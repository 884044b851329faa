/*
 * Tests SampleHistory against a TestFolder: per-minute storage and span averages, clamping and
 * unknown values, and the ring's seven-day round. They also test when the file is written, retry
 * after a failed write, and how Load treats damaged, out-of-window and broken files. Persisted
 * state is checked either by reading the file or by a fresh history Reloaded from it.
 */
#include "settings/SampleHistory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "settings/testing/TestFolder.h"

namespace veltrix::kelvo::daemon {
namespace {

// 2024-03-16 12:00:00 UTC, the start of an hour.
constexpr std::int64_t kNow = 1710590400;
// Exactly kMinutes minutes, so a time kWeek later maps to the same slot.
constexpr std::int64_t kWeek = 7 * 86400;

using Sample = SampleHistory::Sample;
using Bucket = SampleHistory::Bucket;

class SampleHistoryTest : public ::testing::Test {
 protected:
  TestFolder folder_;
  SampleHistory history_{folder_.Path() + "/"};

  // A new instance that must load the file, so what is compared is what was persisted, not what
  // history_ holds in memory.
  SampleHistory Reloaded(std::int64_t now) {
    SampleHistory loaded(folder_.Path() + "/");
    EXPECT_TRUE(loaded.Load(now));
    return loaded;
  }
};

TEST_F(SampleHistoryTest, SamplesComeBackPerMinuteAndAveragedPerSpan) {
  history_.Add({230, 40, 100}, kNow + 5);
  history_.Add({210, 50, 90}, kNow + 65);
  history_.Add({0, 51, 80}, kNow + 125);
  history_.Add({999, 52, 70}, kNow + 130);  // the same minute: replaces the one before
  auto minutes = history_.Range(kNow, 60, 4);
  ASSERT_EQ(minutes.size(), 4u);
  EXPECT_EQ(minutes[0], (Bucket{true, {230, 40, 100}}));
  EXPECT_EQ(minutes[1], (Bucket{true, {210, 50, 90}}));
  EXPECT_EQ(minutes[2], (Bucket{true, {999, 52, 70}}));
  EXPECT_FALSE(minutes[3].present);

  // Ten minutes: the rounded average of the three.
  auto spans = history_.Range(kNow, 600, 2);
  // The charge is (100 + 90 + 70 + 1) / 3 = 87; each sum adds half the count, 1, before dividing.
  EXPECT_EQ(spans[0], (Bucket{true, {(230 + 210 + 999 + 1) / 3, (40 + 50 + 52 + 1) / 3, 87}}));
  EXPECT_FALSE(spans[1].present);
}

TEST_F(SampleHistoryTest, UnknownValuesStayUnknownAndOthersAreClamped) {
  // -5 and 5000 volts clamp to 0 and 999, while 150 percent is within kMaxPercent and stays. Over
  // the two-minute span, voltage is (0 + 999 + 1) / 2 = 500, and load and charge each come from
  // the one sample that has them.
  history_.Add({-5, SampleHistory::kUnknown, 150}, kNow);
  history_.Add({5000, 70, SampleHistory::kUnknown}, kNow + 60);
  auto minutes = history_.Range(kNow, 60, 2);
  EXPECT_EQ(minutes[0].average, (Sample{0, SampleHistory::kUnknown, 150}));
  EXPECT_EQ(minutes[1].average, (Sample{999, 70, SampleHistory::kUnknown}));
  // A span averages each value over the samples that have it.
  EXPECT_EQ(history_.Range(kNow, 120, 1)[0].average, (Sample{500, 70, 150}));
}

TEST_F(SampleHistoryTest, TheRingHoldsSevenDaysAndNoMinuteOfAnOlderRound) {
  history_.Add({220, 10, 100}, kNow);
  // The same slot a week later: the old sample is gone from its minute.
  history_.Add({221, 11, 99}, kNow + kWeek);
  // The slot now holds the later minute, so the earlier minute reads as absent rather than
  // returning the newer sample.
  EXPECT_FALSE(history_.Range(kNow, 60, 1)[0].present);
  EXPECT_EQ(history_.Range(kNow + kWeek, 60, 1)[0].average, (Sample{221, 11, 99}));
}

TEST_F(SampleHistoryTest, TheFileIsWrittenWhenAnHourBeginsAndWhenFlushed) {
  // The first Add's hour differs from the initial last hour of -1, so it writes.
  ASSERT_TRUE(history_.Add({230, 40, 100}, kNow));  // first sample: written
  EXPECT_EQ(folder_.Read(SampleHistory::kFileName), "<samples><hour start=\"1710590400\">230 40 100</hour></samples>");
  // -1 is kUnknown and is written as -.
  ASSERT_TRUE(history_.Add({231, -1, 99}, kNow + 120));  // same hour: waits
  EXPECT_EQ(folder_.Read(SampleHistory::kFileName), "<samples><hour start=\"1710590400\">230 40 100</hour></samples>");
  // Flush writes the waiting sample; minute 1 has none, which leaves an empty field between the
  // two semicolons.
  ASSERT_TRUE(history_.Flush());
  EXPECT_EQ(folder_.Read(SampleHistory::kFileName),
            "<samples><hour start=\"1710590400\">230 40 100;;231 - 99</hour></samples>");
  ASSERT_TRUE(history_.Add({232, 41, 98}, kNow + 3600));  // next hour: written
  EXPECT_NE(folder_.Read(SampleHistory::kFileName).find("<hour start=\"1710594000\">232 41 98</hour>"),
            std::string::npos);
  // No temporary file is left behind after the writes.
  EXPECT_FALSE(std::filesystem::exists(folder_.Path(std::string(SampleHistory::kFileName) + ".tmp")));

  // Thirty seconds into the next hour keeps both hours in the window, so the reloaded ring
  // serializes the same.
  SampleHistory loaded = Reloaded(kNow + 3600 + 30);
  EXPECT_EQ(loaded.Serialize(), history_.Serialize());
  EXPECT_EQ(loaded.Range(kNow, 60, 3)[2].average, (Sample{231, SampleHistory::kUnknown, 99}));
}

TEST_F(SampleHistoryTest, AFailedWriteKeepsTheSamplesAndIsTriedAgain) {
  // The folder does not exist, so every write fails.
  SampleHistory history(folder_.Path() + "/missing/folder/");
  EXPECT_FALSE(history.Add({230, 40, 100}, kNow));
  // unsaved_, left set by the failed write, makes this Add due as well.
  EXPECT_FALSE(history.Add({230, 40, 100}, kNow + 60));  // due again, fails again
  // The samples stay in memory even though no file was written.
  EXPECT_TRUE(history.Range(kNow, 60, 2)[1].present);
  EXPECT_FALSE(history.Flush());
}

TEST_F(SampleHistoryTest, LoadKeepsWhatHoldsOfADamagedFile) {
  struct Case {
    const char* what;
    std::string file;
    // The first two minutes of kNow's hour after the load.
    Bucket first, second;
  } cases[] = {
      {"whole", "<samples><hour start=\"1710590400\">230 40 100;231 41 99</hour></samples>",
       {true, {230, 40, 100}}, {true, {231, 41, 99}}},
      {"a field that does not parse", "<samples><hour start=\"1710590400\">23x 40 100;231 41 99</hour></samples>",
       {}, {true, {231, 41, 99}}},
      {"two values", "<samples><hour start=\"1710590400\">230 40;231 41 99</hour></samples>", {}, {true, {231, 41, 99}}},
      {"four values", "<samples><hour start=\"1710590400\">230 40 1 2;231 41 99</hour></samples>",
       {}, {true, {231, 41, 99}}},
      {"out of range", "<samples><hour start=\"1710590400\">1000 40 100;231 -2 99</hour></samples>", {}, {}},
      {"unknown voltage", "<samples><hour start=\"1710590400\">- 40 100;231 - -</hour></samples>",
       {}, {true, {231, SampleHistory::kUnknown, SampleHistory::kUnknown}}},
      {"start not on an hour", "<samples><hour start=\"1710590460\">230 40 100</hour></samples>", {}, {}},
      {"start not a number", "<samples><hour start=\"soon\">230 40 100</hour></samples>", {}, {}},
      {"in the future", "<samples><hour start=\"1710594000\">230 40 100</hour></samples>", {}, {}},
      {"more than 60 fields",
       "<samples><hour start=\"1710590400\">" + std::string(60, ';') + "230 40 100</hour></samples>", {}, {}},
      {"other elements", "<samples><x start=\"1710590400\">230 40 100</x></samples>", {}, {}},
  };
  // Each case damages one thing. A bad field, a wrong value count, 1000 volts, a load of -2 or an
  // unknown voltage drops only its own minute. A start off the hour, unparsed or in the future
  // drops the whole hour; a field past the sixtieth is ignored; only hour elements are read.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    folder_.Write(SampleHistory::kFileName, c.file);
    // Ninety seconds past kNow puts newest at the minute after kNow's, so an hour starting at kNow
    // + 3600 lies in the future.
    SampleHistory loaded = Reloaded(kNow + 90);
    auto minutes = loaded.Range(kNow, 60, 2);
    EXPECT_EQ(minutes[0], c.first);
    EXPECT_EQ(minutes[1], c.second);
  }
  // Older than the week: left out.
  folder_.Write(SampleHistory::kFileName, "<samples><hour start=\"1710590400\">230 40 100</hour></samples>");
  // One week after kNow, the window starts one minute after kNow's minute; one second earlier, it
  // still starts at kNow's minute.
  EXPECT_FALSE(Reloaded(kNow + kWeek).Range(kNow, 60, 1)[0].present);
  EXPECT_TRUE(Reloaded(kNow + kWeek - 1).Range(kNow, 60, 1)[0].present);

  // Missing or not well-formed: nothing taken, the samples stay.
  history_.Add({230, 40, 100}, kNow);
  // An empty file and an unclosed element both fail to parse, so Load returns false and the sample
  // added above stays.
  for (const char* broken : {"", "<samples><hour start=\"1710590400\">1 2 3"}) {
    folder_.Write(SampleHistory::kFileName, broken);
    EXPECT_FALSE(history_.Load(kNow + 60));
    EXPECT_TRUE(history_.Range(kNow, 60, 1)[0].present);
  }
}

}  // namespace
}  // namespace veltrix::kelvo::daemon
