// The connection lifecycle: search, connect, lose, search again.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <ctime>

#include "daemon/IpcReceiveEvent.h"
#include "daemon/Product.h"
#include "daemon/Service.h"
#include "daemon/ServiceHarness.h"
#include "daemon/TestFolder.h"
#include "ups/concise/FakeUps.h"
#include "utility/ProcessIdTarget.h"

namespace veltrix::kelvo::daemon {
namespace {

using ups::concise::FakeUps;
using ups::concise::UpsFeature;

// Runs a service on a thread of its own; stops and joins it at the end.
class RunningService {
 public:
  explicit RunningService(ExamAvailableConnection::Search search) {
    service_.SetConnectionSearch(std::move(search));
    thread_ = std::thread([this] { service_.Run(); });
  }
  ~RunningService() { StopAndJoin(); }
  void StopAndJoin() {
    if (!thread_.joinable()) return;
    service_.Stop();
    thread_.join();
  }
  Service& service() { return service_; }

 private:
  Service service_;
  std::thread thread_;
};

bool WaitFor(const std::function<bool()>& condition) {
  for (int i = 0; i < 1000 && !condition(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return condition();
}

class ServiceConnectionTest : public ::testing::Test {
 protected:
  ServiceConnectionTest() {
    folder_.Write("device.xml", "<device><retry_rate>20</retry_rate><polling_rate>20</polling_rate></device>");
  }
  TestFolder folder_;
};

TEST_F(ServiceConnectionTest, RetriesUntilAUpsAnswersThenConnects) {
  std::atomic<int> searches{0};
  RunningService running([&]() -> std::unique_ptr<ups::concise::Ups> {
    if (++searches < 3) return nullptr;
    return std::make_unique<FakeUps>();
  });
  ASSERT_TRUE(WaitFor([&] { return searches.load() >= 3; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  running.StopAndJoin();
  EXPECT_EQ(searches.load(), 3);  // no search once connected
  EXPECT_FALSE(running.service().GetUps()->IsDummy());
  EXPECT_FALSE(running.service().IsDeviceLost());
  EXPECT_EQ(running.service().GetConnectionCount(), 1);
}

TEST_F(ServiceConnectionTest, WithoutAUpsTheDeviceCountsAsLost) {
  std::atomic<int> searches{0};
  RunningService running([&]() -> std::unique_ptr<ups::concise::Ups> {
    ++searches;
    return nullptr;
  });
  ASSERT_TRUE(WaitFor([&] { return searches.load() >= 3; }));
  running.StopAndJoin();
  EXPECT_TRUE(running.service().GetUps()->IsDummy());
  EXPECT_TRUE(running.service().IsDeviceLost());
}

TEST_F(ServiceConnectionTest, AUpsThatFailsWhileConnectingIsDroppedAndRetried) {
  std::atomic<int> searches{0};
  RunningService running([&]() -> std::unique_ptr<ups::concise::Ups> {
    auto ups = std::make_unique<FakeUps>();
    ups->lost = ++searches == 1;  // the first one dies during the first poll
    return ups;
  });
  ASSERT_TRUE(WaitFor([&] { return searches.load() >= 2; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  running.StopAndJoin();
  EXPECT_EQ(searches.load(), 2);
  EXPECT_EQ(running.service().GetConnectionCount(), 1);
}

TEST_F(ServiceConnectionTest, LosingTheUpsLeadsToOneDisconnectionAndANewSearch) {
  std::atomic<int> searches{0};
  std::atomic<FakeUps*> first{nullptr};
  RunningService running([&]() -> std::unique_ptr<ups::concise::Ups> {
    auto ups = std::make_unique<FakeUps>();
    if (++searches == 1) first = ups.get();
    return ups;
  });
  ASSERT_TRUE(WaitFor([&] { return first.load() != nullptr; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  first.load()->lost = true;  // the next poll fails
  ASSERT_TRUE(WaitFor([&] { return searches.load() >= 2; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  running.StopAndJoin();
  EXPECT_EQ(searches.load(), 2);
  EXPECT_EQ(running.service().GetConnectionCount(), 2);
}


// Seconds since 1970 of today's local time of day `hour`:00.
std::int64_t LocalTimeAt(int hour) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  local.tm_hour = hour;
  local.tm_min = local.tm_sec = 0;
  local.tm_isdst = -1;
  return static_cast<std::int64_t>(std::mktime(&local));
}

TEST(AlarmPolicyTest, TheConfiguredModeIsAppliedAtConnection) {
  struct Case {
    const char* alarm;  // children of "alarm"
    int hour;
    int ups_before;
    int ups_after;
    ServiceTimer armed;  // kSlotCount: no alarm timer
  } cases[] = {
      {"<type>enable</type>", 12, 1, 2, ServiceTimer::kSlotCount},
      {"<type>enable</type>", 12, 3, 3, ServiceTimer::kSlotCount},  // muted stays muted
      {"<type>disable</type>", 12, 2, 1, ServiceTimer::kSlotCount},
      {"<type>occasion</type><period>no</period>", 12, 1, 2, ServiceTimer::kSlotCount},
      {"<type>occasion</type><period>yes</period>", 12, 1, 2, ServiceTimer::kAlarmPeriodStart},
      {"<type>occasion</type><period>yes</period>", 23, 2, 1, ServiceTimer::kAlarmPeriodEnd},
      {"<type>occasion</type><period>yes</period><from>3600</from><to>7200</to>", 1, 2, 1,
       ServiceTimer::kAlarmPeriodEnd},
  };
  for (const auto& c : cases) {
    ServiceHarness h(LocalTimeAt(c.hour));
    h.folder.Write("configuration.xml", std::string("<configuration><alarm>") + c.alarm + "</alarm></configuration>");
    auto ups = std::make_unique<FakeUps>();
    ups->alarm = c.ups_before;
    h.Offer(std::move(ups));
    ASSERT_TRUE(h.Start());
    EXPECT_EQ(h.Ups().alarm, c.ups_after) << c.alarm << " at " << c.hour;
    for (auto timer : {ServiceTimer::kAlarmPeriodStart, ServiceTimer::kAlarmPeriodEnd}) {
      EXPECT_EQ(h.service.IsTimerArmed(timer), timer == c.armed) << c.alarm << " at " << c.hour;
    }
  }
}

TEST(AlarmPolicyTest, AQuietPeriodOverNightEndsAndStartsAgainOnTime) {
  ServiceHarness h(LocalTimeAt(23));  // quiet from 18:00 to 08:00
  h.folder.Write("configuration.xml", "<configuration><alarm><type>occasion</type></alarm></configuration>");
  ASSERT_TRUE(h.Start());
  EXPECT_EQ(h.Ups().alarm, 1);
  h.AdvanceSeconds(9 * 3600 - 1);
  EXPECT_EQ(h.Ups().alarm, 1);
  h.AdvanceSeconds(1);  // 08:00
  EXPECT_EQ(h.Ups().alarm, 2);
  EXPECT_TRUE(h.service.IsTimerArmed(ServiceTimer::kAlarmPeriodStart));
  h.AdvanceSeconds(10 * 3600);  // 18:00
  EXPECT_EQ(h.Ups().alarm, 1);
  const int writes = h.Ups().alarm_writes;
  h.AdvanceSeconds(60);
  EXPECT_EQ(h.Ups().alarm_writes, writes);  // no toggling at the boundary
}

TEST(AlarmPolicyTest, AUpsThatKeepsItsOwnAlarmStateIsFollowed) {
  ServiceHarness h;
  auto ups = std::make_unique<FakeUps>();
  ups->features = {UpsFeature::Feature12};
  ups->alarm = 1;
  h.Offer(std::move(ups));
  ASSERT_TRUE(h.Start());
  EXPECT_EQ(h.service.GetConfiguration().alarm_mode, Configuration::kAlarmDisable);
  Configuration saved;
  ASSERT_TRUE(saved.Load(h.folder.Path()));
  EXPECT_EQ(saved.alarm_mode, Configuration::kAlarmDisable);
  EXPECT_EQ(h.Ups().alarm_writes, 0);
}

TEST(ProductTest, TheProductRecordIsRefreshedAndItsMarkChangesOnlyWithTheCapabilities) {
  struct Case {
    std::set<UpsFeature> features;
    bool mark_kept;
  } cases[] = {
      {{UpsFeature::Boost, UpsFeature::LoadLevel}, true},
      {{UpsFeature::Boost}, false},
      {{UpsFeature::Boost, UpsFeature::LoadLevel, UpsFeature::SimpleLevel}, false},
  };
  for (const auto& c : cases) {
    ServiceHarness h;
    h.folder.Write("product.xml",
                   "<product><model>Old</model><boost_support>yes</boost_support><load_support>yes</load_support>"
                   "<schedule_support>off</schedule_support><feature_mark>1600000000</feature_mark></product>");
    auto ups = std::make_unique<FakeUps>();
    ups->features = c.features;
    ups->model = "New model";
    h.Offer(std::move(ups));
    ASSERT_TRUE(h.Start());
    Product saved;
    ASSERT_TRUE(saved.Load(h.folder.Path()));
    EXPECT_EQ(saved.model, "New model");
    EXPECT_EQ(saved.watt, 900);
    EXPECT_EQ(saved.feature_mark, c.mark_kept ? 1600000000 : h.WallNow()) << c.features.size();
  }
}

TEST(ProductTest, ASimpleUpsIsJudgedByItsBatteryFlagAndUsesThePreserveMethod) {
  ServiceHarness h;
  h.folder.Write("configuration.xml", "<configuration><runtime><type>keep run</type></runtime></configuration>");
  auto ups = std::make_unique<FakeUps>();
  ups->features = {UpsFeature::SimpleLevel, UpsFeature::LoadLevel};
  h.Offer(std::move(ups));
  ASSERT_TRUE(h.Start());
  EXPECT_FALSE(h.service.IsJudgeByRuntime());
  EXPECT_EQ(h.service.GetConfiguration().runtime_method, Configuration::kPreserve);
  EXPECT_EQ(h.service.GetProduct().level, Product::kSimple);
  EXPECT_TRUE(h.service.IsTimerArmed(ServiceTimer::kLoadSampling));
}

// Records the requests it answers.
class AnsweringService : public Service {
 public:
  void ProcessRequest(const std::string& text, const utility::Target&) override { answered.push_back(text); }
  std::vector<std::string> answered;
};

TEST(PendingRequestTest, RequestsDuringABriefLossAreAnsweredInOrderOnceTheUpsIsBack) {
  BasicServiceHarness<AnsweringService> h;
  ASSERT_TRUE(h.Start());
  auto keep = h.KeepUps();
  h.Ups().lost = true;
  h.Offer(nullptr);
  h.AdvanceSeconds(1);
  ASSERT_TRUE(h.service.GetUps()->IsDummy());
  for (const char* text : {"first", "second"}) h.service.PostEvent(IpcReceiveEvent(text, utility::ProcessIdTarget(7)));
  h.Pump();
  EXPECT_TRUE(h.service.answered.empty());
  ASSERT_TRUE(h.Reconnect(std::make_unique<FakeUps>()));
  EXPECT_EQ(h.service.answered, (std::vector<std::string>{"first", "second"}));
}

TEST(PendingRequestTest, RequestsDuringALossAreAnsweredWhenTheGraceTimeEnds) {
  BasicServiceHarness<AnsweringService> h;
  ASSERT_TRUE(h.Start());
  auto keep = h.KeepUps();
  h.Ups().lost = true;
  h.Offer(nullptr);
  h.AdvanceSeconds(1);
  h.service.PostEvent(IpcReceiveEvent("during", utility::ProcessIdTarget(7)));
  h.Advance(1000);
  EXPECT_TRUE(h.service.answered.empty());
  h.Advance(2000);
  EXPECT_EQ(h.service.answered, (std::vector<std::string>{"during"}));
  h.service.PostEvent(IpcReceiveEvent("after", utility::ProcessIdTarget(7)));
  h.Pump();
  EXPECT_EQ(h.service.answered.size(), 2u);
}

}  // namespace
}  // namespace veltrix::kelvo::daemon
