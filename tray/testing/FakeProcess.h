#pragma once

#include <memory>
#include <string>
#include <vector>

#include "system/Process.h"

namespace veltrix::kelvo::tray {

// Test support: a child process that never runs. Each start is written
// down in the shared log; the shared flag says whether it still runs and
// the shared exit code what it ended with. A request to end is written
// down ("ask <program>", "kill <program>") and leaves the process running
// until the test ends it.
class FakeProcess : public system::Process {
 public:
  struct Log {
    std::vector<std::string> starts;  // "<program> <arguments> [<folder>]"
    std::vector<std::string> ends;    // "ask <program>" for AskToEnd, "kill <program>" for Terminate
    bool running = true;
    bool refuse = false;
    int exit_code = 0;
  };
  explicit FakeProcess(std::shared_ptr<Log> log) : log_(std::move(log)) {}

  bool Start(const std::string& command, const std::string& arguments, const std::string& working_directory,
             unsigned) override {
    if (log_->refuse) return false;
    command_ = command;
    log_->starts.push_back(command + " " + arguments + " [" + working_directory + "]");
    return true;
  }
  bool Terminate() override {
    log_->ends.push_back("kill " + command_);
    log_->running = false;
    log_->exit_code = -1;
    return true;
  }
  bool AskToEnd() override {
    if (!log_->running) return false;
    log_->ends.push_back("ask " + command_);
    return true;
  }
  bool Wait(int) override { return !log_->running; }
  int Poll() override { return log_->running ? kRunning : kEnded; }
  int GetPriority() const override { return kPriorityNormal; }
  bool SetPriority(int) override { return true; }
  int GetProcessId() const override { return 4242; }
  int GetExitCode() const override { return log_->running ? -1 : log_->exit_code; }

 private:
  std::shared_ptr<Log> log_;
  std::string command_;
};

}  // namespace veltrix::kelvo::tray
