/*
 * Decodes one control request by its first byte, checks the request's exact or minimum length, and
 * builds the reply from the VirtualDevice. Each reply is a status byte, kOk or kRefused, followed
 * by any data. Multi-byte numbers go out low byte first. Descriptor, report and string data are
 * cut to fit one packet. Input reports pushed on the interrupt connection are framed separately,
 * with the input-report marker in front of the whole report.
 */
#include "upssim/DeviceProtocol.h"

#include <algorithm>

#include "hid/raw/VirtualDeviceProtocol.h"

namespace veltrix::upssim {
namespace {

using Protocol = hid::VirtualDeviceProtocol;

// A refusal is the status byte alone, with no data after it.
std::vector<std::uint8_t> Refused() { return {Protocol::kRefused}; }

// Low byte first: 0x0501 becomes 01 05.
void PutU16(std::vector<std::uint8_t>& out, std::uint16_t value) {
  out.push_back(static_cast<std::uint8_t>(value & 0xFF));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}

std::vector<std::uint8_t> WithStatus(const std::uint8_t* data, std::size_t length) {
  // The reply must fit one packet.
  length = std::min<std::size_t>(length, Protocol::kMaxPacket - 1);
  std::vector<std::uint8_t> reply(1 + length);
  reply[0] = Protocol::kOk;
  std::copy(data, data + length, reply.begin() + 1);
  return reply;
}

// The device's report starts with its ID. The reply is cut to the smaller of the wanted length and
// the report's length. For example, asking 2 bytes of a 3-byte report gives the ID and the first
// data byte.
std::vector<std::uint8_t> GetReport(VirtualDevice& device, hid::ReportType type, const std::uint8_t* request,
                                    std::size_t length) {
  // [op][report id][length u16]
  if (length != 4) return Refused();
  const std::uint8_t report_id = request[1];
  const std::size_t wanted = static_cast<std::size_t>(request[2]) | (static_cast<std::size_t>(request[3]) << 8);
  auto report = device.GetReport(type, report_id);
  if (!report || wanted == 0) return Refused();
  return WithStatus(report->data(), std::min(wanted, report->size()));
}

}  // namespace

std::vector<std::uint8_t> DeviceProtocol::Answer(VirtualDevice& device, const std::uint8_t* request,
                                                 std::size_t length) {
  // A null or empty request is refused before request[0] is read.
  if (request == nullptr || length == 0) return Refused();
  switch (request[0]) {
    case Protocol::kGetInfo: {
      if (length != 1) return Refused();
      const hid::HidAttributes a = device.Attributes();
      std::vector<std::uint8_t> reply;
      reply.push_back(Protocol::kOk);
      PutU16(reply, a.vendor_id);
      PutU16(reply, a.product_id);
      PutU16(reply, a.version);
      const std::string product = device.ProductString();
      // The product string's raw bytes follow the six ID bytes with no length or terminator, so
      // the reply ends where the string ends.
      for (char c : product) reply.push_back(static_cast<std::uint8_t>(c));
      return reply;
    }
    case Protocol::kGetDescriptor: {
      if (length != 1) return Refused();
      const auto& descriptor = device.Descriptor();
      return WithStatus(descriptor.data(), descriptor.size());
    }
    case Protocol::kGetFeature:
      return GetReport(device, hid::ReportType::kFeature, request, length);
    case Protocol::kGetInput:
      return GetReport(device, hid::ReportType::kInput, request, length);
    case Protocol::kSetFeature:
      // Everything after the op byte is the report, ID first; the device alone decides whether
      // that length fits.
      if (length < 2) return Refused();
      return device.SetReport(hid::ReportType::kFeature, request + 1, length - 1) ? std::vector<std::uint8_t>{Protocol::kOk}
                                                                                  : Refused();
    case Protocol::kWriteOutput:
      if (length < 2) return Refused();
      return device.SetReport(hid::ReportType::kOutput, request + 1, length - 1) ? std::vector<std::uint8_t>{Protocol::kOk}
                                                                                 : Refused();
    case Protocol::kGetString: {
      // The second byte is the string index; an index the device has no string for is refused.
      if (length != 2) return Refused();
      auto text = device.GetString(request[1]);
      if (!text) return Refused();
      return WithStatus(reinterpret_cast<const std::uint8_t*>(text->data()), text->size());
    }
    default:
      return Refused();
  }
}

// The whole report is carried with no packet-size cut.
std::vector<std::uint8_t> DeviceProtocol::InputReportPacket(const std::vector<std::uint8_t>& report) {
  std::vector<std::uint8_t> packet(1 + report.size());
  packet[0] = Protocol::kInputReport;
  std::copy(report.begin(), report.end(), packet.begin() + 1);
  return packet;
}

}  // namespace veltrix::upssim
