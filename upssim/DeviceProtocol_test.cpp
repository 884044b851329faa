/*
 * Drives DeviceProtocol::Answer with a ReplayDevice built from a small descriptor and one loaded
 * string, and compares each reply byte for byte. It covers the info and descriptor replies,
 * feature reads and writes, cutting to the asked length, and refusal of malformed requests.
 */
#include "upssim/DeviceProtocol.h"

#include <gtest/gtest.h>

#include "hid/raw/VirtualDeviceProtocol.h"
#include "upssim/ReplayDevice.h"

namespace veltrix::upssim {
namespace {

using Bytes = std::vector<std::uint8_t>;
using P = hid::VirtualDeviceProtocol;

// Feature report 1: two bytes; input report 2: two bytes.
const Bytes kDescriptor = {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x85, 0x01, 0x09, 0x02, 0x15, 0x00,
                           0x26, 0xFF, 0x00, 0x75, 0x08, 0x95, 0x02, 0xB1, 0x02, 0x85, 0x02, 0x09, 0x03,
                           0x81, 0x02, 0xC0};

class DeviceProtocolTest : public ::testing::Test {
 protected:
  // The attributes reach the info reply low byte first, which is why the expected reply below
  // starts 6A 2E.
  DeviceProtocolTest() : device(hid::HidAttributes{0x2E6A, 0x0501, 0x0100}, kDescriptor, Parse()) {
    std::string error;
    EXPECT_TRUE(device.LoadValues("string 3 Serial 42\n", &error)) << error;
  }
  static std::optional<hid::ReportDescriptor> Parse() {
    std::string error;
    auto d = hid::ReportDescriptor::Parse(kDescriptor, &error);
    EXPECT_TRUE(d) << error;
    return d;
  }
  // Hands the request's bytes and size to Answer and returns the whole reply.
  Bytes Ask(const Bytes& request) { return DeviceProtocol::Answer(device, request.data(), request.size()); }

  ReplayDevice device;
};

TEST_F(DeviceProtocolTest, InfoAndDescriptor) {
  Bytes expected = {P::kOk, 0x6A, 0x2E, 0x01, 0x05, 0x00, 0x01};
  for (char c : std::string(ReplayDevice::kProduct)) expected.push_back(static_cast<std::uint8_t>(c));
  EXPECT_EQ(Ask({P::kGetInfo}), expected);
  Bytes descriptor = {P::kOk};
  descriptor.insert(descriptor.end(), kDescriptor.begin(), kDescriptor.end());
  EXPECT_EQ(Ask({P::kGetDescriptor}), descriptor);
}

TEST_F(DeviceProtocolTest, FeatureReportsAreReadWrittenAndCutToTheAskedLength) {
  // Before any write, report 1 reads as its ID followed by zeros to the descriptor's length;
  // asking for 64 bytes gives all 3.
  EXPECT_EQ(Ask({P::kGetFeature, 1, 64, 0}), (Bytes{P::kOk, 1, 0, 0}));
  EXPECT_EQ(Ask({P::kSetFeature, 1, 5, 6}), (Bytes{P::kOk}));
  EXPECT_EQ(Ask({P::kGetFeature, 1, 64, 0}), (Bytes{P::kOk, 1, 5, 6}));
  EXPECT_EQ(Ask({P::kGetFeature, 1, 2, 0}), (Bytes{P::kOk, 1, 5}));
  // The length bytes 0, 1 ask for 256 bytes, and the whole 3-byte input report comes back.
  EXPECT_EQ(Ask({P::kGetInput, 2, 0, 1}), (Bytes{P::kOk, 2, 0, 0}));
  EXPECT_EQ(Ask({P::kGetString, 3}), (Bytes{P::kOk, 'S', 'e', 'r', 'i', 'a', 'l', ' ', '4', '2'}));
}

TEST_F(DeviceProtocolTest, MalformedRequestsAreRefused) {
  const Bytes bad[] = {
      {},
      {0x99},
      {P::kGetInfo, 0},
      {P::kGetFeature, 9, 64, 0},   // no such report
      {P::kGetFeature, 1},          // no length
      {P::kGetFeature, 1, 0, 0},    // nothing wanted
      {P::kGetInput, 1, 64, 0},     // report 1 is a feature report
      {P::kSetFeature},             // no report
      {P::kSetFeature, 1, 5},       // shorter than the report
      {P::kSetFeature, 2, 5, 6},    // an input report
      {P::kWriteOutput, 1, 0, 0},   // no output reports
      {P::kGetString, 7},           // no such string
      {P::kGetString},
  };
  for (const Bytes& request : bad) {
    // An empty request is traced as -1 because it has no first byte.
    SCOPED_TRACE(request.empty() ? -1 : request[0]);
    EXPECT_EQ(Ask(request), (Bytes{P::kRefused}));
  }
  // Report 1 still reads as zeros, so the refused short SetFeature stored nothing.
  EXPECT_EQ(Ask({P::kGetFeature, 1, 64, 0}), (Bytes{P::kOk, 1, 0, 0}));  // nothing was stored
}

TEST(DeviceProtocolPacketTest, InputReportPacketCarriesTheWholeReport) {
  EXPECT_EQ(DeviceProtocol::InputReportPacket({2, 7, 8}), (Bytes{P::kInputReport, 2, 7, 8}));
}

}  // namespace
}  // namespace veltrix::upssim
