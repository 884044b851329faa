/*
 * Loads the bytes of a report descriptor from a path, either by asking a hidraw driver for them or
 * by reading the file whole, and hands hex text to HexText. ReadDevice first asks for
 * HIDIOCGRDESCSIZE. If that succeeds the node is hidraw and AskHidraw fetches the bytes with
 * HIDIOCGRDESC. ENOTTY or EINVAL means some other file, which ReadAll reads to its end. Both
 * public methods open the path non-blocking and close it on every path once it is open, and both
 * accept a null `error` by writing the reason into a local string instead.
 */
#include "tools/hidinfo/DescriptorSource.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/hidraw.h>
#include <sys/ioctl.h>

#include "system/posix/Syscall.h"
#include "tools/hidinfo/HexText.h"

namespace veltrix::tools::hidinfo {
namespace {

namespace sys = system::posix::sys;

// The rest of an open file. The descriptor is non-blocking, so a FIFO
// without a writer reads as empty instead of hanging.
std::optional<std::vector<std::uint8_t>> ReadAll(int fd, std::string* error) {
  // The bytes grow one read at a time until read returns 0, which marks the end of the file.
  std::vector<std::uint8_t> bytes;
  std::uint8_t chunk[4096];
  for (;;) {
    auto n = sys::Read(fd, chunk, sizeof chunk);
    if (!n.ok()) {
      *error = sys::ErrorText(n.error);
      return std::nullopt;
    }
    if (n.value == 0) return bytes;
    bytes.insert(bytes.end(), chunk, chunk + n.value);
    // The cap is checked after each append, so exactly kMaxFileSize bytes are still accepted. For
    // /dev/zero, which never ends, 256 chunks of 4096 reach exactly 1048576 and pass, and the
    // 257th chunk (1052672 bytes) is refused.
    if (bytes.size() > DescriptorSource::kMaxFileSize) {
      *error = "larger than any report descriptor";
      return std::nullopt;
    }
  }
}

std::optional<std::vector<std::uint8_t>> AskHidraw(int fd, int size, std::string* error) {
  // A negative size, or one above the kernel limit, is refused before it is written into the
  // struct, so the driver is never asked for more than its value array holds.
  if (size < 0 || size > HID_MAX_DESCRIPTOR_SIZE) {
    *error = "the device reports a descriptor size of " + std::to_string(size);
    return std::nullopt;
  }
  hidraw_report_descriptor descriptor{};
  // The driver copies as many bytes as `size` says. The struct is zeroed first, so nothing else in
  // it is left undefined.
  descriptor.size = static_cast<__u32>(size);
  auto got = sys::Ioctl(fd, HIDIOCGRDESC, &descriptor);
  if (!got.ok()) {
    *error = sys::ErrorText(got.error);
    return std::nullopt;
  }
  // Only the first `size` bytes of the value array are the descriptor; the rest stays zero.
  return std::vector<std::uint8_t>(descriptor.value, descriptor.value + descriptor.size);
}

}  // namespace

std::optional<std::vector<std::uint8_t>> DescriptorSource::ReadDevice(const std::string& path, std::string* error) {
  std::string ignored;
  if (error == nullptr) error = &ignored;
  auto fd = sys::Open(path, O_RDONLY | O_NONBLOCK);
  if (!fd.ok()) {
    *error = sys::ErrorText(fd.error);
    return std::nullopt;
  }
  std::optional<std::vector<std::uint8_t>> bytes;
  // Filled by the size ioctl only when it succeeds.
  int size = 0;
  auto asked = sys::Ioctl(fd.value, HIDIOCGRDESCSIZE, &size);
  if (asked.ok()) {
    bytes = AskHidraw(fd.value, size, error);
  } else if (asked.error == ENOTTY || asked.error == EINVAL) {
    bytes = ReadAll(fd.value, error);  // not a hidraw node
  } else {
    *error = sys::ErrorText(asked.error);
  }
  sys::Close(fd.value);
  return bytes;
}

std::optional<std::vector<std::uint8_t>> DescriptorSource::ReadHex(const std::string& path, std::string* error) {
  std::string ignored;
  if (error == nullptr) error = &ignored;
  auto fd = sys::Open(path, O_RDONLY | O_NONBLOCK);
  if (!fd.ok()) {
    *error = sys::ErrorText(fd.error);
    return std::nullopt;
  }
  auto text = ReadAll(fd.value, error);
  sys::Close(fd.value);
  // A read error has already set `error`; a parse error is set by HexText::Parse, with the text
  // taken byte for byte as characters.
  if (!text) return std::nullopt;
  return HexText::Parse(std::string(text->begin(), text->end()), error);
}

}  // namespace veltrix::tools::hidinfo
