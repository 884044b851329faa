// The shutdown procedure: reasons, priorities and deadlines, warn -> hold ->
// done, the UPS output-off command and the system action.

#include <gtest/gtest.h>

#include "daemon/testing/ServiceHarness.h"
#include "ups/base/OutputCountdownState.h"

namespace veltrix::kelvo::daemon {
namespace {

using ups::base::FakeUps;
using ups::base::UpsFeature;
using Command = FakeUps::OutputCommand;

// Starts a harness and puts its UPS on battery; the failure is seen at the
// first poll, a second from now.
template <typename Harness>
void StartOutage(Harness& h) {
  // These ASSERTs leave only this helper, so a caller goes on after a failure here.
  ASSERT_TRUE(h.Start());
  h.Ups().SetOnBattery(true);
  h.AdvanceSeconds(1);
  ASSERT_EQ(h.service.GetPowerCondition(), Service::kBlackout);
}

// The defaults are a 300 s preserve time, a 10 s outage warning plus 3 s, and a 5 s hold. They end
// in an output-off command with a 120 s delay and no switch-on, followed by a hibernation.
TEST(ShutdownTest, AnOutageWithTheDefaultsGoesFromWarnThroughHoldToHibernation) {
  ServiceHarness h;
  StartOutage(h);
  // The first poll has already seen the outage, so the preserve time is counted from here.
  h.Advance(300000 - 1);
  EXPECT_EQ(h.service.GetShutdownState(), Service::kShutdownNone);
  h.Advance(1);  // the preserve time is over
  EXPECT_EQ(h.service.GetShutdownState(), Service::kShutdownWarn);
  EXPECT_EQ(h.service.GetShutdownReason(), Service::kReasonPowerOutage);
  h.Advance(13000 - 1);  // warning 10 s + 3
  EXPECT_EQ(h.service.GetShutdownState(), Service::kShutdownWarn);
  h.Advance(1);
  EXPECT_EQ(h.service.GetShutdownState(), Service::kShutdownHold);
  EXPECT_TRUE(h.Ups().output_commands.empty());
  h.Advance(5000 - 1);
  EXPECT_EQ(h.service.GetShutdownState(), Service::kShutdownHold);
  EXPECT_EQ(h.Power().hibernations, 0);
  h.Advance(1);
  // A plain off command uses the off delay 120, and −1 means no switch-on.
  EXPECT_EQ(h.Ups().output_commands, (std::vector<Command>{{Command::kOff, 120, -1}}));
  EXPECT_EQ(h.Power().hibernations, 1);
  EXPECT_EQ(h.Power().power_offs, 0);
  // The system action froze the monitor; the machine announces its sleep:
  // nothing more happens.
  EXPECT_EQ(h.service.GetShutdownState(), Service::kShutdownNone);
  EXPECT_FALSE(h.service.GetTimers().device_monitor.IsRunning());
  EXPECT_FALSE(h.service.GetTimers().shutdown_command_polling.IsRunning());
  // Once the machine announces its sleep, nothing else happens for the next 600 s.
  h.service.OnBeforeEnterSuspend();
  h.AdvanceSeconds(600);
  EXPECT_EQ(h.Power().hibernations, 1);
  EXPECT_EQ(h.Ups().output_commands.size(), 1u);
}

// One row of settings: the shutdown.xml contents, whether the system allows hibernation, and the
// UPS commands and system actions expected at the end of the hold.
struct ActionCase {
  const char* name;
  const char* shutdown_xml;
  bool hibernation_allowed;
  std::vector<Command> commands;
  int hibernations;
  int power_offs;
};

class SystemActionTest : public ::testing::TestWithParam<ActionCase> {};

TEST_P(SystemActionTest, TheHoldEndsInTheChosenAction) {
  const ActionCase& c = GetParam();
  ServiceHarness h;
  h.folder.Write("shutdown.xml", c.shutdown_xml);
  h.Power().allowed = c.hibernation_allowed;
  StartOutage(h);
  // Preserve time, warning and hold, counted from the first poll that saw the outage.
  h.AdvanceSeconds(300 + 13 + 5);
  EXPECT_EQ(h.Ups().output_commands, c.commands);
  EXPECT_EQ(h.Power().hibernations, c.hibernations);
  EXPECT_EQ(h.Power().power_offs, c.power_offs);
}

// When an action is disabled, no UPS command is sent either. The UPS off step follows only an
// enabled action.
INSTANTIATE_TEST_SUITE_P(
    Shutdown, SystemActionTest,
    ::testing::Values(
        ActionCase{"HibernateWithItsOwnDelay", "<shutdown><hibernate><off><delay>45</delay></off></hibernate></shutdown>",
                   true, {{Command::kOff, 45, -1}}, 1, 0},
        // The power-off path also uses the hibernate delay.
        ActionCase{"PowerOffWhenHibernationIsNotAllowed",
                   "<shutdown><hibernate><off><delay>45</delay></off></hibernate>"
                   "<shutdown><off><delay>90</delay></off></shutdown></shutdown>",
                   false, {{Command::kOff, 45, -1}}, 0, 1},
        ActionCase{"PowerOffWhenHibernationIsSuppressed", "<shutdown><hibernate><suppress>yes</suppress></hibernate></shutdown>",
                   true, {{Command::kOff, 120, -1}}, 0, 1},
        ActionCase{"HibernateWithoutSwitchingTheUpsOff",
                   "<shutdown><hibernate><off><enable>no</enable></off></hibernate></shutdown>", true, {}, 1, 0},
        ActionCase{"HibernationDisabledMeansNoAction", "<shutdown><hibernate><enable>no</enable></hibernate></shutdown>",
                   true, {}, 0, 0},
        ActionCase{"PowerOffDisabledMeansNoAction",
                   "<shutdown><hibernate><suppress>yes</suppress></hibernate><shutdown><enable>no</enable></shutdown>"
                   "</shutdown>",
                   true, {}, 0, 0}),
    [](const ::testing::TestParamInfo<ActionCase>& info) { return std::string(info.param.name); });

// A system action the system does not take: hibernation falls back to
// power-off; when nothing takes the machine down, the UPS keeps powering it,
// the user is told and monitoring resumes.
struct RefusalCase {
  // The fake's flags set whether each request is taken. The expected counts and the failed action
  // then follow from TakeSystemAction's fallback.
  const char* name;
  const char* shutdown_xml;
  bool hibernation_allowed, hibernate_taken, power_off_taken;
  int hibernations, power_offs;
  int failed;  // the action reported as failed
};

class RefusedActionTest : public ::testing::TestWithParam<RefusalCase> {};

// After an action that takes the machine down, the monitor stays off and the UPS counts down.
// After a refusal, the countdown is cancelled, the failed action is reported and monitoring finds
// the outage again.
TEST_P(RefusedActionTest, MonitoringStaysOffOnlyWhileTheMachineReallyGoesDown) {
  const RefusalCase& c = GetParam();
  ServiceHarness h;
  h.folder.Write("shutdown.xml", c.shutdown_xml);
  h.Power().allowed = c.hibernation_allowed;
  h.Power().hibernate_taken = c.hibernate_taken;
  h.Power().power_off_taken = c.power_off_taken;
  StartOutage(h);
  h.AdvanceSeconds(300 + 13 + 5);
  ASSERT_EQ(h.Ups().output_commands.size(), 1u);
  EXPECT_EQ(h.Power().hibernations, c.hibernations);
  EXPECT_EQ(h.Power().power_offs, c.power_offs);
  EXPECT_EQ(h.service.GetFailedAction(), c.failed);
  EXPECT_EQ(h.service.GetShutdownState(), Service::kShutdownNone);
  std::string reply;
  ASSERT_TRUE(h.service.BuildReply("<poll><shutdown/></poll>", reply));
  if (c.failed == Service::kActionNone) {
    // Going down: the monitor stays off, the UPS counts down.
    EXPECT_EQ(reply, "<poll><shutdown><state>none</state></shutdown></poll>");
    EXPECT_FALSE(h.service.GetTimers().device_monitor.IsRunning());
    EXPECT_EQ(h.Ups().countdown_state, ups::base::OutputCountdownState::kOffCountdown);
    return;
  }
  const char* word = c.failed == Service::kActionHibernate ? "hibernate" : "off";
  EXPECT_EQ(reply, std::string("<poll><shutdown><state>none</state><failed>") + word + "</failed></shutdown></poll>");
  // ResumeAfterFailedAction cancelled the off countdown the command had started.
  EXPECT_EQ(h.Ups().countdown_state, ups::base::OutputCountdownState::kNone);  // cancelled
  // Still on battery: the outage is seen again and protected against again.
  h.AdvanceSeconds(1);
  EXPECT_EQ(h.service.GetPowerCondition(), Service::kBlackout);
  h.AdvanceSeconds(300);
  EXPECT_EQ(h.service.GetShutdownState(), Service::kShutdownWarn);
  // A new trigger clears the failed action.
  EXPECT_EQ(h.service.GetFailedAction(), Service::kActionNone);  // a new procedure
  h.AdvanceSeconds(13 + 5);
  // The second procedure repeats the first one's requests, so every count doubles.
  EXPECT_EQ(h.Power().hibernations + h.Power().power_offs, 2 * (c.hibernations + c.power_offs));
}

// When both requests are refused, the failed action is the power-off, because the refused
// hibernation was replaced by it.
INSTANTIATE_TEST_SUITE_P(
    Shutdown, RefusedActionTest,
    ::testing::Values(
        RefusalCase{"HibernationRefusedPowersOff", "<shutdown/>", true, false, true, 1, 1, Service::kActionNone},
        RefusalCase{"HibernationRefusedWithPowerOffDisabled",
                    "<shutdown><shutdown><enable>no</enable></shutdown></shutdown>", true, false, true, 1, 0,
                    Service::kActionHibernate},
        RefusalCase{"PowerOffRefused", "<shutdown/>", false, true, false, 0, 1, Service::kActionPowerOff},
        RefusalCase{"BothRefused", "<shutdown/>", true, false, false, 1, 1, Service::kActionPowerOff}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

// A request the system takes without announcing a sleep is treated as failed once the watch time
// passes. Monitoring then resumes and sees the outage still going on.
TEST(ShutdownTest, AMachineThatDoesNotAnnounceItsGoingDownIsWatchedAgainAfterAMinute) {
  ServiceHarness h;
  StartOutage(h);
  h.AdvanceSeconds(300 + 13 + 5);
  ASSERT_EQ(h.Power().hibernations, 1);
  h.Advance(Service::kSystemActionWatchMilliseconds - 1);
  EXPECT_EQ(h.service.GetFailedAction(), Service::kActionNone);
  EXPECT_FALSE(h.service.GetTimers().device_monitor.IsRunning());
  h.Advance(1);
  EXPECT_EQ(h.service.GetFailedAction(), Service::kActionHibernate);
  h.AdvanceSeconds(1);
  EXPECT_EQ(h.service.GetPowerCondition(), Service::kBlackout);
}

// With the sleep announced, the watch reports no failure and the monitor stays off.
TEST(ShutdownTest, AMachineThatAnnouncesItsSleepIsNotWatched) {
  ServiceHarness h;
  StartOutage(h);
  h.AdvanceSeconds(300 + 13 + 5);
  h.service.OnBeforeEnterSuspend();
  h.AdvanceSeconds(600);
  EXPECT_EQ(h.service.GetFailedAction(), Service::kActionNone);
  EXPECT_FALSE(h.service.GetTimers().device_monitor.IsRunning());
  EXPECT_EQ(h.Power().hibernations, 1);
}

// After a hibernation and wake-up, the service reconnects to a new UPS back on mains. A second
// outage must then run the full procedure again.
TEST(ShutdownTest, ADryRunHibernatesComesBackAndProtectsAgainstTheNextOutage) {
  ServiceHarness h;
  h.Power().announce_sleep = true;
  StartOutage(h);
  // The first UPS is kept alive so its identity can be compared after the reconnect.
  auto first = h.KeepUps();
  h.AdvanceSeconds(300 + 13 + 5);
  ASSERT_EQ(h.Power().hibernations, 1);
  // Woken up, the service looks for the UPS again; it is back on mains.
  auto ups = std::make_unique<FakeUps>();
  ups->SetOnBattery(false);
  ASSERT_TRUE(h.Reconnect(std::move(ups)));
  EXPECT_NE(h.service.GetUps(), first);
  EXPECT_FALSE(h.service.IsDeviceUnusable());
  h.AdvanceSeconds(1);
  EXPECT_EQ(h.service.GetPowerCondition(), Service::kNormal);
  h.Ups().SetOnBattery(true);
  // Detection, preserve time, warning and hold, counted from the new UPS going on battery.
  h.AdvanceSeconds(1 + 300 + 13 + 5);
  EXPECT_EQ(h.Power().hibernations, 2);
  EXPECT_EQ(h.service.GetFailedAction(), Service::kActionNone);
}

// WillHibernate is asked only when the hold ends. Both the configured choice and the system's
// permission at that moment decide the action.
TEST(ShutdownTest, TheChoiceOfHibernationAndTheSystemsAbilityAreTakenAtTheEndOfTheHold) {
  struct Case {
    const char* configuration;
    bool allowed_at_start, allowed_at_end;
    int hibernations, power_offs;
  } cases[] = {
      {"<configuration><runtime><hibernate>no</hibernate></runtime></configuration>", true, true, 0, 1},
      {"<configuration/>", true, false, 0, 1},
      {"<configuration/>", false, true, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.configuration) + (c.allowed_at_end ? " allowed" : " not allowed"));
    ServiceHarness h;
    h.folder.Write("configuration.xml", c.configuration);
    h.Power().allowed = c.allowed_at_start;
    StartOutage(h);
    // The state at the start of the hold no longer matters once the hold ends.
    h.AdvanceSeconds(300 + 13);
    h.Power().allowed = c.allowed_at_end;
    h.AdvanceSeconds(5);
    EXPECT_EQ(h.Power().hibernations, c.hibernations);
    EXPECT_EQ(h.Power().power_offs, c.power_offs);
  }
}

// The outage warning starts at 300 s with 13 s to go. Battery critical, seen at 303 s, has a
// deadline of 303 + 3 + 3 = 309, earlier than 313, so it takes over and leaves 6 s of warning.
TEST(ShutdownTest, BatteryCriticalDuringAnOutageWarningTakesOverWithItsShorterWarning) {
  ServiceHarness h;
  StartOutage(h);
  h.AdvanceSeconds(300);
  ASSERT_EQ(h.service.GetShutdownReason(), Service::kReasonPowerOutage);
  h.AdvanceSeconds(2);
  h.Ups().runtime = 120;  // equal to runtime_remaining: critical
  h.AdvanceSeconds(1);
  EXPECT_TRUE(h.service.IsBatteryCritical());
  EXPECT_EQ(h.service.GetShutdownReason(), Service::kReasonBatteryCritical);
  EXPECT_EQ(h.service.GetShutdownState(), Service::kShutdownWarn);
  h.Advance(6000 - 1);
  EXPECT_EQ(h.service.GetShutdownState(), Service::kShutdownWarn);
  h.Advance(1);
  EXPECT_EQ(h.service.GetShutdownState(), Service::kShutdownHold);
}

// A runtime below the critical level starts the shutdown at once, without waiting out the preserve
// time.
TEST(ShutdownTest, BatteryCriticalStartsTheShutdownAtOnce) {
  ServiceHarness h;
  StartOutage(h);
  h.Ups().runtime = 100;
  h.AdvanceSeconds(1);
  EXPECT_EQ(h.service.GetShutdownState(), Service::kShutdownWarn);
  EXPECT_EQ(h.service.GetShutdownReason(), Service::kReasonBatteryCritical);
}

// The reasons are numbered 1 to 4 in the order of the warnings listed in the test: outage, battery
// critical, comm lost, schedule.
struct PriorityCase {
  const char* name;
  int first;
  int second;
  int seconds_between;
  int expected_reason;
  int expected_warning_left;  // seconds until the hold, after the second trigger
};

class PriorityTest : public ::testing::TestWithParam<PriorityCase> {};

// Two direct triggers, a given number of seconds apart. The reason left afterwards and the time
// left until the hold follow from ShutdownProcedureOccur's priority and earliest-deadline rules.
TEST_P(PriorityTest, AReasonTakesOverOnlyByPriorityAndDeadline) {
  const PriorityCase& c = GetParam();
  ServiceHarness h;
  // Warnings: outage 10, critical 3, comm lost 2, schedule 30 (+3 each).
  h.folder.Write("shutdown.xml",
                 "<shutdown><communicate_lost><warning_sustained>2</warning_sustained></communicate_lost></shutdown>");
  ASSERT_TRUE(h.Start());
  h.service.ShutdownProcedureOccur(c.first);
  h.AdvanceSeconds(static_cast<std::uint64_t>(c.seconds_between));
  h.service.ShutdownProcedureOccur(c.second);
  EXPECT_EQ(h.service.GetShutdownReason(), c.expected_reason);
  h.Advance(static_cast<std::uint64_t>(c.expected_warning_left) * 1000 - 1);
  EXPECT_EQ(h.service.GetShutdownState(), Service::kShutdownWarn);
  h.Advance(1);
  EXPECT_EQ(h.service.GetShutdownState(), Service::kShutdownHold);
}

// Traced examples: an outage at 0 (deadline 13) with comm lost at 9 (deadline 14) keeps the
// outage, with 4 s left. The schedule at 0 (deadline 33) with an outage at 1 (deadline 14)
// switches to the outage, with 13 s left.
INSTANTIATE_TEST_SUITE_P(
    Shutdown, PriorityTest,
    ::testing::Values(
        PriorityCase{"CommLostWithAnEarlierDeadlineTakesOverAnOutage", 1, 3, 1, 3, 5},
        PriorityCase{"CommLostWithALaterDeadlineLeavesTheOutage", 1, 3, 9, 1, 4},
        PriorityCase{"ScheduleDoesNotTakeOverAnOutage", 1, 4, 1, 1, 12},
        PriorityCase{"NothingTakesOverBatteryCritical", 2, 3, 0, 2, 6},
        PriorityCase{"AnOutageDoesNotTakeOverCommLost", 3, 1, 0, 3, 5},
        PriorityCase{"BatteryCriticalMayFollowCommLostButHereItsDeadlineIsLater", 3, 2, 0, 3, 5},
        PriorityCase{"AnOutageTakesOverTheSchedule", 4, 1, 1, 1, 13},
        PriorityCase{"TheSameReasonAgainChangesNothing", 1, 1, 5, 1, 8}),
    [](const ::testing::TestParamInfo<PriorityCase>& info) { return std::string(info.param.name); });

// Mains returning during the warning aborts it and closes the outage record. No action follows,
// and the state stays aborted until something else changes it.
TEST(ShutdownTest, PowerReturningDuringTheWarningAbortsItAndClosesTheRecord) {
  ServiceHarness h;
  StartOutage(h);
  const std::int64_t start = h.WallNow();
  h.AdvanceSeconds(305);
  ASSERT_EQ(h.service.GetShutdownState(), Service::kShutdownWarn);
  h.Ups().SetOnBattery(false);
  h.AdvanceSeconds(1);
  EXPECT_EQ(h.service.GetShutdownState(), Service::kShutdownAbort);
  EXPECT_EQ(h.service.GetShutdownReason(), 0);
  // The record is a line of code, start and duration. The duration is 306 s because the poll 1 s
  // after the 305 s closes it.
  EXPECT_EQ(h.folder.Read("history.txt"), "1 " + std::to_string(start) + " 306\n");
  h.AdvanceSeconds(60);
  EXPECT_EQ(h.service.GetShutdownState(), Service::kShutdownAbort);
  EXPECT_TRUE(h.Ups().output_commands.empty());
  EXPECT_EQ(h.Power().hibernations, 0);
}

// A cancel during the hold stops the hold timer, and a fresh trigger is accepted because the
// cancel cleared the reason.
TEST(ShutdownTest, AnAbortDuringTheHoldStopsItAndALaterTriggerStartsANewWarning) {
  ServiceHarness h;
  ASSERT_TRUE(h.Start());
  h.service.ShutdownProcedureOccur(Service::kReasonPowerOutage);
  // 14 s is past the 13 s warning, so the hold has begun.
  h.AdvanceSeconds(14);
  ASSERT_EQ(h.service.GetShutdownState(), Service::kShutdownHold);
  h.service.CancelShutdownProcedure();
  EXPECT_EQ(h.service.GetShutdownState(), Service::kShutdownAbort);
  h.AdvanceSeconds(10);
  EXPECT_EQ(h.service.GetShutdownState(), Service::kShutdownAbort);
  EXPECT_EQ(h.Power().hibernations, 0);
  h.service.ShutdownProcedureOccur(Service::kReasonPowerOutage);
  EXPECT_EQ(h.service.GetShutdownState(), Service::kShutdownWarn);
  h.AdvanceSeconds(13 + 5);
  EXPECT_EQ(h.Power().hibernations, 1);
}

// Extending every 3 s, inside the 5 s hold, keeps the hold from ever running out. The last
// extension gives a full 5 s more.
TEST(ShutdownTest, HoldMomentsKeepTheProcedureInHold) {
  ServiceHarness h;
  ASSERT_TRUE(h.Start());
  h.service.ShutdownProcedureOccur(Service::kReasonPowerOutage);
  h.AdvanceSeconds(13);
  ASSERT_EQ(h.service.GetShutdownState(), Service::kShutdownHold);
  for (int i = 0; i < 10; ++i) {
    h.AdvanceSeconds(3);
    h.service.ExtendShutdownHold();
  }
  EXPECT_EQ(h.service.GetShutdownState(), Service::kShutdownHold);
  h.Advance(5000 - 1);
  EXPECT_EQ(h.service.GetShutdownState(), Service::kShutdownHold);
  h.Advance(1);
  EXPECT_EQ(h.Power().hibernations, 1);
  h.service.ExtendShutdownHold();  // outside the hold: nothing
  EXPECT_FALSE(h.service.GetTimers().shutdown_hold.IsRunning());
}

// A UPS of the simplest kind, whose countdown does not start on the command alone. The system
// action waits until the fake reports the countdown state set later in the test.
TEST(ShutdownTest, WithTheSimplestUpsTheSystemActionWaitsForTheOutputCountdown) {
  ServiceHarness h;
  h.Offer([] {
    auto ups = std::make_unique<FakeUps>();
    ups->features = {UpsFeature::SimpleLevel};
    ups->countdown_follows_command = false;
    return ups;
  }());
  StartOutage(h);
  EXPECT_FALSE(h.service.IsJudgeByRuntime());
  h.AdvanceSeconds(300 + 13 + 5);
  EXPECT_EQ(h.Ups().output_commands.size(), 1u);
  h.AdvanceSeconds(10);
  EXPECT_EQ(h.Power().hibernations, 0);
  // Still waiting 10 s after the command, because the countdown has not been reported.
  EXPECT_TRUE(h.service.GetTimers().shutdown_command_polling.IsRunning());
  // Once the fake reports this state, the next poll stops waiting and hibernates.
  h.Ups().countdown_state = 2;
  h.AdvanceSeconds(1);
  EXPECT_EQ(h.Power().hibernations, 1);
  EXPECT_FALSE(h.service.GetTimers().shutdown_command_polling.IsRunning());
}

// A UPS lost during the wait leaves the placeholder in its place, and the polling ends without any
// system action.
TEST(ShutdownTest, AUpsLostWhileTheSimplestUpsCountsDownStopsTheSystemAction) {
  ServiceHarness h;
  h.Offer([] {
    auto ups = std::make_unique<FakeUps>();
    ups->features = {UpsFeature::SimpleLevel};
    ups->countdown_follows_command = false;
    return ups;
  }());
  StartOutage(h);
  h.AdvanceSeconds(300 + 13 + 5);
  auto keep = h.KeepUps();
  h.Ups().lost = true;
  // With nothing offered, the reconnection finds no UPS.
  h.Offer(nullptr);
  h.AdvanceSeconds(5);
  EXPECT_FALSE(h.service.GetTimers().shutdown_command_polling.IsRunning());
  EXPECT_EQ(h.Power().hibernations + h.Power().power_offs, 0);
  // The procedure is over: a later outage may start a new one.
  EXPECT_EQ(h.service.GetShutdownState(), Service::kShutdownNone);
}

// Exposes the schedule's next switch-on time.
class ScheduledService : public Service {
 public:
  using Service::SetNextSwitchOnTime;
};

// Each procedure ends 38 s after the trigger (30 s lead, 3 s, 5 s hold), and the on delay is
// counted from there. With only LongOff offered, the output stays off even though a switch-on is
// set.
TEST(ShutdownTest, AScheduledShutdownHandsTheSwitchOnTimeToTheUps) {
  struct Case {
    std::set<UpsFeature> features;
    std::int64_t on_in;  // seconds from now; 0: no next switch-on
    Command expected;
  } cases[] = {
      {{UpsFeature::TimedOn}, 7200, {Command::kOffAndRestart, 120, 7200 - 38}},
      {{UpsFeature::TimedOn}, 60, {Command::kOffAndRestart, 120, 120}},  // at least the off delay
      {{UpsFeature::TimedOn}, 0, {Command::kStayOff, 120, -1}},
      {{UpsFeature::LongOff}, 7200, {Command::kStayOff, 120, -1}},
  };
  for (const auto& c : cases) {
    BasicServiceHarness<ScheduledService> h;
    h.Offer([&] {
      auto ups = std::make_unique<FakeUps>();
      ups->features = c.features;
      return ups;
    }());
    ASSERT_TRUE(h.Start());
    // The switch-on time is absolute wall time, and 0 means there is none.
    h.service.SetNextSwitchOnTime(c.on_in == 0 ? 0 : h.WallNow() + c.on_in);
    h.service.ShutdownProcedureOccur(Service::kReasonSchedule);
    h.AdvanceSeconds(33 + 5);
    EXPECT_EQ(h.Ups().output_commands, (std::vector<Command>{c.expected})) << c.on_in;
  }
}

// A UPS lost during an outage starts the comm-lost countdown and stops the preserve timer. A UPS
// found again still on battery stops that countdown and resumes the outage countdown with the time
// left.
TEST(ShutdownTest, UnpluggingOnBatteryStartsTheCommLostCountdownAndReplugginCancelsIt) {
  ServiceHarness h;
  StartOutage(h);
  auto keep = h.KeepUps();
  h.Ups().lost = true;
  h.Offer(nullptr);
  h.AdvanceSeconds(1);
  ASSERT_TRUE(h.service.GetUps()->IsDummy());
  EXPECT_TRUE(h.service.GetTimers().communicate_lost.IsRunning());
  EXPECT_FALSE(h.service.GetTimers().preserve.IsRunning());
  h.AdvanceSeconds(30);
  auto back = std::make_unique<FakeUps>();
  back->SetOnBattery(true);
  ASSERT_TRUE(h.Reconnect(std::move(back)));
  EXPECT_FALSE(h.service.GetTimers().communicate_lost.IsRunning());
  // The second connection is the reconnected UPS.
  EXPECT_EQ(h.service.GetConnectionCount(), 2);
  // The outage went on: its countdown resumes with the time that is left.
  EXPECT_TRUE(h.service.GetTimers().preserve.IsRunning());
  h.AdvanceSeconds(60);
  EXPECT_EQ(h.service.GetShutdownState(), Service::kShutdownNone);
  h.AdvanceSeconds(300 - 60 - 31 - 1);
  EXPECT_EQ(h.service.GetShutdownState(), Service::kShutdownWarn);
  EXPECT_EQ(h.service.GetShutdownReason(), Service::kReasonPowerOutage);
}

// With no UPS left to receive a command, output_off_sent_ stays false. The polling step then does
// not wait for either kind of UPS.
TEST(ShutdownTest, ACommLostCountdownThatRunsOutShutsDown) {
  for (bool simple : {false, true}) {
    ServiceHarness h;
    h.Offer([&] {
      auto ups = std::make_unique<FakeUps>();
      if (simple) ups->features = {UpsFeature::SimpleLevel};
      return ups;
    }());
    StartOutage(h);
    auto keep = h.KeepUps();
    h.Ups().lost = true;
    h.Offer(nullptr);
    h.AdvanceSeconds(1);
    // The comm-lost countdown lasts 60 s from the loss.
    h.AdvanceSeconds(60);
    EXPECT_EQ(h.service.GetShutdownState(), Service::kShutdownWarn) << simple;
    EXPECT_EQ(h.service.GetShutdownReason(), Service::kReasonCommunicationLost) << simple;
    h.AdvanceSeconds(13 + 5);
    // No UPS to switch off and no countdown to wait for; the machine still
    // goes down.
    EXPECT_EQ(h.Power().hibernations, 1) << simple;
  }
}

// On mains, a lost UPS starts no comm-lost countdown.
TEST(ShutdownTest, LosingTheUpsOnMainsStartsNoCountdown) {
  ServiceHarness h;
  ASSERT_TRUE(h.Start());
  auto keep = h.KeepUps();
  h.Ups().lost = true;
  h.Offer(nullptr);
  h.AdvanceSeconds(1);
  EXPECT_FALSE(h.service.GetTimers().communicate_lost.IsRunning());
}

}  // namespace
}  // namespace veltrix::kelvo::daemon
