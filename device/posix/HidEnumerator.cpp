/*
 * Finds candidate UPS interfaces in two passes: hidraw nodes described through sysfs, then sockets
 * in a virtual-devices folder. Each candidate's vendor, product and revision go through Classify;
 * if that gives kNone and GenericHid is on, the interface's report descriptor decides whether it
 * is a generic power device. Each kept candidate becomes an EnumerationRecord for the callback,
 * and a false answer ends both passes. The object holds only its three constant roots, so calls
 * share no state.
 */
#include "device/posix/HidEnumerator.h"

#include <sys/stat.h>

#include <sstream>
#include <utility>
#include <vector>

#include "device/GenericHid.h"
#include "device/posix/SysfsNames.h"
#include "hid/raw/HidAttributes.h"
#include "hid/raw/MakerVendor.h"
#include "hid/descriptor/PowerDeviceCollection.h"
#include "hid/raw/RawHidDevice.h"
#include "hid/raw/VirtualDeviceProtocol.h"
#include "hid/raw/posix/VirtualHidDevice.h"
#include "system/posix/Syscall.h"

namespace veltrix::device::posix {
namespace sys = system::posix::sys;
namespace {

// Compared with the first HID_ID field; nodes on any other bus are skipped.
constexpr unsigned long kBusUsb = 0x0003;
// How far above the HID device the USB device may sit (HID device, USB
// interface, USB device).
constexpr int kMaxParentLevels = 3;

// The identity in a HID device's uevent: "HID_ID=0003:00002E6A:00000501".
bool ParseHidId(const std::string& uevent, unsigned long& bus, unsigned long& vendor, unsigned long& product) {
  // Only the first HID_ID line counts: a malformed one returns false rather than looking further.
  // For "0003:0000VVVV:0000PPPP" the colons sit at 4 and 13, giving fields of 4, 8 and 8 hex
  // digits.
  std::istringstream lines(uevent);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind("HID_ID=", 0) != 0) continue;
    std::string id = line.substr(7);
    std::size_t first = id.find(':');
    std::size_t second = first == std::string::npos ? first : id.find(':', first + 1);
    // When the first colon is missing, second is set to npos too, so this one check covers both
    // colons.
    if (second == std::string::npos) return false;
    return SysfsNames::ParseHex(id.substr(0, first), 8, bus) &&
           SysfsNames::ParseHex(id.substr(first + 1, second - first - 1), 8, vendor) &&
           SysfsNames::ParseHex(id.substr(second + 1), 8, product) && vendor <= 0xFFFF && product <= 0xFFFF;
  }
  return false;
}

// Returns an empty string when no line starts with "key=".
std::string UeventValue(const std::string& uevent, const std::string& key) {
  std::istringstream lines(uevent);
  std::string line;
  while (std::getline(lines, line))
    if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
  return {};
}

// A HID interface that the maker's table does not know is a generic UPS when
// generic devices are on and its descriptor has a top-level UPS or
// PowerSupply collection.
DeviceKind ClassifyGeneric(DeviceKind maker_kind, const std::vector<std::uint8_t>& descriptor) {
  // A kind already found in the maker's table is passed through unchanged, as is kNone when
  // generic devices are off.
  if (maker_kind != DeviceKind::kNone || !GenericHid::IsEnabled()) return maker_kind;
  return hid::PowerDeviceCollection::IsPowerDevice(descriptor) ? DeviceKind::kGenericHidPowerDevice
                                                               : DeviceKind::kNone;
}

std::vector<std::uint8_t> SysfsDescriptor(const std::string& path) {
  auto content = sys::ReadFile(path);
  // A report descriptor that cannot be read gives an empty vector.
  if (!content.ok()) return {};
  return std::vector<std::uint8_t>(content.value.begin(), content.value.end());
}

std::vector<std::uint8_t> VirtualDescriptor(const std::string& path) {
  std::vector<std::uint8_t> descriptor;
  // Opens the socket only to fetch its descriptor; the connection ends when raw goes out of scope.
  // Any failure gives an empty vector.
  auto raw = hid::RawHidDevice::Open(path);
  if (!raw || raw->GetReportDescriptor(descriptor) != hid::HidStatus::kOk) descriptor.clear();
  return descriptor;
}

