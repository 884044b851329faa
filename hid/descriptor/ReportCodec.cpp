#include "hid/descriptor/ReportCodec.h"

#include <algorithm>

namespace veltrix::hid {
namespace {

// The first bit of slot `index`, counted from the first data byte, when the
// whole slot lies inside the report; none otherwise.
bool SlotBit(const HidField& field, std::size_t index, std::size_t length, std::uint64_t& bit) {
  if (index >= field.report_count || field.report_size == 0 || length < 1) return false;
  bit = static_cast<std::uint64_t>(field.bit_offset) + static_cast<std::uint64_t>(index) * field.report_size;
  return bit + field.report_size <= static_cast<std::uint64_t>(length - 1) * 8;
}

// `count` (1..32) little-endian bits starting at `bit` of `data`; they span
// at most five bytes.
std::uint32_t Extract(const std::uint8_t* data, std::uint64_t bit, std::uint32_t count) {
  const std::size_t first = static_cast<std::size_t>(bit / 8);
  const unsigned shift = static_cast<unsigned>(bit % 8);
  const std::size_t bytes = (shift + count + 7) / 8;
  std::uint64_t word = 0;
  for (std::size_t i = 0; i < bytes; ++i) word |= static_cast<std::uint64_t>(data[first + i]) << (8 * i);
  const std::uint64_t mask = (std::uint64_t{1} << count) - 1;
  return static_cast<std::uint32_t>((word >> shift) & mask);
}

void Insert(std::uint8_t* data, std::uint64_t bit, std::uint32_t count, std::uint32_t value) {
  const std::size_t first = static_cast<std::size_t>(bit / 8);
  const unsigned shift = static_cast<unsigned>(bit % 8);
  const std::size_t bytes = (shift + count + 7) / 8;
  std::uint64_t word = 0;
  for (std::size_t i = 0; i < bytes; ++i) word |= static_cast<std::uint64_t>(data[first + i]) << (8 * i);
  const std::uint64_t mask = ((std::uint64_t{1} << count) - 1) << shift;
  word = (word & ~mask) | ((static_cast<std::uint64_t>(value) << shift) & mask);
  for (std::size_t i = 0; i < bytes; ++i) data[first + i] = static_cast<std::uint8_t>(word >> (8 * i));
}

}  // namespace

// Slots wider than 32 bits read as their low 32 bits; writing one fills the
// bits above with the sign of a signed field's value, or with zeros.
std::int32_t ReportCodec::Get(const HidField& field, std::size_t index, const std::uint8_t* report,
                              std::size_t length) {
  std::uint64_t bit = 0;
  if (report == nullptr || !SlotBit(field, index, length, bit)) return 0;
  const std::uint32_t count = std::min<std::uint32_t>(field.report_size, 32);
  std::uint32_t value = Extract(report + 1, bit, count);
  if (field.is_signed && count < 32 && (value >> (count - 1)) != 0) value |= ~((std::uint32_t{1} << count) - 1);
  return static_cast<std::int32_t>(value);
}

void ReportCodec::Set(const HidField& field, std::size_t index, std::int32_t value, std::uint8_t* report,
                      std::size_t length) {
  std::uint64_t bit = 0;
  if (report == nullptr || !SlotBit(field, index, length, bit)) return;
  std::uint8_t* data = report + 1;
  const std::uint32_t count = std::min<std::uint32_t>(field.report_size, 32);
  Insert(data, bit, count, static_cast<std::uint32_t>(value));
  const std::uint32_t fill = field.is_signed && value < 0 ? 0xFFFFFFFFu : 0u;
  for (std::uint32_t done = count; done < field.report_size;) {
    const std::uint32_t chunk = std::min<std::uint32_t>(field.report_size - done, 32);
    Insert(data, bit + done, chunk, fill);
    done += chunk;
  }
}

}  // namespace veltrix::hid
