#pragma once

#include <atomic>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "hid/operator/UsageArrayValue.h"
#include "hid/operator/UsageValueImpBase.h"
#include "hid/operator/posix/CapabilityImp.h"

namespace veltrix::hid::posix {

// A usage value that knows its place in a report: a slot of a variable
// field, the index that selects it in an array field, or the slots of a
// value array. Take and Put run on the operator's worker thread.
class UsageValueImp final : public UsageValueImpBase {
 public:
  // `slot`: for a variable field the slot the usage occupies; for an array
  // field the position of the usage among the field's selectable usages.
  UsageValueImp(const CapabilityImp& capability, std::uint16_t usage, std::size_t slot, CollectionNode& module,
                Report& report);

  // Takes the value's contents from a received report.
  void Take(const std::uint8_t* report, std::size_t length);
  bool HasBeenRead() const override { return read_.load(std::memory_order_acquire); }
  // Puts the value's contents into a report being built. `next_selector_slot`
  // counts the slots of the value's array field already used by values put
  // before it; the builder starts it at 0 per field.
  void Put(std::uint8_t* report, std::size_t length, std::size_t& next_selector_slot) const;

  const CapabilityImp& capability() const { return capability_; }

 protected:
  void StoreForWriting(std::int32_t raw) override;

 private:
  std::atomic<bool> read_{false};
  const CapabilityImp& capability_;
  const std::size_t slot_;
  std::unique_ptr<UsageArrayValue> array_;  // value arrays only
};

}  // namespace veltrix::hid::posix
