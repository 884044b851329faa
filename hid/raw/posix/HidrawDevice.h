#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "hid/raw/RawHidDevice.h"

namespace veltrix::hid::posix {

// A HID interface reached through the kernel's hidraw node.
//
// Reports travel with the ID byte first even for a device that does not
// number its reports: the kernel's read() leaves the byte out for such a
// device, so it is put back here. The USB identity's version, the USB
// device's numbers and its hiddev node come from sysfs once at open.
//
// Threads: the report calls and ReadInputReport from the one I/O thread;
// GetAttributes, GetReportDescriptor and GetIndexedString from any thread
// (each is one ioctl on the node, a copy of data fixed at open, or works on
// a descriptor of its own).
class HidrawDevice final : public RawHidDevice {
 public:
  // Where the node's USB device sits, as sysfs tells.
  struct UsbLocation {
    bool found = false;         // a USB device lies above the HID device
    std::uint16_t version = 0;  // its bcdDevice
    int bus = 0;                // busnum
    int address = 0;            // devnum
    std::string hiddev;         // "hiddevN" of the same USB interface, or empty
  };

  static constexpr const char* kSysfsRoot = "/sys";

  // Opens the node read-write and non-blocking; null when it cannot be
  // opened or does not answer the hidraw requests. `sysfs_root` replaces
  // "/sys" for tests.
  static std::unique_ptr<HidrawDevice> Open(const std::string& path, const std::string& sysfs_root = kSysfsRoot);

  // Finds the USB device and interface above /class/hidraw/<node_name> in the
  // sysfs tree at `sysfs_root`, never leaving that tree.
  static UsbLocation LocateUsb(const std::string& sysfs_root, const std::string& node_name);
  // Whether a report descriptor contains a Report ID item, i.e. the device
  // numbers its reports. Scans the item headers only.
  static bool UsesReportIds(const std::vector<std::uint8_t>& descriptor);
  // The text of a USB string descriptor (bLength, bDescriptorType 3,
  // UTF-16LE) as UTF-8; empty when it is not one. Ends at a NUL character.
  static std::string StringDescriptorToUtf8(const std::uint8_t* descriptor, std::size_t size);

  ~HidrawDevice() override;
  HidrawDevice(const HidrawDevice&) = delete;
  HidrawDevice& operator=(const HidrawDevice&) = delete;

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
  HidrawDevice(int fd, std::vector<std::uint8_t> descriptor, UsbLocation usb);

  // The status for a failed call: removal when the error or the node's poll
  // state says the device is gone (and from then on), else a plain failure.
  HidStatus Failure(int error);
  std::string StringFromHiddev(int index) const;
  std::string StringFromUsbfs(int index) const;

  const int fd_;
  const std::vector<std::uint8_t> descriptor_;
  const bool numbered_;
  const UsbLocation usb_;
  std::atomic<bool> removed_{false};
};

}  // namespace veltrix::hid::posix
