#pragma once

#include <memory>
#include <string>

namespace veltrix::system {

// The sink of the programs' trace lines. The process-wide logger discards
// them unless a real one is installed (kelvod -v). Log is thread-safe.
class DebugLogger {
 public:
  virtual ~DebugLogger() = default;
  virtual void Log(const std::string& text) = 0;

  static DebugLogger& Instance();
  // Replaces the process-wide logger. Call early on the main thread; the
  // replaced logger is kept alive so that a racing Log stays safe.
  static void Install(std::unique_ptr<DebugLogger> logger);
};

}  // namespace veltrix::system
