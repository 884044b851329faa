/*
 * Runs the v3 face against the host's real transport and responsers, once for each check function.
 * FaceComm stands in for the serial port: each write is fed to the face's Receive, and the bytes
 * it returns are what the following reads hand back, so every host transaction exercises blocking,
 * acknowledgement and checking on both sides. The fixture's clock moves only when the transport
 * reads it or waits, so timeouts pass instantly. The tests cover refusal of a host using the other
 * check, identity and support maps, measurements, writes and the changed notice, and recovery from
 * line garbage.
 */
#include "upssim/V3Face.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ups/protocol/v3/CheckFunction.h"
#include "ups/protocol/v3/NoReplyResponser.h"
#include "ups/protocol/v3/SupportListResponser.h"
#include "ups/protocol/v3/TextResponser.h"
#include "ups/protocol/v3/Transport.h"
#include "ups/protocol/v3/ValueResponser.h"
#include "ups/protocol/testing/ExchangeComm.h"

namespace veltrix::upssim {
namespace {

namespace v3 = ups::protocol::v3;
using v3::CheckFunction;

// The host's transport talking to the face in process: every write goes to
// the face, whose answer is what the next read returns.
class FaceComm final : public rs232::Comm {
 public:
  explicit FaceComm(SerialFace& face) : face_(face) {}
  int Write(const char* bytes, int length) override {
    // Assignment replaces any reply bytes the host has not read yet with the answer to this write.
    pending_ = face_.Receive(std::string(bytes, static_cast<std::size_t>(length)));
    return length;
  }
  int Read(char* buffer, int capacity, const std::string&, int) override {
    // Hands back as much of the stored answer as fits and removes it, so a later read gets the
    // rest or nothing.
    const int n = std::min<int>(capacity, static_cast<int>(pending_.size()));
    pending_.copy(buffer, static_cast<std::size_t>(n));
    pending_.erase(0, static_cast<std::size_t>(n));
    return n;
  }
  // The terminator and timeout are ignored; whatever is pending is returned.
  int ReadUntil(char* buffer, int capacity, int, int) override { return Read(buffer, capacity, "", kNone); }
  int GetBaudRate() override { return 2400; }
  bool SetBaudRate(int) override { return true; }
  bool GetLines(int&) override { return false; }
  bool SetLines(int, bool) override { return false; }
  void SetCharGap(int) override {}
  int GetCharGap() override { return 0; }
  void SetReadTimeout(int) override {}
  int GetReadTimeout() override { return 50; }
  void SetUserValue(int) override {}
  int GetUserValue() override { return 0; }
  bool Open() override { return true; }

 private:
  SerialFace& face_;
  std::string pending_;
};

class V3FaceTest : public ::testing::TestWithParam<int> {
 protected:
  std::unique_ptr<v3::Transport> Host(int check) {
    // Each clock read advances 10 ms and each wait adds its length, so the transport's timeouts
    // expire without real time passing.
    return std::make_unique<v3::Transport>(comm_, check, [this] { return now_ += 10; }, [this](int ms) { now_ += ms; });
  }

