#pragma once

#include <string>

namespace veltrix::system {

// A child process. Not thread-safe.
class Process {
 public:
  // Start flags.
  static constexpr unsigned kInheritStdHandles = 0x08;
  // A new session with no controlling terminal; standard streams on /dev/null.
  static constexpr unsigned kDetached = 0x10;
  // Poll results.
  static constexpr int kEnded = 1;
  static constexpr int kRunning = 0;
  static constexpr int kPollFailed = 2;
  // Priority classes.
  static constexpr int kPriorityNormal = 0;
  static constexpr int kPriorityIdle = 1;
  static constexpr int kPriorityBelowNormal = 2;
  static constexpr int kPriorityAboveNormal = 3;
  static constexpr int kPriorityHigh = 4;
  static constexpr int kPriorityRealTime = 5;

  virtual ~Process() = default;
  // Builds the command line (see CommandLine), splits it into words and runs
  // the first word with the rest as its arguments.
  virtual bool Start(const std::string& command, const std::string& arguments,
                     const std::string& working_directory, unsigned flags) = 0;
  // Ends the process at once (SIGKILL) and waits for it.
  virtual bool Terminate() = 0;
  // Asks the process to end (SIGTERM), so that it can stop its work and
  // clean up; returns at once. False when it has ended already or may not
  // be signalled.
  virtual bool AskToEnd() = 0;
  // True when the process has ended within `milliseconds` (-1: no limit).
  virtual bool Wait(int milliseconds) = 0;
  virtual int Poll() = 0;
  virtual int GetPriority() const = 0;
  virtual bool SetPriority(int priority_class) = 0;
  virtual int GetProcessId() const = 0;
  // Exit status once ended; -1 before, and for a process ended by a signal.
  virtual int GetExitCode() const = 0;
};

}  // namespace veltrix::system
