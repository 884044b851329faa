/*
 * Round-trips LastEvent through lastevent.xml in a temporary folder. It checks the exact text
 * written, the 32-bit truncation of the time, and which read values are kept or rejected.
 */
#include "settings/LastEvent.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "settings/testing/TestFolder.h"

namespace veltrix::kelvo::daemon {
namespace {

class LastEventTest : public ::testing::Test {
 protected:
  TestFolder folder_;
};

TEST_F(LastEventTest, MissingFileFailsAndLeavesNoEvent) {
  LastEvent last;
  EXPECT_FALSE(last.Load(folder_.Path()));
  EXPECT_EQ(last.time, 0);
  EXPECT_EQ(last.event, 0);
}

// The last case has a time above 2^32 and is written, and read back, as its low 32 bits.
TEST_F(LastEventTest, TimeIsWrittenAsItsLow32BitsUnsigned) {
  struct Case {
    std::int64_t time;
    int event;
    const char* file;
    std::int64_t loaded_time;
  };
  const Case kCases[] = {
      {0, 0, "<last_event><time>0</time><event>0</event></last_event>", 0},
      {1710545400, 1, "<last_event><time>1710545400</time><event>1</event></last_event>", 1710545400},
      {4294967295, 6, "<last_event><time>4294967295</time><event>6</event></last_event>", 4294967295},
      {0x100000000 + 1710545400, 2, "<last_event><time>1710545400</time><event>2</event></last_event>", 1710545400},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.file);
    LastEvent last;
    last.time = c.time;
    last.event = c.event;
    ASSERT_TRUE(last.Save(folder_.Path()));
    EXPECT_EQ(folder_.Read(LastEvent::kFileName), c.file);
    LastEvent loaded;
    // Starting from -1 shows that Load really sets both fields.
    loaded.time = -1;
    loaded.event = -1;
    ASSERT_TRUE(loaded.Load(folder_.Path()));
    EXPECT_EQ(loaded.time, c.loaded_time);
    EXPECT_EQ(loaded.event, c.event);
  }
}

TEST_F(LastEventTest, AFieldThatIsMissingOrDoesNotParseStays) {
  // The first file has an event that does not parse. The second has another root, so nothing is
  // read, yet Load still returns true because the file parses.
  const char* const kFiles[] = {
      "<last_event><event>blackout</event></last_event>",
      "<lastevent><time>5</time><event>1</event></lastevent>",  // another root
  };
  for (const char* text : kFiles) {
    SCOPED_TRACE(text);
    folder_.Write(LastEvent::kFileName, text);
    LastEvent last;
    last.time = 42;
    last.event = 3;
    EXPECT_TRUE(last.Load(folder_.Path()));
    EXPECT_EQ(last.time, 42);
    EXPECT_EQ(last.event, 3);
  }
}

// The time is rejected outside 0..4294967295, and the event outside 0, 1, 2, 3 and 6. Each is
// rejected on its own, so a bad event next to a good time changes only the time.
TEST_F(LastEventTest, ATimeOrEventTheFileCannotHoldKeepsTheValueFromBefore) {
  struct Case {
    const char* time;
    const char* event;
    std::int64_t loaded_time;
    int loaded_event;
  } cases[] = {
      {"-1", "4", 1700000000, 2},         {"4294967296", "5", 1700000000, 2},
      {"4294967295", "6", 4294967295, 6}, {"0", "0", 0, 0},
      {"1", "-2147483648", 1, 2},         {"2", "7", 2, 2},
      {"3", "1", 3, 1},                   {"4", "3", 4, 3},
  };
  for (const Case& c : cases) {
    folder_.Write(LastEvent::kFileName, std::string("<last_event><time>") + c.time + "</time><event>" + c.event +
                                            "</event></last_event>");
    LastEvent last;
    last.time = 1700000000;
    last.event = 2;
    ASSERT_TRUE(last.Load(folder_.Path()));
    EXPECT_EQ(last.time, c.loaded_time) << c.time;
    EXPECT_EQ(last.event, c.loaded_event) << c.event;
  }
}

}  // namespace
}  // namespace veltrix::kelvo::daemon
