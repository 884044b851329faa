#pragma once

#include <sys/types.h>

#include "system/Process.h"

namespace veltrix::system::posix {

// A child started with posix_spawn and watched through a pidfd. Dropping the
// object does not end the child. Not thread-safe.
class ProcessImp final : public Process {
 public:
  ~ProcessImp() override;

  bool Start(const std::string& command, const std::string& arguments, const std::string& working_directory,
             unsigned flags) override;
  bool Terminate() override;
  bool AskToEnd() override;
  bool Wait(int milliseconds) override;
  int Poll() override;
  int GetPriority() const override;
  bool SetPriority(int priority_class) override;
  int GetProcessId() const override { return static_cast<int>(pid_); }
  int GetExitCode() const override { return exit_code_; }

 private:
  void Release();

  pid_t pid_ = 0;
  int pidfd_ = -1;
  bool ended_ = false;
  int exit_code_ = -1;
};

}  // namespace veltrix::system::posix
