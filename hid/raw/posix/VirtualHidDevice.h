#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "hid/raw/RawHidDevice.h"
#include "system/Mutex.h"

namespace veltrix::hid::posix {

// The client of a virtual HID device's socket (see VirtualDeviceProtocol):
// one control connection for requests and replies, one interrupt connection
// on which input reports arrive.
//
// Every request waits a bounded time for its reply; a request that timed out
// fails, and the control connection is replaced before the next request, so
// a late reply is never taken for the answer to another request. A closed
// connection means the device was unplugged: from then on every call answers
// kRemoved.
//
// Only a peer running as root, as this process's user, or as the owner of
// the socket's folder is accepted.
//
// Threads: GetInputDescriptor and ReadInputReport from the one I/O thread;
// the control requests from any thread, serialised by a lock.
class VirtualHidDevice final : public RawHidDevice {
 public:
  static constexpr int kDefaultReplyTimeoutMs = 2000;

  // Connects both connections; null when the socket does not answer.
  static std::unique_ptr<VirtualHidDevice> Open(const std::string& path,
                                                int reply_timeout_ms = kDefaultReplyTimeoutMs);
  // Asks the device at `path` for its identity and product name over a
  // connection of its own, without opening it. False when it does not
  // answer.
  static bool ReadInfo(const std::string& path, HidAttributes& attributes, std::string& product);

  ~VirtualHidDevice() override;
  VirtualHidDevice(const VirtualHidDevice&) = delete;
  VirtualHidDevice& operator=(const VirtualHidDevice&) = delete;

  HidStatus GetAttributes(HidAttributes& attributes) override;
  HidStatus GetReportDescriptor(std::vector<std::uint8_t>& descriptor) override;
  HidStatus GetFeatureReport(std::uint8_t* buffer, std::size_t size, std::size_t& received) override;
  HidStatus SetFeatureReport(const std::uint8_t* buffer, std::size_t size) override;
  HidStatus GetInputReport(std::uint8_t* buffer, std::size_t size, std::size_t& received) override;
  HidStatus WriteOutputReport(const std::uint8_t* buffer, std::size_t size) override;
  int GetInputDescriptor() const override;
  HidStatus ReadInputReport(std::uint8_t* buffer, std::size_t size, std::size_t& received) override;
  std::string GetIndexedString(int index) override;

 private:
  VirtualHidDevice(std::string path, int control, int interrupt, int reply_timeout_ms);

  // Sends `request` on the control connection and leaves the reply's bytes
  // after the status byte in `payload`. kFailed for a refusal, a timeout or
  // a malformed reply.
  HidStatus Transact(const std::vector<std::uint8_t>& request, std::vector<std::uint8_t>& payload);
  // Asks for a report by ID (GET_FEATURE or GET_INPUT) into the buffer.
  HidStatus GetReport(std::uint8_t command, std::uint8_t* buffer, std::size_t size, std::size_t& received);
  // Sends a report whose request is [command][report bytes].
  HidStatus PutReport(std::uint8_t command, const std::uint8_t* buffer, std::size_t size);
  HidStatus MarkRemoved();

  const std::string path_;
  const int interrupt_;
  const int reply_timeout_ms_;
  std::unique_ptr<system::Mutex> lock_;
  int control_;  // under lock_; -1 after a timeout until the next request
  std::atomic<bool> removed_{false};
  std::vector<std::uint8_t> input_;  // I/O thread only
};

}  // namespace veltrix::hid::posix
