/*
 * Turns hotplug notices into DeviceChange calls on the DeviceManager from one thread. That thread
 * polls a udev netlink monitor, an inotify watch on the virtual-devices folder and a stop eventfd.
 * Open creates the descriptors and Start runs Run on the thread. Stop signals the eventfd, waits
 * for Run to return and closes everything; the destructor relies on it. Run also calls Rescan when
 * the rescan interval is due or the udev monitor lost messages, and it retries the folder watch
 * before each rescan.
 */
#include "device/posix/HotplugMonitor.h"

#include "device/posix/VirtualSerialDeviceImp.h"

#include <algorithm>

#include <libudev.h>
#include <poll.h>
#include <sys/inotify.h>

#include <cstdint>
#include <cstring>
#include <utility>

#include "hid/raw/VirtualDeviceProtocol.h"
#include "system/posix/Syscall.h"

namespace veltrix::device::posix {
namespace sys = system::posix::sys;
namespace {

constexpr char kUdevControl[] = "/run/udev/control";
// Renames count as well as creations and deletions, so a socket moved into or out of the folder is
// reported.
constexpr std::uint32_t kFolderEvents = IN_CREATE | IN_DELETE | IN_MOVED_TO | IN_MOVED_FROM;

bool IsVirtualDeviceName(const char* name) {
  const std::size_t length = std::strlen(name);
  const std::size_t suffix = std::strlen(hid::VirtualDeviceProtocol::kSocketSuffix);
  // The name must be longer than the suffix, so a file named exactly the suffix is not taken for a
  // device.
  return length > suffix && std::strcmp(name + length - suffix, hid::VirtualDeviceProtocol::kSocketSuffix) == 0;
}

}  // namespace

HotplugMonitor::HotplugMonitor(DeviceManager& manager, Options options)
    : manager_(manager), options_(std::move(options)) {}

HotplugMonitor::~HotplugMonitor() { Stop(); }

bool HotplugMonitor::Open() {
  // An open stop descriptor means Open already ran, so a second call changes nothing.
  if (stop_fd_ >= 0) return true;
  auto stop = sys::EventFd(0);
  if (!stop.ok()) return false;
  stop_fd_ = stop.value;
  // A failing udev or inotify setup does not fail Open. The thread then works with whatever
  // sources it has and falls back to periodic rescans.
  if (options_.udev) OpenUdev();
  if (!options_.virtual_folder.empty()) {
    auto inotify = sys::InotifyInit(IN_NONBLOCK);
    if (inotify.ok()) inotify_fd_ = inotify.value;
    WatchFolder();
  }
  return true;
}

bool HotplugMonitor::Start() {
  if (running_) return true;
  if (!Open()) return false;
  running_ = StartThread();
  // With running_ false, Stop only closes what Open created.
  if (!running_) Stop();
  return running_;
}

void HotplugMonitor::Stop() {
  if (running_) {
    sys::EventFdSignal(stop_fd_);
    // Blocks until Run sees the signalled eventfd and returns, so no descriptor is closed while
    // the thread still polls it.
    GetThread().Wait(-1);
    running_ = false;
  }
  CloseUdev();
  if (inotify_fd_ >= 0) sys::Close(inotify_fd_);
  if (stop_fd_ >= 0) sys::Close(stop_fd_);
  // A watch descriptor dies with its inotify instance, so watch_ is reset for a later Open to
  // watch again.
  inotify_fd_ = stop_fd_ = watch_ = -1;
}

void HotplugMonitor::OpenUdev() {
  udev_ = udev_new();
  if (udev_ == nullptr) return;
  // Events from udevd come after its rules have set the node's owner and
  // mode; without udevd its source would stay silent, so the kernel's is
  // taken instead.
  const char* source = sys::StatPath(kUdevControl).ok() ? "udev" : "kernel";
  monitor_ = udev_monitor_new_from_netlink(udev_, source);
  // Any failing step releases both handles and leaves monitor_ null, which Run reads as udev
  // events not working.
  if (monitor_ == nullptr || udev_monitor_filter_add_match_subsystem_devtype(monitor_, "hidraw", nullptr) < 0 ||
      udev_monitor_filter_add_match_subsystem_devtype(monitor_, "tty", nullptr) < 0 ||
      udev_monitor_enable_receiving(monitor_) < 0)
    CloseUdev();
}

void HotplugMonitor::CloseUdev() {
  if (monitor_ != nullptr) udev_monitor_unref(monitor_);
  if (udev_ != nullptr) udev_unref(udev_);
  monitor_ = nullptr;
  udev_ = nullptr;
}

void HotplugMonitor::WatchFolder() {
  if (inotify_fd_ < 0 || watch_ >= 0) return;
  auto watch = sys::InotifyAddWatch(inotify_fd_, options_.virtual_folder, kFolderEvents);
  if (watch.ok()) watch_ = watch.value;
}

int HotplugMonitor::Run() {
  std::uint64_t last_rescan = sys::BootTimeMilliseconds();
  for (;;) {
    // Poll ignores an entry whose descriptor is -1, so a missing monitor or inotify instance
    // leaves that slot silent.
    pollfd fds[3] = {{stop_fd_, POLLIN, 0},
                     {monitor_ != nullptr ? udev_monitor_get_fd(monitor_) : -1, POLLIN, 0},
                     {inotify_fd_, POLLIN, 0}};
    const std::uint64_t now = sys::BootTimeMilliseconds();
    const bool events_work = monitor_ != nullptr && (options_.virtual_folder.empty() || watch_ >= 0);
    const bool periodic = !events_work || options_.rescan_interval_with_events_ms >= 0;
    // Example: with rescan_interval_ms 2000 and the events value 5000, working events give a 5000
    // ms interval; broken ones give 2000. With the events value at -1 and events working, periodic
    // is false, so the timeout is -1 and due stays UINT64_MAX.
    const int interval = events_work ? std::max(options_.rescan_interval_ms, options_.rescan_interval_with_events_ms)
                                     : options_.rescan_interval_ms;
    const std::uint64_t due = periodic ? last_rescan + static_cast<std::uint64_t>(interval) : UINT64_MAX;
    // Example: last_rescan 1000, interval 2000, now 2500 gives due 3000 and a 500 ms timeout; a
    // past due gives 0.
    const int timeout = !periodic ? -1 : now >= due ? 0 : static_cast<int>(due - now);
    auto ready = sys::Poll(fds, 3, timeout);
    if (!ready.ok()) return 1;
    // A stop wins over events that are ready in the same round; those are not delivered.
    if (fds[0].revents != 0) return 0;
    bool lost = false;
    if (fds[1].revents != 0) lost = !OnUdevMessage();
    if (fds[2].revents != 0) OnFolderMessage();
    // Checked against a fresh clock, because handling events may have taken the time past due.
    if (lost || sys::BootTimeMilliseconds() >= due) {
      WatchFolder();
      manager_.Rescan();
      last_rescan = sys::BootTimeMilliseconds();
    }
  }
}

bool HotplugMonitor::OnUdevMessage() {
  struct udev_device* device = udev_monitor_receive_device(monitor_);
  // Readable but nothing delivered: an overflow (ENOBUFS) or a message that
  // failed its checks; either way changes may have gone unseen.
  if (device == nullptr) return false;
  const char* action = udev_device_get_action(device);
  const char* subsystem = udev_device_get_subsystem(device);
  const char* name = udev_device_get_sysname(device);
  if (action != nullptr && subsystem != nullptr && name != nullptr) {
    DeviceChange change;
    const bool arrival = std::strcmp(action, "add") == 0;
    const bool removal = std::strcmp(action, "remove") == 0;
    // Actions other than add and remove also get kRemoval here, but the checks below drop them
    // unsent.
    change.action = arrival ? DeviceChange::Action::kArrival : DeviceChange::Action::kRemoval;
    if ((arrival || removal) && std::strcmp(subsystem, "hidraw") == 0) {
      change.source = DeviceChange::Source::kHid;
      // A hidraw id is the node's full path under dev_root, while a tty id is the bare sysname.
      change.id = options_.dev_root + "/" + name;
      manager_.OnDeviceChange(change);
    } else if ((arrival || removal) && std::strcmp(subsystem, "tty") == 0) {
      change.source = DeviceChange::Source::kSerial;
      change.id = name;
      manager_.OnDeviceChange(change);
    }
  }
  udev_device_unref(device);
  return true;
}

void HotplugMonitor::OnFolderMessage() {
  // Aligned so that the casts below land on properly aligned inotify_event records.
  alignas(inotify_event) char buffer[4096];
  for (;;) {
    auto n = sys::Read(inotify_fd_, buffer, sizeof buffer);
    // The descriptor is non-blocking, so the read fails once the queue is drained, which ends the
    // loop.
    if (!n.ok() || n.value <= 0) return;
    for (ssize_t offset = 0; offset < n.value;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
      // Each record is its header followed by len bytes of NUL-padded name.
      offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      if (event->mask & IN_IGNORED) {
        // The folder itself went away; the rescan watches it again once it
        // is back.
        watch_ = -1;
        continue;
      }
      // A len of 0 marks an event on the folder itself, which carries no name.
      const bool serial_port = event->len != 0 && VirtualSerialDeviceImp::IsVirtualPortPath(event->name);
      if (event->len == 0 || (!serial_port && !IsVirtualDeviceName(event->name))) continue;
      DeviceChange change;
      change.source = serial_port ? DeviceChange::Source::kSerial : DeviceChange::Source::kHid;
      change.id = serial_port ? std::string(event->name) : options_.virtual_folder + "/" + event->name;
      if (event->mask & (IN_CREATE | IN_MOVED_TO))
        change.action = DeviceChange::Action::kArrival;
      else if (event->mask & (IN_DELETE | IN_MOVED_FROM))
        change.action = DeviceChange::Action::kRemoval;
      else
        continue;
      manager_.OnDeviceChange(change);
    }
  }
}

}  // namespace veltrix::device::posix
