#pragma once

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "bench/LatestReplyClient.h"
#include "system/System.h"
#include "utility/posix/IpcImp.h"

namespace veltrix::bench {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Benchmark support: upssim and kelvod, started once for all benchmarks of a
// program and ended (with their folder) when this object goes; the recording
// power backend, a data folder, IPC namespace and virtual-device folder of
// their own. `name` tells the folders of several programs apart. One thread.
class KelvodStack {
 public:
  explicit KelvodStack(const std::string& name = "kelvod-rtt")
      : folder_(fs::temp_directory_path() / (name + "-" + std::to_string(getpid()))) {
    fs::create_directories(folder_ / "devices");
    unsetenv("AMBERVALE_POWER");  // the recording backend
    setenv("AMBERVALE_DATA_DIR", (folder_.string() + "/").c_str(), 1);
    setenv("AMBERVALE_IPC_NAMESPACE", (name + "-" + std::to_string(getpid())).c_str(), 1);
    setenv("AMBERVALE_VIRTUAL_DEVICES", (folder_ / "devices").c_str(), 1);
    simulator_ = system::System::Instance().CreateProcess();
    started_ = simulator_->Start(UPSSIM_PROGRAM, "--dir " + (folder_ / "devices").string() + " --quiet", "",
                                 system::Process::kDetached);
    daemon_ = system::System::Instance().CreateProcess();
    started_ = daemon_->Start(KELVOD_PROGRAM, "", "", system::Process::kDetached) && started_;
  }
  ~KelvodStack() {
    // An orderly end first, so that kelvod closes what it holds. Only a real
    // child is signalled: kill() with 0 or -1 would reach far more.
    if (daemon_->GetProcessId() > 0 && daemon_->Poll() == system::Process::kRunning) {
      kill(daemon_->GetProcessId(), SIGTERM);
      if (!daemon_->Wait(10000)) daemon_->Terminate();
    }
    simulator_->Terminate();
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }
  // Polls the status until kelvod reports a connected UPS; the last reply
  // goes to `reply`.
  bool WaitConnected(std::string& reply, const char* request = "<poll><current_status/><shutdown/></poll>") {
    if (!started_) return false;
    LatestReplyClient client;
    utility::posix::IpcImp ipc(&client, false);
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (Clock::now() < deadline) {
      if (ipc.SendToPeer(request) && client.WaitReply(200)) {
        reply = client.Last();
        if (reply.find("<comm_lost>no</comm_lost>") != std::string::npos) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }
  const fs::path& Folder() const { return folder_; }
  // CPU time that all of kelvod's threads have used so far, in microseconds
  // (schedstat's first field: nanoseconds on a CPU).
  double DaemonCpuMicroseconds() const {
    double total_ns = 0;
    std::error_code error;
    for (const auto& task :
         fs::directory_iterator("/proc/" + std::to_string(daemon_->GetProcessId()) + "/task", error)) {
      std::ifstream schedstat(task.path() / "schedstat");
      long long on_cpu_ns = 0;
      schedstat >> on_cpu_ns;
      total_ns += static_cast<double>(on_cpu_ns);
    }
    return total_ns / 1000.0;
  }

 private:
  fs::path folder_;
  std::unique_ptr<system::Process> simulator_, daemon_;
  bool started_ = false;
};

}  // namespace veltrix::bench
