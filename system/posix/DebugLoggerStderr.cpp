/*
 * Builds each log line as a prefix, the text and a newline, then hands the whole line to a single
 * write on descriptor 2.
 */
#include "system/posix/DebugLoggerStderr.h"

#include <sys/time.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>

#include "system/posix/Syscall.h"

namespace veltrix::system::posix {

// JOURNAL_STREAM is set when standard error goes to the journal; the clock time is added only when
// it is absent.
DebugLoggerStderr::DebugLoggerStderr() : stamp_time_(std::getenv("JOURNAL_STREAM") == nullptr) {}

void DebugLoggerStderr::Log(const std::string& text) {
  char prefix[64];
  int length;
  if (stamp_time_) {
    timeval now{};
    gettimeofday(&now, nullptr);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    // Example: "14:03:07.042 [1234] ", where the milliseconds come from the microsecond field
    // divided by 1000.
    length = std::snprintf(prefix, sizeof prefix, "%02d:%02d:%02d.%03ld [%d] ", local.tm_hour, local.tm_min,
                           local.tm_sec, static_cast<long>(now.tv_usec / 1000), static_cast<int>(sys::GetThreadId()));
  } else {
    length = std::snprintf(prefix, sizeof prefix, "[%d] ", static_cast<int>(sys::GetThreadId()));
  }
  std::string line(prefix, static_cast<std::size_t>(length));
  line += text;
  line += '\n';
  sys::Write(2, line.data(), line.size());
}

}  // namespace veltrix::system::posix
