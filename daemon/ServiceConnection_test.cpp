// The connection lifecycle: search, connect, lose, search again.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "daemon/Service.h"
#include "daemon/TestFolder.h"
#include "ups/concise/FakeUps.h"

namespace veltrix::kelvo::daemon {
namespace {

using ups::concise::FakeUps;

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

}  // namespace
}  // namespace veltrix::kelvo::daemon
