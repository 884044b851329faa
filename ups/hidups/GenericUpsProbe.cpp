/*
 * Decides whether an opened generic HID power device can be served by GenericUpsImp, and builds
 * it. Probe narrows step by step: device kind and raw access, then the USB attributes copied into
 * info, then the parsed report descriptor and its top-level power collection, and last ACPresent
 * or Discharging, found through GenericUsageMapping on the parsed descriptor with the path rules
 * the opened UPS uses.
 */
#include "ups/hidups/GenericUpsProbe.h"

#include <utility>
#include <vector>

#include "device/HidDevice.h"
#include "hid/descriptor/PowerDeviceCollection.h"
#include "hid/raw/RawHidDevice.h"
#include "hid/descriptor/ReportDescriptor.h"
#include "ups/hidups/GenericUpsImp.h"
#include "ups/hidups/GenericUsageMapping.h"

namespace veltrix::ups::base::hidups {

// static
bool GenericUpsProbe::Probe(const std::shared_ptr<device::Device>& device, device::ConnectionInfo& info) {
  auto* hid_device = dynamic_cast<device::HidDevice*>(device.get());
  if (hid_device == nullptr || device->GetKind() != device::DeviceKind::kGenericHidPowerDevice) return false;
  hid::RawHidDevice* raw = hid_device->GetRawDevice();
  if (raw == nullptr) return false;
  hid::HidAttributes attributes;
  if (raw->GetAttributes(attributes) != hid::HidStatus::kOk) return false;
  // The identity is stored before the descriptor is checked, so info keeps it even when Probe
  // later answers false.
  info.vendor_id = attributes.vendor_id;
  info.product_id = attributes.product_id;
  info.version_number = attributes.version;
  info.valid |= device::ConnectionInfo::kVendorId | device::ConnectionInfo::kProductId |
                device::ConnectionInfo::kVersionNumber;
  std::vector<std::uint8_t> bytes;
  if (raw->GetReportDescriptor(bytes) != hid::HidStatus::kOk) return false;
  const auto descriptor = hid::ReportDescriptor::Parse(bytes, nullptr);
  if (!descriptor) return false;
  // A zero from TopLevelOf is taken as no top-level power collection.
  const std::uint16_t top = hid::PowerDeviceCollection::TopLevelOf(*descriptor);
  if (top == 0) return false;
  // A UPS that tells neither ACPresent nor Discharging cannot show an
  // outage: it is no candidate, so the examination does not settle on it.
  const auto exists = GenericUsageMapping::ExistsIn(*descriptor);
  // Discharging is searched only when ACPresent is found nowhere.
  return GenericUsageMapping::Locate(GenericUsageMapping::PlaceOf(GenericUsageMapping::kAcPresent), top, exists) ||
         GenericUsageMapping::Locate(GenericUsageMapping::PlaceOf(GenericUsageMapping::kDischarging), top, exists);
}

// static
std::unique_ptr<UpsBase> GenericUpsProbe::Make(std::shared_ptr<device::Device> device) {
  return std::make_unique<GenericUpsImp>(std::move(device));
}

}  // namespace veltrix::ups::base::hidups
