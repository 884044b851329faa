/*
 * Tests V3Ups and V3Probe against a scripted serial channel. Each request block maps to a canned
 * answer, and the fixture records what the host sent. Helpers build the same blocks the host
 * would, so expectations can be written as command numbers and values. Most tests start from
 * Examined(), which runs a full examination and then clears the record. After that, the only
 * traffic seen is what the test itself causes.
 */
#include "ups/serialups/V3Ups.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ups/protocol/testing/ScriptedComm.h"
#include "ups/protocol/testing/ScriptedDevice.h"
#include "ups/protocol/v3/Transport.h"
#include "ups/serialups/V3Probe.h"
#include "utility/VirtualTime.h"

namespace veltrix::ups::base::serialups {
namespace {

using protocol::testing::ScriptedComm;
using protocol::testing::ScriptedDevice;
using protocol::v3::Transport;

// The block a host sends for `request` (as the scripted channel files it:
// without a final CR).
std::string Block(const std::string& request, int check = 0) {
  // Check 0 gives CRC-8 blocks, as the fixture's UPS uses. The probe test passes 1 to build
  // XOR-checked blocks.
  std::string block = Transport::EncodeBlock(request, 0, check);
  if (!block.empty() && block.back() == '\r') block.pop_back();
  return block;
}
// A query is a one-byte request: just the command number.
std::string Query(int command) { return Block(std::string(1, static_cast<char>(command))); }
std::string Write(int command, int value, int width) {
  std::string request{static_cast<char>(command), static_cast<char>(value & 0xFF)};
  // Two-byte values go low byte first. For example, Write(199, 0xFFFF, 2) sends 199, 0xFF, 0xFF,
  // and Write(198, 2, 2) sends 198, 0x02, 0x00.
  if (width == 2) request.push_back(static_cast<char>(value >> 8));
  return Block(request);
}
// The acknowledgement and one reply block of `payload`.
std::string Reply(const std::string& payload, int check = 0) {
  // The leading 0x40 is the acknowledgement. Flipping the final byte of this string, as one test
  // does, corrupts the reply block's check.
  return std::string(1, '\x40') + Transport::EncodeReplyBlock(payload, true, check);
}
std::string Echo(int command, std::vector<int> bytes) {
  std::string payload(1, static_cast<char>(command));
  for (int b : bytes) payload.push_back(static_cast<char>(b));
  return payload;
}
// Each support map covers 32 commands in 4 bytes: map `query` holds commands 32*query to
// 32*query+31. Command 35, for example, lands in map 1, byte 0, bit 3. Commands of other maps are
// left out.
std::string Bitmap(const std::vector<int>& commands, int query) {
  std::string bitmap(4, '\0');
  for (int c : commands)
    if (c / 32 == query) bitmap[static_cast<std::size_t>((c % 32) / 8)] |= static_cast<char>(1 << (c % 8));
  return bitmap;
}

// A scripted v3 UPS (CRC-8): 900 W, 230 V nominal, 24 V battery, transfer
// ranges 240..250 and 190..200 V, shutdown and restart delays not set. It
// supports neither 9 (the changed notice) nor 41 and 61.
class V3UpsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ups_ = std::make_shared<ScriptedComm>();
    // Maps 0 and 1 come only from this list. The absence of 2, 3 and 5 is why the examination
    // reads no maps other than 0, 1, 4 and 6.
    const std::vector<int> supported = {0,   1,   4,   6,   8,   10,  11,  29,  30,  31,  32,  33,  34,  35,
                                        37,  39,  40,  62,  63,  128, 129, 130, 131, 132, 133, 134, 135, 136,
                                        192, 193, 194, 195, 196, 197, 198, 199};
    auto& r = ups_->replies;
    // A reply key of the bare acknowledgement byte lets the host's acknowledgements succeed
    // without an answer.
    r["\x40"] = "";  // the host's acknowledgement of a reply block
    for (int query : {0, 1, 4, 6}) r[Query(query)] = Reply(Bitmap(supported, query));
    r[Query(8)] = Reply("QXPROT3");
    r[Query(10)] = Reply("\x03");
    r[Query(11)] = Reply("\x0A\x14\x1E\x28");
    r[Query(62)] = Reply(Echo(62, {0x84, 0x03, 0xDC, 0x05}));
    r[Query(63)] = Reply(Echo(63, {0xC0, 0x5D}));  // 24000 mV
    r[Query(136)] = Reply(Echo(136, {230, 0}));
    r[Query(129)] = Reply(Echo(129, {20}));
    r[Query(130)] = Reply(Echo(130, {0x2C, 0x01}));
    r[Query(131)] = Reply(Echo(131, {195, 0}));
    r[Query(132)] = Reply(Echo(132, {245, 0}));
    r[Query(128)] = Reply(Echo(128, {2}));
    r[Query(133)] = Reply(Echo(133, {1}));
    r[Query(134)] = Reply(Echo(134, {0xFF, 0xFF}));
    r[Query(135)] = Reply(Echo(135, {0xFF, 0xFF}));
    r[Query(35)] = Reply(Echo(35, {229, 0, 230, 0}));
    r[Query(32)] = Reply(Echo(32, {90, 0x10, 0x68}));  // 26640 mV
    r[Query(37)] = Reply(Echo(37, {30}));
    r[Query(40)] = Reply(Echo(40, {0x02}));
    r[Query(34)] = Reply(Echo(34, {0x03}));
    r[Query(33)] = Reply(Echo(33, {0x58, 0x02}));  // 600 s
    r[Query(39)] = Reply(Echo(39, {0x0E, 0x01}));
    // Only these three commands get ready-made write replies, and only for one-byte values 0 to
    // 100. Tests that expect any other write must register its acknowledgement first.
    for (int command : {192, 193, 197}) {
      for (int value = 0; value <= 100; ++value) r[Write(command, value, 1)] = "\x40";
    }
    device_ = std::make_shared<ScriptedDevice>(ups_);
    device_->Open(device::Device::kRead | device::Device::kWrite, false);
  }

