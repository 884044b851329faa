#pragma once

#include <atomic>
#include <string>

#include "ups/concise/DummyUps.h"

namespace veltrix::ups::concise {

// A UPS for tests of the layers above the Ups interface: answers what the
// test sets and can be made to fail as a lost device does (by throwing).
// Fields are set by the test between operations; `lost` may be set from any
// thread.
class FakeUps : public DummyUps {
 public:
  struct Lost {};

  bool IsDummy() override { return false; }
  std::string GetModelName() override { return Check(model); }
  std::string GetSerialNumber() override { return Check(serial); }
  std::string GetFirmwareVersion() override { return Check(firmware); }
  int GetRatedPower() override { return Check(rated_power); }
  int GetRatedInputVoltage() override { return Check(rated_input_voltage); }
  int GetInputVoltage() override { return Check(input_voltage); }
  int GetOutputVoltage() override { return Check(output_voltage); }
  int GetLoadPercent() override { return Check(load); }
  int GetBatteryCapacity() override { return Check(capacity); }
  int GetRuntime() override { return Check(runtime); }
  bool IsAcPresent() override { return Check(ac_present); }
  bool IsCharging() override { return Check(charging); }
  bool IsDischarging() override { return Check(!ac_present); }
  void CancelShutdownOutput() override {
    Check(0);
    ++cancels;
  }

  std::atomic<bool> lost{false};
  std::string model = "Fake UPS", serial = "F123", firmware = "1.0";
  int rated_power = 900, rated_input_voltage = 230, input_voltage = 230, output_voltage = 230;
  int load = 20, capacity = 100, runtime = 1800;
  bool ac_present = true, charging = false;
  int cancels = 0;

 private:
  template <typename T>
  T Check(T value) {
    if (lost.load()) throw Lost{};
    return value;
  }
};

}  // namespace veltrix::ups::concise
