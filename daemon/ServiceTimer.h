#pragma once

namespace veltrix::kelvo::daemon {

// The service's timer slots, in the order in which a firing is matched.
enum class ServiceTimer : int {
  kDeviceMonitor,
  kPreserve,
  kKeepRun,
  kMidnight,
  kLoadSampling,
  kShutdownWarn,
  kShutdownHold,
  kShutdownCommandPolling,
  kCommunicateLost,
  kConnectRetry,
  kExternalCommand,
  kReconnectGrace,
  kScheduleAction,
  kScheduleReevaluation,
  kAlarmPeriodStart,
  kAlarmPeriodEnd,
  kSlotCount = 18,  // two spare slots
};

}  // namespace veltrix::kelvo::daemon
