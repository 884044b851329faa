#pragma once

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
    return true;
  }
  bool PowerOff() override {
    ++power_offs;
    return true;
  }
  bool ReserveHibernationFile(bool) override { return false; }

  bool supported = true;
  bool allowed = true;
  int hibernations = 0;
  int power_offs = 0;
};

}  // namespace veltrix::kelvo::daemon
