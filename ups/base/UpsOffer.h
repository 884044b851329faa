#pragma once

namespace veltrix::ups::base {

// What a UPS may lack beyond the UpsFeature capabilities, asked through
// Ups::Offers. Every UPS of the maker offers all of them; a generic HID UPS
// offers what its report descriptor has, so that the service, its replies
// and the pages never offer what the UPS cannot do.
enum class UpsOffer : int {
  // GetOutputVoltage is measured; without it the power source follows
  // IsAcPresent.
  OutputVoltage,
  // GetRuntime is measured; without it low battery is judged by
  // IsBatteryLow, never by a runtime of 0.
  Runtime,
  // GetBatteryCapacity is measured.
  BatteryCapacity,
  // The output can be switched off after a delay (ShutdownOutput and its
  // siblings, CancelShutdownOutput).
  OutputOff,
  // The output can be switched on again after a delay
  // (ShutdownOutputAndRestart).
  OutputOnDelay,
  // Self-tests can be started and their result read.
  SelfTest,
  // The audible alarm can be enabled, disabled and muted.
  AudibleAlarm,
  // The low and high transfer voltages can be read.
  TransferVoltages,
  // GetInputVoltage is measured.
  InputVoltage,
};

}  // namespace veltrix::ups::base
