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
  kSystemActionWatch,
  kSlotCount = 18,  // one spare slot
};

}  // namespace veltrix::kelvo::daemon
