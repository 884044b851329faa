/*
 * Tests V2eModelRules through its static calls. Lookup turns a model name and firmware text into
 * quirk flags, and ReadBuildDate reads the date suffix of a firmware text. ParseFlags and
 * FlagNames convert between flag words and bits, and Configure adds settings rules to the built-in
 * table. Configure keeps state that all tests share, so the fixture clears it after each test.
 * Most cases run from tables, and each row is traced by its input so a failure names the row.
 */
#include "ups/serialups/V2eModelRules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace veltrix::ups::base::serialups {
namespace {

using R = V2eModelRules;

class V2eModelRulesTest : public ::testing::Test {
 protected:
  // Configure with an empty list drops the settings rules, so one test's rules cannot leak into
  // the next; the last test shows the built-in rules survive it.
  void TearDown() override { R::Configure({}); }
};

TEST_F(V2eModelRulesTest, EachBuiltInRuleHoldsUpToItsFirmwareAndNoFurther) {
  struct Case {
    const char* model;
    const char* firmware;
    std::uint32_t flags;
  };
  const Case cases[] = {
      {"Ambervale Line 650", "1.200", R::kSettleAfterWrite | R::kCancelWithC},
      {"Ambervale Line 1000", "1.199", R::kSettleAfterWrite | R::kCancelWithC},
      {"Ambervale Line 1000", "1.201", 0},
      {"Ambervale Line 1500", "1.350", R::kCancelWithC},
      {"Ambervale Line 1500", "1.351", 0},
      {"Ambervale Tower 2000", "2.100", R::kNoFeature14},
      {"Ambervale Tower 3000", "0.900", R::kNoFeature14},
      {"Ambervale Tower 3000", "2.101", 0},
      {"Ambervale Line 650 E", "1.600", R::kDebounceUtility},
      {"Ambervale Line 850 E", "1.050", R::kDebounceUtility},
      {"Ambervale Line 850 E", "1.601", 0},
      {"Ambervale Line 850 E", "2.000", 0},
      // Blanks around the reported texts do not matter; other names do.
      {"  Ambervale Line 650  ", " 1.100 ", R::kSettleAfterWrite | R::kCancelWithC},
      {"Ambervale Line 65", "1.100", 0},
      {"ambervale line 650", "1.100", 0},
      {"Serial 900", "0.100", 0},
      // A version with its build date: only the version part is compared.
      {"Ambervale Line 1500", "1.350-14001", R::kCancelWithC},
      {"Ambervale Line 1500", "1.351-14001", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.model) + " " + c.firmware);
    EXPECT_EQ(R::Lookup(c.model, c.firmware), c.flags);
  }
}

// The suffix is a dash and five digits: the year after 2000, then the day of the year. 12060 is
// day 60 of 2012, which is 29 February because 2012 is a leap year. Day 0, a day past the year's
// end, a short suffix, another sign, or a non-digit anywhere, version part included, all fail.
TEST_F(V2eModelRulesTest, BuildDatesAreReadFromTheElevenCharacterFormOnly) {
  struct Case {
    const char* firmware;
    bool valid;
    int year, month, day;
  };
  const Case cases[] = {
      {"1.600-12001", true, 2012, 1, 1},
      {"1.600-12060", true, 2012, 2, 29},  // a leap year
      {"1.600-13060", true, 2013, 3, 1},
      {"1.600-12092", true, 2012, 4, 1},
      {"1.600-12366", true, 2012, 12, 31},
      {"1.600-13366", false, 0, 0, 0},  // 2013 has 365 days
      {"1.600-12000", false, 0, 0, 0},
      {"1.600-99365", true, 2099, 12, 31},
      {"1.600", false, 0, 0, 0},
      {"1.600-1209", false, 0, 0, 0},
      {"1.600+12092", false, 0, 0, 0},
      {"1.6x0-12092", false, 0, 0, 0},
      {"1.600-12o92", false, 0, 0, 0},
      {"11.60-12092", false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.firmware);
    int year = 0, month = 0, day = 0;
    // ASSERT stops the row on a mismatch, so the outputs are checked only when the parse result is
    // as expected.
    ASSERT_EQ(R::ReadBuildDate(c.firmware, year, month, day), c.valid);
    if (!c.valid) continue;
    EXPECT_EQ(year, c.year);
    EXPECT_EQ(month, c.month);
    EXPECT_EQ(day, c.day);
  }
}

// The date rule ignores the model. Day 91 of 2012 still gets the flag and day 92 does not. 12400
// is no real day, so ReadBuildDate fails and no date rule applies.
TEST_F(V2eModelRulesTest, FirmwareBuiltBeforeApril2012LacksFeature14WhateverTheModel) {
  EXPECT_EQ(R::Lookup("Serial 900", "1.600-12091"), R::kNoFeature14);  // 31 March 2012
  EXPECT_EQ(R::Lookup("Serial 900", "1.600-11365"), R::kNoFeature14);
  EXPECT_EQ(R::Lookup("Serial 900", "1.600-12092"), 0u);  // 1 April 2012
  EXPECT_EQ(R::Lookup("Serial 900", "1.600-13001"), 0u);
  EXPECT_EQ(R::Lookup("Serial 900", "1.600-12400"), 0u);  // no date: no rule
}

TEST_F(V2eModelRulesTest, RulesFromTheSettingsAddToTheBuiltInOnes) {
  std::vector<std::string> unknown;
  // Words are split on blanks of any length. Unknown words are returned rather than rejected,
  // while the known ones still set their bits.
  EXPECT_EQ(R::ParseFlags(" cancel_with_c  debounce_utility bogus", &unknown), R::kCancelWithC | R::kDebounceUtility);
  EXPECT_EQ(unknown, (std::vector<std::string>{"bogus"}));
  // The names come out in a fixed bit order, not in the order the bits were OR-ed.
  EXPECT_EQ(R::FlagNames(R::kDebounceUtility | R::kSettleAfterWrite), "settle_after_write debounce_utility");

  // An empty version makes a rule hold for every firmware. One rule may list several models.
  R::Configure({{{"Serial 900", "Serial 1200"}, "", R::kSettleAfterWrite},
                {{"Ambervale Line 1500"}, "1.400", R::kNoFeature14},
                {{"Serial 1200"}, "2.5", R::kDebounceUtility}});
  EXPECT_EQ(R::Lookup("Serial 900", "9.999"), R::kSettleAfterWrite);  // no version: every firmware
  EXPECT_EQ(R::Lookup("Ambervale Line 1500", "1.300"), R::kCancelWithC | R::kNoFeature14);
  EXPECT_EQ(R::Lookup("Ambervale Line 1500", "1.380"), R::kNoFeature14);
  // Debouncing compares major x 1000 + minor: 2.5 is 2005, so 2.10 (2010) is newer.
  EXPECT_EQ(R::Lookup("Serial 1200", "2.4"), R::kSettleAfterWrite | R::kDebounceUtility);
  EXPECT_EQ(R::Lookup("Serial 1200", "2.10"), R::kSettleAfterWrite);

  R::Configure({});
  EXPECT_EQ(R::Lookup("Serial 900", "9.999"), 0u);
}

}  // namespace
}  // namespace veltrix::ups::base::serialups
