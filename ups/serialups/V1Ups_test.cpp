/*
 * Tests V1Probe and V1Ups against a ScriptedComm that answers each sent frame from its replies map
 * and logs what was sent in sent. The fixture scripts one healthy UPS, and each test changes
 * single replies to reach failure paths. Examined returns a UPS after a successful examination.
 */
#include "ups/serialups/V1Ups.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ups/protocol/testing/ScriptedComm.h"
#include "ups/protocol/testing/ScriptedDevice.h"
#include "ups/protocol/v1/Frames.h"
#include "ups/serialups/V1Probe.h"
#include "utility/VirtualTime.h"

namespace veltrix::ups::base::serialups {
namespace {

using protocol::testing::ScriptedComm;
using protocol::testing::ScriptedDevice;

// Each int is cut to a char, so byte values above 127 can be scripted.
std::string Bytes(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s.push_back(static_cast<char>(b));
  return s;
}

// A scripted v1 UPS of the model "BV-1k5" on a 230 V line (nation 16), no
// regulation support: 230 V in (byte 105), 30 % load (byte 12 of 80 for
// 200 %), full battery.
class V1UpsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ups_ = std::make_shared<ScriptedComm>();
    auto& r = ups_->replies;
    r["F"] = ".BV-1k5    ." + Bytes({230}) + ".A.2105\r";
    r[Bytes({'R', 0x29})] = Bytes({'R', 16});
    r[Bytes({'R', 0x3D})] = Bytes({'R', 0});
    r[Bytes({'R', 0x18})] = Bytes({'R', 0});
    r[Bytes({'R', 0x02})] = Bytes({'R', 0});
    r[Bytes({'R', 0x04})] = Bytes({'R', 0xFE});  // -2: 188 V
    r[Bytes({'R', 0x08})] = Bytes({'R', 0});     // 28 %
    r[Bytes({'R', 0x0F})] = Bytes({'R', 0});
    r["D"] = Bytes({'#', 105, 105, 12, '.', 197, 0, 176, '.', 0x01, 0xFE, 0, 0xFF, '\r'});
    device_ = std::make_shared<ScriptedDevice>(ups_);
    device_->Open(device::Device::kRead | device::Device::kWrite, false);
  }
  std::unique_ptr<V1Ups> Examined() {
    auto ups = std::make_unique<V1Ups>(device_);
    EXPECT_TRUE(ups->Examine(device::ConnectionInfo{}));
    // Clears the sent log so each test sees only its own frames.
    ups_->sent.clear();
    return ups;
  }

  utility::VirtualTime time_;
  std::shared_ptr<ScriptedComm> ups_;
  std::shared_ptr<ScriptedDevice> device_;
};

