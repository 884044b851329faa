#pragma once

#include "utility/Event.h"

namespace veltrix::kelvo::daemon {

// The service's first event: reads its settings and starts its work.
class AppInitEvent : public utility::Event {
 public:
  static constexpr const char* kName = "AppInitEvent";
  AppInitEvent() : Event(kName) {}
};

}  // namespace veltrix::kelvo::daemon
