#pragma once

#include "utility/IpcEvent.h"

namespace veltrix::utility {

// A message that the owner's queue thread is to send.
class IpcEventSend : public IpcEvent {
 public:
  static constexpr const char* kName = "IpcEventSend";
  explicit IpcEventSend(std::string text = {}) : IpcEvent(kName, std::move(text)) {}
};

}  // namespace veltrix::utility
