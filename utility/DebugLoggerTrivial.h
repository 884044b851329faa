#pragma once

#include "utility/DebugLogger.h"

namespace veltrix::utility {

// Discards every line.
class DebugLoggerTrivial : public DebugLogger {
 public:
  void Log(const std::string&) override {}
};

}  // namespace veltrix::utility
