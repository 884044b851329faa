#pragma once

namespace veltrix::utility {

class Subject;

// Told synchronously, on the notifying thread, that a Subject changed.
class Observer {
 public:
  virtual ~Observer() = default;
  virtual void Update(Subject* subject) = 0;
};

}  // namespace veltrix::utility
