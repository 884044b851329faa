// The connection lifecycle: search, connect, lose, search again.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <ctime>

#include "settings/Product.h"
#include "settings/testing/ScopedTimeZone.h"
#include "daemon/Service.h"
#include "daemon/testing/ServiceHarness.h"
#include "settings/testing/TestFolder.h"
#include "ups/base/testing/FakeUps.h"
#include "ups/base/OutputCountdownState.h"
#include "utility/ProcessIdTarget.h"

namespace veltrix::kelvo::daemon {
namespace {

using ups::base::FakeUps;
using ups::base::UpsFeature;

// Runs a service on a thread of its own; stops and joins it at the end.
class RunningService {
 public:
  // The search is installed before the thread starts, so the first search that Run makes already
  // uses it.
  explicit RunningService(ExamAvailableConnection::Search search) {
    service_.SetConnectionSearch(std::move(search));
    thread_ = std::thread([this] { service_.Run(); });
  }
  // Joining here covers a test that fails an assertion before calling StopAndJoin itself.
  ~RunningService() { StopAndJoin(); }
  void StopAndJoin() {
    // Once joined, the thread is no longer joinable, so a second call, for example from the
    // destructor after a test already stopped the service, returns here without stopping it again.
    if (!thread_.joinable()) return;
    service_.Stop();
    thread_.join();
  }
  Service& service() { return service_; }

