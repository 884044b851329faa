#pragma once

#include "utility/Event.h"

namespace veltrix::kelvo::daemon {

// The UPS has told of a change of its values (UpsChangeRelay posts it); the
// power monitor looks at once.
class UpsValuesChangedEvent : public utility::Event {
 public:
  static constexpr const char* kName = "UpsValuesChangedEvent";
  UpsValuesChangedEvent() : Event(kName) {}
};

}  // namespace veltrix::kelvo::daemon
