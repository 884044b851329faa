#pragma once

#include <memory>
#include <string>
#include <vector>

#include "system/Process.h"

namespace veltrix::kelvo::tray {

// Test support: a child process that never runs. Each start is written
// down in the shared log; the shared flag says whether it still runs.
class FakeProcess : public system::Process {
 public:
  struct Log {
    std::vector<std::string> starts;  // "<program> <arguments> [<folder>]"
    bool running = true;
    bool refuse = false;
  };
  explicit FakeProcess(std::shared_ptr<Log> log) : log_(std::move(log)) {}

  bool Start(const std::string& command, const std::string& arguments, const std::string& working_directory,
             unsigned) override {
    if (log_->refuse) return false;
    log_->starts.push_back(command + " " + arguments + " [" + working_directory + "]");
    return true;
  }
  bool Terminate() override { return true; }
  bool Wait(int) override { return !log_->running; }
  int Poll() override { return log_->running ? kRunning : kEnded; }
  int GetPriority() const override { return kPriorityNormal; }
  bool SetPriority(int) override { return true; }
  int GetProcessId() const override { return 4242; }
  int GetExitCode() const override { return 0; }

 private:
  std::shared_ptr<Log> log_;
};

}  // namespace veltrix::kelvo::tray
