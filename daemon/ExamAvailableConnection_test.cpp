/*
 * Tests the connection worker against a fake service whose queue the test thread drains itself.
 * NextPass dispatches queued tasks and polls for the worker's done signal through up to 500 short
 * pauses. The tests cover three cases: retrying until a UPS is found, not searching again while a
 * result is untaken, and Stop waiting for the search in progress while still allowing a restart.
 */
#include "daemon/ExamAvailableConnection.h"

#include <gtest/gtest.h>

#include <atomic>

#include "system/System.h"
#include "ups/base/DummyUps.h"
#include "utility/EventQueueAdaptor.h"

namespace veltrix::kelvo::daemon {
namespace {

// Counts the worker's "done" tasks as the service would run them, on its
// queue thread.
class FakeService : public utility::EventQueueAdaptor {
 public:
  FakeService() { done_ = system::System::Instance().CreateSynchronize(true); }
  // What the worker posts after each pass.
  std::function<void()> Done() {
    return [this] {
      // Runs on whichever thread calls DispatchPending, here the test thread.
      ++passes;
      done_->Set();
    };
  }
  // Waits for the next pass's event and dispatches it here.
  bool NextPass() {
    for (int i = 0; i < 500; ++i) {
      GetEventQueue().DispatchPending();
      if (done_->Wait(0) == system::Synchronize::kSignalled) return true;
      // A fresh synchronizer that is never set, so the wait serves only as a pause.
      system::System::Instance().CreateSynchronize(true)->Wait(10);
    }
    return false;
  }
  int passes = 0;

 private:
  std::unique_ptr<system::Synchronize> done_;
};

TEST(ExamAvailableConnectionTest, EachPassSearchesUntilAUpsIsFoundAndKeepsIt) {
  FakeService service;
  std::atomic<int> searches{0};
  ExamAvailableConnection worker(service.GetEventQueue(), service.Done(), [&]() -> std::unique_ptr<ups::base::Ups> {
    // The first search finds nothing and the second a DummyUps, so the test must Wake once more
    // after the first pass.
    if (++searches < 2) return nullptr;
    return std::make_unique<ups::base::DummyUps>();
  });
  worker.Wake();
  ASSERT_TRUE(service.NextPass());
  EXPECT_EQ(worker.TakeResult(), nullptr);
  worker.Wake();  // the retry
  ASSERT_TRUE(service.NextPass());
  // Having found a UPS, the thread is still alive, asleep in its wait.
  EXPECT_TRUE(worker.IsRunning());
  auto found = worker.TakeResult();
  ASSERT_NE(found, nullptr);
  worker.Stop();
  EXPECT_FALSE(worker.IsRunning());
  // Exactly two searches: the pass that Stop wakes ends its loop without searching.
  EXPECT_EQ(searches.load(), 2);
}

TEST(ExamAvailableConnectionTest, ARunningWorkerKeepsAnUntakenResultInsteadOfSearchingAgain) {
  FakeService service;
  std::atomic<int> searches{0};
  ExamAvailableConnection worker(service.GetEventQueue(), service.Done(), [&] {
    ++searches;
    return std::make_unique<ups::base::DummyUps>();
  });
  worker.Wake();
  ASSERT_TRUE(service.NextPass());
  // This pass finds result_ still held and skips the search, so the count stays 1.
  worker.Wake();
  ASSERT_TRUE(service.NextPass());
  EXPECT_EQ(searches.load(), 1);
  EXPECT_NE(worker.TakeResult(), nullptr);
}

TEST(ExamAvailableConnectionTest, StopWaitsForTheSearchInProgressAndTheWorkerCanStartAgain) {
  FakeService service;
  auto release = system::System::Instance().CreateSynchronize(false);
  std::atomic<bool> searching{false}, finished{false};
  ExamAvailableConnection worker(service.GetEventQueue(), service.Done(), [&]() -> std::unique_ptr<ups::base::Ups> {
    searching = true;
    // The search blocks until release is set, letting the test call Stop while it runs.
    release->Wait(5000);
    finished = true;
    return nullptr;
  });
  worker.Wake();
  while (!searching.load()) system::System::Instance().CreateSynchronize(true)->Wait(1);
  release->Set();
  worker.Stop();
  // True here proves that Stop joined the thread only after the search had returned.
  EXPECT_TRUE(finished.load());
  ASSERT_TRUE(service.NextPass());  // the stopped pass's own report
  finished = false;
  // running_ is false after Stop, so Wake takes the restart branch and a new thread searches.
  worker.Wake();
  ASSERT_TRUE(service.NextPass());
  EXPECT_TRUE(finished.load());
}

}  // namespace
}  // namespace veltrix::kelvo::daemon
