#pragma once

#include "system/DebugLogger.h"

namespace veltrix::system {

// Discards every line.
class DebugLoggerTrivial : public DebugLogger {
 public:
  void Log(const std::string&) override {}
};

}  // namespace veltrix::system
