/*
 * Drives DeviceManagerImp against a fake sysfs and /dev tree, with hotplug off except where a test
 * watches the virtual folder or relies on the periodic rescan. The tests cover listing order and
 * notices, the allowed-port filter, the remembered selection, hotplug arrivals and removals,
 * use-count lifetime, probe back-off, rescans and settings. RecordingNotice collects the notices;
 * their kinds are compared as numbers, and the expectations use 0 for the end of an enumeration, 1
 * for an addition and 3 for a removal.
 */
#include "device/posix/DeviceManagerImp.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "settings/ConnectDeviceSettings.h"
#include "settings/testing/TestFolder.h"
#include "device/DeviceUsage.h"
#include "device/posix/testing/FakeSysfs.h"
#include "device/posix/testing/FakeVirtualDevice.h"
#include "device/testing/RecordingNotice.h"
#include "hid/raw/MakerVendor.h"
#include "system/posix/Syscall.h"

namespace veltrix::device::posix {
namespace {

using device::testing::RecordingNotice;
using testing::FakeSysfs;
using testing::FakeVirtualDevice;

// The default maker vendor, so that the fake hidraw nodes are listed as the maker's.
constexpr std::uint16_t kMaker = hid::MakerVendor::kDefault;

std::vector<std::string> Names(const std::vector<std::shared_ptr<Device>>& devices) {
  std::vector<std::string> names;
  for (const auto& device : devices) names.push_back(device->GetName());
  return names;
}

std::vector<int> Kinds(const std::vector<RecordingNotice::Entry>& entries) {
  std::vector<int> kinds;
  for (const auto& entry : entries) kinds.push_back(entry.kind);
  return kinds;
}

// A dynamic_cast to a reference throws std::bad_cast if the device is not a DeviceUsage, which
// fails the test.
int UseCount(const std::shared_ptr<Device>& device) {
  return dynamic_cast<const DeviceUsage&>(*device).GetUseCount();
}

class DeviceManagerImpTest : public ::testing::Test {
 protected:
  // With hotplug and udev off, only Start, OnDeviceChange and Rescan change the list, so each test
  // drives every change itself.
  DeviceManagerImp::Options Options() const {
    DeviceManagerImp::Options options;
    options.sysfs_root = sysfs_.Root();
    options.dev_root = sysfs_.DevRoot();
    options.hotplug = false;
    options.udev = false;
    return options;
  }
  // The hotplug thread watching the virtual folder (made here), with a
  // rescan interval long enough that only the folder watch can explain
  // what is announced.
  DeviceManagerImp::Options WatchingOptions(bool trailing_slash = true) const {
    std::filesystem::create_directories(VirtualFolder());
    DeviceManagerImp::Options options = Options();
    options.hotplug = true;
    options.virtual_devices = VirtualFolder() + (trailing_slash ? "/" : "");
    options.rescan_interval_ms = 600000;
    return options;
  }
  std::string VirtualFolder() const { return sysfs_.Root() + "/virtual"; }
  std::string Dev(const std::string& node) const { return sysfs_.DevRoot() + "/" + node; }

  // The devices of the allowed-port edge case: a UPS on each of two ports,
  // a HID Power Device UPS and both kinds of bridge.
  void AddMixedDevices() {
    sysfs_.AddTty("ttyS0", true, "4");
    sysfs_.AddTty("ttyS1", true, "4");
    sysfs_.AddHidraw("hidraw0", kMaker, 0x0501, 0x0001, "HID UPS");
    sysfs_.AddHidraw("hidraw1", kMaker, 0x0601, 0x0100, "Bridge");
    sysfs_.AddHidraw("hidraw2", kMaker, 0x0005, 0x0100, "Old bridge");
  }

