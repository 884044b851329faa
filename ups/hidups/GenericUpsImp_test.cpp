/*
 * Tests drive GenericUpsImp through a fake HID stack: each test builds a report descriptor, seeds
 * feature and input reports in a FakeRawHidDevice, wraps it in an opened FakeHidDevice, and runs
 * Examine before reading getters or inspecting the feature reports the commands wrote. Expected
 * values follow the rules in the class comment: scale correction, quirks, capacity amounts, delays
 * and their "no countdown" values. QuirkTable is process-wide, so each test configures it before
 * the device is examined, and TearDown empties it. Values the implementation re-reads in the
 * background are awaited with WaitUntil, not checked at once.
 */
#include "ups/hidups/GenericUpsImp.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "hid/operator/testing/FakeHidDevice.h"
#include "hid/raw/testing/FakeRawHidDevice.h"
#include "system/posix/Syscall.h"
#include "ups/hidups/QuirkTable.h"

namespace veltrix::ups::base::hidups {
namespace {

using hid::ReportType;
using hid::testing::FakeHidDevice;
using hid::testing::FakeRawHidDevice;
using Bytes = std::vector<std::uint8_t>;

// The identity every device gets unless a case passes another one. The quirk tests key their
// QuirkTable entries by its vendor and product ids. BuiltInQuirks expects it to carry no built-in
// quirk.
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

// PowerSummary with ACPresent and Discharging (feature 1) and then
// `summary`, followed by `body` inside the UPS.
Bytes WithStatus(const Bytes& body, const Bytes& summary = {}) {
  // The status prefix is shared by every descriptor built here, so each one has a way to tell an
  // outage and passes Examine, unlike kBlind.
  Bytes d = {
      0x05, 0x84, 0x09, 0x04, 0xA1, 0x01,                    // UPS
      0x09, 0x24, 0xA1, 0x00,                                // PowerSummary
      0x85, 0x01, 0x05, 0x85, 0x09, 0xD0, 0x09, 0x45,        // ACPresent Discharging
      0x75, 0x01, 0x95, 0x02, 0x15, 0x00, 0x25, 0x01, 0xB1, 0x02,
      0x75, 0x06, 0x95, 0x01, 0xB1, 0x03,
  };
  // `summary` goes in before PowerSummary's collection ends, so its fields belong to PowerSummary.
  // `body` follows after that collection and before the UPS collection ends.
  d.insert(d.end(), summary.begin(), summary.end());
  d.insert(d.end(), {0xC0, 0x05, 0x84});
  d.insert(d.end(), body.begin(), body.end());
  d.push_back(0xC0);
  return d;
}

// Output with DelayBeforeShutdown and DelayBeforeStartup (feature 5, in
// that order, 16 bits each) on the given logical range.
Bytes Delays(bool unsigned_fields) {
  // DelayBeforeShutdown comes before DelayBeforeStartup, so in the written report bytes 1-2 hold
  // the off delay and bytes 3-4 the restart delay.
  Bytes d = {0x09, 0x1C, 0xA1, 0x00, 0x85, 0x05, 0x09, 0x57, 0x09, 0x56, 0x75, 0x10, 0x95, 0x02};
  // The unsigned range has no room for -1, so its "no countdown" is the logical maximum 0xFFFF.
  // The signed range holds -1 itself. See NoCountdown.
  const Bytes range = unsigned_fields ? Bytes{0x15, 0x00, 0x27, 0xFF, 0xFF, 0x00, 0x00}  // 0..65535
                                      : Bytes{0x16, 0xFF, 0xFF, 0x26, 0xFF, 0x7F};       // -1..32767
  d.insert(d.end(), range.begin(), range.end());
  d.insert(d.end(), {0xB1, 0x02, 0xC0});
  return WithStatus(d);
}

// PowerSummary's Voltage only, declared in volts with exponent 1 (feature 6).
const Bytes kSummaryVoltage = WithStatus({}, {
    0x85, 0x06, 0x05, 0x84, 0x09, 0x30,
    0x75, 0x10, 0x95, 0x01, 0x15, 0x00, 0x26, 0xFF, 0x7F, 0x67, 0x21, 0xD1, 0xF0, 0x00, 0x55, 0x01, 0xB1, 0x02,
    0x65, 0x00, 0x55, 0x00,
});

// Capacities in PowerSummary: CapacityMode, FullChargeCapacity,
// RemainingCapacity, RemainingCapacityLimit (feature 7, 16 bits each).
const Bytes kCapacityAmounts = WithStatus({}, {
    0x85, 0x07, 0x09, 0x2C, 0x09, 0x67, 0x09, 0x66, 0x09, 0x29,  // usage page 0x85 from the status
    0x75, 0x10, 0x95, 0x04, 0x15, 0x00, 0x26, 0xFF, 0x7F, 0xB1, 0x02,
});

// Transfer voltages only under PowerConverter.Output, volts (feature 8).
const Bytes kOutputTransfer = WithStatus({
    0x09, 0x16, 0xA1, 0x00, 0x09, 0x1C, 0xA1, 0x00, 0x85, 0x08, 0x09, 0x53, 0x09, 0x54,
    0x75, 0x10, 0x95, 0x02, 0x16, 0x96, 0x00, 0x26, 0x2C, 0x01, 0x67, 0x21, 0xD1, 0xF0, 0x00, 0x55, 0x07, 0xB1, 0x02,
    0x65, 0x00, 0x55, 0x00, 0xC0, 0xC0,
});

// Builds a report: the id, then `value` as 16 bits, little-endian. For example, Le16(0x03, 600)
// gives {0x03, 0x58, 0x02}. Masking makes Le16(0x05, -1) give {0x05, 0xFF, 0xFF}, which is the
// pattern the signed delay fields read as -1.
Bytes Le16(std::uint8_t id, int value) {
  return {id, static_cast<std::uint8_t>(value & 0xFF), static_cast<std::uint8_t>((value >> 8) & 0xFF)};
}

// Polls up to 5000 times with a SleepFor(1000) pause between tries, then checks once more, so a
// condition met during the last pause still counts. Needed because an emitted input report and a
// periodic re-read reach the implementation asynchronously.
bool WaitUntil(const std::function<bool()>& done) {
  for (int i = 0; i < 5000; ++i) {
    if (done()) return true;
    system::posix::sys::SleepFor(1000);
  }
  return done();
}

class GenericUpsImpTest : public ::testing::Test {
 protected:
  // QuirkTable is global; without this reset, entries configured by one test would change the
  // readings of the next.
  void TearDown() override { QuirkTable::Configure({}); }