TEST_F(V1UpsTest, TheExaminationInstallsTheModelAndReadsTheConfiguration) {
  device::ConnectionInfo info;
  // The probe on its own must succeed and leave DTR off.
  ASSERT_TRUE(V1Probe::Probe(device_, info));
  EXPECT_EQ(info.model_name, "BV-1k5");
  EXPECT_EQ(info.packed_firmware, 0x02010005u);
  EXPECT_EQ(info.character_gap, 50);
  EXPECT_EQ(ups_->outputs() & rs232::Comm::kDtr, 0);

  // The examination runs on a fresh V1Ups, and the values checked come from the scripted replies
  // as the model converts them.
  auto ups = Examined();
  EXPECT_EQ(ups->GetModelName(), "BV-1k5");
  EXPECT_EQ(ups->GetFirmwareVersion(), "2.105");
  EXPECT_EQ(ups->GetRatedPower(), 1000);
  EXPECT_EQ(ups->GetRatedInputVoltage(), 230);
  EXPECT_EQ(ups->GetHighTransferVoltage(), 260);
  EXPECT_EQ(ups->GetLowTransferVoltage(), 188);
  EXPECT_EQ(ups->GetLowTransferVoltageChoices(), (std::vector<int>{185, 186, 187, 188, 189, 190, 191, 192, 193, 194, 195}));
  EXPECT_EQ(ups->GetLowBatteryCapacity(), 28);
  EXPECT_EQ(ups->GetInputVoltage(), 230);
  EXPECT_EQ(ups->GetOutputVoltage(), 230);
  EXPECT_EQ(ups->GetLoadPercent(), 30);
  EXPECT_EQ(ups->GetBatteryCapacity(), 100);
  EXPECT_TRUE(ups->IsAcPresent());
  EXPECT_FALSE(ups->IsSupported(UpsFeature::Boost));
  EXPECT_TRUE(ups->IsSupported(UpsFeature::LoadLevel));
  EXPECT_EQ(ups->GetAlarmState(), 2);

  // On battery: the frame's utility bit, the battery-mode output voltage.
  ups_->replies["D"] = Bytes({'#', 25, 0, 24, '.', 190, 0, 176, '.', 0x81, 0x7E, 0, 0xFF, '\r'});
  ASSERT_TRUE(ups->Refresh());
  EXPECT_FALSE(ups->IsAcPresent());
  EXPECT_TRUE(ups->IsDischarging());
  EXPECT_EQ(ups->GetOutputVoltage(), 230);
  EXPECT_EQ(ups->GetInputVoltage(), 0);
}

TEST_F(V1UpsTest, AnUnknownModelOrABadFrameIsNoV1Ups) {
  ups_->replies["F"] = ".XV-1k5    ." + Bytes({230}) + ".A.2105\r";
  // An unknown model name makes the examination fail, and DTR must end up off.
  auto unknown = std::make_unique<V1Ups>(device_);
  EXPECT_FALSE(unknown->Examine(device::ConnectionInfo{}));
  EXPECT_EQ(ups_->outputs() & rs232::Comm::kDtr, 0);
  // Without DSR there is nothing to ask.
  SetUp();
  ups_->input_lines = rs232::Comm::kCts;
  device::ConnectionInfo info;
  EXPECT_FALSE(V1Probe::Probe(device_, info));
  EXPECT_TRUE(ups_->sent.empty());

  SetUp();
  auto ups = Examined();
  std::string bad = ups_->replies["D"];
  bad[10] = 0;  // not the complement of byte 9
  ups_->replies["D"] = bad;
  // The bad frame makes ParseStatus fail, and Refresh returns false instead of losing the UPS.
  EXPECT_FALSE(ups->Refresh());
}

TEST_F(V1UpsTest, CommandsAreEchoedAndAWrongEchoLosesTheUps) {
  auto ups = Examined();
  const std::string off = protocol::v1::Frames::TurnOffOn(60, -1);
  // The reply is keyed by the echo, so the echo check passes and exactly one frame is sent.
  ups_->replies[protocol::v1::Frames::Echo(off)] = protocol::v1::Frames::Echo(off);
  ups->ShutdownOutput(60);
  ASSERT_EQ(ups_->sent.size(), 1u);
  EXPECT_EQ(ups_->sent[0], Bytes({'S', 0x01, 0xCA, 'W'}));

  // The low-battery limit: the entry not above the value asked, by its byte.
  ups_->replies[Bytes({'Q', 0x08, 4})] = Bytes({'Q', 0x08, 4});
  ups->SetLowBatteryCapacity(35);
  EXPECT_EQ(ups_->sent.back(), Bytes({'Q', 0x08, 4}));
  EXPECT_EQ(ups->GetLowBatteryCapacity(), 35);
  ups_->sent.clear();
  ups->SetLowBatteryCapacity(35);  // unchanged: nothing sent
  EXPECT_TRUE(ups_->sent.empty());

  ups_->replies["CS"] = "CX";
  // "CX" is not the echo of "CS", so Command calls MarkLost, which throws an int here.
  EXPECT_THROW(ups->CancelShutdownOutput(), int);
}

}  // namespace
}  // namespace veltrix::ups::base::serialups
