/*
 * Checks the v2e face against the host's own status parser: measured values as the host reads
 * them, the replies and model effects of setting and output commands, the once-only announcement
 * of changed settings, and delay decoding.
 */
#include "upssim/V2eFace.h"

#include <gtest/gtest.h>

#include <string>

#include "ups/protocol/v2e/Responser.h"
#include "ups/protocol/v2e/StatusResponser.h"

namespace veltrix::upssim {
namespace {

using ups::protocol::v2e::StatusResponser;

TEST(V2eFaceTest, TheStatusShowsTheModelAsTheHostParsesIt) {
  UpsModel model;
  V2eFace face(model);
  StatusResponser status;
  ASSERT_TRUE(status.Parse(face.Answer("D")));
  EXPECT_EQ(status.GetInput(), model.InputVoltage() * 1000);
  EXPECT_EQ(status.GetLoad(), model.Load() * 1000);
  // The host scales values by 1000, so a full battery reads 100000.
  EXPECT_EQ(status.GetCapacity(), 100000);
  EXPECT_FALSE(status.UtilityFailure());

  model.SetMains(false);
  model.Advance(1000);
  ASSERT_TRUE(status.Parse(face.Answer("D")));
  EXPECT_TRUE(status.UtilityFailure());
  EXPECT_TRUE(status.Alarm());
  // Runtime travels in tenths of a minute, 6 s steps, so the parsed seconds may differ from the
  // model by up to 3.
  EXPECT_NEAR(status.GetRuntime() / 1000, model.Runtime(), 3);  // minutes to a tenth
}

TEST(V2eFaceTest, CommandsActOnTheModelAndChangesAreAnnounced) {
  UpsModel model;
  V2eFace face(model);
  struct Case {
    const char* command;
    const char* reply;
  };
  const Case cases[] = {
      {"C3:175", "#0\r"}, {"C3:100", "#-1\r"}, {"C2:270", "#0\r"},  {"C4:25", "#0\r"},
      {"C35:2", "#0\r"},  {"C7:0", "#0\r"},    {"S.5R0010", "#0\r"}, {"CS", "#0\r"},
      {"S02", "#0\r"},    {"X", "#-1\r"},      {"S.x", "#-1\r"},     {"", ""},
  };
  // Order matters: "CS" cancels the restart set by "S.5R0010", then "S02" leaves a 120 s shutdown
  // with no restart.
  for (const Case& c : cases) EXPECT_EQ(face.Answer(c.command), c.reply) << c.command;
  EXPECT_EQ(model.LowTransfer(), 175);
  EXPECT_EQ(model.HighTransfer(), 270);
  EXPECT_EQ(model.CapacityLimit(), 25);
  EXPECT_EQ(model.Sensitivity(), 2);
  EXPECT_EQ(model.Alarm(), UpsModel::kAlarmDisabled);
  EXPECT_EQ(model.ShutdownDelay(), 120);
  EXPECT_EQ(model.StartupDelay(), UpsModel::kNoCountdown);

  StatusResponser status;
  ASSERT_TRUE(status.Parse(face.Answer("D")));
  // 1000, 9000 and 25000 are P1, P9 and P25 scaled by the host: transfer and limit writes, the
  // alarm switched off, the sensitivity write.
  EXPECT_EQ(status.ChangedParameters(), (std::set<int>{1000, 9000, 25000}));
  EXPECT_TRUE(status.ShutdownCountdown());
  StatusResponser again;
  ASSERT_TRUE(again.Parse(face.Answer("D")));
  // The previous status updated the seen settings, so nothing is reported again.
  EXPECT_TRUE(again.ChangedParameters().empty());
}

TEST(V2eFaceTest, DelaysDecodeAsTheHostEncodesThem) {
  EXPECT_EQ(V2eFace::DecodeDelay("0"), 0);
  EXPECT_EQ(V2eFace::DecodeDelay(".5"), 30);
  EXPECT_EQ(V2eFace::DecodeDelay("02"), 120);
  EXPECT_EQ(V2eFace::DecodeDelay(""), -1);
  EXPECT_EQ(V2eFace::DecodeDelay(".-"), -1);
}

}  // namespace
}  // namespace veltrix::upssim
