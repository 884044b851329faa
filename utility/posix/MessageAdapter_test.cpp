/*
 * Tests that MessageAdapter answers bound messages on the owner's queue thread and unbound ones
 * with 0, and that it delivers source notifications from its own thread. It also checks that the
 * destructor returns even when the owner's queue never runs. FakeSource turns each eventfd trigger
 * into one Deliver and records the result. Owner's handlers either encode their arguments in the
 * result or stop the queue.
 */
#include "utility/posix/MessageAdapter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "system/System.h"
#include "system/posix/Syscall.h"
#include "utility/EventQueueAdaptor.h"
#include "utility/StopQueueEvent.h"
#include "utility/posix/Message.h"

namespace veltrix::utility::posix {
namespace {

namespace sys = system::posix::sys;

// A source that tests trigger by hand: each trigger delivers one message.
class FakeSource : public NotificationSource {
 public:
  FakeSource(int message, std::vector<long>* results)
      : message_(message), results_(results), fd_(sys::EventFd(0).value) {}
  ~FakeSource() override { sys::Close(fd_); }
  void Trigger() { sys::EventFdSignal(fd_); }
  int GetDescriptor() const override { return fd_; }
  // Taking the eventfd counter clears its readiness, so one trigger gives exactly one delivery.
  void OnReadable(MessageAdapter& adapter) override {
    sys::EventFdTake(fd_);
    results_->push_back(adapter.Deliver(message_, 1, 0));
  }

 private:
  int message_;
  std::vector<long>* results_;  // written on the adaptor thread, read after it ends
  int fd_;
};

class Owner : public EventQueueAdaptor {
 public:
  long OnEndSession(int message, long wparam, long lparam) {
    handled_on = std::this_thread::get_id();
    handled->Set();
    // Arguments 22, 1 and 0 give 2210, so the result shows that the message and both parameters
    // came through.
    return message * 100 + wparam * 10 + lparam;
  }
  long OnTimeChange(int, long, long) {
    // The queue ends after this handler, which is what lets the tests join the queue thread.
    PostEvent(StopQueueEvent());
    return 7;
  }
  std::thread::id handled_on;
  std::unique_ptr<system::Synchronize> handled = system::System::Instance().CreateSynchronize(true);
};

TEST(MessageAdapterTest, BoundMessagesAreAnsweredByTheOwnersQueueThread) {
  Owner owner;
  std::thread queue([&] { owner.RunQueue(); });
  {
    MessageAdapter adapter(owner.GetEventQueue(), {});
    adapter.BindMessage(Message::kEndSession, &owner, &Owner::OnEndSession);
    adapter.BindMessage(Message::kTimeChange, &owner, &Owner::OnTimeChange);
    // Delivered from the test thread, yet the handler runs on the queue thread, as the next check
    // shows.
    EXPECT_EQ(adapter.Deliver(Message::kEndSession, 1, 0), 2210);
    EXPECT_EQ(owner.handled_on, queue.get_id());
    EXPECT_EQ(adapter.Deliver(Message::kDeviceChange, 0, 0), 0);  // unbound
    EXPECT_EQ(adapter.Deliver(Message::kTimeChange, 0, 0), 7);
  }
  // Returns only because OnTimeChange posted StopQueueEvent.
  queue.join();
}

TEST(MessageAdapterTest, SourcesDeliverOnTheAdaptorThread) {
  Owner owner;
  std::thread queue([&] { owner.RunQueue(); });
  std::vector<long> results;
  auto source = std::make_unique<FakeSource>(Message::kEndSession, &results);
  FakeSource* raw = source.get();
  std::vector<std::unique_ptr<NotificationSource>> sources;
  sources.push_back(std::move(source));
  {
    MessageAdapter adapter(owner.GetEventQueue(), std::move(sources));
    adapter.BindMessage(Message::kEndSession, &owner, &Owner::OnEndSession);
    ASSERT_TRUE(adapter.Start());
    raw->Trigger();
    // The trigger makes the adaptor thread deliver, and only that thread writes results.
    ASSERT_EQ(owner.handled->Wait(5000), system::Synchronize::kSignalled);
    // The time-change handler stops the queue.
    adapter.BindMessage(Message::kTimeChange, &owner, &Owner::OnTimeChange);
    EXPECT_EQ(adapter.Deliver(Message::kTimeChange, 0, 0), 7);
    queue.join();
  }
  // Read after the adapter's destructor has waited for its thread to end.
  EXPECT_EQ(results, std::vector<long>{2210});
}

TEST(MessageAdapterTest, AStoppedQueueNeverHoldsTheAdaptorAtItsEnd) {
  Owner owner;  // its queue never runs
  std::vector<long> results;
  auto source = std::make_unique<FakeSource>(Message::kEndSession, &results);
  FakeSource* raw = source.get();
  std::vector<std::unique_ptr<NotificationSource>> sources;
  sources.push_back(std::move(source));
  auto adapter = std::make_unique<MessageAdapter>(owner.GetEventQueue(), std::move(sources));
  adapter->BindMessage(Message::kEndSession, &owner, &Owner::OnEndSession);
  ASSERT_TRUE(adapter->Start());
  raw->Trigger();
  // Gives the adaptor thread time to read the trigger. If stop and the trigger were ready in the
  // same poll, Run would return without reading the source, and results would stay empty.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  adapter.reset();  // must return although the handler never ran
  // Setting stop released the wait on index 1, so Handle returned 0.
  EXPECT_EQ(results, std::vector<long>{0});
  // The orphaned event is still queued; answering it later is harmless.
  owner.GetEventQueue().DispatchPending();
}

}  // namespace
}  // namespace veltrix::utility::posix