  std::unique_ptr<V3Ups> Examined() {
    auto ups = std::make_unique<V3Ups>(device_);
    EXPECT_TRUE(ups->Examine(device::ConnectionInfo{}));
    // Clearing the record here means Commands() and `sent` show only what the test triggers
    // afterwards.
    ups_->sent.clear();
    return ups;
  }
  // The commands sent, acknowledgements left out.
  std::vector<int> Commands() const {
    std::vector<int> commands;
    // A bare acknowledgement is one byte, so the size filter drops it. The second byte of each
    // block is taken as its command number.
    for (const std::string& s : ups_->sent)
      if (s.size() >= 3) commands.push_back(static_cast<std::uint8_t>(s[1]));
    return commands;
  }

  utility::VirtualTime time_;
  std::shared_ptr<ScriptedComm> ups_;
  std::shared_ptr<ScriptedDevice> device_;
};

TEST_F(V3UpsTest, ExamineReadsWhatTheUpsSupportsAndAFirstPoll) {
  auto ups = std::make_unique<V3Ups>(device_);
  ASSERT_TRUE(ups->Examine(device::ConnectionInfo{}));
  // Only the lists the first map names (1, 4, 6), then the settings, then
  // one round.
  EXPECT_EQ(Commands(), (std::vector<int>{0, 1, 4, 6, 63, 62, 136, 129, 130, 131, 132, 11, 10, 128, 135, 134,
                                          35, 32, 37, 40, 34, 33, 39}));
  // The scripted channel records the rate the line was set to, so this checks the set-up of
  // PrepareLine.
  EXPECT_EQ(ups_->GetBaudRate(), 2400);
  EXPECT_EQ(ups->GetRatedPower(), 900);
  EXPECT_EQ(ups->GetRatedBatteryVoltage(), 24);
  EXPECT_EQ(ups->GetRatedInputVoltage(), 230);
  EXPECT_EQ(ups->GetLowBatteryCapacity(), 20);
  EXPECT_EQ(ups->GetLowRuntime(), 300);
  EXPECT_EQ(ups->GetLowTransferVoltageChoices(), (std::vector<int>{190, 191, 192, 193, 194, 195, 196, 197, 198, 199, 200}));
  EXPECT_EQ(ups->GetHighTransferVoltageChoices().front(), 240);
  EXPECT_EQ(ups->GetHighTransferVoltageChoices().back(), 250);
  EXPECT_EQ(ups->GetInputVoltage(), 229);
  EXPECT_EQ(ups->GetOutputVoltage(), 230);
  EXPECT_EQ(ups->GetBatteryCapacity(), 90);
  // 26640 mV is reported as 26, so the millivolts are truncated, not rounded.
  EXPECT_EQ(ups->GetBatteryVoltage(), 26);
  EXPECT_EQ(ups->GetLoadPercent(), 30);
  EXPECT_EQ(ups->GetRuntime(), 600);
  EXPECT_TRUE(ups->IsAcPresent());
  EXPECT_TRUE(ups->IsCharging());
  EXPECT_FALSE(ups->IsDischarging());
  EXPECT_TRUE(ups->IsBoosting());
  EXPECT_FALSE(ups->IsOverload());
  EXPECT_EQ(ups->GetBatteryType(), "PbAc");
  EXPECT_EQ(ups->GetOutputCountdownState(), 0);
  EXPECT_TRUE(ups->IsSupported(UpsFeature::Boost));
  EXPECT_TRUE(ups->IsSupported(UpsFeature::TimedOn));
  EXPECT_FALSE(ups->IsSupported(UpsFeature::InputFrequencyFail));
  EXPECT_TRUE(ups->IsSupported(UpsFeature::TransferVoltageAdjust));
}

