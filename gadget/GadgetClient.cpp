/*
 * Serialises requests to the service over one IPC channel and hands each caller the reply that the
 * receiver thread stores. Request sends the document, then waits up to kReplyWait on the signal
 * that OnIpcReceive raises, and returns whatever reply is stored by then. When the channel is not
 * ready or the send fails, it answers kServiceNotReady.
 */
#include "gadget/GadgetClient.h"

namespace veltrix::gadget {

GadgetClient::GadgetClient() : ipc_(std::make_unique<utility::posix::IpcImp>(this, false)) {}

GadgetClient::~GadgetClient() { ipc_.reset(); }

std::string GadgetClient::Request(const std::string& document) {
  std::lock_guard<std::mutex> one_at_a_time(request_mutex_);
  if (ipc_->IsReady() && ipc_->SendToPeer(document)) {
    std::unique_lock<std::mutex> lock(reply_mutex_);
    reply_arrived_.wait_for(lock, kReplyWait, [this] { return signalled_; });
    signalled_ = false;
    return reply_;
  }
  std::lock_guard<std::mutex> lock(reply_mutex_);
  reply_ = kServiceNotReady;
  return reply_;
}

void GadgetClient::OnIpcReceive(const std::string& text, const utility::Target&) {
  {
    std::lock_guard<std::mutex> lock(reply_mutex_);
    reply_ = text;
    signalled_ = true;
  }
  reply_arrived_.notify_all();
}

}  // namespace veltrix::gadget
