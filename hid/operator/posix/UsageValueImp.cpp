/*
 * Moves one usage's raw value between report bytes and stored state: Take decodes a received
 * report and marks the value read, Put encodes it into a report being built, and StoreForWriting
 * keeps a value array's first slot matching the pending raw value. In an array field, a button is
 * found by its selector, logical_min plus slot.
 */
#include "hid/operator/posix/UsageValueImp.h"

#include "hid/descriptor/ReportCodec.h"

namespace veltrix::hid::posix {

UsageValueImp::UsageValueImp(const CapabilityImp& capability, std::uint16_t usage, std::size_t slot,
                             CollectionNode& module, Report& report)
    : UsageValueImpBase(capability, usage, module, report), capability_(capability), slot_(slot) {
  if (capability.GetKind() == Capability::kValueArray) array_ = std::make_unique<UsageArrayValue>(capability.field());
}

void UsageValueImp::Take(const std::uint8_t* report, std::size_t length) {
  const HidField& field = capability_.field();
  switch (capability_.GetKind()) {
    case Capability::kButton:
      if (capability_.IsSelector()) {
        // The usage is on when any slot of the field holds its selector; for example, logical_min
        // 1 and slot 2 give selector 3.
        const std::int32_t selector = field.logical_min + static_cast<std::int32_t>(slot_);
        bool on = false;
        for (std::size_t i = 0; i < field.report_count && !on; ++i) {
          on = ReportCodec::Get(field, i, report, length) == selector;
        }
        StoreRaw(on ? 1 : 0);
      } else {
        StoreRaw(ReportCodec::Get(field, slot_, report, length) != 0 ? 1 : 0);
      }
      break;
    case Capability::kValue:
      StoreRaw(ReportCodec::Get(field, slot_, report, length));
      break;
    case Capability::kValueArray:
      array_->TakeFrom(report, length);
      // The scalar view of a value array is its first slot.
      StoreRaw(array_->GetSlot(0));
      break;
    default:
      // Other kinds return here, so they are never marked as read.
      return;
  }
  read_.store(true, std::memory_order_release);
}

void UsageValueImp::Put(std::uint8_t* report, std::size_t length, std::size_t& next_selector_slot) const {
  const HidField& field = capability_.field();
  switch (capability_.GetKind()) {
    case Capability::kButton:
      if (capability_.IsSelector()) {
        // Each set selector takes the next free slot; once report_count slots are used, later ones
        // are left out.
        if (raw() != 0 && next_selector_slot < field.report_count) {
          ReportCodec::Set(field, next_selector_slot++, field.logical_min + static_cast<std::int32_t>(slot_), report,
                           length);
        }
      } else {
        ReportCodec::Set(field, slot_, raw() != 0 ? 1 : 0, report, length);
      }
      break;
    case Capability::kValue:
      ReportCodec::Set(field, slot_, raw(), report, length);
      break;
    case Capability::kValueArray:
      array_->PutInto(report, length);
      break;
    default:
      break;
  }
}

void UsageValueImp::StoreForWriting(std::int32_t raw) {
  // Keeps slot 0 equal to the raw value, since Put writes the array rather than raw().
  if (array_) array_->SetSlot(0, raw);
  UsageValueImpBase::StoreForWriting(raw);
}

}  // namespace veltrix::hid::posix
