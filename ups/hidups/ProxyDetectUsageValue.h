#pragma once

#include "ups/hidups/ProxyUsageValue.h"

namespace veltrix::ups::base::hidups {

// A proxy for a value the device changes by itself after a write (the
// self-test: a request is written, the result is read back). Besides the
// input twin, every re-read of the feature value updates it (through a
// FeatureUpdateNotice), so a requested re-read is answered even when the
// device sends no input report. Threads: as ProxyUsageValue.
class ProxyDetectUsageValue final : public ProxyUsageValue {
 public:
  using ProxyUsageValue::ProxyUsageValue;
};

}  // namespace veltrix::ups::base::hidups
