#pragma once

namespace veltrix::hid {

class UsageValue;

// Receives the usage values that a parsed report has just updated: every
// value of an arriving or requested input report, and every feature value
// that was read because it was marked for reading. Called on the operator's
// worker thread, after the value holds its new contents; an implementation
// must not block on that operator's Refresh or Commit.
class InputNotice {
 public:
  virtual ~InputNotice() = default;
  virtual void Notify(UsageValue& value) = 0;
};

}  // namespace veltrix::hid
