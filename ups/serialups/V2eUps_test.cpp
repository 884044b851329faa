/*
 * Tests V2eUps against a scripted serial UPS: ScriptedComm answers each command from a reply table
 * and records what was sent, while ScriptedDevice opens it as a device. Each test builds a UPS
 * from the fixture's replies, examines it, then drives settings, polls, model rules or the probe,
 * and compares the commands sent and the values read back. V2eModelRules is global state, so each
 * test that configures rules relies on TearDown to clear them.
 */
#include "ups/serialups/V2eUps.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "ups/protocol/testing/ScriptedComm.h"
#include "ups/protocol/testing/ScriptedDevice.h"
#include "ups/serialups/V2eModelRules.h"
#include "ups/serialups/V2eProbe.h"
#include "utility/VirtualTime.h"

namespace veltrix::ups::base::serialups {
namespace {

using protocol::testing::ScriptedComm;
using protocol::testing::ScriptedDevice;

// Frames a payload as the UPS answers it: a leading '#' and a trailing carriage return.
std::string Reply(const std::string& payload) { return "#" + payload + "\r"; }

// A scripted v2e UPS: 900 W, 230 V, transfer 170/280 V from lists, a low
// battery threshold of 20 % out of 10..40 in steps of 10, alarm enabled.
class V2eUpsTest : public ::testing::Test {
 protected:
  // The table is keyed by the exact command string, so the empty command examination sends first
  // gets an empty reply, and every other command must have an entry or it goes unanswered.
  void SetUp() override {
    ups_ = std::make_shared<ScriptedComm>();
    auto& r = ups_->replies;
    r[""] = "";
    r["P4"] = Reply("Serial 900,1.600,SN0042,,U1.2,");
    r["P3"] = Reply("24.0,2,30,0");
    r["P2"] = Reply("1,900,230,50,0.9");
    r["P1"] = Reply("230,280,170,20");
    r["P7"] = Reply("160+5*4");
    r["P6"] = Reply("270+5*4");
    r["P8"] = Reply("10+10*3");
    r["P9"] = Reply(std::string("\xC8\x80\x90", 3));  // adjustable; alarm enabled
    r["P25"] = Reply("1");
    r["P19"] = Reply("2");
    r["D"] = Reply("I230.0O230.0L25B100V27.1R30S\x80\x80");
    // The device wraps the scripted comm and is opened for reading and writing without the second
    // option, before any V2eUps is built on it.
    device_ = std::make_shared<ScriptedDevice>(ups_);
    device_->Open(device::Device::kRead | device::Device::kWrite, false);
  }
  // Clearing the model rules keeps a rule configured by one test from changing how the next test's
  // UPS is talked to.
  void TearDown() override {
    ups_.reset();
    V2eModelRules::Configure({});
  }

  // Examines a fresh UPS and empties the sent log, so a test's expectations list only the commands
  // it causes itself.
  std::unique_ptr<V2eUps> Examined() {
    auto ups = std::make_unique<V2eUps>(device_);
    EXPECT_TRUE(ups->Examine(device::ConnectionInfo{}));
    ups_->sent.clear();
    return ups;
  }

