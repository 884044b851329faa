/*
 * Exercises UpsModel only through its public setters, getters and Advance, with each test starting
 * from a default model. The fixture collects every trace line the model emits, so a test can check
 * that a state change was announced as well as its effect. The tests cover battery drain and
 * recharge, the limit flags, the output cut by an empty battery or by the countdowns, the
 * self-tests, the input conditions, the transfer window, overload, the alarm and the status line.
 */
#include "upssim/UpsModel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace veltrix::upssim {
namespace {

// Advance takes milliseconds, so Seconds(60) advances the model by 60 * 1000 = 60000 ms.
constexpr std::int64_t kSecond = 1000;

class UpsModelTest : public ::testing::Test {
 protected:
  UpsModelTest() {
    // The sink is installed before any test body runs, so lines from the very first setter call
    // are captured as well.
    model.SetTrace([this](const std::string& line) { trace.push_back(line); });
  }
  void Seconds(int n) { model.Advance(n * kSecond); }
  // True when any captured line contains `text` as a substring; neither the order nor the number
  // of matching lines is checked.
  bool Traced(const std::string& text) const {
    for (const auto& line : trace) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  }

  UpsModel model;
  std::vector<std::string> trace;
};

// At a fixed load, runtime falls by one second per model second on battery: 600 - 60 = 540 s left,
// and 540 of 600 is the 90 % capacity expected.
TEST_F(UpsModelTest, BatteryDrainsOnBatteryAtOneRuntimeSecondPerSecond) {
  ASSERT_TRUE(model.SetLoad(50));
  ASSERT_TRUE(model.SetRuntime(600));
  EXPECT_EQ(model.Runtime(), 600);
  model.SetMains(false);
  EXPECT_FALSE(model.AcPresent());
  EXPECT_TRUE(model.Discharging());
  EXPECT_FALSE(model.Charging());
  Seconds(60);
  EXPECT_NEAR(model.Runtime(), 540, 1);
  EXPECT_NEAR(model.Capacity(), 90, 1);
  EXPECT_TRUE(Traced("running on battery"));
  // Twice the load halves the time left.
  ASSERT_TRUE(model.SetLoad(100));
  // Doubling the load from 50 to 100 turns the 540 s left into about 270 s, so runtime scales
  // inversely with load.
  EXPECT_NEAR(model.Runtime(), 270, 1);
}

// From 50 % on mains, 360 s adds 10 points of capacity; 3600 s more is enough to reach the 100 %
// ceiling, where FullyCharged holds and neither Charging nor Discharging does.
TEST_F(UpsModelTest, BatteryRechargesOnMainsUntilFull) {
  ASSERT_TRUE(model.SetCharge(50));
  EXPECT_TRUE(model.Charging());
  Seconds(360);
  EXPECT_EQ(model.Capacity(), 60);
  Seconds(3600);
  EXPECT_EQ(model.Capacity(), 100);
  EXPECT_TRUE(model.FullyCharged());
  EXPECT_FALSE(model.Charging());
  EXPECT_FALSE(model.Discharging());
}

TEST_F(UpsModelTest, PartialSecondsAccumulate) {
  model.SetMains(false);
  ASSERT_TRUE(model.SetRuntime(100));
  // Ten 100 ms steps must add up to exactly 1000 ms and about one second of drain, so steps
  // shorter than a second are not lost to rounding.
  for (int i = 0; i < 10; ++i) model.Advance(100);
  EXPECT_EQ(model.ElapsedMilliseconds(), 1000);
  EXPECT_NEAR(model.Runtime(), 99, 1);
}

// The runtime flag comes first: 300 - 101 = 199 s is below the 200 s limit. The capacity flag
// follows later: 300 - 221 = 79 s left is about 27 % of 300, below the 30 % limit.
TEST_F(UpsModelTest, LimitFlagsFollowCapacityAndRuntime) {
  ASSERT_TRUE(model.SetCapacityLimit(30));
  ASSERT_TRUE(model.SetTimeLimit(200));
  ASSERT_TRUE(model.SetRuntime(300));
  model.SetMains(false);
  EXPECT_FALSE(model.BelowCapacityLimit());
  EXPECT_FALSE(model.TimeLimitExpired());
  Seconds(101);  // runtime 199 < 200, capacity still 67%
  EXPECT_TRUE(model.TimeLimitExpired());
  EXPECT_FALSE(model.BelowCapacityLimit());
  Seconds(120);  // capacity 27% < 30%
  EXPECT_TRUE(model.BelowCapacityLimit());
  EXPECT_TRUE(Traced("runtime below the limit"));
  EXPECT_TRUE(Traced("battery below the capacity limit"));
}

// With 10 s of runtime, 11 s on battery exhausts it. The output is then off, voltage and load read
// 0, and discharging stops. Mains alone brings the output back here, because no startup countdown
// was set.
TEST_F(UpsModelTest, EmptyBatteryCutsTheOutputUntilMainsReturns) {
  ASSERT_TRUE(model.SetRuntime(10));
  model.SetMains(false);
  Seconds(11);
  EXPECT_FALSE(model.OutputOn());
  EXPECT_EQ(model.OutputVoltage(), 0);
  EXPECT_EQ(model.Load(), 0);
  EXPECT_FALSE(model.Discharging());
  model.SetMains(true);
  EXPECT_TRUE(model.OutputOn());
  EXPECT_TRUE(Traced("battery exhausted"));
}

// The countdown reads 1 after 4 of its 5 seconds and cuts the output when it reaches 0, then reads
// kNoCountdown again.
TEST_F(UpsModelTest, ShutdownCountdownCutsTheOutputAtZero) {
  ASSERT_TRUE(model.SetLoad(40));
  ASSERT_TRUE(model.SetShutdownDelay(5));
  Seconds(4);
  EXPECT_EQ(model.ShutdownDelay(), 1);
  EXPECT_TRUE(model.OutputOn());
  Seconds(1);
  EXPECT_FALSE(model.OutputOn());
  EXPECT_EQ(model.OutputVoltage(), 0);
  EXPECT_EQ(model.Load(), 0);
  EXPECT_EQ(model.ShutdownDelay(), UpsModel::kNoCountdown);
  // Startup -1: the output stays off, mains or not.
  Seconds(30);
  EXPECT_FALSE(model.OutputOn());
}

// Writing -1 during a running countdown stops it, so the output survives well past the original 5
// s.
TEST_F(UpsModelTest, CancelledShutdownLeavesTheOutputOn) {
  ASSERT_TRUE(model.SetShutdownDelay(5));
  Seconds(3);
  ASSERT_TRUE(model.SetShutdownDelay(-1));
  Seconds(10);
  EXPECT_TRUE(model.OutputOn());
  EXPECT_TRUE(Traced("countdown cancelled"));
}

// The startup countdown stays at 3 while the output is still on and only counts down after the
// shutdown has cut it. Reaching 0 without mains leaves the output off, and the output returns as
// soon as mains does.
TEST_F(UpsModelTest, StartupCountdownRunsAfterShutdownAndNeedsMains) {
  model.SetMains(false);
  ASSERT_TRUE(model.SetStartupDelay(3));
  ASSERT_TRUE(model.SetShutdownDelay(2));
  Seconds(2);
  EXPECT_FALSE(model.OutputOn());
  EXPECT_EQ(model.StartupDelay(), 3);  // counts only once the output is off
  Seconds(10);
  EXPECT_EQ(model.StartupDelay(), 0);
  EXPECT_FALSE(model.OutputOn());  // no mains yet
  model.SetMains(true);
  EXPECT_TRUE(model.OutputOn());
  EXPECT_EQ(model.StartupDelay(), UpsModel::kNoCountdown);
}

// Shutdown after 1 s, then a 4 s startup countdown: the output is still off at 4 s and back on at
// 5 s.
TEST_F(UpsModelTest, StartupCountdownWithMainsRestoresWhenItEnds) {
  ASSERT_TRUE(model.SetShutdownDelay(1));
  ASSERT_TRUE(model.SetStartupDelay(4));
  Seconds(1);
  EXPECT_FALSE(model.OutputOn());
  Seconds(3);
  EXPECT_FALSE(model.OutputOn());
  Seconds(1);
  EXPECT_TRUE(model.OutputOn());
}

// -2 is refused while -1 is accepted elsewhere, and a startup delay above kMaxDelay is refused; a
// refused write leaves the countdown at kNoCountdown.
TEST_F(UpsModelTest, DelaysOutsideTheirRangeAreRefused) {
  EXPECT_FALSE(model.SetShutdownDelay(-2));
  EXPECT_FALSE(model.SetStartupDelay(UpsModel::kMaxDelay + 1));
  EXPECT_EQ(model.ShutdownDelay(), UpsModel::kNoCountdown);
}

// Both outcomes run on the same model, so the second pass also shows that a test can be started
// again after one has finished. The result stays in progress until exactly kQuickTestSeconds have
// passed, while the model discharges with AC still present.
TEST_F(UpsModelTest, QuickTestRunsOnBatteryThenReportsItsOutcome) {
  for (bool pass : {true, false}) {
    model.SetTestOutcome(pass);
    model.StartTest(UpsModel::TestKind::kQuick);
    EXPECT_EQ(model.TestResult(), UpsModel::kTestInProgress);
    EXPECT_TRUE(model.Discharging());
    EXPECT_TRUE(model.AcPresent());
    Seconds(UpsModel::kQuickTestSeconds - 1);
    EXPECT_EQ(model.TestResult(), UpsModel::kTestInProgress);
    Seconds(1);
    EXPECT_EQ(model.TestResult(), pass ? UpsModel::kTestPassed : UpsModel::kTestFailed);
    EXPECT_FALSE(model.Discharging());
  }
}

TEST_F(UpsModelTest, DeepTestLastsLongerAndCanBeAborted) {
  // 2 starts a test that is still running after the quick-test duration, 3 aborts it, 0 clears the
  // result to none, and 5 is refused.
  EXPECT_TRUE(model.WriteTest(2));
  Seconds(UpsModel::kQuickTestSeconds + 1);
  EXPECT_EQ(model.TestResult(), UpsModel::kTestInProgress);
  EXPECT_TRUE(model.WriteTest(3));
  EXPECT_EQ(model.TestResult(), UpsModel::kTestAborted);
  EXPECT_TRUE(model.WriteTest(0));
  EXPECT_EQ(model.TestResult(), UpsModel::kTestNone);
  EXPECT_FALSE(model.WriteTest(5));
}

// Losing mains aborts a running deep test, and a quick test requested while on battery is recorded
// as failed rather than ignored.
TEST_F(UpsModelTest, PowerFailureAbortsATestAndATestIsRefusedOnBattery) {
  model.StartTest(UpsModel::TestKind::kDeep);
  model.SetMains(false);
  EXPECT_EQ(model.TestResult(), UpsModel::kTestAborted);
  model.StartTest(UpsModel::TestKind::kQuick);
  EXPECT_EQ(model.TestResult(), UpsModel::kTestFailed);
}

TEST_F(UpsModelTest, InputVoltageAndFrequencyDecideTheCondition) {
  struct Case {
    bool mains;
    int volts;
    int hertz;
    int condition;
    bool ac, boost, buck;
    int output_volts;
  };
  // Each row gives mains, volts, hertz, the expected condition, the AC, boost and buck flags, and
  // the output volts. For example, 200 V stays on mains but is boosted to 224 V, and 260 V is
  // bucked to 228 V. 165 V and 290 V give conditions 1 and 2 with AC absent, mains off or 40 V
  // give 3, and 60 Hz gives 4.
  const Case cases[] = {
      {true, 230, 50, 0, true, false, false, 230},  {true, 200, 50, 0, true, true, false, 224},
      {true, 260, 50, 0, true, false, true, 228},   {true, 165, 50, 1, false, false, false, 230},
      {true, 290, 50, 2, false, false, false, 230}, {false, 230, 50, 3, false, false, false, 230},
      {true, 40, 50, 3, false, false, false, 230},  {true, 230, 60, 4, false, false, false, 230},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.volts) + " V " + std::to_string(c.hertz) + " Hz");
    // A fresh model for each row, so no state from an earlier row carries over; the fixture's
    // model is not used here.
    UpsModel m;
    m.SetMains(c.mains);
    ASSERT_TRUE(m.SetMainsVoltage(c.volts));
    ASSERT_TRUE(m.SetMainsFrequency(c.hertz));
    EXPECT_EQ(m.InputCondition(), c.condition);
    EXPECT_EQ(m.AcPresent(), c.ac);
    EXPECT_EQ(m.Discharging(), !c.ac);
    EXPECT_EQ(m.Boost(), c.boost);
    EXPECT_EQ(m.Buck(), c.buck);
    EXPECT_EQ(m.OutputVoltage(), c.output_volts);
    // The input voltage reads 0 while mains is off, whatever voltage was set.
    EXPECT_EQ(m.InputVoltage(), c.mains ? c.volts : 0);
  }
}

