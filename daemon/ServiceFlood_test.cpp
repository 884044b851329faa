// A flood of requests: what waits for the queue thread, and what waits for
// the UPS during the reconnect grace, stays within its bounds.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "daemon/Service.h"
#include "daemon/testing/ServiceHarness.h"
#include "utility/ClientTarget.h"
#include "utility/ProcessIdTarget.h"

namespace veltrix::kelvo::daemon {
namespace {

// Records the requests it answers.
class AnsweringService : public Service {
 public:
  void ProcessRequest(const std::string& text, const utility::Target&) override { answered.push_back(text); }
  std::vector<std::string> answered;
};

// A poll of about `size` bytes, numbered.
std::string Poll(int number, std::size_t size) {
  std::string text = "<poll><current_status/></poll><!--" + std::to_string(number) + "-->";
  text.append(size > text.size() ? size - text.size() : 0, ' ');
  return text;
}

TEST(ServiceFloodTest, RequestsWaitingForTheQueueThreadAreBoundedAndTheNewestDropped) {
  BasicServiceHarness<AnsweringService> h;
  ASSERT_TRUE(h.Start());
  h.Pump();
  const utility::ClientTarget client(static_cast<std::uint32_t>(getpid()), geteuid(), std::string("\0c", 2));
  // The queue thread is busy (not pumped) while 10,000 requests arrive.
  for (int i = 0; i < 10000; ++i) h.service.OnIpcReceive(Poll(i, 100), client);
  EXPECT_EQ(h.service.GetQueuedRequestCount(), Service::kMaxQueuedRequests);
  h.Pump();
  ASSERT_EQ(h.service.answered.size(), Service::kMaxQueuedRequests);
  EXPECT_EQ(h.service.answered.front(), Poll(0, 100));
  EXPECT_EQ(h.service.answered.back(), Poll(Service::kMaxQueuedRequests - 1, 100));
  EXPECT_EQ(h.service.GetQueuedRequestCount(), 0u);
  // Large requests meet the byte bound first.
  h.service.answered.clear();
  for (int i = 0; i < 1000; ++i) h.service.OnIpcReceive(Poll(i, 4000), client);
  EXPECT_EQ(h.service.GetQueuedRequestCount(), Service::kMaxQueuedRequestBytes / 4000);
  h.Pump();
  EXPECT_EQ(h.service.answered.size(), Service::kMaxQueuedRequestBytes / 4000);
  // Once the queue is drained, requests are taken again.
  h.service.OnIpcReceive("<poll><runtime/></poll>", client);
  h.Pump();
  EXPECT_EQ(h.service.answered.back(), "<poll><runtime/></poll>");
}

// A request from a user of the machine, as the socket hands it over.
utility::ClientTarget FromUser(std::uint32_t uid) {
  return utility::ClientTarget(100000 + uid, uid, std::string("\0c", 2));
}

// A started service whose UPS was just lost: requests wait for the UPS
// during the reconnect grace.
class ServiceFloodGraceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(h.Start());
    keep = h.KeepUps();
    h.Ups().lost = true;
    h.Offer(nullptr);
    h.AdvanceSeconds(1);
    ASSERT_TRUE(h.service.GetUps()->IsDummy());
    ASSERT_TRUE(h.service.GetTimers().reconnect_grace.IsRunning());
  }
  BasicServiceHarness<AnsweringService> h;
  std::shared_ptr<ups::base::Ups> keep;
};

TEST_F(ServiceFloodGraceTest, RequestsHeldDuringTheReconnectGraceAreBoundedPerUser) {
  h.service.SetActiveSessionUser(1000);
  // Five floods of 4095-byte polls from one unprivileged user, as many as
  // the queue takes each time; then one request each of another user, the
  // session's user and root.
  for (int flood = 0; flood < 5; ++flood) {
    for (int i = 0; i < 200; ++i) h.service.PostRequest(Poll(flood * 1000 + i, 4095), FromUser(65534));
    h.Pump();
  }
  h.service.PostRequest("other", FromUser(1001));
  h.service.PostRequest("session", FromUser(1000));
  h.service.PostRequest("root", FromUser(0));
  h.Pump();
  EXPECT_EQ(h.service.GetPendingRequestCount(), Service::kMaxPendingPerUser + 3);
  EXPECT_TRUE(h.service.answered.empty());
  h.AdvanceSeconds(3);
  // The flooder's oldest were kept, in order; the others' were all kept and
  // the priority users' answered first; the grace is over, the queue empty.
  ASSERT_EQ(h.service.answered.size(), Service::kMaxPendingPerUser + 3);
  EXPECT_EQ(h.service.answered[0], "session");
  EXPECT_EQ(h.service.answered[1], "root");
  std::vector<std::string> flood;
  for (const std::string& text : h.service.answered) {
    if (text.rfind("<poll>", 0) == 0) flood.push_back(text);
  }
  ASSERT_EQ(flood.size(), Service::kMaxPendingPerUser);
  EXPECT_EQ(flood.front(), Poll(0, 4095));
  EXPECT_EQ(flood.back(), Poll(Service::kMaxPendingPerUser - 1, 4095));
  EXPECT_NE(std::find(h.service.answered.begin(), h.service.answered.end(), "other"), h.service.answered.end());
  EXPECT_EQ(h.service.GetPendingRequestCount(), 0u);
  h.service.PostRequest("after", utility::ProcessIdTarget(7));
  h.Pump();
  EXPECT_EQ(h.service.answered.back(), "after");
}

// Many unprivileged users during the grace: at most kMaxPendingUsers of them
// wait, and the priority users are let in all the same.
TEST_F(ServiceFloodGraceTest, ManyUsersDuringTheGraceLeaveRoomForThePriorityUsers) {
  for (std::uint32_t uid = 2000; uid < 2100; ++uid) {
    for (int i = 0; i < 20; ++i) h.service.PostRequest(Poll(i, 4000), FromUser(uid));
  }
  h.service.PostRequest("root", FromUser(0));
  h.Pump();
  EXPECT_EQ(h.service.GetPendingRequestCount(), Service::kMaxPendingPerUser * Service::kMaxPendingUsers + 1);
  h.AdvanceSeconds(3);
  ASSERT_FALSE(h.service.answered.empty());
  EXPECT_EQ(h.service.answered.front(), "root");
}

// The active session's user joins root and the service's own user.
TEST(ServiceFloodTest, TheActiveSessionsUserHasPriorityWhileItsSessionIsActive) {
  BasicServiceHarness<AnsweringService> h;
  ASSERT_TRUE(h.Start());
  EXPECT_TRUE(h.service.IsPriorityUser(0));
  EXPECT_TRUE(h.service.IsPriorityUser(geteuid()));
  EXPECT_FALSE(h.service.IsPriorityUser(1000));
  h.service.SetActiveSessionUser(1000);
  EXPECT_TRUE(h.service.IsPriorityUser(1000));
  EXPECT_FALSE(h.service.IsPriorityUser(1001));
  h.service.SetActiveSessionUser(std::nullopt);
  EXPECT_FALSE(h.service.IsPriorityUser(1000));
}

}  // namespace
}  // namespace veltrix::kelvo::daemon