// Each case lists the writes in the order they must be sent. In the expected writes, 199 is
// written before 198, and 0xFFFF marks a delay that is not set.
TEST_F(V3UpsTest, OutputDelaysAreWholeMinutesRoundedUp) {
  struct Case {
    const char* what;
    void (*act)(V3Ups&);
    std::vector<std::string> writes;
  };
  const Case cases[] = {
      {"90 s, back with utility", [](V3Ups& u) { u.ShutdownOutput(90); }, {Write(199, 0, 2), Write(198, 2, 2)}},
      {"20 s is never 0 (off at once)", [](V3Ups& u) { u.ShutdownOutput(20); }, {Write(199, 0, 2), Write(198, 1, 2)}},
      {"stay off", [](V3Ups& u) { u.ShutdownOutputStayOff(120); }, {Write(199, 0xFFFF, 2), Write(198, 2, 2)}},
      {"off and on", [](V3Ups& u) { u.ShutdownOutputAndRestart(60, 300); }, {Write(199, 5, 2), Write(198, 1, 2)}},
      {"cancel", [](V3Ups& u) { u.CancelShutdownOutput(); }, {Write(198, 0xFFFF, 2)}},
  };
  auto ups = Examined();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ups_->sent.clear();
    // Each case's writes are scripted to be acknowledged before it runs. Without this, the write
    // would find no reply and throw.
    for (const std::string& w : c.writes) ups_->replies[w] = "\x40";
    c.act(*ups);
    EXPECT_EQ(ups_->sent, c.writes);
  }
  // The cancel ran last, so no countdown is active. A fresh shutdown then moves the state to 2.
  EXPECT_EQ(ups->GetOutputCountdownState(), 0);
  ups->ShutdownOutput(20);
  EXPECT_EQ(ups->GetOutputCountdownState(), 2);
}

