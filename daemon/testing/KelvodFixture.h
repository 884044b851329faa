#pragma once

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "settings/testing/TestFolder.h"
#include "system/System.h"

namespace veltrix::kelvo::daemon {

// Test support: the virtual UPS running as its own process in a private
// folder, and kelvod started against it with the settings files the test
// wrote, in the test folder's data folder and IPC namespace, with the
// recording power backend. kelvod's trace goes to trace.txt. One test thread.
class KelvodFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    devices_ = folder_.Path("devices");
    control_ = folder_.Path("control");
    setenv("AMBERVALE_VIRTUAL_DEVICES", devices_.c_str(), 1);
    // The machine's own ports and HID nodes stay out of the search: the
    // serial probes would write to a real port.
    setenv("AMBERVALE_SYSFS_ROOT", folder_.Path("sys").c_str(), 1);
    simulator_ = system::System::Instance().CreateProcess();
    ASSERT_TRUE(simulator_->Start(UPSSIM_PATH,
                                  "--dir " + devices_ + " --control " + control_ + " --quiet" + simulator_options_ +
                                      SimulatorOptions(),
                                  "", system::Process::kDetached));
    ASSERT_TRUE(WaitUntil([&] { return access(control_.c_str(), F_OK) == 0; }));
  }
  // More options for upssim (each after a blank), e.g. " --speed 5".
  virtual std::string SimulatorOptions() const { return ""; }
  // Starts kelvod with the settings files written so far; its trace goes to
  // trace.txt (appended, so that restarts keep the earlier lines).
  void StartDaemon() {
    daemon_ = system::System::Instance().CreateProcess();
    std::string command = std::string("exec ") + KELVOD_PATH + " -v 2>>" + folder_.Path("trace.txt");
    ASSERT_TRUE(daemon_->Start("/bin/sh", "-c \"" + command + "\"", "", system::Process::kDetached));
  }
  void StopDaemon(int signal) {
    if (!daemon_) return;
    kill(daemon_->GetProcessId(), signal);
    daemon_->Wait(10000);
    daemon_.reset();
  }
  void TearDown() override {
    StopDaemon(SIGTERM);
    if (simulator_) simulator_->Terminate();
    unsetenv("AMBERVALE_VIRTUAL_DEVICES");
    unsetenv("AMBERVALE_SYSFS_ROOT");
    unsetenv("AMBERVALE_POWER_HIBERNATE");
    unsetenv("AMBERVALE_POWER_OFF");
    unsetenv("AMBERVALE_POWER_SLEEP_SECONDS");
  }

  static bool WaitUntil(const std::function<bool()>& condition, int ms = 10000) {
    for (int waited = 0; waited < ms; waited += 10) {
      if (condition()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return condition();
  }
  std::string Trace() const { return folder_.Read("trace.txt"); }
  int Count(const std::string& text) const {
    std::string trace = Trace();
    int count = 0;
    for (auto at = trace.find(text); at != std::string::npos; at = trace.find(text, at + 1)) ++count;
    return count;
  }
  bool TraceHas(const std::string& text, int times = 1) const {
    return WaitUntil([&] { return Count(text) >= times; });
  }
  // Sends one command to the simulator's control socket; true on "ok".
  bool Control(const std::string& command) const { return Query(command).rfind("ok", 0) == 0; }
  // The same; the whole reply.
  std::string Query(const std::string& command) const {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, control_.c_str(), sizeof(address.sun_path) - 1);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      close(fd);
      return "";
    }
    std::string line = command + "\n";
    std::string reply;
    if (write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size())) {
      char buffer[1024];
      // The reply ends with its "ok" or "error" line.
      while (reply.find("ok\n") == std::string::npos && reply.find("error") == std::string::npos) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        reply.append(buffer, static_cast<std::size_t>(n));
      }
    }
    close(fd);
    return reply;
  }
  // Runs kelvoctl with `arguments` (each passed as one word); its exit
  // status and what it printed on both streams.
  struct Run {
    int status = -1;
    std::string output;
  };
  static Run Kelvoctl(const std::vector<std::string>& arguments) {
    std::string command = KELVOCTL_PATH;
    for (const std::string& argument : arguments) {
      std::string quoted = "'";
      for (char c : argument) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
      command += " " + quoted + "'";
    }
    Run run;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return run;
    char buffer[4096];
    for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) run.output.append(buffer, n);
    const int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
  }
  // Short outage times: preserve 3 s, warning 1 s (+3), hold 5 s, UPS
  // output off 4 s after the command (30 s before a power-off).
  void WriteQuickOutageSettings() const {
    folder_.Write("configuration.xml",
                  "<configuration><runtime><type>preserve</type><preserve>3</preserve></runtime></configuration>");
    folder_.Write("shutdown.xml",
                  "<shutdown><power_outage><warning_sustained>1</warning_sustained></power_outage>"
                  "<hibernate><off><delay>4</delay></off></hibernate><shutdown><off><delay>30</delay></off></shutdown>"
                  "<external_command><enable>no</enable></external_command></shutdown>");
  }
  // The simulator's status line has "output=on" or "output=off".
  bool OutputIsOn() const { return Query("status").find(" output=on ") != std::string::npos; }
  std::vector<std::string> PowerActions() const {
    std::vector<std::string> actions;
    std::istringstream in(folder_.Read("power-actions.log"));
    for (std::string line; std::getline(in, line);) actions.push_back(line.substr(line.find(' ') + 1));
    return actions;
  }

  TestFolder folder_;
  std::string devices_, control_;
  // More upssim options (" --face v2e"), set before SetUp.
  std::string simulator_options_;
  std::unique_ptr<system::Process> simulator_, daemon_;
};

}  // namespace veltrix::kelvo::daemon
