/*
 * Tests LogindSleepSource against a FakeLogind bus. Most tests hand the connected source to a
 * Watching, which runs an Owner's queue on its own thread and starts a MessageAdapter on the
 * source. The Owner blocks in every handler until the test answers, so the test can check the
 * inhibitor list while a notice is still being handled. The other tests call OnReadable by hand,
 * or point the system-bus address at a path with no bus so that the source and DefaultSources
 * leave logind out.
 */
#include "utility/posix/LogindSleepSource.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "system/testing/FakeLogind.h"
#include "system/testing/ScopedEnvironmentVariable.h"
#include "system/posix/Syscall.h"
#include "utility/EventQueueAdaptor.h"
#include "utility/StopQueueEvent.h"
#include "utility/posix/Message.h"
#include "utility/posix/MessageAdapter.h"

namespace veltrix::utility::posix {
namespace {

using system::posix::FakeLogind;
using system::posix::ScopedEnvironmentVariable;
namespace sys = system::posix::sys;

// Skips the test, with Unavailable's text as the reason, when that text is non-empty, and
// otherwise fails at once unless IsSystemBus holds. The do/while(0) keeps the macro a single
// statement.
#define REQUIRE_PRIVATE_LOGIND(fake)                                         \
  do {                                                                       \
    if (!(fake).Unavailable().empty()) GTEST_SKIP() << (fake).Unavailable(); \
    ASSERT_TRUE((fake).IsSystemBus());                                       \
  } while (0)

// The owner of the notices. Each handler records what it got and waits
// until the test lets it answer, so that the test can look at the system
// while the owner is still busy.
class Owner : public EventQueueAdaptor {
 public:
  // Queue thread: the n-th notice blocks here until Answer has run n times, or until AnswerAll.
  // Meanwhile the adaptor thread stays inside Deliver and the source stays inside HandleSignal.
  long OnNotice(int message, long wparam, long) {
    std::unique_lock<std::mutex> lock(mutex_);
    received_.emplace_back(message, wparam);
    changed_.notify_all();
    changed_.wait(lock, [&] { return answered_ >= received_.size(); });
    return 0;
  }

  // Test thread: waits for the `count`th notice; false after 10 s.
  bool WaitForNotice(std::size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return received_.size() >= count; });
  }
  void Answer() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++answered_;
    changed_.notify_all();
  }
  void AnswerAll() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Lifts every present and later wait, because received_ would need more than 1000 entries
    // before a handler blocked again.
    answered_ = 1000;
    changed_.notify_all();
  }
  std::vector<std::pair<int, long>> Received() {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::pair<int, long>> received_;
  std::size_t answered_ = 0;
};

// An owner running its queue and an adaptor watching one logind source.
class Watching {
 public:
  // The queue thread runs and both messages are bound before Start, so no announcement reaches the
  // adaptor unbound.
  explicit Watching(std::unique_ptr<LogindSleepSource> source) {
    queue_ = std::thread([this] { owner.RunQueue(); });
    std::vector<std::unique_ptr<NotificationSource>> sources;
    sources.push_back(std::move(source));
    adapter_ = std::make_unique<MessageAdapter>(owner.GetEventQueue(), std::move(sources));
    adapter_->BindMessage(Message::kPowerBroadcast, &owner, &Owner::OnNotice);
    adapter_->BindMessage(Message::kShutdownNotice, &owner, &Owner::OnNotice);
    adapter_->Start();
  }
  // AnswerAll comes first because a handler still blocked would keep the queue thread from
  // reaching StopQueueEvent, and the join would hang. Resetting the adaptor sets its stop, which
  // also ends any delivery still waiting for a reply.
  ~Watching() {
    owner.AnswerAll();
    adapter_.reset();
    owner.PostEvent(StopQueueEvent());
    queue_.join();
  }

  Owner owner;

 private:
  std::thread queue_;
  std::unique_ptr<MessageAdapter> adapter_;
};

// True while exactly one inhibitor is listed, which in these tests is the source's delay lock.
bool LockListed(FakeLogind& fake) { return fake.Inhibitors().size() == 1; }

class LogindSleepSourceTest : public ::testing::Test {
 protected:
  // Lets a test set the system-bus address, as WithoutABusTheSourceIsLeftOut does.
  ScopedEnvironmentVariable bus_{"DBUS_SYSTEM_BUS_ADDRESS"};
};

// Checks that the Lock defaults are registered in "delay" mode, and that destroying the source
// closes the lock descriptor so the inhibitor disappears.
TEST_F(LogindSleepSourceTest, ConnectingTakesTheDelayLock) {
  FakeLogind fake;
  REQUIRE_PRIVATE_LOGIND(fake);
  auto source = LogindSleepSource::Connect();
  ASSERT_NE(source, nullptr);
  EXPECT_GE(source->GetDescriptor(), 0);
  EXPECT_TRUE(source->HoldsLock());
  auto locks = fake.Inhibitors();
  ASSERT_EQ(locks.size(), 1u);
  EXPECT_EQ(locks[0].what, "sleep:shutdown");
  EXPECT_EQ(locks[0].who, "kelvod");
  EXPECT_EQ(locks[0].why, "Saving state and stopping UPS monitoring");
  EXPECT_EQ(locks[0].mode, "delay");
  source.reset();
  EXPECT_TRUE(FakeLogind::WaitUntil([&] { return fake.Inhibitors().empty(); }));
}