TEST_F(V3UpsTest, AnImplausibleValueIsDroppedAndAFailingPollLosesTheUps) {
  auto ups = Examined();
  // Capacity 101 reads back as 100, so a value just over 100 is capped rather than dropped. The
  // 600 V input, by contrast, is discarded.
  ups_->replies[Query(32)] = Reply(Echo(32, {101, 0x10, 0x68}));
  ups_->replies[Query(35)] = Reply(Echo(35, {0x58, 0x02, 230, 0}));  // 600 V in
  ASSERT_TRUE(ups->Refresh());
  EXPECT_EQ(ups->GetBatteryCapacity(), 100);
  EXPECT_EQ(ups->GetInputVoltage(), 229);

  // A bad check byte twice, then silence: three tries of 35, and the round fails.
  std::string bad = Reply(Echo(35, {229, 0, 230, 0}));
  // Every answer to 35 now fails its check.
  bad.back() ^= 1;
  ups_->replies[Query(35)] = bad;
  ups_->sent.clear();
  EXPECT_FALSE(ups->Refresh());
  // Three sends match kPollAttempts. The round then gives up, and the input voltage keeps its last
  // good value.
  EXPECT_EQ(ups_->Count(Query(35)), 3);
  EXPECT_EQ(ups->GetInputVoltage(), 229);
}

TEST_F(V3UpsTest, AWriteTheUpsDoesNotSupportIsNeverSentAndAFailedOneLosesTheUps) {
  // Bitmap keeps only commands of map 0, so this UPS lists just 0 and 8. It names no further map,
  // which leaves every write unsupported.
  ups_->replies[Query(0)] = Reply(Bitmap({0, 8, 32, 33, 34, 35, 37}, 0));
  auto ups = Examined();
  ups->EnableAlarm();
  ups->ShutdownOutput(60);
  EXPECT_TRUE(ups_->sent.empty());
  EXPECT_FALSE(ups->IsSupported(UpsFeature::TimedOn));

  // Calling SetUp again rebuilds the scripts and the device, giving the full UPS back.
  SetUp();
  auto full = Examined();
  // With this acknowledgement removed, the alarm write gets no answer, and Write reports the lost
  // UPS by throwing an int.
  ups_->replies.erase(Write(192, 1, 1));
  EXPECT_THROW(full->DisableAlarm(), int);
}

TEST_F(V3UpsTest, TheProbeFallsBackToXorAndReadsTheIdentity) {
  // A UPS of the XOR check refuses CRC-8 blocks.
  ups_->replies.clear();
  ups_->replies["\x40"] = "";
  ups_->replies[Block("\x08", 1)] = Reply("QXPROT3", 1);
  ups_->replies[Block(std::string(1, '\0'), 1)] = Reply(Bitmap({0, 8, 29, 31}, 0), 1);
  // Texts are 16 bytes, padded with NULs.
  ups_->replies[Block("\x1D", 1)] = Reply(std::string("Line 3000 XL\0\0\0\0", 16), 1);
  ups_->replies[Block("\x1F", 1)] = Reply(std::string("SN77") + std::string(12, '\0'), 1);
  ups_->replies[Query(8)] = "\xC0";
  device::ConnectionInfo info;
  ASSERT_TRUE(V3Probe::Probe(device_, info));
  // Check function 1 is the XOR check the blocks above were built with.
  EXPECT_EQ(info.check_function, 1);
  EXPECT_EQ(info.model_name, "Line 3000 XL");
  EXPECT_EQ(info.serial_number, "SN77");
  EXPECT_EQ(info.valid & device::ConnectionInfo::kFirmwareText, 0u);
  EXPECT_NE(info.valid & device::ConnectionInfo::kCheckFunction, 0u);
  EXPECT_EQ(ups_->Count(Query(8)), 4);  // CRC-8: refused twice on each of two tries

  // A v2e UPS answers nothing a v3 host can take.
  ups_->replies.clear();
  // With every reply gone, the probe must leave the connection info untouched, with no valid flags
  // set.
  device::ConnectionInfo none;
  EXPECT_FALSE(V3Probe::Probe(device_, none));
  EXPECT_EQ(none.valid, 0u);
}

}  // namespace
}  // namespace veltrix::ups::base::serialups
