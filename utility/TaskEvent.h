#pragma once

#include <functional>
#include <utility>

#include "utility/Event.h"

namespace veltrix::utility {

// A callable posted to an event queue (EventQueue::Post(task)): the queue
// thread runs it in its turn, in order with the other events, without a
// handler lookup.
class TaskEvent final : public Event {
 public:
  static constexpr const char* kName = "TaskEvent";
  explicit TaskEvent(std::function<void()> task) : Event(kName), task_(std::move(task)) {}

  void Run() {
    if (task_) task_();
  }

 private:
  std::function<void()> task_;
};

}  // namespace veltrix::utility
