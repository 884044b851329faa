#include "hid/operator/posix/HidOperatorImp.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <vector>

#include "hid/operator/DeviceRemovedError.h"
#include "hid/raw/MakerVendor.h"
#include "hid/operator/testing/FakeHidDevice.h"
#include "hid/raw/testing/FakeRawHidDevice.h"
#include "system/posix/Syscall.h"

namespace veltrix::hid::posix {
namespace {

using testing::FakeHidDevice;
using testing::FakeRawHidDevice;

// UPS (0x84:0x04) with Input (0x84:0x1A) and PowerSummary (0x84:0x24), the
// latter holding PresentStatus (0x84:0x02).
//   feature 1: Voltage, LowVoltageTransfer (16 bits each, volts at exponent 7, 0..500)
//   input 2:   Voltage (the same properties)
//   feature 3: PercentLoad (8 bits, 0..100)
//   input 4:   ACPresent, Charging (1 bit each), 6 padding bits
const std::vector<std::uint8_t> kDescriptor = {
    0x05, 0x84, 0x09, 0x04, 0xA1, 0x01,                    // UPS
    0x09, 0x1A, 0xA1, 0x00,                                // Input
    0x85, 0x01, 0x67, 0x21, 0xD1, 0xF0, 0x00, 0x55, 0x07,  // report 1, volts, exponent 7
    0x75, 0x10, 0x95, 0x01, 0x15, 0x00, 0x26, 0xF4, 0x01,  // 16 bits, 0..500
    0x09, 0x30, 0xB1, 0x02, 0x09, 0x53, 0xB1, 0x02,        // Voltage, LowVoltageTransfer
    0x85, 0x02, 0x09, 0x30, 0x81, 0x02,                    // input 2: Voltage
    0x65, 0x00, 0x55, 0x00, 0xC0,                          //
    0x09, 0x24, 0xA1, 0x00,                                // PowerSummary
    0x85, 0x03, 0x75, 0x08, 0x25, 0x64, 0x09, 0x35, 0xB1, 0x02,  // feature 3: PercentLoad
    0x09, 0x02, 0xA1, 0x02, 0x05, 0x85,                    // PresentStatus
    0x85, 0x04, 0x75, 0x01, 0x25, 0x01, 0x95, 0x02,        // input 4
    0x09, 0xD0, 0x09, 0x44, 0x81, 0x02,                    // ACPresent, Charging
    0x95, 0x06, 0x81, 0x03,                                // padding
    0xC0, 0xC0, 0xC0,
};

const HidOperator::CollectionPath kUps = {{0x84, 0x04}};
const HidOperator::CollectionPath kInput = {{0x84, 0x04}, {0x84, 0x1A}};
const HidOperator::CollectionPath kSummary = {{0x84, 0x04}, {0x84, 0x24}};
const HidOperator::CollectionPath kStatus = {{0x84, 0x04}, {0x84, 0x24}, {0x84, 0x02}};

bool WaitUntil(const std::function<bool()>& done) {
  for (int i = 0; i < 5000; ++i) {
    if (done()) return true;
    system::posix::sys::SleepFor(1000);
  }
  return done();
}

// Records what the change hook is told.
class RecordingNotice : public InputNotice {
 public:
  void Notify(UsageValue& value) override {
    std::lock_guard<std::mutex> lock(mutex_);
    seen_.push_back({value.GetReportType(), value.GetUsagePage(), value.GetUsage(), value.GetPhysicalValue()});
  }
  bool Saw(ReportType type, std::uint16_t page, std::uint16_t usage, std::int32_t physical) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const Seen& s : seen_) {
      if (s.type == type && s.page == page && s.usage == usage && s.physical == physical) return true;
    }
    return false;
  }

 private:
  struct Seen {
    ReportType type;
    std::uint16_t page;
    std::uint16_t usage;
    std::int32_t physical;
  };
  std::mutex mutex_;
  std::vector<Seen> seen_;
};

class HidOperatorImpTest : public ::testing::Test {
 protected:
  void SetUp() override { MakeDevice({kMakerVendorId, 0x0501, 0x0100}); }

