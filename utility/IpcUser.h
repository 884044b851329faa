#pragma once

#include <string>

#include "utility/Target.h"

namespace veltrix::utility {

// The owner of an Ipc transport.
class IpcUser {
 public:
  virtual ~IpcUser() = default;
  // Called on the sending thread before every send.
  virtual void OnIpcSend(const std::string& /*text*/, const Target& /*target*/) {}
  // Called on the receiver thread for every accepted message; must not block
  // (owners post an event to their own queue).
  virtual void OnIpcReceive(const std::string& text, const Target& target) = 0;
};

}  // namespace veltrix::utility
