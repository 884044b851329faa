#pragma once

#include <atomic>
#include <cstdint>

#include "hid/operator/InputNotice.h"
#include "hid/operator/UsageValue.h"

namespace veltrix::ups::base::hidups {

// Raises the configuration-changed flag when a setting arrives with a value
// other than the one seen last. Worker thread (and the UPS's thread when the
// UPS delivers a value itself); the last value and the flag are atomic.
class ConfigChangedInputNotice final : public hid::InputNotice {
 public:
  ConfigChangedInputNotice(std::atomic<bool>& changed, std::int32_t initial) : changed_(changed), last_(initial) {}
  void Notify(hid::UsageValue& value) override {
    if (last_.exchange(value.GetPhysicalValue(), std::memory_order_acq_rel) != value.GetPhysicalValue()) {
      changed_.store(true, std::memory_order_release);
    }
  }

 private:
  std::atomic<bool>& changed_;
  std::atomic<std::int32_t> last_;
};

}  // namespace veltrix::ups::base::hidups
