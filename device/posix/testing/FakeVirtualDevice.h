#pragma once

#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "hid/raw/VirtualDeviceProtocol.h"
#include "system/posix/Syscall.h"

namespace veltrix::device::posix::testing {

// A virtual HID device that answers only GET_INFO (identity and product
// string) and refuses every other request. The socket is made under a
// temporary name and then renamed into place, so that it listens before a
// folder watcher can see it. Unplug (or destruction) closes every connection
// and removes the socket. Test support: made and destroyed on one thread; it
// serves on a thread of its own.
class FakeVirtualDevice {
 public:
  FakeVirtualDevice(const std::string& path, std::uint16_t vendor, std::uint16_t product, std::uint16_t version,
                    std::string product_name)
      : path_(path), info_{hid::VirtualDeviceProtocol::kOk} {
    namespace sys = system::posix::sys;
    for (std::uint16_t value : {vendor, product, version}) {
      info_.push_back(static_cast<std::uint8_t>(value & 0xFF));
      info_.push_back(static_cast<std::uint8_t>(value >> 8));
    }
    info_.insert(info_.end(), product_name.begin(), product_name.end());
    const std::string staging = path + ".staging";
    std::filesystem::remove(staging);
    listen_fd_ = sys::ListenLocal(staging, SOCK_SEQPACKET, 8).value;
    stop_fd_ = sys::EventFd(0).value;
    std::filesystem::rename(staging, path);
    server_ = std::thread([this] { Serve(); });
  }
  ~FakeVirtualDevice() { Unplug(); }
  FakeVirtualDevice(const FakeVirtualDevice&) = delete;
  FakeVirtualDevice& operator=(const FakeVirtualDevice&) = delete;

  bool IsListening() const { return listen_fd_ >= 0; }
  int InfoRequests() const { return info_requests_.load(); }

  void Unplug() {
    namespace sys = system::posix::sys;
    if (!server_.joinable()) return;
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
    sys::EventFdSignal(stop_fd_);
    server_.join();
    for (int fd : clients_) sys::Close(fd);
    if (listen_fd_ >= 0) sys::Close(listen_fd_);
    sys::Close(stop_fd_);
  }

 private:
  void Serve() {
    namespace sys = system::posix::sys;
    for (;;) {
      std::vector<pollfd> fds = {{stop_fd_, POLLIN, 0}, {listen_fd_, POLLIN, 0}};
      for (int fd : clients_) fds.push_back({fd, POLLIN, 0});
      if (!sys::Poll(fds.data(), fds.size(), -1).ok() || fds[0].revents != 0) return;
      if (fds[1].revents & POLLIN) {
        auto client = sys::Accept(listen_fd_, 0);
        if (client.ok()) clients_.push_back(client.value);
      }
      for (std::size_t i = 2; i < fds.size(); ++i) {
        if (fds[i].revents == 0) continue;
        std::uint8_t request[hid::VirtualDeviceProtocol::kMaxPacket];
        auto n = sys::Receive(fds[i].fd, request, sizeof request, 0);
        if (!n.ok() || n.value == 0) {
          sys::Close(fds[i].fd);
          std::erase(clients_, fds[i].fd);
          continue;
        }
        if (request[0] == hid::VirtualDeviceProtocol::kHelloControl ||
            request[0] == hid::VirtualDeviceProtocol::kHelloInterrupt)
          continue;
        if (request[0] == hid::VirtualDeviceProtocol::kGetInfo) {
          ++info_requests_;
          sys::Send(fds[i].fd, info_.data(), info_.size(), 0);
        } else {
          const std::uint8_t refused = hid::VirtualDeviceProtocol::kRefused;
          sys::Send(fds[i].fd, &refused, 1, 0);
        }
      }
    }
  }

  const std::string path_;
  std::vector<std::uint8_t> info_;
  int listen_fd_ = -1;
  int stop_fd_ = -1;
  std::vector<int> clients_;  // server thread only, until joined
  std::atomic<int> info_requests_{0};
  std::thread server_;
};

}  // namespace veltrix::device::posix::testing
