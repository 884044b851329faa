#pragma once

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "system/Process.h"
#include "system/System.h"

namespace veltrix::bench {

// The virtual UPS in another process, showing one serial face (upssim
// --face FACE) on the virtual serial port ups.tty of a folder of its own.
// Waits until the port is there. Benchmark thread only.
class SerialSimulator {
 public:
  explicit SerialSimulator(const std::string& face)
      : folder_(std::filesystem::temp_directory_path() / ("serial-bench-" + std::to_string(getpid()))) {
    std::filesystem::create_directories(folder_);
    process_ = system::System::Instance().CreateProcess();
    process_->Start(UPSSIM_PROGRAM, "--dir " + folder_.string() + " --face " + face + " --quiet", "",
                    system::Process::kDetached);
    while (!std::filesystem::exists(Port())) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ~SerialSimulator() {
    process_->Terminate();
    std::filesystem::remove_all(folder_);
  }
  std::string Port() const { return (folder_ / "ups.tty").string(); }

 private:
  std::filesystem::path folder_;
  std::unique_ptr<system::Process> process_;
};

}  // namespace veltrix::bench
