#pragma once

#include <memory>

#include "utility/Event.h"
#include "utility/TimerableHandlerBase.h"

namespace veltrix::utility {

// A firing of timer `id` with the handler copy to invoke. The event owns the
// copy, so one that is never dispatched leaks nothing.
class TimerEvent2 : public Event {
 public:
  static constexpr const char* kName = "TimerEvent2";
  TimerEvent2() : Event(kName) {}
  TimerEvent2(int id, std::shared_ptr<TimerableHandlerBase> handler)
      : Event(kName), id_(id), handler_(std::move(handler)) {}
  int GetId() const { return id_; }
  TimerableHandlerBase* GetHandler() const { return handler_.get(); }

 private:
  int id_ = -1;
  std::shared_ptr<TimerableHandlerBase> handler_;
};

}  // namespace veltrix::utility
