/*
 * Checks Classify against a table of identities, and both enumeration passes against a fake sysfs
 * tree and fake virtual-device sockets: ordering, filtering, name fallbacks, generic detection and
 * early stopping. Collect records every record it is handed and can ask to stop after a given
 * count. Tests that change process-wide settings (MakerVendor, GenericHid) set them back before
 * any fatal assertion, so a failure cannot leak the change into later tests. The serial
 * enumerator's listing is checked here as well.
 */
#include "device/posix/HidEnumerator.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "device/posix/SerialEnumerator.h"
#include "device/posix/testing/FakeSysfs.h"
#include "device/posix/testing/FakeVirtualDevice.h"
#include "device/GenericHid.h"
#include "hid/raw/MakerVendor.h"

namespace veltrix::device::posix {
namespace {

using testing::FakeSysfs;
using testing::FakeVirtualDevice;

// The tests expect MakerVendor::Get() to return this value unless a test overrides it.
constexpr std::uint16_t kMaker = hid::MakerVendor::kDefault;

class Collect final : public EnumerateCallback {
 public:
  // stop_after 0 never stops; otherwise OnDevice answers false on the nth record, which is still
  // recorded. With 1, the first record is pushed, size 1 is not below 1, and enumeration stops.
  explicit Collect(std::size_t stop_after = 0) : stop_after_(stop_after) {}
  bool OnDevice(const EnumerationRecord& record) override {
    records.push_back(record);
    return stop_after_ == 0 || records.size() < stop_after_;
  }
  std::vector<EnumerationRecord> records;