  void MakeDevice(HidAttributes identity) {
    raw_ = std::make_shared<FakeRawHidDevice>(kDescriptor, identity);
    raw_->SetReport(ReportType::kFeature, {0x01, 0xE6, 0x00, 0xAA, 0x00});  // 230 V, 170 V
    raw_->SetReport(ReportType::kInput, {0x02, 0xE7, 0x00});              // 231 V
    raw_->SetReport(ReportType::kFeature, {0x03, 42});
    raw_->SetReport(ReportType::kInput, {0x04, 0x01});  // AC present, not charging
    device_ = std::make_shared<FakeHidDevice>(raw_);
    device_->Open(device::Device::kRead | device::Device::kWrite, false);
  }

  std::unique_ptr<HidOperatorImp> OpenOperator(HidOperatorImp::Options options = Fast()) {
    auto op = std::make_unique<HidOperatorImp>(device_, options);
    op->SetChangeHook(&notice_);
    EXPECT_TRUE(op->Open({}));
    return op;
  }

  static HidOperatorImp::Options Fast() {
    HidOperatorImp::Options options;
    options.watch_interval_ms = 60000;
    options.retry_pause_ms = 5;
    return options;
  }

  std::shared_ptr<FakeRawHidDevice> raw_;
  std::shared_ptr<FakeHidDevice> device_;
  RecordingNotice notice_;
};

TEST_F(HidOperatorImpTest, OpenLoadsFeatureAndInputValuesInPhysicalUnits) {
  auto op = OpenOperator();
  EXPECT_TRUE(op->CanReadInputReports());
  EXPECT_TRUE(op->CanGetInputReports());
  EXPECT_EQ(op->FindUsageValue(ReportType::kFeature, 0x84, 0x30, kInput)->GetPhysicalValue(), 230000);
  EXPECT_EQ(op->FindUsageValue(ReportType::kFeature, 0x84, 0x53, kInput)->GetPhysicalValue(), 170000);
  EXPECT_EQ(op->FindUsageValue(ReportType::kInput, 0x84, 0x30, kInput)->GetPhysicalValue(), 231000);
  EXPECT_EQ(op->FindUsageValue(ReportType::kFeature, 0x84, 0x35, kSummary)->GetPhysicalValue(), 42);
  EXPECT_TRUE(op->FindUsageValue(ReportType::kInput, 0x85, 0xD0, kStatus)->GetButton());
  EXPECT_FALSE(op->FindUsageValue(ReportType::kInput, 0x85, 0x44, kStatus)->GetButton());
  // Parsed feature values reach the change hook as well.
  EXPECT_TRUE(notice_.Saw(ReportType::kFeature, 0x84, 0x35, 42));
  EXPECT_EQ(op->GetIdentity().product_id, 0x0501);
}

TEST_F(HidOperatorImpTest, FindUsageValueFollowsTheCollectionPath) {
  auto op = OpenOperator();
  struct Case {
    ReportType type;
    std::uint16_t page;
    std::uint16_t usage;
    HidOperator::CollectionPath path;
    bool found;
  } cases[] = {
      {ReportType::kFeature, 0x84, 0x30, kInput, true},
      {ReportType::kInput, 0x84, 0x30, kInput, true},
      {ReportType::kOutput, 0x84, 0x30, kInput, false},
      {ReportType::kFeature, 0x84, 0x30, kSummary, false},
      {ReportType::kInput, 0x85, 0xD0, kStatus, true},
      // The first node that matches the path is PowerSummary itself; the
      // status bits belong to the PresentStatus node below it.
      {ReportType::kInput, 0x85, 0xD0, kSummary, false},
      {ReportType::kFeature, 0x84, 0x30, {{0x84, 0x04}, {0x84, 0x1C}}, false},
      {ReportType::kFeature, 0x84, 0x35, kUps, false},
      {ReportType::kFeature, 0x84, 0x30, {{0x84, 0x05}, {0x84, 0x1A}}, false},
  };
  for (const Case& c : cases) {
    UsageValue* value = op->FindUsageValue(c.type, c.page, c.usage, c.path);
    EXPECT_EQ(value != nullptr, c.found) << std::hex << c.page << ":" << c.usage << " depth " << c.path.size();
    if (value != nullptr) {
      EXPECT_EQ(value->GetReportType(), c.type);
    }
  }
  EXPECT_NE(op->FindUsageValue(ReportType::kFeature, 0x84, 0x30, kInput),
            op->FindUsageValue(ReportType::kInput, 0x84, 0x30, kInput));
  EXPECT_TRUE(op->IsTopLevel(0x84, 0x04));
  EXPECT_FALSE(op->IsTopLevel(0x84, 0x1A));
}

