/*
 * Runs authorization checks on a thread of its own. Each check is answered action by action by the
 * authority, or, when the authority is missing or unavailable, by whether the subject's uid is in
 * the check's admin group. The answers go back to the service's queue as a call to `answered`. The
 * fallback is logged once each time the authority becomes unavailable.
 */
#include "daemon/AuthorizationWorker.h"

#include "daemon/AuthorizationCheckEvent.h"
#include "system/posix/Syscall.h"
#include "system/DebugLogger.h"
#include "utility/StopQueueEvent.h"

namespace veltrix::kelvo::daemon {

namespace sys = system::posix::sys;

AuthorizationWorker::AuthorizationWorker(utility::EventQueue& service_queue, std::unique_ptr<PushAuthority> authority,
                                         Answered answered)
    : service_queue_(service_queue), answered_(std::move(answered)), authority_(std::move(authority)) {
  // The handler is registered before the thread starts, so no check is taken before it can be
  // handled.
  RegisterHandler(AuthorizationCheckEvent(), &AuthorizationWorker::HandleCheck);
  started_ = StartThread();
}

AuthorizationWorker::~AuthorizationWorker() {
  PostEvent(utility::StopQueueEvent());
  // The thread is waited for only if it actually started.
  if (started_) GetThread().Wait(-1);
}

void AuthorizationWorker::Check(const utility::Event& check) {
  // Precondition: `check` must really be an AuthorizationCheckEvent.
  PostEvent(static_cast<const AuthorizationCheckEvent&>(check));
}

int AuthorizationWorker::Run() {
  RunQueue();
  return 0;
}

void AuthorizationWorker::HandleCheck(utility::Event& event) {
  auto& check = static_cast<AuthorizationCheckEvent&>(event);
  std::vector<bool> allowed;
  for (const std::string& action : check.actions) {
    PushAuthority::Answer answer =
        authority_ ? authority_->Check(check.subject, action) : PushAuthority::Answer::kUnavailable;
    if (answer == PushAuthority::Answer::kUnavailable) {
      if (!authority_was_unavailable_) {
        system::DebugLogger::Instance().Log("AuthorizationWorker: polkit is not on the bus; only root and group \"" +
                                             check.admin_group + "\" may change the service");
      }
      authority_was_unavailable_ = true;
      auto group = sys::GroupId(check.admin_group);
      // A group name that cannot be resolved denies the action.
      allowed.push_back(group.ok() && sys::UserInGroup(check.subject.uid, group.value));
    } else {
      // Reset so that a later loss of the authority is logged again.
      authority_was_unavailable_ = false;
      allowed.push_back(answer == PushAuthority::Answer::kAllowed);
    }
  }
  // The callback is captured by value, and the answers are moved into the posted task, so the
  // service thread runs it without touching the worker's state.
  service_queue_.Post([answered = answered_, id = check.id, allowed = std::move(allowed)] { answered(id, allowed); });
}

}  // namespace veltrix::kelvo::daemon
