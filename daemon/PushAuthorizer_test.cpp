#include "daemon/PushAuthorizer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "utility/ClientTarget.h"
#include "utility/EventQueueAdaptor.h"
#include "utility/ProcessIdTarget.h"

namespace veltrix::kelvo::daemon {
namespace {

using Answer = PushAuthority::Answer;

constexpr char kPoll[] = "<poll><current_status/></poll>";
constexpr char kSetRuntime[] = "<push><runtime><time><preserve>3</preserve></time></runtime></push>";
constexpr char kAbort[] = "<push><shutdown><abort/></shutdown></push>";

// Answers from a table; optionally blocks every check until Release.
class FakeAuthority : public PushAuthority {
 public:
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    std::map<std::string, Answer> answers;
    std::vector<Subject> subjects;
    bool gate_closed = false;
  };
  explicit FakeAuthority(std::shared_ptr<State> state) : state_(std::move(state)) {}
  Answer Check(const Subject& subject, const std::string& action) override {
    std::unique_lock<std::mutex> lock(state_->mutex);
    state_->changed.wait(lock, [&] { return !state_->gate_closed; });
    state_->subjects.push_back(subject);
    auto found = state_->answers.find(action);
    return found == state_->answers.end() ? Answer::kDenied : found->second;
  }

 private:
  std::shared_ptr<State> state_;
};

// The service's side: a queue on the test thread, a clock the test moves,
// and a record of what was handed on.
class Harness : public utility::EventQueueAdaptor {
 public:
  struct Delivered {
    std::string text;
    std::uint32_t pid;
    bool allowed;
    bool operator==(const Delivered&) const = default;
  };
  Harness() : state(std::make_shared<FakeAuthority::State>()) {
    authorizer = std::make_unique<PushAuthorizer>(
        GetEventQueue(), std::make_unique<FakeAuthority>(state),
        [this](const std::string& text, const utility::Target& target, bool allowed) {
          delivered.push_back({text, static_cast<const utility::ProcessIdTarget&>(target).GetProcessId(), allowed});
        },
        [this] { return now; });
  }
  ~Harness() override {
    Open();
    authorizer.reset();
  }
  void Set(const std::string& action, Answer answer) {
    std::lock_guard<std::mutex> lock(state->mutex);
    state->answers[action] = answer;
  }
  void Close() {
    std::lock_guard<std::mutex> lock(state->mutex);
    state->gate_closed = true;
  }
  void Open() {
    {
      std::lock_guard<std::mutex> lock(state->mutex);
      state->gate_closed = false;
    }
    state->changed.notify_all();
  }
  // Another user's process: this test process, which /proc knows, under a
  // user id that is neither root nor the test's own.
  static utility::ClientTarget Other(std::uint32_t uid = 4242) {
    return utility::ClientTarget(static_cast<std::uint32_t>(getpid()), uid, std::string("\0x", 2));
  }
  // Dispatches until `count` requests were handed on (or 5 s passed).
  bool WaitDelivered(std::size_t count) {
    for (int i = 0; i < 500; ++i) {
      GetEventQueue().DispatchPending();
      if (delivered.size() >= count) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  std::shared_ptr<FakeAuthority::State> state;
  std::uint64_t now = 1000;
  std::vector<Delivered> delivered;
  std::unique_ptr<PushAuthorizer> authorizer;
};

TEST(PushAuthorizerTest, TellsTheActionsOfARequest) {
  struct Case {
    const char* text;
    unsigned actions;
  } cases[] = {
      {kPoll, 0},
      {"<push/>", 0},
      {"not xml", 0},
      {kSetRuntime, PushAuthorizer::kActionConfigure},
      {kAbort, PushAuthorizer::kActionAbortShutdown},
      {"<push><shutdown><hold_moment/></shutdown></push>", PushAuthorizer::kActionAbortShutdown},
      {"<push><shutdown><abort/><other/></shutdown></push>", PushAuthorizer::kActionConfigure},
      {"<push><alarm_mute/></push>", PushAuthorizer::kActionConfigure},
      {"<push><time_change/></push>", PushAuthorizer::kActionConfigure},
      {"<poll><runtime/></poll><push><shutdown><abort/></shutdown><selftest/></push>",
       PushAuthorizer::kActionConfigure | PushAuthorizer::kActionAbortShutdown},
  };
  for (const Case& c : cases) EXPECT_EQ(PushAuthorizer::ActionsOf(c.text), c.actions) << c.text;
}

TEST(PushAuthorizerTest, ReadsAProcessStartTime) {
  auto mine = PushAuthorizer::StartTime(static_cast<std::uint32_t>(getpid()));
  ASSERT_TRUE(mine.has_value());
  EXPECT_GT(*mine, 0u);
  EXPECT_FALSE(PushAuthorizer::StartTime(0x7FFFFFF0u).has_value());
}

TEST(PushAuthorizerTest, RootTheOwnUserAndTheProcessItselfAreNeverAsked) {
  Harness h;
  h.authorizer->Submit(kSetRuntime, utility::ClientTarget(10, 0, "x"));
  h.authorizer->Submit(kSetRuntime, utility::ClientTarget(11, static_cast<std::uint32_t>(geteuid()), "x"));
  h.authorizer->Submit(kAbort, utility::ProcessIdTarget(12));
  EXPECT_EQ(h.delivered, (std::vector<Harness::Delivered>{
                             {kSetRuntime, 10, true}, {kSetRuntime, 11, true}, {kAbort, 12, true}}));
  EXPECT_EQ(h.authorizer->GetCheckCount(), 0u);
}

TEST(PushAuthorizerTest, ReadsAreOpenToEveryone) {
  Harness h;
  h.authorizer->Submit(kPoll, Harness::Other());
  ASSERT_EQ(h.delivered.size(), 1u);
  EXPECT_TRUE(h.delivered[0].allowed);
  EXPECT_EQ(h.authorizer->GetCheckCount(), 0u);
}

TEST(PushAuthorizerTest, APushWaitsForTheAnswerWithoutHoldingTheCallerAndKeepsTheSendersOrder) {
  Harness h;
  h.Set(PushAuthorizer::kConfigure, Answer::kAllowed);
  h.Close();
  const auto start = std::chrono::steady_clock::now();
  h.authorizer->Submit(kSetRuntime, Harness::Other());
  h.authorizer->Submit(kPoll, Harness::Other());                             // same sender: behind the push
  h.authorizer->Submit(kPoll, utility::ClientTarget(77, 4243, "y"));        // someone else: at once
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
  const auto me = static_cast<std::uint32_t>(getpid());
  EXPECT_EQ(h.delivered, (std::vector<Harness::Delivered>{{kPoll, 77, true}}));
  EXPECT_EQ(h.authorizer->GetHeldCount(), 2u);
  h.Open();
  ASSERT_TRUE(h.WaitDelivered(3));
  EXPECT_EQ(h.delivered, (std::vector<Harness::Delivered>{{kPoll, 77, true}, {kSetRuntime, me, true}, {kPoll, me, true}}));
  EXPECT_EQ(h.authorizer->GetHeldCount(), 0u);
  // The subject is the sender as polkit names it.
  ASSERT_EQ(h.state->subjects.size(), 1u);
  EXPECT_EQ(h.state->subjects[0].pid, me);
  EXPECT_EQ(h.state->subjects[0].uid, 4242u);
  EXPECT_EQ(h.state->subjects[0].start_time, *PushAuthorizer::StartTime(me));
}

TEST(PushAuthorizerTest, ARefusedPushIsHandedOnRefused) {
  Harness h;
  h.Set(PushAuthorizer::kConfigure, Answer::kAllowed);
  h.Set(PushAuthorizer::kAbortShutdown, Answer::kDenied);
  h.authorizer->Submit(kAbort, Harness::Other());
  h.authorizer->Submit(kSetRuntime, Harness::Other());
  // Both actions at once: refused when either is.
  h.authorizer->Submit("<push><shutdown><abort/></shutdown><alarm_mute/></push>", Harness::Other());
  ASSERT_TRUE(h.WaitDelivered(3));
  EXPECT_FALSE(h.delivered[0].allowed);
  EXPECT_TRUE(h.delivered[1].allowed);
  EXPECT_FALSE(h.delivered[2].allowed);
}

TEST(PushAuthorizerTest, AnswersAreCachedForAFewSecondsPerSender) {
  Harness h;
  h.Set(PushAuthorizer::kConfigure, Answer::kAllowed);
  h.authorizer->Submit(kSetRuntime, Harness::Other());
  ASSERT_TRUE(h.WaitDelivered(1));
  EXPECT_EQ(h.authorizer->GetCheckCount(), 1u);
  // Cached: handed on at once, without asking.
  h.now += PushAuthorizer::kCacheMilliseconds - 1;
  h.authorizer->Submit(kSetRuntime, Harness::Other());
  EXPECT_EQ(h.delivered.size(), 2u);
  EXPECT_EQ(h.authorizer->GetCheckCount(), 1u);
  // Another user is asked about on its own.
  h.authorizer->Submit(kSetRuntime, Harness::Other(4243));
  ASSERT_TRUE(h.WaitDelivered(3));
  EXPECT_EQ(h.authorizer->GetCheckCount(), 2u);
  // Expired: asked again, and a changed answer applies.
  h.now += 2;
  h.Set(PushAuthorizer::kConfigure, Answer::kDenied);
  h.authorizer->Submit(kSetRuntime, Harness::Other());
  ASSERT_TRUE(h.WaitDelivered(4));
  EXPECT_EQ(h.authorizer->GetCheckCount(), 3u);
  EXPECT_FALSE(h.delivered[3].allowed);
}

TEST(PushAuthorizerTest, WithoutPolkitOnlyTheAdminGroupMayPush) {
  Harness h;
  h.Set(PushAuthorizer::kConfigure, Answer::kUnavailable);
  // nobody (65534) is in its own primary group, nogroup.
  h.authorizer->SetAdminGroup("nogroup");
  h.authorizer->Submit(kSetRuntime, Harness::Other(65534));
  h.authorizer->Submit(kSetRuntime, Harness::Other(4242));
  ASSERT_TRUE(h.WaitDelivered(2));
  EXPECT_TRUE(h.delivered[0].allowed);
  EXPECT_FALSE(h.delivered[1].allowed);
  // A group that does not exist admits nobody.
  h.now += PushAuthorizer::kCacheMilliseconds;
  h.authorizer->SetAdminGroup("no-such-group-here");
  h.authorizer->Submit(kSetRuntime, Harness::Other(65534));
  ASSERT_TRUE(h.WaitDelivered(3));
  EXPECT_FALSE(h.delivered[2].allowed);
}

TEST(PushAuthorizerTest, AGoneSenderIsRefusedWithoutAsking) {
  Harness h;
  h.Set(PushAuthorizer::kConfigure, Answer::kAllowed);
  h.authorizer->Submit(kSetRuntime, utility::ClientTarget(0x7FFFFFF0u, 4242, "x"));
  ASSERT_EQ(h.delivered.size(), 1u);
  EXPECT_FALSE(h.delivered[0].allowed);
  EXPECT_EQ(h.authorizer->GetCheckCount(), 0u);
}

TEST(PushAuthorizerTest, WaitingRequestsAreBoundedAndTheNewestDropped) {
  Harness h;
  h.Set(PushAuthorizer::kConfigure, Answer::kAllowed);
  h.Close();
  // Many users, each beyond its share: the shares and then the whole bound.
  constexpr std::uint32_t kUsers = PushAuthorizer::kMaxHeld / PushAuthorizer::kMaxHeldPerUser + 2;
  for (std::uint32_t uid = 0; uid < kUsers; ++uid) {
    for (std::size_t i = 0; i < PushAuthorizer::kMaxHeldPerUser + 10; ++i) {
      h.authorizer->Submit(kSetRuntime, Harness::Other(5000 + uid));
    }
  }
  EXPECT_EQ(h.authorizer->GetHeldCount(), PushAuthorizer::kMaxHeld);
  // Bytes bound too: a few large requests fill it before the count does.
  const std::string large = "<push><runtime/>" + std::string(4000, ' ') + "</push>";
  h.Open();
  ASSERT_TRUE(h.WaitDelivered(PushAuthorizer::kMaxHeld));
  EXPECT_EQ(h.delivered.size(), PushAuthorizer::kMaxHeld);
  h.Close();
  h.now += PushAuthorizer::kCacheMilliseconds;
  for (std::uint32_t uid = 0; uid < 16; ++uid) {
    for (int i = 0; i < 40; ++i) h.authorizer->Submit(large, Harness::Other(6000 + uid));
  }
  EXPECT_LE(h.authorizer->GetHeldCount() * large.size(), PushAuthorizer::kMaxHeldBytes);
  EXPECT_GT(h.authorizer->GetHeldCount(), 200u);
}

// Live process ids of the test's own (its threads' ids, which /proc knows),
// as many senders as a user starting fresh processes would be.
class Threads {
 public:
  explicit Threads(int count) {
    for (int i = 0; i < count; ++i) {
      threads_.emplace_back([this] {
        {
          std::lock_guard<std::mutex> lock(mutex_);
          ids_.push_back(static_cast<std::uint32_t>(gettid()));
        }
        changed_.notify_all();
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return done_; });
      });
    }
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return ids_.size() == static_cast<std::size_t>(count); });
  }
  ~Threads() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    changed_.notify_all();
    for (std::thread& thread : threads_) thread.join();
  }
  std::vector<std::uint32_t> ids_;

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool done_ = false;
  std::vector<std::thread> threads_;
};

