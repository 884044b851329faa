/*
 * Tests HidrawDevice's static helpers on controlled inputs. LocateUsb runs on a temporary
 * directory tree shaped like sysfs, and UsesReportIds and StringDescriptorToUtf8 run on byte
 * tables. Open is tried on paths that are not hidraw nodes. TempFolder owns each temporary
 * directory and deletes it on destruction. FakeSysfs builds its tree inside one, and the LocateUsb
 * tests each start from a fresh tree, some altering it before the call.
 */
#include "hid/raw/posix/HidrawDevice.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace veltrix::hid::posix {
namespace {

namespace fs = std::filesystem;

// A temporary folder removed with its contents at the end of the test.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "hidraw-test-XXXXXX").string();
    // path_ stays empty when mkdtemp fails, and the destructor then removes nothing.
    path_ = mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
  }
  ~TempFolder() {
    std::error_code ignored;
    if (!path_.empty()) fs::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

void WriteText(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  // The temporary stream is flushed and closed at the end of the statement, so the file is
  // complete before the next line.
  std::ofstream(path) << text;
}

// A sysfs tree shaped like the kernel's for a UPS on USB bus 1, port 2:
// root hub usb1 > usb_device 1-2 > interface 1-2:1.0 > HID device > hidraw0,
// with the class link /class/hidraw/hidraw0 and the node's device link.
class FakeSysfs {
 public:
  static constexpr const char* kHub = "devices/pci0000:00/0000:00:14.0/usb1";

  FakeSysfs() {
    const fs::path root = folder_.path();
    hub_ = root / kHub;
    usb_device_ = hub_ / "1-2";
    interface_ = usb_device_ / "1-2:1.0";
    hid_ = interface_ / "0003:051D:0002.0001";
    // The root hub is a usb_device too; the nearest one above must win.
    WriteText(hub_ / "bcdDevice", "0601\n");
    WriteText(hub_ / "busnum", "1\n");
    WriteText(hub_ / "devnum", "1\n");
    WriteText(usb_device_ / "bcdDevice", "0106\n");
    WriteText(usb_device_ / "busnum", "1\n");
    WriteText(usb_device_ / "devnum", "5\n");
    WriteText(interface_ / "bInterfaceNumber", "00\n");
    fs::create_directories(interface_ / "usbmisc" / "hiddev0");
    LinkNode("hidraw0", hid_);
  }

  // Adds /class/hidraw/<name> for a node below the HID device `hid`.
  void LinkNode(const std::string& name, const fs::path& hid) {
    const fs::path node = hid / "hidraw" / name;
    fs::create_directories(node);
    // Relative link targets keep RealPath resolving back inside the temporary root, as the prefix
    // check in LocateUsb requires.
    fs::create_directory_symlink(fs::relative(hid, node), node / "device");
    fs::create_directories(root() / "class" / "hidraw");
    fs::create_directory_symlink(fs::relative(node, root() / "class" / "hidraw"), root() / "class" / "hidraw" / name);
  }

  fs::path root() const { return folder_.path(); }
  fs::path usb_device() const { return usb_device_; }
  fs::path interface() const { return interface_; }

 private:
  TempFolder folder_;
  fs::path hub_, usb_device_, interface_, hid_;
};

TEST(HidrawDeviceTest, LocatesTheNearestUsbDeviceAndItsHiddevNode) {
  FakeSysfs sysfs;
  // Version 0x0106 and address 5 come from 1-2, not from the hub's "0601" and devnum 1, showing
  // the upward walk stops at the nearest USB device.
  auto location = HidrawDevice::LocateUsb(sysfs.root().string(), "hidraw0");
  EXPECT_TRUE(location.found);
  EXPECT_EQ(location.version, 0x0106);
  EXPECT_EQ(location.bus, 1);
  EXPECT_EQ(location.address, 5);
  EXPECT_EQ(location.hiddev, "hiddev0");
}

TEST(HidrawDeviceTest, LocatesWithoutHiddevNode) {
  FakeSysfs sysfs;
  // Without usbmisc the location is still found, only hiddev stays empty.
  fs::remove_all(sysfs.interface() / "usbmisc");
  auto location = HidrawDevice::LocateUsb(sysfs.root().string(), "hidraw0");
  EXPECT_TRUE(location.found);
  EXPECT_EQ(location.version, 0x0106);
  EXPECT_EQ(location.hiddev, "");
}

TEST(HidrawDeviceTest, IgnoresEntriesInUsbmiscThatAreNotHiddevNodes) {
  FakeSysfs sysfs;
  fs::remove_all(sysfs.interface() / "usbmisc");
  // "hiddev" has no number and "hiddevX1" has a non-digit, so HasPrefixAndNumber rejects both.
  fs::create_directories(sysfs.interface() / "usbmisc" / "hiddev");
  fs::create_directories(sysfs.interface() / "usbmisc" / "hiddevX1");
  EXPECT_EQ(HidrawDevice::LocateUsb(sysfs.root().string(), "hidraw0").hiddev, "");
}

TEST(HidrawDeviceTest, MalformedUsbAttributesGiveNoLocation) {
  FakeSysfs sysfs;
  // "zz" fails ReadHex16, so found is false and the whole location is reset, even though busnum
  // and devnum are readable.
  WriteText(sysfs.usb_device() / "bcdDevice", "zz\n");
  EXPECT_FALSE(HidrawDevice::LocateUsb(sysfs.root().string(), "hidraw0").found);
}

TEST(HidrawDeviceTest, DeviceOnAnotherBusHasNoUsbLocation) {
  FakeSysfs sysfs;
  // An I2C HID device: no usb_device anywhere above it.
  const fs::path i2c = sysfs.root() / "devices/platform/i2c-1/i2c-ACPI0001:00/0018:04F3:3162.0002";
  // No directory from the I2C device up to the root holds both bcdDevice and busnum, so the walk
  // finds nothing and version keeps its default.
  sysfs.LinkNode("hidraw1", i2c);
  auto location = HidrawDevice::LocateUsb(sysfs.root().string(), "hidraw1");
  EXPECT_FALSE(location.found);
  EXPECT_EQ(location.version, 0);
}

TEST(HidrawDeviceTest, MissingNodeHasNoUsbLocation) {
  FakeSysfs sysfs;
  // hidraw7 has no class link, and the "/missing" root fails RealPath; each returns before any
  // walk.
  EXPECT_FALSE(HidrawDevice::LocateUsb(sysfs.root().string(), "hidraw7").found);
  EXPECT_FALSE(HidrawDevice::LocateUsb(sysfs.root().string() + "/missing", "hidraw0").found);
}

TEST(HidrawDeviceTest, NeverWalksOutOfTheSysfsTree) {
  FakeSysfs sysfs;
  // A USB device outside the tree, reached through the node's device link.
  TempFolder outside;
  const fs::path foreign = fs::path(outside.path()) / "1-9";
  WriteText(foreign / "bcdDevice", "0200\n");
  WriteText(foreign / "busnum", "2\n");
  WriteText(foreign / "devnum", "3\n");
  const fs::path node = sysfs.root() / "devices/virtual/hidraw/hidraw2";
  fs::create_directories(node);
  // An absolute link into another temporary folder: RealPath resolves outside the root, so the
  // prefix check rejects it before any walk. The target directory is created on the next line,
  // before LocateUsb resolves the link.
  fs::create_directory_symlink(foreign / "1-9:1.0" / "0003:0001:0001.0003", node / "device");
  fs::create_directories(foreign / "1-9:1.0" / "0003:0001:0001.0003");
  fs::create_directory_symlink(node, sysfs.root() / "class" / "hidraw" / "hidraw2");
  EXPECT_FALSE(HidrawDevice::LocateUsb(sysfs.root().string(), "hidraw2").found);
}

TEST(HidrawDeviceTest, FindsReportIdItemsOnlyInItemHeaders) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> descriptor;
    bool numbered;
  };
  // "four-byte data": size code 3 in 0x27 skips all four 0x85 bytes. "long item hiding 0x85":
  // bDataSize 3 skips 6 bytes and lands on 0xC0. "report ID after long item": bDataSize 1 skips 4
  // bytes and lands on 0x85. Both truncated cases end the loop without a match.
  const Case cases[] = {
      {"empty", {}, false},
      {"unnumbered UPS",
       {0x05, 0x84, 0x09, 0x04, 0xA1, 0x01, 0x09, 0x30, 0x75, 0x08, 0x95, 0x01, 0xB1, 0x02, 0xC0},
       false},
      {"numbered UPS",
       {0x05, 0x84, 0x09, 0x04, 0xA1, 0x01, 0x85, 0x01, 0x09, 0x30, 0x75, 0x08, 0x95, 0x01, 0xB1, 0x02, 0xC0},
       true},
      // The Power Device and Battery System pages are 0x84 and 0x85: data
      // bytes that look like Report ID headers.
      {"page numbers as data", {0x05, 0x85, 0x09, 0x84, 0x06, 0x84, 0x85, 0xA1, 0x01, 0xC0}, false},
      {"four-byte data", {0x27, 0x85, 0x85, 0x85, 0x85, 0xC0}, false},
      {"report ID after four-byte data", {0x27, 0xFF, 0xFF, 0x00, 0x00, 0x85, 0x02}, true},
      {"long item hiding 0x85", {0xFE, 0x03, 0x10, 0x85, 0x85, 0x85, 0xC0}, false},
      {"report ID after long item", {0xFE, 0x01, 0x10, 0x00, 0x85, 0x03}, true},
      {"truncated long item", {0x05, 0x84, 0xFE}, false},
      {"truncated short item", {0x05, 0x84, 0x26}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HidrawDevice::UsesReportIds(c.descriptor), c.numbered) << c.name;
  }
}

