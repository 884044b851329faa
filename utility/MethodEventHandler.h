#pragma once

#include "utility/EventHandler.h"

namespace veltrix::utility {

// Binds a member function of an object to an event name. The object must
// outlive the binding.
template <typename Owner>
class MethodEventHandler : public EventHandler {
 public:
  using Method = void (Owner::*)(Event&);
  MethodEventHandler(Owner* owner, Method method) : owner_(owner), method_(method) {}
  void Handle(Event& event) override { (owner_->*method_)(event); }

 private:
  Owner* owner_;
  Method method_;
};

}  // namespace veltrix::utility
