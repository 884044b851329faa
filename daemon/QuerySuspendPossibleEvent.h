#pragma once

#include "daemon/SynchronizeEvent.h"

namespace veltrix::kelvo::daemon {

// The machine asks whether it may suspend; the poster waits until the
// service has frozen its work.
class QuerySuspendPossibleEvent : public SynchronizeEvent {
 public:
  static constexpr int kNumber = 6;
  explicit QuerySuspendPossibleEvent(system::Synchronize* done) : SynchronizeEvent(kNumber, done) {}
};

}  // namespace veltrix::kelvo::daemon
