/*
 * Decides whether an opened HID device is the maker's HID Power Device UPS. Probe reads the
 * identity from the device's raw HID interface, records vendor, product and version in the
 * connection description, and then hands the same attributes to IsHidPowerDeviceUps for the
 * verdict. The identity is recorded even when the verdict is no.
 */
#include "search/HidPowerDeviceProbe.h"

#include "device/HidDevice.h"
#include "hid/raw/MakerVendor.h"
#include "hid/raw/RawHidDevice.h"

namespace veltrix::search {
namespace {

constexpr std::uint16_t kPowerDeviceProduct = 0x0501;
constexpr std::uint16_t kDualProduct = 0x0601;
// Product 0x0601 counts only at exactly this version, so 0x0601 at 0x0100 or 0x0201 is not
// accepted.
constexpr std::uint16_t kDualPowerDeviceVersion = 0x0200;

}  // namespace

// static
bool HidPowerDeviceProbe::Probe(const std::shared_ptr<device::Device>& device, device::ConnectionInfo& info) {
  // A device that is not a HidDevice, such as a serial port, is rejected here before `info` is
  // touched.
  auto* hid_device = dynamic_cast<device::HidDevice*>(device.get());
  if (hid_device == nullptr) return false;
  hid::RawHidDevice* raw = hid_device->GetRawDevice();
  if (raw == nullptr) return false;
  hid::HidAttributes attributes;
  if (raw->GetAttributes(attributes) != hid::HidStatus::kOk) return false;
  info.vendor_id = attributes.vendor_id;
  info.product_id = attributes.product_id;
  info.version_number = attributes.version;
  // The bits are or-ed in, so flags set earlier stay set. This runs before the verdict, so a
  // device that is not a UPS still leaves its identity behind.
  info.valid |= device::ConnectionInfo::kVendorId | device::ConnectionInfo::kProductId |
                device::ConnectionInfo::kVersionNumber;
  return IsHidPowerDeviceUps(attributes);
}

// static
bool HidPowerDeviceProbe::IsHidPowerDeviceUps(const hid::HidAttributes& attributes) {
  if (attributes.vendor_id != hid::MakerVendor::Get()) return false;
  return attributes.product_id == kPowerDeviceProduct ||
         (attributes.product_id == kDualProduct && attributes.version == kDualPowerDeviceVersion);
}

}  // namespace veltrix::search
