#pragma once

#include <memory>

#include "utility/Timerable.h"

namespace veltrix::utility {

// A timer target bound to one member function of an object; a copy travels
// in each TimerEvent2 and is invoked on the object's queue thread.
class TimerableHandlerBase : public Timerable {
 public:
  virtual std::unique_ptr<TimerableHandlerBase> Clone() const = 0;
  // Queue thread.
  virtual void Invoke(int id) = 0;
};

}  // namespace veltrix::utility