  utility::VirtualTime time_;  // the polling timer fires only when a test says so
  // Shared with the device so tests can change replies and inspect sent commands after the UPS
  // holds the device.
  std::shared_ptr<ScriptedComm> ups_;
  std::shared_ptr<ScriptedDevice> device_;
};

// Examination sends an empty command, asks for P4 twice, then reads the ratings, ranges, settings
// and one status before P19.
TEST_F(V2eUpsTest, ExamineReadsTheStaticDataAndAFirstStatus) {
  auto ups = std::make_unique<V2eUps>(device_);
  ASSERT_TRUE(ups->Examine(device::ConnectionInfo{}));
  EXPECT_EQ(ups_->sent, (std::vector<std::string>{"", "P4", "P4", "P3", "P2", "P1", "P7", "P6", "P8", "P9", "P25",
                                                  "D", "P19"}));
  // The line is set to 2400 baud with DTR raised for a UPS that identifies.
  EXPECT_EQ(ups_->GetBaudRate(), 2400);
  EXPECT_EQ(ups_->GetCharGap(), 50);  // the UPS shows DSR
  EXPECT_TRUE(ups_->outputs() & rs232::Comm::kDtr);

  EXPECT_EQ(ups->GetModelName(), "Serial 900");
  EXPECT_EQ(ups->GetFirmwareVersion(), "1.600");
  EXPECT_EQ(ups->GetSerialNumber(), "SN0042");
  EXPECT_EQ(ups->GetUsbFirmwareVersion(), "U1.2");
  EXPECT_EQ(ups->GetLcdFirmwareVersion(), "");
  EXPECT_EQ(ups->GetBatteryType(), "PbAc");
  EXPECT_EQ(ups->GetRatedBatteryVoltage(), 24);
  EXPECT_EQ(ups->GetRatedPower(), 900);
  EXPECT_EQ(ups->GetRatedInputVoltage(), 230);
  EXPECT_EQ(ups->GetLowTransferVoltage(), 170);
  EXPECT_EQ(ups->GetHighTransferVoltage(), 280);
  // P7 "160+5*4" gives the start, the step and the count of further steps: 160, 165, 170, 175,
  // 180.
  EXPECT_EQ(ups->GetLowTransferVoltageChoices(), (std::vector<int>{160, 165, 170, 175, 180}));
  EXPECT_TRUE(ups->IsTransferVoltageAdjustable());
  EXPECT_EQ(ups->GetLowBatteryCapacity(), 20);
  EXPECT_EQ(ups->GetVoltageSensitivity(), 1);
  EXPECT_EQ(ups->GetAlarmState(), 2);
  // k = 2 x (30 x 2 div 10) = 12 s per percent.
  EXPECT_EQ(ups->GetLowRuntime(), 20 * 12 / 100);
  // The limits come from the low battery list 10..40 with k = 12: 10 x 12 / 100 = 1 and 40 x 12 /
  // 100 = 4.
  EXPECT_EQ(ups->GetLowRuntimeRange(), (ValueRange{1, 4}));
  EXPECT_EQ(ups->GetInputVoltage(), 230);
  EXPECT_EQ(ups->GetLoadPercent(), 25);
  EXPECT_EQ(ups->GetBatteryCapacity(), 100);
  // R30 in the status is 30 minutes, reported as 1800 s.
  EXPECT_EQ(ups->GetRuntime(), 1800);
  EXPECT_TRUE(ups->IsAcPresent());
  EXPECT_TRUE(ups->IsFullyCharged());
  EXPECT_TRUE(ups->IsSupported(UpsFeature::VoltageSensitivity));
  EXPECT_TRUE(ups->IsSupported(UpsFeature::LoadLevel));
  EXPECT_FALSE(ups->IsSupported(UpsFeature::LongOff));
}

// A P4 reply with too few items makes examination fail, drop DTR and give up after the second P4.
TEST_F(V2eUpsTest, AUpsThatDoesNotIdentifyIsNotThisKindAndLosesDtr) {
  ups_->replies["P4"] = Reply("garbled");  // too few items
  V2eUps ups(device_);
  EXPECT_FALSE(ups.Examine(device::ConnectionInfo{}));
  EXPECT_FALSE(ups_->outputs() & rs232::Comm::kDtr);
  EXPECT_EQ(ups_->Count("P4"), 2);  // tried twice
}

// The on_command hook changes the P1 reply when C4:10 arrives, as a UPS would after applying the
// setting, so the read-back shows 10.
TEST_F(V2eUpsTest, SettingsSendTheirCommandsAndReadTheSettingsBack) {
  auto ups = Examined();
  ups_->replies["C4:10"] = Reply("0");
  ups_->on_command = [this](const std::string& c) {
    if (c == "C4:10") ups_->replies["P1"] = Reply("230,280,170,10");
  };
  // The list is 10, 20, 30, 40; 19 lies between 10 and 20 and is rounded down to 10.
  ups->SetLowBatteryCapacity(19);  // between 10 and 20: the lower one
  EXPECT_EQ(ups_->sent, (std::vector<std::string>{"C4:10", "P1"}));
  EXPECT_EQ(ups->GetLowBatteryCapacity(), 10);
  ups_->sent.clear();
  ups->SetLowBatteryCapacity(10);  // unchanged: nothing sent
  ups->SetLowBatteryCapacity(5);   // clamped to the list's first value
  EXPECT_TRUE(ups_->sent.empty());

  ups_->replies["S02R0060"] = Reply("0");
  // 120 s becomes "02" minutes and 3600 s becomes "0060" minutes.
  ups->ShutdownOutputAndRestart(120, 3600);
  ups_->replies["S.5R0010"] = Reply("0");
  // 30 s becomes ".5" minutes and 600 s becomes "0010".
  ups->ShutdownOutputAndRestart(30, 600);
  ups_->replies["Z.3"] = Reply("1");  // refused: falls back to S
  ups_->replies["S.3"] = Reply("0");
  // 20 s becomes ".3" minutes.
  ups->ShutdownOutput(20);
  ups_->replies["CS"] = Reply("-3");  // the UPS's error code is an answer
  ups->CancelShutdownOutput();
  EXPECT_EQ(ups_->sent, (std::vector<std::string>{"S02R0060", "S.5R0010", "Z.3", "S.3", "CS"}));
  // The UPS is still alive after a refused Z and an error code answer.
  EXPECT_NO_THROW(ups->GetModelName());
}

// A setting answered with "1" throws an int and leaves the UPS lost, so later getters throw too.
TEST_F(V2eUpsTest, AFailedSettingLosesTheUps) {
  auto ups = Examined();
  ups_->replies["C7:0"] = Reply("1");
  EXPECT_THROW(ups->DisableAlarm(), int);
  EXPECT_THROW(ups->GetInputVoltage(), int);
}

// The new status carries a P25 item; the poll follows with P25 and P1 and raises the
// config-changed flag.
TEST_F(V2eUpsTest, APollFollowsTheStatusAndTheSettingsTheUpsChanged) {
  auto ups = Examined();
  ups_->replies["D"] = Reply("I0.0O230.0L30B90R12P25S\xC0\x80");
  ups_->replies["P25"] = Reply("2");
  ups_->replies["P1"] = Reply("230,275,165,20");
  ASSERT_TRUE(ups->Refresh());
  EXPECT_EQ(ups_->sent, (std::vector<std::string>{"D", "P25", "P1"}));
  EXPECT_FALSE(ups->IsAcPresent());
  EXPECT_TRUE(ups->IsDischarging());
  // R12 is 12 minutes, 720 s.
  EXPECT_EQ(ups->GetRuntime(), 720);
  EXPECT_EQ(ups->GetBatteryCapacity(), 90);
  EXPECT_EQ(ups->GetVoltageSensitivity(), 2);
  EXPECT_EQ(ups->GetHighTransferVoltage(), 275);
  EXPECT_TRUE(ups->IsConfigChanged(0));
  ups->ClearConfigChanged(0);

  // A garbled reply is retried; the values stay those of the last good one.
  ups_->sent.clear();
  // The first reply overflows, the second lacks its carriage return, the third is good; its R11
  // gives 660 s.
  ups_->once["D"] = {Reply("I99999999999"), "#I23", Reply("I230O230L30B90R11S\xC0\x80")};
  ASSERT_TRUE(ups->Refresh());
  EXPECT_EQ(ups_->Count("D"), 3);
  EXPECT_EQ(ups->GetRuntime(), 660);
  // A status without setting items leaves the cleared flag cleared.
  EXPECT_FALSE(ups->IsConfigChanged(0));

  // Four failures in a row: the UPS is lost.
  ups_->replies["D"] = "";
  EXPECT_FALSE(ups->Refresh());
}

// B101 is accepted and reported as 100 with no retry.
TEST_F(V2eUpsTest, ACapacityAbove100IsAGoodReadingNotALostUps) {
  auto ups = Examined();
  ups_->sent.clear();
  ups_->replies["D"] = Reply("I230O230L30B101R11S\x80\x80");
  ASSERT_TRUE(ups->Refresh());
  EXPECT_EQ(ups_->Count("D"), 1);
  EXPECT_EQ(ups->GetBatteryCapacity(), 100);
  EXPECT_EQ(ups->GetInputVoltage(), 230);
}

// The status during the test is on battery; the mute command is sent once however many polls
// follow, and the alarm state returns to 2 once utility returns.
TEST_F(V2eUpsTest, TheUserMuteIsSentOnceWhileOnBattery) {
  auto ups = Examined();
  ups_->replies["D"] = Reply("I0O230L30B90S\xD0\x80");
  ups_->replies["C7:2"] = Reply("0");
  ASSERT_TRUE(ups->Refresh());
  ups->MuteAlarm();
  EXPECT_EQ(ups->GetAlarmState(), 3);
  ASSERT_TRUE(ups->Refresh());
  ASSERT_TRUE(ups->Refresh());
  EXPECT_EQ(ups_->Count("C7:2"), 1);
  ups_->replies["D"] = Reply("I230O230L30B90S\x80\x80");
  ASSERT_TRUE(ups->Refresh());
  EXPECT_EQ(ups->GetAlarmState(), 2);
}

// The probe fills the connection info from P4 and the port, then leaves DTR off.
TEST_F(V2eUpsTest, TheProbeIdentifiesAndLeavesDtrOff) {
  device::ConnectionInfo info;
  ASSERT_TRUE(V2eProbe::Probe(device_, info));
  EXPECT_EQ(info.model_name, "Serial 900");
  EXPECT_EQ(info.serial_number, "SN0042");
  EXPECT_EQ(info.packed_firmware, 0x01060000u);
  EXPECT_EQ(info.port_name, "ttyS9");
  EXPECT_EQ(info.character_gap, 50);
  EXPECT_NE(info.valid & device::ConnectionInfo::kModelName, 0u);
  EXPECT_FALSE(ups_->outputs() & rs232::Comm::kDtr);

  ups_->lines_work = false;  // no modem lines: not a v2e UPS
  EXPECT_FALSE(V2eProbe::Probe(device_, info));
}

// Each case configures one rule for model "Serial 900" with firmware limit "1.600" and one set of
// flags, then checks the cancel command, Feature14 and the settling delay after a write.
TEST_F(V2eUpsTest, TheModelRulesChangeHowTheUpsIsTalkedTo) {
  using R = V2eModelRules;
  struct Case {
    const char* firmware;
    std::uint32_t flags;  // a rule for this UPS's model name
    const char* cancel;
    bool feature14;
    bool settles;
  };
  const Case cases[] = {
      {"1.600", 0, "CS", true, false},
      {"1.600", R::kCancelWithC, "C", true, false},
      {"1.600", R::kNoFeature14, "CS", false, false},
      {"1.600", R::kSettleAfterWrite, "CS", true, true},
      {"1.600-12091", 0, "CS", false, false},  // built on 31 March 2012
      {"1.600-12092", 0, "CS", true, false},   // built on 1 April 2012
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.firmware) + " flags " + std::to_string(c.flags));
    ups_->replies["P4"] = Reply(std::string("Serial 900,") + c.firmware + ",SN0042,,U1.2,");
    R::Configure({{{"Serial 900"}, "1.600", c.flags}});
    // The reply table persists across cases; only P4 and the rule differ.
    auto ups = Examined();

