/*
 * Tests ReplayDevice over a two-report descriptor. They cover a values file filling stored reports
 * and strings, bad value lines reported by their line number, a descriptor with no parse that
 * answers only what was stored, and stored input reports being queued for the interrupt pipe
 * exactly once.
 */
#include "upssim/ReplayDevice.h"

#include <gtest/gtest.h>

namespace veltrix::upssim {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Feature report 1 and input report 2, two bytes each.
const Bytes kDescriptor = {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x85, 0x01, 0x09, 0x02, 0x15, 0x00,
                           0x26, 0xFF, 0x00, 0x75, 0x08, 0x95, 0x02, 0xB1, 0x02, 0x85, 0x02, 0x09, 0x03,
                           0x81, 0x02, 0xC0};

// Parse is given no error string; every test but one builds its device from this parse.
std::optional<hid::ReportDescriptor> Parsed() { return hid::ReportDescriptor::Parse(kDescriptor, nullptr); }

TEST(ReplayDeviceTest, ValuesFileFillsReportsAndStrings) {
  ReplayDevice device({}, kDescriptor, Parsed());
  std::string error;
  ASSERT_TRUE(device.LoadValues("# a dump\n"
                                "feature 1 0a 0b\n"
                                "input 0x02 ff\n"
                                "string 1 Some Maker  \n",
                                &error))
      << error;
  // The stored bytes are the data after the ID, so the answered report puts the ID byte in front:
  // 0a 0b becomes {1, 0x0A, 0x0B}.
  EXPECT_EQ(device.GetReport(hid::ReportType::kFeature, 1), (Bytes{1, 0x0A, 0x0B}));
  EXPECT_EQ(device.GetReport(hid::ReportType::kInput, 2), (Bytes{2, 0xFF, 0x00}));  // padded to its length
  // The text after the index is kept as written, trailing blanks included.
  EXPECT_EQ(device.GetString(1), "Some Maker  ");
  EXPECT_EQ(device.GetReport(hid::ReportType::kFeature, 3), std::nullopt);
  EXPECT_TRUE(device.TakeChangedInputReports().empty());  // loaded values are not sent
}

TEST(ReplayDeviceTest, BadValuesLinesAreNamed) {
  // Each text breaks one rule: a missing report ID, an ID above 255, an unknown report kind, a bad
  // hex digit, and string index 0.
  const char* bad[] = {"feature\n", "feature 256 00\n", "output 1 00\n", "input 1 0g\n", "string 0 x\n"};
  for (const char* text : bad) {
    SCOPED_TRACE(text);
    ReplayDevice device({}, kDescriptor, Parsed());
    std::string error;
    EXPECT_FALSE(device.LoadValues(std::string("# first\n") + text, &error));
    EXPECT_EQ(error.rfind("line 2: ", 0), 0u) << error;
  }
}

TEST(ReplayDeviceTest, UnparsedDescriptorAnswersOnlyStoredReports) {
  // The descriptor has no parse, so the device has no lengths to pad or check against and relies
  // only on its stored reports.
  ReplayDevice device({}, {0xA1, 0x01}, std::nullopt);
  std::string error;
  ASSERT_TRUE(device.LoadValues("feature 4 01 02 03\n", &error));
  EXPECT_EQ(device.GetReport(hid::ReportType::kFeature, 4), (Bytes{4, 1, 2, 3}));
  EXPECT_EQ(device.GetReport(hid::ReportType::kFeature, 5), std::nullopt);
  const Bytes written = {4, 9, 9, 9};
  // A feature report whose ID was stored replaces the stored bytes as a whole, so the next read
  // returns exactly what was written.
  EXPECT_TRUE(device.SetReport(hid::ReportType::kFeature, written.data(), written.size()));
  EXPECT_EQ(device.GetReport(hid::ReportType::kFeature, 4), written);
  const Bytes unknown = {5, 1};
  // ID 5 was never stored and there is no parsed descriptor to find it in, so the write is
  // refused.
  EXPECT_FALSE(device.SetReport(hid::ReportType::kFeature, unknown.data(), unknown.size()));
}

TEST(ReplayDeviceTest, StoredInputReportsAreSentOnce) {
  ReplayDevice device({}, kDescriptor, Parsed());
  std::string error;
  ASSERT_TRUE(device.StoreReport(hid::ReportType::kInput, 2, {7}, &error)) << error;
  // The single stored byte is padded to the descriptor's two data bytes, and the report comes out
  // once with its ID in front.
  EXPECT_EQ(device.TakeChangedInputReports(), (std::vector<Bytes>{{2, 7, 0}}));
  EXPECT_TRUE(device.TakeChangedInputReports().empty());
  // Report 9 is not in the descriptor, so it cannot be stored.
  EXPECT_FALSE(device.StoreReport(hid::ReportType::kInput, 9, {7}, &error));
}

}  // namespace
}  // namespace veltrix::upssim
