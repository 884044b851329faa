/*
 * Implements the Linux device manager. The HID and serial enumerators feed EnumerationRecords
 * through callbacks into AddDevice, which filters each by the allowed-port list, builds the device
 * and announces it. Start lists everything once and restores the remembered selection;
 * OnDeviceChange and Rescan then add and remove devices as they come and go. Removal announces,
 * deselects and marks a device, but the device leaves devices_ only through ReleaseLocked, once it
 * is absent and no use count remains. One mutex guards the list, selection, preference, filters
 * and probe back-off; each enumeration copies what it needs under the lock and then runs without
 * it.
 */
#include "device/posix/DeviceManagerImp.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <utility>

#include "settings/ConnectDeviceSettings.h"
#include "device/DeviceUsage.h"
#include "device/GenericHid.h"
#include "device/posix/AddAllDevices.h"
#include "device/posix/FetchDevice.h"
#include "device/posix/HidDeviceImp.h"
#include "device/posix/HidEnumerator.h"
#include "device/posix/HotplugMonitor.h"
#include "device/posix/MatchName.h"
#include "device/posix/MatchPath.h"
#include "device/posix/SerialDeviceImp.h"
#include "device/posix/SerialEnumerator.h"
#include "device/posix/VirtualSerialDeviceImp.h"
#include "hid/raw/MakerVendor.h"
#include "system/ScopedLock.h"
#include "system/System.h"
#include "system/posix/Syscall.h"

