/*
 * Tests SelfTestRecord against files in a temporary folder: a missing file, the exact text Save
 * writes and its round trip through Load, and values Load must refuse. The tests seed the record's
 * fields before loading, so that what Load leaves untouched can be told apart from what it read.
 */
#include "settings/SelfTestRecord.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "settings/testing/TestFolder.h"

namespace veltrix::kelvo::daemon {
namespace {

class SelfTestRecordTest : public ::testing::Test {
 protected:
  TestFolder folder_;
};

// With no file, Load fails and the defaults stay: time 0, result kNever.
TEST_F(SelfTestRecordTest, MissingFileFailsAndLeavesNoTestNever) {
  SelfTestRecord record;
  EXPECT_FALSE(record.Load(folder_.Path()));
  EXPECT_EQ(record.time, 0);
  EXPECT_EQ(record.result, SelfTestRecord::kNever);
}

TEST_F(SelfTestRecordTest, TimeIsWrittenAsItsLow32BitsUnsigned) {
  struct Case {
    std::int64_t time;
    int result;
    const char* file;
    std::int64_t loaded_time;
  };
  // The last case sets bit 32, so only 5 is written and only 5 comes back.
  const Case kCases[] = {
      {0, SelfTestRecord::kNever, "<selftest><time>0</time><result>6</result></selftest>", 0},
      {1710545400, SelfTestRecord::kSuccess, "<selftest><time>1710545400</time><result>1</result></selftest>",
       1710545400},
      // After 2038 the time no longer fits 31 bits but still fits 32.
      {3000000000, SelfTestRecord::kFailure, "<selftest><time>3000000000</time><result>3</result></selftest>",
       3000000000},
      {0x100000005, SelfTestRecord::kAbort, "<selftest><time>5</time><result>4</result></selftest>", 5},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.file);
    SelfTestRecord record;
    record.time = c.time;
    record.result = c.result;
    ASSERT_TRUE(record.Save(folder_.Path()));
    EXPECT_EQ(folder_.Read(SelfTestRecord::kFileName), c.file);
    SelfTestRecord loaded;
    // Values that no case expects, so a field that Load failed to set would show.
    loaded.time = -1;
    loaded.result = -1;
    ASSERT_TRUE(loaded.Load(folder_.Path()));
    EXPECT_EQ(loaded.time, c.loaded_time);
    EXPECT_EQ(loaded.result, c.result);
  }
}

TEST_F(SelfTestRecordTest, AFieldThatIsMissingOrDoesNotParseStays) {
  // The time does not parse as a number and there is no result element, so both seeded fields must
  // survive.
  folder_.Write(SelfTestRecord::kFileName, "<selftest><time>yesterday</time><other>1</other></selftest>");
  SelfTestRecord record;
  record.time = 77;
  record.result = SelfTestRecord::kWarning;
  EXPECT_TRUE(record.Load(folder_.Path()));
  EXPECT_EQ(record.time, 77);
  EXPECT_EQ(record.result, SelfTestRecord::kWarning);
}

// Each case gives time and result text and what must remain after seeding 1700000000 and kFailure:
// -1 and 2^32 revert the time; 0, 5 and the int extremes revert the result; 4294967295 and 6 are
// kept.
TEST_F(SelfTestRecordTest, ATimeOrResultTheFileCannotHoldKeepsTheValueFromBefore) {
  struct Case {
    const char* time;
    const char* result;
    std::int64_t loaded_time;
    int loaded_result;
  } cases[] = {
      {"-1", "0", 1700000000, 3},          {"4294967296", "5", 1700000000, 3},
      {"4294967295", "4", 4294967295, 4}, {"0", "6", 0, 6},
      {"1", "-2147483648", 1, 3},         {"2", "2147483647", 2, 3},
  };
  for (const Case& c : cases) {
    folder_.Write(SelfTestRecord::kFileName, std::string("<selftest><time>") + c.time + "</time><result>" + c.result +
                                                 "</result></selftest>");
    SelfTestRecord record;
    record.time = 1700000000;
    record.result = SelfTestRecord::kFailure;
    ASSERT_TRUE(record.Load(folder_.Path()));
    EXPECT_EQ(record.time, c.loaded_time) << c.time;
    EXPECT_EQ(record.result, c.loaded_result) << c.result;
  }
}

}  // namespace
}  // namespace veltrix::kelvo::daemon
