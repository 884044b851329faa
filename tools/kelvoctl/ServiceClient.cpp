/*
 * Sends one request to the service over the IPC peer link. It then blocks until OnIpcReceive,
 * called from the IPC side, stores the answer in reply_ and signals arrived_, or until the timeout
 * passes. mutex_ guards reply_, which both sides share.
 */
#include "tools/kelvoctl/ServiceClient.h"

#include "system/System.h"

namespace veltrix::kelvo::ctl {

ServiceClient::ServiceClient()
    : arrived_(system::System::Instance().CreateSynchronize(false)),
      ipc_(std::make_unique<utility::posix::IpcImp>(this, false)) {}

// Destroying the IPC object in the body, before any member destructor runs, removes it while the
// object it was handed as this is still whole.
ServiceClient::~ServiceClient() { ipc_.reset(); }

ServiceClient::Outcome ServiceClient::Ask(const std::string& request, int timeout_ms, std::string* reply) {
  if (!ipc_->IsReady()) return Outcome::kNotBound;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Clearing the slot and resetting the event before sending keeps a reply stored earlier, such
    // as one from a timed-out call, from being returned now.
    reply_.reset();
  }
  arrived_->Reset();
  if (!ipc_->SendToPeer(request)) return Outcome::kNoService;
  if (arrived_->Wait(timeout_ms) != system::Synchronize::kSignalled) return Outcome::kNoAnswer;
  std::lock_guard<std::mutex> lock(mutex_);
  // A signal with an empty slot also counts as no answer.
  if (!reply_) return Outcome::kNoAnswer;
  *reply = std::move(*reply_);
  reply_.reset();
  return Outcome::kAnswered;
}

void ServiceClient::OnIpcReceive(const std::string& text, const utility::Target&) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    reply_ = text;
  }
  // The event is set only after the reply is stored, so a woken Ask finds it.
  arrived_->Set();
}

}  // namespace veltrix::kelvo::ctl
