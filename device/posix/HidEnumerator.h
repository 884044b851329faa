#pragma once

#include <cstdint>
#include <string>

#include "device/DeviceKind.h"
#include "device/EnumerateCallback.h"

namespace veltrix::device::posix {

// Lists the HID interfaces through which a UPS of the maker may be reached:
// the hidraw nodes under <sysfs>/class/hidraw, then the virtual devices
// ("*.hid" sockets) in the virtual-devices folder, each in natural name
// order. A hidraw node's identity comes from its HID device's uevent
// (HID_ID=0003:0000VVVV:0000PPPP) and the revision from the USB device's
// bcdDevice; its name is the USB device's product string. A virtual
// device's identity and name come from the device itself. Interfaces of
// other makers and products are listed as generic HID Power Devices (kind 5)
// when GenericHid is on and their report descriptor (sysfs
// report_descriptor, or the virtual device's) has a top-level UPS or
// PowerSupply collection; others, and those without a readable identity,
// are skipped.
//
// Threads: Enumerate may run on several threads at once.
class HidEnumerator {
 public:
  // `virtual_folder` empty: no virtual devices.
  HidEnumerator(std::string sysfs_root, std::string dev_root, std::string virtual_folder);

  // Hands each interface to `callback` until it answers false. False when a
  // listing failed (a missing folder lists nothing and does not fail).
  bool Enumerate(EnumerateCallback& callback) const;

  // The kind of a HID interface with this identity; kNone for one that
  // carries no UPS of the maker.
  static DeviceKind Classify(std::uint16_t vendor, std::uint16_t product, std::uint16_t revision);

 private:
  bool EnumerateHidraw(EnumerateCallback& callback, bool& stopped) const;
  bool EnumerateVirtual(EnumerateCallback& callback) const;

  const std::string sysfs_root_;
  const std::string dev_root_;
  const std::string virtual_folder_;
};

}  // namespace veltrix::device::posix
