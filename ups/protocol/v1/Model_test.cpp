/*
 * Checks the v1 tables and the model. The first tests check Curve lookups, the tables Make builds
 * for every registry entry under each class and AVR setting, and the registry's variant counts and
 * runtime sets. The later tests decode handmade status frames after setting properties, and each
 * uses a fresh model, because the filters and the series C failure count carry state between
 * frames.
 */
#include "ups/protocol/v1/Model.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace veltrix::ups::protocol::v1 {
namespace {

using Series = ModelTables::Series;

TEST(V1CurveTest, TheThreeLookups) {
  const Curve line{{100, 0}, {200, 1000}};
  // Interp is linear inside the points and clamps to the end values outside them.
  EXPECT_EQ(line.Interp(150), 500);
  EXPECT_EQ(line.Interp(50), 0);
  EXPECT_EQ(line.Interp(250), 1000);
  const Curve falling{{4, 190}, {3, 200}, {2, 210}};
  // ByRaw clamps a raw key beyond the points to the nearest end, and ByValue picks the nearest
  // point's key, e.g. 185 V gives byte 4.
  EXPECT_EQ(falling.ByRaw(6), 190);
  EXPECT_EQ(falling.ByRaw(3), 200);
  EXPECT_EQ(falling.ByRaw(1), 210);
  EXPECT_EQ(falling.ByValue(200), 3);
  EXPECT_EQ(falling.ByValue(185), 4);
}

// The base tables at their ends and at the entries the models share.
TEST(V1ModelTablesTest, EachModelsTablesAtTheirBoundaries) {
  struct Centre {
    int voltage_class;
    bool avr;
    int high, low;
  };
  // Each class and AVR pair with the centres that Centre should return.
  const Centre centres[] = {{1, true, 125, 70}, {1, false, 120, 80}, {2, false, 260, 190},
                            {2, true, 260, 190}, {0, true, 155, 88}, {0, false, 136, 98}};
  for (const ModelTables::Entry& entry : ModelTables::Registry()) {
    SCOPED_TRACE(entry.name);
    for (const Centre& c : centres) {
      // An operate volt of 0 makes series C fall back to the voltage of byte 0.
      const auto t = ModelTables::Make(entry, c.voltage_class, c.avr, 0);
      if (entry.series != Series::kC) {
        EXPECT_EQ(t.high_transfer.points().front(), (Curve::Point{-5, c.high - 5}));
        EXPECT_EQ(t.high_transfer.points().back(), (Curve::Point{5, c.high + 5}));
        EXPECT_EQ(t.low_transfer.points().front(), (Curve::Point{-5, c.low - 5}));
        EXPECT_EQ(t.low_transfer.points().back(), (Curve::Point{5, c.low + 5}));
        EXPECT_TRUE(t.operate_voltage.empty());
      } else {
        // Around the operating voltage, here the entry of byte 0.
        const int op = c.voltage_class == 2 ? 230 : 120;
        EXPECT_EQ(t.operate_voltage.ByRaw(0), op);
        EXPECT_EQ(t.high_transfer.ByRaw(0), op * 115 / 100);
        EXPECT_EQ(t.low_transfer.ByRaw(0), op * 85 / 100);
      }
      EXPECT_EQ(t.low_battery.points().front(), (Curve::Point{-8, 15}));
      EXPECT_EQ(t.low_battery.points().back(), (Curve::Point{7, 40}));
      EXPECT_EQ(t.low_battery.points().size(), 16u);
      EXPECT_EQ(t.battery_output.points().front(),
                c.voltage_class == 2 ? (Curve::Point{4, 190}) : (Curve::Point{2, 110}));
      EXPECT_EQ(t.battery_output.points().back(),
                c.voltage_class == 2 ? (Curve::Point{-1, 240}) : (Curve::Point{-3, 130}));
      // Only class 2 without AVR uses the wider input scale.
      const bool wide = c.voltage_class == 2 && !c.avr;
      EXPECT_EQ(t.input.Interp(26), wide ? 69 : 30);
      EXPECT_EQ(t.input.Interp(160), wide ? 333 : 145);
      EXPECT_EQ(t.input.Interp(25), 0);
      EXPECT_EQ(t.battery_level.Interp(151), 0);
      EXPECT_EQ(t.battery_level.Interp(197), 10000);
      EXPECT_EQ(t.value6.Interp(255), 140);
      EXPECT_EQ(t.value7.Interp(162), 6510);
      EXPECT_EQ(t.value7.Interp(246), 4510);
      // Without AVR the first regulation ratio must be 1:1.
      const auto ratio = c.avr ? t.ratio[0] : std::pair<int, int>{1, 1};
      EXPECT_EQ(t.ratio[0], ratio);
      EXPECT_EQ(t.full_runtime, entry.full_runtime);
      // The load byte that reads as 200 %, on utility and on battery.
      const int full_load[3][2] = {{66, 88}, {80, 96}, {100, 100}};
      const int series = static_cast<int>(entry.series);
      EXPECT_EQ(t.load[0].Interp(full_load[series][0]), 20000);
      EXPECT_EQ(t.load[1].Interp(full_load[series][1]), 20000);
      // Series C uses 40000, and series B on runtime set 4 uses 20000. Every other entry uses
      // 10000.
      const int base = entry.series == Series::kC ? 40000 : entry.series == Series::kB && entry.runtime_set == 4 ? 20000 : 10000;
      EXPECT_EQ(t.battery_base, base);
    }
  }
  const auto c1 = ModelTables::Make(*ModelTables::Find("AV-650"), 1, true, 0);
  EXPECT_EQ(c1.ratio[1], (std::pair<int, int>{100, 85}));
  EXPECT_EQ(c1.ratio[2], (std::pair<int, int>{115, 85}));
  EXPECT_EQ(ModelTables::Make(*ModelTables::Find("AV-650"), 2, true, 0).ratio[2], (std::pair<int, int>{34, 25}));
  EXPECT_EQ(ModelTables::Make(*ModelTables::Find("AV-650"), 0, true, 0).ratio[0], (std::pair<int, int>{120, 140}));
  // The operating voltage picks the transfer windows of series C.
  EXPECT_EQ(ModelTables::Make(*ModelTables::Find("CV-2k2"), 2, true, 208).high_transfer.ByRaw(0), 239);
}

TEST(V1ModelTablesTest, TheRegistryHoldsTheVariantsOfEachSeries) {
  std::map<std::tuple<Series, int, int>, int> variants;
  for (const auto& entry : ModelTables::Registry())
    ++variants[{entry.series, entry.runtime_set, entry.full_runtime}];
  const std::map<std::tuple<Series, int, int>, int> expected = {
      {{Series::kA, 0, 1800}, 10}, {{Series::kA, 1, 1800}, 2},  {{Series::kB, 1, 1800}, 6},
      {{Series::kB, 1, 3600}, 2},  {{Series::kB, 4, 7200}, 1},  {{Series::kB, 4, 9000}, 1},
      {{Series::kC, 4, 3600}, 2},  {{Series::kC, 4, 5400}, 2},  {{Series::kC, 4, 7200}, 4},
      {{Series::kC, 4, 9000}, 4},  {{Series::kC, 4, 12600}, 4}};
  EXPECT_EQ(variants, expected);
  EXPECT_EQ(ModelTables::Registry().size(), 38u);
  // The lower-case spelling is not found.
  EXPECT_EQ(ModelTables::Find("av-650"), nullptr);  // exact names
  // The runtime sets: 34 loads for sets 0 and 1, five for set 4; the load-0
  // curve as published.
  EXPECT_EQ(ModelTables::RuntimeSet(1).by_load.size(), 34u);
  // Index 16 is load 48 and index 17 is 52, the two curves a load of 50 falls between.
  EXPECT_EQ(ModelTables::RuntimeSet(1).by_load[16].first, 48);
  EXPECT_EQ(ModelTables::RuntimeSet(1).by_load[17].first, 52);
  EXPECT_EQ(ModelTables::RuntimeSet(4).by_load.size(), 5u);
  const Curve& zero = ModelTables::RuntimeSet(1).by_load[0].second;
  EXPECT_EQ(zero.points().size(), 26u);
  // The load-0 curve keeps its published values, since its share is the whole 1800 s.
  EXPECT_EQ(zero.Interp(50), 4417);
  EXPECT_EQ(zero.Interp(63), 10000);
  EXPECT_EQ(ModelTables::RuntimeAtFullCharge(1800, 0), 1800);
  EXPECT_EQ(ModelTables::RuntimeAtFullCharge(1800, 50), 900);
  // 11 % of 1800 is 198, which the floor raises to 210.
  EXPECT_EQ(ModelTables::RuntimeAtFullCharge(1800, 89), 210);
  EXPECT_EQ(ModelTables::RuntimeAtFullCharge(1800, 150), 210);
}

// Builds a status frame with the input byte written twice, then load, battery, the flags followed
// by their bitwise complement, and fixed bytes elsewhere, ending in CR, for Frames::ParseStatus.
std::string Frame(int input, int load, int battery, int flags) {
  return std::string{'#', static_cast<char>(input), static_cast<char>(input), static_cast<char>(load), '.',
                     static_cast<char>(battery), 0, static_cast<char>(176), '.', static_cast<char>(flags),
                     static_cast<char>(~flags), 0, static_cast<char>(0xFF), '\r'};
}

TEST(V1ModelTest, AFirstFrameOfTheBaseDataAndClassOne) {
  auto model = Model::Create("AV-1000L");
  ASSERT_NE(model, nullptr);
  // Nation 4 selects voltage class 1. The battery output volt takes effect only on battery.
  ASSERT_TRUE(model->TakeProperties({{"nation", "4"}, {"avr support", "1"}, {"battery mode output volt", "120"}}));
  EXPECT_EQ(model->voltage_class(), 1);
  // Input byte 54 reads 60 V. Battery byte 174 lies halfway along 151..197, giving 50 % capacity
  // and 10000 + 5000 * 38 / 100 mV.
  auto r = model->Decode(*Frames::ParseStatus(Frame(54, 0, 174, 0x00)));
  EXPECT_EQ(r.input, 60000);
  EXPECT_EQ(r.capacity, 50000);
  EXPECT_EQ(r.battery_voltage, 11900);
  // Buck (level 1) at 115 V in: 100 V out.
  auto fresh = Model::Create("AV-1000L");
  ASSERT_TRUE(fresh->TakeProperties({{"nation", "4"}, {"avr support", "1"}}));
  const int byte_115 = 123;  // 95 + (123 - 98) * 50 / 62
  // A fresh model, so the filters of the first decode cannot smooth this input. Flags 0x10 give
  // regulation level 1.
  r = fresh->Decode(*Frames::ParseStatus(Frame(byte_115, 0, 197, 0x10)));
  EXPECT_EQ(r.input, 115000);
  EXPECT_EQ(r.output, 100000);
  // Another nation is refused and the class stays.
  EXPECT_FALSE(model->TakeProperties({{"nation", "5"}}));
  EXPECT_EQ(model->voltage_class(), 1);
  EXPECT_EQ(Model::Create("XV-1000"), nullptr);
}

TEST(V1ModelTest, SeriesMasksReadTheFlags) {
  // A: a test's utility bit is no failure; B: low battery only on battery.
  auto a = Model::Create("AV-650");
  // 0x84 sets the testing bit with the utility bit, and series A does not count a failure during a
  // test.
  EXPECT_FALSE(a->Decode(*Frames::ParseStatus(Frame(92, 10, 190, 0x84))).utility_failure);
  EXPECT_TRUE(a->Decode(*Frames::ParseStatus(Frame(92, 10, 190, 0x80))).utility_failure);
  auto b = Model::Create("BV-1k5");
  // Series B needs the utility bit 0x80 with the low-battery bit 0x40.
  EXPECT_FALSE(b->Decode(*Frames::ParseStatus(Frame(92, 10, 190, 0x40))).battery_low);
  EXPECT_TRUE(b->Decode(*Frames::ParseStatus(Frame(92, 10, 190, 0xC0))).battery_low);
  // C: the failure is confirmed over five frames of steady readings.
  auto c = Model::Create("CV-2k2");
  // The limits hold the 90 V read from byte 92, so MaskC does not end the failure early.
  ASSERT_TRUE(c->TakeProperties({{"input volt lo limit", "80"}, {"input volt hi limit", "140"}}));
  EXPECT_TRUE(c->Decode(*Frames::ParseStatus(Frame(92, 10, 190, 0x80))).utility_failure);
  // With the utility bit clear, the count climbs from 1 to 4 and the failure holds.
  for (int i = 1; i <= 4; ++i)
    EXPECT_TRUE(c->Decode(*Frames::ParseStatus(Frame(92, 10, 190, 0x00))).utility_failure) << i;
  // The fifth clear frame brings the count to 5 and ends the failure.
  EXPECT_FALSE(c->Decode(*Frames::ParseStatus(Frame(92, 10, 190, 0x00))).utility_failure);
}

TEST(V1ModelTest, TheRuntimeFollowsCapacityAndLoad) {
  auto model = Model::Create("AV-1000L");  // set 1, 1800 s
  ASSERT_TRUE(model->TakeProperties({{"load", "0"}}));
  // At 63 % capacity and load 0 the fraction is 10000, the full 1800 s.
  EXPECT_EQ(model->EstimateRuntime(63000), 1800);
  EXPECT_EQ(model->EstimateRuntime(50000), 4417 * 1800 / 10000);
  ASSERT_TRUE(model->TakeProperties({{"load", "50000"}}));
  // Between the curves of loads 48 and 52.
  const int at48 = ModelTables::RuntimeSet(1).by_load[16].second.Interp(63);
  const int at52 = ModelTables::RuntimeSet(1).by_load[17].second.Interp(63);
  EXPECT_EQ(model->EstimateRuntime(100000), (at48 + 2 * (at52 - at48) / 4) * 1800 / 10000);
  // At 50 % load T15 gives 900 s of 1800.
  EXPECT_EQ(model->RuntimeAtFullCharge(), 900);
}

}  // namespace
}  // namespace veltrix::ups::protocol::v1
