#pragma once

#include <cstdint>
#include <string>

#include "device/DeviceManager.h"
#include "system/ThreadAdaptor.h"

struct udev;
struct udev_monitor;

namespace veltrix::device::posix {

// The device manager's hotplug thread. It waits on three descriptors: a
// udev monitor of the hidraw and tty subsystems (events from udevd once its
// rules have run when udevd is running, else straight from the kernel), an
// inotify watch on the virtual-devices folder (a "*.hid" socket created is
// an arrival, one deleted a removal), and a stop eventfd. Each message is
// handed to DeviceManager::OnDeviceChange on this thread; whenever
// `rescan_interval_ms` has passed since the last rescan it calls
// DeviceManager::Rescan, the safety net for lost or unavailable events.
// While every source of events works there is no periodic rescan: the
// thread sleeps until an event comes, and rescans only when the udev
// monitor reports that it lost messages (its buffer overflowed).
//
// A monitor that cannot be had (no netlink in a container) or a folder
// that does not exist yet leaves the thread working with what it has; the
// folder watch is tried again at every rescan.
//
// Threads: Start and Stop by the owner; the rest runs on the thread.
class HotplugMonitor final : public system::ThreadAdaptor {
 public:
  struct Options {
    std::string dev_root = "/dev";
    std::string virtual_folder;  // empty: none
    bool udev = true;            // listen to udev; off for fake trees
    int rescan_interval_ms = 2000;
    // The rescan interval while every source of events works (the udev
    // monitor, and the folder watch when there is a folder); -1: none. The
    // events tell every change, and a rescan of sysfs would be the idle
    // daemon's largest cost.
    int rescan_interval_with_events_ms = -1;
  };

  HotplugMonitor(DeviceManager& manager, Options options);
  ~HotplugMonitor() override;

  // Opens the descriptors: from here on changes are recorded, and Start's
  // thread delivers those that came meanwhile. False when its stop
  // descriptor could not be had. Start calls it when it has not been.
  bool Open();
  // Opens the descriptors when not yet open and starts the thread. False
  // when the thread or its stop descriptor could not be had.
  bool Start();
  // Ends the thread and waits for it. Idempotent.
  void Stop();

 private:
  int Run() override;
  void OpenUdev();
  void CloseUdev();
  void WatchFolder();
  // False when the monitor failed to deliver a message (messages lost).
  bool OnUdevMessage();
  void OnFolderMessage();

  DeviceManager& manager_;
  const Options options_;
  int stop_fd_ = -1;
  int inotify_fd_ = -1;
  int watch_ = -1;  // thread only, after Start
  struct udev* udev_ = nullptr;
  struct udev_monitor* monitor_ = nullptr;
  bool running_ = false;
};

}  // namespace veltrix::device::posix
