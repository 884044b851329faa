#pragma once

#include "hid/operator/InputNotice.h"
#include "hid/operator/UsageValue.h"
#include "ups/hidups/UsageMapping.h"

namespace veltrix::ups::base::hidups {

// Switches a mapping slot from its feature value to the input twin the first
// time the device reports the twin: from then on the device is known to send
// it. Worker thread; the switch is an atomic store.
class UsageValueReplaceInputNotice final : public hid::InputNotice {
 public:
  UsageValueReplaceInputNotice(UsageMapping& mapping, UsageMapping::Slot slot) : mapping_(mapping), slot_(slot) {}
  void Notify(hid::UsageValue& value) override { mapping_.Replace(slot_, &value); }

 private:
  UsageMapping& mapping_;
  const UsageMapping::Slot slot_;
};

}  // namespace veltrix::ups::base::hidups
