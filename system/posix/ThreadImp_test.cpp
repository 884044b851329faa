/*
 * Exercises ThreadImp through its public calls. The tests cover running a routine and reading its
 * result, refusing a second Start while one runs, restarting an ended thread, the suspend count,
 * timed waits, and the priority mapping. A ThreadAdaptor subclass is also tested, checking that
 * its end can be polled.
 */
#include "system/posix/ThreadImp.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <thread>

#include "system/ThreadAdaptor.h"

namespace veltrix::system::posix {
namespace {

// Lets each test choose the exit code it expects back.
int ReturnArgument(void* argument) { return *static_cast<int*>(argument); }

// Keeps the thread alive until the test stores true, so checks on a running thread cannot race its
// end.
int Spin(void* argument) {
  auto* go = static_cast<std::atomic<bool>*>(argument);
  while (!go->load()) std::this_thread::yield();
  return 0;
}

TEST(ThreadImpTest, RunsRoutineAndReportsItsResult) {
  ThreadImp thread;
  int value = 17;
  ASSERT_TRUE(thread.Start(&ReturnArgument, &value, false));
  EXPECT_NE(thread.GetThreadId(), 0u);
  EXPECT_TRUE(thread.Wait(-1));
  EXPECT_EQ(thread.GetExitCode(), 17);
  EXPECT_EQ(thread.GetState(), Thread::kNotRunning);
}

TEST(ThreadImpTest, StartFailsWithoutRoutineOrWhileRunning) {
  ThreadImp thread;
  EXPECT_FALSE(thread.Start(nullptr, nullptr, false));
  std::atomic<bool> go{false};
  ASSERT_TRUE(thread.Start(&Spin, &go, false));
  EXPECT_EQ(thread.GetState(), Thread::kRunning);
  EXPECT_FALSE(thread.Start(&Spin, &go, false));
  go = true;
  EXPECT_TRUE(thread.Wait(-1));
  // An ended thread object can run again.
  int value = 3;
  // Start joins the ended thread before reusing the object.
  ASSERT_TRUE(thread.Start(&ReturnArgument, &value, false));
  EXPECT_TRUE(thread.Wait(-1));
  EXPECT_EQ(thread.GetExitCode(), 3);
}

TEST(ThreadImpTest, SuspendedStartRunsOnlyAfterResume) {
  ThreadImp thread;
  int value = 5;
  ASSERT_TRUE(thread.Start(&ReturnArgument, &value, true));
  EXPECT_EQ(thread.GetState(), Thread::kSuspended);
  // The gate is still closed, so the routine cannot have returned.
  EXPECT_FALSE(thread.Wait(30));
  // The count goes from 1 to 2, so the first Resume leaves it at 1 and the thread stays suspended.
  EXPECT_EQ(thread.Suspend(), 1);
  EXPECT_EQ(thread.Resume(), 2);
  EXPECT_EQ(thread.GetState(), Thread::kSuspended);
  EXPECT_EQ(thread.Resume(), 1);
  EXPECT_TRUE(thread.Wait(-1));
  EXPECT_EQ(thread.GetExitCode(), 5);
}

TEST(ThreadImpTest, WaitTimesOutOnARunningThread) {
  ThreadImp thread;
  std::atomic<bool> go{false};
  ASSERT_TRUE(thread.Start(&Spin, &go, false));
  EXPECT_FALSE(thread.Wait(20));
  go = true;
  EXPECT_TRUE(thread.Wait(-1));
}

TEST(ThreadImpTest, PriorityLevelsMapToNiceValuesAndBack) {
  for (int level = 0; level <= 6; ++level) EXPECT_EQ(ThreadImp::LevelOfNice(ThreadImp::NiceOfLevel(level)), level);
  // 7 matches no nice value in the table.
  EXPECT_EQ(ThreadImp::LevelOfNice(7), Thread::kPriorityNormal);
  ThreadImp thread;
  std::atomic<bool> go{false};
  ASSERT_TRUE(thread.Start(&Spin, &go, false));
  // Level 1 sets nice 10, which GetPriority maps back to level 1.
  EXPECT_TRUE(thread.SetPriority(1));
  EXPECT_EQ(thread.GetPriority(), 1);
  // Levels above 6 are refused.
  EXPECT_FALSE(thread.SetPriority(7));
  go = true;
  thread.Wait(-1);
}

class Counter : public ThreadAdaptor {
 public:
  // Waits for the body so the thread is finished before runs is destroyed.
  ~Counter() override { GetThread().Wait(-1); }
  bool Go() { return StartThread(); }
  std::atomic<int> runs{0};

 protected:
  int Run() override { return ++runs; }
};

TEST(ThreadImpTest, AdaptorRunsItsBodyAndIsWaitable) {
  Counter counter;
  ASSERT_TRUE(counter.Go());
  pollfd fd{counter.GetWaitDescriptor(), POLLIN, 0};
  // The wait descriptor must become readable within five seconds of the body ending.
  ASSERT_EQ(poll(&fd, 1, 5000), 1);
  EXPECT_EQ(counter.runs.load(), 1);
}

}  // namespace
}  // namespace veltrix::system::posix
