#pragma once

#include <utility>

#include "system/PowerManagement.h"

namespace veltrix::kelvo::daemon {

// Test support: power management that records what it was asked to do and
// answers what the test sets. One test thread.
class FakePowerManagement : public system::PowerManagement {
 public:
  bool IsHibernationSupported() override { return supported; }
  bool IsHibernationAllowed() override { return allowed; }
  bool Hibernate() override {
    ++hibernations;
    return Announce(hibernate_taken);
  }
  bool PowerOff() override {
    ++power_offs;
    return Announce(power_off_taken);
  }
  bool ReserveHibernationFile(bool) override { return false; }
  void SetSleepNotice(SleepNotice notice) override { notice_ = std::move(notice); }

  bool supported = true;
  bool allowed = true;
  // Whether the system takes the action when asked.
  bool hibernate_taken = true;
  bool power_off_taken = true;
  // Whether a taken action is followed by the sleep and wake-up notices, as
  // the recording backend does (a real machine announces only the sleep).
  bool announce_sleep = false;
  int hibernations = 0;
  int power_offs = 0;

 private:
  bool Announce(bool taken) {
    if (taken && announce_sleep && notice_) {
      notice_(true);
      notice_(false);
    }
    return taken;
  }
  SleepNotice notice_;
};

}  // namespace veltrix::kelvo::daemon