    ups_->replies[c.cancel] = Reply("0");
    ups->CancelShutdownOutput();
    // Only the expected cancel command is sent, with no fallback.
    EXPECT_EQ(ups_->sent, (std::vector<std::string>{c.cancel}));
    EXPECT_EQ(ups->IsSupported(UpsFeature::Feature14), c.feature14);

    // With the settling quirk, P1 is read back no sooner than 500 ms after
    // the write was answered.
    using Clock = std::chrono::steady_clock;
    Clock::time_point written, reread;
    ups_->replies["C4:10"] = Reply("0");
    ups_->on_command = [&](const std::string& command) {
      if (command == "C4:10") written = Clock::now();
      if (command == "P1") reread = Clock::now();
    };
    ups->SetLowBatteryCapacity(10);
    // Reset before the captured locals go out of scope at the end of the iteration.
    ups_->on_command = nullptr;
    ASSERT_EQ(ups_->Count("P1"), 1);
    if (c.settles) {
      EXPECT_GE(reread - written, std::chrono::milliseconds(500));
    }
    // Removing the reply keeps a later case that expects a different cancel command from getting
    // an answer to this one.
    ups_->replies.erase(c.cancel);
  }
}

// A debouncing rule keeps AC reported present for the first two failure readings; any utility
// reading restarts the count.
TEST_F(V2eUpsTest, DebouncedModelsReportAFailureFromItsThirdReadingOn) {
  const std::string failure = Reply("I0O230L30B90S\xC0\x80");
  const std::string utility = Reply("I230O230L30B90S\x80\x80");
  struct Case {
    const char* max_firmware;
    std::vector<bool> ac_present;  // after each of failure, failure, failure, utility, failure
  };
  const Case cases[] = {
      {"1.600", {true, true, false, true, true}},
      {"1.599", {false, false, false, true, false}},  // newer firmware than the rule's: no debouncing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.max_firmware);
    V2eModelRules::Configure({{{"Serial 900"}, c.max_firmware, V2eModelRules::kDebounceUtility}});
    // Examination sees utility, so the first failure reading starts from AC present.
    ups_->replies["D"] = utility;
    auto ups = Examined();
    std::vector<bool> seen;
    for (const std::string& reply : {failure, failure, failure, utility, failure}) {
      ups_->replies["D"] = reply;
      ASSERT_TRUE(ups->Refresh());
      seen.push_back(ups->IsAcPresent());
    }
    EXPECT_EQ(seen, c.ac_present);
  }
}

}  // namespace
}  // namespace veltrix::ups::base::serialups
