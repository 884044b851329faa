/*
 * Wraps a hidraw node. Open reads the report descriptor and raw info through ioctls, resolves the
 * node's real name and walks sysfs to find the USB device above it. The constructor keeps the
 * descriptor, whether it numbers its reports, and that USB location unchanged for the object's
 * life. Report calls map onto hidraw ioctls, write() and non-blocking read(). Their errors pass
 * through Failure, which turns ENODEV, ESHUTDOWN or a hung-up poll state into a sticky removed_
 * flag that the report calls check first. Indexed strings come from the interface's hiddev node
 * when there is one, else from a usbfs control transfer decoded from UTF-16LE.
 */
#include "hid/raw/posix/HidrawDevice.h"

#include <fcntl.h>
#include <linux/hiddev.h>
#include <linux/hidraw.h>
#include <linux/usb/ch9.h>
#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "system/posix/Syscall.h"

namespace veltrix::hid::posix {

namespace sys = system::posix::sys;

namespace {

// The length field of an ioctl request number has 14 bits.
constexpr std::size_t kMaxIoctlLength = (1u << _IOC_SIZEBITS) - 1;
constexpr std::uint16_t kLanguageEnglishUs = 0x0409;
// Upper bound, in milliseconds, on the usbfs string request in StringFromUsbfs.
constexpr unsigned kControlTimeoutMs = 1000;

// False for the empty string, so a bare prefix never counts as a numbered name.
bool IsDigits(const std::string& text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Strips only trailing whitespace such as the newline after a sysfs value: "0106\n" becomes
// "0106", and all-whitespace text becomes empty.
std::string Trim(const std::string& text) {
  std::size_t end = text.find_last_not_of(" \t\r\n");
  return end == std::string::npos ? std::string() : text.substr(0, end + 1);
}

// True for "hidraw12" or "hiddev0"; false for "hidraw", "hiddevX1" or a name that holds the prefix
// anywhere but at its start.
bool HasPrefixAndNumber(const std::string& name, const std::string& prefix) {
  return name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0 &&
         IsDigits(name.substr(prefix.size()));
}

// A small decimal sysfs attribute (busnum, devnum); -1 when absent or odd.
int ReadDecimal(const std::string& path) {
  auto text = sys::ReadFile(path);
  if (!text.ok()) return -1;
  std::string value = Trim(text.value);
  // Capping the text at four digits keeps std::stoi far from overflow, so it cannot throw here;
  // "12345" gives -1.
  if (!IsDigits(value) || value.size() > 4) return -1;
  return std::stoi(value);
}

// bcdDevice is four hex digits, e.g. "0106".
bool ReadHex16(const std::string& path, std::uint16_t& value) {
  auto text = sys::ReadFile(path);
  if (!text.ok()) return false;
  std::string digits = Trim(text.value);
  // At most four hex digits always fit 16 bits, so std::stoul cannot throw or overflow the cast.
  if (digits.empty() || digits.size() > 4 || !std::all_of(digits.begin(), digits.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
      })) {
    return false;
  }
  value = static_cast<std::uint16_t>(std::stoul(digits, nullptr, 16));
  return true;
}

bool Exists(const std::string& path) { return sys::StatPath(path).ok(); }

// Both "/a" and a name without a slash give "/", which lets the upward walk in LocateUsb
// terminate.
std::string Parent(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos || slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

void AppendUtf8(std::string& out, std::uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

}  // namespace

// static
std::unique_ptr<HidrawDevice> HidrawDevice::Open(const std::string& path, const std::string& sysfs_root) {
  // Non-blocking, so ReadInputReport gets EAGAIN instead of waiting when no report is queued.
  auto fd = sys::Open(path, O_RDWR | O_NONBLOCK);
  if (!fd.ok()) return nullptr;

  // Whether reports are numbered decides how read() fills the buffer, so a
  // node whose descriptor cannot be read is of no use.
  int descriptor_size = 0;
  auto sized = sys::Ioctl(fd.value, HIDIOCGRDESCSIZE, &descriptor_size);
  hidraw_report_descriptor raw{};
  // hidraw_report_descriptor holds a fixed array of HID_MAX_DESCRIPTOR_SIZE bytes, so a larger
  // reported size is rejected before it is used.
  if (!sized.ok() || descriptor_size <= 0 || descriptor_size > HID_MAX_DESCRIPTOR_SIZE) {
    sys::Close(fd.value);
    return nullptr;
  }
  raw.size = static_cast<__u32>(descriptor_size);
  hidraw_devinfo info{};
  // Both requests must succeed; until the object exists nothing else owns fd, so every failure
  // path closes it here.
  if (!sys::Ioctl(fd.value, HIDIOCGRDESC, &raw).ok() || !sys::Ioctl(fd.value, HIDIOCGRAWINFO, &info).ok()) {
    sys::Close(fd.value);
    return nullptr;
  }
  std::vector<std::uint8_t> descriptor(raw.value, raw.value + raw.size);

  // The sysfs entry is named after the node itself, whatever link led here.
  auto real = sys::RealPath(path);
  // Stays at its defaults (found false) when the real path cannot be resolved or does not name a
  // hidrawN node.
  UsbLocation usb;
  if (real.ok()) {
    std::string name = BaseName(real.value);
    if (HasPrefixAndNumber(name, "hidraw")) usb = LocateUsb(sysfs_root, name);
  }
  // The object takes ownership of fd; its destructor closes it.
  return std::unique_ptr<HidrawDevice>(new HidrawDevice(fd.value, std::move(descriptor), std::move(usb)));
}

// numbered_ reads descriptor_, not the moved-from parameter; this relies on descriptor_ being
// declared before numbered_, and reordering those members would break it.
HidrawDevice::HidrawDevice(int fd, std::vector<std::uint8_t> descriptor, UsbLocation usb)
    : fd_(fd), descriptor_(std::move(descriptor)), numbered_(UsesReportIds(descriptor_)), usb_(std::move(usb)) {}

HidrawDevice::~HidrawDevice() { sys::Close(fd_); }

// static
HidrawDevice::UsbLocation HidrawDevice::LocateUsb(const std::string& sysfs_root, const std::string& node_name) {
  UsbLocation location;
  auto root = sys::RealPath(sysfs_root);
  // RealPath resolves every link, so the prefix check below sees where the HID device really lies.
  auto hid = sys::RealPath(sysfs_root + "/class/hidraw/" + node_name + "/device");
  if (!root.ok() || !hid.ok()) return location;
  // With a root of "/" the required prefix is just "/". Otherwise "/sys" requires "/sys/", which
  // also rejects a sibling such as "/sysfoo".
  const std::string top = root.value == "/" ? std::string() : root.value;
  if (hid.value.compare(0, top.size() + 1, top + "/") != 0) return location;

  // Above the HID device: the USB interface (it has bInterfaceNumber), then
  // the USB device (bcdDevice, busnum). Devices on other buses have neither.
  std::string interface;
  // Climbs while still strictly inside the root; with top "/sys" the loop stops before examining
  // "/sys" itself.
  for (std::string dir = Parent(hid.value); dir.size() > top.size() && dir != "/"; dir = Parent(dir)) {
    // Keeps only the first, nearest directory that has bInterfaceNumber.
    if (interface.empty() && Exists(dir + "/bInterfaceNumber")) interface = dir;
    // The first directory holding both bcdDevice and busnum is the nearest USB device; the break
    // stops a root hub higher up from overriding it.
    if (Exists(dir + "/bcdDevice") && Exists(dir + "/busnum")) {
      // found depends only on parsing bcdDevice; bus and address may still come out -1, which
      // StringFromUsbfs rejects.
      location.found = ReadHex16(dir + "/bcdDevice", location.version);
      location.bus = ReadDecimal(dir + "/busnum");
      location.address = ReadDecimal(dir + "/devnum");
      break;
    }
  }
  // An unreadable bcdDevice or no USB device at all resets every field, dropping anything partly
  // filled.
  if (!location.found) return UsbLocation{};
  if (!interface.empty()) {
    // The first listed name of the form hiddevN is taken as the interface's hiddev node.
    auto names = sys::ListDirectory(interface + "/usbmisc");
    if (names.ok()) {
      for (const auto& name : names.value) {
        if (HasPrefixAndNumber(name, "hiddev")) {
          location.hiddev = name;
          break;
        }
      }
    }
  }
  return location;
}

// static
bool HidrawDevice::UsesReportIds(const std::vector<std::uint8_t>& descriptor) {
  // Steps from one item header to the next, so data bytes are never read as prefixes; an item
  // whose size runs past the end simply ends the loop.
  std::size_t i = 0;
  while (i < descriptor.size()) {
    const std::uint8_t prefix = descriptor[i];
    if (prefix == 0xFE) {
      // Long item: bDataSize, bLongItemTag, then the data.
      if (i + 1 >= descriptor.size()) return false;
      // Skips the prefix, bDataSize and bLongItemTag plus the data: FE 03 skips 6 bytes.
      i += 3 + descriptor[i + 1];
      continue;
    }
    // Short item: bSize is 0, 1, 2 or 4 bytes; Report ID is global tag 8.
    if ((prefix & 0xFC) == 0x84) return true;
    // Size code 3 means four data bytes, so prefix 0x27 advances i by 5.
    const std::size_t data = (prefix & 0x03) == 3 ? 4 : (prefix & 0x03);
    i += 1 + data;
  }
  return false;
}

// static
std::string HidrawDevice::StringDescriptorToUtf8(const std::uint8_t* descriptor, std::size_t size) {
  std::string text;
  // Needs at least bLength and bDescriptorType; anything else gives empty text.
  if (descriptor == nullptr || size < 2 || descriptor[1] != USB_DT_STRING) return text;
  // Uses the smaller of bLength and the bytes actually supplied, so an overstated bLength cannot
  // read past the buffer.
  const std::size_t end = std::min<std::size_t>(descriptor[0], size);
  // Reads whole UTF-16 units only; an odd trailing byte is dropped.
  for (std::size_t i = 2; i + 1 < end; i += 2) {
    std::uint32_t unit = descriptor[i] | (descriptor[i + 1] << 8);
    if (unit == 0) break;
    // A high surrogate followed by a low one combines. D83D then DE00 gives 0x10000 + (0x3D << 10)
    // + 0x200 = 0x1F600, four UTF-8 bytes, and i skips the consumed low unit.
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      std::uint32_t low = i + 3 < end ? (descriptor[i + 2] | (descriptor[i + 3] << 8)) : 0;
      if (low >= 0xDC00 && low <= 0xDFFF) {
        AppendUtf8(text, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
        i += 2;
        continue;
      }
      // A high surrogate with no low one after it, even at the very end, becomes U+FFFD, and the
      // following unit is decoded on its own.
      unit = 0xFFFD;
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      // A low surrogate without a preceding high one also becomes U+FFFD.
      unit = 0xFFFD;
    }
    AppendUtf8(text, unit);
  }
  return text;
}

HidStatus HidrawDevice::Failure(int error) {
  if (error == ENODEV || error == ESHUTDOWN) {
    // removed_ is sticky: the report calls check it first and return kRemoved without touching the
    // node again.
    removed_ = true;
    return HidStatus::kRemoved;
  }
  // Other errors (EIO, EPIPE, ETIMEDOUT) may be a refused request of a
  // present device; the node reports an unplugged one as hung up.
  pollfd state{fd_, 0, 0};
  // With no events requested and a zero timeout, the poll returns at once and reports only
  // hang-up, error or invalid states.
  auto polled = sys::Poll(&state, 1, 0);
  if (polled.ok() && (state.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
    removed_ = true;
    return HidStatus::kRemoved;
  }
  return HidStatus::kFailed;
}

HidStatus HidrawDevice::GetAttributes(HidAttributes& attributes) {
  if (removed_) return HidStatus::kRemoved;
  hidraw_devinfo info{};
  auto r = sys::Ioctl(fd_, HIDIOCGRAWINFO, &info);
  if (!r.ok()) return Failure(r.error);
  attributes.vendor_id = static_cast<std::uint16_t>(info.vendor);
  attributes.product_id = static_cast<std::uint16_t>(info.product);
  // hidraw_devinfo has no version field, so the bcdDevice read from sysfs at open is used; it
  // stays 0 when no USB device was found.
  attributes.version = usb_.version;
  return HidStatus::kOk;
}

HidStatus HidrawDevice::GetReportDescriptor(std::vector<std::uint8_t>& descriptor) {
  if (removed_) return HidStatus::kRemoved;
  // A copy of the descriptor read at open; the node is not asked again.
  descriptor = descriptor_;
  return HidStatus::kOk;
}

HidStatus HidrawDevice::GetFeatureReport(std::uint8_t* buffer, std::size_t size, std::size_t& received) {
  received = 0;
  if (removed_) return HidStatus::kRemoved;
  if (buffer == nullptr || size == 0) return HidStatus::kFailed;
  // The request number holds the length in 14 bits, so a larger buffer is used only up to 16383
  // bytes.
  const std::size_t length = std::min(size, kMaxIoctlLength);
  auto r = sys::Ioctl(fd_, HIDIOCGFEATURE(length), buffer);
  if (!r.ok()) return Failure(r.error);
  // The ioctl returns the bytes filled; clipping to length keeps received within the buffer.
  received = std::min<std::size_t>(static_cast<std::size_t>(r.value), length);
  return HidStatus::kOk;
}

HidStatus HidrawDevice::SetFeatureReport(const std::uint8_t* buffer, std::size_t size) {
  if (removed_) return HidStatus::kRemoved;
  // Unlike the get calls, an oversized report is refused rather than cut to the ioctl limit.
  if (buffer == nullptr || size == 0 || size > kMaxIoctlLength) return HidStatus::kFailed;
  // The kernel only reads the buffer of HIDIOCSFEATURE.
  auto r = sys::Ioctl(fd_, HIDIOCSFEATURE(size), const_cast<std::uint8_t*>(buffer));
  if (!r.ok()) return Failure(r.error);
  return HidStatus::kOk;
}

HidStatus HidrawDevice::GetInputReport(std::uint8_t* buffer, std::size_t size, std::size_t& received) {
  received = 0;
  if (removed_) return HidStatus::kRemoved;
  if (buffer == nullptr || size == 0) return HidStatus::kFailed;
  const std::size_t length = std::min(size, kMaxIoctlLength);
  // Kernels before 5.11 lack the request and answer ENOTTY or EINVAL: a
  // plain failure, input values then come only from arriving reports.
  auto r = sys::Ioctl(fd_, HIDIOCGINPUT(length), buffer);
  if (!r.ok()) return Failure(r.error);
  received = std::min<std::size_t>(static_cast<std::size_t>(r.value), length);
  return HidStatus::kOk;
}

HidStatus HidrawDevice::WriteOutputReport(const std::uint8_t* buffer, std::size_t size) {
  if (removed_) return HidStatus::kRemoved;
  if (buffer == nullptr || size == 0) return HidStatus::kFailed;
  auto r = sys::Write(fd_, buffer, size);
  if (!r.ok()) return Failure(r.error);
  // A short write counts as a failure, not a partial success.
  return static_cast<std::size_t>(r.value) == size ? HidStatus::kOk : HidStatus::kFailed;
}

int HidrawDevice::GetInputDescriptor() const { return fd_; }

HidStatus HidrawDevice::ReadInputReport(std::uint8_t* buffer, std::size_t size, std::size_t& received) {
  received = 0;
  if (removed_) return HidStatus::kRemoved;
  // An unnumbered device needs the ID slot plus at least one data byte, so its minimum buffer is
  // 2.
  if (buffer == nullptr || size < (numbered_ ? 1u : 2u)) return HidStatus::kFailed;
  // An unnumbered report arrives without its ID byte; it is put back as 0.
  const std::size_t offset = numbered_ ? 0 : 1;
  // For an unnumbered 8-byte report, read() fills buffer[1..8], buffer[0] is set to 0 below, and
  // received becomes 9.
  auto r = sys::Read(fd_, buffer + offset, size - offset);
  if (!r.ok()) {
    if (r.error == EAGAIN) {
      // Nothing waiting; a gone device shows in the poll state.
      pollfd state{fd_, 0, 0};
      auto polled = sys::Poll(&state, 1, 0);
      if (polled.ok() && (state.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
        removed_ = true;
        return HidStatus::kRemoved;
      }
      // kOk with received 0 tells the caller no report was waiting.
      return HidStatus::kOk;
    }
    // read() of an unplugged node answers EIO.
    if (r.error == EIO) {
      removed_ = true;
      return HidStatus::kRemoved;
    }
    return Failure(r.error);
  }
  // A zero-byte read is treated like an empty queue: kOk with received 0.
  if (r.value == 0) return HidStatus::kOk;
  if (!numbered_) buffer[0] = 0;
  received = static_cast<std::size_t>(r.value) + offset;
  return HidStatus::kOk;
}

std::string HidrawDevice::GetIndexedString(int index) {
  // Index 0 names the language table, not a string.
  if (removed_ || index <= 0 || index > 255) return std::string();
  // The hiddev node is tried first; usbfs is used only when that yields nothing.
  std::string text = StringFromHiddev(index);
  if (text.empty()) text = StringFromUsbfs(index);
  return text;
}

std::string HidrawDevice::StringFromHiddev(int index) const {
  // Empty when LocateUsb found no hiddevN node for the interface.
  if (usb_.hiddev.empty()) return std::string();
  auto fd = sys::Open("/dev/usb/" + usb_.hiddev, O_RDONLY | O_NONBLOCK);
  if (!fd.ok()) return std::string();
  hiddev_string_descriptor request{};
  request.index = index;
  // The kernel fetches the string from the device and answers it as UTF-8.
  auto r = sys::Ioctl(fd.value, HIDIOCGSTRING, &request);
  sys::Close(fd.value);
  if (!r.ok()) return std::string();
  // strnlen bounds the length by the array, so text without a NUL still stops inside
  // request.value.
  return std::string(request.value, strnlen(request.value, sizeof request.value));
}

std::string HidrawDevice::StringFromUsbfs(int index) const {
  // Rejects the -1 that ReadDecimal gives for a bad value, and caps each number at three digits,
  // so "/dev/bus/usb/001/005" for bus 1, address 5 fits the 32-byte buffer.
  if (!usb_.found || usb_.bus <= 0 || usb_.bus > 999 || usb_.address <= 0 || usb_.address > 999) {
    return std::string();
  }
  char node[32];
  std::snprintf(node, sizeof node, "/dev/bus/usb/%03d/%03d", usb_.bus, usb_.address);
  auto fd = sys::Open(node, O_RDWR);
  if (!fd.ok()) return std::string();
  // A standard device-recipient request on endpoint 0 needs no claim of an
  // interface, so it does not disturb the HID driver.
  std::uint8_t data[255] = {};
  usbdevfs_ctrltransfer transfer{};
  transfer.bRequestType = USB_DIR_IN | USB_TYPE_STANDARD | USB_RECIP_DEVICE;
  transfer.bRequest = USB_REQ_GET_DESCRIPTOR;
  // The high byte selects the string descriptor type and the low byte the string index.
  transfer.wValue = static_cast<__u16>((USB_DT_STRING << 8) | index);
  transfer.wIndex = kLanguageEnglishUs;
  // wLength equals the buffer size, so the transfer cannot write past data.
  transfer.wLength = sizeof data;
  transfer.timeout = kControlTimeoutMs;
  transfer.data = data;
  auto r = sys::Ioctl(fd.value, USBDEVFS_CONTROL, &transfer);
  sys::Close(fd.value);
  if (!r.ok()) return std::string();
  // The ioctl result is the byte count transferred; min keeps the converter within data.
  return StringDescriptorToUtf8(data, std::min<std::size_t>(static_cast<std::size_t>(r.value), sizeof data));
}

}  // namespace veltrix::hid::posix
