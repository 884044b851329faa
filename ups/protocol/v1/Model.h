#pragma once

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "ups/protocol/ByPass.h"
#include "ups/protocol/Shift.h"
#include "ups/protocol/v1/Frames.h"
#include "ups/protocol/v1/ModelTables.h"

namespace veltrix::ups::protocol::v1 {

// The model object of a connected v1 UPS: its registry entry, the tables for
// its present configuration, the smoothing filters and remembered readings.
// It learns the configuration and the latest readings as named properties
// (decimal texts), converts status frames into values and setting bytes
// into settings and back, and estimates the runtime.
//
// Plain object, used under the owning UPS's device lock (one thread at a
// time).
class Model {
 public:
  // Values of one status frame; voltages, load, capacity and battery
  // voltage in thousandths, the runtime in seconds.
  struct Reading {
    bool testing = false, utility_failure = false, battery_low = false, countdown = false;
    bool alarm_enabled = false, alarm_sounding = false;
    int regulation = 0;
    int input = 0, output = 0, load = 0, battery_voltage = 0, capacity = 0, runtime = 0, value6 = 0, value7 = 0;
  };

  // Null when the name is not in the registry.
  static std::unique_ptr<Model> Create(const std::string& name);

  const ModelTables::Entry& entry() const { return entry_; }
  const ModelTables::Tables& tables() const { return tables_; }
  int voltage_class() const { return class_; }

  // Takes named values; false (and nothing taken) for a "nation" other than
  // 0, 4 or 16 or a value that is not a number.
  bool TakeProperties(const std::map<std::string, std::string>& properties);

  Reading Decode(const Frames::Status& status);

  // Setting bytes (signed) <-> values, addresses 0x02, 0x04, 0x08, 0x18,
  // 0x2B. Unknown addresses pass the byte through.
  int SettingValue(int address, int byte) const;
  int SettingByte(int address, int value) const;

  // Seconds of runtime at `capacity_m` and the "load" property (both in
  // thousandths of a percent).
  int EstimateRuntime(int capacity_m) const;
  // Seconds a full battery gives at the present load.
  int RuntimeAtFullCharge() const;

 private:
  explicit Model(const ModelTables::Entry& entry);
  void Rebuild();
  bool MaskC(bool bit7);

  const ModelTables::Entry& entry_;
  ModelTables::Tables tables_;
  int class_ = 0;
  bool avr_ = false;
  int battery_output_ = 0;  // volts
  int operate_volt_ = 0;
  int low_limit_ = 0, high_limit_ = 0;  // volts, series C
  bool power_failure_ = false, testing_ = false;
  int load_ = 0, previous_load_ = 0;
  bool load_seen_ = false;
  int input_volt_ = 0;  // thousandths
  // Filters.
  BasicStaticly input_filter_{2};
  BasicSmoothly capacity_smooth_{0.9};
  BasicOriently capacity_direction_{true};
  BasicSmoothly load_filter_{0.9};
  BasicStaticly value6_filter_{3};
  BasicSmoothly value7_filter_{0.9};
  BasicStaticly output_filter_{2};
  // Mask C.
  bool decided_failure_ = false;
  int counter_ = 0;
  std::array<std::optional<int>, 3> recent_inputs_{};  // volts
  std::size_t recent_next_ = 0;
  std::array<std::optional<int>, 5> ring_{};
};

}  // namespace veltrix::ups::protocol::v1
