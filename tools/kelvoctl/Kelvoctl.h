#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace veltrix::kelvo::ctl {

// The kelvoctl program: parses the command line, asks the service and prints
// the answer. Exit status 0 on an answer (for a setting or action: once it
// took effect), 1 when the service does not answer in time (or answers
// something unreadable), 2 on a usage error, 3 when the service refused or
// ignored a setting or action.
// Main thread only (it owns the process's client name while it runs).
class Kelvoctl {
 public:
  static constexpr int kAnswered = 0;
  static constexpr int kNoAnswer = 1;
  static constexpr int kUsage = 2;
  static constexpr int kNotTaken = 3;
  // The service holds requests for up to 3 s while it reconnects to the UPS
  // (or finishes starting); the wait covers that with room to spare.
  static constexpr int kReplyTimeoutMs = 5000;
  static constexpr int kWatchIntervalMs = 1000;

  // `args` excludes the program name. `reply_timeout_ms`: how long to wait
  // for each answer.
  static int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                 int reply_timeout_ms = kReplyTimeoutMs);
};

}  // namespace veltrix::kelvo::ctl
