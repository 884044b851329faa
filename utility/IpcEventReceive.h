/*
 * Carries a received message's text under the fixed name kName, so a handler bound with the
 * default-made prototype gets every message.
 */
#pragma once

#include "utility/IpcEvent.h"

namespace veltrix::utility {

// A received message.
class IpcEventReceive : public IpcEvent {
 public:
  static constexpr const char* kName = "IpcEventReceive";
  explicit IpcEventReceive(std::string text = {}) : IpcEvent(kName, std::move(text)) {}
};

}  // namespace veltrix::utility
