#include "ups/hidups/GenericUpsImp.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "hid/testing/FakeHidDevice.h"
#include "hid/testing/FakeRawHidDevice.h"
#include "system/posix/Syscall.h"
#include "ups/hidups/QuirkTable.h"

namespace veltrix::ups::concise::hidups {
namespace {

using hid::ReportType;
using hid::testing::FakeHidDevice;
using hid::testing::FakeRawHidDevice;
using Bytes = std::vector<std::uint8_t>;

constexpr hid::HidAttributes kIdentity{0x0DE5, 0x1234, 0x0100};

// A sparse UPS, written by hand: PowerSummary with ACPresent and Discharging
// (feature report 1 and its input twin), RemainingCapacity and
// RemainingCapacityLimit (feature 2, 0..255), RunTimeToEmpty (feature 3);
// Input with a unit-less Voltage (feature 4, 0..65535). No delays, no Test,
// no alarm.
const Bytes kSparse = {
    0x05, 0x84, 0x09, 0x04, 0xA1, 0x01,                    // UPS
    0x09, 0x24, 0xA1, 0x00,                                // PowerSummary
    0x85, 0x01, 0x05, 0x85, 0x09, 0xD0, 0x09, 0x45,        // ACPresent Discharging
    0x75, 0x01, 0x95, 0x02, 0x15, 0x00, 0x25, 0x01, 0xB1, 0x02,
    0x75, 0x06, 0x95, 0x01, 0xB1, 0x03,
    0x09, 0xD0, 0x09, 0x45, 0x75, 0x01, 0x95, 0x02, 0x81, 0x02,  // input twins
    0x75, 0x06, 0x95, 0x01, 0x81, 0x03,
    0x85, 0x02, 0x09, 0x66, 0x09, 0x29,                    // RemainingCapacity RemainingCapacityLimit
    0x75, 0x08, 0x95, 0x02, 0x15, 0x00, 0x26, 0xFF, 0x00, 0xB1, 0x02,
    0x85, 0x03, 0x09, 0x68,                                // RunTimeToEmpty
    0x75, 0x10, 0x95, 0x01, 0x26, 0xFF, 0x7F, 0xB1, 0x02,
    0xC0,
    0x05, 0x84, 0x09, 0x1A, 0xA1, 0x00,                    // Input
    0x85, 0x04, 0x09, 0x30,                                // Voltage, no unit
    0x75, 0x10, 0x95, 0x01, 0x15, 0x00, 0x27, 0xFF, 0xFF, 0x00, 0x00, 0xB1, 0x02,
    0xC0,
    0xC0,
};

// The same without RunTimeToEmpty, with the input voltage in volts but a
// wrong unit exponent (0 instead of 7), and DelayBeforeShutdown in Output.
const Bytes kWrongExponent = {
    0x05, 0x84, 0x09, 0x04, 0xA1, 0x01,
    0x09, 0x24, 0xA1, 0x00,
    0x85, 0x01, 0x05, 0x85, 0x09, 0xD0, 0x09, 0x45,
    0x75, 0x01, 0x95, 0x02, 0x15, 0x00, 0x25, 0x01, 0xB1, 0x02,
    0x75, 0x06, 0x95, 0x01, 0xB1, 0x03,
    0x85, 0x02, 0x09, 0x66, 0x09, 0x29,
    0x75, 0x08, 0x95, 0x02, 0x15, 0x00, 0x26, 0xFF, 0x00, 0xB1, 0x02,
    0xC0,
    0x05, 0x84, 0x09, 0x1A, 0xA1, 0x00,
    0x85, 0x04, 0x09, 0x30,                                // Voltage, volts, exponent 0
    0x75, 0x10, 0x95, 0x01, 0x15, 0x00, 0x26, 0xF4, 0x01, 0x67, 0x21, 0xD1, 0xF0, 0x00, 0x55, 0x00, 0xB1, 0x02,
    0x65, 0x00,
    0xC0,
    0x09, 0x1C, 0xA1, 0x00,                                // Output
    0x85, 0x05, 0x09, 0x57,                                // DelayBeforeShutdown
    0x75, 0x10, 0x16, 0xFF, 0xFF, 0x26, 0xFF, 0x7F, 0xB1, 0x02,
    0xC0,
    0xC0,
};

// ACPresent and Discharging only in input report 1; RemainingCapacity in
// feature 2.
const Bytes kInputStatus = {
    0x05, 0x84, 0x09, 0x04, 0xA1, 0x01, 0x09, 0x24, 0xA1, 0x00,
    0x85, 0x01, 0x05, 0x85, 0x09, 0xD0, 0x09, 0x45,
    0x75, 0x01, 0x95, 0x02, 0x15, 0x00, 0x25, 0x01, 0x81, 0x02,
    0x75, 0x06, 0x95, 0x01, 0x81, 0x03,
    0x85, 0x02, 0x09, 0x66, 0x75, 0x08, 0x95, 0x01, 0x15, 0x00, 0x25, 0x64, 0xB1, 0x02,
    0xC0, 0xC0,
};

// Neither ACPresent nor Discharging: nothing tells an outage.
const Bytes kBlind = {
    0x05, 0x84, 0x09, 0x04, 0xA1, 0x01, 0x09, 0x24, 0xA1, 0x00,
    0x85, 0x02, 0x05, 0x85, 0x09, 0x66, 0x75, 0x08, 0x95, 0x01, 0x15, 0x00, 0x25, 0x64, 0xB1, 0x02,
    0xC0, 0xC0,
};

Bytes Le16(std::uint8_t id, int value) {
  return {id, static_cast<std::uint8_t>(value & 0xFF), static_cast<std::uint8_t>((value >> 8) & 0xFF)};
}

bool WaitUntil(const std::function<bool()>& done) {
  for (int i = 0; i < 5000; ++i) {
    if (done()) return true;
    system::posix::sys::SleepFor(1000);
  }
  return done();
}

class GenericUpsImpTest : public ::testing::Test {
 protected:
  void TearDown() override { QuirkTable::Configure({}); }

