// Suspend and resume: freezing the monitor and the countdowns, and finding
// the UPS again; the hostings' sleep and shutdown notices.

#include <gtest/gtest.h>

#include <thread>

#include "daemon/BackgroundService.h"
#include "daemon/testing/ServiceHarness.h"
#include "daemon/SystemdService.h"
#include "system/System.h"
#include "utility/posix/Message.h"

namespace veltrix::kelvo::daemon {
namespace {

using ups::base::FakeUps;
using utility::posix::Message;

TEST(SuspendTest, ASuspendDuringAnOutageClosesItsRecordAndResumeSeesItAnew) {
  ServiceHarness h;
  ASSERT_TRUE(h.Start());
  h.Ups().SetOnBattery(true);
  h.AdvanceSeconds(1);
  // The outage counts as starting here, one second after the switch to battery.
  const std::int64_t start = h.WallNow();
  h.AdvanceSeconds(20);
  // Runtime low starts the keep-run timer, so the freeze must stop that timer too.
  h.Ups().runtime_low = true;
  h.AdvanceSeconds(1);
  ASSERT_TRUE(h.service.GetTimers().keep_run.IsRunning());
  h.service.OnBeforeEnterSuspend();
  EXPECT_EQ(h.service.GetPowerCondition(), Service::kNormal);
  // The history line closes the outage at suspend: it began at start and lasted 21 seconds, the 20
  // plus 1 advanced since.
  EXPECT_EQ(h.folder.Read("history.txt"), "1 " + std::to_string(start) + " 21\n");
  const auto& timers = h.service.GetTimers();
  for (const auto* timer : {&timers.device_monitor, &timers.preserve, &timers.keep_run, &timers.external_command}) {
    EXPECT_FALSE(timer->IsRunning()) << timer - &timers.device_monitor;
  }
  EXPECT_TRUE(h.service.IsDeviceUnusable());
  // With the timers stopped and the deadlines cleared, ten minutes pass without the procedure
  // starting.
  h.AdvanceSeconds(600);  // asleep: nothing runs out
  EXPECT_EQ(h.service.GetShutdownState(), Service::kShutdownNone);

  // Resume: the UPS is searched anew, and the outage that goes on is a new one.
  auto still_out = std::make_unique<FakeUps>();
  still_out->SetOnBattery(true);
  // The resumed search finds a new fake that is still on battery.
  h.Offer(std::move(still_out));
  h.service.OnAfterResumeSuspend();
  // A second connection means the search posted by the resume has completed.
  ASSERT_TRUE(h.WaitUntil([&] { return h.service.GetConnectionCount() == 2; }));
  EXPECT_FALSE(h.service.IsDeviceUnusable());
  EXPECT_EQ(h.service.GetPowerCondition(), Service::kBlackout);
  EXPECT_EQ(h.service.GetConditionStartTime(), h.WallNow());
  // The default 300000 ms preserve countdown restarts from the resume. One millisecond short there
  // is no warning, and exactly at 300000 ms it warns.
  h.Advance(300000 - 1);
  EXPECT_EQ(h.service.GetShutdownState(), Service::kShutdownNone);
  h.Advance(1);
  EXPECT_EQ(h.service.GetShutdownState(), Service::kShutdownWarn);
}

TEST(SuspendTest, ASuspendCancelsARunningShutdownCountdown) {
  for (int stage : {Service::kShutdownWarn, Service::kShutdownHold}) {
    ServiceHarness h;
    ASSERT_TRUE(h.Start());
    h.service.ShutdownProcedureOccur(Service::kReasonPowerOutage);
    // Thirteen seconds after the procedure starts, it has moved from its warning stage to hold.
    if (stage == Service::kShutdownHold) h.AdvanceSeconds(13);
    ASSERT_EQ(h.service.GetShutdownState(), stage);
    h.service.OnBeforeEnterSuspend();
    EXPECT_EQ(h.service.GetShutdownState(), Service::kShutdownNone);
    EXPECT_EQ(h.service.GetShutdownReason(), 0);
    h.AdvanceSeconds(60);
    EXPECT_EQ(h.service.GetShutdownState(), Service::kShutdownNone) << stage;
    // Once cancelled, neither stage goes on to hibernate, power off or command the UPS output.
    EXPECT_EQ(h.Power().hibernations + h.Power().power_offs, 0) << stage;
    EXPECT_TRUE(h.Ups().output_commands.empty()) << stage;
  }
}

TEST(SuspendTest, ASuspendInTheQuietPeriodModeLeavesTheAlarmDisabled) {
  struct Case {
    const char* configuration;
    int alarm_after;
  } cases[] = {
      {"<configuration><alarm><type>occasion</type><period>no</period></alarm></configuration>", 1},
      {"<configuration><alarm><type>enable</type></alarm></configuration>", 2},
  };
  for (const auto& c : cases) {
    ServiceHarness h;
    h.folder.Write("configuration.xml", c.configuration);
    ASSERT_TRUE(h.Start());
    ASSERT_EQ(h.Ups().alarm, 2);
    h.service.OnBeforeEnterSuspend();
    EXPECT_EQ(h.Ups().alarm, c.alarm_after) << c.configuration;
  }
}

TEST(SuspendTest, NoOutputCommandAndNoLossReportWhileFrozen) {
  ServiceHarness h;
  ASSERT_TRUE(h.Start());
  h.service.OnBeforeEnterSuspend();
  // While frozen, the service sends no output command, even with a power-outage reason.
  h.service.TurnUpsOutputOff(Service::kReasonPowerOutage);
  EXPECT_TRUE(h.Ups().output_commands.empty());
  h.service.ReportDeviceLost();
  h.AdvanceSeconds(5);
  // The loss report is ignored too: five seconds later the service still holds the real UPS, not
  // the dummy.
  EXPECT_FALSE(h.service.GetUps()->IsDummy());  // no disconnection followed
}

// Runs a hosting on a thread of its own with a FakeUps; delivers notices as
// the notification adaptor does (waiting for the queue thread's answer).
template <typename Hosting>
class RunningHosting {
 public:
  // The hosting gets no notification sources, because the test delivers the notices itself.
  RunningHosting() : hosting_(std::vector<std::unique_ptr<utility::posix::NotificationSource>>{}) {
    // Every search yields a fresh fake that is already on battery, so each reconnect adds one to
    // the connection count.
    hosting_.SetConnectionSearch([]() -> std::unique_ptr<ups::base::Ups> {
      auto ups = std::make_unique<FakeUps>();
      ups->SetOnBattery(true);
      return ups;
    });
    thread_ = std::thread([this] { hosting_.Run(); });
  }
  ~RunningHosting() {
    hosting_.Stop();
    thread_.join();
  }
  bool WaitConnections(int count) {
    // Tries up to 5000 times, one millisecond apart, which is about five seconds in all. Each read
    // is synchronized with the queue thread.
    for (int i = 0; i < 5000; ++i) {
      if (Synchronized([&] { return hosting_.GetConnectionCount() >= count; })) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }
  // Waits until the queue thread has handled everything posted before, then
  // runs `read`.
  bool Synchronized(const std::function<bool()>& read) {
    bool result = false;
    auto done = system::System::Instance().CreateSynchronize(true);
    // The posted task runs after everything posted earlier, so its signal means that work is done.
    // If the wait passes 5000 ms, the method returns false without reading.
    hosting_.Post([&] { done->Set(); });
    if (done->Wait(5000) != system::Synchronize::kSignalled) return false;
    result = read();  // the queue thread has handled everything posted before
    return result;
  }
  Hosting& hosting() { return hosting_; }

 private:
  TestFolder folder_;
  Hosting hosting_;
  std::thread thread_;
};

template <typename Hosting>
class HostingNoticesTest : public ::testing::Test {};
using Hostings = ::testing::Types<BackgroundService, SystemdService>;
// Each typed test runs once for each hosting.
TYPED_TEST_SUITE(HostingNoticesTest, Hostings);

TYPED_TEST(HostingNoticesTest, SleepAndShutdownNoticesFreezeBeforeTheyAreAnswered) {
  RunningHosting<TypeParam> running;
  ASSERT_TRUE(running.WaitConnections(1));
  auto& service = running.hosting();
  // Answered only after the freeze: the monitor is stopped when Deliver returns.
  EXPECT_EQ(service.Deliver(Message::kPowerBroadcast, 4, 0), 0);
  EXPECT_TRUE(service.IsDeviceUnusable());
  EXPECT_FALSE(service.GetTimers().device_monitor.IsRunning());
  EXPECT_EQ(service.GetPowerCondition(), Service::kNormal);

  // 7 is the resume event. The reconnect it posts runs asynchronously, which is why the waits
  // follow.
  EXPECT_EQ(service.Deliver(Message::kPowerBroadcast, 7, 0), 0);  // resumed
  ASSERT_TRUE(running.WaitConnections(2));
  EXPECT_TRUE(running.Synchronized([&] { return !service.IsDeviceUnusable(); }));

  EXPECT_EQ(service.Deliver(Message::kShutdownNotice, 0, 0), 0);
  EXPECT_TRUE(service.IsDeviceUnusable());
  EXPECT_FALSE(service.GetTimers().device_monitor.IsRunning());

  // 2 is the failed suspend query, which is handled as a resume, so a third connection follows.
  EXPECT_EQ(service.Deliver(Message::kPowerBroadcast, 2, 0), 0);  // the power-off did not happen
  EXPECT_TRUE(running.WaitConnections(3));
}

}  // namespace
}  // namespace veltrix::kelvo::daemon
