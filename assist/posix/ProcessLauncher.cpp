/*
 * Implements Start and Run on the spawn and reap wrappers. Start only reports whether the child
 * was created, while Run polls the child until it ends or a deadline taken from the boot-time
 * clock passes.
 */
#include "assist/posix/ProcessLauncher.h"

#include <signal.h>

#include "system/posix/Syscall.h"

namespace veltrix::kelvo::assist::posix {

namespace sys = system::posix::sys;

bool ProcessLauncher::Start(const std::vector<std::string>& argv, const std::string& working_directory,
                            bool detached) {
  if (argv.empty()) return false;
  sys::SpawnOptions options;
  options.working_directory = working_directory;
  options.new_session = detached;
  return sys::Spawn(argv, options).ok();
}

int ProcessLauncher::Run(const std::vector<std::string>& argv, int timeout_ms) {
  if (argv.empty()) return -1;
  auto pid = sys::Spawn(argv, sys::SpawnOptions{});
  if (!pid.ok()) return -1;
  const std::uint64_t deadline = sys::BootTimeMilliseconds() + static_cast<std::uint64_t>(timeout_ms);
  for (;;) {
    auto status = sys::ReapChild(pid.value);
    if (!status.ok()) return -1;
    if (status.value.ended) return status.value.exit_code;
    if (sys::BootTimeMilliseconds() >= deadline) {
      sys::Kill(pid.value, SIGKILL);
      // After SIGKILL the child is reaped for up to 100 polls so it does not stay a zombie; the
      // result is -1 either way.
      for (int i = 0; i < 100; ++i) {
        auto last = sys::ReapChild(pid.value);
        if (!last.ok() || last.value.ended) break;
        sys::SleepFor(10000);
      }
      return -1;
    }
    sys::SleepFor(10000);
  }
}

}  // namespace veltrix::kelvo::assist::posix
