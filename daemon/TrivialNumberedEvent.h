#pragma once

#include <cstdint>

#include "utility/Event.h"

namespace veltrix::kelvo::daemon {

// A service event told apart by its number; every numbered event shares the
// name and so the one dispatcher.
class TrivialNumberedEvent : public utility::Event {
 public:
  static constexpr const char* kName = "TrivialNumberedEvent";
  explicit TrivialNumberedEvent(std::int32_t number = 0) : Event(kName), number_(number) {}
  std::int32_t GetNumber() const { return number_; }

 private:
  std::int32_t number_;
};

}  // namespace veltrix::kelvo::daemon
