#pragma once

#include "utility/Observer.h"

namespace veltrix::utility {

// Synchronous notification of attached observers, in ascending pointer order.
// No locking: one (user-interface) thread only.
class Subject {
 public:
  virtual ~Subject() = default;
  // False if the observer was attached already.
  virtual bool Attach(Observer* observer) = 0;
  // False if the observer was not attached.
  virtual bool Detach(Observer* observer) = 0;
  virtual void NotifyExcept(Observer* skipped) = 0;
  virtual void Notify() = 0;
};

}  // namespace veltrix::utility
