/*
 * Tests the v3 check functions, the block transport and the responsers against fixed byte
 * sequences. Transport cases run on a testing ExchangeComm fed one canned answer per host write.
 * Each case compares the blocks the host wrote and the payload a Recorder responser saw. The clock
 * and pause are lambdas over a local counter, so pacing is checked without real time passing.
 */
#include "ups/protocol/v3/Transport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ups/protocol/testing/ExchangeComm.h"
#include "ups/protocol/v3/CheckFunction.h"
#include "ups/protocol/v3/NoReplyResponser.h"
#include "ups/protocol/v3/SupportListResponser.h"
#include "ups/protocol/v3/TextResponser.h"
#include "ups/protocol/v3/ValueResponser.h"

namespace veltrix::ups::protocol::v3 {
namespace {

using Bytes = std::string;
// Single-byte acknowledgement and refusal, equal to Transport::kAck and kNak.
const Bytes kAck(1, '\x40');
const Bytes kNak(1, '\xC0');

// CRC-8 of a string's bytes, used to build expected check bytes.
std::uint8_t Crc(const std::string& text) {
  return CheckFunction::Crc8(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

TEST(V3CheckFunctionTest, MatchesThePublishedCheckValues) {
  EXPECT_EQ(Crc("123456789"), 0xBC);  // CRC-8/DVB-S2
  EXPECT_EQ(Crc("abc"), 0x5A);
  // An empty input leaves the initial value 0.
  EXPECT_EQ(Crc(""), 0x00);
  // The bytes 0x41 0x08 are the header and command of the one-byte request 8. Their CRC, 0x9D, is
  // the check byte of query8 below, and their XOR is 0x41 ^ 0x08 = 0x49.
  const std::uint8_t pair[] = {0x41, 0x08};
  EXPECT_EQ(CheckFunction::Xor(pair, 2), 0x49);
  EXPECT_EQ(CheckFunction::Compute(CheckFunction::kXor, pair, 2), 0x49);
  EXPECT_EQ(CheckFunction::Compute(CheckFunction::kCrc8, pair, 2), 0x9D);
}

// A reply block of `payload` under CRC-8, optionally marked last.
Bytes Reply(const Bytes& payload, bool last = true) { return Transport::EncodeReplyBlock(payload, last, CheckFunction::kCrc8); }

// One transport case: the request, the canned answers, the expected result and error, what the
// host must write and the payload the responser must receive.
struct Exchange {
  const char* what;
  Bytes request;
  bool expects_reply;
  std::vector<Bytes> answers;  // one per write of the host
  bool ok;
  int error;
  std::vector<Bytes> written;  // what the host sent, block by block
  Bytes payload;               // the reply the responser saw
};

// Takes every payload; records the last.
class Recorder final : public Responser {
 public:
  // The reply flag makes the exchange a query or a write.
  explicit Recorder(bool reply) : reply_(reply) {}
  bool ExpectsReply() const override { return reply_; }
  bool Parse(const std::string& payload) override {
    payload_ = payload;
    // The payload "reject" makes Parse fail, which drives the kNotAccepted case.
    return payload != "reject";
  }
  Bytes payload_;

 private:
  bool reply_;
};

TEST(V3TransportTest, ExchangesFollowTheBlockRules) {
  // Header 0x41 (last block, length 1), then command 8, then CRC 0x9D.
  const Bytes query8 = "\x41\x08\x9D";
  // A last block with two payload bytes whose check byte has its low bit flipped, so only the
  // check fails.
  const Bytes bad_check = Bytes("\x42\x20\x05", 3) + static_cast<char>(Crc(Bytes("\x42\x20\x05", 3)) ^ 1);
  // Ten bytes need two request blocks: 8 bytes under header 0x0A, then 2 bytes under 0x4A.
  const Bytes long_request = "\xC6\x01\x02\x03\x04\x05\x06\x07\x08\x09";  // a 10-byte write
  const Bytes first_block = Transport::EncodeBlock(long_request, 0, CheckFunction::kCrc8);
  const Bytes second_block = Transport::EncodeBlock(long_request, 8, CheckFunction::kCrc8);
  const Bytes str16 = "Virtual UPS 3000";
  // A trailing empty answer belongs to the host's final kAck, after which nothing is read. In the
  // bad-check-twice and wrong-length cases, the host writes a single kNak, because no refusal
  // follows the second bad block. Reply("x") starts with header 0x41, neither kAck nor kNak, so it
  // is unexpected after a non-last block.
  const Exchange exchanges[] = {
      {"query: acknowledged, then the reply", "\x08", true, {kAck + Reply("QXPROT3"), ""}, true, 0,
       {query8, kAck}, "QXPROT3"},
      {"reply in place of the acknowledgement (last block)", "\x08", true, {Reply("QXPROT3"), ""}, true, 0,
       {query8, kAck}, "QXPROT3"},
      {"a write over two blocks", long_request, false, {kAck, kAck}, true, 0, {first_block, second_block}, ""},
      {"reply data answering a block that is not the last", long_request, false, {Reply("x")}, false,
       Transport::kUnexpectedAnswer, {first_block}, ""},
      {"a block refused once is sent again", "\x08", true, {kNak, kAck + Reply("QXPROT3"), ""}, true, 0,
       {query8, query8, kAck}, "QXPROT3"},
      {"a block refused twice", "\x08", true, {kNak, kNak}, false, Transport::kRefused, {query8, query8}, ""},
      {"a lost acknowledgement", "\x08", true, {""}, false, Transport::kNoAnswer, {query8}, ""},
      {"a reply in two blocks", "\x1D", true, {kAck + Reply(str16.substr(0, 8), false), Reply(str16.substr(8)), ""},
       true, 0, {Transport::EncodeBlock("\x1D", 0, 0), kAck, kAck}, str16},
      {"a bad check byte is refused and the block sent again", "\x20", true, {kAck + bad_check, Reply("\x20\x05"), ""},
       true, 0, {Transport::EncodeBlock("\x20", 0, 0), kNak, kAck}, "\x20\x05"},
      {"a bad check byte twice", "\x20", true, {kAck + bad_check, bad_check}, false, Transport::kBadCheck,
       {Transport::EncodeBlock("\x20", 0, 0), kNak}, ""},
      {"a block longer than its header says", "\x20", true, {kAck + Reply("\x20\x05") + "x", Reply("\x20\x05") + "x"},
       false, Transport::kBadLength, {Transport::EncodeBlock("\x20", 0, 0), kNak}, ""},
      {"a block shorter than its header says", "\x20", true, {kAck + Bytes("\x45\x20", 2), Bytes("\x45\x20", 2)}, false,
       Transport::kBadLength, {Transport::EncodeBlock("\x20", 0, 0), kNak}, ""},
      {"a reply the responser rejects", "\x20", true, {kAck + Reply("reject"), ""}, false, Transport::kNotAccepted,
       {Transport::EncodeBlock("\x20", 0, 0), kAck}, "reject"},
  };
  for (const Exchange& e : exchanges) {
    SCOPED_TRACE(e.what);
    testing::ExchangeComm comm;
    comm.answers.assign(e.answers.begin(), e.answers.end());
    std::uint64_t now = 1000;
    // Each clock read advances time by 10 ms and each pause adds its length, so ReadAnswer's wait
    // and the pacing end without real time passing.
    Transport transport(comm, CheckFunction::kCrc8, [&] { return now += 10; }, [&](int ms) { now += ms; });
    // The constructor sets the 50 ms read time-out.
    EXPECT_EQ(comm.GetReadTimeout(), 50);
    Recorder recorder(e.expects_reply);
    EXPECT_EQ(transport.Transact(e.request, recorder), e.ok);
    EXPECT_EQ(transport.GetError(), e.error);
    EXPECT_EQ(comm.written, e.written);
    EXPECT_EQ(recorder.payload_, e.payload);
  }
}

TEST(V3TransportTest, AReplyBeyondTheLongestOneIsRefused) {
  testing::ExchangeComm comm;
  // The first block's 63 bytes fit; 8 more make 71, beyond kMaxReply of 64, so the second block
  // fails with kBadLength.
  comm.answers.push_back(kAck + Reply(Bytes(63, 'a'), false));
  comm.answers.push_back(Reply(Bytes(8, 'b'), false));
  std::uint64_t now = 1000;
  Transport transport(comm, CheckFunction::kCrc8, [&] { return now += 10; }, [&](int ms) { now += ms; });
  Recorder recorder(true);
  EXPECT_FALSE(transport.Transact("\x20", recorder));
  EXPECT_EQ(transport.GetError(), Transport::kBadLength);
}

TEST(V3TransportTest, AShortWriteFailsAndTheNextExchangeWaitsLonger) {
  testing::ExchangeComm comm;
  std::uint64_t now = 1000;
  std::vector<int> pauses;
  // This clock stands still and only pauses move time, so the recorded pauses are exactly the
  // computed gaps.
  Transport transport(comm, CheckFunction::kXor, [&] { return now; }, [&](int ms) {
    pauses.push_back(ms);
    now += ms;
  });
  NoReplyResponser none;
  comm.answers = {kAck};
  ASSERT_TRUE(transport.Transact("\xC0\x02", none));
  // Under kXor the check byte is the XOR of header 0x42 (last block, length 2) and both request
  // bytes.
  EXPECT_EQ(comm.written.front(), Bytes("\x42\xC0\x02", 3) + static_cast<char>(0x42 ^ 0xC0 ^ 0x02));
  // The limit cuts the write short; the test expects kShortWrite.
  comm.write_limit = 1;
  EXPECT_FALSE(transport.Transact("\xC0\x02", none));
  EXPECT_EQ(transport.GetError(), Transport::kShortWrite);
  comm.write_limit = -1;
  comm.answers = {kAck};
  // With the last success at 1000, the failed call paused 20 ms to 1020, so this call pauses 1000
  // + 250 - 1020 = 230 ms.
  EXPECT_TRUE(transport.Transact("\xC0\x02", none));
  // 20 ms after a success, 250 ms after the last success once one failed.
  EXPECT_EQ(pauses, (std::vector<int>{20, 230}));
}

TEST(V3ResponserTest, RepliesAreCheckedBeforeTheyAreDecoded) {
  struct Case {
    const char* what;
    int command;
    Bytes payload;
    bool ok;
    std::vector<int> values;
  };
  // The test expects two-byte values low byte first: 0x10 0x68 reads 26640, and 0xE6 0x00 reads
  // 230. A wrong echo, a length off by one, or a command with no layout is rejected.
  const Case cases[] = {
      {"capacity and battery mV", 32, Bytes("\x20\x5A\x10\x68", 4), true, {90, 26640}},
      {"wrong echo", 32, Bytes("\x21\x5A\x10\x68", 4), false, {}},
      {"one byte short", 32, Bytes("\x20\x5A\x10", 3), false, {}},
      {"one byte long", 33, Bytes("\x21\x10\x02\x00", 4), false, {}},
      {"input and output V", 35, Bytes("\x23\xE6\x00\xE5\x00", 5), true, {230, 229}},
      {"transfer ranges, no echo", 11, Bytes("\x0A\x14\x1E\x28", 4), true, {10, 20, 30, 40}},
      {"features, no echo", 10, Bytes("\x03", 1), true, {3}},
      {"delay none", 134, Bytes("\x86\xFF\xFF", 3), true, {0xFFFF}},
      {"no layout", 99, Bytes("\x63\x01", 2), false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ValueResponser responser = ValueResponser::ForCommand(c.command);
    EXPECT_EQ(responser.Parse(c.payload), c.ok);
    // Values are checked only for accepted cases; rejected cases list none.
    for (std::size_t i = 0; i < c.values.size(); ++i) EXPECT_EQ(responser.Get(i), c.values[i]);
  }

  SupportListResponser support;
  // Query 1 covers commands 32 to 63: byte 0 bit 0 is command 32, and byte 2 bit 7 is 32 + 16 + 7
  // = 55.
  support.SetQuery(1);
  ASSERT_TRUE(support.Parse(Bytes("\x01\x00\x80\x00", 4)));
  EXPECT_TRUE(support.Supports(32));
  EXPECT_TRUE(support.Supports(32 + 16 + 7));
  EXPECT_FALSE(support.Supports(33));
  // Three bytes are refused before any bit is touched.
  EXPECT_FALSE(support.Parse(Bytes("\x01\x00\x80", 3)));

  TextResponser identify(TextResponser::Kind::kIdentify);
  EXPECT_TRUE(identify.Parse("QXPROT3"));
  EXPECT_FALSE(identify.Parse("QXPROT2"));
  TextResponser model(TextResponser::Kind::kString);
  EXPECT_TRUE(model.Parse(Bytes("Virtual UPS\0\0\0\0\0", 16)));
  EXPECT_EQ(model.GetText(), "Virtual UPS");
  // A control byte rejects the reply, so the earlier text stays.
  EXPECT_FALSE(model.Parse(Bytes("Virtual\x01UPS\0\0\0\0\0", 16)));
  EXPECT_EQ(model.GetText(), "Virtual UPS");
  TextResponser changed(TextResponser::Kind::kChangedNotice);
  // The list ends at the zero byte, so the 0x55 after it is dropped.
  EXPECT_TRUE(changed.Parse(Bytes("\x80\x29\0\x55", 4)));
  EXPECT_EQ(changed.GetText(), "\x80\x29");
  // An empty notice is refused.
  EXPECT_FALSE(changed.Parse(""));
}

}  // namespace
}  // namespace veltrix::ups::protocol::v3