  // Held for the fixture's lifetime; the tests that save a selection and start a second manager
  // rely on it being shared within one test.
  kelvo::daemon::TestFolder data_;
  FakeSysfs sysfs_;
};

TEST_F(DeviceManagerImpTest, StartAnnouncesEveryDeviceThenTheEndOfTheEnumeration) {
  AddMixedDevices();
  DeviceManagerImp manager(Options());
  RecordingNotice notice;
  manager.Subscribe(notice);

  ASSERT_TRUE(manager.Start());
  // HID devices come first, in node order, followed by the serial ports, because Start runs
  // EnumerateHid before EnumerateSerial.
  EXPECT_EQ(Names(manager.GetDevices()),
            (std::vector<std::string>{"HID UPS", "Bridge", "Old bridge", "ttyS0", "ttyS1"}));
  // Five additions, then the end-of-enumeration notice; the first notice carries the same device
  // object that is in the list.
  EXPECT_EQ(Kinds(notice.Entries()), (std::vector<int>{1, 1, 1, 1, 1, 0}));
  EXPECT_EQ(notice.Entries()[0].device, manager.GetDevices()[0]);
  EXPECT_EQ(manager.GetDevices()[0]->GetPath(), Dev("hidraw0"));
  EXPECT_EQ(manager.GetDevices()[3]->GetPath(), Dev("ttyS0"));
}

TEST_F(DeviceManagerImpTest, AllowedPortsAdmitOnlyTheNamedPortsAndUsbBridges) {
  AddMixedDevices();
  DeviceManagerImp manager(Options());
  // The space after ";" is trimmed. "USB" admits both bridges and ttyS1 admits only itself, so the
  // HID UPS and ttyS0 are left out.
  manager.SetAllowedPorts("ttyS1; USB");
  ASSERT_TRUE(manager.Start());
  EXPECT_EQ(Names(manager.GetDevices()), (std::vector<std::string>{"Bridge", "Old bridge", "ttyS1"}));
}

struct FilterCase {
  const char* allowed;
  DeviceKind kind;
  const char* name;
  bool admitted;
};

// Each row gives the allowed list, the kind, the name, and whether IsAllowed should admit it.
const FilterCase kFilterCases[] = {
    {"", DeviceKind::kSerialPort, "ttyS0", true},
    {"", DeviceKind::kHidPowerDevice, "UPS", true},
    {"ttyS1; USB", DeviceKind::kSerialPort, "ttyS0", false},
    {"ttyS1; USB", DeviceKind::kSerialPort, "ttyS1", true},
    {"ttyS1; USB", DeviceKind::kHidPowerDevice, "UPS", false},
    {"ttyS1; USB", DeviceKind::kUsbSerialBridge, "Bridge", true},
    {"ttyS1; USB", DeviceKind::kUsbSerialBridgeOld, "Bridge", true},
    {" hid ;", DeviceKind::kHidPowerDevice, "UPS", true},
    {"HID", DeviceKind::kUsbSerialBridge, "Bridge", false},
    {"TTYUSB0", DeviceKind::kSerialPort, "ttyUSB0", true},
    // The settings reader keeps the first word only: "ttyS0;".
    {"ttyS0;", DeviceKind::kSerialPort, "ttyS0", true},
    {"ttyS0;", DeviceKind::kSerialPort, "ttyS1", false},
    // A port named like a family word is still only that port.
    {"USB", DeviceKind::kSerialPort, "ttyUSB0", false},
    {"ttyS", DeviceKind::kSerialPort, "ttyS1", false},
};

TEST(DeviceManagerImpFilterTest, EntriesAreSplitTrimmedAndComparedIgnoringCase) {
  for (const auto& c : kFilterCases) {
    SCOPED_TRACE(std::string(c.allowed) + " / " + c.name);
    EXPECT_EQ(DeviceManagerImp::IsAllowed(c.allowed, c.kind, c.name), c.admitted);
  }
}

TEST_F(DeviceManagerImpTest, APresentPreferredDeviceIsExaminedFirstUntilTheSelectionIsCleared) {
  AddMixedDevices();
  kelvo::daemon::ConnectDeviceSettings remembered;
  // Type 3 is the serial-port kind; the name differs from the port's only in case, and the
  // case-insensitive match still selects ttyS1.
  remembered.type = 3;
  remembered.name = "TTYS1";
  ASSERT_TRUE(remembered.Save());

  DeviceManagerImp manager(Options());
  ASSERT_TRUE(manager.Start());
  ASSERT_NE(manager.GetSelectedDevice(), nullptr);
  EXPECT_EQ(manager.GetSelectedDevice()->GetName(), "ttyS1");
  const auto examined = manager.GetExaminationDevices().Devices();
  // All five devices stay listed; the selected one is only moved to the front.
  ASSERT_EQ(examined.size(), 5u);
  EXPECT_EQ(examined.front()->GetName(), "ttyS1");

  manager.ClearSelection();
  // Clearing the selection keeps all five listed and drops the preference.
  EXPECT_EQ(manager.GetExaminationDevices().Devices().size(), 5u);
  EXPECT_EQ(manager.GetPreferredKind(), DeviceKind::kNone);
}

TEST_F(DeviceManagerImpTest, APreferredDeviceOfAnotherKindIsNotSelected) {
  AddMixedDevices();
  kelvo::daemon::ConnectDeviceSettings remembered;
  // Kind 4 is a HID Power Device, but ttyS1 is a serial port, so kind and name together match
  // nothing.
  remembered.type = 4;
  remembered.name = "ttyS1";
  ASSERT_TRUE(remembered.Save());

  DeviceManagerImp manager(Options());
  ASSERT_TRUE(manager.Start());
  EXPECT_EQ(manager.GetSelectedDevice(), nullptr);
  EXPECT_EQ(manager.GetExaminationDevices().Devices().size(), 5u);
}

TEST_F(DeviceManagerImpTest, SelectDeviceRemembersItInTheConnectedDeviceFile) {
  AddMixedDevices();
  DeviceManagerImp manager(Options());
  ASSERT_TRUE(manager.Start());
  // Index 1 is "Bridge" in the listing order checked above.
  const auto bridge = manager.GetDevices()[1];
  manager.SelectDevice(bridge);

  kelvo::daemon::ConnectDeviceSettings remembered;
  ASSERT_TRUE(remembered.Load());
  // The saved type is the bridge's kind number.
  EXPECT_EQ(remembered.type, 1);
  EXPECT_EQ(remembered.name, "Bridge");
  EXPECT_EQ(manager.GetExaminationDevices().Devices().front(), bridge);

  // A fresh manager picks it up again.
  DeviceManagerImp next(Options());
  ASSERT_TRUE(next.Start());
  ASSERT_NE(next.GetSelectedDevice(), nullptr);
  EXPECT_EQ(next.GetSelectedDevice()->GetPath(), Dev("hidraw1"));
}

TEST_F(DeviceManagerImpTest, HidArrivalAddsTheMatchingNodeOnceAndRemovalTakesItAway) {
  DeviceManagerImp manager(Options());
  ASSERT_TRUE(manager.Start());
  RecordingNotice notice;
  manager.Subscribe(notice);
  notice.Clear();

  // hidraw0 is added to the tree but no message names it, so only hidraw7 joins.
  sysfs_.AddHidraw("hidraw0", kMaker, 0x0501, 0x0001, "Other UPS");
  sysfs_.AddHidraw("hidraw7", kMaker, 0x0601, 0x0200, "New UPS");
  manager.OnDeviceChange({DeviceChange::Action::kArrival, DeviceChange::Source::kHid, Dev("hidraw7")});
  // The repeated arrival is ignored, because a present device already has that path.
  manager.OnDeviceChange({DeviceChange::Action::kArrival, DeviceChange::Source::kHid, Dev("hidraw7")});
  ASSERT_EQ(Names(manager.GetDevices()), (std::vector<std::string>{"New UPS"}));
  const auto added = manager.GetDevices()[0];
  EXPECT_EQ(added->GetKind(), DeviceKind::kHidPowerDevice);
  ASSERT_EQ(Kinds(notice.Entries()), (std::vector<int>{1}));
  EXPECT_EQ(notice.Entries()[0].device, added);

  manager.SelectDevice(added);
  sysfs_.RemoveHidraw("hidraw7");
  // A removal for a path the manager does not know sends nothing.
  manager.OnDeviceChange({DeviceChange::Action::kRemoval, DeviceChange::Source::kHid, Dev("hidraw9")});
  EXPECT_EQ(Kinds(notice.Entries()), (std::vector<int>{1}));
  manager.OnDeviceChange({DeviceChange::Action::kRemoval, DeviceChange::Source::kHid, Dev("hidraw7")});
  // The second removal matches, and its notice carries the selected device.
  EXPECT_EQ(Kinds(notice.Entries()), (std::vector<int>{1, 3}));
  EXPECT_EQ(notice.Entries()[1].device, added);
  EXPECT_FALSE(added->IsPresent());
  EXPECT_EQ(manager.GetSelectedDevice(), nullptr);
  // Nobody held it, so it has left the list already.
  EXPECT_TRUE(manager.GetDevices().empty());
  // A second message for the same path finds nothing more to remove.
  manager.OnDeviceChange({DeviceChange::Action::kRemoval, DeviceChange::Source::kHid, Dev("hidraw7")});
  EXPECT_EQ(notice.Entries().size(), 2u);
}

TEST_F(DeviceManagerImpTest, PortRemovalTakesTheFirstMissingPortOnePerMessage) {
  for (const char* port : {"ttyUSB0", "ttyUSB1", "ttyUSB2"}) sysfs_.AddTty(port);
  DeviceManagerImp manager(Options());
  ASSERT_TRUE(manager.Start());
  RecordingNotice notice;
  manager.Subscribe(notice);
  notice.Clear();

  // The message names ttyUSB2, but serial removal does not go by the id: each message removes the
  // first known port that is missing, so ttyUSB1 goes first.
  const DeviceChange removal{DeviceChange::Action::kRemoval, DeviceChange::Source::kSerial, "ttyUSB2"};
  sysfs_.RemoveTty("ttyUSB1");
  sysfs_.RemoveTty("ttyUSB2");
  manager.OnDeviceChange(removal);
  EXPECT_EQ(Names(manager.GetDevices()), (std::vector<std::string>{"ttyUSB0", "ttyUSB2"}));
  manager.OnDeviceChange(removal);
  EXPECT_EQ(Names(manager.GetDevices()), (std::vector<std::string>{"ttyUSB0"}));
  // Nothing more is missing, so a third message changes nothing.
  manager.OnDeviceChange(removal);
  EXPECT_EQ(Names(manager.GetDevices()), (std::vector<std::string>{"ttyUSB0"}));
  ASSERT_EQ(Kinds(notice.Entries()), (std::vector<int>{3, 3}));
  EXPECT_EQ(notice.Entries()[0].device->GetName(), "ttyUSB1");
  EXPECT_EQ(notice.Entries()[1].device->GetName(), "ttyUSB2");

  sysfs_.AddTty("ttyUSB1");
  // The arrival's id differs from the port's name in case, and ttyUSB1 still joins the list.
  manager.OnDeviceChange({DeviceChange::Action::kArrival, DeviceChange::Source::kSerial, "TTYUSB1"});
  EXPECT_EQ(Names(manager.GetDevices()), (std::vector<std::string>{"ttyUSB0", "ttyUSB1"}));
}

TEST_F(DeviceManagerImpTest, ARemovedDeviceInUseStaysListedUntilItsLastUserLetsGo) {
  // ttyUSB0 in the fake /dev is a pty, so that the port really opens.
  int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  // The fake /dev node points at the pty's slave side, so Open reaches a real terminal.
  std::filesystem::create_symlink(ptsname(master), Dev("ttyUSB0"));
  sysfs_.AddTty("ttyUSB0");

  DeviceManagerImp manager(Options());
  ASSERT_TRUE(manager.Start());
  const auto port = manager.GetDevices().at(0);
  ASSERT_TRUE(port->Open(Device::kRead | Device::kWrite, false));
  // Two uses: the manager's share and this Open.
  EXPECT_EQ(UseCount(port), 2);

  sysfs_.RemoveTty("ttyUSB0");
  manager.OnDeviceChange({DeviceChange::Action::kRemoval, DeviceChange::Source::kSerial, "ttyUSB0"});
  EXPECT_FALSE(port->IsPresent());
  // The removal took back the manager's share; the Open's share remains.
  EXPECT_EQ(UseCount(port), 1);
  // The port is still in use, so ReleaseDevice keeps it listed.
  manager.ReleaseDevice(port);
  EXPECT_EQ(manager.GetDevices().size(), 1u);

  port->Close();
  // After Close nobody uses it, and this release drops it from the list.
  manager.ReleaseDevice(port);
  EXPECT_TRUE(manager.GetDevices().empty());
  close(master);
}

TEST_F(DeviceManagerImpTest, ASilentPortBacksOffUntilItIsPluggedAgainAndListedPortsNever) {
  for (const char* port : {"ttyS0", "ttyUSB0", "ttyUSB1"}) sysfs_.AddTty(port);
  std::uint64_t now = 100000;
  auto options = Options();
  // The manager reads time from now, so the test moves the clock by hand.
  options.clock = [&now] { return now; };
  DeviceManagerImp manager(options);
  ManagerSettings settings;
  // ttyUSB1 is named as an extra port by path, which keeps it on the fast retry.
  settings.serial_ports = {Dev("ttyUSB1")};
  manager.ApplySettings(settings);
  ASSERT_TRUE(manager.Start());
  const auto find = [&](const std::string& name) {
    for (const auto& device : manager.GetDevices())
      if (device->GetName() == name && device->IsPresent()) return device;
    return std::shared_ptr<Device>();
  };

  // Three silent probes of each: ttyS0 waits 2, 4, then 8 s; ttyUSB1,
  // listed in device.xml, is due every time.
  for (std::uint64_t wait : {2000, 4000, 8000}) {
    // Each silent probe doubles ttyS0's wait, while the listed port records nothing.
    for (const char* name : {"ttyS0", "ttyUSB1"}) manager.NoteProbeResult(*find(name), false);
    EXPECT_FALSE(manager.IsProbeDue(*find("ttyS0")));
    EXPECT_TRUE(manager.IsProbeDue(*find("ttyUSB1")));
    // One millisecond before the due time ttyS0 is still waiting; at the due time it is due again.
    now += wait - 1;
    EXPECT_FALSE(manager.IsProbeDue(*find("ttyS0")));
    now += 1;
    EXPECT_TRUE(manager.IsProbeDue(*find("ttyS0")));
  }
  // Another port is unaffected, and an answer starts the count over.
  EXPECT_TRUE(manager.IsProbeDue(*find("ttyUSB0")));
  manager.NoteProbeResult(*find("ttyS0"), false);
  // An answer right after a silent probe forgets the back-off at once.
  manager.NoteProbeResult(*find("ttyS0"), true);
  EXPECT_TRUE(manager.IsProbeDue(*find("ttyS0")));

  // A replug (removal, arrival) too.
  for (int i = 0; i < 5; ++i) manager.NoteProbeResult(*find("ttyS0"), false);
  // Five silent probes leave ttyS0 waiting 32000 ms: 2000, 4000, 8000, 16000, then 32000.
  EXPECT_FALSE(manager.IsProbeDue(*find("ttyS0")));
  sysfs_.RemoveTty("ttyS0");
  // The removal forgets the back-off for the port's path, and the arrival makes a new device for
  // that path, which starts with no wait.
  manager.OnDeviceChange({DeviceChange::Action::kRemoval, DeviceChange::Source::kSerial, "ttyS0"});
  sysfs_.AddTty("ttyS0");
  manager.OnDeviceChange({DeviceChange::Action::kArrival, DeviceChange::Source::kSerial, "ttyS0"});
  ASSERT_NE(find("ttyS0"), nullptr);
  EXPECT_TRUE(manager.IsProbeDue(*find("ttyS0")));

  // The port that device.xml allows alone keeps the fast retry as well.
  manager.SetAllowedPorts("ttyUSB0");
  // With the allowed list naming ttyUSB0, silent probes never put it off.
  for (int i = 0; i < 3; ++i) manager.NoteProbeResult(*find("ttyUSB0"), false);
  EXPECT_TRUE(manager.IsProbeDue(*find("ttyUSB0")));
}

TEST_F(DeviceManagerImpTest, RescanFollowsTheTreeAndRepeatsNothing) {
  sysfs_.AddTty("ttyUSB0");
  sysfs_.AddHidraw("hidraw0", kMaker, 0x0501, 0x0001, "UPS A");
  DeviceManagerImp manager(Options());
  ASSERT_TRUE(manager.Start());
  RecordingNotice notice;
  manager.Subscribe(notice);
  notice.Clear();

  sysfs_.RemoveHidraw("hidraw0");
  sysfs_.AddHidraw("hidraw1", kMaker, 0x0501, 0x0001, "UPS B");
  sysfs_.RemoveTty("ttyUSB0");
  sysfs_.AddTty("ttyACM0");
  // The first rescan removes UPS A and ttyUSB0 and then adds UPS B and ttyACM0; the second finds
  // nothing new to add or remove.
  manager.Rescan();
  manager.Rescan();

  EXPECT_EQ(Names(manager.GetDevices()), (std::vector<std::string>{"UPS B", "ttyACM0"}));
  const auto entries = notice.Entries();
  // Both removals come before both additions, in the order Rescan runs them.
  ASSERT_EQ(Kinds(entries), (std::vector<int>{3, 3, 1, 1}));
  EXPECT_EQ(entries[0].device->GetName(), "UPS A");
  EXPECT_EQ(entries[1].device->GetName(), "ttyUSB0");
}

TEST_F(DeviceManagerImpTest, TheHotplugThreadSeesVirtualDevicesComeAndGo) {
  const std::string folder = VirtualFolder();
  DeviceManagerImp manager(WatchingOptions());
  ASSERT_TRUE(manager.Start());
  RecordingNotice notice;
  manager.Subscribe(notice);
  notice.Clear();

  // The notice comes from the hotplug thread, so the test waits for it rather than checking at
  // once.
  auto ups = std::make_unique<FakeVirtualDevice>(folder + "/ups.hid", kMaker, 0x0501, 0x0100, "Simulated UPS");
  ASSERT_TRUE(notice.WaitForEntries(1));
  ASSERT_EQ(notice.Entries()[0].kind, DeviceNotice::kDeviceAdded);
  EXPECT_EQ(notice.Entries()[0].device->GetName(), "Simulated UPS");
  EXPECT_EQ(notice.Entries()[0].device->GetPath(), folder + "/ups.hid");

  ups->Unplug();
  ASSERT_TRUE(notice.WaitForEntries(2));
  EXPECT_EQ(notice.Entries()[1].kind, DeviceNotice::kDeviceRemoved);
  // After Stop the unplugged device is gone from the list, because nothing held it.
  manager.Stop();
  EXPECT_TRUE(manager.GetDevices().empty());
}

TEST_F(DeviceManagerImpTest, ADeviceThatComesDuringTheFirstListingIsFoundWithoutARescan) {
  const std::string folder = VirtualFolder();
  auto options = WatchingOptions();
  std::unique_ptr<FakeVirtualDevice> ups;
  // Runs between the first listing and the start of the monitor thread; the device must then be
  // found through changes recorded since monitor_->Open.
  options.after_first_listing = [&] {
    ups = std::make_unique<FakeVirtualDevice>(folder + "/ups.hid", kMaker, 0x0501, 0x0100, "Simulated UPS");
  };
  DeviceManagerImp manager(options);
  ASSERT_TRUE(manager.Start());
  ASSERT_NE(ups, nullptr);
  bool found = false;
  // Polls up to 500 times, pausing between tries, until the hotplug thread has added the device.
  for (int i = 0; i < 500 && !found; ++i) {
    found = Names(manager.GetDevices()) == std::vector<std::string>{"Simulated UPS"};
    if (!found) system::posix::sys::SleepFor(10000);
  }
  EXPECT_TRUE(found) << ::testing::PrintToString(Names(manager.GetDevices()));
  manager.Stop();
}

TEST_F(DeviceManagerImpTest, VirtualAndExtraSerialPortsAreListedAndFiltered) {
  namespace sys = system::posix::sys;
  sysfs_.AddTty("ttyS0", true, "4");
  const std::string folder = sysfs_.Root() + "/virtual";
  std::filesystem::create_directories(folder);
  auto port = sys::ListenLocal(folder + "/ups.tty", SOCK_SEQPACKET, 1);
  ASSERT_TRUE(port.ok());
  std::ofstream(folder + "/notes.tty").put('x');  // not a socket: not a port
  auto options = Options();
  options.virtual_devices = folder;
  ManagerSettings settings;
  // /dev/null is listed under its base name, "null"; the path that does not exist is not listed.
  settings.serial_ports = {"/dev/null", "/nonexistent/ttyQ9"};
  {
    DeviceManagerImp manager(options);
    manager.ApplySettings(settings);
    ASSERT_TRUE(manager.Start());
    // The order is the system's port, then the extra port, then the virtual socket by its file
    // name.
    EXPECT_EQ(Names(manager.GetDevices()), (std::vector<std::string>{"ttyS0", "null", "ups.tty"}));
    for (const auto& device : manager.GetDevices()) EXPECT_EQ(device->GetKind(), DeviceKind::kSerialPort);
  }
  // "ups.tty" is the virtual port's name, so the filter keeps only that port.
  settings.allowed_port = "ups.tty";
  DeviceManagerImp manager(options);
  manager.ApplySettings(settings);
  ASSERT_TRUE(manager.Start());
  EXPECT_EQ(Names(manager.GetDevices()), (std::vector<std::string>{"ups.tty"}));
  sys::Close(port.value);
}

TEST_F(DeviceManagerImpTest, TheHotplugThreadSeesAVirtualSerialPortComeAndGo) {
  namespace sys = system::posix::sys;
  const std::string folder = VirtualFolder();
  // false gives the folder without a trailing slash, the other spelling of the same path.
  DeviceManagerImp manager(WatchingOptions(false));
  ASSERT_TRUE(manager.Start());
  RecordingNotice notice;
  manager.Subscribe(notice);
  notice.Clear();

  // The socket is made under another name and renamed, so it appears in the folder already
  // listening.
  auto port = sys::ListenLocal(folder + "/ups.tty.new", SOCK_SEQPACKET, 1);
  ASSERT_TRUE(port.ok());
  std::filesystem::rename(folder + "/ups.tty.new", folder + "/ups.tty");
  ASSERT_TRUE(notice.WaitForEntries(1));
  EXPECT_EQ(notice.Entries()[0].kind, DeviceNotice::kDeviceAdded);
  EXPECT_EQ(notice.Entries()[0].device->GetKind(), DeviceKind::kSerialPort);
  EXPECT_EQ(notice.Entries()[0].device->GetPath(), folder + "/ups.tty");

  sys::Close(port.value);
  // Closing the listener and removing the socket file together stand for unplugging the port.
  std::filesystem::remove(folder + "/ups.tty");
  ASSERT_TRUE(notice.WaitForEntries(2));
  EXPECT_EQ(notice.Entries()[1].kind, DeviceNotice::kDeviceRemoved);
  manager.Stop();
}

TEST_F(DeviceManagerImpTest, ThePeriodicRescanCatchesWhatNoMessageAnnounced) {
  auto options = Options();
  options.hotplug = true;
  // A 20 ms rescan interval; no message is sent for hidraw3, so only the periodic rescan can find
  // it.
  options.rescan_interval_ms = 20;
  DeviceManagerImp manager(options);
  RecordingNotice notice;
  manager.Subscribe(notice);
  ASSERT_TRUE(manager.Start());
  // Only the end of the first enumeration is announced, since the tree starts empty.
  ASSERT_EQ(Kinds(notice.Entries()), (std::vector<int>{0}));

  sysfs_.AddHidraw("hidraw3", kMaker, 0x0501, 0x0001, "Quiet UPS");
  ASSERT_TRUE(notice.WaitForEntries(2));
  manager.Stop();
  EXPECT_EQ(Kinds(notice.Entries()), (std::vector<int>{0, 1}));
}

TEST_F(DeviceManagerImpTest, SettingsSetTheAllowedPortsVendorAndVirtualFolder) {
  // This node carries another vendor ID; it is listed only because the settings set that ID.
  sysfs_.AddHidraw("hidraw0", 0x051D, 0x0501, 0x0001, "Rebadged UPS");
  sysfs_.AddTty("ttyS0", true, "4");
  const std::string folder = sysfs_.Root() + "/from-settings";
  std::filesystem::create_directories(folder);
  FakeVirtualDevice ups(folder + "/v.hid", 0x051D, 0x0501, 0x0001, "Virtual rebadged");

  ManagerSettings settings;
  // "HID" admits the power devices and keeps ttyS0 out.
  settings.allowed_port = "HID";
  settings.vendor_id = 0x051D;
  settings.virtual_devices = folder;
  DeviceManagerImp manager(Options());
  manager.ApplySettings(settings);
  ASSERT_TRUE(manager.Start());
  // Puts the default vendor back for later tests; the listing was already done during Start.
  hid::MakerVendor::Set(kMaker);
  EXPECT_EQ(Names(manager.GetDevices()), (std::vector<std::string>{"Rebadged UPS", "Virtual rebadged"}));
}

}  // namespace
}  // namespace veltrix::device::posix
