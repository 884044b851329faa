#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "ups/protocol/v0/LineRequest.h"
#include "ups/serialups/UpsImpBase.h"

namespace veltrix::ups::base::serialups {

// A contact-closure UPS on a serial port: it reports a utility failure and a
// low battery by opening relay contacts on the modem-status inputs and takes
// the request to switch its output off from the modem-control outputs (the
// line sequences of protocol::v0::LineRequest). No bytes cross the line, so
// it knows nothing but those two flags: no identity, no measurements, no
// settings. Every poll checks the contacts first; a line that cannot be read
// or written, or contacts that no longer answer, end the UPS (lost), never a
// reading of "on battery".
//
// The shutdown sequence takes one step a second on the polling thread (a
// timer of the UPS's own queue); delays asked by the host are not
// transmitted, the UPS applies its own.
//
// Threads: as UpsImpBase. The flags, the shutdown state and the detection
// verdict are atomics; the line procedures run under the device lock.
class V0Ups final : public UpsImpBase {
 public:
  static constexpr unsigned kShutdownTickMs = 1000;
  // Shutdown states (GetOutputCountdownState).
  static constexpr int kShutdownNone = 0;
  static constexpr int kShutdownRunning = 1;
  static constexpr int kShutdownFinished = 2;
  // Detection verdicts: whether the contacts were seen to work through pin 3.
  static constexpr int kUndecided = -1;
  static constexpr int kDetectionWorks = 0;
  static constexpr int kDetectionFails = 1;

  // `pause` is the line procedures' pause (null: a sleep).
  explicit V0Ups(std::shared_ptr<device::Device> device, protocol::v0::LineRequest::Pause pause = {});
  ~V0Ups() override;

  bool IsSupported(UpsFeature feature) override;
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
  bool IsTransferVoltageAdjustable() override;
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
  // One step of the shutdown sequence (the polling thread, once a second).
  void OnShutdownTick(int id);

  int detection_verdict() const { return verdict_.load(); }

 protected:
  bool DoExamine() override;

 private:
  void StartShutdown();
  void StopShutdownTimer();
  void Log(const std::string& line);

  protocol::v0::LineRequest::Pause pause_;
  std::unique_ptr<protocol::v0::LineRequest> lines_;  // under the device lock
  std::atomic<bool> utility_failure_{false};
  std::atomic<bool> battery_low_{false};
  std::atomic<int> verdict_{kUndecided};
  std::atomic<int> shutdown_state_{kShutdownNone};
  // Under the device lock.
  int shutdown_tick_ = 0;
  bool battery_mode_ = false;
  int shutdown_timer_ = -1;
};

}  // namespace veltrix::ups::base::serialups
