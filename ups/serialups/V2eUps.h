#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ups/protocol/Shift.h"
#include "ups/protocol/v2e/Request.h"
#include "ups/protocol/v2e/Responser.h"
#include "ups/protocol/v2e/StatusResponser.h"
#include "ups/serialups/UpsImpBase.h"

namespace veltrix::ups::base::serialups {

// A UPS that speaks the v2e line protocol on a serial channel. DoExamine
// reads the identity, ratings, settings, choice lists and flags, takes a
// first status and starts polling; every poll reads the status (and the
// settings the UPS says it changed), filters the measurements, follows tests
// and keeps the audible alarm as the user set it. Getters answer from the
// cache; setters send their command at once. A failed setting exchange, or a
// poll whose step fails four times in a row, loses the UPS.
//
// Threads: as UpsImpBase.
class V2eUps final : public UpsImpBase {
 public:
  static constexpr int kCharGapWithDsrMs = 50;
  static constexpr int kBaudRate = 2400;
  static constexpr int kRefreshAttempts = 4;

  explicit V2eUps(std::shared_ptr<device::Device> device);
  ~V2eUps() override;

  bool IsSupported(UpsFeature feature) override;
  bool IsConfigChanged(int kind) override;
  void ClearConfigChanged(int kind) override;
  std::string GetModelName() override;
  std::string GetSerialNumber() override;
  std::string GetBatteryType() override;
  std::string GetFirmwareVersion() override;
  std::string GetUsbFirmwareVersion() override;
  std::string GetLcdFirmwareVersion() override;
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

  // The line and speed set-up that the examiner and DoExamine share: RTS and
  // break off, DTR on (the UPS answers only while it is on), a 50 ms gap
  // when the UPS shows DSR, 2400 baud. False when the channel cannot.
  static bool PrepareLine(rs232::Comm& comm);

  // One polling round; the polling thread runs it every few seconds.
  bool Refresh() override;

 protected:
  bool DoExamine() override;

 private:
  using Requester = protocol::v2e::Requester;

  // One exchange under the held device lock.
  bool Exchange(const Requester& requester, protocol::v2e::Responser& responser);
  // Starts the test `request` asks for and notes whether it runs.
  void StartTest(const Requester& request);
  // Up to `attempts` exchanges until one succeeds.
  bool Retry(const Requester& requester, protocol::v2e::Responser& responser, int attempts);
  // A setting command; a failed exchange loses the UPS (throws).
  void Command(const Requester& requester);
  // Takes the new status into the cache (under the lock).
  void TakeStatus(bool filter);
  // Re-reads P1 after a setting (under the lock); loses the UPS on failure.
  void RereadSource();
  void SetBuzzer(bool on);
  int RuntimeFactor() const;

  protocol::v2e::IdentityResponser identity_;
  protocol::v2e::RattingBatteryResponser battery_;
  protocol::v2e::PowerResponser power_;
  protocol::v2e::SourceResponser source_;
  protocol::v2e::RangeResponser high_range_, low_range_, threshold_range_;
  protocol::v2e::FlagResponser flags_;
  protocol::v2e::StatusResponser status_;

  // Under the device lock.
  int high_transfer_ = 0;
  int low_transfer_ = 0;
  int threshold_ = 0;
  int sensitivity_ = 0;
  bool sensitivity_known_ = false;
  bool version2_ = false;
  unsigned quirks_ = 0;
  int low_runtime_ = 0;
  int input_voltage_ = 0;
  int output_voltage_ = 0;
  int load_ = 0;
  int capacity_ = 0;
  int runtime_ = 0;
  bool utility_failure_ = false;  // debounced
  bool debounce_ = false;
  int debounce_count_ = 0;
  bool first_round_ = true;
  bool alarm_enabled_ = false;       // as the UPS has it
  bool user_alarm_enabled_ = false;  // as the user wants it
  bool user_muted_ = false;
  bool mute_sent_ = false;
  bool alarm_flag_ = false;
  bool alarm_muted_flag_ = false;
  int test_state_ = 6;
  int test_result_ = 6;
  protocol::BasicStaticly input_filter_{3};
  protocol::BasicStaticly output_filter_{3};
  protocol::BasicAverage2 load_average_;
  protocol::BasicStaticly2 load_static_;
  protocol::AbruptlyByPass load_jump_{10};
  protocol::AbruptlyByPass load_jump2_{10};
  std::atomic<bool> config_changed_{false};
};

}  // namespace veltrix::ups::base::serialups
