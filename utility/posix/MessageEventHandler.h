#pragma once

#include "utility/EventHandler.h"
#include "utility/posix/MessageEvent.h"

namespace veltrix::utility::posix {

// Runs the owner's member function for a notification on the queue thread
// and answers the waiting adaptor thread with its result.
template <typename Owner>
class MessageEventHandler : public EventHandler {
 public:
  using Method = long (Owner::*)(int message, long wparam, long lparam);
  MessageEventHandler(Owner* owner, Method method) : owner_(owner), method_(method) {}

  void Handle(Event& event) override {
    auto& message = static_cast<MessageEvent&>(event);
    message.Answer((owner_->*method_)(message.GetMessage(), message.GetWParam(), message.GetLParam()));
  }

 private:
  Owner* owner_;
  Method method_;
};

}  // namespace veltrix::utility::posix