TEST_F(HidOperatorImpTest, CommitWritesTheChangedFeatureReportOnce) {
  auto op = OpenOperator();
  UsageValue* low = op->FindUsageValue(ReportType::kFeature, 0x84, 0x53, kInput);
  low->SetPhysicalValue(175000);
  ASSERT_TRUE(op->Commit());
  const std::vector<std::vector<std::uint8_t>> expected = {{0x01, 0xE6, 0x00, 0xAF, 0x00}};
  EXPECT_EQ(raw_->FeatureWrites(), expected);
  // Nothing pending: nothing written.
  ASSERT_TRUE(op->Commit());
  EXPECT_EQ(raw_->FeatureWrites().size(), 1u);
  // The written value is read back unchanged by the next read of the report.
  low->MarkForReading();
  ASSERT_TRUE(op->Refresh());
  EXPECT_EQ(low->GetPhysicalValue(), 175000);
}

TEST_F(HidOperatorImpTest, ARefusedWriteIsTriedThreeTimesInAllAndKeptForTheNextCommit) {
  auto op = OpenOperator();
  UsageValue* load = op->FindUsageValue(ReportType::kFeature, 0x84, 0x35, kSummary);

  load->SetPhysicalValue(50);
  raw_->Refuse(2);
  ASSERT_TRUE(op->Commit());
  EXPECT_EQ(raw_->FeatureWrites().size(), 3u);
  EXPECT_EQ(raw_->GetReport(ReportType::kFeature, 0x03), (std::vector<std::uint8_t>{0x03, 50}));

  load->SetPhysicalValue(60);
  raw_->Refuse(3);
  ASSERT_TRUE(op->Commit());  // refused, but the device is still there
  EXPECT_EQ(raw_->FeatureWrites().size(), 6u);
  EXPECT_EQ(raw_->GetReport(ReportType::kFeature, 0x03), (std::vector<std::uint8_t>{0x03, 50}));
  // The report kept its mark, so the next refresh writes it.
  ASSERT_TRUE(op->Refresh());
  EXPECT_EQ(raw_->FeatureWrites().size(), 7u);
  EXPECT_EQ(raw_->GetReport(ReportType::kFeature, 0x03), (std::vector<std::uint8_t>{0x03, 60}));
}

TEST_F(HidOperatorImpTest, RemovalWhileRefreshWaitsMakesRefreshFalse) {
  HidOperatorImp::Options slow = Fast();
  slow.retry_pause_ms = 600000;  // only the removal can end the wait
  auto op = OpenOperator(slow);
  std::promise<void> first_try;
  std::once_flag once;
  raw_->SetTransferHook([&] { std::call_once(once, [&] { first_try.set_value(); }); });
  raw_->Refuse(1000);
  op->FindUsageValue(ReportType::kFeature, 0x84, 0x35, kSummary)->SetPhysicalValue(10);

  auto commit = std::async(std::launch::async, [&] { return op->Commit(); });
  first_try.get_future().wait();
  op->OnDeviceRemoved();
  EXPECT_FALSE(commit.get());
  EXPECT_TRUE(op->IsRemoved(false));
  EXPECT_THROW(op->IsRemoved(true), DeviceRemovedError);
  EXPECT_FALSE(op->Refresh());
}

TEST_F(HidOperatorImpTest, RemovalIsSeenFromTheDeviceAndFromTheDeviceManager) {
  {
    auto op = OpenOperator();
    raw_->Remove();
    op->FindUsageValue(ReportType::kFeature, 0x84, 0x35, kSummary)->MarkForReading();
    EXPECT_FALSE(op->Refresh());
    EXPECT_TRUE(op->IsRemoved(false));
  }
  MakeDevice({kMakerVendorId, 0x0501, 0x0100});
  auto op = OpenOperator();
  EXPECT_FALSE(op->IsRemoved(false));
  device_->MarkRemoved();
  EXPECT_TRUE(op->IsRemoved(false));
  EXPECT_FALSE(op->Commit());
}

TEST_F(HidOperatorImpTest, TheInputDescriptorReportsRemovalWithoutAnyRefresh) {
  auto op = OpenOperator();
  raw_->Remove();
  EXPECT_TRUE(WaitUntil([&] { return op->IsRemoved(false); }));
}

