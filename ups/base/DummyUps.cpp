#include "ups/base/DummyUps.h"

#include "ups/base/AlarmState.h"
#include "ups/base/OutputCountdownState.h"
#include "ups/base/TestResult.h"

namespace veltrix::ups::base {

bool DummyUps::IsDummy() { return true; }
bool DummyUps::IsSupported(UpsFeature /*feature*/) { return false; }
bool DummyUps::IsConfigChanged(int /*kind*/) { return false; }
void DummyUps::ClearConfigChanged(int /*kind*/) {}
std::string DummyUps::GetModelName() { return std::string(); }
std::string DummyUps::GetSerialNumber() { return std::string(); }
std::string DummyUps::GetBatteryType() { return std::string(); }
std::string DummyUps::GetFirmwareVersion() { return std::string(); }
int DummyUps::GetRatedBatteryVoltage() { return 0; }
int DummyUps::GetRatedInputVoltage() { return 0; }
int DummyUps::GetRatedPower() { return 0; }
int DummyUps::GetLowBatteryCapacity() { return 0; }
void DummyUps::SetLowBatteryCapacity(int /*percent*/) {}
int DummyUps::GetLowRuntime() { return 0; }
void DummyUps::SetLowRuntime(int /*seconds*/) {}
// Low and high are both 0, so the range holds no value other than 0.
ValueRange DummyUps::GetLowRuntimeRange() { return ValueRange{0, 0}; }
int DummyUps::GetLowTransferVoltage() { return 0; }
int DummyUps::GetHighTransferVoltage() { return 0; }
void DummyUps::SetLowTransferVoltage(int /*volts*/) {}
void DummyUps::SetHighTransferVoltage(int /*volts*/) {}
std::vector<int> DummyUps::GetLowTransferVoltageChoices() { return {}; }
std::vector<int> DummyUps::GetHighTransferVoltageChoices() { return {}; }
bool DummyUps::IsTransferVoltageAdjustable() { return false; }
int DummyUps::GetVoltageSensitivity() { return 0; }
void DummyUps::SetVoltageSensitivity(int /*code*/) {}
int DummyUps::GetInputVoltage() { return 0; }
int DummyUps::GetOutputVoltage() { return 0; }
int DummyUps::GetBatteryVoltage() { return 0; }
int DummyUps::GetLoadPercent() { return 0; }
bool DummyUps::IsOverload() { return false; }
bool DummyUps::IsBoosting() { return false; }
bool DummyUps::IsBucking() { return false; }
bool DummyUps::IsInputFrequencyFail() { return false; }
bool DummyUps::IsAcPresent() { return false; }
bool DummyUps::IsCharging() { return false; }
bool DummyUps::IsDischarging() { return false; }
bool DummyUps::IsFullyCharged() { return false; }
bool DummyUps::IsBatteryPresent() { return false; }
int DummyUps::GetInputConditionCode() { return 0; }
bool DummyUps::IsBatteryLow() { return false; }
bool DummyUps::IsRuntimeLow() { return false; }
int DummyUps::GetBatteryCapacity() { return 0; }
int DummyUps::GetRuntime() { return 0; }
void DummyUps::DisableAlarm() {}
void DummyUps::EnableAlarm() {}
void DummyUps::MuteAlarm() {}
int DummyUps::GetAlarmState() { return AlarmState::kDisabled; }
void DummyUps::StartQuickTest() {}
void DummyUps::AbortTest() {}
void DummyUps::StartDeepTest() {}
void DummyUps::ResetTest() {}
// kAborted stands for the result, since no test ever runs on this object.
int DummyUps::GetTestResult() { return TestResult::kAborted; }
void DummyUps::ShutdownOutput(int /*delay_s*/) {}
void DummyUps::ShutdownOutputStayOff(int /*delay_s*/) {}
void DummyUps::ShutdownOutputAndRestart(int /*off_delay_s*/, int /*on_delay_s*/) {}
void DummyUps::CancelShutdownOutput() {}
// No countdown runs, which matches the kNone state reported by GetOutputCountdownState.
int DummyUps::GetOutputCountdown() { return 0; }
int DummyUps::GetOutputCountdownState() { return OutputCountdownState::kNone; }

}  // namespace veltrix::ups::base