TEST(HidrawDeviceTest, ConvertsStringDescriptorsToUtf8) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> descriptor;
    std::string text;
  };
  // "surrogate pair" combines to 0x1F600, four UTF-8 bytes. "bLength shorter" stops at min(4, 6) =
  // 4, leaving only 'A'. "odd length" drops the unpaired last byte. "NUL padding" stops at the
  // first zero unit.
  const Case cases[] = {
      {"ascii", {8, 3, 'U', 0, 'P', 0, 'S', 0}, "UPS"},
      {"latin and euro", {6, 3, 0xE9, 0x00, 0xAC, 0x20}, "\xC3\xA9\xE2\x82\xAC"},
      {"surrogate pair", {6, 3, 0x3D, 0xD8, 0x00, 0xDE}, "\xF0\x9F\x98\x80"},
      {"lone high surrogate", {6, 3, 0x3D, 0xD8, 'A', 0}, "\xEF\xBF\xBD" "A"},
      {"high surrogate at the end", {4, 3, 0x3D, 0xD8}, "\xEF\xBF\xBD"},
      {"lone low surrogate", {4, 3, 0x00, 0xDE}, "\xEF\xBF\xBD"},
      {"bLength shorter than the transfer", {4, 3, 'A', 0, 'B', 0}, "A"},
      {"bLength longer than the transfer", {20, 3, 'A', 0, 'B', 0}, "AB"},
      {"odd length", {5, 3, 'A', 0, 'B'}, "A"},
      {"NUL padding", {10, 3, 'A', 0, 0, 0, 'B', 0, 0, 0}, "A"},
      {"not a string descriptor", {4, 1, 'A', 0}, ""},
      {"too short", {2}, ""},
      {"empty string", {2, 3}, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HidrawDevice::StringDescriptorToUtf8(c.descriptor.data(), c.descriptor.size()), c.text) << c.name;
  }
  // A null pointer yields empty text whatever size is passed.
  EXPECT_EQ(HidrawDevice::StringDescriptorToUtf8(nullptr, 10), "");
}

TEST(HidrawDeviceTest, OpeningWhatIsNotAHidrawNodeFails) {
  TempFolder folder;
  const std::string file = folder.path() + "/hidraw0";
  WriteText(file, "not a device");
  // hidraw9 does not exist, so the open itself fails; the regular file opens but fails the
  // descriptor-size request.
  EXPECT_EQ(HidrawDevice::Open(folder.path() + "/hidraw9"), nullptr);
  EXPECT_EQ(HidrawDevice::Open(file), nullptr);
  EXPECT_EQ(HidrawDevice::Open("/dev/null"), nullptr);  // answers no hidraw request
}

}  // namespace
}  // namespace veltrix::hid::posix
