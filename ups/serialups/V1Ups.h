#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "ups/protocol/v1/Model.h"
#include "ups/serialups/UpsImpBase.h"

namespace veltrix::ups::base::serialups {

// A UPS of the v1 protocol (1200 baud, fixed-length binary frames). Raw
// bytes mean different things per model: the model object the examination
// installs from the identity's model name (protocol::v1::Model) converts
// them. The examination reads the configuration (nation, regulation
// support, operating and battery-mode output voltage, transfer voltages,
// low-battery limit); every poll reads the status frame. An unknown model
// name is no v1 UPS. A failed or wrongly echoed command loses the UPS.
//
// Threads: as UpsImpBase. Every exchange and the model object under the
// device lock; the cache too.
class V1Ups final : public UpsImpBase {
 public:
  static constexpr int kBaudRate = 1200;
  static constexpr int kCharGapMs = 50;
  static constexpr unsigned kKeepAliveMs = 5000;

  explicit V1Ups(std::shared_ptr<device::Device> device);
  ~V1Ups() override;

  // The line set-up the examiner and the examination share: character gap,
  // RTS and TxD off, DTR on; the UPS must answer with DSR; 1200 baud.
  static bool PrepareLine(rs232::Comm& comm);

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

  bool Refresh() override;
  void OnKeepAlive(int id);

 protected:
  bool DoExamine() override;

 private:
  // Under the held device lock.
  // The identity, the model and the configuration (the examination).
  bool ReadConfiguration();
  bool Read(const std::string& command, int length, std::string& reply);
  bool QueryByte(int address, int& byte);
  bool Poll();
  // A command answered by its echo; a failure loses the UPS (throws).
  void Command(const std::string& command);
  bool Take(const std::map<std::string, std::string>& properties);
  void RemoveKeepAlive();

  std::unique_ptr<protocol::v1::Model> model_;
  std::string model_name_, firmware_;
  int rated_input_ = 0, rated_power_ = 0;
  bool avr_ = false;
  int high_transfer_ = 0, low_transfer_ = 0, low_battery_ = 0, feature_ = 0;
  std::vector<int> high_choices_, low_choices_, battery_choices_;
  protocol::v1::Model::Reading reading_;
  bool overload_ = false;
  bool alarm_choice_ = true, muted_ = false;
  int test_state_ = 6, test_result_ = 6;
  bool test_started_ = false;
  int low_runtime_ = 0;
  int keep_alive_ = -1;
};

}  // namespace veltrix::ups::base::serialups
