#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include <memory>

#include "daemon/PushAuthority.h"
#include "system/ThreadAdaptor.h"
#include "utility/Event.h"
#include "utility/EventQueue.h"
#include "utility/EventQueueAdaptor.h"

namespace veltrix::kelvo::daemon {

// The thread that asks the authority, so that the service's queue never
// waits on it. It takes AuthorizationCheckEvents on its own queue, one at a
// time, and posts `answered` with the check's id and answers to the
// service's queue for each.
// When the authority is unavailable, a user may act when it belongs to the
// check's admin group. Post (Check) from any thread; the constructor and
// destructor belong to the owner's thread.
class AuthorizationWorker : public utility::EventQueueAdaptor, private system::ThreadAdaptor {
 public:
  // Runs on the service's queue thread: one entry per action of the check.
  using Answered = std::function<void(std::uint64_t id, const std::vector<bool>& allowed)>;

  AuthorizationWorker(utility::EventQueue& service_queue, std::unique_ptr<PushAuthority> authority,
                      Answered answered);
  // Ends the thread after the check in progress and waits for it.
  ~AuthorizationWorker() override;

  // Any thread: queues a check.
  void Check(const utility::Event& check);

 private:
  int Run() override;
  void HandleCheck(utility::Event& event);

  utility::EventQueue& service_queue_;
  Answered answered_;
  std::unique_ptr<PushAuthority> authority_;
  bool authority_was_unavailable_ = false;
  bool started_ = false;
};

}  // namespace veltrix::kelvo::daemon
