/*
 * Exercises the v2e responsers and a v2e Request over a scripted port. It covers a table of good
 * and bad replies with the result and error code each must give, and the thousand-scaled fields
 * and flags of the status reply. It also checks how dropped or failed replies leave earlier
 * values, the items of identity and range replies, and whole exchanges with short writes, long
 * replies and silence.
 */
#include "ups/protocol/v2e/Responser.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "ups/protocol/testing/ScriptedComm.h"
#include "ups/protocol/v2e/Request.h"
#include "ups/protocol/v2e/StatusResponser.h"

namespace veltrix::ups::protocol::v2e {
namespace {

// Frames a payload as the UPS sends it: '#', the payload, then CR.
std::string Reply(const std::string& payload) { return "#" + payload + "\r"; }

struct ParseCase {
  const char* what;
  std::function<std::unique_ptr<Responser>()> make;
  std::string reply;
  bool ok;
  int error;
};

// Each case builds a fresh responser through this factory, so no case sees values left by an
// earlier one.
template <typename T>
std::function<std::unique_ptr<Responser>()> Make() {
  return [] { return std::make_unique<T>(); };
}

// Good, short, long, garbled and out-of-range replies of every kind: a reply
// is accepted only when it is whole and sensible.
TEST(V2eResponserTest, AcceptsGoodRepliesAndRejectsTheRest) {
  // Two flag bytes, both with bit 7 set.
  const std::string flags = std::string("\xC1\x80", 2);
  // The 191 'x' after '#' make a 192-byte reply without CR. Fourteen digits exceed the nine
  // ReadInteger allows. "140+4" has no '*' and gets Parse's fallback kNotANumber. "1+1*100000"
  // fails on its count, and "100+999999994*5" on its clamped values. "-0.9" fails in an item
  // PowerResponser discards anyway. "I9999O230" and "B250" still parse with no error.
  const ParseCase cases[] = {
      {"empty", Make<StringResponser>(), "", false, kEmptyReply},
      {"no hash", Make<StringResponser>(), "abc\r", false, kBadFraming},
      {"no CR", Make<StringResponser>(), "#abc", false, kBadFraming},
      {"too short", Make<StringResponser>(), "#\r", false, kBadFraming},
      {"cut at the buffer", Make<StringResponser>(), "#" + std::string(191, 'x'), false, kBadFraming},
      {"text", Make<StringResponser>(), Reply("2.0"), true, 0},
      {"integer", Make<IntegerResponser>(), Reply("42"), true, 0},
      {"integer with tail", Make<IntegerResponser>(), Reply("42x"), false, kAfterNumber},
      {"not a number", Make<IntegerResponser>(), Reply("x"), false, kNotANumber},
      {"huge integer", Make<IntegerResponser>(), Reply("99999999999999"), false, kNotANumber},
      {"C answered -3", Make<NegativeErrorCodeResponser>(), Reply("-3"), true, 3},
      {"C answered 0", Make<NegativeErrorCodeResponser>(), Reply("0"), true, 0},
      {"C answered 1", Make<NegativeErrorCodeResponser>(), Reply("1"), false, kPositiveInteger},
      {"sensitivity", Make<VoltageSensitivityResponser>(), Reply("2"), true, 0},
      {"sensitivity 7", Make<VoltageSensitivityResponser>(), Reply("7"), false, kOutOfRange},
      {"P1", Make<SourceResponser>(), Reply("230,280,170,20"), true, 0},
      {"P1 short", Make<SourceResponser>(), Reply("230,280,170"), false, kTooFewItems},
      {"P1 garbled", Make<SourceResponser>(), Reply("230,2?0,170,20"), false, kAfterNumber},
      {"P1 threshold 150%", Make<SourceResponser>(), Reply("230,280,170,150"), false, kOutOfRange},
      {"P1 UPS error", Make<SourceResponser>(), Reply("-5"), false, 5},
      {"P2", Make<PowerResponser>(), Reply("1,900,230,50,0.9"), true, 0},
      {"P2 four items", Make<PowerResponser>(), Reply("1,900,230,50"), false, kTooFewItems},
      {"P2 bad decimal", Make<PowerResponser>(), Reply("1,900,230,50,-0.9"), false, kNegativeDecimal},
      {"P3", Make<RattingBatteryResponser>(), Reply("24.0,2,9,0"), true, 0},
      {"P3 huge", Make<RattingBatteryResponser>(), Reply("24.0,2,900000,0"), false, kOutOfRange},
      {"P4", Make<IdentityResponser>(), Reply("Model X,1.600,SN1,,U1,L1"), true, 0},
      {"P4 short", Make<IdentityResponser>(), Reply("Model X,1.600"), false, kTooFewItems},
      {"P7", Make<RangeResponser>(), Reply("140+4*5,170"), true, 0},
      {"P7 no count", Make<RangeResponser>(), Reply("140+4"), false, kNotANumber},
      {"P7 endless", Make<RangeResponser>(), Reply("1+1*100000"), false, kOutOfRange},
      {"P7 step past every int", Make<RangeResponser>(), Reply("100+999999994*5"), false, kOutOfRange},
      {"P9", Make<FlagResponser>(), Reply(flags), true, 0},
      {"P9 without bit 7", Make<FlagResponser>(), Reply("\xC1\x05"), false, kFlagWithoutBit7},
      {"P9 UPS error", Make<FlagResponser>(), Reply("-2"), false, 2},
      {"D", Make<StatusResponser>(), Reply("I230.0O229.5B100L17V27.1"), true, 0},
      {"D nothing", Make<StatusResponser>(), Reply("xyz"), false, kNoStatusField},
      {"D empty value", Make<StatusResponser>(), Reply("I"), false, kNotANumber},
      {"D 2 decimal points", Make<StatusResponser>(), Reply("I2.3.0"), false, kAfterDecimal},
      {"D input 9999 V", Make<StatusResponser>(), Reply("I9999O230"), true, 0},
      {"D capacity 250 alone", Make<StatusResponser>(), Reply("B250"), true, 0},
      {"D huge number", Make<StatusResponser>(), Reply("I99999999999"), false, kNotANumber},
      {"D empty flag group", Make<StatusResponser>(), Reply("I230S"), false, kEmptyFlagGroup},
      {"D flags", Make<StatusResponser>(), Reply("I230S\xC0\x80"), true, 0},
  };
  // Each case checks the return value, IsFailed and the error code; NegativeErrorCodeResponser
  // sets that code even on success.
  for (const ParseCase& c : cases) {
    auto responser = c.make();
    EXPECT_EQ(responser->Parse(c.reply), c.ok) << c.what;
    EXPECT_EQ(responser->IsFailed(), !c.ok) << c.what;
    EXPECT_EQ(responser->GetErrorCode(), c.error) << c.what;
  }
}

// Fields are kept times 1000, and the five fields of this reply give a presence mask of 0x1F.
TEST(V2eResponserTest, StatusKeepsMeasurementsTimesAThousand) {
  StatusResponser status;
  ASSERT_TRUE(status.Parse(Reply("I230.0O229.5B100L17V27.1")));
  EXPECT_EQ(status.GetInput(), 230000);
  EXPECT_EQ(status.GetOutput(), 229500);
  EXPECT_EQ(status.GetCapacity(), 100000);
  EXPECT_EQ(status.GetLoad(), 17000);
  EXPECT_EQ(status.GetBatteryVoltage(), 27100);
  EXPECT_EQ(status.GetPresence(), 0x1Fu);

  // R is minutes; the next good reply replaces the presence bits, a bad one
  // leaves everything as it was.
  ASSERT_TRUE(status.Parse(Reply("R12.5P25P1.2P0S\xC0\x80\x80\x80\x90")));
  EXPECT_EQ(status.GetRuntime(), 750000);
  EXPECT_FALSE(status.Has(StatusResponser::kInput));
  EXPECT_EQ(status.GetInput(), 230000);
  EXPECT_TRUE(status.UtilityFailure());
  EXPECT_TRUE(status.AlarmMuted());
  // The changed parameters come back as 25000 for P25 and 1002 for P1.2; P0 adds none.
  EXPECT_EQ(status.ChangedParameters(), (std::set<int>{25000, 1002}));
  // A number of eleven digits fails the whole reply, and the flags and runtime of the last good
  // reply stay.
  EXPECT_FALSE(status.Parse(Reply("I99999999999")));
  EXPECT_TRUE(status.UtilityFailure());
  EXPECT_EQ(status.GetRuntime(), 750000);
}

// A field outside what the UPS can report clears its presence bit and keeps the last good value,
// while the other fields of the same reply are still taken.
TEST(V2eResponserTest, AnImplausibleMeasurementIsDroppedAndTheRestOfTheReplyKept) {
  StatusResponser status;
  ASSERT_TRUE(status.Parse(Reply("I230O230B90L20V27")));
  struct Case {
    const char* field;
    int bit;
    // A pointer to the getter lets one loop check each dropped field.
    std::int64_t (StatusResponser::*get)() const;
    std::int64_t kept;  // the value of the good reply before
  };
  // A charging UPS at 101 % beside a load of 300 %, and voltages of 600 V.
  ASSERT_TRUE(status.Parse(Reply("I600O229B101L300V600S\x80")));
  const Case dropped[] = {
      {"input", StatusResponser::kInput, &StatusResponser::GetInput, 230000},
      {"load", StatusResponser::kLoad, &StatusResponser::GetLoad, 20000},
      {"battery voltage", StatusResponser::kBatteryVoltage, &StatusResponser::GetBatteryVoltage, 27000},
  };
  for (const Case& c : dropped) {
    EXPECT_FALSE(status.Has(c.bit)) << c.field;
    EXPECT_EQ((status.*c.get)(), c.kept) << c.field;
  }
  EXPECT_TRUE(status.Has(StatusResponser::kOutput));
  EXPECT_EQ(status.GetOutput(), 229000);
  EXPECT_TRUE(status.Has(StatusResponser::kCapacity));
  EXPECT_EQ(status.GetCapacity(), 101000);
  // With 0x80 as its only flag byte, this reply reports no utility failure.
  EXPECT_FALSE(status.UtilityFailure());

  // A capacity of 200 % is dropped even as the only field, yet the reply parses and the earlier
  // 101 % stays.
  ASSERT_TRUE(status.Parse(Reply("B200")));
  EXPECT_FALSE(status.Has(StatusResponser::kCapacity));
  EXPECT_EQ(status.GetCapacity(), 101000);
}

TEST(V2eResponserTest, ConditionFlagsDecodeRegulationAndTheOneReplyAlarm) {
  StatusResponser status;
  ASSERT_TRUE(status.Parse(Reply("S\x80\xE2")));  // byte 1: bits 6, 5 (buck) and 1
  // In byte 1, 0xE2 gives Regulation -1 with FrequencyFail set, and 0xA0 gives 1.
  EXPECT_EQ(status.Regulation(), -1);
  EXPECT_TRUE(status.FrequencyFail());
  EXPECT_TRUE(status.Has(StatusResponser::kFrequencyFail));
  ASSERT_TRUE(status.Parse(Reply("S\x80\xA0")));
  EXPECT_EQ(status.Regulation(), 1);

  // The alarm flag without failure or test: one reply, then no more.
  ASSERT_TRUE(status.Parse(Reply("S\x90")));
  EXPECT_TRUE(status.Alarm());
  ASSERT_TRUE(status.Parse(Reply("S\x90")));
  // The same alarm-only reply a second time no longer reports the alarm and clears its presence
  // bit.
  EXPECT_FALSE(status.Alarm());
  EXPECT_FALSE(status.Has(StatusResponser::kAlarm));
  ASSERT_TRUE(status.Parse(Reply("S\xD0")));  // with utility failure it counts
  EXPECT_TRUE(status.Alarm());
}

TEST(V2eResponserTest, IdentityAndRangesReadTheirItems) {
  IdentityResponser identity;
  ASSERT_TRUE(identity.Parse(Reply("Model X,1.600,SN1,,U1,L1")));
  EXPECT_EQ(identity.GetModelName(), "Model X");
  EXPECT_EQ(identity.GetSerialNumber(), "SN1");
  EXPECT_EQ(identity.GetText(4), "U1");
  // The fourth item is empty, so its present bit is clear.
  EXPECT_FALSE(identity.IsPresent(3));
  // "1.600" has the d.ddd form and packs to bytes 1, 6, 0, 0.
  EXPECT_EQ(identity.GetPackedVersion(), 0x01060000u);
  EXPECT_EQ(IdentityResponser::PackVersion("2.10.3"), 0x020A0300u);

  IdentityResponser unnamed;
  // An empty model falls back to the default name.
  ASSERT_TRUE(unnamed.Parse(Reply(",1.0,,")));
  EXPECT_EQ(unnamed.GetModelName(), "Battery Backup");

  RangeResponser range;
  ASSERT_TRUE(range.Parse(Reply("140 + 4 * 5")));
  EXPECT_EQ(range.GetValues(), (std::vector<int>{140, 144, 148, 152, 156, 160}));
  // A '-' operator counts down, and a plain value may follow the range.
  ASSERT_TRUE(range.Parse(Reply("290-5*2,20")));
  EXPECT_EQ(range.GetValues(), (std::vector<int>{290, 285, 280, 20}));
}

TEST(V2eRequestTest, AnExchangeFailsOnAShortWriteAndCutsALongReply) {
  testing::ScriptedComm comm;
  // comm lives on the stack, so the shared_ptr gets a no-op deleter.
  protocol::Request base(std::shared_ptr<rs232::Comm>(&comm, [](rs232::Comm*) {}));
  Request request(base);

  comm.replies["P19"] = Reply("2");
  IntegerResponser version;
  EXPECT_TRUE(request.Transact(Requester::ProtocolVersion(), version));
  EXPECT_EQ(version.GetValue(), 2);

  comm.replies["P19"] = "#" + std::string(300, '7') + "\r";
  EXPECT_FALSE(request.Transact(Requester::ProtocolVersion(), version));
  EXPECT_EQ(version.GetErrorCode(), kBadFraming);  // cut at 192 bytes: no CR
  // The failed exchange leaves the value 2 read before.
  EXPECT_EQ(version.GetValue(), 2);

  // With writes limited to 2 bytes, the 4-byte "P19\r" is cut short, so the exchange fails even
  // with a good reply scripted.
  comm.write_limit = 2;
  comm.replies["P19"] = Reply("2");
  EXPECT_FALSE(request.Transact(Requester::ProtocolVersion(), version));

  // The UPS's own error code in answer to a setting is an answer.
  comm.write_limit = -1;
  comm.replies["C4:20"] = Reply("-3");
  NegativeErrorCodeResponser answer;
  EXPECT_TRUE(request.Transact(Requester::SetupBatteryThreshold(20), answer));
  // The error code holds the UPS's 3 rather than a parse error.
  EXPECT_EQ(answer.GetErrorCode(), 3);
  // Silence is no answer, but the sync line needs none.
  EXPECT_FALSE(request.Transact(Requester::Status(), answer));
  EXPECT_EQ(answer.GetErrorCode(), kEmptyReply);
  // Sync succeeds even though no reply is scripted for the empty line.
  EXPECT_TRUE(request.Sync());
}

}  // namespace
}  // namespace veltrix::ups::protocol::v2e
