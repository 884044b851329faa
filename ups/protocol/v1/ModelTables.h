#pragma once

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "ups/protocol/v1/Curve.h"

namespace veltrix::ups::protocol::v1 {

// The data of the v1 UPS models: the registry of model names with their
// series, runtime curve set and full runtime, and the conversion tables of
// a model for its voltage class (0 for 120 V lines, 1 for 100 V lines, 2 for
// 230 V lines), regulation support (AVR) and operating voltage. Every model
// takes the base tables and its series' changes; no model has tables of its
// own beyond those, so one row of the registry is all a model is.
//
// Plain data; any thread.
class ModelTables {
 public:
  enum class Series { kA, kB, kC };
  struct Entry {
    const char* name;
    Series series;
    int runtime_set;   // 0, 1 or 4
    int full_runtime;  // seconds
  };
  struct Tables {
    Curve high_transfer;    // T1 (byte -> V)
    Curve low_transfer;     // T2
    Curve low_battery;      // T3 (byte -> %)
    Curve battery_output;   // T4 (byte -> V)
    Curve operate_voltage;  // T5; empty: not read
    Curve input;            // T6 (status byte -> V)
    Curve output;           // T7
    Curve battery_level;    // T8 (status byte -> 1/100 %)
    Curve load[2];          // T10: on utility, on battery or test (-> 1/100 %)
    Curve value6;           // T11
    Curve value7;           // T12
    std::array<std::pair<int, int>, 3> ratio;  // T13, regulation levels 1 to 3
    int full_runtime;                          // T14, seconds
    // Battery voltage (mV) = base + Interp(T8) * factor / 100.
    int battery_base;
    int battery_factor;
  };

  static const std::vector<Entry>& Registry();
  // The entry of exactly `name`; null when unknown.
  static const Entry* Find(const std::string& name);
  // The model name a coded name ("ro" and a number, either case) stands
  // for; empty for a number that names none.
  static std::string Decode(const std::string& coded);

  static Tables Make(const Entry& entry, int voltage_class, bool avr, int operate_volt);
  static const CurveSet& RuntimeSet(int number);
  // T15: seconds at full charge for `load` percent.
  static int RuntimeAtFullCharge(int full_runtime, int load);
};

}  // namespace veltrix::ups::protocol::v1
