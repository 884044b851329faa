#pragma once

#include "system/DebugLogger.h"

namespace veltrix::system::posix {

// Writes each line to standard error, one write per line, with the time and
// the thread id. Under systemd standard error is the journal, which stamps
// lines itself, so the time is left out there. Thread-safe.
class DebugLoggerStderr : public DebugLogger {
 public:
  DebugLoggerStderr();
  void Log(const std::string& text) override;

 private:
  bool stamp_time_;
};

}  // namespace veltrix::system::posix