TEST_F(LogindSleepSourceTest, TheLockIsReleasedOnlyAfterTheOwnerAnswered) {
  FakeLogind fake;
  REQUIRE_PRIVATE_LOGIND(fake);
  auto source = LogindSleepSource::Connect();
  ASSERT_NE(source, nullptr);
  Watching watching(std::move(source));
  Owner& owner = watching.owner;

  // Each row holds the signal and argument to emit, the notice the owner must get, and whether the
  // lock is held after the answer. Starting rows release the lock after Deliver returns; ending
  // rows take it again before delivering.
  struct Step {
    const char* signal;
    bool value;
    std::pair<int, long> notice;
    bool locked_after;
  } steps[] = {
      {"PrepareForSleep", true, {Message::kPowerBroadcast, Message::kPowerSuspend}, false},
      {"PrepareForSleep", false, {Message::kPowerBroadcast, Message::kPowerResume}, true},
      {"PrepareForShutdown", true, {Message::kShutdownNotice, 0}, false},
      {"PrepareForShutdown", false, {Message::kPowerBroadcast, Message::kPowerSuspendFailed}, true},
  };
  std::vector<std::pair<int, long>> expected;
  for (const auto& step : steps) {
    SCOPED_TRACE(std::string(step.signal) + (step.value ? "(true)" : "(false)"));
    expected.push_back(step.notice);
    ASSERT_TRUE(fake.Emit(step.signal, step.value));
    ASSERT_TRUE(owner.WaitForNotice(expected.size()));
    // The owner is still busy: whatever the step, the lock is held, and it
    // stays held while the fake has time to notice a release.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(LockListed(fake));
    owner.Answer();
    // For a true signal, ReleaseLock runs only once Deliver returns, so the inhibitor disappears
    // only after Answer. For a false signal, TakeLock already ran before Deliver.
    EXPECT_TRUE(FakeLogind::WaitUntil([&] { return LockListed(fake) == step.locked_after; }));
  }
  EXPECT_EQ(owner.Received(), expected);
}

// Signals whose sender is not kService are dropped by the source's match, so only the two Emit
// calls produce notices. AnswerAll keeps any handler from blocking.
TEST_F(LogindSleepSourceTest, OnlyLogindItselfIsBelieved) {
  FakeLogind fake;
  REQUIRE_PRIVATE_LOGIND(fake);
  auto source = LogindSleepSource::Connect();
  ASSERT_NE(source, nullptr);
  Watching watching(std::move(source));
  Owner& owner = watching.owner;
  owner.AnswerAll();

  ASSERT_TRUE(fake.EmitAsImpostor("PrepareForShutdown", true));
  ASSERT_TRUE(fake.EmitAsImpostor("PrepareForSleep", true));
  ASSERT_TRUE(fake.Emit("PrepareForSleep", false));  // from logind: the lock is already held
  ASSERT_TRUE(owner.WaitForNotice(1));
  // Suspend is answered at once, so ReleaseLock runs and the inhibitor list empties.
  ASSERT_TRUE(fake.Emit("PrepareForSleep", true));
  ASSERT_TRUE(owner.WaitForNotice(2));
  std::vector<std::pair<int, long>> expected = {{Message::kPowerBroadcast, Message::kPowerResume},
                                                {Message::kPowerBroadcast, Message::kPowerSuspend}};
  EXPECT_EQ(owner.Received(), expected);
  EXPECT_TRUE(FakeLogind::WaitUntil([&] { return fake.Inhibitors().empty(); }));
}

// After StopBus, sd_bus_process fails and Disconnect releases the lock and removes the bus
// descriptor from the epoll set. OnReadable has already drained the wake-up and the ready events,
// so the set then stays quiet.
TEST_F(LogindSleepSourceTest, ALostBusReleasesTheLockAndQuietsTheDescriptor) {
  FakeLogind fake;
  REQUIRE_PRIVATE_LOGIND(fake);
  auto source = LogindSleepSource::Connect();
  ASSERT_NE(source, nullptr);
  ASSERT_TRUE(source->HoldsLock());
  Owner owner;
  MessageAdapter adapter(owner.GetEventQueue(), {});  // never started: the test drives the source

  fake.StopBus();
  pollfd watch{source->GetDescriptor(), POLLIN, 0};
  // Waits up to 10 s for the broken connection to make the epoll set readable.
  ASSERT_EQ(sys::Poll(&watch, 1, 10000).value, 1);
  source->OnReadable(adapter);
  EXPECT_FALSE(source->HoldsLock());
  watch.revents = 0;
  EXPECT_EQ(sys::Poll(&watch, 1, 0).value, 0);  // nothing left to wake the adaptor
  EXPECT_TRUE(owner.Received().empty());
}

// With an unreachable bus address, a directly built source reports -1, and both Connect and
// DefaultSources leave logind out.
TEST_F(LogindSleepSourceTest, WithoutABusTheSourceIsLeftOut) {
  bus_.Set("unix:path=/nonexistent/ambervale-test-bus");
  EXPECT_EQ(LogindSleepSource::Connect(), nullptr);
  EXPECT_EQ(LogindSleepSource().GetDescriptor(), -1);
  for (auto& source : MessageAdapter::DefaultSources()) {
    EXPECT_EQ(dynamic_cast<LogindSleepSource*>(source.get()), nullptr);
  }
}

// DefaultSources appends logind after the signal and clock sources, so it must be the last entry
// and no earlier one.
TEST_F(LogindSleepSourceTest, TheDaemonsSourcesEndWithLogindsWhenItIsThere) {
  FakeLogind fake;
  REQUIRE_PRIVATE_LOGIND(fake);
  auto sources = MessageAdapter::DefaultSources();
  ASSERT_FALSE(sources.empty());
  for (std::size_t i = 0; i + 1 < sources.size(); ++i) {
    EXPECT_EQ(dynamic_cast<LogindSleepSource*>(sources[i].get()), nullptr);
  }
  EXPECT_NE(dynamic_cast<LogindSleepSource*>(sources.back().get()), nullptr);
}

}  // namespace
}  // namespace veltrix::utility::posix
