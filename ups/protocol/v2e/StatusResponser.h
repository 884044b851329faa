#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "ups/protocol/v2e/Responser.h"

namespace veltrix::ups::protocol::v2e {

// The dynamic status (command D): tagged fields, a letter followed by its
// value. Measurements are kept x 1000. The presence bits are replaced on
// every good reply, so a field missing from the latest reply reads absent
// while its last value stays stored. A measurement outside what a UPS can
// report is dropped (absent, its last value kept) instead of reaching the
// service; the rest of the reply counts.
//
// Plain object; one exchange at a time; keeps a little state between
// replies (the alarm flag's one-reply rule).
class StatusResponser final : public Responser {
 public:
  // Presence bits.
  enum Bit : int {
    kInput = 0,
    kOutput = 1,
    kLoad = 2,
    kCapacity = 3,
    kBatteryVoltage = 4,
    kT = 5,
    kF = 6,
    kH = 7,
    kRuntime = 8,
    kC = 9,
    kQ = 10,
    kUtilityFailure = 11,
    kBatteryLow = 12,
    kAlarm = 13,
    kTestRunning = 14,
    kShutdownCountdown = 15,
    kRestartCountdown = 16,
    kRegulation = 18,
    kFrequencyFail = 22,
    kAlarmMuted = 39,  // byte 4 bit 4
    kOutlets = 40,
    kChangedParameter = 41,
  };

  explicit StatusResponser(bool hex = false) : hex_(hex) {}

  bool Has(int bit) const { return (present_ >> bit) & 1; }
  std::uint64_t GetPresence() const { return present_; }
  std::int64_t GetInput() const { return input_; }
  std::int64_t GetOutput() const { return output_; }
  std::int64_t GetLoad() const { return load_; }
  std::int64_t GetCapacity() const { return capacity_; }
  std::int64_t GetBatteryVoltage() const { return battery_voltage_; }
  // Seconds x 1000.
  std::int64_t GetRuntime() const { return runtime_; }

  bool UtilityFailure() const { return utility_failure_; }
  bool BatteryLow() const { return battery_low_; }
  bool Alarm() const { return alarm_; }
  bool TestRunning() const { return test_running_; }
  bool ShutdownCountdown() const { return shutdown_countdown_; }
  bool RestartCountdown() const { return restart_countdown_; }
  // 0 none, 1 or 2 boost, -1 buck.
  int Regulation() const { return regulation_; }
  bool FrequencyFail() const { return frequency_fail_; }
  bool AlarmMuted() const { return alarm_muted_; }
  const std::vector<std::uint8_t>& GetOutlets() const { return outlets_; }
  // Changed parameters from the P field, n x 1000 + m; the reader clears it.
  std::set<int>& ChangedParameters() { return changed_; }

 protected:
  bool ParsePayload(const std::string& payload, int& error) override;

 private:
  bool hex_;
  std::uint64_t present_ = 0;
  std::int64_t input_ = 0, output_ = 0, load_ = 0, capacity_ = 0, battery_voltage_ = 0;
  std::int64_t t_ = 0, f_ = 0, h_ = 0, runtime_ = 0, c_ = 0, q_ = 0;
  bool utility_failure_ = false, battery_low_ = false, alarm_ = false, test_running_ = false;
  bool shutdown_countdown_ = false, restart_countdown_ = false, frequency_fail_ = false, alarm_muted_ = false;
  int regulation_ = 0;
  std::vector<std::uint8_t> conditions_;
  std::vector<std::uint8_t> outlets_;
  std::set<int> changed_;
  int alarm_only_replies_ = 0;
};

}  // namespace veltrix::ups::protocol::v2e
