#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "hid/raw/HidAttributes.h"
#include "hid/raw/HidStatus.h"

namespace veltrix::hid {

// One opened HID interface at the level of whole reports. Report buffers
// always start with the report ID byte (0 when the device does not number
// its reports), followed by the report's data.
//
// Implementations: a hidraw node, and the socket of a virtual device.
// Threads: one thread does the I/O (the HID operator's worker); the
// attribute, descriptor and string queries may come from another thread and
// are serialised inside.
class RawHidDevice {
 public:
  // Opens `path`: a hidraw node ("/dev/hidrawN") or a virtual device's
  // socket (any other path). Null when it cannot be opened.
  static std::unique_ptr<RawHidDevice> Open(const std::string& path);

  virtual ~RawHidDevice() = default;
  virtual HidStatus GetAttributes(HidAttributes& attributes) = 0;
  virtual HidStatus GetReportDescriptor(std::vector<std::uint8_t>& descriptor) = 0;
  // buffer[0] holds the wanted report ID; `size` is the whole buffer. On
  // success `received` is the number of bytes filled, ID byte included.
  virtual HidStatus GetFeatureReport(std::uint8_t* buffer, std::size_t size, std::size_t& received) = 0;
  virtual HidStatus SetFeatureReport(const std::uint8_t* buffer, std::size_t size) = 0;
  virtual HidStatus GetInputReport(std::uint8_t* buffer, std::size_t size, std::size_t& received) = 0;
  virtual HidStatus WriteOutputReport(const std::uint8_t* buffer, std::size_t size) = 0;
  // A descriptor that becomes readable when an input report has arrived or
  // the device is gone; for poll(2) together with other descriptors.
  virtual int GetInputDescriptor() const = 0;
  // Takes one arrived input report without waiting; kOk with received 0
  // when none is waiting.
  virtual HidStatus ReadInputReport(std::uint8_t* buffer, std::size_t size, std::size_t& received) = 0;
  // The device's string with the given index, UTF-8; empty when it has none.
  virtual std::string GetIndexedString(int index) = 0;
};

}  // namespace veltrix::hid
