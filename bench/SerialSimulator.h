#pragma once

#include <time.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "device/posix/VirtualSerialDeviceImp.h"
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

  // The port opened, or null; the simulator takes a new host only once it
  // has seen the previous one go, so a reopen is tried for a while.
  std::shared_ptr<device::posix::VirtualSerialDeviceImp> Open() const {
    auto device = std::make_shared<device::posix::VirtualSerialDeviceImp>(Port(), "ups.tty");
    for (int attempt = 0; attempt < 100; ++attempt) {
      if (device->Open(device::Device::kRead | device::Device::kWrite, false)) return device;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return nullptr;
  }

 private:
  std::filesystem::path folder_;
  std::unique_ptr<system::Process> process_;
};

// CPU seconds this process has used.
inline double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

}  // namespace veltrix::bench
