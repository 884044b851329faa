#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace veltrix::device::posix::testing {

// A sysfs tree in a temporary folder, laid out as the kernel lays out USB HID
// interfaces and tty ports, with the symbolic links the enumerators follow:
//   class/hidraw/hidrawN -> devices/<usb>/<intf>/<hid>/hidraw/hidrawN
//   .../hidrawN/device   -> ../.. (the HID device, with its uevent)
//   <usb> holds bcdDevice and product.
// Test support; one thread.
class FakeSysfs {
 public:
  FakeSysfs() {
    static int counter = 0;
    root_ = std::filesystem::temp_directory_path() /
            ("fake-sysfs-" + std::to_string(getpid()) + "-" + std::to_string(++counter));
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_ / "class/hidraw");
    std::filesystem::create_directories(root_ / "class/tty");
    std::filesystem::create_directories(root_ / "dev");
  }
  ~FakeSysfs() { std::filesystem::remove_all(root_); }
  FakeSysfs(const FakeSysfs&) = delete;
  FakeSysfs& operator=(const FakeSysfs&) = delete;

  std::string Root() const { return root_.string(); }
  std::string DevRoot() const { return (root_ / "dev").string(); }

  void AddHidraw(const std::string& node, std::uint16_t vendor, std::uint16_t product, std::uint16_t revision,
                 const std::string& product_name, unsigned bus = 3) {
    const std::filesystem::path usb = root_ / "devices" / ("usb-" + node);
    char hid_name[64];
    std::snprintf(hid_name, sizeof hid_name, "%04X:%04X:%04X.0001", bus, vendor, product);
    const std::filesystem::path hid = usb / "1-1:1.0" / hid_name;
    std::filesystem::create_directories(hid / "hidraw" / node);
    char text[128];
    std::snprintf(text, sizeof text, "%04x\n", revision);
    Write(usb / "bcdDevice", text);
    if (!product_name.empty()) Write(usb / "product", product_name + "\n");
    std::snprintf(text, sizeof text, "DRIVER=hid-generic\nHID_ID=%04X:%08X:%08X\nHID_NAME=hid %s\n", bus, vendor,
                  product, node.c_str());
    Write(hid / "uevent", text);
    std::filesystem::create_directory_symlink("../..", hid / "hidraw" / node / "device");
    std::filesystem::create_directory_symlink(hid / "hidraw" / node, root_ / "class/hidraw" / node);
  }
  void RemoveHidraw(const std::string& node) {
    std::filesystem::remove(root_ / "class/hidraw" / node);
    std::filesystem::remove_all(root_ / "devices" / ("usb-" + node));
  }

  // A port; `type` empty writes no type file (usb-serial ports have none).
  void AddTty(const std::string& name, bool has_device = true, const std::string& type = "") {
    const std::filesystem::path port = root_ / "class/tty" / name;
    std::filesystem::create_directories(port);
    if (has_device) {
      std::filesystem::create_directories(root_ / "devices" / ("port-" + name));
      std::filesystem::create_directory_symlink(root_ / "devices" / ("port-" + name), port / "device");
    }
    if (!type.empty()) Write(port / "type", type + "\n");
  }
  void RemoveTty(const std::string& name) {
    std::filesystem::remove_all(root_ / "class/tty" / name);
    std::filesystem::remove_all(root_ / "devices" / ("port-" + name));
  }

 private:
  static void Write(const std::filesystem::path& path, const std::string& text) { std::ofstream(path) << text; }

  std::filesystem::path root_;
};

}  // namespace veltrix::device::posix::testing
