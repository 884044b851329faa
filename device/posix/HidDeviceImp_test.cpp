/*
 * Tests that a HID interface backed by a fake virtual-device socket opens, is shared by later
 * opens and is released by the last close, and that a missing path fails to open.
 */
#include "device/posix/HidDeviceImp.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "device/posix/testing/FakeSysfs.h"
#include "device/posix/testing/FakeVirtualDevice.h"
#include "hid/raw/MakerVendor.h"

namespace veltrix::device::posix {
namespace {

using testing::FakeSysfs;
using testing::FakeVirtualDevice;

TEST(HidDeviceImpTest, OpensSharesAndLetsGoOfTheRawInterface) {
  FakeSysfs folder;
  const std::string path = folder.Root() + "/ups.hid";
  FakeVirtualDevice ups(path, hid::MakerVendor::kDefault, 0x0501, 0x0102, "UPS");
  HidDeviceImp device(DeviceKind::kHidPowerDevice, path, "UPS");
  EXPECT_TRUE(device.IsCompatible(Device::kHidPowerDeviceProbe));
  EXPECT_FALSE(device.IsCompatible(Device::kSerialProtocolProbes));
  EXPECT_EQ(device.GetRawDevice(), nullptr);

  // The first Open creates the raw interface, so the product ID and version read back are the ones
  // the fake device was built with.
  ASSERT_TRUE(device.Open(Device::kRead | Device::kWrite, false));
  hid::RawHidDevice* raw = device.GetRawDevice();
  ASSERT_NE(raw, nullptr);
  hid::HidAttributes attributes;
  ASSERT_EQ(raw->GetAttributes(attributes), hid::HidStatus::kOk);
  EXPECT_EQ(attributes.product_id, 0x0501);
  EXPECT_EQ(attributes.version, 0x0102);

  // A second Open, even with exclusive set, returns the same raw object; the use count is the
  // starting 1 plus one per successful open, so 3.
  ASSERT_TRUE(device.Open(Device::kRead, true));
  EXPECT_EQ(device.GetRawDevice(), raw);
  EXPECT_EQ(device.GetUseCount(), 3);
  // One open remains after this Close, so the raw interface stays; the next Close releases it and
  // the use count drops back to 1.
  device.Close();
  EXPECT_TRUE(device.IsOpen());
  device.Close();
  EXPECT_FALSE(device.IsOpen());
  EXPECT_EQ(device.GetRawDevice(), nullptr);
  EXPECT_EQ(device.GetUseCount(), 1);
}

TEST(HidDeviceImpTest, AGoneInterfaceDoesNotOpen) {
  HidDeviceImp device(DeviceKind::kUsbSerialBridge, "/nonexistent/bridge.hid", "Bridge");
  EXPECT_TRUE(device.IsCompatible(Device::kSerialProtocolProbes));
  // The open fails because the path does not exist, so the use count stays at its starting 1.
  EXPECT_FALSE(device.Open(Device::kRead | Device::kWrite, false));
  EXPECT_EQ(device.GetUseCount(), 1);
  device.MarkRemoved();
  EXPECT_FALSE(device.IsPresent());
}

}  // namespace
}  // namespace veltrix::device::posix
