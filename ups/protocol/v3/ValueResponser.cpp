/*
 * Maps each known command number to a reply layout in a fixed table and decodes reply payloads by
 * that layout. ForCommand looks the command up to build a responser. Parse checks the payload
 * length against GetPayloadLength, then the echo byte, then assembles each field little-endian and
 * stores the fields for Get. A rejected payload leaves earlier values and HasValues as they were.
 */
#include "ups/protocol/v3/ValueResponser.h"

#include <utility>

namespace veltrix::ups::protocol::v3 {
namespace {

struct Layout {
  int command;
  bool echo;
  std::vector<int> widths;
};

const std::vector<Layout>& Layouts() {
  // Built once, on the first call; later calls return the same table.
  static const std::vector<Layout> layouts = {
      {10, false, {1}},      {11, false, {1, 1, 1, 1}}, {32, true, {1, 2}}, {33, true, {2}},  {34, true, {1}},
      {35, true, {2, 2}},    {37, true, {1}},           {39, true, {2}},    {40, true, {1}},  {41, true, {1}},
      {61, true, {1}},       {62, true, {2, 2}},        {63, true, {2}},    {128, true, {1}}, {129, true, {1}},
      {130, true, {2}},      {131, true, {2}},          {132, true, {2}},   {133, true, {1}}, {134, true, {2}},
      {135, true, {2}},      {136, true, {2}},
  };
  return layouts;
}

}  // namespace

ValueResponser ValueResponser::ForCommand(int command) {
  for (const Layout& layout : Layouts())
    if (layout.command == command) return ValueResponser(command, layout.echo, layout.widths);
  // An unknown command gets no widths, so Parse rejects every payload it is given.
  return ValueResponser(command, true, {});
}

bool ValueResponser::Known(int command) {
  for (const Layout& layout : Layouts())
    if (layout.command == command) return true;
  return false;
}

ValueResponser::ValueResponser(int command, bool echo, std::vector<int> widths)
    : command_(command), echo_(echo), widths_(std::move(widths)) {}

std::size_t ValueResponser::GetPayloadLength() const {
  // For example, command 35 (echo, widths {2, 2}) expects 1 + 2 + 2 = 5 bytes.
  std::size_t length = echo_ ? 1 : 0;
  for (int width : widths_) length += static_cast<std::size_t>(width);
  return length;
}

bool ValueResponser::Parse(const std::string& payload) {
  if (widths_.empty() || payload.size() != GetPayloadLength()) return false;
  std::size_t at = 0;
  // The cursor moves past the echo byte only when the layout has one, so the fields start at byte
  // 0 or 1.
  if (echo_ && static_cast<std::uint8_t>(payload[at++]) != command_) return false;
  std::vector<int> values;
  for (int width : widths_) {
    int value = 0;
    // Byte i is shifted by 8*i, so the bytes E8 03 give 0x03E8 = 1000.
    for (int i = 0; i < width; ++i) value |= static_cast<std::uint8_t>(payload[at++]) << (8 * i);
    values.push_back(value);
  }
  values_ = std::move(values);
  has_values_ = true;
  return true;
}

}  // namespace veltrix::ups::protocol::v3
