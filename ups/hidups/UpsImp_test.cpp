/*
 * Tests UpsImp against a fake raw HID device built on a fixture Power Device descriptor.
 * MakeDevice fills the fake with canned feature and input reports and string descriptors. Each
 * test builds a device and examines a fresh UpsImp on it. It then checks the answers, the feature
 * writes the fake recorded after a saved count, or changes pushed with EmitInput and waited for
 * with WaitUntil. Variants come from calling MakeDevice again with another identity or a patched
 * descriptor, or from replacing strings and reports before Examine. Each call replaces raw_ and
 * device_, while a UpsImp examined earlier still holds the device it was given.
 */
#include "ups/hidups/UpsImp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "hid/operator/DeviceRemovedError.h"
#include "hid/raw/MakerVendor.h"
#include "hid/descriptor/testdata/UpsPowerDeviceDescriptor.h"
#include "hid/operator/testing/FakeHidDevice.h"
#include "hid/raw/testing/FakeRawHidDevice.h"
#include "system/posix/Syscall.h"
#include "ups/base/AlarmState.h"
#include "ups/base/OutputCountdownState.h"

namespace veltrix::ups::base::hidups {
namespace {

using hid::ReportType;
using hid::testing::FakeHidDevice;
using hid::testing::FakeRawHidDevice;
using Bytes = std::vector<std::uint8_t>;

// The byte table is copied into a vector so that Patch can edit it.
Bytes Fixture() { return Bytes(std::begin(hid::kUpsPowerDeviceDescriptor), std::end(hid::kUpsPowerDeviceDescriptor)); }

// Replaces every occurrence of `from` by `to`.
Bytes Patch(Bytes bytes, const Bytes& from, const Bytes& to) {
  // Example: Patch({1,2,1,2}, {1,2}, {9}) erases at 0 and inserts 9, giving {9,1,2}. The search
  // resumes after the 9, finds {1,2} at 1 and gives {9,9}.
  auto it = std::search(bytes.begin(), bytes.end(), from.begin(), from.end());
  while (it != bytes.end()) {
    const auto at = it - bytes.begin();
    // erase invalidates the iterator, so the position is carried as the index at.
    bytes.erase(it, it + static_cast<std::ptrdiff_t>(from.size()));
    bytes.insert(bytes.begin() + at, to.begin(), to.end());
    const auto next = bytes.begin() + at + static_cast<std::ptrdiff_t>(to.size());
    // Searching from after the inserted bytes keeps a replacement that contains from from being
    // patched again.
    it = std::search(next, bytes.end(), from.begin(), from.end());
  }
  return bytes;
}

Bytes Le32(std::uint8_t id, std::int32_t value) {
  // Writes the report ID and then the value in little-endian order. Example: Le32(0x32, 3) is
  // {0x32, 3, 0, 0, 0}, and Le32(0x32, -1) is {0x32, 0xFF, 0xFF, 0xFF, 0xFF}.
  const auto u = static_cast<std::uint32_t>(value);
  return {id, static_cast<std::uint8_t>(u), static_cast<std::uint8_t>(u >> 8), static_cast<std::uint8_t>(u >> 16),
          static_cast<std::uint8_t>(u >> 24)};
}

bool WaitUntil(const std::function<bool()>& done) {
  // Polls up to 5000 times with SleepFor(1000) between checks, then checks once more so a
  // condition that came true during the last sleep still passes.
  for (int i = 0; i < 5000; ++i) {
    if (done()) return true;
    system::posix::sys::SleepFor(1000);
  }
  return done();
}

// A UPS on the fixture descriptor with a plausible state: 230 V rated,
// on line, battery full, alarm enabled, no test run, no countdown.
class UpsImpTest : public ::testing::Test {
 protected:
  // Reports and strings are set on the raw fake before it is wrapped and opened. A test that
  // changes them after MakeDevice but before Examine still reaches the examination.
  void MakeDevice(hid::HidAttributes identity = {hid::kMakerVendorId, 0x0501, 0x0100},
                  const Bytes& descriptor = Fixture()) {
    raw_ = std::make_shared<FakeRawHidDevice>(descriptor, identity);
    Set(ReportType::kFeature, {0x01, 1, 2, 3, 4, 5});
    Set(ReportType::kFeature, {0x02, 1, 2, 100, 100, 10, 1, 1});
    Set(ReportType::kFeature, {0x03, 20});
    Set(ReportType::kFeature, {0x04, 0x2C, 0x01});             // 300 s
    Set(ReportType::kFeature, {0x05, 12, 0, 13, 0});           // 12 V rated, 13 V
    Set(ReportType::kFeature, {0x06, 2});                      // enabled
    Set(ReportType::kFeature, {0x07, 1, 6, 7, 8, 0});          // flag, string indexes, code
    Set(ReportType::kFeature, {0x08, 95, 0x58, 0x02});         // 95 %, 600 s
    Set(ReportType::kFeature, {0x09, 0x49});                   // AC, battery present, fully charged
    Set(ReportType::kFeature, {0x10, 0xE6, 0, 0xE5, 0, 50, 0xF4, 0x01});  // 230 V, 229 V, 50 Hz, 50.0 Hz
    Set(ReportType::kFeature, {0x11, 170, 0, 0x0E, 0x01});     // 170 V, 270 V
    Set(ReportType::kFeature, {0x30, 0xE6, 0, 35, 0x84, 0x03, 0x00});  // 230 V, 35 %, 900 W
    Set(ReportType::kFeature, {0x31, 6});
    // Both output delays start at -1, which is why the countdown state answers none and the
    // countdown answers -1 in MeasurementsComeInUpsUnits.
    Set(ReportType::kFeature, Le32(0x32, -1));
    Set(ReportType::kFeature, Le32(0x33, -1));
    Set(ReportType::kFeature, {0x34, 170, 0, 0x0E, 0x01});
    Set(ReportType::kFeature, {0x35, 1});
    Set(ReportType::kInput, {0x20, 95, 0x58, 0x02, 2, 0});
    Set(ReportType::kInput, {0x21, 0x49});
    Set(ReportType::kInput, {0x12, 0xE5, 0, 170, 0, 0x0E, 0x01});
    Set(ReportType::kInput, {0x40, 0xE6, 0, 35, 6, 0x00, 170, 0, 0x0E, 0x01, 1});
    raw_->SetString(1, "Ambervale Virtual UPS 1500");
    // The spaces are deliberate: the examination answers the serial number trimmed, as
    // ExaminationReadsIdentityAndRatings checks.
    raw_->SetString(2, "  AV15-000123 ");
    raw_->SetString(3, "PbAc");
    raw_->SetString(5, "Ambervale");
    raw_->SetString(6, "2013-05-01");
    raw_->SetString(7, "USB 1.2");
    raw_->SetString(8, "LCD 3.4");
    device_ = std::make_shared<FakeHidDevice>(raw_);
    device_->Open(device::Device::kRead | device::Device::kWrite, false);
  }