  // Each call replaces raw_ and device_, so every loop case starts from a fresh device. The seeded
  // reports are: the status on mains in both feature and input report 1, capacity 80 with limit
  // 20, runtime 600, voltage 230, and delays -1. Tests override single reports after this call and
  // before Examine.
  void MakeDevice(const Bytes& descriptor, hid::HidAttributes identity = kIdentity) {
    raw_ = std::make_shared<FakeRawHidDevice>(descriptor, identity);
    raw_->SetReport(ReportType::kFeature, {0x01, 0x01});  // on mains
    raw_->SetReport(ReportType::kInput, {0x01, 0x01});
    raw_->SetReport(ReportType::kFeature, {0x02, 80, 20});
    raw_->SetReport(ReportType::kFeature, Le16(0x03, 600));
    raw_->SetReport(ReportType::kFeature, Le16(0x04, 230));
    raw_->SetReport(ReportType::kFeature, Le16(0x05, -1));
    device_ = std::make_shared<FakeHidDevice>(raw_);
    device_->Open(device::Device::kRead | device::Device::kWrite, false);
  }
  // Returns the object even when Examine fails, so rejection is checked only through `expected`.
  std::unique_ptr<GenericUpsImp> Examine(bool expected = true) {
    auto ups = std::make_unique<GenericUpsImp>(device_);
    EXPECT_EQ(ups->Examine(device::ConnectionInfo{}), expected);
    return ups;
  }