TEST_F(HidOperatorImpTest, AnArrivingInputReportUpdatesValuesAndNotifies) {
  auto op = OpenOperator();
  UsageValue* voltage = op->FindUsageValue(ReportType::kInput, 0x84, 0x30, kInput);
  UsageValue* ac = op->FindUsageValue(ReportType::kInput, 0x85, 0xD0, kStatus);
  UsageValue* charging = op->FindUsageValue(ReportType::kInput, 0x85, 0x44, kStatus);
  raw_->EmitInput({0x02, 0xDC, 0x00});  // 220 V
  raw_->EmitInput({0x04, 0x02});        // on battery... and charging
  ASSERT_TRUE(WaitUntil([&] { return notice_.Saw(ReportType::kInput, 0x85, 0x44, 1); }));
  EXPECT_TRUE(notice_.Saw(ReportType::kInput, 0x84, 0x30, 220000));
  EXPECT_EQ(voltage->GetPhysicalValue(), 220000);
  EXPECT_FALSE(ac->GetButton());
  EXPECT_TRUE(charging->GetButton());
  // A report of an unknown ID is ignored.
  raw_->EmitInput({0x09, 0xFF});
  raw_->EmitInput({0x02, 0xDD, 0x00});
  ASSERT_TRUE(WaitUntil([&] { return voltage->GetPhysicalValue() == 221000; }));
}

TEST_F(HidOperatorImpTest, WatchedValuesAreReReadEveryInterval) {
  HidOperatorImp::Options options = Fast();
  options.watch_interval_ms = 10;
  auto op = OpenOperator(options);
  UsageValue* load = op->FindUsageValue(ReportType::kFeature, 0x84, 0x35, kSummary);
  EXPECT_TRUE(op->Watch(load));
  EXPECT_FALSE(op->Watch(load));
  raw_->SetReport(ReportType::kFeature, {0x03, 77});
  EXPECT_TRUE(WaitUntil([&] { return load->GetPhysicalValue() == 77; }));
  EXPECT_TRUE(op->Unwatch(load));
  EXPECT_FALSE(op->Unwatch(load));
}

// Values watched while the device is silent: feature 1 (the voltages) and
// feature 3 (the load), with a heartbeat interval that no test step waits
// out by accident.
class SilentWatchTest : public HidOperatorImpTest {
 protected:
  static HidOperatorImp::Options Heartbeat(int interval_ms) {
    HidOperatorImp::Options options = Fast();
    options.heartbeat_interval_ms = interval_ms;
    return options;
  }
  void WatchBoth(HidOperatorImp& op) {
    EXPECT_TRUE(op.WatchWhileSilent(op.FindUsageValue(ReportType::kFeature, 0x84, 0x30, kInput)));
    EXPECT_FALSE(op.WatchWhileSilent(op.FindUsageValue(ReportType::kFeature, 0x84, 0x30, kInput)));
    EXPECT_TRUE(op.WatchWhileSilent(op.FindUsageValue(ReportType::kFeature, 0x84, 0x35, kSummary)));
  }
  int Reads(std::uint8_t id) { return raw_->GetCount(ReportType::kFeature, id); }
};

TEST_F(SilentWatchTest, NotReadWhileInputReportsArriveThenAllOfThemOncePerInterval) {
  auto op = OpenOperator(Heartbeat(1200));
  WatchBoth(*op);
  const int voltages = Reads(0x01), load = Reads(0x03);
  // Input reports every 50 ms for 2 s: the device is alive, nothing is read.
  for (int i = 0; i < 40; ++i) {
    raw_->EmitInput({0x02, 0xE7, 0x00});
    system::posix::sys::SleepFor(50000);
  }
  EXPECT_EQ(Reads(0x01), voltages);
  EXPECT_EQ(Reads(0x03), load);
  // Silent: every such value is read again at each heartbeat, so that none
  // of them stays stale for longer than one interval.
  const auto silent = std::chrono::steady_clock::now();
  ASSERT_TRUE(WaitUntil([&] { return Reads(0x01) >= voltages + 3 && Reads(0x03) >= load + 3; }));
  const int voltage_reads = Reads(0x01) - voltages, load_reads = Reads(0x03) - load;
  EXPECT_LE(std::abs(voltage_reads - load_reads), 1) << voltage_reads << " " << load_reads;
  // Three heartbeats take at least three intervals.
  EXPECT_GE(std::chrono::steady_clock::now() - silent, std::chrono::milliseconds(3 * 1200 - 100));
  // A value read by a heartbeat is taken like any other read.
  raw_->SetReport(ReportType::kFeature, {0x03, 64});
  UsageValue* value = op->FindUsageValue(ReportType::kFeature, 0x84, 0x35, kSummary);
  EXPECT_TRUE(WaitUntil([&] { return value->GetPhysicalValue() == 64; }));
  // Unwatched, neither is read again.
  EXPECT_TRUE(op->Unwatch(value));
  EXPECT_TRUE(op->Unwatch(op->FindUsageValue(ReportType::kFeature, 0x84, 0x30, kInput)));
  const int settled = Reads(0x01) + Reads(0x03);
  system::posix::sys::SleepFor(1500000);
  EXPECT_LE(Reads(0x01) + Reads(0x03), settled + 2);  // a heartbeat already under way
}

