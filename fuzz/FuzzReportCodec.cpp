// libFuzzer entry: the first two bytes (little-endian) give the length of a
// report descriptor that follows; the bytes after it are a report. Every
// slot of every field is read, written and read back.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "hid/descriptor/ReportCodec.h"
#include "hid/descriptor/ReportDescriptor.h"

using veltrix::hid::HidField;
using veltrix::hid::ReportCodec;
using veltrix::hid::ReportDescriptor;

namespace {

// Bounds the work one input can cause.
constexpr std::uint64_t kMaxSlotVisits = 1 << 18;

// What Get must answer after Set(value) on a slot that fits the buffer.
std::int32_t Expected(const HidField& f, std::int32_t value) {
  if (f.report_size >= 32) return value;
  const std::uint32_t mask = (std::uint32_t{1} << f.report_size) - 1;
  std::uint32_t bits = static_cast<std::uint32_t>(value) & mask;
  if (f.is_signed && (bits >> (f.report_size - 1)) != 0) bits |= ~mask;
  return static_cast<std::int32_t>(bits);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::size_t wanted = data[0] | (std::size_t{data[1]} << 8);
  const std::size_t descriptor_size = std::min(wanted, size - 2);
  auto parsed = ReportDescriptor::Parse(data + 2, descriptor_size, nullptr);
  if (!parsed) return 0;
  // A buffer of exactly the remaining size, so that the address sanitizer
  // sees any access past it.
  const std::uint8_t* rest = data + 2 + descriptor_size;
  std::vector<std::uint8_t> report(rest, data + size);
  std::uint8_t* buffer = report.empty() ? nullptr : report.data();
  const std::size_t length = report.size();

  std::uint64_t visits = 0;
  for (const HidField& f : parsed->fields()) {
    for (std::size_t i = 0; i <= f.report_count && visits < kMaxSlotVisits; ++i, ++visits) {
      const std::int32_t before = ReportCodec::Get(f, i, buffer, length);
      const std::int32_t value = static_cast<std::int32_t>(static_cast<std::uint32_t>(before) * 2654435761u + 1);
      ReportCodec::Set(f, i, value, buffer, length);
      const std::int32_t after = ReportCodec::Get(f, i, buffer, length);
      const std::uint64_t end = f.bit_offset + std::uint64_t{f.report_size} * (i + 1);
      const bool fits = i < f.report_count && f.report_size > 0 && length > 0 && end <= (length - 1) * 8;
      if (after != (fits ? Expected(f, value) : 0)) std::abort();
    }
  }
  return 0;
}
