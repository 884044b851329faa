// A flood of requests: what waits for the queue thread, and what waits for
// the UPS during the reconnect grace, stays within its bounds.

#include <gtest/gtest.h>
#include <unistd.h>

#include "daemon/IpcReceiveEvent.h"
#include "daemon/Service.h"
#include "daemon/ServiceHarness.h"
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

TEST(ServiceFloodTest, RequestsHeldDuringTheReconnectGraceAreBounded) {
  BasicServiceHarness<AnsweringService> h;
  ASSERT_TRUE(h.Start());
  auto keep = h.KeepUps();
  h.Ups().lost = true;
  h.Offer(nullptr);
  h.AdvanceSeconds(1);
  ASSERT_TRUE(h.service.GetUps()->IsDummy());
  ASSERT_TRUE(h.service.IsTimerArmed(ServiceTimer::kReconnectGrace));
  // Five floods of 4095-byte polls, as many as the queue takes each time.
  for (int flood = 0; flood < 5; ++flood) {
    for (int i = 0; i < 200; ++i) {
      h.service.PostEvent(IpcReceiveEvent(Poll(flood * 1000 + i, 4095), utility::ProcessIdTarget(7)));
    }
    h.Pump();
  }
  EXPECT_EQ(h.service.GetPendingRequestCount(), Service::kMaxPendingRequests);
  EXPECT_TRUE(h.service.answered.empty());
  h.AdvanceSeconds(3);
  // The oldest were kept, in order; the grace is over and the queue empty.
  ASSERT_EQ(h.service.answered.size(), Service::kMaxPendingRequests);
  EXPECT_EQ(h.service.answered.front(), Poll(0, 4095));
  EXPECT_EQ(h.service.answered.back(), Poll(Service::kMaxPendingRequests - 1, 4095));
  EXPECT_EQ(h.service.GetPendingRequestCount(), 0u);
  h.service.PostEvent(IpcReceiveEvent("after", utility::ProcessIdTarget(7)));
  h.Pump();
  EXPECT_EQ(h.service.answered.back(), "after");
}

}  // namespace
}  // namespace veltrix::kelvo::daemon