  std::shared_ptr<FakeRawHidDevice> raw_;
  std::shared_ptr<FakeHidDevice> device_;
};

// Worked cases. 23000 without a unit is implausible as volts and as millivolts (23 V is below
// mains), so hundredths give 230. 2301 read as tenths is 230.1, giving 230. With capacity_255, 255
// becomes 100. Without it, 180 is clamped to 100. With runtime_minutes, 10 becomes 600 s. With
// decivolts, 2300 becomes 230.
TEST_F(GenericUpsImpTest, QuirksCorrectWhatTheFirmwareGetsWrong) {
  struct Case {
    const char* flags;
    const Bytes* descriptor;
    Bytes capacity, runtime, voltage;  // feature reports 2, 3, 4
    int want_capacity, want_runtime, want_volts;
  } cases[] = {
      {"", &kSparse, {0x02, 80, 20}, Le16(0x03, 600), Le16(0x04, 230), 80, 600, 230},
      // A unit-less voltage with a wide range: a reading above 1000 would be
      // millivolts, but 23 V is no mains: hundredths is the one plausible scale.
      {"", &kSparse, {0x02, 80, 20}, Le16(0x03, 600), Le16(0x04, 23000), 80, 600, 230},
      {"", &kSparse, {0x02, 80, 20}, Le16(0x03, 600), Le16(0x04, 2301), 80, 600, 230},  // tenths
      {"capacity_255", &kSparse, {0x02, 255, 20}, Le16(0x03, 600), Le16(0x04, 230), 100, 600, 230},
      {"", &kSparse, {0x02, 180, 20}, Le16(0x03, 600), Le16(0x04, 230), 100, 600, 230},  // clamped
      {"runtime_minutes", &kSparse, {0x02, 80, 20}, Le16(0x03, 10), Le16(0x04, 230), 80, 600, 230},
      {"decivolts", &kSparse, {0x02, 80, 20}, Le16(0x03, 600), Le16(0x04, 2300), 80, 600, 230},
      // Declared exponent 0 makes 230 read 23 uV: whole volts are the only
      // plausible reading, with or without the quirk.
      {"", &kWrongExponent, {0x02, 80, 20}, {}, Le16(0x04, 230), 80, 0, 230},
      {"volts_ignore_exponent", &kWrongExponent, {0x02, 80, 20}, {}, Le16(0x04, 230), 80, 0, 230},
  };
  // Quirks are set before MakeDevice and Examine so that this case's flags apply to the device
  // examined.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("flags \"") + c.flags + "\", voltage " + std::to_string(c.want_volts));
    QuirkTable::Configure({{kIdentity.vendor_id, kIdentity.product_id, QuirkTable::ParseFlags(c.flags)}});
    MakeDevice(*c.descriptor);
    raw_->SetReport(ReportType::kFeature, c.capacity);
    // kWrongExponent declares no report 3, so its cases leave the runtime unseeded and expect
    // GetRuntime to return 0.
    if (!c.runtime.empty()) raw_->SetReport(ReportType::kFeature, c.runtime);
    raw_->SetReport(ReportType::kFeature, c.voltage);
    auto ups = Examine();
    EXPECT_EQ(ups->GetBatteryCapacity(), c.want_capacity);
    EXPECT_EQ(ups->GetRuntime(), c.want_runtime);
    EXPECT_EQ(ups->GetInputVoltage(), c.want_volts);
  }
}

// ParseFlags splits on whitespace, ORs the flags it knows and collects the other names. An entry
// whose product is -1 applies to every product of its vendor and is ORed with an exact entry. A
// vendor with no entry gets 0.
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

// kWrongExponent has no RunTimeToEmpty, so low battery comes from comparing capacity with its
// limit. The seeded 80 against 20 is not low.
TEST_F(GenericUpsImpTest, WithoutRuntimeLowBatteryComesFromCapacityAgainstItsLimitNeverFromARuntimeOfZero) {
  MakeDevice(kWrongExponent);
  auto ups = Examine();
  EXPECT_FALSE(ups->Offers(UpsOffer::Runtime));
  EXPECT_EQ(ups->GetRuntime(), 0);
  EXPECT_FALSE(ups->IsBatteryLow());
  EXPECT_FALSE(ups->IsRuntimeLow());
  // 20 equals the limit 20, and "at or below" makes it low. IsRuntimeLow follows it because there
  // is no runtime to judge.
  raw_->SetReport(ReportType::kFeature, {0x02, 20, 20});  // at the limit
  // The capacity is re-read in the background, so the test waits for the new value before checking
  // the flags.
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
  // kSparse has no output voltage, which is the case in which the power source follows ACPresent.
  EXPECT_FALSE(ups->Offers(UpsOffer::OutputVoltage));
}

// Input reports that cannot be requested: until the device sends its
// status, the status is its feature twin's, or unknown; never a 0 read as
// "on battery, discharging".
TEST_F(GenericUpsImpTest, AStatusWhoseInputReportCannotBeRequestedIsNeverReadAsZero) {
  // kSparse falls back on its feature twin. kInputStatus has no twin, so its status stays unknown.
  // Both must still read as on mains and not discharging rather than as a 0.
  for (const Bytes* descriptor : {&kSparse, &kInputStatus}) {
    SCOPED_TRACE(descriptor == &kSparse ? "with a feature twin" : "input report only");
    MakeDevice(*descriptor);
    // The fake then refuses requests for input reports, so only an emitted report can deliver the
    // input status.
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
  // Counting writes before and after shows that the commands for a missing Test, alarm and
  // sensitivity wrote no report at all.
  const std::size_t before = raw_->FeatureWrites().size();
  ups->StartQuickTest();
  ups->EnableAlarm();
  ups->SetVoltageSensitivity(2);
  EXPECT_EQ(raw_->FeatureWrites().size(), before);

  // Exactly one write follows, carrying only the off delay. GetOutputCountdown then reads that
  // same 20 back.
  ups->ShutdownOutputStayOff(20);  // no DelayBeforeStartup: only the off delay
  auto writes = raw_->FeatureWrites();
  ASSERT_EQ(writes.size(), before + 1);
  EXPECT_EQ(writes.back(), Le16(0x05, 20));
  EXPECT_EQ(ups->GetOutputCountdown(), 20);
  ups->CancelShutdownOutput();
  // The field's range is -1..32767, so cancelling writes its own "no countdown" -1, never 0.
  EXPECT_EQ(raw_->FeatureWrites().back(), Le16(0x05, -1));
}

TEST_F(GenericUpsImpTest, DelaysAreWrittenAsTheFieldTakesThemAndNothingIsStoppedWithZero) {
  // Firmware that keeps its delays in whole minutes, named in device.xml.
  constexpr hid::HidAttributes kMinutes{0x0DE5, 0x0002, 0x0100};
  // Only kMinutes gets the delay_minutes quirk; cases using kIdentity keep delays in seconds.
  QuirkTable::Configure({{kMinutes.vendor_id, kMinutes.product_id, QuirkTable::kDelayMinutes}});
  struct Case {
    const char* name;
    bool unsigned_fields;
    hid::HidAttributes identity;
    std::function<void(GenericUpsImp&)> command;
    int off, restart;  // the last report written: off delay, restart delay (-1: unchanged "none")
  } cases[] = {
      {"cancel, 0..65535", true, kIdentity, [](GenericUpsImp& u) { u.ShutdownOutput(30), u.CancelShutdownOutput(); },
       0xFFFF, 40},
      {"cancel, -1..32767", false, kIdentity, [](GenericUpsImp& u) { u.ShutdownOutput(30), u.CancelShutdownOutput(); },
       -1, 40},
      {"stay off, 0..65535", true, kIdentity, [](GenericUpsImp& u) { u.ShutdownOutputStayOff(20); }, 20, 0xFFFF},
      {"stay off, -1..32767", false, kIdentity, [](GenericUpsImp& u) { u.ShutdownOutputStayOff(20); }, 20, -1},
      {"restart when mains returns", true, kIdentity, [](GenericUpsImp& u) { u.ShutdownOutput(20); }, 20, 30},
      {"restart after 60 s off", true, kIdentity, [](GenericUpsImp& u) { u.ShutdownOutputAndRestart(20, 60); }, 20, 80},
      {"an off delay beyond the field", true, kIdentity, [](GenericUpsImp& u) { u.ShutdownOutput(70000); }, 0xFFFE,
       0xFFFE},
      {"whole minutes", true, kMinutes, [](GenericUpsImp& u) { u.ShutdownOutput(20); }, 60, 120},
      {"whole minutes, restart", true, kMinutes, [](GenericUpsImp& u) { u.ShutdownOutputAndRestart(61, 30); }, 120,
       180},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MakeDevice(Delays(c.unsigned_fields), c.identity);
    const int none = c.unsigned_fields ? 0xFFFF : -1;
    // Both delay fields start at the field's "none", so the device is idle before the command
    // runs.
    raw_->SetReport(ReportType::kFeature, {0x05, static_cast<std::uint8_t>(none & 0xFF),
                                           static_cast<std::uint8_t>((none >> 8) & 0xFF),
                                           static_cast<std::uint8_t>(none & 0xFF),
                                           static_cast<std::uint8_t>((none >> 8) & 0xFF)});
    auto ups = Examine();
    EXPECT_EQ(ups->GetOutputCountdownState(), 0);  // idle: the field's "none" is no countdown
    c.command(*ups);
    const auto writes = raw_->FeatureWrites();
    ASSERT_FALSE(writes.empty());
    const Bytes& last = writes.back();
    ASSERT_EQ(last.size(), 5u);
    // Casting to int16_t makes 0xFFFF and -1 the same 16-bit pattern, so one expectation covers
    // both kinds of field.
    EXPECT_EQ(static_cast<std::int16_t>(last[1] | last[2] << 8), static_cast<std::int16_t>(c.off));
    EXPECT_EQ(static_cast<std::int16_t>(last[3] | last[4] << 8), static_cast<std::int16_t>(c.restart));
    // Every write is checked, not only the last, because any off delay of 0 written along the way
    // would cut the output at once.
    for (const Bytes& w : writes) EXPECT_FALSE(w[1] == 0 && w[2] == 0) << "an off delay of 0 cuts the power";
  }
}

TEST_F(GenericUpsImpTest, BuiltInQuirksCorrectWhatUsersReportedOfTheirFirmware) {
  // A battery voltage sent in tenths but declared with exponent 1: 27.3 V
  // and 273 V are both plausible, so only the quirk can tell.
  struct Case {
    hid::HidAttributes identity;
    int want_millivolts;
  } cases[] = {
      {hid::HidAttributes{0x09AE, 0x3016, 0x0100}, 27300},
      {kIdentity, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.identity.vendor_id);
    MakeDevice(kSummaryVoltage, c.identity);
    // Declared with exponent 1, the value 273 reads as 2730 V, which is implausible for a battery.
    // Both 273 V and 27.3 V are plausible, so without a quirk no scale is chosen and the voltage
    // reads 0. The first identity's built-in quirk gives 27300 mV.
    raw_->SetReport(ReportType::kFeature, Le16(0x06, 273));
    auto ups = Examine();
    EXPECT_EQ(ups->GetBatteryVoltage(), c.want_millivolts);
    EXPECT_FALSE(ups->Offers(UpsOffer::OutputVoltage));  // PowerSummary's Voltage is the battery's
    EXPECT_EQ(ups->GetOutputVoltage(), 0);
  }
}

// Mode 0 (mAh): 3500/7000 gives 50% and 700/7000 gives 10%. Mode 1 (mWh): 2000/2000 gives 100% and
// 100/2000 gives 5%. Mode 2 is already percent and is taken as reported.
TEST_F(GenericUpsImpTest, CapacitiesInAmountsArePercentOfTheFullChargeInsteadOfClamped) {
  struct Case {
    int mode, full, remaining, limit;
    int want_percent, want_limit;
  } cases[] = {
      {0, 7000, 3500, 700, 50, 10},  // mAh
      {1, 2000, 2000, 100, 100, 5},  // mWh
      {2, 100, 80, 10, 80, 10},      // percent: as reported
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    MakeDevice(kCapacityAmounts);
    Bytes report = {0x07};
    for (int v : {c.mode, c.full, c.remaining, c.limit}) {
      report.push_back(static_cast<std::uint8_t>(v & 0xFF));
      report.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    raw_->SetReport(ReportType::kFeature, report);
    auto ups = Examine();
    EXPECT_EQ(ups->GetBatteryCapacity(), c.want_percent);
    EXPECT_EQ(ups->GetLowBatteryCapacity(), c.want_limit);
  }
  MakeDevice(kCapacityAmounts);
  raw_->SetReport(ReportType::kFeature, {0x07, 0, 0, 0x58, 0x1B, 0xAC, 0x0D, 0xBC, 0x02});  // mAh 7000/3500/700
  auto ups = Examine();
  // The percent is turned back into an amount: 20% of 7000 mAh is 1400. It is written to the
  // limit, the fourth 16-bit field (bytes 7-8).
  ups->SetLowBatteryCapacity(20);
  const auto writes = raw_->FeatureWrites();
  ASSERT_FALSE(writes.empty());
  const Bytes last = writes.back();
  EXPECT_EQ(last[7] | last[8] << 8, 1400);
}

TEST_F(GenericUpsImpTest, TransferVoltagesAreFoundOnTheConvertersOutput) {
  MakeDevice(kOutputTransfer);
  // Only feature 8 carries the transfer voltages, under the converter's Output, so finding them
  // there is what makes TransferVoltages offered.
  raw_->SetReport(ReportType::kFeature, {0x08, 170, 0, 0x14, 0x01});  // 170 V, 276 V
  auto ups = Examine();
  EXPECT_TRUE(ups->Offers(UpsOffer::TransferVoltages));
  EXPECT_EQ(ups->GetLowTransferVoltage(), 170);
  EXPECT_EQ(ups->GetHighTransferVoltage(), 276);
  EXPECT_TRUE(ups->IsTransferVoltageAdjustable());
  ups->SetLowTransferVoltage(160);
  // Only the low field changes; the high one is written back unchanged at 276.
  EXPECT_EQ(raw_->FeatureWrites().back(), (Bytes{0x08, 160, 0, 0x14, 0x01}));
}

TEST_F(GenericUpsImpTest, WithoutConfigVoltageTheRatedInputIsTheStandardVoltageNearestTheInputOnMains) {
  // On mains the rated input is the standard voltage nearest the measured input: 118 gives 120 and
  // 226 gives 230. A measured 0 gives nothing to round, so the result is 0.
  for (auto [measured, rated] : {std::pair{118, 120}, {226, 230}, {0, 0}}) {
    SCOPED_TRACE(measured);
    MakeDevice(kSparse);
    raw_->SetReport(ReportType::kFeature, Le16(0x04, measured));
    auto ups = Examine();
    EXPECT_EQ(ups->GetRatedInputVoltage(), rated);
  }
}

// kBlind declares neither ACPresent nor Discharging, so nothing tells an outage and Examine
// rejects the device.
TEST_F(GenericUpsImpTest, ADeviceThatCannotTellAnOutageIsNotServed) {
  MakeDevice(kBlind);
  Examine(false);
}

}  // namespace
}  // namespace veltrix::ups::base::hidups