 private:
  std::size_t stop_after_;
};

struct KindCase {
  std::uint16_t vendor, product, revision;
  DeviceKind kind;
};

// The cases show that for a 0x05xx product the revision does not matter (0x05FF with 0x0000), that
// for 0x06xx only the revision's high byte matters (0x02FF still counts as 0x02xx), and that a
// known product from any other vendor is kNone.
const KindCase kKindCases[] = {
    {kMaker, 0x0501, 0x0100, DeviceKind::kHidPowerDevice},
    {kMaker, 0x05FF, 0x0000, DeviceKind::kHidPowerDevice},
    {kMaker, 0x0601, 0x0200, DeviceKind::kHidPowerDevice},
    {kMaker, 0x0601, 0x02FF, DeviceKind::kHidPowerDevice},
    // A bridge carrying a serial protocol: any revision but 0x02xx.
    {kMaker, 0x0601, 0x0100, DeviceKind::kUsbSerialBridge},
    {kMaker, 0x0602, 0x0300, DeviceKind::kUsbSerialBridge},
    {kMaker, 0x0005, 0x0200, DeviceKind::kUsbSerialBridgeOld},
    {kMaker, 0x0004, 0x0100, DeviceKind::kNone},
    {kMaker, 0x0701, 0x0200, DeviceKind::kNone},
    {0x051D, 0x0501, 0x0100, DeviceKind::kNone},
    {0x051D, 0x0002, 0x0100, DeviceKind::kNone},
};

TEST(HidEnumeratorTest, ClassifiesByTheKindsTable) {
  for (const auto& c : kKindCases) {
    // Tags each failing check with the identity being classified, in hex.
    SCOPED_TRACE(::testing::Message() << std::hex << c.vendor << ":" << c.product << " rev " << c.revision);
    EXPECT_EQ(HidEnumerator::Classify(c.vendor, c.product, c.revision), c.kind);
  }
}

TEST(HidEnumeratorTest, TheMakerVendorCanBeOverridden) {
  // After the override the same product counts only under the new vendor. It is restored at the
  // end; the checks above are non-fatal, so the restore runs even if they fail.
  hid::MakerVendor::Set(0x051D);
  EXPECT_EQ(HidEnumerator::Classify(0x051D, 0x0501, 0), DeviceKind::kHidPowerDevice);
  EXPECT_EQ(HidEnumerator::Classify(kMaker, 0x0501, 0), DeviceKind::kNone);
  hid::MakerVendor::Set(kMaker);
}

TEST(HidEnumeratorTest, ListsTheMakersHidrawNodesInNaturalOrder) {
  FakeSysfs sysfs;
  // Added out of name order so that the listing order comes from natural sorting: hidraw2 must
  // come before hidraw10, although a plain string comparison would put hidraw10 first.
  sysfs.AddHidraw("hidraw10", kMaker, 0x0601, 0x0100, "Bridge");
  sysfs.AddHidraw("hidraw2", kMaker, 0x0501, 0x0001, "Power UPS 1500");
  sysfs.AddHidraw("hidraw3", 0x046D, 0xC52B, 0x1201, "Mouse");
  sysfs.AddHidraw("hidraw4", kMaker, 0x0501, 0x0001, "Bluetooth", /*bus=*/5);
  sysfs.AddHidraw("hidraw5", kMaker, 0x0005, 0x0001, "");  // no product string

  Collect collect;
  ASSERT_TRUE(HidEnumerator(sysfs.Root(), "/dev", "").Enumerate(collect));
  // Three records remain: the other maker's node and the node on bus 5 are dropped.
  ASSERT_EQ(collect.records.size(), 3u);
  EXPECT_EQ(collect.records[0].kind, DeviceKind::kHidPowerDevice);
  EXPECT_EQ(collect.records[0].name, "Power UPS 1500");
  EXPECT_EQ(collect.records[0].path, "/dev/hidraw2");
  EXPECT_EQ(collect.records[1].kind, DeviceKind::kUsbSerialBridgeOld);
  // The fake's uevent supplies this HID_NAME, used because the node has no product string.
  EXPECT_EQ(collect.records[1].name, "hid hidraw5");  // falls back to HID_NAME
  EXPECT_EQ(collect.records[2].kind, DeviceKind::kUsbSerialBridge);
  EXPECT_EQ(collect.records[2].path, "/dev/hidraw10");

  Collect first_only(1);
  // The callback answers false after the first record, so exactly one record is collected and the
  // call still succeeds.
  ASSERT_TRUE(HidEnumerator(sysfs.Root(), "/dev", "").Enumerate(first_only));
  EXPECT_EQ(first_only.records.size(), 1u);
}

// Report descriptors: a UPS and a PowerSupply application collection of the
// HID Power Device page, and a mouse.
const std::string kUpsDescriptor("\x05\x84\x09\x04\xa1\x01\x09\x24\xa1\x00\x05\x85\x09\xd0\x75\x01\x95\x01"
                                 "\x15\x00\x25\x01\xb1\x02\x75\x07\xb1\x03\xc0\xc0", 31);
// Lengths are passed explicitly because the bytes contain zeros, which would end a plain C string
// early.
const std::string kPowerSupplyDescriptor("\x05\x84\x09\x05\xa1\x01\x05\x85\x09\xd0\x75\x01\x95\x01\x15\x00"
                                         "\x25\x01\x81\x02\x75\x07\x81\x03\xc0", 25);
const std::string kMouseDescriptor("\x05\x01\x09\x02\xa1\x01\x05\x09\x09\x01\x75\x01\x95\x01\x15\x00\x25\x01"
                                   "\x81\x02\x75\x07\x81\x03\xc0", 25);

// Writes into the node's device folder, the same place HidEnumerator reads report_descriptor from.
void WriteDescriptor(const FakeSysfs& sysfs, const std::string& node, const std::string& bytes) {
  std::ofstream(sysfs.Root() + "/class/hidraw/" + node + "/device/report_descriptor", std::ios::binary) << bytes;
}

TEST(HidEnumeratorTest, OtherMakersUpsInterfacesAreGenericUnlessTurnedOff) {
  FakeSysfs sysfs;
  sysfs.AddHidraw("hidraw1", 0x0DE5, 0x1234, 0x0100, "Acme UPS");
  WriteDescriptor(sysfs, "hidraw1", kUpsDescriptor);
  sysfs.AddHidraw("hidraw2", 0x046D, 0xC52B, 0x1201, "Mouse");
  WriteDescriptor(sysfs, "hidraw2", kMouseDescriptor);
  sysfs.AddHidraw("hidraw3", 0x0DE6, 0x0001, 0x0100, "Acme Supply");
  WriteDescriptor(sysfs, "hidraw3", kPowerSupplyDescriptor);
  // The maker's own node keeps kHidPowerDevice despite its UPS descriptor, because ClassifyGeneric
  // only runs on a kNone kind.
  sysfs.AddHidraw("hidraw4", kMaker, 0x0501, 0x0001, "Maker UPS");  // keeps its kind
  WriteDescriptor(sysfs, "hidraw4", kUpsDescriptor);
  // With no descriptor written this node is not listed.
  sysfs.AddHidraw("hidraw5", 0x0DE7, 0x0001, 0x0100, "No descriptor");

  Collect collect;
  ASSERT_TRUE(HidEnumerator(sysfs.Root(), "/dev", "").Enumerate(collect));
  // The mouse and the node without a descriptor drop out, so records follow node order: hidraw1,
  // hidraw3, hidraw4.
  ASSERT_EQ(collect.records.size(), 3u);
  EXPECT_EQ(collect.records[0].kind, DeviceKind::kGenericHidPowerDevice);
  EXPECT_EQ(collect.records[0].name, "Acme UPS");
  EXPECT_EQ(collect.records[1].kind, DeviceKind::kGenericHidPowerDevice);
  EXPECT_EQ(collect.records[1].path, "/dev/hidraw3");
  EXPECT_EQ(collect.records[2].kind, DeviceKind::kHidPowerDevice);

  GenericHid::SetEnabled(false);
  Collect maker_only;
  ASSERT_TRUE(HidEnumerator(sysfs.Root(), "/dev", "").Enumerate(maker_only));
  // Turned back on before the assertion below, so a failure cannot leave generic detection off for
  // later tests.
  GenericHid::SetEnabled(true);
  ASSERT_EQ(maker_only.records.size(), 1u);
  EXPECT_EQ(maker_only.records[0].path, "/dev/hidraw4");
}

TEST(HidEnumeratorTest, NodesWithoutAReadableIdentityAreSkipped) {
  FakeSysfs sysfs;
  sysfs.AddHidraw("hidraw0", kMaker, 0x0501, 0x0001, "Good");
  sysfs.AddHidraw("hidraw1", kMaker, 0x0501, 0x0001, "No revision");
  // Without bcdDevice the upward search finds no revision and the node is skipped.
  std::filesystem::remove(sysfs.Root() + "/devices/usb-hidraw1/bcdDevice");
  sysfs.AddHidraw("hidraw2", kMaker, 0x0501, 0x0001, "Bad uevent");
  // Overwrites every uevent under this device so that the vendor field "zz" fails to parse.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(sysfs.Root() + "/devices/usb-hidraw2"))
    if (entry.path().filename() == "uevent") std::ofstream(entry.path()) << "HID_ID=0003:zz:00000501\n";

  Collect collect;
  ASSERT_TRUE(HidEnumerator(sysfs.Root(), "/dev", "").Enumerate(collect));
  ASSERT_EQ(collect.records.size(), 1u);
  EXPECT_EQ(collect.records[0].name, "Good");
}

TEST(HidEnumeratorTest, MissingFoldersListNothing) {
  Collect collect;
  // Missing sysfs and virtual folders both list nothing and still succeed, for the serial
  // enumerator too.
  EXPECT_TRUE(HidEnumerator("/nonexistent-sysfs", "/dev", "/nonexistent-virtual").Enumerate(collect));
  EXPECT_TRUE(SerialEnumerator("/nonexistent-sysfs", "/dev").Enumerate(collect));
  EXPECT_TRUE(collect.records.empty());
}

TEST(HidEnumeratorTest, ListsVirtualDevicesAfterHidrawNodesByTheirOwnIdentity) {
  FakeSysfs sysfs;
  sysfs.AddHidraw("hidraw0", kMaker, 0x0501, 0x0001, "Real");
  const std::string folder = sysfs.Root() + "/virtual";
  std::filesystem::create_directories(folder);
  // Product 0x0601 with revision 0x0200 classifies as a power device; the bridge below, with
  // 0x0100, as a serial bridge.
  FakeVirtualDevice ups(folder + "/ups.hid", kMaker, 0x0601, 0x0200, "Virtual UPS");
  FakeVirtualDevice bridge(folder + "/bridge.hid", kMaker, 0x0601, 0x0100, "Virtual bridge");
  FakeVirtualDevice foreign(folder + "/foreign.hid", 0x1234, 0x0501, 0x0100, "Other maker");
  std::ofstream(folder + "/notasocket.hid") << "plain file";

  Collect collect;
  ASSERT_TRUE(HidEnumerator(sysfs.Root(), "/dev", folder).Enumerate(collect));
  // The other maker's socket and the plain file are not listed; bridge.hid comes before ups.hid by
  // name order, and both come after the hidraw node.
  ASSERT_EQ(collect.records.size(), 3u);
  EXPECT_EQ(collect.records[0].name, "Real");
  EXPECT_EQ(collect.records[1].kind, DeviceKind::kUsbSerialBridge);
  EXPECT_EQ(collect.records[1].name, "Virtual bridge");
  EXPECT_EQ(collect.records[1].path, folder + "/bridge.hid");
  EXPECT_EQ(collect.records[2].kind, DeviceKind::kHidPowerDevice);
  EXPECT_EQ(collect.records[2].name, "Virtual UPS");
}

TEST(SerialEnumeratorTest, ListsPortsWithHardwareOnly) {
  FakeSysfs sysfs;
  sysfs.AddTty("tty0", /*has_device=*/false);
  // The last argument is the value the fake writes for the port; the one written as "0" is
  // dropped, as are the entries created without a device.
  sysfs.AddTty("ttyS0", true, "4");
  sysfs.AddTty("ttyS1", true, "0");  // serial core found no UART
  sysfs.AddTty("ttyS10", true, "4");
  sysfs.AddTty("ttyS2", true, "4");
  sysfs.AddTty("ttyUSB0");
  sysfs.AddTty("ptmx", false);

  Collect collect;
  ASSERT_TRUE(SerialEnumerator(sysfs.Root(), "/devroot").Enumerate(collect));
  std::vector<std::string> names;
  for (const auto& record : collect.records) {
    EXPECT_EQ(record.kind, DeviceKind::kSerialPort);
    EXPECT_EQ(record.path, "/devroot/" + record.name);
    names.push_back(record.name);
  }
  // Natural order again puts ttyS10 after ttyS2, and each path is the dev root joined with the
  // port name.
  EXPECT_EQ(names, (std::vector<std::string>{"ttyS0", "ttyS2", "ttyS10", "ttyUSB0"}));
}

}  // namespace
}  // namespace veltrix::device::posix