// 175 V is on mains under the default low transfer point; raising that point to 180 V puts 175 V
// outside the window. Out-of-range writes are refused and leave 180 in place.
TEST_F(UpsModelTest, TransferSettingsMoveTheWindow) {
  ASSERT_TRUE(model.SetMainsVoltage(175));
  EXPECT_TRUE(model.AcPresent());
  ASSERT_TRUE(model.SetLowTransfer(180));
  EXPECT_FALSE(model.AcPresent());
  EXPECT_FALSE(model.SetLowTransfer(UpsModel::kLowTransferMax + 1));
  EXPECT_FALSE(model.SetHighTransfer(UpsModel::kHighTransferMin - 1));
  EXPECT_EQ(model.LowTransfer(), 180);
}

// Overload holds only strictly above 100 %; loads up to kMaxLoad are still accepted.
TEST_F(UpsModelTest, OverloadAboveFullLoad) {
  ASSERT_TRUE(model.SetLoad(100));
  EXPECT_FALSE(model.Overload());
  ASSERT_TRUE(model.SetLoad(101));
  EXPECT_TRUE(model.Overload());
  EXPECT_FALSE(model.SetLoad(UpsModel::kMaxLoad + 1));
}

// A mute set during a power failure lasts while the failure lasts and reverts to enabled when
// mains returns. Any value from 4 to 6 is stored as kAlarmDisabled, and 0 is refused.
TEST_F(UpsModelTest, AlarmSettingsAndMuteEndsWithThePowerFailure) {
  EXPECT_EQ(model.Alarm(), UpsModel::kAlarmEnabled);
  model.SetMains(false);
  ASSERT_TRUE(model.SetAlarm(UpsModel::kAlarmMuted));
  Seconds(5);
  EXPECT_EQ(model.Alarm(), UpsModel::kAlarmMuted);
  model.SetMains(true);
  EXPECT_EQ(model.Alarm(), UpsModel::kAlarmEnabled);
  ASSERT_TRUE(model.SetAlarm(4));  // the 4..6 form of "disabled"
  EXPECT_EQ(model.Alarm(), UpsModel::kAlarmDisabled);
  EXPECT_FALSE(model.SetAlarm(0));
  EXPECT_FALSE(model.SetSensitivity(3));
}

// Only a single line and a few key=value substrings are checked, not the full format or the order
// of the pairs.
TEST_F(UpsModelTest, StatusIsOneLineOfKeyValuePairs) {
  model.SetMains(false);
  const std::string status = model.Status();
  EXPECT_EQ(status.find('\n'), std::string::npos);
  EXPECT_NE(status.find("mains=off"), std::string::npos);
  EXPECT_NE(status.find("output=on"), std::string::npos);
  EXPECT_NE(status.find("shutdown_delay=-1"), std::string::npos);
}

}  // namespace
}  // namespace veltrix::upssim
