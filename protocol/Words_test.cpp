/*
 * Checks that each closed set of Words.h maps its values to distinct words and back, and that
 * Parse matches words exactly.
 */
#include "protocol/Words.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace veltrix::kelvo::protocol {
namespace {

// Every value of a set has a word of its own that reads back as the value.
template <typename Set>
void ExpectRoundTrip() {
  std::set<std::string> seen;
  for (std::size_t at = 0; at < WordsOf<Set>::kWords.size(); ++at) {
    const auto value = static_cast<Set>(at);
    const std::string word = Word(value);
    EXPECT_FALSE(word.empty());
    // Duplicates are checked within one set only, since seen is fresh for each call; separate sets
    // may share a word, as AlarmType and OnOff both use "on".
    EXPECT_TRUE(seen.insert(word).second) << "twice: " << word;
    EXPECT_EQ(Parse<Set>(word), value) << word;
  }
  EXPECT_EQ(Parse<Set>(""), std::nullopt);
  // The index one past the last word, e.g. 7 for Weekday, must give "".
  EXPECT_STREQ(Word(static_cast<Set>(WordsOf<Set>::kWords.size())), "");
}

TEST(WordsTest, EverySetReadsBackItsOwnWords) {
  ExpectRoundTrip<VoltageCondition>();
  ExpectRoundTrip<PowerSupplied>();
  ExpectRoundTrip<BatterySituation>();
  ExpectRoundTrip<ShutdownState>();
  ExpectRoundTrip<ShutdownReason>();
  ExpectRoundTrip<ShutdownMethod>();
  ExpectRoundTrip<AlarmType>();
  ExpectRoundTrip<RuntimeMethod>();
  ExpectRoundTrip<Sensitivity>();
  ExpectRoundTrip<Weekday>();
  ExpectRoundTrip<YesNo>();
  ExpectRoundTrip<OnOff>();
  ExpectRoundTrip<MuteUiState>();
}

TEST(WordsTest, WordsAreExactAndLowerCase) {
  EXPECT_EQ(Parse<VoltageCondition>("input_freq_fail"), VoltageCondition::kInputFrequencyFail);
  // Matching is case-sensitive and does not trim, so "Normal" and a trailing space both fail.
  EXPECT_EQ(Parse<VoltageCondition>("Normal"), std::nullopt);
  EXPECT_EQ(Parse<ShutdownReason>("comm_lost "), std::nullopt);
  EXPECT_STREQ(Word(Weekday::kSaturday), "saturday");
  EXPECT_STREQ(YesNoWord(false), "no");
}

}  // namespace
}  // namespace veltrix::kelvo::protocol
