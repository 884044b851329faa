// The power monitor: classification, the power-failure timers, the records
// of ended conditions, self-test tracking and the runtime settings.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "settings/LastEvent.h"
#include "settings/SelfTestRecord.h"
#include "daemon/testing/ServiceHarness.h"

namespace veltrix::kelvo::daemon {
namespace {

using ups::base::FakeUps;
using ups::base::UpsFeature;

// One classification scenario: the features given to the fake UPS, a setter run before each
// one-second step, and the condition expected after each step. The case name becomes the test
// name.
struct ClassifyCase {
  const char* name;
  std::set<UpsFeature> features;
  // Sets the UPS before poll `i`.
  std::function<void(FakeUps&, int)> set;
  // The condition after each poll.
  std::vector<int> expected;
};

// Puts the fake UPS on battery with the mains gone at the given input voltage, which leads
// ClassifyInput into its voltage branches.
void OnBatteryAt(FakeUps& u, int volts) {
  u.ac_present = false;
  u.discharging = true;
  u.input_voltage = volts;
}

// Adds a condition code for UPSes with the condition-code feature. The 230 V default keeps the
// voltage above the blackout floor, so the code decides.
void WithConditionCode(FakeUps& u, int code, int volts = 230) {
  OnBatteryAt(u, volts);
  u.condition_code = code;
}

class ClassifyTest : public ::testing::TestWithParam<ClassifyCase> {};

// Each step advances one second, which runs one monitor poll. The whole sequence is compared at
// once, so a debounce shows as the number of polls it takes.
TEST_P(ClassifyTest, ConditionsFollowTheReadings) {
  const ClassifyCase& c = GetParam();
  ServiceHarness h;
  ASSERT_TRUE(h.Start());  // on mains at the first poll
  // Features are set after Start, so they apply from the first stepped poll on.
  h.Ups().features = c.features;
  std::vector<int> seen;
  // The setter runs before the step, so the condition read after step i reflects the readings set
  // for step i.
  for (int i = 0; i < static_cast<int>(c.expected.size()); ++i) {
    c.set(h.Ups(), i);
    h.AdvanceSeconds(1);
    seen.push_back(h.service.GetPowerCondition());
  }
  EXPECT_EQ(seen, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Monitor, ClassifyTest,
    ::testing::Values(
        ClassifyCase{"ZeroVoltsIsABlackoutAtOnce", {}, [](FakeUps& u, int) { OnBatteryAt(u, 0); }, {1, 1}},
        ClassifyCase{"UnderVoltageAtTheSecondPoll", {}, [](FakeUps& u, int) { OnBatteryAt(u, 200); }, {0, 2, 2}},
        ClassifyCase{"OverVoltage", {}, [](FakeUps& u, int) { OnBatteryAt(u, 250); }, {3}},
        ClassifyCase{"FrequencyFailure",
                     {UpsFeature::InputFrequencyFail},
                     [](FakeUps& u, int) {
                       // 230 V must equal the fake UPS's rated voltage, since only then is the
                       // frequency flag consulted, while 200 and 250 give under and over.
                       OnBatteryAt(u, 230);
                       u.frequency_fail = true;
                     },
                     {6}},
        ClassifyCase{"FrequencyFailureNeedsTheCapability",
                     {},
                     [](FakeUps& u, int) {
                       // Without the feature the flag is ignored, and the exact rated voltage
                       // leaves the condition normal.
                       OnBatteryAt(u, 230);
                       u.frequency_fail = true;
                     },
                     {0}},
        ClassifyCase{"SelfTestOnBatteryStaysNormal",
                     {},
                     [](FakeUps& u, int) {
                       // The mains stays present, so the self-test branch decides. Eight polls
                       // with this test result, more than the six the frequency verdict needs
                       // without a test, stay normal.
                       u.discharging = true;
                       u.test_result = 5;
                     },
                     {0, 0, 0, 0, 0, 0, 0, 0}},
        ClassifyCase{"OnBatteryOnMainsWithoutReasonIsAFrequencyFailureAfterFivePolls",
                     {},
                     [](FakeUps& u, int) { u.discharging = true; },
                     {0, 0, 0, 0, 0, 6}},
        ClassifyCase{"OnBatteryRightAfterASelfTestIsABlackoutAfterThreePolls",
                     {},
                     [](FakeUps& u, int i) {
                       // With the mains present, the first two polls see one test result and the
                       // rest another. The change latches test_ended_, and the counter then
                       // reaches 3 by the sixth poll, which gives a blackout instead of the
                       // frequency failure.
                       u.discharging = true;
                       u.test_result = i < 2 ? 5 : 1;
                     },
                     {0, 0, 0, 0, 0, 1}},
        ClassifyCase{"ConditionCodeUnder",
                     {UpsFeature::InputConditionCode},
                     [](FakeUps& u, int) { WithConditionCode(u, 1); },
                     {2}},
        ClassifyCase{"ConditionCodeOver",
                     {UpsFeature::InputConditionCode},
                     [](FakeUps& u, int) { WithConditionCode(u, 2); },
                     {3}},
        ClassifyCase{"ConditionCodeBlackout",
                     {UpsFeature::InputConditionCode},
                     [](FakeUps& u, int) { WithConditionCode(u, 3); },
                     {1}},
        ClassifyCase{"ConditionCodeFrequency",
                     {UpsFeature::InputConditionCode},
                     [](FakeUps& u, int) { WithConditionCode(u, 4); },
                     {6}},
        ClassifyCase{"ConditionCodeUnknownKeepsTheCondition",
                     {UpsFeature::InputConditionCode},
                     [](FakeUps& u, int i) { WithConditionCode(u, i == 0 ? 2 : 9); },
                     {3, 3}},
        // On battery because the input frequency is out of range: a
        // failure that needs the outage protection.
        ClassifyCase{"ConditionCodeFiveOnBatteryIsAFrequencyFailure",
                     {UpsFeature::InputConditionCode},
                     [](FakeUps& u, int i) { WithConditionCode(u, i == 0 ? 2 : 5); },
                     {3, 6}},
        ClassifyCase{"ConditionCodeZeroIsNormal",
                     {UpsFeature::InputConditionCode},
                     [](FakeUps& u, int i) { WithConditionCode(u, i == 0 ? 2 : 0); },
                     {3, 0}},
        ClassifyCase{"ConditionCodeWithoutVoltageIsABlackout",
                     {UpsFeature::InputConditionCode},
                     [](FakeUps& u, int) { WithConditionCode(u, 2, 0); },
                     {1}},
        ClassifyCase{"Boost", {UpsFeature::Boost}, [](FakeUps& u, int) { u.boosting = true; }, {4}},
        ClassifyCase{"BoostNeedsTheCapability", {}, [](FakeUps& u, int) { u.boosting = true; }, {0}},
        ClassifyCase{"BuckWinsOverBoost",
                     {UpsFeature::Boost, UpsFeature::Buck},
                     [](FakeUps& u, int) { u.boosting = u.bucking = true; },
                     {5}}),
    [](const ::testing::TestParamInfo<ClassifyCase>& info) { return std::string(info.param.name); });

// Splits a file's text into lines, with an empty text giving none; used for history lines and for
// counting command runs.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A script that appends a line to "runs" in its working folder.
std::string WriteCommand(const TestFolder& folder, const std::string& name, mode_t mode) {
  // Written with the given mode, so cases can exercise the permission check on the command.
  const std::string path = folder.Path(name);
  // The script appends in its working folder, so work_dir must point at the test folder for the
  // runs to be counted there.
  std::ofstream(path) << "#!/bin/sh\necho x >> runs\n";
  chmod(path.c_str(), mode);
  return path;
}

// Builds shutdown.xml with an external command whose working folder is the test folder, plus the
// given timing elements.
std::string CommandSettings(const TestFolder& folder, const std::string& path, const std::string& timing) {
  return "<shutdown><external_command><file_path>" + path + "</file_path><work_dir>" + folder.Path() +
         "</work_dir>" + timing + "</external_command></shutdown>";
}

// Each run of the script appends one line, so the number of lines is the number of runs.
int Runs(const TestFolder& folder) { return static_cast<int>(Lines(folder.Read("runs")).size()); }

// The blackout opens at the first poll on battery and closes at the poll 41 + 1 = 42 s later. The
// history line therefore holds the start and 42, and the last event has the blackout with the same
// start.
TEST(MonitorTest, AnOutageThatEndsIsRecordedInHistoryAndLastEvent) {
  ServiceHarness h;
  ASSERT_TRUE(h.Start());
  h.Ups().SetOnBattery(true);
  h.AdvanceSeconds(1);
  const std::int64_t start = h.WallNow();
  EXPECT_EQ(h.service.GetPowerCondition(), Service::kBlackout);
  EXPECT_TRUE(h.service.GetTimers().preserve.IsRunning());
  h.AdvanceSeconds(41);
  h.Ups().SetOnBattery(false);
  h.AdvanceSeconds(1);
  EXPECT_EQ(h.service.GetPowerCondition(), Service::kNormal);
  EXPECT_FALSE(h.service.GetTimers().preserve.IsRunning());
  EXPECT_FALSE(h.service.GetTimers().external_command.IsRunning());
  EXPECT_EQ(Lines(h.folder.Read("history.txt")), (std::vector<std::string>{"1 " + std::to_string(start) + " 42"}));
  LastEvent last;
  ASSERT_TRUE(last.Load(h.folder.Path()));
  EXPECT_EQ(last.time, start);
  EXPECT_EQ(last.event, Service::kBlackout);
  EXPECT_EQ(h.service.GetHistory()->GetTotals()[0][1].count, 1);
}

// The blackout's record spans 1 + 9 = 10 s and closes at the poll that sees over voltage, which
// opens the next record lasting 4 + 1 = 5 s. The last event is the later failure.
TEST(MonitorTest, AChangeBetweenFailuresClosesOneRecordAndOpensTheNext) {
  ServiceHarness h;
  ASSERT_TRUE(h.Start());
  h.Ups().SetOnBattery(true);
  h.AdvanceSeconds(1);
  const std::int64_t blackout = h.WallNow();
  h.AdvanceSeconds(9);
  OnBatteryAt(h.Ups(), 250);  // over voltage
  h.AdvanceSeconds(1);
  const std::int64_t over = h.WallNow();
  EXPECT_EQ(h.service.GetPowerCondition(), Service::kOverVoltage);
  EXPECT_TRUE(h.service.GetTimers().preserve.IsRunning());  // the failure goes on
  h.AdvanceSeconds(4);
  h.Ups().SetOnBattery(false);
  h.AdvanceSeconds(1);
  EXPECT_EQ(Lines(h.folder.Read("history.txt")),
            (std::vector<std::string>{"1 " + std::to_string(blackout) + " 10", "3 " + std::to_string(over) + " 5"}));
  LastEvent last;
  ASSERT_TRUE(last.Load(h.folder.Path()));
  EXPECT_EQ(last.event, Service::kOverVoltage);
}

// Boost is a condition, so it gets a history line, but it is not a failure: no preserve countdown
// runs and no last event is written.
TEST(MonitorTest, BoostIsRecordedInHistoryButIsNoPowerProblem) {
  ServiceHarness h;
  ASSERT_TRUE(h.Start());
  h.Ups().features = {UpsFeature::Boost};
  h.Ups().boosting = true;
  h.AdvanceSeconds(1);
  EXPECT_FALSE(h.service.GetTimers().preserve.IsRunning());
  h.AdvanceSeconds(3);
  h.Ups().boosting = false;
  h.AdvanceSeconds(1);
  EXPECT_EQ(Lines(h.folder.Read("history.txt")).size(), 1u);
  EXPECT_EQ(h.folder.Read("history.txt").substr(0, 2), "4 ");
  EXPECT_EQ(h.folder.Read("lastevent.xml"), "");
}

// The keep-run countdown follows the edges of the runtime-low flag during a failure.
TEST(MonitorTest, RuntimeLowArmsTheKeepRunCountdownAndItsEndCancelsIt) {
  ServiceHarness h;
  h.folder.Write("shutdown.xml", "<shutdown><power_outage><flag_sustained>20</flag_sustained></power_outage></shutdown>");
  ASSERT_TRUE(h.Start());
  h.Ups().SetOnBattery(true);
  h.AdvanceSeconds(1);
  EXPECT_FALSE(h.service.GetTimers().keep_run.IsRunning());
  h.Ups().runtime_low = true;
  h.AdvanceSeconds(1);
  EXPECT_TRUE(h.service.GetTimers().keep_run.IsRunning());
  EXPECT_TRUE(h.service.IsRuntimeLow());
  h.AdvanceSeconds(5);
  h.Ups().runtime_low = false;
  h.AdvanceSeconds(1);
  EXPECT_FALSE(h.service.GetTimers().keep_run.IsRunning());
  EXPECT_FALSE(h.service.IsRuntimeLow());
}

// The countdown starts at the poll that first sees the flag, one second into the 20 s advance, so
// the warning comes one second after that advance.
TEST(MonitorTest, WithKeepRunTheRuntimeLowFlagLeadsToAShutdownAfterItsSustainedTime) {
  ServiceHarness h;
  h.folder.Write("configuration.xml", "<configuration><runtime><type>keep run</type></runtime></configuration>");
  h.folder.Write("shutdown.xml", "<shutdown><power_outage><flag_sustained>20</flag_sustained></power_outage></shutdown>");
  ASSERT_TRUE(h.Start());
  h.Ups().SetOnBattery(true);
  h.AdvanceSeconds(1);
  h.AdvanceSeconds(300);  // the preserve timer runs out, but the method is keep-run
  EXPECT_EQ(h.service.GetShutdownState(), Service::kShutdownNone);
  h.Ups().runtime_low = true;
  h.AdvanceSeconds(20);
  EXPECT_EQ(h.service.GetShutdownState(), Service::kShutdownNone);
  h.AdvanceSeconds(1);
  EXPECT_EQ(h.service.GetShutdownState(), Service::kShutdownWarn);
  EXPECT_EQ(h.service.GetShutdownReason(), Service::kReasonPowerOutage);
}

// The fake UPS starts at 120 s, as the preserve case shows. Only a differing keep-run value is
// written, so 120 needs no write and the preserve method writes nothing.
TEST(MonitorTest, KeepRunTimeIsWrittenIntoTheUpsAtConnection) {
  struct Case {
    const char* configuration;
    int expected_limit;
    int writes;
  } cases[] = {
      {"<configuration><runtime><type>keep run</type><keep_run>420</keep_run></runtime></configuration>", 420, 1},
      {"<configuration><runtime><type>keep run</type><keep_run>120</keep_run></runtime></configuration>", 120, 0},
      {"<configuration><runtime><type>preserve</type><keep_run>420</keep_run></runtime></configuration>", 120, 0},
  };
  for (const auto& c : cases) {
    ServiceHarness h;
    h.folder.Write("configuration.xml", c.configuration);
    ASSERT_TRUE(h.Start());
    EXPECT_EQ(h.Ups().low_runtime, c.expected_limit) << c.configuration;
    EXPECT_EQ(h.Ups().low_runtime_writes, c.writes) << c.configuration;
  }
}

// A timing scenario for the external command: the configuration, the timing elements, and the UPS
// runtime when the failure starts.
struct CommandCase {
  const char* name;
  const char* configuration;
  const char* command;  // the external_command element's children
  int runtime;
  int expected_delay;  // -1: not armed at the start of the failure
};

class ExternalCommandTimingTest : public ::testing::TestWithParam<CommandCase> {};

// Outage shutdown is off, so no shutdown starts during the long waits. The delay is checked to the
// millisecond by stepping to one millisecond before it.
TEST_P(ExternalCommandTimingTest, TheCommandRunsAtItsTime) {
  const CommandCase& c = GetParam();
  ServiceHarness h;
  h.folder.Write("configuration.xml", c.configuration);
  const std::string path = WriteCommand(h.folder, "cmd.sh", 0755);
  h.folder.Write("shutdown.xml", "<shutdown><external_command><file_path>" + path + "</file_path><work_dir>" +
                                     h.folder.Path() + "</work_dir>" + c.command +
                                     "</external_command><power_outage><shutdown>no</shutdown></power_outage>"
                                     "</shutdown>");
  ASSERT_TRUE(h.Start());
  h.Ups().runtime = c.runtime;
  h.Ups().SetOnBattery(true);
  h.AdvanceSeconds(1);
  if (c.expected_delay < 0) {
    EXPECT_FALSE(h.service.GetTimers().external_command.IsRunning());
    h.AdvanceSeconds(600);
    // A short real sleep gives a command that was started time to write before the runs are
    // counted.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(Runs(h.folder), 0);
    return;
  }
  if (c.expected_delay > 0) {
    // One millisecond before the delay the timer must still run; the last millisecond fires it.
    h.Advance(static_cast<std::uint64_t>(c.expected_delay) * 1000 - 1);
    EXPECT_TRUE(h.service.GetTimers().external_command.IsRunning());
    h.Advance(1);
  }
  // With delay 0 the timer already fired after the first poll.
  EXPECT_FALSE(h.service.GetTimers().external_command.IsRunning());
  EXPECT_TRUE(h.WaitUntil([&] { return Runs(h.folder) == 1; }));
}

constexpr const char* kPreserve300 =
    "<configuration><runtime><type>preserve</type><preserve>300</preserve></runtime></configuration>";
constexpr const char* kKeepRun300 =
    "<configuration><runtime><type>keep run</type><keep_run>300</keep_run></runtime></configuration>";

// Preserve 300 with duration 10 gives 300 − 10 = 290. A fixed 100 fits (190 > 0), but 295 does not
// (−5, so 0). Keep-run 300 with runtime 1800 leaves 1500 ≥ 110, so 100; runtime 350 leaves 50 <
// 110, so 0. Keep-run without a fixed delay is not armed at the start.
INSTANTIATE_TEST_SUITE_P(
    Monitor, ExternalCommandTimingTest,
    ::testing::Values(
        CommandCase{"PreserveNotFixedEndsBeforeTheShutdown", kPreserve300, "<duration>10</duration>", 1800, 290},
        CommandCase{"PreserveFixedDelayThatFits", kPreserve300, "<delay>100</delay><duration>10</duration>", 1800,
                    100},
        CommandCase{"PreserveFixedDelayThatDoesNotFitRunsAtOnce", kPreserve300,
                    "<delay>295</delay><duration>10</duration>", 1800, 0},
        CommandCase{"KeepRunFixedDelayWithEnoughRuntime", kKeepRun300, "<delay>100</delay><duration>10</duration>",
                    1800, 100},
        CommandCase{"KeepRunFixedDelayWithLittleRuntimeRunsAtOnce", kKeepRun300,
                    "<delay>100</delay><duration>10</duration>", 350, 0},
        CommandCase{"KeepRunNotFixedWaitsForTheRuntime", kKeepRun300, "<duration>10</duration>", 1800, -1},
        CommandCase{"Disabled", kPreserve300, "<enable>no</enable>", 1800, -1}),
    [](const ::testing::TestParamInfo<CommandCase>& info) { return std::string(info.param.name); });

// Runtime 320 leaves 20 s above keep-run 300, more than the 10 s duration. 310 leaves 10, which
// starts the command, and staying there does not start it again.
TEST(MonitorTest, KeepRunWithoutAFixedDelayRunsTheCommandOnceWhenTheRuntimeNearsTheLimit) {
  ServiceHarness h;
  h.folder.Write("configuration.xml", kKeepRun300);
  h.folder.Write("shutdown.xml",
                 CommandSettings(h.folder, WriteCommand(h.folder, "cmd.sh", 0755), "<duration>10</duration>"));
  ASSERT_TRUE(h.Start());
  h.Ups().SetOnBattery(true);
  h.Ups().runtime = 320;
  h.AdvanceSeconds(2);
  h.Ups().runtime = 310;
  h.AdvanceSeconds(1);
  ASSERT_TRUE(h.WaitUntil([&] { return Runs(h.folder) == 1; }));
  h.AdvanceSeconds(5);  // still near the limit: not again
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(Runs(h.folder), 1);
}

// A command runs only with an absolute path and write bits for its owner alone plus execute bits.
// Every other case must leave the runs file empty after the wait.
TEST(MonitorTest, OnlyACommandThatOthersCannotChangeIsRun) {
  struct Case {
    const char* name;
    mode_t mode;
    bool relative;
    bool runs;
  } cases[] = {
      {"owner_only.sh", 0755, false, true},
      {"world_writable.sh", 0777, false, false},
      {"group_writable.sh", 0775, false, false},
      {"not_executable.sh", 0644, false, false},
      {"relative.sh", 0755, true, false},
  };
  for (const auto& c : cases) {
    ServiceHarness h;
    std::string path = WriteCommand(h.folder, c.name, c.mode);
    if (c.relative) path = c.name;
    h.folder.Write("shutdown.xml", CommandSettings(h.folder, path, "<delay>0</delay><duration>1</duration>"));
    ASSERT_TRUE(h.Start());
    h.Ups().SetOnBattery(true);
    h.AdvanceSeconds(1);
    if (c.runs) {
      EXPECT_TRUE(h.WaitUntil([&] { return Runs(h.folder) == 1; })) << c.name;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      EXPECT_EQ(Runs(h.folder), 0) << c.name;
    }
  }
}

// The test is seen in progress at the first poll, whose time becomes the recorded time, and the
// final code read 10 s later is stored. The passed and failed codes clear the current result and
// reset the UPS's test. The one that ended without a result leaves a current value and no reset.
TEST(MonitorTest, ASelfTestIsFollowedToItsResult) {
  struct Case {
    int final_code;
    int recorded;
    int current;
    int resets;
  } cases[] = {
      {1, 1, 0, 1},  // passed
      {3, 3, 0, 1},  // failed
      {6, 6, 1, 0},  // ended without a result
  };
  for (const auto& c : cases) {
    ServiceHarness h;
    ASSERT_TRUE(h.Start());
    h.Ups().test_result = 5;
    h.AdvanceSeconds(1);
    const std::int64_t start = h.WallNow();
    EXPECT_EQ(h.service.GetCurrentTestResult(), 5);
    h.AdvanceSeconds(9);
    h.Ups().test_result = c.final_code;
    h.AdvanceSeconds(1);
    SelfTestRecord record;
    ASSERT_TRUE(record.Load(h.folder.Path())) << c.final_code;
    EXPECT_EQ(record.result, c.recorded) << c.final_code;
    EXPECT_EQ(record.time, start) << c.final_code;
    EXPECT_EQ(h.service.GetCurrentTestResult(), c.current) << c.final_code;
    EXPECT_EQ(h.Ups().test_resets, c.resets) << c.final_code;
  }
}

// A test asked for through the service: the UPS runs it, the monitor
// follows it to its result; a UPS that never starts it, one that fails, or
// no UPS at all leaves the request refused.
TEST(MonitorTest, ARequestedSelfTestRunsOrIsRefused) {
  // For "never starts", the monitor expects a test that never appears and gives up after three
  // polls within the 3 s. For "fails", the start command throws, so no start is counted. With no
  // UPS the request is refused at once. In every refused case the prior record stays.
  struct Case {
    const char* name;
    bool connected;
    bool starts;       // the UPS starts the test when told
    bool fails;        // the UPS fails when told
    int state_after;   // the self-test state 3 s after the request
    int recorded;      // selftest.xml's result afterwards
  } cases[] = {
      {"runs", true, true, false, 5, 1},
      {"never starts", true, false, false, 6, 3},
      {"fails", true, true, true, 6, 3},
      {"no UPS", false, true, false, 6, 3},
  };
  for (const Case& c : cases) {
    ServiceHarness h;
    // A prior record whose time and result must survive each refusal.
    h.folder.Write("selftest.xml", "<selftest><time>1700000000</time><result>3</result></selftest>");
    if (c.connected) {
      ASSERT_TRUE(h.Start()) << c.name;
      h.Ups().test_follows_command = c.starts;
    } else {
      // No UPS is offered, so the service starts with its dummy.
      h.Offer(nullptr);
      h.service.Start();
      h.Pump();
    }
    std::shared_ptr<ups::base::Ups> keep = h.KeepUps();
    auto* ups = c.connected ? &h.Ups() : nullptr;
    if (ups != nullptr) ups->lost = c.fails;
    EXPECT_EQ(h.service.GetCurrentTestResult(), 0) << c.name;  // idle at start
    std::string reply;
    // The reply comes at once, and the UPS's start is checked only after the queue is pumped.
    ASSERT_TRUE(h.service.BuildReply("<push><selftest/></push>", reply));
    EXPECT_EQ(reply, "<push/>");
    h.Pump();
    if (ups != nullptr) {
      EXPECT_EQ(ups->test_starts, c.fails ? 0 : 1) << c.name;
    }
    // The request's time, which the record of a test that ran must carry.
    const std::int64_t asked = h.WallNow();
    h.AdvanceSeconds(3);
    EXPECT_EQ(h.service.GetCurrentTestResult(), c.state_after) << c.name;
    if (c.state_after == 5) {
      // The UPS's test ends with its result, recorded with the request's time.
      ups->test_result = 1;
      h.AdvanceSeconds(1);
      EXPECT_EQ(h.service.GetCurrentTestResult(), 0) << c.name;
    }
    SelfTestRecord record;
    ASSERT_TRUE(record.Load(h.folder.Path())) << c.name;
    EXPECT_EQ(record.result, c.recorded) << c.name;
    EXPECT_EQ(record.time, c.recorded == 1 ? asked : 1700000000) << c.name;
  }
}

// The test is seen running. The next poll sees the blackout and aborts the test in that same poll,
// because the self-test follow-up runs after the condition is updated.
TEST(MonitorTest, ASelfTestIsAbortedWhenTheMainsFails) {
  ServiceHarness h;
  ASSERT_TRUE(h.Start());
  h.Ups().test_result = 5;
  h.AdvanceSeconds(1);
  EXPECT_EQ(h.Ups().test_aborts, 0);
  h.Ups().SetOnBattery(true);
  h.AdvanceSeconds(1);
  EXPECT_EQ(h.Ups().test_aborts, 1);
}

// No new test started, so the warning record keeps the prior record's time.
TEST(MonitorTest, AnAbortedTestWithALowBatteryIsRecordedAsAWarning) {
  ServiceHarness h;
  h.folder.Write("selftest.xml", "<selftest><time>1700000000</time><result>1</result></selftest>");
  ASSERT_TRUE(h.Start());
  h.Ups().test_result = 4;
  h.Ups().battery_low = true;
  h.AdvanceSeconds(1);
  SelfTestRecord record;
  ASSERT_TRUE(record.Load(h.folder.Path()));
  EXPECT_EQ(record.result, 2);
  EXPECT_EQ(record.time, 1700000000);
}

// Three polls with the flag set once: the monitor clears the flag, so the change counts once.
TEST(MonitorTest, ConfigurationChangesOfTheUpsAreCountedAndCleared) {
  ServiceHarness h;
  ASSERT_TRUE(h.Start());
  h.Ups().config_changed = true;
  h.AdvanceSeconds(3);
  EXPECT_EQ(h.service.GetConfigChangeCount(), 1);
  EXPECT_FALSE(h.Ups().config_changed);
}

// 200 s into a preserve-method outage the time is changed and RestartPreserveAfterChange is called
// directly. The warning must come exactly at the expected moment, checked one millisecond before
// and at it.
TEST(MonitorTest, ChangedPreserveTimeAppliesToTheOutageInProgress) {
  struct Case {
    int new_preserve;
    int expected_more;  // seconds after the change until the warning
  } cases[] = {
      {60, 60},    // already spent: the succeed delay
      {600, 400},  // more time: the countdown follows it
  };
  for (const auto& c : cases) {
    ServiceHarness h;
    ASSERT_TRUE(h.Start());
    h.Ups().SetOnBattery(true);
    h.AdvanceSeconds(1);
    h.AdvanceSeconds(200);
    h.service.GetConfiguration().preserve_time = c.new_preserve;
    ASSERT_TRUE(h.service.RestartPreserveAfterChange());
    h.Advance(c.expected_more * 1000 - 1);
    EXPECT_EQ(h.service.GetShutdownState(), Service::kShutdownNone) << c.new_preserve;
    h.Advance(1);
    EXPECT_EQ(h.service.GetShutdownState(), Service::kShutdownWarn) << c.new_preserve;
  }
}

// Counts the losses the service acts on.
class LossCountingService : public Service {
 public:
  // Counts calls of OnDeviceDisconnected before the service's own handling runs.
  int disconnections = 0;

  void OnDeviceDisconnected() override {
    ++disconnections;
    Service::OnDeviceDisconnected();
  }
};

// Two direct polls and one request all meet the lost UPS. The disconnection must be handled once,
// polling must stop, and the reconnect grace must run.
TEST(MonitorTest, AUpsLostDuringAPollIsReportedOnce) {
  BasicServiceHarness<LossCountingService> h;
  ASSERT_TRUE(h.Start());
  auto keep = h.KeepUps();
  h.Ups().lost = true;
  h.Offer(nullptr);
  // Every read of the poll fails; the poll and the requests answered before
  // the disconnection is handled all report the loss.
  h.service.OnTimerDeviceMonitor();
  h.service.OnTimerDeviceMonitor();
  std::string reply;
  ASSERT_TRUE(h.service.BuildReply("<poll><current_status/><muteui_state/></poll>", reply));
  h.AdvanceSeconds(1);
  EXPECT_EQ(h.service.disconnections, 1);
  EXPECT_TRUE(h.service.GetUps()->IsDummy());
  EXPECT_FALSE(h.service.GetTimers().device_monitor.IsRunning());
  EXPECT_TRUE(h.service.GetTimers().reconnect_grace.IsRunning());
  h.AdvanceSeconds(5);
  EXPECT_EQ(h.service.disconnections, 1);
}

// A UPS that cannot give the values only the trace shows.
class UpsWithoutLoadReading : public FakeUps {
 public:
  // Throw the fake UPS's loss for two values that only TraceReading reads.
  int GetLoadPercent() override { throw Lost{}; }
  int GetOutputVoltage() override { throw Lost{}; }
};

// TraceReading catches those throws itself, so three seconds of polls see no loss and the monitor
// keeps running.
TEST(MonitorTest, AValueOnlyTheTraceReadsNeverCountsAsALoss) {
  BasicServiceHarness<LossCountingService> h;
  h.Offer(std::make_unique<UpsWithoutLoadReading>());
  ASSERT_TRUE(h.Start());
  h.AdvanceSeconds(3);
  EXPECT_EQ(h.service.disconnections, 0);
  EXPECT_FALSE(h.service.IsDeviceUnusable());
  EXPECT_TRUE(h.service.GetTimers().device_monitor.IsRunning());
}

}  // namespace
}  // namespace veltrix::kelvo::daemon
