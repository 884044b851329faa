/*
 * Checks that Open routes each path by its prefix. A path to a listening Unix socket yields a
 * virtual device. A missing socket, a missing hidraw node and an empty path each give null.
 */
#include "hid/raw/RawHidDevice.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "hid/raw/posix/HidrawDevice.h"
#include "hid/raw/posix/VirtualHidDevice.h"
#include "system/posix/Syscall.h"

namespace veltrix::hid {
namespace {

namespace fs = std::filesystem;
namespace sys = system::posix::sys;

TEST(RawHidDeviceTest, OpensOtherPathsAsVirtualDeviceSockets) {
  std::string folder = (fs::temp_directory_path() / "rawhid-test-XXXXXX").string();
  ASSERT_NE(mkdtemp(folder.data()), nullptr);
  const std::string path = folder + "/ups.hid";
  // A listening socket is enough: connections wait in its backlog.
  auto listening = sys::ListenLocal(path, SOCK_SEQPACKET, 4);
  ASSERT_TRUE(listening.ok());

  auto device = RawHidDevice::Open(path);
  // The dynamic_cast shows which concrete class Open picked, not only that it returned something.
  EXPECT_NE(dynamic_cast<posix::VirtualHidDevice*>(device.get()), nullptr);
  device.reset();
  EXPECT_EQ(RawHidDevice::Open(folder + "/missing.hid"), nullptr);

  sys::Close(listening.value);
  fs::remove_all(folder);
}

TEST(RawHidDeviceTest, MissingHidrawNodeFailsCleanly) {
  // This path carries the hidraw prefix, so the null comes from the hidraw open failing rather
  // than from the socket branch.
  EXPECT_EQ(RawHidDevice::Open("/dev/hidraw-missing-node"), nullptr);
  // The empty string lacks the hidraw prefix, so it takes the virtual-device branch and fails
  // there.
  EXPECT_EQ(RawHidDevice::Open(""), nullptr);
}

}  // namespace
}  // namespace veltrix::hid
