// The HID UPS against a virtual UPS that misbehaves: hung firmware that never
// answers a report read, a device that refuses every feature report, one
// that answers only its descriptor.

#include <gtest/gtest.h>
#include <unistd.h>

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

using Fault = upssim::DeviceFault::Mode;
using Clock = std::chrono::steady_clock;

class UpsImpOnFaultyVirtualUpsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static int counter = 0;
    folder_ = std::filesystem::temp_directory_path() /
              ("hidups-faulty-" + std::to_string(getpid()) + "-" + std::to_string(++counter));
    std::filesystem::create_directories(folder_);
    ups_device_ = std::make_unique<upssim::testing::InProcessVirtualUps>(folder_);
    device_ = std::make_shared<device::posix::HidDeviceImp>(device::DeviceKind::kHidPowerDevice,
                                                            ups_device_->path(), "virtual");
    ASSERT_TRUE(device_->Open(device::Device::kRead | device::Device::kWrite, false));
    ups_ = std::make_unique<UpsImp>(device_);
  }
  void TearDown() override {
    ups_.reset();
    ups_device_.reset();
    std::filesystem::remove_all(folder_);
  }
  // Examines the UPS; whether it passed, and how long it took in seconds.
  std::pair<bool, double> Examine() {
    const auto start = Clock::now();
    const bool examined = ups_->Examine(device::ConnectionInfo{});
    return {examined, std::chrono::duration<double>(Clock::now() - start).count()};
  }
  bool Lost() {
    try {
      ups_->GetBatteryCapacity();
      ups_->IsAcPresent();
      return false;
    } catch (const hid::DeviceRemovedError&) {
      return true;
    }
  }

  std::filesystem::path folder_;
  std::unique_ptr<upssim::testing::InProcessVirtualUps> ups_device_;
  std::shared_ptr<device::posix::HidDeviceImp> device_;
  std::unique_ptr<UpsImp> ups_;
};

// Each device reads its identity and descriptor, then cannot deliver the
// values the service needs: the examination fails, within a few seconds.
TEST_F(UpsImpOnFaultyVirtualUpsTest, AnExaminationWithoutTheNeededValuesFailsWithinSeconds) {
  for (Fault fault : {Fault::kSilent, Fault::kDescriptorOnly}) {
    ups_device_->SetFault(fault);
    auto [examined, seconds] = Examine();
    EXPECT_FALSE(examined) << static_cast<int>(fault);
    // The first load's budget (5 s) and the one read in progress then (the
    // virtual device's 2 s reply time).
    EXPECT_LT(seconds, 9.0) << static_cast<int>(fault);
  }
}

TEST_F(UpsImpOnFaultyVirtualUpsTest, RefusedFeatureReportsLeaveTheirValuesUnknownNotZero) {
  ups_device_->SetFault(Fault::kRefuseFeatures);
  auto [examined, seconds] = Examine();
  // The measurements come in input reports: the UPS is usable.
  ASSERT_TRUE(examined);
  EXPECT_LT(seconds, 9.0);
  EXPECT_TRUE(ups_->IsAcPresent());
  EXPECT_EQ(ups_->GetBatteryCapacity(), 100);
  // Its rated power lives only in a feature report: unknown, so not claimed.
  EXPECT_EQ(ups_->GetRatedPower(), 0);
  EXPECT_FALSE(ups_->IsSupported(UpsFeature::Feature12));
}

TEST_F(UpsImpOnFaultyVirtualUpsTest, AConnectedUpsThatStopsAnsweringIsLost) {
  ASSERT_TRUE(Examine().first);
  ASSERT_FALSE(Lost());
  ups_device_->SetFault(Fault::kSilent);
  // Two cycles of failed reads (each: three attempts of 2 s, 1 s apart).
  const auto deadline = Clock::now() + std::chrono::seconds(40);
  while (!Lost() && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_TRUE(Lost());
}

TEST_F(UpsImpOnFaultyVirtualUpsTest, AUpsExaminedWithRefusedFeaturesStaysConnected) {
  ups_device_->SetFault(Fault::kRefuseFeatures);
  ASSERT_TRUE(Examine().first);
  // What it never delivered is not asked for every second, so the refusals
  // do not count as a UPS that stopped answering.
  std::this_thread::sleep_for(std::chrono::seconds(6));
  EXPECT_FALSE(Lost());
  ups_device_->WithModel([](upssim::UpsModel& model) { model.SetMains(false); });
  const auto deadline = Clock::now() + std::chrono::seconds(5);
  while (ups_->IsAcPresent() && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(ups_->IsAcPresent());
}

}  // namespace
}  // namespace veltrix::ups::base::hidups
