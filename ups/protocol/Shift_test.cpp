/*
 * Checks each filter, and the abrupt bypass, against short sample runs whose expected outputs
 * follow the code step by step.
 */
#include "ups/protocol/Shift.h"

#include <gtest/gtest.h>

#include <vector>

namespace veltrix::ups::protocol {
namespace {

// Sends every sample through the ByPass overload of Filter and collects the results in order.
std::vector<int> Feed(Shift& filter, ByPass& bypass, const std::vector<int>& samples) {
  std::vector<int> out;
  for (int v : samples) out.push_back(filter.Filter(v, bypass));
  return out;
}

// The counter starts at the limit, so 10 is taken at once. The two 20s count 1 and 2, the 5 drops
// the count to 1, and the next two 20s reach 3, so 20 is taken.
TEST(ShiftTest, StaticlyTakesAValueOnlyAfterItStaysAwayForNetLimitSamples) {
  BasicStaticly filter(3);
  NoByPass none;
  EXPECT_EQ(Feed(filter, none, {10, 20, 20, 5, 20, 20}), (std::vector<int>{10, 10, 10, 10, 10, 20}));
}

// 230 passes because held_ starts at -1, which is 231 away. 232 and 229 stay within 5 and are held
// back, while 180 is 50 away and passes.
TEST(ShiftTest, StaticlyPassesAJumpLargerThanTheGap) {
  BasicStaticly filter(3);
  LargerGapByPass gap(5);
  EXPECT_EQ(Feed(filter, gap, {230, 232, 229, 180, 181}), (std::vector<int>{230, 230, 230, 180, 180}));
}

TEST(ShiftTest, AverageIsTheTruncatedMeanOfTheWindow) {
  BasicAverage filter(5);
  NoByPass none;
  EXPECT_EQ(Feed(filter, none, {10, 20, 30}), (std::vector<int>{10, 15, 20}));
  BasicAverage window2(2);
  // 31 replaces 10 in the two-slot ring: (31+20)/2 is 25.5, which truncates to 25.
  EXPECT_EQ(Feed(window2, none, {10, 20, 31, 31}), (std::vector<int>{10, 15, 25, 31}));
}

TEST(ShiftTest, SmoothlyWeighsThePreviousResult) {
  BasicSmoothly filter(0.5);
  NoByPass none;
  EXPECT_EQ(Feed(filter, none, {100, 200}), (std::vector<int>{100, 150}));
}

TEST(ShiftTest, OrientlyMovesOneWayOnly) {
  BasicOriently up(true);
  NoByPass none;
  EXPECT_EQ(Feed(up, none, {50, 40, 60, 55}), (std::vector<int>{50, 50, 60, 60}));
}

// The final call moves only 5, which is not over 10, and the run had already ended at the turn.
TEST(ShiftTest, AbruptlyPassesAJumpWhileTheValueKeepsMovingTheSameWay) {
  AbruptlyByPass abrupt(10);
  EXPECT_TRUE(abrupt.Track(100, 150));
  EXPECT_TRUE(abrupt.Track(150, 160));
  EXPECT_FALSE(abrupt.Track(160, 155));
  EXPECT_FALSE(abrupt.Track(155, 160));  // a small move alone does not pass
}

// last_ starts at 0, so 20 counts as a jump and 22 continues the rise. 21 turns and is averaged
// alone. 80 jumps, 81 rises, and the last 81 is a standstill averaged with the refilled 81.
TEST(ShiftTest, AverageWithAbruptBypassFollowsAJumpAtOnce) {
  BasicAverage2 load;
  AbruptlyByPass abrupt(10);
  std::vector<int> out;
  for (int v : {20, 22, 21, 80, 81, 81}) out.push_back(load.Filter(v, static_cast<ByPass2&>(abrupt)));
  EXPECT_EQ(out, (std::vector<int>{20, 22, 21, 80, 81, 81}));
}

}  // namespace
}  // namespace veltrix::ups::protocol
