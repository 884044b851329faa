#pragma once

#include <memory>
#include <string>

#include "utility/Event.h"
#include "utility/posix/MessageReply.h"

namespace veltrix::utility::posix {

// A notification handed to the owner's queue. The name carries the number,
// so every message has a handler of its own.
class MessageEvent : public Event {
 public:
  explicit MessageEvent(int message, long wparam = 0, long lparam = 0, std::shared_ptr<MessageReply> reply = {})
      : Event(NameOf(message)), message_(message), wparam_(wparam), lparam_(lparam), reply_(std::move(reply)) {}

  static std::string NameOf(int message) { return "MessageEvent-" + std::to_string(message); }

  int GetMessage() const { return message_; }
  long GetWParam() const { return wparam_; }
  long GetLParam() const { return lparam_; }
  // Stores the handler's result and releases the waiting adaptor thread.
  void Answer(long result) const {
    if (!reply_) return;
    reply_->result = result;
    reply_->done->Set();
  }

 private:
  int message_;
  long wparam_;
  long lparam_;
  std::shared_ptr<MessageReply> reply_;
};

}  // namespace veltrix::utility::posix
