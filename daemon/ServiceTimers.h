#pragma once

#include <functional>

#include "utility/EventQueue.h"
#include "utility/OneShotTimer.h"
#include "utility/RepeatingTimer.h"

namespace veltrix::kelvo::daemon {

// The service's timers, each with the callback it runs on the service's
// queue thread. Queue thread only (as QueueTimer).
struct ServiceTimers {
  // What each timer runs, bound by the service.
  struct Callbacks {
    std::function<void()> device_monitor, preserve, keep_run, midnight, load_sampling, shutdown_warn, shutdown_hold,
        shutdown_command_polling, communicate_lost, connect_retry, external_command, reconnect_grace,
        alarm_period_start, alarm_period_end, system_action_watch;
  };

  ServiceTimers(utility::EventQueue& queue, const utility::QueueTimer::TimerService& timers, Callbacks on)
      : device_monitor(queue, timers, std::move(on.device_monitor)),
        preserve(queue, timers, std::move(on.preserve)),
        keep_run(queue, timers, std::move(on.keep_run)),
        midnight(queue, timers, std::move(on.midnight)),
        load_sampling(queue, timers, std::move(on.load_sampling)),
        shutdown_warn(queue, timers, std::move(on.shutdown_warn)),
        shutdown_hold(queue, timers, std::move(on.shutdown_hold)),
        shutdown_command_polling(queue, timers, std::move(on.shutdown_command_polling)),
        communicate_lost(queue, timers, std::move(on.communicate_lost)),
        connect_retry(queue, timers, std::move(on.connect_retry)),
        external_command(queue, timers, std::move(on.external_command)),
        reconnect_grace(queue, timers, std::move(on.reconnect_grace)),
        alarm_period_start(queue, timers, std::move(on.alarm_period_start)),
        alarm_period_end(queue, timers, std::move(on.alarm_period_end)),
        system_action_watch(queue, timers, std::move(on.system_action_watch)) {}

  // The monitor's next reading of the UPS.
  utility::OneShotTimer device_monitor;
  // The outage countdown, and the keep-run limit's.
  utility::OneShotTimer preserve;
  utility::OneShotTimer keep_run;
  // The history maintenance, at each local midnight.
  utility::RepeatingTimer midnight;
  // Once a minute while a UPS is connected.
  utility::RepeatingTimer load_sampling;
  // The shutdown procedure's warning and hold, and its following of the
  // UPS's output-off command.
  utility::OneShotTimer shutdown_warn;
  utility::OneShotTimer shutdown_hold;
  utility::RepeatingTimer shutdown_command_polling;
  // How long a lost UPS may stay lost before the procedure begins.
  utility::OneShotTimer communicate_lost;
  // The connection search's next pass.
  utility::OneShotTimer connect_retry;
  utility::OneShotTimer external_command;
  // While it runs, requests wait for the UPS to come back.
  utility::OneShotTimer reconnect_grace;
  utility::OneShotTimer alarm_period_start;
  utility::OneShotTimer alarm_period_end;
  // The machine must announce its going down within this after a system action.
  utility::OneShotTimer system_action_watch;
};

}  // namespace veltrix::kelvo::daemon
