#include "ups/hidups/GenericUpsProbe.h"

#include <utility>
#include <vector>

#include "device/HidDevice.h"
#include "hid/PowerDeviceCollection.h"
#include "hid/RawHidDevice.h"
#include "ups/hidups/GenericUpsImp.h"

namespace veltrix::ups::concise::hidups {

// static
bool GenericUpsProbe::Probe(const std::shared_ptr<device::Device>& device, device::ConnectionInfo& info) {
  auto* hid_device = dynamic_cast<device::HidDevice*>(device.get());
  if (hid_device == nullptr || device->GetKind() != device::DeviceKind::kGenericHidPowerDevice) return false;
  hid::RawHidDevice* raw = hid_device->GetRawDevice();
  if (raw == nullptr) return false;
  hid::HidAttributes attributes;
  if (raw->GetAttributes(attributes) != hid::HidStatus::kOk) return false;
  info.vendor_id = attributes.vendor_id;
  info.product_id = attributes.product_id;
  info.version_number = attributes.version;
  info.valid |= device::ConnectionInfo::kVendorId | device::ConnectionInfo::kProductId |
                device::ConnectionInfo::kVersionNumber;
  std::vector<std::uint8_t> descriptor;
  if (raw->GetReportDescriptor(descriptor) != hid::HidStatus::kOk) return false;
  return hid::PowerDeviceCollection::IsPowerDevice(descriptor);
}

// static
std::unique_ptr<UpsBase> GenericUpsProbe::Make(std::shared_ptr<device::Device> device) {
  return std::make_unique<GenericUpsImp>(std::move(device));
}

}  // namespace veltrix::ups::concise::hidups