  void Set(ReportType type, Bytes bytes) { raw_->SetReport(type, std::move(bytes)); }

  std::unique_ptr<UpsImp> Examine() {
    auto ups = std::make_unique<UpsImp>(device_);
    // EXPECT rather than ASSERT, so that the UPS is returned and its answers are still checked
    // even when the examination fails.
    EXPECT_TRUE(ups->Examine(device::ConnectionInfo{}));
    return ups;
  }

  // Feature reports written since `from`, as (report ID, bytes).
  std::vector<Bytes> WritesSince(std::size_t from) {
    // FeatureWrites holds every write since the fake was made. Callers save its size before acting
    // and pass that size as from.
    auto all = raw_->FeatureWrites();
    return std::vector<Bytes>(all.begin() + static_cast<std::ptrdiff_t>(from), all.end());
  }

  std::shared_ptr<FakeRawHidDevice> raw_;
  std::shared_ptr<FakeHidDevice> device_;
};

TEST_F(UpsImpTest, ExaminationReadsIdentityAndRatings) {
  MakeDevice();
  auto ups = Examine();
  EXPECT_EQ(ups->GetModelName(), "Ambervale Virtual UPS 1500");
  EXPECT_EQ(ups->GetSerialNumber(), "AV15-000123");
  EXPECT_EQ(ups->GetBatteryType(), "PbAc");
  EXPECT_EQ(ups->GetFirmwareVersion(), "2013-05-01");
  EXPECT_EQ(ups->GetUsbFirmwareVersion(), "USB 1.2");
  EXPECT_EQ(ups->GetLcdFirmwareVersion(), "LCD 3.4");
  // Battery voltages answer in millivolts, so report 0x05's 12 becomes 12000, while line voltages
  // stay in volts.
  EXPECT_EQ(ups->GetRatedBatteryVoltage(), 12000);
  EXPECT_EQ(ups->GetRatedInputVoltage(), 230);
  EXPECT_EQ(ups->GetRatedPower(), 900);
  EXPECT_EQ(ups->GetLowRuntimeRange(), (ValueRange{0, 3600}));
}

TEST_F(UpsImpTest, MeasurementsComeInUpsUnits) {
  MakeDevice();
  auto ups = Examine();
  // Input and output voltages come from different reports, 229 and 230, so a mix-up between them
  // would show here.
  EXPECT_EQ(ups->GetInputVoltage(), 229);
  EXPECT_EQ(ups->GetOutputVoltage(), 230);
  EXPECT_EQ(ups->GetBatteryVoltage(), 13000);
  EXPECT_EQ(ups->GetLoadPercent(), 35);
  EXPECT_EQ(ups->GetBatteryCapacity(), 95);
  EXPECT_EQ(ups->GetRuntime(), 600);
  EXPECT_EQ(ups->GetLowBatteryCapacity(), 20);
  EXPECT_EQ(ups->GetLowRuntime(), 300);
  EXPECT_EQ(ups->GetLowTransferVoltage(), 170);
  EXPECT_EQ(ups->GetHighTransferVoltage(), 270);
  EXPECT_EQ(ups->GetVoltageSensitivity(), 1);
  EXPECT_TRUE(ups->IsAcPresent());
  EXPECT_FALSE(ups->IsCharging());
  EXPECT_FALSE(ups->IsDischarging());
  EXPECT_TRUE(ups->IsFullyCharged());
  EXPECT_TRUE(ups->IsBatteryPresent());
  EXPECT_FALSE(ups->IsBatteryLow());
  EXPECT_FALSE(ups->IsRuntimeLow());
  EXPECT_FALSE(ups->IsOverload());
  EXPECT_FALSE(ups->IsInputFrequencyFail());
  EXPECT_EQ(ups->GetInputConditionCode(), 0);
  EXPECT_EQ(ups->GetAlarmState(), AlarmState::kEnabled);
  EXPECT_EQ(ups->GetTestResult(), 6);
  EXPECT_EQ(ups->GetOutputCountdownState(), OutputCountdownState::kNone);
  EXPECT_EQ(ups->GetOutputCountdown(), -1);
}

TEST_F(UpsImpTest, SupportFollowsTheBoundUsagesAndTheSerialNumber) {
  struct Case {
    UpsFeature feature;
    bool fixture;      // as the fixture is
    // The second variant changes only the serial string and the firmware date of the fixture.
    bool up_serial;    // with a serial number "UP05..." and an early firmware date
  } cases[] = {
      {UpsFeature::Boost, true, true},
      {UpsFeature::Buck, true, true},
      {UpsFeature::LoadLevel, true, true},
      {UpsFeature::Overload, true, true},
      {UpsFeature::LongOff, true, true},   // the delays reach exactly 604800
      {UpsFeature::TimedOn, true, true},
      {UpsFeature::LongOn, false, true},   // but not 1209600
      {UpsFeature::Feature7, true, true},
      {UpsFeature::SimpleLevel, false, false},
      {UpsFeature::InputFrequencyFail, true, true},
      {UpsFeature::VoltageSensitivity, true, true},
      {UpsFeature::TransferVoltageAdjust, true, true},
      {UpsFeature::Feature12, true, true},
      {UpsFeature::InputConditionCode, true, true},
      {UpsFeature::Feature14, true, false},
  };
  MakeDevice();
  auto ups = Examine();
  // Rebuilding the device for the second variant leaves ups on the first one, so both can be
  // compared feature by feature.
  MakeDevice();
  // A "UP05" serial with the 2011 date turns LongOn on and Feature14 off, and changes nothing else
  // in the table.
  raw_->SetString(2, "UP05A1234");
  raw_->SetString(6, "2011-12-31");
  auto up = Examine();
  for (const Case& c : cases) {
    EXPECT_EQ(ups->IsSupported(c.feature), c.fixture) << static_cast<int>(c.feature);
    EXPECT_EQ(up->IsSupported(c.feature), c.up_serial) << static_cast<int>(c.feature);
  }
  // "UP" and a two-digit number of 10 or more does not count.
  MakeDevice();
  // Only the digits change: "UP10" is 10 or more, so LongOn is not granted.
  raw_->SetString(2, "UP10A1234");
  EXPECT_FALSE(Examine()->IsSupported(UpsFeature::LongOn));
}

TEST_F(UpsImpTest, TransferChoicesStepByTheRatedInputVoltage) {
  MakeDevice();
  auto ups = Examine();
  // With 230 V rated, the low choices run from 160 to 180 in steps of 2.
  EXPECT_EQ(ups->GetLowTransferVoltageChoices(),
            (std::vector<int>{160, 162, 164, 166, 168, 170, 172, 174, 176, 178, 180}));
  EXPECT_EQ(ups->GetHighTransferVoltageChoices().front(), 260);
  EXPECT_EQ(ups->GetHighTransferVoltageChoices().back(), 280);

  MakeDevice();
  // Only the rated input voltage changes, to 120 V. The choices keep the same span but step by 1.
  Set(ReportType::kFeature, {0x10, 120, 0, 119, 0, 60, 0x58, 0x02});  // 120 V rated
  auto low_voltage = Examine();
  std::vector<int> steps_of_one;
  for (int v = 160; v <= 180; ++v) steps_of_one.push_back(v);
  EXPECT_EQ(low_voltage->GetLowTransferVoltageChoices(), steps_of_one);

  // The short list stops one step before the maximum.
  MakeDevice();
  // Only the model string changes here, and that alone shortens the list: 178 is one step of 2
  // short of 180.
  raw_->SetString(1, "Ambervale Virtual UPS 600");
  auto short_list = Examine();
  EXPECT_EQ(short_list->GetLowTransferVoltageChoices().back(), 178);

  // A transfer range of 170000..170000 mV has no choices.
  MakeDevice({hid::kMakerVendorId, 0x0501, 0x0100},
             Patch(Fixture(), {0x16, 0xA0, 0x00, 0x26, 0xB4, 0x00}, {0x16, 0xAA, 0x00, 0x26, 0xAA, 0x00}));
  auto fixed = Examine();
  EXPECT_TRUE(fixed->GetLowTransferVoltageChoices().empty());
  // The feature and IsTransferVoltageAdjustable answer from different conditions: the feature is
  // off while adjustability still answers true.
  EXPECT_FALSE(fixed->IsSupported(UpsFeature::TransferVoltageAdjust));
  EXPECT_TRUE(fixed->IsTransferVoltageAdjustable());
}

TEST_F(UpsImpTest, SettingsAreWrittenCommittedAndAnsweredAtOnce) {
  MakeDevice();
  auto ups = Examine();
  // Everything written during the examination is left out of the check.
  const std::size_t before = raw_->FeatureWrites().size();
  ups->SetLowTransferVoltage(176);
  ups->SetLowRuntime(120);
  ups->SetVoltageSensitivity(2);
  ups->SetLowBatteryCapacity(30);
  // The writes come in call order, one each, so every setter writes and commits before it returns.
  // Report 0x34 is written whole and carries the unchanged high bytes from the fixture.
  const std::vector<Bytes> expected = {
      {0x34, 176, 0, 0x0E, 0x01}, {0x04, 120, 0}, {0x35, 2}, {0x03, 30}};
  EXPECT_EQ(WritesSince(before), expected);
  // The getters answer the new values at once, without waiting for a re-read.
  EXPECT_EQ(ups->GetLowTransferVoltage(), 176);
  EXPECT_EQ(ups->GetLowRuntime(), 120);
  EXPECT_EQ(ups->GetVoltageSensitivity(), 2);
  EXPECT_EQ(ups->GetLowBatteryCapacity(), 30);
}

TEST_F(UpsImpTest, AlarmWritesTheStandardOrTheShiftedCodes) {
  MakeDevice();
  auto ups = Examine();
  std::size_t before = raw_->FeatureWrites().size();
  ups->MuteAlarm();
  EXPECT_EQ(ups->GetAlarmState(), AlarmState::kMuted);
  // A setting changed through UpsImp raises the configuration-changed flag too, not only a change
  // reported by the device.
  EXPECT_TRUE(ups->IsConfigChanged(0));
  ups->MuteAlarm();  // already muted: left alone
  // Only three writes are expected: mute (3), disable (1) and enable (2). The two repeated or
  // blocked mutes write nothing.
  ups->DisableAlarm();
  ups->MuteAlarm();  // disabled: left alone
  ups->EnableAlarm();
  EXPECT_EQ(WritesSince(before), (std::vector<Bytes>{{0x06, 3}, {0x06, 1}, {0x06, 2}}));

  // A usage with logical maximum 6 takes 4 and 5, and 5 reads as enabled.
  const Bytes feature_alarm = {0x15, 0x01, 0x25, 0x03, 0x09, 0x5A};
  const Bytes input_alarm = {0x15, 0x01, 0x25, 0x03, 0x75, 0x08, 0x09, 0x5A};
  Bytes wide = Patch(Fixture(), feature_alarm, {0x15, 0x01, 0x25, 0x06, 0x09, 0x5A});
  // The feature and the input alarm usage are both patched, so that the value read back agrees
  // with the value written.
  wide = Patch(wide, input_alarm, {0x15, 0x01, 0x25, 0x06, 0x75, 0x08, 0x09, 0x5A});
  MakeDevice({hid::kMakerVendorId, 0x0501, 0x0100}, wide);
  auto shifted = Examine();
  before = raw_->FeatureWrites().size();
  shifted->EnableAlarm();
  EXPECT_EQ(shifted->GetAlarmState(), AlarmState::kEnabled);
  shifted->DisableAlarm();
  EXPECT_EQ(shifted->GetAlarmState(), AlarmState::kDisabled);
  // With the wider range, enable writes 5 and disable 4 instead of 2 and 1.
  EXPECT_EQ(WritesSince(before), (std::vector<Bytes>{{0x06, 5}, {0x06, 4}}));
}

TEST_F(UpsImpTest, ASelfTestRequestIsWrittenAndItsResultReadBack) {
  MakeDevice();
  auto ups = Examine();
  const std::size_t before = raw_->FeatureWrites().size();
  ups->StartQuickTest();
  ups->StartDeepTest();
  ups->AbortTest();
  ups->ResetTest();
  // The codes follow the call order: quick 1, deep 2, abort 3, reset 0.
  EXPECT_EQ(WritesSince(before), (std::vector<Bytes>{{0x31, 1}, {0x31, 2}, {0x31, 3}, {0x31, 0}}));
  // The UPS reports the test running in an input report.
  raw_->EmitInput({0x40, 0xE6, 0, 35, 5, 0x00, 170, 0, 0x0E, 0x01, 1});
  EXPECT_TRUE(WaitUntil([&] { return ups->GetTestResult() == 5; }));
}

TEST_F(UpsImpTest, OutputSwitchingWritesTheDelaysInOrder) {
  MakeDevice();
  auto ups = Examine();
  std::size_t before = raw_->FeatureWrites().size();
  ups->ShutdownOutput(3);
  // The restart delay (0x33) is written before the off delay (0x32). A plain shutdown writes the
  // restart as 0, unlike the -1 written by ShutdownOutputStayOff.
  EXPECT_EQ(WritesSince(before), (std::vector<Bytes>{Le32(0x33, 0), Le32(0x32, 3)}));
  before = raw_->FeatureWrites().size();
  ups->ShutdownOutputAndRestart(60, 120);
  // The order holds with a restart: 120 is written first, then 60.
  EXPECT_EQ(WritesSince(before), (std::vector<Bytes>{Le32(0x33, 120), Le32(0x32, 60)}));

  // The minimum-delay run raises short delays and writes the restart again.
  MakeDevice();
  // An "AVR-MD-" serial selects the minimum-delay run. The off delay of 3 is raised to 5, and the
  // restart 0 is written a second time after it.
  raw_->SetString(2, "AVR-MD-0001");
  auto minimum = Examine();
  before = raw_->FeatureWrites().size();
  minimum->ShutdownOutput(3);
  EXPECT_EQ(WritesSince(before), (std::vector<Bytes>{Le32(0x33, 0), Le32(0x32, 5), Le32(0x33, 0)}));
}

TEST_F(UpsImpTest, WithoutPhysicalBoundsTheNoneValueIsMinusOne) {
  MakeDevice();
  auto ups = Examine();
  std::size_t before = raw_->FeatureWrites().size();
  ups->ShutdownOutputStayOff(30);
  // Without physical bounds on the restart usage, "stay off" is written as -1.
  EXPECT_EQ(WritesSince(before), (std::vector<Bytes>{Le32(0x33, -1), Le32(0x32, 30)}));
  EXPECT_EQ(ups->GetOutputCountdownState(), OutputCountdownState::kOffCountdown);
  // The countdown answers the written 30 at once, before any re-read.
  EXPECT_EQ(ups->GetOutputCountdown(), 30);
  before = raw_->FeatureWrites().size();
  ups->CancelShutdownOutput();
  // Cancelling writes only the off delay, as the none value -1.
  EXPECT_EQ(WritesSince(before), (std::vector<Bytes>{Le32(0x32, -1)}));
  EXPECT_EQ(ups->GetOutputCountdownState(), OutputCountdownState::kNone);
  before = raw_->FeatureWrites().size();
  ups->CancelShutdownOutput();  // nothing runs: nothing written
  EXPECT_TRUE(WritesSince(before).empty());

  // With physical bounds 0..604800 the restart "none" value is 0.
  Bytes bounded = Patch(Fixture(), {0x85, 0x33}, {0x85, 0x33, 0x15, 0x00, 0x35, 0x00, 0x47, 0x80, 0x3A, 0x09, 0x00});
  bounded = Patch(bounded, {0x09, 0x56, 0xB1, 0x82}, {0x09, 0x56, 0xB1, 0x82, 0x45, 0x00});
  MakeDevice({hid::kMakerVendorId, 0x0501, 0x0100}, bounded);
  // The restart report starts at 0, the none value of this patched descriptor.
  Set(ReportType::kFeature, Le32(0x33, 0));
  auto with_bounds = Examine();
  before = raw_->FeatureWrites().size();
  with_bounds->ShutdownOutputStayOff(30);
  // With the bounds, the none value written is the physical minimum, 0, instead of -1.
  EXPECT_EQ(WritesSince(before), (std::vector<Bytes>{Le32(0x33, 0), Le32(0x32, 30)}));
}

TEST_F(UpsImpTest, TheOtherVendorHasNoFirmwareStrings) {
  MakeDevice({UsageMapping::kOtherVendorId, 0x0002, 0x0100});
  auto ups = Examine();
  EXPECT_EQ(ups->GetSerialNumber(), "");
  // For this vendor, the string at the serial index becomes the firmware version, and the serial
  // number answers empty.
  EXPECT_EQ(ups->GetFirmwareVersion(), "AV15-000123");
  EXPECT_EQ(ups->GetUsbFirmwareVersion(), "");
  EXPECT_EQ(ups->GetLcdFirmwareVersion(), "");
  EXPECT_FALSE(ups->IsSupported(UpsFeature::VoltageSensitivity));
  EXPECT_FALSE(ups->IsSupported(UpsFeature::Feature12));
  EXPECT_FALSE(ups->IsSupported(UpsFeature::LoadLevel));  // no PowerConverter collection
  EXPECT_FALSE(ups->IsSupported(UpsFeature::InputConditionCode));
  EXPECT_EQ(ups->GetBatteryCapacity(), 95);  // from the input report
  EXPECT_TRUE(ups->IsAcPresent());
  // The low transfer voltage falls back to the input side, so the fixture's 170 is still answered.
  EXPECT_EQ(ups->GetLowTransferVoltage(), 170);  // input side
}

TEST_F(UpsImpTest, InputReportsUpdateStatusAndFlagConfigurationChanges) {
  MakeDevice();
  auto ups = Examine();
  raw_->EmitInput({0x21, 0x0C});  // on battery: discharging, battery present
  ASSERT_TRUE(WaitUntil([&] { return !ups->IsAcPresent(); }));
  EXPECT_TRUE(ups->IsDischarging());
  // A status change from an input report does not raise the configuration-changed flag.
  EXPECT_FALSE(ups->IsConfigChanged(0));
  raw_->EmitInput({0x40, 0xE6, 0, 35, 6, 0x00, 170, 0, 0x0E, 0x01, 2});  // sensitivity changed on the UPS
  ASSERT_TRUE(WaitUntil([&] { return ups->IsConfigChanged(0); }));
  // The flag was raised by the setting changed on the UPS, and the new value is answered too.
  EXPECT_EQ(ups->GetVoltageSensitivity(), 2);
  ups->ClearConfigChanged(0);
  EXPECT_FALSE(ups->IsConfigChanged(0));
}

TEST_F(UpsImpTest, TheOffDelayIsReReadEverySecondOnlyWhileACountdownRuns) {
  MakeDevice();
  auto ups = Examine();
  // GetCount counts the reads of one feature report, which shows whether it is being re-read.
  auto reads = [&](std::uint8_t id) { return raw_->GetCount(ReportType::kFeature, id); };
  // 0x32 holds the shutdown delay.

  // A countdown runs: its delay is re-read every second.
  ups->ShutdownOutput(20);
  const int delay_reads = reads(0x32);
  // At least two more reads after the command show the one-second re-read has started.
  ASSERT_TRUE(WaitUntil([&] { return reads(0x32) >= delay_reads + 2; }));
  EXPECT_EQ(ups->GetOutputCountdownState(), OutputCountdownState::kOffCountdown);

  // The UPS has switched off: the delay reads "none", and re-reading stops.
  Set(ReportType::kFeature, Le32(0x32, -1));
  ASSERT_TRUE(WaitUntil([&] { return ups->GetOutputCountdownState() == OutputCountdownState::kNone; }));
  const int after = reads(0x32);
  system::posix::sys::SleepFor(1500 * 1000);
  // After 1.5 s with no countdown, no further read of 0x32 has happened.
  EXPECT_EQ(reads(0x32), after);

  // The settings still follow the device: through their input twins.
  raw_->EmitInput({0x40, 0xE6, 0, 35, 6, 0x00, 165, 0, 0x0E, 0x01, 1});
  EXPECT_TRUE(WaitUntil([&] { return ups->GetLowTransferVoltage() == 165; }));
}

TEST_F(UpsImpTest, WithoutRequestedInputReportsTheFirstArrivalSwitchesTheSlot) {
  // Another product of the maker's vendor, for which input reports are never requested.
  MakeDevice({hid::MakerVendor::Get(), 0x0005, 0x0400});
  Set(ReportType::kInput, {0x21, 0x0C});  // never requested from this product
  auto ups = Examine();
  // Until an input report arrives, the slot answers from the feature report, which still says AC.
  EXPECT_TRUE(ups->IsAcPresent());  // the feature value
  raw_->EmitInput({0x21, 0x0C});
  // The first arrival switches the slot to the input value, which says on battery.
  EXPECT_TRUE(WaitUntil([&] { return !ups->IsAcPresent(); }));
}

TEST_F(UpsImpTest, RuntimeByComparisonUsesTheLimit) {
  MakeDevice();
  // An "AVR-RT-" serial selects the runtime-by-comparison path.
  raw_->SetString(2, "AVR-RT-0001");
  Set(ReportType::kInput, {0x20, 95, 0x2C, 0x01, 2, 0});  // 300 s left, limit 300 s
  auto ups = Examine();
  // 300 s left against a 300 s limit already counts as low, so equality is enough.
  EXPECT_TRUE(ups->IsRuntimeLow());
}

TEST_F(UpsImpTest, ARemovedDeviceThrowsFromMeasurementsAndCommands) {
  MakeDevice();
  auto ups = Examine();
  // MarkRemoved is the device reporting its removal, with no unplug event delivered through the
  // operator.
  device_->MarkRemoved();
  EXPECT_THROW(ups->GetInputVoltage(), hid::DeviceRemovedError);
  EXPECT_THROW(ups->SetLowRuntime(60), hid::DeviceRemovedError);
  EXPECT_THROW(ups->ShutdownOutput(10), hid::DeviceRemovedError);
  // The identity was read during the examination, so it still answers after the removal.
  EXPECT_EQ(ups->GetModelName(), "Ambervale Virtual UPS 1500");
}

TEST_F(UpsImpTest, OnlyAUpsThatCanBeOpenedIsExamined) {
  // A mouse: its top-level collection is not a UPS.
  MakeDevice({hid::kMakerVendorId, 0x0501, 0x0100},
             {0x05, 0x01, 0x09, 0x02, 0xA1, 0x01, 0x09, 0x30, 0x15, 0x00, 0x25, 0x7F, 0x75, 0x08, 0x95, 0x01, 0x81,
              0x02, 0xC0});
  // The temporary UpsImp is destroyed within the statement. Only its examination result matters.
  EXPECT_FALSE(UpsImp(device_).Examine(device::ConnectionInfo{}));
  // A UPS that is gone before it could be read.
  MakeDevice();
  // The removal comes before the examination, so OpenOperator catches it and the examination
  // answers false instead of throwing.
  raw_->Remove();
  EXPECT_FALSE(UpsImp(device_).Examine(device::ConnectionInfo{}));
}

}  // namespace
}  // namespace veltrix::ups::base::hidups
