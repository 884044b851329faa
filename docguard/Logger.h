#pragma once

#include <string>

namespace veltrix::docguard {

// docguard's optional log file: one line per message, the file opened and
// closed for each so that nothing is lost when the run is cut short. Main
// thread only.
class Logger {
 public:
  Logger() = default;
  Logger(bool enabled, std::string path, int level) : enabled_(enabled), path_(std::move(path)), level_(level) {}

  // Deletes the old file when logging is on.
  void Reset();
  // Writes `message` when logging is on and `level` is at most the log level.
  void Write(int level, const std::string& message);

 private:
  bool enabled_ = false;
  std::string path_;
  int level_ = 1;
};

}  // namespace veltrix::docguard
