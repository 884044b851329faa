#pragma once

#include <functional>
#include <string>
#include <vector>

#include "ups/base/UpsFeature.h"
#include "ups/base/UpsOffer.h"
#include "utility/ValueRange.h"

namespace veltrix::ups::base {

// The ranges the interface reports: a closed range of integers.
using ValueRange = utility::ValueRange;

// The device-independent view of one UPS. Values are already in the units
// named below (volts, percent, seconds, watts). An implementation that cannot
// measure something answers the neutral value that DummyUps answers (0,
// false, an empty string or list) and reports the capability absent through
// IsSupported.
//
// Errors: operations never return error codes. A UPS whose device is gone
// throws the integer 0 from the operation that finds out; a query answered
// from values already read returns the last known value.
//
// Set operations take effect before they return: the next get answers the new
// value. Queries are not const because most of them talk to the device.
//
// Threads: used by one thread at a time, the examination thread while it is
// examined and afterwards only the service's event-queue thread. Shared by
// reference count so that a reply being built keeps the object alive while
// the service replaces it.
class Ups {
 public:
  Ups() = default;
  Ups(const Ups&) = delete;
  Ups& operator=(const Ups&) = delete;
  virtual ~Ups() = default;

  // True only for the stand-in used while no UPS is connected; this is how a
  // caller tells "no UPS" from a UPS that answers zeros.
  virtual bool IsDummy() { return false; }
  // Whether the UPS has this at all (see UpsOffer). True unless a UPS kind
  // that can lack it says otherwise; answered from what was examined.
  virtual bool Offers(UpsOffer /*offer*/) { return true; }
  virtual bool IsSupported(UpsFeature feature) = 0;
  // A UPS that gives no answer at all for `milliseconds` counts as gone:
  // the next operation throws. A kind with its own bound on a silent line
  // keeps that and ignores this.
  virtual void SetSilenceLimit(int /*milliseconds*/) {}
  // Whether the UPS tells of a change of its values by itself: the callback
  // given to SetChangeCallback runs whenever a value it reported has changed,
  // so its user need not ask it periodically. False for a UPS whose values
  // change only when it is asked (a polled serial UPS).
  virtual bool ReportsChanges() { return false; }
  // `callback` (empty: none) runs on a thread of the UPS's own each time a
  // value has changed, after the value can be read; it must only hand the
  // news on (post it), never call the UPS. Once this returns, the callback
  // given before runs no more.
  virtual void SetChangeCallback(std::function<void()> /*callback*/) {}
  // Milliseconds from now until the silence limit (SetSilenceLimit) runs
  // out if the UPS stays silent until then; 0 when it has run out or the UPS
  // is lost; -1 when no limit applies.
  virtual int MillisecondsToSilenceLimit() { return -1; }
  // True when the UPS itself signalled a change of its settings since the
  // last ClearConfigChanged. `kind` is 0 and ignored.
  virtual bool IsConfigChanged(int kind) = 0;
  virtual void ClearConfigChanged(int kind) = 0;

  // Identity; may be answered from values read during examination.
  virtual std::string GetModelName() = 0;
  virtual std::string GetSerialNumber() = 0;
  // The battery chemistry, e.g. "PbAc".
  virtual std::string GetBatteryType() = 0;
  virtual std::string GetFirmwareVersion() = 0;
  // Empty, never absent, for a UPS that has no such part.
  virtual std::string GetUsbFirmwareVersion() { return std::string(); }
  virtual std::string GetLcdFirmwareVersion() { return std::string(); }

  // Ratings. The battery voltage is in millivolts for the HID UPS and in volts
  // for the serial kinds; GetBatteryVoltage uses the same unit.
  virtual int GetRatedBatteryVoltage() = 0;
  virtual int GetRatedInputVoltage() = 0;
  // Watts.
  virtual int GetRatedPower() = 0;

  // Limits that make the UPS report a low battery, in percent and seconds.
  virtual int GetLowBatteryCapacity() = 0;
  virtual void SetLowBatteryCapacity(int percent) = 0;
  virtual int GetLowRuntime() = 0;
  virtual void SetLowRuntime(int seconds) = 0;
  virtual ValueRange GetLowRuntimeRange() = 0;

  // Transfer voltages in volts. A set receives a value from the matching
  // choice list; an implementation may clamp it into that list.
  virtual int GetLowTransferVoltage() = 0;
  virtual int GetHighTransferVoltage() = 0;
  virtual void SetLowTransferVoltage(int volts) = 0;
  virtual void SetHighTransferVoltage(int volts) = 0;
  // Ascending.
  virtual std::vector<int> GetLowTransferVoltageChoices() = 0;
  virtual std::vector<int> GetHighTransferVoltageChoices() = 0;
  virtual bool IsTransferVoltageAdjustable() = 0;
  // A VoltageSensitivity code.
  virtual int GetVoltageSensitivity() = 0;
  virtual void SetVoltageSensitivity(int code) = 0;

  // Measurements: the UPS's present state, at most as old as the
  // implementation's polling or input reports allow.
  virtual int GetInputVoltage() = 0;
  virtual int GetOutputVoltage() = 0;
  virtual int GetBatteryVoltage() = 0;
  // Percent of the rated power.
  virtual int GetLoadPercent() = 0;
  virtual bool IsOverload() = 0;
  virtual bool IsBoosting() = 0;
  virtual bool IsBucking() = 0;
  virtual bool IsInputFrequencyFail() = 0;
  // Utility power is present.
  virtual bool IsAcPresent() = 0;
  virtual bool IsCharging() = 0;
  // The load runs on battery.
  virtual bool IsDischarging() = 0;
  virtual bool IsFullyCharged() = 0;
  virtual bool IsBatteryPresent() = 0;
  // The UPS's own code for the input condition; 0 where it has none.
  virtual int GetInputConditionCode() = 0;
  virtual bool IsBatteryLow() = 0;
  virtual bool IsRuntimeLow() = 0;
  // Percent, 0 to 100.
  virtual int GetBatteryCapacity() = 0;
  // Estimated remaining runtime in seconds.
  virtual int GetRuntime() = 0;

  // The audible alarm.
  virtual void DisableAlarm() = 0;
  virtual void EnableAlarm() = 0;
  // Silences an alarm that sounds now; a disabled or already muted alarm is
  // left alone.
  virtual void MuteAlarm() = 0;
  // An AlarmState value.
  virtual int GetAlarmState() = 0;

  // Battery self-test.
  virtual void StartQuickTest() = 0;
  virtual void AbortTest() = 0;
  virtual void StartDeepTest() = 0;
  // Writes the request for no test.
  virtual void ResetTest() = 0;
  // A TestResult value.
  virtual int GetTestResult() = 0;

  // Output switching. Delays are in seconds; a delay below the smallest that
  // the UPS accepts is raised to that smallest value.
  // Off after the delay; the UPS switches on again by itself when utility
  // power returns.
  virtual void ShutdownOutput(int delay_s) = 0;
  // Off after the delay, and stays off.
  virtual void ShutdownOutputStayOff(int delay_s) = 0;
  // Off after the first delay, on again after the second.
  virtual void ShutdownOutputAndRestart(int off_delay_s, int on_delay_s) = 0;
  // Cancels whichever countdown GetOutputCountdownState reports.
  virtual void CancelShutdownOutput() = 0;
  // Seconds left on the running countdown; 0 or negative when none runs. Both
  // this and the state reflect what the UPS reports, not what was written.
  virtual int GetOutputCountdown() = 0;
  // An OutputCountdownState value.
  virtual int GetOutputCountdownState() = 0;
};

}  // namespace veltrix::ups::base