namespace veltrix::device::posix {
namespace {

// Returns the variable's value, or fallback when it is unset or empty, so an empty export keeps
// the default.
std::string Environment(const char* name, std::string fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? std::string(value) : fallback;
}

// "/a/b/" and "/a/b" name one folder; paths built from it must match the
// ones hotplug messages carry.
std::string WithoutTrailingSlash(std::string folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  // The loop stops at one character, so a lone "/" survives: "///" becomes "/" rather than an
  // empty string.
  return folder;
}

// Strips spaces, tabs and line ends from both ends; all-blank text gives an empty string, which
// IsAllowed skips.
std::string Trim(const std::string& text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  std::size_t begin = 0, end = text.size();
  while (begin < end && blank(text[begin])) ++begin;
  while (end > begin && blank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

// The kinds whose devices are HID interfaces; a HID removal message can only match a device of one
// of these.
bool IsHidKind(DeviceKind kind) {
  return kind == DeviceKind::kUsbSerialBridge || kind == DeviceKind::kUsbSerialBridgeOld ||
         kind == DeviceKind::kHidPowerDevice || kind == DeviceKind::kGenericHidPowerDevice;
}

// Collects what an enumeration lists, unfiltered.
class RecordList final : public EnumerateCallback {
 public:
  // Keeps every record and never ends the enumeration early, so Rescan can compare complete
  // listings under the lock afterwards.
  bool OnDevice(const EnumerationRecord& record) override {
    records.push_back(record);
    return true;
  }
  std::vector<EnumerationRecord> records;
};

}  // namespace

// static
DeviceManagerImp::Options DeviceManagerImp::Options::FromEnvironment() {
  Options options;
  options.sysfs_root = WithoutTrailingSlash(Environment("AMBERVALE_SYSFS_ROOT", options.sysfs_root));
  options.dev_root = WithoutTrailingSlash(Environment("AMBERVALE_DEV_ROOT", options.dev_root));
  // Each root falls back to its built-in default, but the virtual folder falls back to none.
  options.virtual_devices = WithoutTrailingSlash(Environment("AMBERVALE_VIRTUAL_DEVICES", ""));
  return options;
}

// static
DeviceManagerImp& DeviceManagerImp::Instance() {
  // A function-local static: it is built on the first call, only once even with concurrent
  // callers, and destroyed at exit, which runs Stop.
  static DeviceManagerImp instance(Options::FromEnvironment());
  return instance;
}

DeviceManagerImp::DeviceManagerImp(Options options)
    : options_(std::move(options)), mutex_(system::System::Instance().CreateMutex()) {
  // Options passed straight to the constructor skip FromEnvironment, so the folder is normalized
  // here as well.
  options_.virtual_devices = WithoutTrailingSlash(options_.virtual_devices);
}

DeviceManagerImp::~DeviceManagerImp() { Stop(); }

void DeviceManagerImp::ApplySettings(const ManagerSettings& settings) {
  SetAllowedPorts(settings.allowed_port);
  GenericHid::SetEnabled(settings.generic_hid);
  // Any value outside 0..0xFFFF, including the default -1, leaves MakerVendor as it is.
  if (settings.vendor_id >= 0 && settings.vendor_id <= 0xFFFF)
    hid::MakerVendor::Set(static_cast<std::uint16_t>(settings.vendor_id));
  // An empty folder keeps the one the manager was constructed with.
  if (!settings.virtual_devices.empty()) {
    system::ScopedLock lock(*mutex_);
    options_.virtual_devices = WithoutTrailingSlash(settings.virtual_devices);
  }
  system::ScopedLock lock(*mutex_);
  // The extra ports replace any earlier list, even when the new list is empty.
  serial_ports_ = settings.serial_ports;
}

void DeviceManagerImp::SetAllowedPorts(const std::string& allowed_ports) {
  system::ScopedLock lock(*mutex_);
  allowed_ports_ = allowed_ports;
}

bool DeviceManagerImp::Start() {
  // Once started, a second Start does nothing and reports success.
  if (IsStarted()) return true;
  kelvo::daemon::ConnectDeviceSettings preferred;
  // The remembered device is only a preference at this point; it becomes the selection further
  // down, and only if a listed device matches both its kind and its name.
  if (preferred.Load()) {
    system::ScopedLock lock(*mutex_);
    preferred_kind_ = static_cast<DeviceKind>(preferred.type);
    preferred_name_ = preferred.name;
  }

  // Changes are recorded before the first listing, so that a device that
  // comes while it runs is announced by the thread started afterwards
  // instead of being missed until the next event.
  if (options_.hotplug) {
    HotplugMonitor::Options watch;
    watch.dev_root = options_.dev_root;
    watch.virtual_folder = options_.virtual_devices;
    watch.udev = options_.udev;
    watch.rescan_interval_ms = options_.rescan_interval_ms;
    monitor_ = std::make_unique<HotplugMonitor>(*this, std::move(watch));
    // A monitor that cannot open fails Start before anything is listed, and MarkStarted is never
    // reached.
    if (!monitor_->Open()) return false;
  }

  AddAllDevices all(*this);
  // A failed HID listing skips the serial one; devices added before the failure stay in the list.
  if (!EnumerateHid(all) || !EnumerateSerial(all)) return false;
  if (options_.after_first_listing) options_.after_first_listing();

  {
    system::ScopedLock lock(*mutex_);
    // Names compare ignoring case, so a remembered "TTYS1" selects ttyS1; a kind mismatch selects
    // nothing, and so does kNone.
    if (preferred_kind_ != DeviceKind::kNone) {
      for (const auto& device : devices_) {
        if (device->GetKind() == preferred_kind_ && EqualsIgnoringCase(device->GetName(), preferred_name_)) {
          selected_ = {device};
          break;
        }
      }
    }
  }
  // Started is set before the monitor thread runs; the result of monitor_->Start is what Start
  // returns.
  MarkStarted();

  // With hotplug off, no thread runs, and only OnDeviceChange and Rescan calls change the list
  // after this.
  if (!monitor_) return true;
  return monitor_->Start();
}

void DeviceManagerImp::Stop() {
  if (monitor_) monitor_->Stop();
}

bool DeviceManagerImp::EnumerateHid(EnumerateCallback& callback) const {
  std::string virtual_devices;
  {
    system::ScopedLock lock(*mutex_);
    // Copied under the lock because ApplySettings can replace the folder; the listing itself runs
    // without the lock.
    virtual_devices = options_.virtual_devices;
  }
  return HidEnumerator(options_.sysfs_root, options_.dev_root, virtual_devices).Enumerate(callback);
}

bool DeviceManagerImp::EnumerateSerial(EnumerateCallback& callback) const {
  std::string virtual_devices;
  std::vector<std::string> extra_ports;
  {
    system::ScopedLock lock(*mutex_);
    virtual_devices = options_.virtual_devices;
    // The extra ports are copied for the same reason, so the enumerator works on a snapshot of
    // both.
    extra_ports = serial_ports_;
  }
  return SerialEnumerator(options_.sysfs_root, options_.dev_root, virtual_devices, extra_ports).Enumerate(callback);
}

void DeviceManagerImp::OnDeviceChange(const DeviceChange& change) {
  // An arrival relists one family with a callback built from change.id; a repeated arrival adds
  // nothing, because AddDevice skips any path that a present device already has.
  if (change.action == DeviceChange::Action::kArrival) {
    if (change.source == DeviceChange::Source::kHid) {
      MatchPath match(*this, change.id);
      EnumerateHid(match);
    } else {
      MatchName match(*this, change.id);
      EnumerateSerial(match);
    }
    return;
  }

  // A HID removal names the node path, so the present HID device with that path is removed; an
  // unknown path changes nothing.
  if (change.source == DeviceChange::Source::kHid) {
    system::ScopedLock lock(*mutex_);
    for (const auto& device : devices_) {
      if (device->IsPresent() && IsHidKind(device->GetKind()) && device->GetPath() == change.id) {
        RemoveDevice(device);
        return;
      }
    }
    return;
  }

  // A port's removal names no port that can be trusted to be ours, so the
  // present ports are listed and the first known one that is missing goes;
  // one per message.
  std::vector<std::shared_ptr<Device>> present;
  // The ports listed now are gathered into present; if that listing fails, nothing is removed.
  FetchDevice fetch(present);
  if (!EnumerateSerial(fetch)) return;
  system::ScopedLock lock(*mutex_);
  for (const auto& device : devices_) {
    if (!device->IsPresent() || device->GetKind() != DeviceKind::kSerialPort) continue;
    // Ports are compared by name, ignoring case. Example: ttyUSB0, ttyUSB1 and ttyUSB2 are known
    // and the last two are unplugged; the first message removes ttyUSB1, the next removes ttyUSB2,
    // and a third finds nothing missing.
    const bool still_there = std::any_of(present.begin(), present.end(), [&](const auto& port) {
      return EqualsIgnoringCase(port->GetName(), device->GetName());
    });
    if (!still_there) {
      RemoveDevice(device);
      return;
    }
  }
}

void DeviceManagerImp::Rescan() {
  RecordList hid, serial;
  // Both listings run before the lock is taken, so enumeration does not hold up the device list.
  const bool hid_listed = EnumerateHid(hid);
  const bool serial_listed = EnumerateSerial(serial);

  {
    system::ScopedLock lock(*mutex_);
    // Removals first, so that a node name the kernel gave to a new device
    // is not mistaken for the old one. A listing that failed removes nothing.
    std::vector<std::shared_ptr<Device>> gone;
    for (const auto& device : devices_) {
      if (!device->IsPresent()) continue;
      const bool serial_port = device->GetKind() == DeviceKind::kSerialPort;
      // A device whose family's listing failed is kept as present.
      if (serial_port ? !serial_listed : !hid_listed) continue;
      const auto& records = serial_port ? serial.records : hid.records;
      const bool listed = std::any_of(records.begin(), records.end(), [&](const EnumerationRecord& record) {
        // Matched on both path and kind, so a node now listed as another kind counts as gone.
        return record.path == device->GetPath() && record.kind == device->GetKind();
      });
      if (!listed) gone.push_back(device);
    }
    // Removed after the loop, because RemoveDevice can erase from devices_ through ReleaseLocked,
    // and the loop must not iterate a vector that is changing.
    for (const auto& device : gone) RemoveDevice(device);
  }

  // Additions run without the outer lock; AddDevice locks per record and skips paths already
  // present, so a second Rescan over an unchanged tree adds nothing.
  for (const auto* records : {&hid.records, &serial.records})
    for (const auto& record : *records) AddDevice(record);

  system::ScopedLock lock(*mutex_);
  // A copy, because ReleaseLocked erases from devices_; this pass drops removed devices whose last
  // user has let go since they were removed.
  const std::vector<std::shared_ptr<Device>> snapshot = devices_;
  for (const auto& device : snapshot) ReleaseLocked(device);
}

void DeviceManagerImp::AddDevice(const EnumerationRecord& record) {
  std::shared_ptr<Device> device;
  {
    system::ScopedLock lock(*mutex_);
    // The filter check, the duplicate-path check and the append all sit under one lock, so two
    // callers adding the same path cannot both add it.
    if (!IsAllowed(allowed_ports_, record.kind, record.name)) return;
    for (const auto& known : devices_)
      if (known->IsPresent() && known->GetPath() == record.path) return;
    device = MakeDevice(record);
    devices_.push_back(device);
    // A fresh arrival starts the port's probe back-off over.
    backoff_.Forget(record.path);
  }
  // The notice goes out after the lock scope has closed.
  SendNotice(DeviceNotice::kDeviceAdded, device);
}

// static
std::shared_ptr<Device> DeviceManagerImp::MakeDevice(const EnumerationRecord& record) {
  // Virtual serial sockets are checked first because they are kSerialPort records too; every kind
  // other than kSerialPort becomes a HidDeviceImp.
  if (record.kind == DeviceKind::kSerialPort && VirtualSerialDeviceImp::IsVirtualPortPath(record.path))
    return std::make_shared<VirtualSerialDeviceImp>(record.path, record.name);
  if (record.kind == DeviceKind::kSerialPort) return std::make_shared<SerialDeviceImp>(record.path, record.name);
  return std::make_shared<HidDeviceImp>(record.kind, record.path, record.name);
}

// static
bool DeviceManagerImp::EqualsIgnoringCase(const std::string& a, const std::string& b) {
  // Lengths are compared first, so std::equal never reads past the end of b; characters pass
  // through unsigned char because std::tolower accepts only unsigned char values or EOF.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// static
bool DeviceManagerImp::IsAllowed(const std::string& allowed_ports, DeviceKind kind, const std::string& name) {
  // An empty list admits every kind, including kNone.
  if (allowed_ports.empty()) return true;
  std::string wanted;
  // Maps the kind to the word an entry must equal: "HID" for both power-device kinds, "USB" for
  // both bridges, and the port's own name for a serial port.
  switch (kind) {
    case DeviceKind::kHidPowerDevice:
    case DeviceKind::kGenericHidPowerDevice:
      wanted = "HID";
      break;
    case DeviceKind::kUsbSerialBridge:
    case DeviceKind::kUsbSerialBridgeOld:
      wanted = "USB";
      break;
    case DeviceKind::kSerialPort:
      wanted = name;
      break;
    case DeviceKind::kNone:
      return false;
  }
  // Walks the list one entry at a time. Example: for "ttyS1; USB" with a bridge, the first entry
  // trims to ttyS1 and does not match, and the second trims to USB and does. A trailing ";" leaves
  // an empty last entry, which is skipped.
  std::size_t begin = 0;
  for (;;) {
    const std::size_t end = allowed_ports.find(';', begin);
    const std::string entry =
        Trim(allowed_ports.substr(begin, end == std::string::npos ? std::string::npos : end - begin));
    // Only a whole entry matches: "USB" does not admit a port named ttyUSB0, and "ttyS" does not
    // admit ttyS1.
    if (!entry.empty() && EqualsIgnoringCase(entry, wanted)) return true;
    if (end == std::string::npos) return false;
    begin = end + 1;
  }
}

DeviceListView DeviceManagerImp::GetExaminationDevices() {
  system::ScopedLock lock(*mutex_);
  // The selection counts only while its device is still in devices_; otherwise the plain list is
  // returned.
  const bool selected_listed =
      !selected_.empty() && std::find(devices_.begin(), devices_.end(), selected_.front()) != devices_.end();
  if (!selected_listed) return DeviceListView(*mutex_, devices_);
  // The selected device first; the others follow, so that a selected device
  // that no longer answers (or another that took its name) hides none.
  std::vector<std::shared_ptr<Device>> ordered = selected_;
  for (const auto& device : devices_) {
    if (device != selected_.front()) ordered.push_back(device);
  }
  return DeviceListView(*mutex_, std::move(ordered));
}

void DeviceManagerImp::SelectDevice(const std::shared_ptr<Device>& device) {
  // A null device leaves the selection as it is.
  if (!device) return;
  kelvo::daemon::ConnectDeviceSettings remembered;
  {
    system::ScopedLock lock(*mutex_);
    selected_ = {device};
    preferred_kind_ = device->GetKind();
    preferred_name_ = device->GetName();
    // The settings are filled under the lock and saved after it is released, so writing the file
    // does not hold up the list.
    remembered.type = static_cast<int>(preferred_kind_);
    remembered.name = preferred_name_;
  }
  // A file that cannot be written only costs the next start its shortcut.
  if (remembered.type != static_cast<int>(DeviceKind::kNone)) remembered.Save();
}

void DeviceManagerImp::ClearSelection() {
  system::ScopedLock lock(*mutex_);
  // Clears the preference too, so GetPreferredKind reports kNone; the saved settings file is not
  // rewritten here.
  selected_.clear();
  preferred_kind_ = DeviceKind::kNone;
  preferred_name_.clear();
}

void DeviceManagerImp::ReleaseDevice(const std::shared_ptr<Device>& device) {
  system::ScopedLock lock(*mutex_);
  ReleaseLocked(device);
}

void DeviceManagerImp::ReleaseLocked(const std::shared_ptr<Device>& device) {
  // A present device is never dropped, and neither is a DeviceUsage device that still has users.
  if (!device || device->IsPresent()) return;
  const auto* usage = dynamic_cast<const DeviceUsage*>(device.get());
  if (usage != nullptr && usage->GetUseCount() != 0) return;
  // Erases every occurrence of the device from both the list and the selection.
  devices_.erase(std::remove(devices_.begin(), devices_.end(), device), devices_.end());
  selected_.erase(std::remove(selected_.begin(), selected_.end(), device), selected_.end());
}

void DeviceManagerImp::RemoveDevice(const std::shared_ptr<Device>& device) {
  // Kept alive here: ReleaseLocked may drop the list's reference.
  const std::shared_ptr<Device> removed = device;
  // The notice goes out while the device is still present and still selected; the deselecting and
  // marking come after it.
  SendNotice(DeviceNotice::kDeviceRemoved, removed);
  selected_.erase(std::remove(selected_.begin(), selected_.end(), removed), selected_.end());
  removed->MarkRemoved();
  backoff_.Forget(removed->GetPath());
  // Takes back the manager's share of the use count. A device nobody opened drops to zero, and
  // ReleaseLocked erases it here; one still open stays listed until a ReleaseDevice after its
  // Close.
  if (auto* usage = dynamic_cast<DeviceUsage*>(removed.get())) usage->LowerUseCount();
  ReleaseLocked(removed);
}

std::uint64_t DeviceManagerImp::Now() const {
  // The clock from Options, when set, is used instead of the boot-time clock.
  return options_.clock ? options_.clock() : system::posix::sys::BootTimeMilliseconds();
}

bool DeviceManagerImp::IsListedPort(const Device& device) const {
  // A port named among the extra serial ports is matched by its exact path.
  if (std::find(serial_ports_.begin(), serial_ports_.end(), device.GetPath()) != serial_ports_.end()) return true;
  // Only a list that names ports (not an empty one, which admits every
  // port) singles a port out.
  return !allowed_ports_.empty() && IsAllowed(allowed_ports_, device.GetKind(), device.GetName());
}

bool DeviceManagerImp::IsProbeDue(const Device& device) {
  system::ScopedLock lock(*mutex_);
  // Only serial ports back off: every other kind, and every listed port, is always due.
  if (device.GetKind() != DeviceKind::kSerialPort || IsListedPort(device)) return true;
  return backoff_.IsDue(device.GetPath(), Now());
}

void DeviceManagerImp::NoteProbeResult(const Device& device, bool answered) {
  system::ScopedLock lock(*mutex_);
  if (device.GetKind() != DeviceKind::kSerialPort) return;
  // A listed port never builds up a back-off, even when it stays silent.
  if (answered || IsListedPort(device)) {
    backoff_.Forget(device.GetPath());
  } else {
    backoff_.NoteUnanswered(device.GetPath(), Now());
  }
}

std::vector<std::shared_ptr<Device>> DeviceManagerImp::GetDevices() const {
  system::ScopedLock lock(*mutex_);
  return devices_;
}

std::shared_ptr<Device> DeviceManagerImp::GetSelectedDevice() const {
  system::ScopedLock lock(*mutex_);
  return selected_.empty() ? nullptr : selected_.front();
}

DeviceKind DeviceManagerImp::GetPreferredKind() const {
  system::ScopedLock lock(*mutex_);
  return preferred_kind_;
}

std::string DeviceManagerImp::GetPreferredName() const {
  system::ScopedLock lock(*mutex_);
  return preferred_name_;
}

}  // namespace veltrix::device::posix