TEST_F(SilentWatchTest, WithoutArrivingInputReportsTheyAreReadEveryInterval) {
  raw_->DropInputDescriptor();
  HidOperatorImp::Options options = Heartbeat(600000);
  options.watch_interval_ms = 20;
  auto op = OpenOperator(options);
  ASSERT_FALSE(op->CanReadInputReports());
  WatchBoth(*op);
  const int voltages = Reads(0x01), load = Reads(0x03);
  EXPECT_TRUE(WaitUntil([&] { return Reads(0x01) >= voltages + 5 && Reads(0x03) >= load + 5; }));
}

TEST_F(SilentWatchTest, ASilentDeviceThatAnswersNoHeartbeatIsLost) {
  HidOperatorImp::Options options = Heartbeat(50);
  auto op = OpenOperator(options);
  WatchBoth(*op);
  raw_->Refuse(1000000);
  EXPECT_TRUE(WaitUntil([&] { return op->IsRemoved(false); }));
  // Heartbeats that are answered keep a silent device connected.
  MakeDevice({kMakerVendorId, 0x0501, 0x0100});
  auto answered = OpenOperator(options);
  WatchBoth(*answered);
  ASSERT_TRUE(WaitUntil([&] { return Reads(0x01) + Reads(0x03) >= 10; }));
  EXPECT_FALSE(answered->IsRemoved(false));
}

// Input packets that cannot be reports (longer than any) are dropped and
// counted; the input reports after them are still taken, however many bad
// ones came.
TEST_F(HidOperatorImpTest, BadInputPacketsAreDroppedAndInputReportsGoOn) {
  auto op = OpenOperator();
  UsageValue* voltage = op->FindUsageValue(ReportType::kInput, 0x84, 0x30, kInput);
  ASSERT_TRUE(op->CanReadInputReports());
  for (int i = 0; i < 7; ++i) raw_->EmitInput(std::vector<std::uint8_t>(600, 0x02));
  ASSERT_TRUE(WaitUntil([&] { return op->GetDroppedInputReports() == 7; }));
  raw_->EmitInput({0x02, 0xDC, 0x00});  // 220 V
  EXPECT_TRUE(WaitUntil([&] { return voltage->GetPhysicalValue() == 220000; }));
  EXPECT_FALSE(op->IsRemoved(false));
}

// Under a silence limit: a device that answers nothing is lost once the
// limit has passed, also while the worker still waits on a transfer that
// hangs; a quiet device that answers when asked stays.
class SilenceLimitTest : public HidOperatorImpTest {
 protected:
  static HidOperatorImp::Options Limit(int ms) {
    HidOperatorImp::Options options = Fast();
    options.silence_limit_ms = ms;
    options.heartbeat_interval_ms = 600000;
    return options;
  }
};

TEST_F(SilenceLimitTest, AQuietDeviceThatAnswersWhenAskedStays) {
  auto op = OpenOperator(Limit(200));
  // Nothing watched, no input reports: the worker asks by itself.
  const int before = raw_->GetCount(ReportType::kInput, 0x02) + raw_->GetCount(ReportType::kFeature, 0x01);
  ASSERT_TRUE(WaitUntil([&] {
    return raw_->GetCount(ReportType::kInput, 0x02) + raw_->GetCount(ReportType::kFeature, 0x01) >= before + 5;
  }));
  EXPECT_FALSE(op->IsRemoved(false));
  EXPECT_TRUE(op->Refresh());
  // What is left of the limit when the user looks: never more than the limit.
  const int left = op->MillisecondsToSilenceLimit();
  EXPECT_GE(left, 0);
  EXPECT_LE(left, 200);
}

