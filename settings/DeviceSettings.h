#pragma once

#include <string>
#include <vector>

namespace veltrix::kelvo::daemon {

// How the daemon searches for and polls the UPS, from device.xml. The
// programs never write it.
//
// Not thread-safe: load it on one thread, then share copies or const
// references.
class DeviceSettings {
 public:
  static constexpr char kFileName[] = "device.xml";
  // Ten minutes.
  static constexpr int kMaximumRate = 600000;
  static constexpr int kMaximumBrokenSensitive = 1000;

  // Reads device.xml from the data folder.
  bool Load();
  // Reads device.xml from a folder (ending in "/" or naming an existing
  // folder) or the file at a full path; the last occurrence of a field wins.
  // A rate or broken_sensitive below 1 keeps the value from before; one
  // above kMaximumRate (kMaximumBrokenSensitive) is taken as that. False
  // when the file is missing or not well-formed; the fields are then
  // untouched.
  bool Load(const std::string& folder_or_path);

  // Period of the device monitor, milliseconds.
  int polling_rate = 1000;
  // Delay before the next connection attempt, milliseconds.
  int retry_rate = 1000;
  // Failed attempts after which the UPS counts as lost.
  int broken_sensitive = 1;
  // The only port the device search may use; empty: any. Holds the first
  // word of the element's text only.
  std::string allowed_port;
  // The maker's USB vendor ID when the file names another one (hexadecimal,
  // with or without "0x"); -1: not set, the built-in value applies.
  int vendor_id = -1;
  // A folder of virtual devices to list beside the USB ones; empty: none.
  std::string virtual_devices;
  // Serial ports to try beside the ones the system lists ("serial_ports":
  // absolute paths separated by blanks or ";", or one per child element).
  std::vector<std::string> serial_ports;
  // Whether HID UPSs of other makers are served ("generic_hid"; default yes).
  bool generic_hid = true;
  // Quirks of generic HID UPSs beyond the built-in table ("generic_quirk"
  // elements): a vendor ID, a product ID (-1: every product of the vendor)
  // and the quirk names as written (blank-separated).
  struct GenericQuirk {
    int vendor_id = -1;
    int product_id = -1;
    std::string flags;
  };
  std::vector<GenericQuirk> generic_quirks;
  // Model rules of v2e serial UPSs beyond the built-in ones ("v2e_rule"
  // elements): the model names (one "model" element each), the newest
  // firmware the rule holds for (empty: every firmware) and the flag names
  // as written (blank-separated).
  struct V2eRule {
    std::vector<std::string> models;
    std::string max_firmware;
    std::string flags;
  };
  std::vector<V2eRule> v2e_rules;
  // The group whose members may change the service when polkit is not
  // there to ask (root always may). Holds the first word of the text.
  std::string admin_group = "ambervale";
};

}  // namespace veltrix::kelvo::daemon