 private:
  Service service_;
  std::thread thread_;
};

// Polls up to 1000 times, 5 ms apart (about 5 s in all), then evaluates the condition once more,
// so a condition that becomes true during the last sleep still counts.
bool WaitFor(const std::function<bool()>& condition) {
  for (int i = 0; i < 1000 && !condition(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return condition();
}

class ServiceConnectionTest : public ::testing::Test {
 protected:
  ServiceConnectionTest() {
    // A 20 ms retry and polling period lets the real-time tests below see several searches and
    // polls within sleeps of 60 to 100 ms.
    folder_.Write("device.xml", "<device><retry_rate>20</retry_rate><polling_rate>20</polling_rate></device>");
  }
  TestFolder folder_;
};

TEST_F(ServiceConnectionTest, RetriesUntilAUpsAnswersThenConnects) {
  std::atomic<int> searches{0};
  RunningService running([&]() -> std::unique_ptr<ups::base::Ups> {
    // Searches 1 and 2 find nothing; each of them counts a failed attempt and arms connect_retry
    // with a 20 ms period, and search 3 finds a UPS.
    if (++searches < 3) return nullptr;
    return std::make_unique<FakeUps>();
  });
  ASSERT_TRUE(WaitFor([&] { return searches.load() >= 3; }));
  // Five retry periods: had connecting left the retry armed, a fourth search would run within this
  // sleep.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  running.StopAndJoin();
  EXPECT_EQ(searches.load(), 3);  // no search once connected
  EXPECT_FALSE(running.service().GetUps()->IsDummy());
  EXPECT_FALSE(running.service().IsDeviceLost());
  // connection_count_ grows only when OnDeviceConnected succeeds, so the two empty searches do not
  // count.
  EXPECT_EQ(running.service().GetConnectionCount(), 1);
}

TEST(ConnectionLossTest, WithoutAUpsTheDeviceCountsAsLostAfterBrokenSensitiveSearches) {
  // failed_attempts_ grows with each empty search, and device_lost_ is set once it reaches
  // broken_sensitive: with 3, searches 1 and 2 leave the device not lost, and searches 3 and 4
  // find it lost.
  for (int broken_sensitive : {1, 3}) {
    ServiceHarness h;
    h.folder.Write("device.xml", "<device><broken_sensitive>" + std::to_string(broken_sensitive) +
                                     "</broken_sensitive></device>");
    h.Offer(nullptr);
    h.service.Start();
    // One search past the threshold shows that the lost flag stays set.
    for (int search = 1; search <= broken_sensitive + 1; ++search) {
      // The search found nothing when the retry is armed.
      ASSERT_TRUE(h.WaitUntil([&] { return h.service.GetTimers().connect_retry.IsRunning(); }))
          << broken_sensitive << " search " << search;
      EXPECT_TRUE(h.service.GetUps()->IsDummy());
      EXPECT_EQ(h.service.IsDeviceLost(), search >= broken_sensitive) << broken_sensitive << " search " << search;
      // Moving the virtual clock by the retry period lets the armed connect_retry run out and
      // start the next search.
      h.Advance(static_cast<std::uint64_t>(h.service.GetDeviceSettings().retry_rate));
    }
  }
}

// A UPS whose first poll fails makes OnDeviceConnected return false, so it is swapped for a dummy
// and a retry is armed; the failed connection does not raise the connection count.
TEST_F(ServiceConnectionTest, AUpsThatFailsWhileConnectingIsDroppedAndRetried) {
  std::atomic<int> searches{0};
  RunningService running([&]() -> std::unique_ptr<ups::base::Ups> {
    auto ups = std::make_unique<FakeUps>();
    // Only the UPS of the first search is marked lost.
    ups->lost = ++searches == 1;  // the first one dies during the first poll
    return ups;
  });
  ASSERT_TRUE(WaitFor([&] { return searches.load() >= 2; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  running.StopAndJoin();
  // Exactly two searches: the healthy UPS of the second search stops the retry.
  EXPECT_EQ(searches.load(), 2);
  EXPECT_EQ(running.service().GetConnectionCount(), 1);
}

// A failing poll reports the loss; ReportDeviceLost posts OnDeviceDisconnected only while
// device_unusable_ is still false, and that disconnection posts a new search.
TEST_F(ServiceConnectionTest, LosingTheUpsLeadsToOneDisconnectionAndANewSearch) {
  std::atomic<int> searches{0};
  std::atomic<FakeUps*> first{nullptr};
  RunningService running([&]() -> std::unique_ptr<ups::base::Ups> {
    auto ups = std::make_unique<FakeUps>();
    // The raw pointer stays valid only while the service still holds this UPS; it is used once,
    // before the UPS is lost.
    if (++searches == 1) first = ups.get();
    return ups;
  });
  ASSERT_TRUE(WaitFor([&] { return first.load() != nullptr; }));
  // Three polling periods, so the first UPS has finished connecting before it is made to fail.
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  first.load()->lost = true;  // the next poll fails
  ASSERT_TRUE(WaitFor([&] { return searches.load() >= 2; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  running.StopAndJoin();
  EXPECT_EQ(searches.load(), 2);
  // Two successful connections: the first UPS and the one found after the loss.
  EXPECT_EQ(running.service().GetConnectionCount(), 2);
}


// Seconds since 1970 of today's local time of day `hour`:00.
std::int64_t LocalTimeAt(int hour) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  local.tm_hour = hour;
  local.tm_min = local.tm_sec = 0;
  // With tm_isdst at -1, mktime works out whether daylight saving applies at the new hour, so an
  // hour on the other side of a clock change still gives the right instant.
  local.tm_isdst = -1;
  return static_cast<std::int64_t>(std::mktime(&local));
}

// Value 1 is read as disabled, since enable mode turns 1 into 2, while 3 is neither disabled nor
// touched: enable mode writes only to a disabled alarm.
TEST(AlarmPolicyTest, TheConfiguredModeIsAppliedAtConnection) {
  struct Case {
    const char* alarm;  // children of "alarm"
    int hour;
    int ups_before;
    int ups_after;
    const char* armed;  // the alarm timer that runs: "start", "end" or "" (none)
  } cases[] = {
      {"<type>enable</type>", 12, 1, 2, ""},
      {"<type>enable</type>", 12, 3, 3, ""},  // muted stays muted
      {"<type>disable</type>", 12, 2, 1, ""},
      {"<type>occasion</type><period>no</period>", 12, 1, 2, ""},
      {"<type>occasion</type><period>yes</period>", 12, 1, 2, "start"},
      {"<type>occasion</type><period>yes</period>", 23, 2, 1, "end"},
      {"<type>occasion</type><period>yes</period><from>3600</from><to>7200</to>", 1, 2, 1,
       "end"},
  };
  // In the last case, 01:00 is 3600 s after midnight, equal to the start, so the start is
  // inclusive: the alarm is disabled and only the end timer is armed.
  for (const auto& c : cases) {
    ServiceHarness h(LocalTimeAt(c.hour));
    h.folder.Write("configuration.xml", std::string("<configuration><alarm>") + c.alarm + "</alarm></configuration>");
    auto ups = std::make_unique<FakeUps>();
    ups->alarm = c.ups_before;
    h.Offer(std::move(ups));
    ASSERT_TRUE(h.Start());
    EXPECT_EQ(h.Ups().alarm, c.ups_after) << c.alarm << " at " << c.hour;
    EXPECT_EQ(h.service.GetTimers().alarm_period_start.IsRunning(), std::string(c.armed) == "start")
        << c.alarm << " at " << c.hour;
    EXPECT_EQ(h.service.GetTimers().alarm_period_end.IsRunning(), std::string(c.armed) == "end")
        << c.alarm << " at " << c.hour;
  }
}

TEST(AlarmPolicyTest, AQuietPeriodOverNightEndsAndStartsAgainOnTime) {
  // At 23:00 the over-night period (start after end) holds because t >= start, so the alarm is
  // disabled and the end timer is armed for 9 h ahead.
  ServiceHarness h(LocalTimeAt(23));  // quiet from 18:00 to 08:00
  h.folder.Write("configuration.xml", "<configuration><alarm><type>occasion</type></alarm></configuration>");
  ASSERT_TRUE(h.Start());
  EXPECT_EQ(h.Ups().alarm, 1);
  // 07:59:59 is still inside, since t < end.
  h.AdvanceSeconds(9 * 3600 - 1);
  EXPECT_EQ(h.Ups().alarm, 1);
  // At 08:00, t < end is false; the end timer enables the alarm, and rescheduling then arms only
  // the start timer.
  h.AdvanceSeconds(1);  // 08:00
  EXPECT_EQ(h.Ups().alarm, 2);
  EXPECT_TRUE(h.service.GetTimers().alarm_period_start.IsRunning());
  h.AdvanceSeconds(10 * 3600);  // 18:00
  EXPECT_EQ(h.Ups().alarm, 1);
  const int writes = h.Ups().alarm_writes;
  h.AdvanceSeconds(60);
  // At 18:00 the start timer disables the alarm and rescheduling arms only the end timer, 14 h
  // ahead, so nothing writes again a minute later.
  EXPECT_EQ(h.Ups().alarm_writes, writes);  // no toggling at the boundary
}

TEST(AlarmPolicyTest, AQuietPeriodThatEndsWhenItStartsNeverSilencesTheAlarm) {
  // A boundary of 09:00 and one of midnight (0 s), each checked from hours before, at and after
  // it.
  for (int hour : {9, 0}) {
    for (int now : {8, 9, 12, 23}) {
      ServiceHarness h(LocalTimeAt(now));
      const std::string at = std::to_string(hour * 3600);
      h.folder.Write("configuration.xml", "<configuration><alarm><type>occasion</type><period>yes</period><from>" +
                                              at + "</from><to>" + at + "</to></alarm></configuration>");
      // Few polls: only the alarm timers matter here.
      h.folder.Write("device.xml", "<device><polling_rate>600000</polling_rate></device>");
      auto ups = std::make_unique<FakeUps>();
      ups->alarm = 1;  // disabled: the policy enables it
      h.Offer(std::move(ups));
      ASSERT_TRUE(h.Start());
      // With start equal to end the period is empty: the alarm is enabled once and no boundary
      // timer is armed.
      EXPECT_EQ(h.Ups().alarm, 2) << hour << " at " << now;
      EXPECT_FALSE(h.service.GetTimers().alarm_period_start.IsRunning()) << hour << " at " << now;
      EXPECT_FALSE(h.service.GetTimers().alarm_period_end.IsRunning()) << hour << " at " << now;
      // Round the clock and past the hour twice: never disabled.
      const int writes = h.Ups().alarm_writes;
      // Fifty hours pass each boundary at least twice; the write count taken after connecting must
      // stay the same.
      for (int step = 0; step < 50; ++step) {
        h.AdvanceSeconds(3600);
        ASSERT_EQ(h.Ups().alarm, 2) << hour << " at " << now << " + " << step + 1 << " h";
      }
      EXPECT_EQ(h.Ups().alarm_writes, writes);
    }
  }
}

// Central European time: 2024-03-31 02:00 CET → 03:00 CEST, 2024-10-27
// 03:00 CEST → 02:00 CET.
std::int64_t CentralEuropeanTime(int month, int day, int hour, int minute) {
  std::tm at{};
  at.tm_year = 2024 - 1900;
  at.tm_mon = month - 1;
  at.tm_mday = day;
  at.tm_hour = hour;
  at.tm_min = minute;
  // With tm_isdst at -1, the offset comes from the zone rule set by ScopedTimeZone, not from the
  // current date.
  at.tm_isdst = -1;
  return static_cast<std::int64_t>(std::mktime(&at));
}

TEST(AlarmPolicyTest, TheQuietPeriodFollowsTheClockOnTheDaysItChanges) {
  // In this POSIX rule, local time is one hour ahead of UTC, with summer time from the last Sunday
  // of March until the last Sunday of October.
  ScopedTimeZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
  struct Case {
    const char* name;
    int month, day, hour, minute;  // local start
    int disabled_at_start;         // UPS alarm state right after connecting
    std::int64_t seconds_to_change;  // until the alarm changes; 0: not checked
  } cases[] = {
      // 18:00 to 08:00. After the change the clock shows an hour more (or
      // less) than the time elapsed since midnight.
      {"23-hour day, 18:30", 3, 31, 18, 30, 1, 0},
      {"25-hour day, 17:30", 10, 27, 17, 30, 2, 1800},
      // Across the change the night is an hour shorter or longer.
      {"short night", 3, 30, 23, 0, 1, 8 * 3600},
      {"long night", 10, 26, 23, 0, 1, 10 * 3600},
  };
  // The period is the default 18:00 to 08:00. On the 23-hour day, 18:30 counted as seconds elapsed
  // since midnight would be 17:30 and outside the period; the expected disabled state shows that
  // clock time is used. On the 25-hour day, 17:30 would count as 18:30, and the enabled state at
  // start, with the change 1800 s later, shows the same.
  for (const Case& c : cases) {
    ServiceHarness h(CentralEuropeanTime(c.month, c.day, c.hour, c.minute));
    h.folder.Write("configuration.xml", "<configuration><alarm><type>occasion</type></alarm></configuration>");
    ASSERT_TRUE(h.Start()) << c.name;
    EXPECT_EQ(h.Ups().alarm, c.disabled_at_start) << c.name;
    if (c.seconds_to_change == 0) continue;
    // The timer is armed for real seconds until the clock shows the boundary: a 23:00 to 08:00
    // night lasts 8 h across the spring change and 10 h across the autumn change.
    h.AdvanceSeconds(static_cast<std::uint64_t>(c.seconds_to_change) - 1);
    EXPECT_EQ(h.Ups().alarm, c.disabled_at_start) << c.name;
    h.AdvanceSeconds(1);
    // The values 1 and 2 swap through 3 minus the value, so this expects the opposite of the state
    // at start.
    EXPECT_EQ(h.Ups().alarm, 3 - c.disabled_at_start) << c.name;
  }
}

// Feature12 makes connection adopt the UPS's alarm state instead of applying the policy: a
// disabled UPS alarm turns the mode into kAlarmDisable, which is saved, and nothing is written to
// the UPS.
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

// The stored record has boost and load support. The same feature set keeps the old mark; dropping
// LoadLevel changes load_support; adding SimpleLevel changes the simple level. Either change
// stamps feature_mark with the harness's wall time.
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
    // The model is refreshed whether or not the capabilities changed.
    EXPECT_EQ(saved.model, "New model");
    EXPECT_EQ(saved.watt, 900);
    EXPECT_EQ(saved.feature_mark, c.mark_kept ? 1600000000 : h.WallNow()) << c.features.size();
  }
}

// RefreshProduct sets the level only to simple or basic, so an advanced level survives only until
// a UPS connects.
TEST(ProductTest, AnAdvancedLevelReadFromTheFileIsReplacedAtTheNextConnection) {
  struct Case {
    std::set<UpsFeature> features;
    int level;
    const char* saved;
  } cases[] = {
      {{}, Product::kBasic, "<level>basic</level>"},
      {{UpsFeature::SimpleLevel}, Product::kSimple, "<level>simple</level>"},
  };
  for (const auto& c : cases) {
    ServiceHarness h;
    h.folder.Write("product.xml", "<product><level>advanced</level></product>");
    h.Offer(nullptr);
    h.service.Start();
    // Kept as read while no UPS answers.
    ASSERT_TRUE(h.WaitUntil([&] { return h.service.GetTimers().connect_retry.IsRunning(); }));
    // With no UPS, nothing refreshes the product, and the level read from the file is still
    // reported.
    EXPECT_EQ(h.service.GetProduct().level, Product::kAdvanced);
    std::string reply;
    ASSERT_TRUE(h.service.BuildReply("<poll><specification/></poll>", reply));
    EXPECT_NE(reply.find("<ups_level>advanced</ups_level>"), std::string::npos) << reply;
    auto ups = std::make_unique<FakeUps>();
    ups->features = c.features;
    ASSERT_TRUE(h.Reconnect(std::move(ups)));
    EXPECT_EQ(h.service.GetProduct().level, c.level);
    EXPECT_NE(h.folder.Read("product.xml").find(c.saved), std::string::npos) << h.folder.Read("product.xml");
  }
}

// CancelShutdownOutput runs at connection only with avoid_break, clearing an off countdown the UPS
// kept from before.
TEST(ConnectionTest, AvoidBreakCancelsAnOutputOffCountdownLeftInTheUps) {
  for (bool avoid_break : {true, false}) {
    ServiceHarness h;
    h.folder.Write("shutdown.xml",
                   std::string("<shutdown><avoid_break>") + (avoid_break ? "yes" : "no") + "</avoid_break></shutdown>");
    auto ups = std::make_unique<FakeUps>();
    ups->countdown_state = ups::base::OutputCountdownState::kOffCountdown;
    h.Offer(std::move(ups));
    ASSERT_TRUE(h.Start());
    EXPECT_EQ(h.Ups().cancels, avoid_break ? 1 : 0);
    EXPECT_EQ(h.Ups().countdown_state, avoid_break ? ups::base::OutputCountdownState::kNone
                                                   : ups::base::OutputCountdownState::kOffCountdown);
  }
}

// A simple-level UPS makes judge_by_runtime_ false, so connecting forces the preserve method over
// the "keep run" read from the file; load sampling starts at every successful connection.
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
  EXPECT_TRUE(h.service.GetTimers().load_sampling.IsRunning());
}

// Records the requests it answers.
class AnsweringService : public Service {
 public:
  void ProcessRequest(const std::string& text, const utility::Target&) override { answered.push_back(text); }
  std::vector<std::string> answered;
};

// While the UPS is away and the reconnect grace runs, requests are held; the successful
// reconnection drains them in the order they arrived.
TEST(PendingRequestTest, RequestsDuringABriefLossAreAnsweredInOrderOnceTheUpsIsBack) {
  BasicServiceHarness<AnsweringService> h;
  ASSERT_TRUE(h.Start());
  auto keep = h.KeepUps();
  h.Ups().lost = true;
  h.Offer(nullptr);
  // One second lets the next poll find the UPS lost; the null offer makes the following search
  // find nothing.
  h.AdvanceSeconds(1);
  ASSERT_TRUE(h.service.GetUps()->IsDummy());
  for (const char* text : {"first", "second"}) h.service.PostRequest(text, utility::ProcessIdTarget(7));
  h.Pump();
  EXPECT_TRUE(h.service.answered.empty());
  ASSERT_TRUE(h.Reconnect(std::make_unique<FakeUps>()));
  EXPECT_EQ(h.service.answered, (std::vector<std::string>{"first", "second"}));
}

// Records, with each request it answers, whether a UPS was connected.
class StartingService : public Service {
 public:
  void ProcessRequest(const std::string& text, const utility::Target&) override {
    answered.push_back(text + (GetUps()->IsDummy() ? " without UPS" : " with UPS"));
  }
  std::vector<std::string> answered;
};

// Either way, ending the first search drains the early request: a connection drains it with the
// UPS, and a failed first search stops the grace and drains it without one.
TEST(PendingRequestTest, RequestsBeforeStartUpIsDoneAreAnsweredOnceTheFirstSearchEnds) {
  for (bool ups_found : {true, false}) {
    BasicServiceHarness<StartingService> h;
    h.Offer(ups_found ? std::make_unique<FakeUps>() : nullptr);
    // Arrives before the service has read its files.
    h.service.PostRequest("early", utility::ProcessIdTarget(7));
    h.service.Start();
    ASSERT_TRUE(h.WaitUntil([&] { return !h.service.answered.empty(); })) << ups_found;
    // With a UPS the request waited for it; without one the first search's
    // answer comes before the grace ends (no virtual time has passed).
    EXPECT_EQ(h.service.answered,
              (std::vector<std::string>{ups_found ? "early with UPS" : "early without UPS"}));
    h.service.PostRequest("later", utility::ProcessIdTarget(7));
    h.Pump();
    // After start-up the second request is answered at once rather than held.
    EXPECT_EQ(h.service.answered.size(), 2u) << ups_found;
  }
}

// OnDeviceDisconnected starts the reconnect grace; a request held during it is answered only when
// the grace ends and no UPS has come back.
TEST(PendingRequestTest, RequestsDuringALossAreAnsweredWhenTheGraceTimeEnds) {
  BasicServiceHarness<AnsweringService> h;
  ASSERT_TRUE(h.Start());
  auto keep = h.KeepUps();
  h.Ups().lost = true;
  h.Offer(nullptr);
  h.AdvanceSeconds(1);
  h.service.PostRequest("during", utility::ProcessIdTarget(7));
  // 1000 ms is not enough to end the grace; the further 2000 ms below is.
  h.Advance(1000);
  EXPECT_TRUE(h.service.answered.empty());
  h.Advance(2000);
  EXPECT_EQ(h.service.answered, (std::vector<std::string>{"during"}));
  h.service.PostRequest("after", utility::ProcessIdTarget(7));
  h.Pump();
  EXPECT_EQ(h.service.answered.size(), 2u);
}

}  // namespace
}  // namespace veltrix::kelvo::daemon
