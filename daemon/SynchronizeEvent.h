#pragma once

#include <cstdint>

#include "system/Synchronize.h"
#include "utility/Event.h"

namespace veltrix::kelvo::daemon {

// A numbered event whose poster waits: the dispatcher sets the Synchronize
// after the work, whatever the number. The poster owns the Synchronize and
// keeps it until released.
class SynchronizeEvent : public utility::Event {
 public:
  static constexpr const char* kName = "SynchronizeEvent";
  explicit SynchronizeEvent(std::int32_t number = 0, system::Synchronize* done = nullptr)
      : Event(kName), number_(number), done_(done) {}
  std::int32_t GetNumber() const { return number_; }
  system::Synchronize* GetSynchronize() const { return done_; }

 private:
  std::int32_t number_;
  system::Synchronize* done_;
};

}  // namespace veltrix::kelvo::daemon
