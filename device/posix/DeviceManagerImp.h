#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "device/DeviceKind.h"
#include "device/DeviceManagerBase.h"
#include "device/EnumerateCallback.h"
#include "device/EnumerationRecord.h"
#include "device/ManagerSettings.h"
#include "device/ProbeBackoff.h"
#include "system/Mutex.h"

namespace veltrix::device::posix {

class HotplugMonitor;

// The device manager on Linux. It lists the maker's HID interfaces (hidraw
// nodes and virtual devices) and the serial ports, keeps that list in
// enumeration order while devices come and go, and remembers the device of
// the last successful examination (connectdevice.xml in the data folder).
//
// Devices admitted by the allowed-port list (device.xml) join the list and
// are announced (kDeviceAdded). A removed device is announced
// (kDeviceRemoved), leaves the selection, is marked not present and loses
// the manager's share of its use count; it stays in the list until nobody
// uses it (ReleaseDevice, or the next rescan).
//
// One instance per process (Instance); tests make their own with the
// constructor. Threads: thread-safe; the list and selection are guarded by
// one recursive lock, which a DeviceListView holds for its holder.
class DeviceManagerImp final : public DeviceManagerBase {
 public:
  struct Options {
    // Where sysfs and the device nodes are; tests point them at a fake tree.
    std::string sysfs_root = "/sys";
    std::string dev_root = "/dev";
    // The virtual-devices folder; empty: none.
    std::string virtual_devices;
    // Whether Start starts the hotplug thread, and whether that listens to
    // udev.
    bool hotplug = true;
    bool udev = true;
    int rescan_interval_ms = 2000;
    // The clock of the probe back-off, milliseconds; null: the boot-time
    // clock. Tests set it to move time.
    std::function<std::uint64_t()> clock;
    // Tests: runs in Start between the first listing and the start of the
    // hotplug thread.
    std::function<void()> after_first_listing;

    // The defaults, with AMBERVALE_SYSFS_ROOT, AMBERVALE_DEV_ROOT and
    // AMBERVALE_VIRTUAL_DEVICES taken from the environment when set.
    static Options FromEnvironment();
  };

  // The process's manager, made on first use with Options::FromEnvironment.
  static DeviceManagerImp& Instance();

  explicit DeviceManagerImp(Options options);
  ~DeviceManagerImp() override;
  DeviceManagerImp(const DeviceManagerImp&) = delete;
  DeviceManagerImp& operator=(const DeviceManagerImp&) = delete;

  // Takes the allowed-port list, the maker's vendor ID when set, and the
  // virtual-devices folder when set (it wins over the environment's). Call
  // before Start.
  void ApplySettings(const ManagerSettings& settings);
  // Names separated by ";": "HID" admits kind 4, "USB" kinds 1 and 2, a port
  // name that port; empty admits everything.
  void SetAllowedPorts(const std::string& allowed_ports);

  bool Start() override;
  void Stop() override;
  void OnDeviceChange(const DeviceChange& change) override;
  void Rescan() override;
  DeviceListView GetExaminationDevices() override;
  void SelectDevice(const std::shared_ptr<Device>& device) override;
  void ClearSelection() override;
  void ReleaseDevice(const std::shared_ptr<Device>& device) override;
  // Serial ports back off (ProbeBackoff) unless device.xml names them (the
  // allowed port, or one of the serial ports to try): those keep the fast
  // retry. A port's arrival or removal starts its back-off over.
  bool IsProbeDue(const Device& device) override;
  void NoteProbeResult(const Device& device, bool answered) override;

  // For the enumeration callbacks: admits the record through the
  // allowed-port filter, makes its device and announces it. A record whose
  // path a present device already has is ignored.
  void AddDevice(const EnumerationRecord& record);
  // A new device for a record: a serial port for kind 3, a HID interface
  // otherwise.
  static std::shared_ptr<Device> MakeDevice(const EnumerationRecord& record);
  static bool EqualsIgnoringCase(const std::string& a, const std::string& b);
  static bool IsAllowed(const std::string& allowed_ports, DeviceKind kind, const std::string& name);

  // Copies, for the service's status and for tests.
  std::vector<std::shared_ptr<Device>> GetDevices() const;
  std::shared_ptr<Device> GetSelectedDevice() const;
  DeviceKind GetPreferredKind() const;
  std::string GetPreferredName() const;

 private:
  bool EnumerateHid(EnumerateCallback& callback) const;
  bool EnumerateSerial(EnumerateCallback& callback) const;
  // Announces, deselects, marks and lets go of a device. Under mutex_.
  void RemoveDevice(const std::shared_ptr<Device>& device);
  void ReleaseLocked(const std::shared_ptr<Device>& device);
  // Whether device.xml names the port. Under mutex_.
  bool IsListedPort(const Device& device) const;
  std::uint64_t Now() const;

  Options options_;
  std::unique_ptr<system::Mutex> mutex_;
  std::vector<std::shared_ptr<Device>> devices_;   // under mutex_
  std::vector<std::shared_ptr<Device>> selected_;  // under mutex_; zero or one
  DeviceKind preferred_kind_ = DeviceKind::kNone;  // under mutex_
  std::string preferred_name_;                     // under mutex_
  std::string allowed_ports_;                      // under mutex_
  std::vector<std::string> serial_ports_;          // under mutex_; from device.xml
  std::unique_ptr<HotplugMonitor> monitor_;        // Start/Stop only
  ProbeBackoff backoff_;                           // under mutex_
};

}  // namespace veltrix::device::posix