  void MakeDevice(const Bytes& descriptor) {
    raw_ = std::make_shared<FakeRawHidDevice>(descriptor, kIdentity);
    raw_->SetReport(ReportType::kFeature, {0x01, 0x01});  // on mains
    raw_->SetReport(ReportType::kInput, {0x01, 0x01});
    raw_->SetReport(ReportType::kFeature, {0x02, 80, 20});
    raw_->SetReport(ReportType::kFeature, Le16(0x03, 600));
    raw_->SetReport(ReportType::kFeature, Le16(0x04, 230));
    raw_->SetReport(ReportType::kFeature, Le16(0x05, -1));
    device_ = std::make_shared<FakeHidDevice>(raw_);
    device_->Open(device::Device::kRead | device::Device::kWrite, false);
  }
  std::unique_ptr<GenericUpsImp> Examine(bool expected = true) {
    auto ups = std::make_unique<GenericUpsImp>(device_);
    EXPECT_EQ(ups->Examine(device::ConnectionInfo{}), expected);
    return ups;
  }

  std::shared_ptr<FakeRawHidDevice> raw_;
  std::shared_ptr<FakeHidDevice> device_;
};

TEST_F(GenericUpsImpTest, QuirksCorrectWhatTheFirmwareGetsWrong) {
  struct Case {
    const char* flags;
    const Bytes* descriptor;
    Bytes capacity, runtime, voltage;  // feature reports 2, 3, 4
    int want_capacity, want_runtime, want_volts;
  } cases[] = {
      {"", &kSparse, {0x02, 80, 20}, Le16(0x03, 600), Le16(0x04, 230), 80, 600, 230},
      // A unit-less voltage with a wide range: a reading above 1000 is millivolts.
      {"", &kSparse, {0x02, 80, 20}, Le16(0x03, 600), Le16(0x04, 23000), 80, 600, 23},
      {"capacity_255", &kSparse, {0x02, 255, 20}, Le16(0x03, 600), Le16(0x04, 230), 100, 600, 230},
      {"", &kSparse, {0x02, 180, 20}, Le16(0x03, 600), Le16(0x04, 230), 100, 600, 230},  // clamped
      {"runtime_minutes", &kSparse, {0x02, 80, 20}, Le16(0x03, 10), Le16(0x04, 230), 80, 600, 230},
      {"decivolts", &kSparse, {0x02, 80, 20}, Le16(0x03, 600), Le16(0x04, 2300), 80, 600, 230},
      {"", &kWrongExponent, {0x02, 80, 20}, {}, Le16(0x04, 230), 80, 0, 0},
      {"volts_ignore_exponent", &kWrongExponent, {0x02, 80, 20}, {}, Le16(0x04, 230), 80, 0, 230},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("flags \"") + c.flags + "\", voltage " + std::to_string(c.want_volts));
    QuirkTable::Configure({{kIdentity.vendor_id, kIdentity.product_id, QuirkTable::ParseFlags(c.flags)}});
    MakeDevice(*c.descriptor);
    raw_->SetReport(ReportType::kFeature, c.capacity);
    if (!c.runtime.empty()) raw_->SetReport(ReportType::kFeature, c.runtime);
    raw_->SetReport(ReportType::kFeature, c.voltage);
    auto ups = Examine();
    EXPECT_EQ(ups->GetBatteryCapacity(), c.want_capacity);
    EXPECT_EQ(ups->GetRuntime(), c.want_runtime);
    EXPECT_EQ(ups->GetInputVoltage(), c.want_volts);
  }
}

TEST_F(GenericUpsImpTest, DeviceXmlFlagsParseAndAnEntryWithoutProductMatchesEveryProduct) {
  std::vector<std::string> unknown;
  EXPECT_EQ(QuirkTable::ParseFlags(" runtime_minutes  decivolts bogus", &unknown),
            QuirkTable::kRuntimeMinutes | QuirkTable::kDecivolts);
  EXPECT_EQ(unknown, std::vector<std::string>{"bogus"});
  QuirkTable::Configure({{0x0DE5, -1, QuirkTable::kCapacity255}, {0x0DE5, 0x0001, QuirkTable::kDecivolts}});
  EXPECT_EQ(QuirkTable::Lookup(0x0DE5, 0x1234), QuirkTable::kCapacity255);
  EXPECT_EQ(QuirkTable::Lookup(0x0DE5, 0x0001), QuirkTable::kCapacity255 | QuirkTable::kDecivolts);
  EXPECT_EQ(QuirkTable::Lookup(0x0DE6, 0x0001), 0u);
}

TEST_F(GenericUpsImpTest, WithoutRuntimeLowBatteryComesFromCapacityAgainstItsLimitNeverFromARuntimeOfZero) {
  MakeDevice(kWrongExponent);
  auto ups = Examine();
  EXPECT_FALSE(ups->Offers(UpsOffer::Runtime));
  EXPECT_EQ(ups->GetRuntime(), 0);
  EXPECT_FALSE(ups->IsBatteryLow());
  EXPECT_FALSE(ups->IsRuntimeLow());
  raw_->SetReport(ReportType::kFeature, {0x02, 20, 20});  // at the limit
  ASSERT_TRUE(WaitUntil([&] { return ups->GetBatteryCapacity() == 20; }));  // re-read every second
  EXPECT_TRUE(ups->IsBatteryLow());
  EXPECT_TRUE(ups->IsRuntimeLow());
}

TEST_F(GenericUpsImpTest, OnBatteryFromACPresentFalseAndTheInputTwinWinsOverTheFeatureValue) {
  MakeDevice(kSparse);
  auto ups = Examine();
  EXPECT_TRUE(ups->IsAcPresent());
  EXPECT_FALSE(ups->IsDischarging());
  // The device says so in an input report only; Discharging stays 0.
  raw_->EmitInput({0x01, 0x00});
  ASSERT_TRUE(WaitUntil([&] { return !ups->IsAcPresent(); }));
  EXPECT_TRUE(ups->IsDischarging());
  EXPECT_FALSE(ups->Offers(UpsOffer::OutputVoltage));
}

// Input reports that cannot be requested: until the device sends its
// status, the status is its feature twin's, or unknown; never a 0 read as
// "on battery, discharging".
TEST_F(GenericUpsImpTest, AStatusWhoseInputReportCannotBeRequestedIsNeverReadAsZero) {
  for (const Bytes* descriptor : {&kSparse, &kInputStatus}) {
    SCOPED_TRACE(descriptor == &kSparse ? "with a feature twin" : "input report only");
    MakeDevice(*descriptor);
    raw_->RefuseInputRequests();
    auto ups = Examine();
    EXPECT_TRUE(ups->IsAcPresent());
    EXPECT_FALSE(ups->IsDischarging());
    // The device sends its status: on battery.
    raw_->EmitInput({0x01, 0x02});
    ASSERT_TRUE(WaitUntil([&] { return !ups->IsAcPresent(); }));
    EXPECT_TRUE(ups->IsDischarging());
  }
}

TEST_F(GenericUpsImpTest, CommandsGoToTheFieldsFoundAndMissingOnesWriteNothing) {
  MakeDevice(kWrongExponent);
  auto ups = Examine();
  EXPECT_TRUE(ups->Offers(UpsOffer::OutputOff));
  EXPECT_FALSE(ups->Offers(UpsOffer::OutputOnDelay));
  EXPECT_FALSE(ups->Offers(UpsOffer::SelfTest));
  EXPECT_FALSE(ups->Offers(UpsOffer::AudibleAlarm));
  const std::size_t before = raw_->FeatureWrites().size();
  ups->StartQuickTest();
  ups->EnableAlarm();
  ups->SetVoltageSensitivity(2);
  EXPECT_EQ(raw_->FeatureWrites().size(), before);

  ups->ShutdownOutputStayOff(20);  // no DelayBeforeStartup: only the off delay
  auto writes = raw_->FeatureWrites();
  ASSERT_EQ(writes.size(), before + 1);
  EXPECT_EQ(writes.back(), Le16(0x05, 20));
  EXPECT_EQ(ups->GetOutputCountdown(), 20);
  ups->CancelShutdownOutput();
  EXPECT_EQ(raw_->FeatureWrites().back(), Le16(0x05, -1));
}

TEST_F(GenericUpsImpTest, WithoutConfigVoltageTheRatedInputIsTheStandardVoltageNearestTheInputOnMains) {
  for (auto [measured, rated] : {std::pair{118, 120}, {226, 230}, {0, 0}}) {
    SCOPED_TRACE(measured);
    MakeDevice(kSparse);
    raw_->SetReport(ReportType::kFeature, Le16(0x04, measured));
    auto ups = Examine();
    EXPECT_EQ(ups->GetRatedInputVoltage(), rated);
  }
}

TEST_F(GenericUpsImpTest, ADeviceThatCannotTellAnOutageIsNotServed) {
  MakeDevice(kBlind);
  Examine(false);
}

}  // namespace
}  // namespace veltrix::ups::concise::hidups