TEST_F(SilenceLimitTest, ADeviceThatAnswersNothingIsLost) {
  auto op = OpenOperator(Limit(200));
  // Every request fails after a wait, as one that times out.
  raw_->SetTransferHook([] { system::posix::sys::SleepFor(300000); });
  raw_->Refuse(1000000);
  EXPECT_TRUE(WaitUntil([&] { return op->IsRemoved(false); }));
  EXPECT_THROW(op->IsRemoved(true), DeviceRemovedError);
  EXPECT_FALSE(op->Refresh());
  EXPECT_EQ(op->MillisecondsToSilenceLimit(), 0);
}

TEST_F(SilenceLimitTest, AHungTransferDoesNotHoldTheUserBeyondTheLimit) {
  auto op = OpenOperator(Limit(300));
  std::atomic<bool> hang{true};
  std::atomic<bool> released{false};
  raw_->SetTransferHook([&] {
    while (hang) system::posix::sys::SleepFor(1000);
  });
  // A commit waits for the worker, which hangs in the device; the limit
  // ends the wait and the device counts as lost.
  UsageValue* load = op->FindUsageValue(ReportType::kFeature, 0x84, 0x35, kSummary);
  load->SetPhysicalValue(50);
  auto commit = std::async(std::launch::async, [&] {
    const bool committed = op->Commit();
    released = true;
    return committed;
  });
  EXPECT_TRUE(WaitUntil([&] { return released.load(); }));
  hang = false;
  EXPECT_FALSE(commit.get());
  EXPECT_TRUE(op->IsRemoved(false));
}

// A device that refuses at once is there and answering; it is not lost by
// the limit (a refused request only keeps its marks).
TEST_F(SilenceLimitTest, ARefusalThatComesAtOnceIsAnAnswer) {
  HidOperatorImp::Options options = Limit(300);
  options.lost_after_failed_cycles = 1000000;
  auto op = OpenOperator(options);
  raw_->Refuse(1000000);
  const int before = raw_->GetCount(ReportType::kInput, 0x02);
  ASSERT_TRUE(WaitUntil([&] { return raw_->GetCount(ReportType::kInput, 0x02) >= before + 6; }));
  EXPECT_FALSE(op->IsRemoved(false));
}

TEST_F(SilenceLimitTest, TheLimitCanBeSetAfterOpen) {
  auto op = OpenOperator(Fast());
  raw_->SetTransferHook([] { system::posix::sys::SleepFor(300000); });
  raw_->Refuse(1000000);
  system::posix::sys::SleepFor(300000);
  EXPECT_FALSE(op->IsRemoved(false)) << "no limit: no loss by silence";
  EXPECT_EQ(op->MillisecondsToSilenceLimit(), -1);
  op->SetSilenceLimit(100);
  EXPECT_TRUE(WaitUntil([&] { return op->IsRemoved(false); }));
}

TEST_F(HidOperatorImpTest, OpenHonoursTheIdentityFilter) {
  HidOperatorImp op(device_, Fast());
  EXPECT_FALSE(op.Open({0x051D, -1, -1}));
  HidOperatorImp op2(device_, Fast());
  EXPECT_FALSE(op2.Open({-1, 0x0502, -1}));
  HidOperatorImp op3(device_, Fast());
  EXPECT_TRUE(op3.Open({kMakerVendorId, 0x0501, 0x0100}));
}

TEST_F(HidOperatorImpTest, TheMakersOldProductIsNeverAskedForInputReports) {
  MakeDevice({MakerVendor::Get(), 0x0005, 0x0400});
  auto op = OpenOperator();
  EXPECT_FALSE(op->CanGetInputReports());
  EXPECT_EQ(raw_->GetCount(ReportType::kInput, 0x02), 0);
  EXPECT_EQ(raw_->GetCount(ReportType::kFeature, 0x01), 1);
  // The same product at another version is asked.
  MakeDevice({MakerVendor::Get(), 0x0005, 0x0401});
  auto other = OpenOperator();
  EXPECT_TRUE(other->CanGetInputReports());
  EXPECT_EQ(raw_->GetCount(ReportType::kInput, 0x02), 1);
}

TEST_F(HidOperatorImpTest, IndexedStringsUseTheValueAsIndex) {
  raw_->SetString(42, "Ambervale Virtual UPS 1500");
  auto op = OpenOperator();
  UsageValue* load = op->FindUsageValue(ReportType::kFeature, 0x84, 0x35, kSummary);
  EXPECT_EQ(op->GetIndexedString(*load), "Ambervale Virtual UPS 1500");
  load->SetPhysicalValue(0);
  EXPECT_EQ(op->GetIndexedString(*load), "");
}

}  // namespace
}  // namespace veltrix::hid::posix