  UpsModel model_;
  // Members initialise in declaration order, so the model exists before the face binds to it and
  // the face before comm_ does.
  V3Face face_{model_, GetParam()};
  FaceComm comm_{face_};
  std::uint64_t now_ = 1000;
};

TEST_P(V3FaceTest, AnswersAHostOfItsOwnCheckAndRefusesTheOther) {
  v3::TextResponser identify(v3::TextResponser::Kind::kIdentify);
  auto other = Host(1 - GetParam());
  // A host using the other check function fails every block check, so the face refuses and the
  // host reports kRefused.
  EXPECT_FALSE(other->Transact("\x08", identify));
  EXPECT_EQ(other->GetError(), v3::Transport::kRefused);
  auto host = Host(GetParam());
  EXPECT_TRUE(host->Transact("\x08", identify));

  // A 16-byte name comes in two blocks, each acknowledged.
  v3::TextResponser name(v3::TextResponser::Kind::kString);
  ASSERT_TRUE(host->Transact("\x1D", name));
  EXPECT_EQ(name.GetText(), "Ambervale V3 UPS");

  v3::SupportListResponser support;
  support.SetQuery(0);
  // Query 0 covers commands 0 to 31, query 1 commands 32 to 63.
  ASSERT_TRUE(host->Transact(std::string(1, '\0'), support));
  EXPECT_TRUE(support.Supports(9));
  EXPECT_TRUE(support.Supports(29));
  EXPECT_FALSE(support.Supports(12));
  support.SetQuery(1);
  ASSERT_TRUE(host->Transact("\x01", support));
  EXPECT_TRUE(support.Supports(35));
  EXPECT_FALSE(support.Supports(41));
  EXPECT_FALSE(support.Supports(61));

  // An unsupported command is refused.
  auto value = v3::ValueResponser::ForCommand(41);
  // 41 is not in the face's list, so Answer returns none and the request is refused.
  EXPECT_FALSE(host->Transact("\x29", value));
}

TEST_P(V3FaceTest, MeasurementsComeFromTheModelAndWritesChangeIt) {
  auto host = Host(GetParam());
  auto io = v3::ValueResponser::ForCommand(35);
  ASSERT_TRUE(host->Transact("\x23", io));
  EXPECT_EQ(io.Get(0), model_.InputVoltage());
  EXPECT_EQ(io.Get(1), model_.OutputVoltage());
  auto capacity = v3::ValueResponser::ForCommand(32);
  ASSERT_TRUE(host->Transact("\x20", capacity));
  EXPECT_EQ(capacity.Get(0), model_.Capacity());
  EXPECT_EQ(capacity.Get(1), model_.BatteryMillivolts());

  model_.SetMains(false);
  auto status = v3::ValueResponser::ForCommand(34);
  ASSERT_TRUE(host->Transact("\x22", status));
  EXPECT_EQ(status.Get(0) & 0x05, 0x04);  // no utility, discharging

  // Restart when utility returns, output off in 1 minute; then cancelled.
  v3::NoReplyResponser none;
  // 0xC7 with 0 sets a zero-minute restart delay; 0xC6 with 1 sets a one-minute shutdown delay, 60
  // s in the model.
  ASSERT_TRUE(host->Transact(std::string("\xC7\x00\x00", 3), none));
  ASSERT_TRUE(host->Transact(std::string("\xC6\x01\x00", 3), none));
  EXPECT_EQ(model_.ShutdownDelay(), 60);
  auto delay = v3::ValueResponser::ForCommand(134);
  ASSERT_TRUE(host->Transact("\x86", delay));
  EXPECT_EQ(delay.Get(0), 1);
  // 0xFFFF cancels the shutdown countdown; no time has passed, so the output is still on.
  ASSERT_TRUE(host->Transact(std::string("\xC6\xFF\xFF", 3), none));
  EXPECT_EQ(model_.ShutdownDelay(), UpsModel::kNoCountdown);
  EXPECT_TRUE(model_.OutputOn());

  // The changed notice lists the settings changed since it was last asked.
  v3::TextResponser changed(v3::TextResponser::Kind::kChangedNotice);
  ASSERT_TRUE(host->Transact(std::string("\xC3\xA5\x00", 3), none));  // low transfer 165 V
  EXPECT_EQ(model_.LowTransfer(), 165);
  ASSERT_TRUE(host->Transact("\x09", changed));
  // Only the low transfer changed since the face was built, so the notice holds just 131 (0x83);
  // asking again yields the single NUL, read back as empty text.
  EXPECT_EQ(changed.GetText(), "\x83");
  ASSERT_TRUE(host->Transact("\x09", changed));
  EXPECT_EQ(changed.GetText(), "");
  // A value the model refuses is refused.
  EXPECT_FALSE(host->Transact(std::string("\xC3\x10\x00", 3), none));
}

TEST_P(V3FaceTest, GarbageOnTheLineIsRefusedAndForgotten) {
  // A v2e host's probe: the face refuses what never forms a good block.
  const std::string answer = face_.Receive("\rP4\r\r\r\r\r\r\r");
  EXPECT_NE(answer.find('\xC0'), std::string::npos);
  EXPECT_EQ(answer.find('#'), std::string::npos);
  // Reset clears any partial block or request the garbage left, so the next transaction starts
  // clean.
  face_.Reset();
  v3::TextResponser identify(v3::TextResponser::Kind::kIdentify);
  EXPECT_TRUE(Host(GetParam())->Transact("\x08", identify));
}

// Each test runs with the CRC-8 and the XOR check, named crc8 and xor.
INSTANTIATE_TEST_SUITE_P(Checks, V3FaceTest, ::testing::Values(CheckFunction::kCrc8, CheckFunction::kXor),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return info.param == CheckFunction::kCrc8 ? std::string("crc8") : std::string("xor");
                         });

}  // namespace
}  // namespace veltrix::upssim
