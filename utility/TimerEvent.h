#pragma once

#include "utility/Event.h"

namespace veltrix::utility {

// A firing of timer `id`, carried to the owner's queue.
class TimerEvent : public Event {
 public:
  static constexpr const char* kName = "TimerEvent";
  explicit TimerEvent(int id = -1) : Event(kName), id_(id) {}
  int GetId() const { return id_; }

 private:
  int id_;
};

}  // namespace veltrix::utility
