#pragma once

#include <memory>

#include "system/Synchronize.h"
#include "utility/EventQueue.h"
#include "utility/posix/MessageEvent.h"
#include "utility/posix/MessageHandler.h"

namespace veltrix::utility::posix {

// Hands a message to the owner's queue and waits for the handler's result.
// The wait also ends when the adaptor stops (the result is then 0), so a
// queue that has stopped can never hold the adaptor thread.
class QueuedMessageHandler : public MessageHandler {
 public:
  QueuedMessageHandler(EventQueue& queue, system::Waitable* stop) : queue_(queue), stop_(stop) {}
  long Handle(int message, long wparam, long lparam) override;

 private:
  EventQueue& queue_;
  system::Waitable* stop_;
};

}  // namespace veltrix::utility::posix
