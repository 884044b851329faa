#pragma once

#include <memory>

#include "utility/Timer.h"
#include "utility/TimerableHandlerBase.h"

namespace veltrix::utility {

// Runs `method` of `object` on the object's queue thread at each firing.
// T derives from TimerEventAdaptor2. The timer service owns the handler of a
// started timer and destroys it when the timer ends or is removed.
template <typename T>
class TimerableHandler : public TimerableHandlerBase {
 public:
  using Method = void (T::*)(int id);

  TimerableHandler(T* object, Method method) : object_(object), method_(method) {}

  // Any thread: starts a timer bound to `method`; returns its id.
  static int Start(T* object, Method method, unsigned delay_ms, unsigned period_ms, unsigned count) {
    return Timer::Instance().AddOwned(std::make_unique<TimerableHandler>(object, method), delay_ms, period_ms,
                                      count);
  }

  void OnTimer(int id) override { object_->PostTimerEvent2(id, Clone()); }
  std::unique_ptr<TimerableHandlerBase> Clone() const override {
    return std::make_unique<TimerableHandler>(object_, method_);
  }
  void Invoke(int id) override { (object_->*method_)(id); }

 private:
  T* object_;
  Method method_;
};

}  // namespace veltrix::utility
