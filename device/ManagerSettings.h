#pragma once

#include <string>
#include <vector>

namespace veltrix::device {

// What the device manager is told by its owner before it starts: which
// ports it may use and where else to look. A value type.
struct ManagerSettings {
  // Names separated by ";": "HID" admits kind 4, "USB" kinds 1 and 2, a port
  // name that port; empty admits everything.
  std::string allowed_port;
  // The maker's USB vendor ID when another one applies; -1: the built-in
  // value.
  int vendor_id = -1;
  // A folder of virtual devices to list beside the USB ones; empty: the one
  // the manager was made with.
  std::string virtual_devices;
  // Serial ports to try beside the ones the system lists (absolute paths).
  std::vector<std::string> serial_ports;
  // Whether HID UPSs of other makers are listed.
  bool generic_hid = true;
};

}  // namespace veltrix::device
