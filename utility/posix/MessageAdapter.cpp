/*
 * Carries notifications from sources to an owner's queue. Run, on the adaptor thread, polls the
 * stop descriptor plus one descriptor per source, and each readable source calls Deliver.
 * Deliver's handler posts a MessageEvent and blocks until the owner answers or stop is set.
 */
#include "utility/posix/MessageAdapter.h"

#include "system/System.h"
#include "system/posix/Syscall.h"
#include "utility/posix/ClockChangeSource.h"
#include "utility/posix/LogindSleepSource.h"
#include "utility/posix/SignalSource.h"

namespace veltrix::utility::posix {

namespace sys = system::posix::sys;

long QueuedMessageHandler::Handle(int message, long wparam, long lparam) {
  auto reply = std::make_shared<MessageReply>();
  queue_.Post(std::make_unique<MessageEvent>(message, wparam, lparam, reply));
  auto wait = system::System::Instance().CreateWait();
  wait->Add(reply->done->GetWaitable());
  wait->Add(stop_);
  // Index 0 is the reply, added first, so a stop yields 0. The reply is shared with the event, so
  // a late answer is still stored.
  return wait->WaitAny(system::Synchronize::kInfinite) == 0 ? reply->result.load() : 0;
}

MessageAdapter::MessageAdapter(EventQueue& owner_queue, std::vector<std::unique_ptr<NotificationSource>> sources)
    : queue_(owner_queue),
      sources_(std::move(sources)),
      stop_(system::System::Instance().CreateSynchronize(false)) {}

bool MessageAdapter::Start() {
  // A failed start leaves started_ false, so a later call tries again.
  if (!started_) started_ = StartThread();
  return started_;
}

MessageAdapter::~MessageAdapter() {
  stop_->Set();
  if (started_) GetThread().Wait(-1);
}

long MessageAdapter::Deliver(int message, long wparam, long lparam) {
  std::shared_ptr<MessageHandler> handler;  // kept alive even if rebound meanwhile
  {
    // Only the lookup is locked, because Handle may block for as long as the owner takes, and
    // BindMessage must not wait for it.
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = handlers_.find(message);
    if (it != handlers_.end()) handler = it->second;
  }
  return handler != nullptr ? handler->Handle(message, wparam, lparam) : 0;
}

int MessageAdapter::Run() {
  std::vector<pollfd> fds;
  fds.push_back({stop_->GetWaitable()->GetWaitDescriptor(), POLLIN, 0});
  for (auto& source : sources_) fds.push_back({source->GetDescriptor(), POLLIN, 0});
  for (;;) {
    auto polled = sys::Poll(fds.data(), fds.size(), -1);
    if (!polled.ok()) return -1;
    // Stop wins over sources ready in the same poll, so no source is read after stop is set.
    if (fds[0].revents & POLLIN) return 0;
    for (std::size_t i = 1; i < fds.size(); ++i) {
      if (fds[i].revents & POLLIN) sources_[i - 1]->OnReadable(*this);
    }
  }
}

// static
std::vector<std::unique_ptr<NotificationSource>> MessageAdapter::DefaultSources() {
  std::vector<std::unique_ptr<NotificationSource>> sources;
  auto signals = std::make_unique<SignalSource>();
  if (signals->GetDescriptor() >= 0) sources.push_back(std::move(signals));
  auto clock = std::make_unique<ClockChangeSource>();
  if (clock->GetDescriptor() >= 0) sources.push_back(std::move(clock));
  // Sources reporting descriptor -1 are dropped; logind goes last.
  if (auto logind = LogindSleepSource::Connect()) sources.push_back(std::move(logind));
  return sources;
}

}  // namespace veltrix::utility::posix
