#pragma once

namespace veltrix::ups::base {

// The capabilities a UPS may have, asked through Ups::IsSupported. The codes
// are fixed: they are the integers the UPS kinds and the service agree on.
enum class UpsFeature : int {
  // The UPS reports when it boosts a low input voltage (IsBoosting).
  Boost = 0,
  // The UPS reports when it bucks a high input voltage (IsBucking).
  Buck = 1,
  // GetLoadPercent is meaningful.
  LoadLevel = 2,
  // IsOverload is meaningful.
  Overload = 3,
  // The output-off delay may be 604800 s (7 days) or more.
  LongOff = 4,
  // The restart delay may be 604800 s (7 days) or more.
  TimedOn = 5,
  // The restart delay may be 1209600 s (14 days) or more.
  LongOn = 6,
  // Answered true by the HID UPS; no caller relies on it.
  Feature7 = 7,
  // The UPS is of the simplest kind; its product level is rated "simple".
  SimpleLevel = 8,
  // IsInputFrequencyFail is meaningful.
  InputFrequencyFail = 9,
  // GetVoltageSensitivity and SetVoltageSensitivity are meaningful.
  VoltageSensitivity = 10,
  // The transfer voltages can be written and each has more than one choice.
  TransferVoltageAdjust = 11,
  // A UPS-specific flag read once at connection; it chooses between the two
  // ways of resuming a power event that was in progress.
  Feature12 = 12,
  // GetInputConditionCode is meaningful and classifies the input condition.
  InputConditionCode = 13,
  // A further UPS-specific capability read once at connection and reported
  // to clients with the UPS's ratings.
  Feature14 = 14,
};

}  // namespace veltrix::ups::base
