#pragma once

namespace veltrix::kelvo::tray {

// A shutdown announced by the service, as the countdown dialog shows it.
// Codes as the service's "shutdown" report names them.
struct Alert {
  enum Method { kShutdown = 0, kOff = 1, kHibernate = 2 };
  // 0 none or unknown, 1 burnout, 2 urgent, 3 comm_lost, 4 schedule_timeout.
  int reason = 0;
  int method = kShutdown;
  // Seconds until the shutdown, as reported; never negative.
  int delay = 0;
  // The dialog adds the reason line and the instructions to its text.
  bool detailed = true;

  bool operator==(const Alert&) const = default;
};

}  // namespace veltrix::kelvo::tray