// A user who pushes from many fresh processes gets one check in turn with
// every other user, and cannot crowd the others' pushes out.
TEST(PushAuthorizerTest, UsersTakeTurnsWithTheAuthorityAndEachHasItsOwnShare) {
  Harness h;
  h.Set(PushAuthorizer::kAbortShutdown, Answer::kAllowed);
  Threads flooders(40);
  h.Close();
  const char kHold[] = "<push><shutdown><hold_moment/></shutdown></push>";
  // Each flooder sends more than a user's share in all.
  for (int round = 0; round < 10; ++round) {
    for (std::uint32_t pid : flooders.ids_) {
      h.authorizer->Submit(kSetRuntime, utility::ClientTarget(pid, 4242, std::string("\0f", 2)));
    }
  }
  EXPECT_EQ(h.authorizer->GetHeldCount(), PushAuthorizer::kMaxHeldPerUser);
  // The holding user's pushes all find room.
  const auto me = static_cast<std::uint32_t>(getpid());
  for (int i = 0; i < 20; ++i) h.authorizer->Submit(kHold, utility::ClientTarget(me, 4243, std::string("\0h", 2)));
  EXPECT_EQ(h.authorizer->GetHeldCount(), PushAuthorizer::kMaxHeldPerUser + 20);
  h.Open();
  ASSERT_TRUE(h.WaitDelivered(PushAuthorizer::kMaxHeldPerUser + 20));
  // The holding user was asked about in its turn, after the flooder's check
  // in progress and the one whose turn came first, not after all of them.
  std::size_t first = 0;
  while (first < h.delivered.size() && h.delivered[first].pid != me) ++first;
  EXPECT_LE(first, 2u);
  ASSERT_LE(first + 20, h.delivered.size());
  for (std::size_t i = first; i < first + 20; ++i) {
    EXPECT_EQ(h.delivered[i].pid, me) << i;
    EXPECT_TRUE(h.delivered[i].allowed) << i;
  }
}

}  // namespace
}  // namespace veltrix::kelvo::daemon
