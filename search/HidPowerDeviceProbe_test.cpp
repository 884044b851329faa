/*
 * Checks HidPowerDeviceProbe against a table of identities on a FakeHidDevice that is opened
 * first, so that its raw interface answers. Also checks that devices with no open HID interface
 * are rejected without touching the description.
 */
#include "search/HidPowerDeviceProbe.h"

#include <gtest/gtest.h>

#include "device/posix/SerialDeviceImp.h"
#include "hid/raw/MakerVendor.h"
#include "search/testing/FakeHidDevice.h"

namespace veltrix::search {
namespace {

using testing::FakeHidDevice;

constexpr std::uint16_t kMaker = hid::MakerVendor::kDefault;

struct IdentityCase {
  hid::HidAttributes attributes;
  bool ups;
};

// Only product 0x0501 with any version, or 0x0601 at exactly 0x0200, under the maker's vendor is a
// UPS. Each false row differs from a true row in its version, product or vendor.
const IdentityCase kIdentityCases[] = {
    {{kMaker, 0x0501, 0x0000}, true},
    {{kMaker, 0x0501, 0x0317}, true},
    {{kMaker, 0x0601, 0x0200}, true},
    // A bridge: its serial protocol is for the other probes.
    {{kMaker, 0x0601, 0x0100}, false},
    {{kMaker, 0x0601, 0x0201}, false},
    {{kMaker, 0x0502, 0x0100}, false},
    {{kMaker, 0x0005, 0x0200}, false},
    {{0x051D, 0x0501, 0x0100}, false},
};

TEST(HidPowerDeviceProbeTest, RecognisesThePowerDeviceProductsAndRecordsTheIdentity) {
  for (const auto& c : kIdentityCases) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.attributes.vendor_id << ":" << c.attributes.product_id
                                      << " v" << c.attributes.version);
    auto device = std::make_shared<FakeHidDevice>(device::DeviceKind::kHidPowerDevice, "UPS", true, c.attributes);
    ASSERT_TRUE(device->Open(device::Device::kRead | device::Device::kWrite, false));
    device::ConnectionInfo info;
    // A bit set beforehand shows that Probe adds its bits rather than overwriting `valid`,
    // whatever the verdict.
    info.valid = device::ConnectionInfo::kModelName;
    EXPECT_EQ(HidPowerDeviceProbe::Probe(device, info), c.ups);
    EXPECT_EQ(info.valid, device::ConnectionInfo::kModelName | device::ConnectionInfo::kVendorId |
                              device::ConnectionInfo::kProductId | device::ConnectionInfo::kVersionNumber);
    EXPECT_EQ(info.vendor_id, c.attributes.vendor_id);
    EXPECT_EQ(info.product_id, c.attributes.product_id);
    EXPECT_EQ(info.version_number, c.attributes.version);
  }
}

TEST(HidPowerDeviceProbeTest, DevicesWithoutAnOpenHidInterfaceAreNotUps) {
  device::ConnectionInfo info;
  // Never opened, so GetRawDevice yields null and Probe returns false at the raw-interface check.
  auto closed = std::make_shared<FakeHidDevice>(device::DeviceKind::kHidPowerDevice, "UPS", true,
                                                hid::HidAttributes{kMaker, 0x0501, 0});
  EXPECT_FALSE(HidPowerDeviceProbe::Probe(closed, info));
  // A serial device fails the cast to HidDevice.
  auto port = std::make_shared<device::posix::SerialDeviceImp>("/dev/null", "null");
  EXPECT_FALSE(HidPowerDeviceProbe::Probe(port, info));
  // Both rejections happen before any identity is written, so `valid` stays at zero after two
  // calls on the same `info`.
  EXPECT_EQ(info.valid, 0u);
}

}  // namespace
}  // namespace veltrix::search
