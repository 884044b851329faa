#pragma once

#include "hid/operator/InputNotice.h"
#include "hid/operator/UsageValue.h"
#include "ups/hidups/ProxyUsageValue.h"

namespace veltrix::ups::base::hidups {

// Keeps a proxy in step with its input twin. Worker thread.
class ConfigInputNotice final : public hid::InputNotice {
 public:
  explicit ConfigInputNotice(ProxyUsageValue& proxy) : proxy_(proxy) {}
  void Notify(hid::UsageValue& value) override { proxy_.Update(value.GetPhysicalValue()); }

 private:
  ProxyUsageValue& proxy_;
};

}  // namespace veltrix::ups::base::hidups
