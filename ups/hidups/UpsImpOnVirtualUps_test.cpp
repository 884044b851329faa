// The HID UPS through the whole stack (device, raw virtual device, HID
// operator) against the virtual UPS's model served in this process.

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "device/posix/HidDeviceImp.h"
#include "hid/operator/DeviceRemovedError.h"
#include "ups/base/UpsFeature.h"
#include "ups/hidups/UpsImp.h"
#include "upssim/testing/InProcessVirtualUps.h"

namespace veltrix::ups::base::hidups {
namespace {

// Each test runs against a freshly created virtual UPS in its own temporary folder, with a UpsImp
// already examined on it.
class UpsImpOnVirtualUpsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The static counter and the process id keep the folders of successive tests, and of parallel
    // test processes, apart.
    static int counter = 0;
    folder_ = std::filesystem::temp_directory_path() /
              ("hidups-virtual-" + std::to_string(getpid()) + "-" + std::to_string(++counter));
    std::filesystem::create_directories(folder_);
    ups_device_ = std::make_unique<upssim::testing::InProcessVirtualUps>(folder_);
    device_ = std::make_shared<device::posix::HidDeviceImp>(device::DeviceKind::kHidPowerDevice,
                                                            ups_device_->path(), "virtual");
    // ASSERT in SetUp stops the test before the UpsImp is built on a device that did not open.
    ASSERT_TRUE(device_->Open(device::Device::kRead | device::Device::kWrite, false));
    ups_ = std::make_unique<UpsImp>(device_);
    // Every test starts from a passed examination, so the identity strings have already been read.
    ASSERT_TRUE(ups_->Examine(device::ConnectionInfo{}));
  }
  void TearDown() override {
    // The UpsImp goes first, since its operator reads the virtual device; the folder is removed
    // only after both are gone.
    ups_.reset();
    ups_device_.reset();
    std::filesystem::remove_all(folder_);
  }
  // The UPS's answers follow the model within the operator's one-second
  // re-read, or at once through an input report.
  static bool Eventually(const std::function<bool()>& condition) {
    // Example: 300 tries with 10 ms sleeps give a condition about 3 s, which is three of the
    // operator's one-second re-reads.
    for (int i = 0; i < 300; ++i) {
      if (condition()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // A last check after the final sleep, so a condition that came true during it still passes.
    return condition();
  }

  std::filesystem::path folder_;
  std::unique_ptr<upssim::testing::InProcessVirtualUps> ups_device_;
  std::shared_ptr<device::posix::HidDeviceImp> device_;
  std::unique_ptr<UpsImp> ups_;
};

TEST_F(UpsImpOnVirtualUpsTest, ReadsTheIdentityRatingsAndCapabilitiesTheDevicePresents) {
  EXPECT_EQ(ups_->GetModelName(), "Ambervale Virtual UPS 1500");
  EXPECT_EQ(ups_->GetSerialNumber(), "AV15S0000001");
  EXPECT_EQ(ups_->GetFirmwareVersion(), "2024.05.10");
  EXPECT_EQ(ups_->GetUsbFirmwareVersion(), "USB 2.01");
  EXPECT_EQ(ups_->GetLcdFirmwareVersion(), "LCD 1.00");
  EXPECT_EQ(ups_->GetBatteryType(), "PbAc");
  EXPECT_EQ(ups_->GetRatedPower(), 900);
  EXPECT_EQ(ups_->GetRatedInputVoltage(), 230);
  // Each of these features comes from a usage that the virtual device's descriptor has.
  for (auto feature : {UpsFeature::Boost, UpsFeature::Buck, UpsFeature::LoadLevel, UpsFeature::Overload,
                       UpsFeature::VoltageSensitivity, UpsFeature::TransferVoltageAdjust}) {
    EXPECT_TRUE(ups_->IsSupported(feature)) << static_cast<int>(feature);
  }
  EXPECT_FALSE(ups_->IsSupported(UpsFeature::SimpleLevel));
}

TEST_F(UpsImpOnVirtualUpsTest, MeasurementsFollowThePowerSituation) {
  EXPECT_TRUE(ups_->IsAcPresent());
  EXPECT_EQ(ups_->GetInputVoltage(), 230);
  EXPECT_EQ(ups_->GetBatteryCapacity(), 100);
  ups_device_->WithModel([](upssim::UpsModel& model) {
    model.SetLoad(70);
    model.SetMains(false);
  });
  // Both answers are checked in one condition, so they must agree within a single poll.
  EXPECT_TRUE(Eventually([&] { return !ups_->IsAcPresent() && ups_->IsDischarging(); }));
  // On battery the input voltage answers 0 rather than the last mains value.
  EXPECT_TRUE(Eventually([&] { return ups_->GetLoadPercent() == 70 && ups_->GetInputVoltage() == 0; }));
  ups_device_->WithModel([](upssim::UpsModel& model) { model.SetMains(true); });
  EXPECT_TRUE(Eventually([&] { return ups_->IsAcPresent(); }));
}

// What the UPS reports by itself reaches the UPS's user at once: the change
// callback runs on the operator's thread; once replaced it runs no more.
TEST_F(UpsImpOnVirtualUpsTest, AChangeTheDeviceReportsRunsTheChangeCallback) {
  EXPECT_TRUE(ups_->ReportsChanges());
  std::atomic<int> calls{0};
  ups_->SetChangeCallback([&] { ++calls; });
  ups_device_->WithModel([](upssim::UpsModel& model) { model.SetMains(false); });
  EXPECT_TRUE(Eventually([&] { return calls > 0; }));
  EXPECT_TRUE(Eventually([&] { return !ups_->IsAcPresent(); }));
  // An empty function replaces the counting one. From here on, Notify finds no callback to run.
  ups_->SetChangeCallback({});
  const int before = calls;
  ups_device_->WithModel([](upssim::UpsModel& model) { model.SetMains(true); });
  EXPECT_TRUE(Eventually([&] { return ups_->IsAcPresent(); }));
  // The mains change was delivered, as the check above shows, yet the count did not move.
  EXPECT_EQ(calls, before);
}

TEST_F(UpsImpOnVirtualUpsTest, SettingsAndCommandsReachTheDevice) {
  // Setters write to the device at once: the model's values match right after the calls, with no
  // waiting.
  ups_->SetLowRuntime(300);
  ups_->SetVoltageSensitivity(2);
  int limit = 0, sensitivity = 0;
  ups_device_->WithModel([&](upssim::UpsModel& model) {
    limit = model.TimeLimit();
    sensitivity = model.Sensitivity();
  });
  EXPECT_EQ(limit, 300);
  EXPECT_EQ(sensitivity, 2);
  EXPECT_EQ(ups_->GetLowRuntime(), 300);

  ups_->ShutdownOutput(60);
  int delay = 0;
  ups_device_->WithModel([&](upssim::UpsModel& model) { delay = model.ShutdownDelay(); });
  EXPECT_EQ(delay, 60);
  // The countdown state comes from the device, so it is waited for rather than expected at once.
  EXPECT_TRUE(Eventually([&] { return ups_->GetOutputCountdownState() == 2; }));
  ups_->CancelShutdownOutput();
  ups_device_->WithModel([&](upssim::UpsModel& model) { delay = model.ShutdownDelay(); });
  // Cancelling has written the none value into the model's shutdown delay, which reads -1 here.
  EXPECT_EQ(delay, -1);
}

TEST_F(UpsImpOnVirtualUpsTest, UnpluggedTheUpsThrowsInsteadOfAnswering) {
  // After the unplug, measurement reads throw once the operator notices the removal; until then
  // they may still answer.
  ups_device_->Unplug();
  EXPECT_TRUE(Eventually([&] {
    try {
      ups_->GetBatteryCapacity();
      return false;
    } catch (const hid::DeviceRemovedError&) {
      return true;
    }
  }));
}

}  // namespace
}  // namespace veltrix::ups::base::hidups
