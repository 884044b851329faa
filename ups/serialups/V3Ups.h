#pragma once

#include <atomic>
#include <bitset>
#include <memory>
#include <string>
#include <vector>

#include "ups/protocol/v3/SupportListResponser.h"
#include "ups/protocol/v3/Transport.h"
#include "ups/protocol/v3/ValueResponser.h"
#include "ups/serialups/UpsImpBase.h"

namespace veltrix::ups::base::serialups {

// A UPS that speaks the v3 block protocol on a serial channel (2400 baud,
// DTR on, RTS and break off). The examination reads the support map (the
// host sends only commands the UPS lists), then the ratings and settings it
// supports, and one polling round; every poll reads the measurements and
// the status (35, 32, 37, 40, 34, 33, 39, each tried three times). A
// changed-notice check every second (when the UPS supports command 9)
// re-reads the settings the UPS says changed and flags the change; when it
// fails twice the UPS is lost at the next poll. Writes go out only for
// supported commands; a failed write loses the UPS.
//
// Output delays travel in whole minutes: a delay is rounded up, so the
// output never goes off (or comes back) before the time asked for.
// Measurements no UPS can report (capacity of 200 % or more, voltages above
// 500 V, a load above 250 %) are dropped and the last good value kept.
//
// Threads: as UpsImpBase.
class V3Ups final : public UpsImpBase {
 public:
  static constexpr int kBaudRate = 2400;
  static constexpr int kStaticAttempts = 3;
  static constexpr int kPollAttempts = 3;
  static constexpr int kNoticeAttempts = 2;
  static constexpr unsigned kNoticePeriodMs = 1000;
  static constexpr int kNone = 0xFFFF;  // a delay that is not set

  explicit V3Ups(std::shared_ptr<device::Device> device);
  ~V3Ups() override;

  // The line set-up the examiner and the examination share. False when the
  // channel cannot.
  static bool PrepareLine(rs232::Comm& comm);

  bool Examine(const device::ConnectionInfo& info) override;

  bool IsSupported(UpsFeature feature) override;
  bool IsConfigChanged(int kind) override;
  void ClearConfigChanged(int kind) override;
  std::string GetModelName() override;
  std::string GetSerialNumber() override;
  std::string GetBatteryType() override;
  std::string GetFirmwareVersion() override;
  int GetRatedBatteryVoltage() override;
  int GetRatedInputVoltage() override;
  int GetRatedPower() override;
  int GetLowBatteryCapacity() override;
  void SetLowBatteryCapacity(int percent) override;
  int GetLowRuntime() override;
  void SetLowRuntime(int seconds) override;
  ValueRange GetLowRuntimeRange() override;
  int GetLowTransferVoltage() override;
  int GetHighTransferVoltage() override;
  void SetLowTransferVoltage(int volts) override;
  void SetHighTransferVoltage(int volts) override;
  std::vector<int> GetLowTransferVoltageChoices() override;
  std::vector<int> GetHighTransferVoltageChoices() override;
  bool IsTransferVoltageAdjustable() override { return false; }
  int GetVoltageSensitivity() override;
  void SetVoltageSensitivity(int code) override;
  int GetInputVoltage() override;
  int GetOutputVoltage() override;
  int GetBatteryVoltage() override;
  int GetLoadPercent() override;
  bool IsOverload() override;
  bool IsBoosting() override;
  bool IsBucking() override;
  bool IsInputFrequencyFail() override;
  bool IsAcPresent() override;
  bool IsCharging() override;
  bool IsDischarging() override;
  bool IsFullyCharged() override;
  bool IsBatteryPresent() override;
  int GetInputConditionCode() override;
  bool IsBatteryLow() override;
  bool IsRuntimeLow() override;
  int GetBatteryCapacity() override;
  int GetRuntime() override;
  void DisableAlarm() override;
  void EnableAlarm() override;
  void MuteAlarm() override;
  int GetAlarmState() override;
  void StartQuickTest() override;
  void AbortTest() override;
  void StartDeepTest() override;
  void ResetTest() override;
  int GetTestResult() override;
  void ShutdownOutput(int delay_s) override;
  void ShutdownOutputStayOff(int delay_s) override;
  void ShutdownOutputAndRestart(int off_delay_s, int on_delay_s) override;
  void CancelShutdownOutput() override;
  int GetOutputCountdown() override;
  int GetOutputCountdownState() override;

  // One polling round; the polling thread runs it every few seconds.
  bool Refresh() override;
  // The changed-notice check (the UPS thread runs it every second).
  void CheckChangedNotice(int id);

  // Whole minutes of `seconds`, rounded up, at most 0xFFFE.
  static int DelayMinutes(int seconds);

 protected:
  bool DoExamine() override;

 private:
  using Transport = protocol::v3::Transport;
  using Values = protocol::v3::ValueResponser;

  bool Supports(int command) const { return support_.Supports(command); }
  // One exchange under the held device lock.
  bool Exchange(const std::string& request, protocol::v3::Responser& responser);
  // Up to `attempts` queries of `command` into the stored responser.
  bool Query(int command, int attempts);
  bool Query(int command, protocol::v3::Responser& responser, int attempts);
  // A write of `value` in `width` bytes; throws (the UPS is lost) when the
  // exchange fails. Nothing is sent for an unsupported command.
  bool Write(int command, int value, int width);
  Values& Stored(int command);
  int Value(int command, std::size_t index = 0);
  void TakeMeasurements();
  void StartTest(int code, int result);
  void Shutdown(int restart_minutes, int off_delay_s);

  device::ConnectionInfo info_;
  std::unique_ptr<Transport> transport_;  // under the device lock
  rs232::Comm* transport_comm_ = nullptr;
  int check_ = protocol::v3::CheckFunction::kCrc8;
  protocol::v3::SupportListResponser support_;
  std::vector<Values> values_;  // one per command of a known layout
  // Cached, under the device lock.
  int input_voltage_ = 0, output_voltage_ = 0, capacity_ = 0, battery_mv_ = 0, load_ = 0, runtime_ = 0;
  int status_ = 0, output_status_ = 0, cause_ = 0;
  bool frequency_fail_ = false;
  int alarm_ = 2;
  int test_result_ = 6;
  bool test_result_set_ = false;
  int shutdown_delay_ = kNone;
  int restart_delay_ = kNone;
  int low_range_[2] = {0, 0}, high_range_[2] = {0, 0};
  int notice_timer_ = -1;
  std::atomic<bool> stop_{false};
  std::atomic<bool> config_changed_{false};
};

}  // namespace veltrix::ups::base::serialups
