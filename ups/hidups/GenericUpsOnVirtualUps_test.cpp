// The generic HID UPS through the whole stack (device, raw virtual device,
// HID operator) against the virtual UPS's model behind layouts of other
// makers, read from upssim/descriptors: what its output does after the
// commands kelvod sends, and what it reads from firmware that lies.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>

#include "device/posix/HidDeviceImp.h"
#include "ups/base/OutputCountdownState.h"
#include "ups/hidups/GenericUpsImp.h"
#include "upssim/HexBytes.h"
#include "upssim/testing/InProcessVirtualUps.h"

namespace veltrix::ups::base::hidups {
namespace {

struct Layout {
  const char* file;       // in upssim/descriptors
  bool volts_in_tenths;   // the firmware's lie, served by the model
  const char* delays;     // what its delay fields hold, for the trace
};

// One layout with unsigned 0..65535 delays (65535: no countdown) and one
// with signed -1..32767 delays.
const Layout kLayouts[] = {
    {"tenths_exponent_one.hex", true, "0..65535"},
    {"summary_battery_voltage.hex", false, "-1..32767"},
};

std::vector<std::uint8_t> ReadDescriptor(const std::string& file) {
  std::ifstream in(std::string(DESCRIPTORS_DIR) + "/" + file);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string error;
  auto bytes = upssim::HexBytes::Parse(text, &error);
  EXPECT_TRUE(bytes) << file << ": " << error;
  return bytes ? *bytes : std::vector<std::uint8_t>{};
}

class GenericUpsOnVirtualUpsTest : public ::testing::Test {
 protected:
  void Start(const Layout& layout) {
    Stop();
    static int counter = 0;
    folder_ = std::filesystem::temp_directory_path() /
              ("generic-virtual-" + std::to_string(getpid()) + "-" + std::to_string(++counter));
    std::filesystem::create_directories(folder_);
    ups_device_ = std::make_unique<upssim::testing::InProcessVirtualUps>(
        folder_, hid::HidAttributes{0x0DE5, 0x1234, 0x0100}, ReadDescriptor(layout.file), layout.volts_in_tenths);
    device_ = std::make_shared<device::posix::HidDeviceImp>(device::DeviceKind::kHidPowerDevice,
                                                            ups_device_->path(), "virtual");
    ASSERT_TRUE(device_->Open(device::Device::kRead | device::Device::kWrite, false));
    ups_ = std::make_unique<GenericUpsImp>(device_);
    ASSERT_TRUE(ups_->Examine(device::ConnectionInfo{}));
  }
  void Stop() {
    ups_.reset();
    device_.reset();
    ups_device_.reset();
    if (!folder_.empty()) std::filesystem::remove_all(folder_);
  }
  void TearDown() override { Stop(); }

  // The UPS's answers follow the model within the operator's one-second
  // re-read, or at once through an input report.
  static bool Eventually(const std::function<bool()>& condition) {
    for (int i = 0; i < 500; ++i) {
      if (condition()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return condition();
  }
  // Moves the model's clock on by whole seconds.
  void Advance(int seconds) {
    ups_device_->WithModel([seconds](upssim::UpsModel& m) { m.Advance(seconds * 1000LL); });
  }
  bool OutputOn() {
    bool on = false;
    ups_device_->WithModel([&on](upssim::UpsModel& m) { on = m.OutputOn(); });
    return on;
  }
  int ShutdownDelay() {
    int delay = 0;
    ups_device_->WithModel([&delay](upssim::UpsModel& m) { delay = m.ShutdownDelay(); });
    return delay;
  }

  std::filesystem::path folder_;
  std::unique_ptr<upssim::testing::InProcessVirtualUps> ups_device_;
  std::shared_ptr<device::posix::HidDeviceImp> device_;
  std::unique_ptr<GenericUpsImp> ups_;
};

TEST_F(GenericUpsOnVirtualUpsTest, AnAbortedShutdownLeavesTheOutputOnWhateverTheDelayFieldsHold) {
  for (const Layout& layout : kLayouts) {
    SCOPED_TRACE(std::string(layout.file) + ", delays " + layout.delays);
    Start(layout);
    // Idle: the field's "no countdown" is no countdown.
    EXPECT_EQ(ups_->GetOutputCountdownState(), OutputCountdownState::kNone);
    ups_->ShutdownOutput(30);
    EXPECT_EQ(ShutdownDelay(), 30);
    ASSERT_TRUE(Eventually([&] { return ups_->GetOutputCountdownState() == OutputCountdownState::kOffCountdown; }));
    EXPECT_EQ(ups_->GetOutputCountdown(), 30);
    ups_->CancelShutdownOutput();
    EXPECT_EQ(ShutdownDelay(), upssim::UpsModel::kNoCountdown);
    EXPECT_TRUE(OutputOn());
    Advance(120);
    EXPECT_TRUE(OutputOn());
    EXPECT_TRUE(Eventually([&] { return ups_->GetOutputCountdownState() == OutputCountdownState::kNone; }));
  }
}

TEST_F(GenericUpsOnVirtualUpsTest, AShutdownThatRestartsBringsTheOutputBackAndStayOffKeepsItOff) {
  struct Case {
    const char* name;
    std::function<void(GenericUpsImp&)> command;
    bool back;  // the output comes back by itself, mains present
  };
  const Case cases[] = {
      {"shutdown", [](GenericUpsImp& u) { u.ShutdownOutput(5); }, true},
      {"shutdown and restart", [](GenericUpsImp& u) { u.ShutdownOutputAndRestart(5, 20); }, true},
      {"shutdown, stay off", [](GenericUpsImp& u) { u.ShutdownOutputStayOff(5); }, false},
  };
  for (const Layout& layout : kLayouts) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(layout.file) + ": " + c.name);
      Start(layout);
      c.command(*ups_);
      Advance(4);
      EXPECT_TRUE(OutputOn());
      Advance(2);
      ASSERT_FALSE(OutputOn());
      Advance(120);
      EXPECT_EQ(OutputOn(), c.back);
    }
  }
}

TEST_F(GenericUpsOnVirtualUpsTest, ALyingExponentAndABatteryOnlySummaryVoltageReadPlausibly) {
  Start(kLayouts[0]);  // volts declared with exponent 1, sent in tenths
  EXPECT_EQ(ups_->GetInputVoltage(), 230);
  EXPECT_EQ(ups_->GetOutputVoltage(), 230);
  EXPECT_TRUE(ups_->IsAcPresent());
  EXPECT_NEAR(ups_->GetBatteryVoltage(), 27300, 100);
  ups_device_->WithModel([](upssim::UpsModel& m) { m.SetMains(false); });
  ASSERT_TRUE(Eventually([&] { return !ups_->IsAcPresent(); }));
  EXPECT_TRUE(Eventually([&] { return ups_->GetInputVoltage() == 0 && ups_->GetOutputVoltage() == 230; }));

  Start(kLayouts[1]);  // PowerSummary's Voltage is the battery's
  EXPECT_FALSE(ups_->Offers(UpsOffer::OutputVoltage));
  EXPECT_EQ(ups_->GetOutputVoltage(), 0);
  EXPECT_NEAR(ups_->GetBatteryVoltage(), 27300, 100);
  EXPECT_EQ(ups_->GetInputVoltage(), 230);
}

}  // namespace
}  // namespace veltrix::ups::base::hidups
