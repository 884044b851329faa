#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "system/Synchronize.h"
#include "system/ThreadAdaptor.h"
#include "utility/EventQueue.h"
#include "utility/posix/MessageEventHandler.h"
#include "utility/posix/MessageHandler.h"
#include "utility/posix/NotificationSource.h"
#include "utility/posix/QueuedMessageHandler.h"

namespace veltrix::utility::posix {

// A thread of its own that owns operating-system notification sources and
// hands each notification, as a numbered message, to the owner's queue,
// waiting for the owner's handler to answer. Messages without a binding are
// answered 0 on the adaptor thread. The owner's handlers must never wait for
// the adaptor thread.
class MessageAdapter : private system::ThreadAdaptor {
 public:
  // The sources are watched once Start is called, so that an owner can bind
  // its messages first and lose none (a pending signal waits in its source).
  MessageAdapter(EventQueue& owner_queue, std::vector<std::unique_ptr<NotificationSource>> sources);
  // Starts the adaptor thread.
  bool Start();
  ~MessageAdapter() override;

  // Any thread: from now on `message` runs `method` of `owner` on the owner's
  // queue thread. A later binding of the same number replaces this one.
  template <typename Owner>
  void BindMessage(int message, Owner* owner, long (Owner::*method)(int, long, long)) {
    queue_.Register(MessageEvent(message), std::make_unique<MessageEventHandler<Owner>>(owner, method));
    std::lock_guard<std::mutex> lock(mutex_);
    handlers_[message] = std::make_shared<QueuedMessageHandler>(queue_, stop_->GetWaitable());
  }

  // Adaptor thread (sources call it; tests may call it from their own
  // thread): runs the message's handler and returns its result.
  long Deliver(int message, long wparam, long lparam);

  // The sources of a daemon: end of session (SIGTERM, SIGINT, SIGHUP),
  // wall-clock changes and, when the system bus can be reached, logind's
  // sleep and shutdown announcements (LogindSleepSource). The signals must
  // have been blocked first (SignalSource::BlockProcessSignals).
  static std::vector<std::unique_ptr<NotificationSource>> DefaultSources();

 private:
  int Run() override;

  EventQueue& queue_;
  std::vector<std::unique_ptr<NotificationSource>> sources_;
  std::unique_ptr<system::Synchronize> stop_;
  std::mutex mutex_;
  std::map<int, std::shared_ptr<MessageHandler>> handlers_;
  bool started_ = false;
};

}  // namespace veltrix::utility::posix
