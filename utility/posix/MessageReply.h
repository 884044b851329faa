#pragma once

#include <atomic>
#include <memory>

#include "system/Synchronize.h"
#include "system/System.h"

namespace veltrix::utility::posix {

// Where the owner's handler leaves a notification's result for the adaptor
// thread that waits for it. Shared by the waiter and the event, so either
// may go first.
struct MessageReply {
  std::unique_ptr<system::Synchronize> done = system::System::Instance().CreateSynchronize(true);
  std::atomic<long> result{0};
};

}  // namespace veltrix::utility::posix
