#pragma once

#include "daemon/TrivialNumberedEvent.h"

namespace veltrix::kelvo::daemon {

// Evaluate the weekly schedule.
class EvaluateScheduleEvent : public TrivialNumberedEvent {
 public:
  static constexpr int kNumber = 5;
  EvaluateScheduleEvent() : TrivialNumberedEvent(kNumber) {}
};

}  // namespace veltrix::kelvo::daemon
