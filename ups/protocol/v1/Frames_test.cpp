/*
 * Checks the v1 frames against hand-built byte strings: command encoding with its count arithmetic
 * and caps, identity parsing including coded names and refused frames, status checking by flipping
 * single bytes, and the watt ratings derived from model names.
 */
#include "ups/protocol/v1/Frames.h"

#include <gtest/gtest.h>

namespace veltrix::ups::protocol::v1 {
namespace {

// Builds a string from byte values so that non-printing bytes can be written as numbers.
std::string Bytes(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s.push_back(static_cast<char>(b));
  return s;
}

TEST(V1FramesTest, CommandsCarryTheirCountsMostSignificantFirst) {
  struct Case {
    std::string got, expected;
  };
  // Counts are seconds divided by 0.131, truncated: 30 s gives 229, 60 s gives 458 = 0x01CA, and
  // 40 s would give 305, but a self-test byte stops at 255.
  const Case cases[] = {
      {Frames::Selftest(6), Bytes({'T', 45, '\r'})},
      {Frames::Selftest(30), Bytes({'T', 229, '\r'})},
      {Frames::Selftest(40), Bytes({'T', 255, '\r'})},
      {Frames::Selftest(-1), "CT\r"},
      {Frames::TurnOffOn(60, -1), Bytes({'S', 0x01, 0xCA, 'W', '\r'})},
      {Frames::TurnOffOn(0, 0), Bytes({'S', 0, 0, 'R', 0, 0, 0, '\r'})},
      {Frames::TurnOffOn(-1, 0), "CS\r"},
      // 60 s off (458), back 120 s later: 180 s is 1374 = 0x00055E.
      {Frames::TurnOffOn(60, 120), Bytes({'S', 0x01, 0xCA, 'R', 0x00, 0x05, 0x5E, '\r'})},
      // Capped: 8585 s is 65534 counts.
      {Frames::TurnOffOn(100000, -1), Bytes({'S', 0xFF, 0xFE, 'W', '\r'})},
      {Frames::Query(0x2B), Bytes({'R', 0x2B, '\r'})},
      {Frames::Setup(0x08, 0xFE), Bytes({'Q', 0x08, 0xFE, '\r'})},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.expected);
  EXPECT_EQ(Frames::Echo("B\r"), "B");
}

TEST(V1FramesTest, TheIdentityFrameGivesNameRatingAndFirmware) {
  // The name field is padded to ten bytes with spaces, the rating 230 is a raw byte, and the
  // firmware is "2105".
  auto id = Frames::ParseIdentity(".BV-1k5    ." + Bytes({230}) + ".A.2105\r");
  ASSERT_TRUE(id.has_value());
  EXPECT_EQ(id->model, "BV-1k5");
  EXPECT_EQ(id->rated_input, 230);
  EXPECT_EQ(id->firmware, "2.105");
  EXPECT_EQ(id->packed_firmware, 0x02010005u);
  // A coded name stands for a registry name; an unknown number for none.
  EXPECT_EQ(Frames::ParseIdentity(".Ro2       ." + Bytes({120}) + ".A.1000\r")->model, "AV-1000");
  EXPECT_EQ(Frames::ParseIdentity(".rO9       ." + Bytes({120}) + ".A.1000\r")->model, "");
  // The frame is refused without its final CR, and again with '#' in place of the leading dot.
  EXPECT_FALSE(Frames::ParseIdentity(".BV-1k5    ." + Bytes({230}) + ".A.2105").has_value());
  EXPECT_FALSE(Frames::ParseIdentity("#BV-1k5    ." + Bytes({230}) + ".A.2105\r").has_value());
}

TEST(V1FramesTest, AStatusFrameIsCheckedByItsMarkersAndComplements) {
  // 0x91 sets the utility-failure bit, regulation 1 and the alarm bit; 0x6E and 0xFF are the
  // complements of 0x91 and 0x00.
  const std::string good = Bytes({'#', 54, 54, 30, '.', 174, 0, 0, '.', 0x91, 0x6E, 0x00, 0xFF, '\r'});
  auto status = Frames::ParseStatus(good);
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(status->utility_failure());
  EXPECT_FALSE(status->battery_low());
  EXPECT_EQ(status->regulation(), 1);
  EXPECT_TRUE(status->alarm_enabled());
  // Flipping the low bit of any marker, the CR or a complement byte must make the frame invalid.
  for (std::size_t at : {0u, 4u, 8u, 10u, 12u, 13u}) {
    std::string bad = good;
    bad[at] = static_cast<char>(bad[at] ^ 0x01);
    EXPECT_FALSE(Frames::ParseStatus(bad).has_value()) << at;
  }
  EXPECT_FALSE(Frames::ParseStatus(good.substr(0, 13)).has_value());
}

TEST(V1FramesTest, RatedPowerComesFromTheVaInTheName) {
  struct Case {
    const char* name;
    int watts;
  };
  // "X1k5Y" reads as 1500 VA and maps to 1000 W; "X650Y" has no mapping and gives 650 * 7 / 10 =
  // 455.
  const Case cases[] = {{"X1k5Y", 1000}, {"X650Y", 455},  {"AV-1100", 700}, {"CV-2k2", 1500},
                        {"CV-2k2E", 1600}, {"BV-3000", 2200}, {"AV-800", 560}, {"none", 0}};
  for (const Case& c : cases) EXPECT_EQ(Frames::RatedPower(c.name), c.watts) << c.name;
}

}  // namespace
}  // namespace veltrix::ups::protocol::v1
