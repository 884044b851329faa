#pragma once

#include <cstdint>
#include <vector>

#include "utility/Event.h"

namespace veltrix::kelvo::daemon {

// To the service: the answer to the check `id`, one entry per action asked.
class AuthorizationDoneEvent : public utility::Event {
 public:
  static constexpr const char* kName = "AuthorizationDoneEvent";
  AuthorizationDoneEvent() : Event(kName) {}
  AuthorizationDoneEvent(std::uint64_t id, std::vector<bool> allowed) : Event(kName), id(id), allowed(std::move(allowed)) {}

  std::uint64_t id = 0;
  std::vector<bool> allowed;
};

}  // namespace veltrix::kelvo::daemon
