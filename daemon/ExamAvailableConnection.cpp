/*
 * Runs the UPS search on a worker thread. Wake starts the thread or wakes it. Each pass searches
 * only while no result is held, posts done to the service's queue, then blocks on wake_up_ until
 * Wake or Stop sets it. mutex_ covers the search as well as TakeResult, so a take waits for a pass
 * in progress.
 */
#include "daemon/ExamAvailableConnection.h"

#include "system/System.h"

namespace veltrix::kelvo::daemon {

ExamAvailableConnection::ExamAvailableConnection(utility::EventQueue& service_queue, std::function<void()> done,
                                                 Search search)
    : queue_(service_queue),
      search_(std::move(search)),
      done_(std::move(done)),
      wake_up_(system::System::Instance().CreateSynchronize(true)) {}

ExamAvailableConnection::~ExamAvailableConnection() { Stop(); }

void ExamAvailableConnection::Wake() {
  if (IsRunning()) {
    wake_up_->Set();
    return;
  }
  // The ended thread is reaped before restarting, and stop_ and wake_up_ are cleared so that the
  // new thread neither quits nor skips its sleep at once.
  GetThread().Wait(-1);  // reap a thread that ended after an earlier Stop
  stop_ = false;
  wake_up_->Reset();
  running_ = StartThread();
}

bool ExamAvailableConnection::IsRunning() const {
  return running_.load() && GetThread().GetState() != system::Thread::kNotRunning;
}

std::unique_ptr<ups::base::Ups> ExamAvailableConnection::TakeResult() {
  std::lock_guard<std::mutex> lock(mutex_);
  return std::move(result_);
}

void ExamAvailableConnection::Stop() {
  stop_ = true;
  wake_up_->Set();
  // exchange lets only one caller join; a second Stop, or the destructor after Stop, skips the
  // wait.
  if (running_.exchange(false)) GetThread().Wait(-1);
}

int ExamAvailableConnection::Run() {
  while (!stop_) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // An untaken result suppresses the search; an empty search_ searches nothing, yet done is
      // still posted.
      if (!result_ && search_) result_ = search_();
    }
    // Posted even on a pass that Stop ended, which the third test relies on.
    queue_.Post(done_);
    wake_up_->Wait(system::Synchronize::kInfinite);
  }
  return 0;
}

}  // namespace veltrix::kelvo::daemon
