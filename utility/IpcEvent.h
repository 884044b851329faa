#pragma once

#include <string>

#include "utility/Event.h"

namespace veltrix::utility {

// An event carrying one message's text.
class IpcEvent : public Event {
 public:
  IpcEvent(std::string name, std::string text) : Event(std::move(name)), text_(std::move(text)) {}
  const std::string& GetText() const { return text_; }

 private:
  std::string text_;
};

}  // namespace veltrix::utility
