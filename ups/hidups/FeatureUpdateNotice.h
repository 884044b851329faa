#pragma once

#include "hid/operator/InputNotice.h"
#include "hid/operator/UsageValue.h"
#include "ups/hidups/ProxyDetectUsageValue.h"

namespace veltrix::ups::base::hidups {

// Updates a detecting proxy whenever its feature value has been re-read.
// Worker thread.
class FeatureUpdateNotice final : public hid::InputNotice {
 public:
  explicit FeatureUpdateNotice(ProxyDetectUsageValue& proxy) : proxy_(proxy) {}
  void Notify(hid::UsageValue& value) override { proxy_.Update(value.GetPhysicalValue()); }

 private:
  ProxyDetectUsageValue& proxy_;
};

}  // namespace veltrix::ups::base::hidups