bool EndsWith(const std::string& text, const std::string& suffix) {
  // The strict comparison means a name that is nothing but the suffix does not match.
  return text.size() > suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

HidEnumerator::HidEnumerator(std::string sysfs_root, std::string dev_root, std::string virtual_folder)
    : sysfs_root_(std::move(sysfs_root)), dev_root_(std::move(dev_root)), virtual_folder_(std::move(virtual_folder)) {}

// static
DeviceKind HidEnumerator::Classify(std::uint16_t vendor, std::uint16_t product, std::uint16_t revision) {
  // Example: product 0x0601 with revision 0x0200 has high byte 0x06 and revision high byte 0x02,
  // so it is kHidPowerDevice; with revision 0x0100 it is kUsbSerialBridge.
  if (vendor != hid::MakerVendor::Get()) return DeviceKind::kNone;
  if (product == 0x0005) return DeviceKind::kUsbSerialBridgeOld;
  const int product_high = product >> 8;
  if (product_high == 0x05) return DeviceKind::kHidPowerDevice;
  if (product_high == 0x06)
    return (revision >> 8) == 0x02 ? DeviceKind::kHidPowerDevice : DeviceKind::kUsbSerialBridge;
  return DeviceKind::kNone;
}

bool HidEnumerator::Enumerate(EnumerateCallback& callback) const {
  bool stopped = false;
  // A failed hidraw listing ends the call before the virtual pass, and a callback that stopped the
  // hidraw pass also keeps the virtual pass from running.
  if (!EnumerateHidraw(callback, stopped)) return false;
  if (stopped) return true;
  return EnumerateVirtual(callback);
}

bool HidEnumerator::EnumerateHidraw(EnumerateCallback& callback, bool& stopped) const {
  const std::string class_folder = sysfs_root_ + "/class/hidraw/";
  std::vector<std::string> nodes;
  if (!SysfsNames::List(class_folder, nodes)) return false;
  for (const std::string& node : nodes) {
    // The kernel resolves "device" and then ".." physically, so these paths
    // climb from the HID device to its USB interface and USB device.
    const std::string hid_device = class_folder + node + "/device";
    std::string uevent;
    if (!SysfsNames::ReadAttribute(hid_device + "/uevent", uevent)) continue;
    unsigned long bus = 0, vendor = 0, product = 0;
    if (!ParseHidId(uevent, bus, vendor, product) || bus != kBusUsb) continue;

    std::string usb_device = hid_device;
    std::string revision_text;
    bool found = false;
    // Climbs up to three "/.." steps and stops at the first level that has a bcdDevice; that
    // level's path is also used below for the product name.
    for (int level = 0; level < kMaxParentLevels && !found; ++level) {
      usb_device += "/..";
      found = SysfsNames::ReadAttribute(usb_device + "/bcdDevice", revision_text);
    }
    unsigned long revision = 0;
    // A node whose revision is missing or is not hex of up to four digits is skipped.
    if (!found || !SysfsNames::ParseHex(revision_text, 4, revision)) continue;

    DeviceKind kind = Classify(static_cast<std::uint16_t>(vendor), static_cast<std::uint16_t>(product),
                               static_cast<std::uint16_t>(revision));
    // The descriptor is read only when the maker's table did not claim the node.
    if (kind == DeviceKind::kNone && GenericHid::IsEnabled())
      kind = ClassifyGeneric(kind, SysfsDescriptor(hid_device + "/report_descriptor"));
    if (kind == DeviceKind::kNone) continue;

    EnumerationRecord record;
    record.kind = kind;
    // Falls back to the HID_NAME line of the uevent when the USB product string is missing or
    // empty.
    if (!SysfsNames::ReadAttribute(usb_device + "/product", record.name) || record.name.empty())
      record.name = UeventValue(uevent, "HID_NAME");
    // The record points at the device node under dev_root_, named after the hidraw entry, not at
    // the sysfs path.
    record.path = dev_root_ + "/" + node;
    if (!callback.OnDevice(record)) {
      // Lets Enumerate tell a stop requested by the callback apart from a finished list, so that
      // the virtual pass is skipped.
      stopped = true;
      return true;
    }
  }
  return true;
}

bool HidEnumerator::EnumerateVirtual(EnumerateCallback& callback) const {
  // No folder configured means no virtual devices, which still counts as success.
  if (virtual_folder_.empty()) return true;
  std::vector<std::string> entries;
  if (!SysfsNames::List(virtual_folder_, entries)) return false;
  for (const std::string& entry : entries) {
    if (!EndsWith(entry, hid::VirtualDeviceProtocol::kSocketSuffix)) continue;
    const std::string path = virtual_folder_ + "/" + entry;
    auto status = sys::StatPath(path);
    // A regular file with the right suffix is skipped here, so only sockets are contacted.
    if (!status.ok() || !S_ISSOCK(status.value.st_mode)) continue;

    hid::HidAttributes attributes;
    std::string product;
    // The identity and name come from the device over its socket; a device that does not answer is
    // skipped.
    if (!hid::posix::VirtualHidDevice::ReadInfo(path, attributes, product)) continue;
    DeviceKind kind = Classify(attributes.vendor_id, attributes.product_id, attributes.version);
    if (kind == DeviceKind::kNone && GenericHid::IsEnabled()) kind = ClassifyGeneric(kind, VirtualDescriptor(path));
    if (kind == DeviceKind::kNone) continue;
    // This is the last pass, so a stop needs no flag and still reports success.
    if (!callback.OnDevice(EnumerationRecord{kind, product, path})) return true;
  }
  return true;
}

}  // namespace veltrix::device::posix
