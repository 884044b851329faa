/*
 * Holds the data behind every v1 model: the registry rows, the coded-name lookup, and the builder
 * of conversion tables for one entry and configuration. Make starts from tables shared by all
 * models and then applies the changes of the entry's series. The runtime curve sets are built
 * once, on first use, by scaling a single load-0 curve with T15, the full-charge runtime per load.
 */
#include "ups/protocol/v1/ModelTables.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>

namespace veltrix::ups::protocol::v1 {
namespace {

using Series = ModelTables::Series;

// Eleven pairs (r, c + r) for r = -5 .. 5.
Curve Transfer(int c) {
  std::vector<Curve::Point> points;
  // Raw byte r reads as c + r volts, e.g. with c = 125 byte -5 is 120 V and byte 5 is 130 V.
  for (int r = -5; r <= 5; ++r) points.emplace_back(r, c + r);
  return Curve(std::move(points));
}

// The base transfer centres by class and AVR: class 1 with and without,
// class 2, class 0 with and without.
int Centre(bool high, int voltage_class, bool avr) {
  // Class 2 gives the same centres with and without AVR.
  if (voltage_class == 2) return high ? 260 : 190;
  if (voltage_class == 1) return avr ? (high ? 125 : 70) : (high ? 120 : 80);
  return avr ? (high ? 155 : 88) : (high ? 136 : 98);
}

// The load-0 curve of runtime set 1: runtime fraction over capacity.
const Curve& LoadZero() {
  // Capacity percent against runtime fraction in hundredths of a percent, reaching 10000 (all of
  // the full runtime) at 63.
  static const Curve curve{{9, 0},      {11, 28},    {13, 28},    {15, 56},    {17, 83},    {20, 111},  {22, 139},
                           {24, 194},   {26, 278},   {28, 389},   {30, 500},   {33, 694},   {35, 917},  {37, 1222},
                           {39, 1583},  {41, 1944},  {43, 2472},  {46, 3056},  {48, 3639},  {50, 4417}, {52, 5139},
                           {54, 6056},  {57, 7000},  {59, 7861},  {61, 8917},  {63, 10000}};
  return curve;
}

// A set of curves for `loads`: the load-0 curve scaled by the share of the
// full runtime a full battery gives at that load (T15 with 1800 s), so
// that the estimate at full charge agrees with the runtime limit's table.
CurveSet MakeSet(const std::vector<int>& loads) {
  CurveSet set;
  for (int load : loads) {
    // With 1800 s T15 gives (100 - load) * 18, floored at 210. E.g. load 48 gives 936, so each
    // point keeps 936/1800 of its value and the top becomes 5200.
    const int share = ModelTables::RuntimeAtFullCharge(1800, load);
    std::vector<Curve::Point> points;
    for (const Curve::Point& p : LoadZero().points())
      points.emplace_back(p.first, static_cast<int>(static_cast<long long>(p.second) * share / 1800));
    set.by_load.emplace_back(load, Curve(std::move(points)));
  }
  return set;
}

std::vector<int> ThirtyFourLoads() {
  std::vector<int> loads;
  // Seventeen loads 0, 3 .. 48 and seventeen more 52, 55 .. 100. No curve lies between 48 and 52.
  for (int l = 0; l <= 48; l += 3) loads.push_back(l);
  for (int l = 52; l <= 100; l += 3) loads.push_back(l);
  return loads;
}

}  // namespace

// static
const std::vector<ModelTables::Entry>& ModelTables::Registry() {
  static const std::vector<Entry> registry = {
      // Series A: ten on set 0, two on set 1; 1800 s.
      {"AV-400", Series::kA, 0, 1800}, {"AV-500", Series::kA, 0, 1800}, {"AV-600", Series::kA, 0, 1800},
      {"AV-650", Series::kA, 0, 1800}, {"AV-800", Series::kA, 0, 1800}, {"AV-1000", Series::kA, 0, 1800},
      {"AV-400E", Series::kA, 0, 1800}, {"AV-500E", Series::kA, 0, 1800}, {"AV-650E", Series::kA, 0, 1800},
      {"AV-800E", Series::kA, 0, 1800}, {"AV-650L", Series::kA, 1, 1800}, {"AV-1000L", Series::kA, 1, 1800},
      // Series B.
      {"BV-1000", Series::kB, 1, 1800}, {"BV-1k5", Series::kB, 1, 1800}, {"BV-2000", Series::kB, 1, 1800},
      {"BV-1000E", Series::kB, 1, 1800}, {"BV-1k5E", Series::kB, 1, 1800}, {"BV-2000E", Series::kB, 1, 1800},
      {"BV-2k2", Series::kB, 1, 3600}, {"BV-2k2E", Series::kB, 1, 3600}, {"BV-3000", Series::kB, 4, 7200},
      {"BV-3000E", Series::kB, 4, 9000},
      // Series C.
      {"CV-1k5", Series::kC, 4, 3600}, {"CV-1k5E", Series::kC, 4, 3600}, {"CV-2000", Series::kC, 4, 5400},
      {"CV-2000E", Series::kC, 4, 5400}, {"CV-2k2", Series::kC, 4, 7200}, {"CV-2k2E", Series::kC, 4, 7200},
      {"CV-2k2R", Series::kC, 4, 7200}, {"CV-2k2T", Series::kC, 4, 7200}, {"CV-3000", Series::kC, 4, 9000},
      {"CV-3000E", Series::kC, 4, 9000}, {"CV-3000R", Series::kC, 4, 9000}, {"CV-3000T", Series::kC, 4, 9000},
      {"CV-5000", Series::kC, 4, 12600}, {"CV-5000E", Series::kC, 4, 12600}, {"CV-6000", Series::kC, 4, 12600},
      {"CV-6000E", Series::kC, 4, 12600},
  };
  return registry;
}

// static
const ModelTables::Entry* ModelTables::Find(const std::string& name) {
  // An exact, case-sensitive comparison. The first match is returned.
  for (const Entry& entry : Registry())
    if (name == entry.name) return &entry;
  return nullptr;
}

// static
std::string ModelTables::Decode(const std::string& coded) {
  // A name without the "ro" prefix, or one shorter than three characters, is returned unchanged.
  if (coded.size() < 3 || std::tolower(static_cast<unsigned char>(coded[0])) != 'r' ||
      std::tolower(static_cast<unsigned char>(coded[1])) != 'o')
    return coded;
  static const char* const kCoded[] = {"AV-650", "AV-1000", "BV-1k5", "CV-2k2"};
  const std::string digits = coded.substr(2);
  // Only one to three digits are accepted, so "ro" followed by a letter or four digits gives the
  // empty name.
  if (digits.empty() || digits.size() > 3 || !std::all_of(digits.begin(), digits.end(), ::isdigit)) return {};
  const int number = std::atoi(digits.c_str());
  // Numbers 1 to 4 index the table, e.g. "RO2" gives "AV-1000". Any other number, 0 included,
  // gives the empty name.
  return number >= 1 && number <= 4 ? kCoded[number - 1] : std::string();
}

// static
int ModelTables::RuntimeAtFullCharge(int full_runtime, int load) {
  const int l = std::clamp(load, 0, 100);
  // E.g. 1800 s at 50 % gives 900 s. At 89 % the 198 s are raised to the 210 s floor. Loads above
  // 100 count as 100.
  return std::max(210, (100 - l) * full_runtime / 100);
}

// static
const CurveSet& ModelTables::RuntimeSet(int number) {
  // Built on the first call and shared. Sets 0 and 1 both use the 34-load set.
  static const CurveSet set01 = MakeSet(ThirtyFourLoads());
  static const CurveSet set4 = MakeSet({0, 28, 48, 70, 100});
  // Any number other than 4 selects the 34-load set.
  return number == 4 ? set4 : set01;
}

// static
ModelTables::Tables ModelTables::Make(const Entry& entry, int voltage_class, bool avr, int operate_volt) {
  Tables t;
  t.high_transfer = Transfer(Centre(true, voltage_class, avr));
  t.low_transfer = Transfer(Centre(false, voltage_class, avr));
  t.low_battery = {{-8, 15}, {-7, 18}, {-6, 19}, {-5, 20}, {-4, 22}, {-3, 24}, {-2, 25}, {-1, 26},
                   {0, 28},  {1, 30},  {2, 32},  {3, 34},  {4, 35},  {5, 36},  {6, 38},  {7, 40}};
  t.battery_output = voltage_class == 2 ? Curve{{4, 190}, {3, 200}, {2, 210}, {1, 220}, {0, 230}, {-1, 240}}
                                        : Curve{{2, 110}, {1, 115}, {0, 120}, {-1, 124}, {-2, 128}, {-3, 130}};
  t.input = voltage_class == 2 && !avr
                ? Curve{{25, 0}, {26, 69}, {54, 138}, {80, 184}, {86, 195}, {92, 207}, {98, 218}, {160, 333}}
                : Curve{{25, 0}, {26, 30}, {54, 60}, {80, 80}, {86, 85}, {92, 90}, {98, 95}, {160, 145}};
  // The output voltage byte reads on the same scale as the input.
  t.output = t.input;
  t.battery_level = {{151, 0}, {197, 10000}};
  t.load[0] = {{0, 0}, {100, 20000}};
  t.load[1] = {{0, 0}, {106, 20000}};
  t.value6 = {{0, 0},    {122, 25},  {136, 30},  {154, 35},  {165, 40},  {178, 45},
              {192, 53}, {210, 65},  {230, 84},  {241, 100}, {248, 120}, {255, 140}};
  t.value7 = {{162, 6510}, {176, 6060}, {177, 6030}, {178, 6000}, {179, 5970}, {180, 5940},
              {217, 5040}, {218, 5020}, {219, 5000}, {220, 4980}, {221, 4960}, {246, 4510}};
  if (!avr) {
    // Without AVR every regulation level passes the input voltage through unchanged.
    t.ratio = {{{1, 1}, {1, 1}, {1, 1}}};
  } else if (voltage_class == 1) {
    t.ratio = {{{100, 115}, {100, 85}, {115, 85}}};
  } else if (voltage_class == 2) {
    t.ratio = {{{50, 59}, {59, 50}, {34, 25}}};
  } else {
    t.ratio = {{{120, 140}, {120, 100}, {140, 100}}};
  }
  t.full_runtime = entry.full_runtime;
  // The base battery voltage is 10 V plus up to 3.8 V across the battery-level range.
  t.battery_base = 10000;
  t.battery_factor = 38;

  switch (entry.series) {
    case Series::kA:
      t.load[0] = {{0, 0}, {66, 20000}};
      t.load[1] = {{0, 0}, {88, 20000}};
      break;
    case Series::kB:
      // A load byte of 80 (96 on battery) is 200 %.
      t.load[0] = {{0, 0}, {80, 20000}};
      t.load[1] = {{0, 0}, {96, 20000}};
      // Doubles the battery voltage scale for these entries.
      if (entry.runtime_set == 4) {  // the two-battery models
        t.battery_base = 20000;
        t.battery_factor = 76;
      }
      break;
    case Series::kC: {
      // The operating voltage byte: class 2 lines at 230, 208, 220, 240 V;
      // the others at 120, 100, 110, 127 V.
      t.operate_voltage = voltage_class == 2 ? Curve{{0, 230}, {1, 208}, {2, 220}, {3, 240}}
                                             : Curve{{0, 120}, {1, 100}, {2, 110}, {3, 127}};
      // Transfer windows around the operating voltage: +15 % and -15 %.
      const int op = operate_volt > 0 ? operate_volt : t.operate_voltage.ByRaw(0);
      // E.g. 208 V gives windows centred on 239 V and 176 V after integer division.
      t.high_transfer = Transfer(op * 115 / 100);
      t.low_transfer = Transfer(op * 85 / 100);
      // Series C reads the load on one scale whether on utility or on battery.
      t.load[1] = t.load[0];
      // Four times the base battery voltage scale.
      t.battery_base = 40000;
      t.battery_factor = 152;
      break;
    }
  }
  return t;
}

}  // namespace veltrix::ups::protocol::v1
