/*
 * Checks that DummyUps answers every Ups query with a fixed neutral value and ignores every
 * command. Queries are grouped by return type into tables. Each row pairs a name with a lambda
 * that calls the query through a Ups reference, so the answer comes through the same virtual
 * interface the service uses. ExpectNeutral walks every table and tags each failure with its query
 * name. The tests reuse it on a fresh object and again after a burst of commands, to show that the
 * commands left no state behind.
 */
#include "ups/base/DummyUps.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ups/base/AlarmState.h"
#include "ups/base/OutputCountdownState.h"
#include "ups/base/TestResult.h"

namespace veltrix::ups::base {
namespace {

// Every query, asked through the interface the service holds, with the answer
// that stands for "no UPS".
struct IntQuery {
  const char* name;
  std::function<int(Ups&)> ask;
  // The expected answer. Most are 0, but the alarm, test result and countdown state rows use named
  // constants; the test result, for example, is expected as TestResult::kAborted (4), not 0.
  int neutral;
};

// A query added to Ups is only checked here once it gets a row in one of these tables.
const IntQuery kIntQueries[] = {
    {"GetRatedBatteryVoltage", [](Ups& u) { return u.GetRatedBatteryVoltage(); }, 0},
    {"GetRatedInputVoltage", [](Ups& u) { return u.GetRatedInputVoltage(); }, 0},
    {"GetRatedPower", [](Ups& u) { return u.GetRatedPower(); }, 0},
    {"GetLowBatteryCapacity", [](Ups& u) { return u.GetLowBatteryCapacity(); }, 0},
    {"GetLowRuntime", [](Ups& u) { return u.GetLowRuntime(); }, 0},
    {"GetLowTransferVoltage", [](Ups& u) { return u.GetLowTransferVoltage(); }, 0},
    {"GetHighTransferVoltage", [](Ups& u) { return u.GetHighTransferVoltage(); }, 0},
    {"GetVoltageSensitivity", [](Ups& u) { return u.GetVoltageSensitivity(); }, 0},
    {"GetInputVoltage", [](Ups& u) { return u.GetInputVoltage(); }, 0},
    {"GetOutputVoltage", [](Ups& u) { return u.GetOutputVoltage(); }, 0},
    {"GetBatteryVoltage", [](Ups& u) { return u.GetBatteryVoltage(); }, 0},
    {"GetLoadPercent", [](Ups& u) { return u.GetLoadPercent(); }, 0},
    {"GetInputConditionCode", [](Ups& u) { return u.GetInputConditionCode(); }, 0},
    {"GetBatteryCapacity", [](Ups& u) { return u.GetBatteryCapacity(); }, 0},
    {"GetRuntime", [](Ups& u) { return u.GetRuntime(); }, 0},
    {"GetAlarmState", [](Ups& u) { return u.GetAlarmState(); }, AlarmState::kDisabled},
    {"GetTestResult", [](Ups& u) { return u.GetTestResult(); }, TestResult::kAborted},
    {"GetOutputCountdown", [](Ups& u) { return u.GetOutputCountdown(); }, 0},
    {"GetOutputCountdownState", [](Ups& u) { return u.GetOutputCountdownState(); }, OutputCountdownState::kNone},
};

// IsConfigChanged takes 0 as its kind, the only value the Ups interface allows.
struct BoolQuery {
  const char* name;
  std::function<bool(Ups&)> ask;
};

// All of them answer false.
const BoolQuery kBoolQueries[] = {
    {"IsConfigChanged", [](Ups& u) { return u.IsConfigChanged(0); }},
    {"IsTransferVoltageAdjustable", [](Ups& u) { return u.IsTransferVoltageAdjustable(); }},
    {"IsOverload", [](Ups& u) { return u.IsOverload(); }},
    {"IsBoosting", [](Ups& u) { return u.IsBoosting(); }},
    {"IsBucking", [](Ups& u) { return u.IsBucking(); }},
    {"IsInputFrequencyFail", [](Ups& u) { return u.IsInputFrequencyFail(); }},
    {"IsAcPresent", [](Ups& u) { return u.IsAcPresent(); }},
    {"IsCharging", [](Ups& u) { return u.IsCharging(); }},
    {"IsDischarging", [](Ups& u) { return u.IsDischarging(); }},
    {"IsFullyCharged", [](Ups& u) { return u.IsFullyCharged(); }},
    {"IsBatteryPresent", [](Ups& u) { return u.IsBatteryPresent(); }},
    {"IsBatteryLow", [](Ups& u) { return u.IsBatteryLow(); }},
    {"IsRuntimeLow", [](Ups& u) { return u.IsRuntimeLow(); }},
};

struct StringQuery {
  const char* name;
  std::function<std::string(Ups&)> ask;
};

// All of them answer an empty string, including the two firmware parts that
// most UPS kinds do not have.
const StringQuery kStringQueries[] = {
    {"GetModelName", [](Ups& u) { return u.GetModelName(); }},
    {"GetSerialNumber", [](Ups& u) { return u.GetSerialNumber(); }},
    {"GetBatteryType", [](Ups& u) { return u.GetBatteryType(); }},
    {"GetFirmwareVersion", [](Ups& u) { return u.GetFirmwareVersion(); }},
    {"GetUsbFirmwareVersion", [](Ups& u) { return u.GetUsbFirmwareVersion(); }},
    {"GetLcdFirmwareVersion", [](Ups& u) { return u.GetLcdFirmwareVersion(); }},
};

struct ListQuery {
  const char* name;
  std::function<std::vector<int>(Ups&)> ask;
};

const ListQuery kListQueries[] = {
    {"GetLowTransferVoltageChoices", [](Ups& u) { return u.GetLowTransferVoltageChoices(); }},
    {"GetHighTransferVoltageChoices", [](Ups& u) { return u.GetHighTransferVoltageChoices(); }},
};

// The streamed query.name tells which row failed, since every row of a table fails on the same
// source line.
void ExpectNeutral(Ups& ups) {
  EXPECT_TRUE(ups.IsDummy());
  for (const auto& query : kIntQueries) EXPECT_EQ(query.ask(ups), query.neutral) << query.name;
  for (const auto& query : kBoolQueries) EXPECT_FALSE(query.ask(ups)) << query.name;
  for (const auto& query : kStringQueries) EXPECT_EQ(query.ask(ups), "") << query.name;
  for (const auto& query : kListQueries) EXPECT_TRUE(query.ask(ups).empty()) << query.name;
  // GetLowRuntimeRange fits none of the tables because it returns a ValueRange, so it is checked
  // on its own against the empty range {0, 0}.
  EXPECT_EQ(ups.GetLowRuntimeRange(), (ValueRange{0, 0}));
}

TEST(DummyUpsTest, EveryQueryAnswersTheNeutralValue) {
  // Held as shared_ptr<Ups>, the way the service holds it, so every call goes through the base
  // interface.
  std::shared_ptr<Ups> ups = std::make_shared<DummyUps>();
  ExpectNeutral(*ups);
}

TEST(DummyUpsTest, SupportsNoFeature) {
  DummyUps ups;
  // Walks every integer code from Boost (0) to Feature14 (14), 15 codes in all. A feature added
  // after Feature14 needs this upper bound moved.
  for (int code = static_cast<int>(UpsFeature::Boost); code <= static_cast<int>(UpsFeature::Feature14); ++code) {
    EXPECT_FALSE(ups.IsSupported(static_cast<UpsFeature>(code))) << "feature " << code;
  }
}

// The service may issue any command while it still holds the stand-in (a
// settings request racing a disconnection); none may throw or leave a trace.
TEST(DummyUpsTest, CommandsDoNothingAndNeverThrow) {
  DummyUps ups;
  // The commands go through the base reference, so it is the overrides reached through the
  // interface that get tested.
  Ups& as_ups = ups;
  // A single EXPECT_NO_THROW covers all the commands, so a throw skips the commands after it and
  // the failure does not name which command threw.
  EXPECT_NO_THROW({
    as_ups.ClearConfigChanged(0);
    as_ups.SetLowBatteryCapacity(40);
    as_ups.SetLowRuntime(300);
    as_ups.SetLowTransferVoltage(170);
    as_ups.SetHighTransferVoltage(270);
    as_ups.SetVoltageSensitivity(2);
    as_ups.EnableAlarm();
    as_ups.MuteAlarm();
    as_ups.DisableAlarm();
    as_ups.StartQuickTest();
    as_ups.StartDeepTest();
    as_ups.AbortTest();
    as_ups.ResetTest();
    as_ups.ShutdownOutput(60);
    as_ups.ShutdownOutputStayOff(60);
    as_ups.ShutdownOutputAndRestart(60, 604800);
    as_ups.CancelShutdownOutput();
  });
  // The second check shows that no command changed a later answer; after SetLowRuntime(300), for
  // example, GetLowRuntime must still answer 0.
  ExpectNeutral(as_ups);
}

}  // namespace
}  // namespace veltrix::ups::base
