#pragma once

#include <sys/socket.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "hid/descriptor/ReportDescriptor.h"
#include "hid/raw/VirtualDeviceProtocol.h"
#include "hid/descriptor/testdata/UpsPowerDeviceDescriptor.h"
#include "system/posix/Syscall.h"
#include "upssim/DeviceFault.h"
#include "upssim/DeviceProtocol.h"
#include "upssim/ModelDevice.h"
#include "upssim/UpsModel.h"

namespace veltrix::upssim::testing {

// The virtual UPS served from a thread of the test process, so that a test
// can drive the HID stack against the real model and inspect the model
// directly. The socket is `folder/ups.hid`. The model is shared with the
// serving thread: touch it only through WithModel.
class InProcessVirtualUps {
 public:
  explicit InProcessVirtualUps(const std::filesystem::path& folder)
      : InProcessVirtualUps(folder, hid::HidAttributes{0x2E6A, 0x0501, 0x0100},
                            std::vector<std::uint8_t>(std::begin(hid::kUpsPowerDeviceDescriptor),
                                                      std::end(hid::kUpsPowerDeviceDescriptor))) {}
  // The model behind another layout and identity; `volts_in_tenths` as
  // ModelDevice. The descriptor must parse.
  InProcessVirtualUps(const std::filesystem::path& folder, hid::HidAttributes identity,
                      std::vector<std::uint8_t> descriptor, bool volts_in_tenths = false)
      : path_((folder / "ups.hid").string()),
        device_(model_, identity, descriptor, *hid::ReportDescriptor::Parse(descriptor, nullptr), volts_in_tenths) {
    namespace sys = system::posix::sys;
    listener_ = sys::ListenLocal(path_, SOCK_SEQPACKET | SOCK_NONBLOCK, 8).value;
    stop_ = sys::EventFd(0).value;
    thread_ = std::thread([this] { Serve(); });
  }
  ~InProcessVirtualUps() { Unplug(); }

  const std::string& path() const { return path_; }

  // Runs `change` on the model under the serving thread's lock; changed
  // input reports go out on the next tick.
  void WithModel(const std::function<void(UpsModel&)>& change) {
    std::lock_guard<std::mutex> lock(mutex_);
    change(model_);
  }

  // Makes the device misbehave from now on.
  void SetFault(DeviceFault::Mode mode) {
    std::lock_guard<std::mutex> lock(mutex_);
    fault_ = mode;
  }

  // Closes every connection and the socket, as pulling the cable does.
  void Unplug() {
    namespace sys = system::posix::sys;
    if (!thread_.joinable()) return;
    sys::EventFdSignal(stop_);
    thread_.join();
    for (int fd : connections_) sys::Close(fd);
    sys::Close(listener_);
    sys::Close(stop_);
    sys::Unlink(path_);
  }

 private:
  void Serve() {
    namespace sys = system::posix::sys;
    std::vector<int> interrupts;
    for (;;) {
      std::vector<pollfd> fds{{stop_, POLLIN, 0}, {listener_, POLLIN, 0}};
      for (int fd : connections_) fds.push_back({fd, POLLIN, 0});
      sys::Poll(fds.data(), fds.size(), 20);
      if (fds[0].revents & POLLIN) return;
      if (fds[1].revents & POLLIN) {
        auto client = sys::Accept(listener_, 0);
        if (client.ok()) connections_.push_back(client.value);
      }
      std::lock_guard<std::mutex> lock(mutex_);
      for (std::size_t i = 2; i < fds.size(); ++i) {
        if (!(fds[i].revents & POLLIN)) continue;
        std::uint8_t packet[hid::VirtualDeviceProtocol::kMaxPacket];
        auto got = sys::Receive(fds[i].fd, packet, sizeof packet, 0);
        if (!got.ok() || got.value <= 0) continue;
        if (packet[0] == hid::VirtualDeviceProtocol::kHelloInterrupt && got.value == 1) {
          interrupts.push_back(fds[i].fd);
        } else if (packet[0] != hid::VirtualDeviceProtocol::kHelloControl || got.value != 1) {
          const DeviceFault::Response response = DeviceFault::For(fault_, packet[0]);
          if (response == DeviceFault::Response::kNoReply) continue;
          auto reply = response == DeviceFault::Response::kRefuse
                           ? std::vector<std::uint8_t>{hid::VirtualDeviceProtocol::kRefused}
                           : DeviceProtocol::Answer(device_, packet, static_cast<std::size_t>(got.value));
          sys::Send(fds[i].fd, reply.data(), reply.size(), MSG_DONTWAIT);
        }
      }
      const auto changed = device_.TakeChangedInputReports();
      if (!DeviceFault::SendsInputReports(fault_)) continue;
      for (const auto& report : changed) {
        auto packet = DeviceProtocol::InputReportPacket(report);
        for (int fd : interrupts) sys::Send(fd, packet.data(), packet.size(), MSG_DONTWAIT);
      }
    }
  }

  std::string path_;
  UpsModel model_;
  ModelDevice device_;
  std::mutex mutex_;
  DeviceFault::Mode fault_ = DeviceFault::Mode::kNone;  // under mutex_
  int listener_ = -1;
  int stop_ = -1;
  std::vector<int> connections_;  // serving thread, then the destructor
  std::thread thread_;
};

}  // namespace veltrix::upssim::testing
