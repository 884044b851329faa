#pragma once

#include "daemon/TrivialNumberedEvent.h"

namespace veltrix::kelvo::daemon {

// The search worker finished a pass; its result, if any, waits in the worker.
class TryDeviceConnectDoneEvent : public TrivialNumberedEvent {
 public:
  static constexpr int kNumber = 2;
  TryDeviceConnectDoneEvent() : TrivialNumberedEvent(kNumber) {}
};

}  // namespace veltrix::kelvo::daemon
