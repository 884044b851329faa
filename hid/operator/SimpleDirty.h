#pragma once

#include <atomic>

#include "hid/operator/Dirty.h"

namespace veltrix::hid {

// Dirty bits kept in one atomic word. Setting bits also sets them on the
// parent (if any); clearing stays local, because the parent may still have
// other children with the same bits pending. Thread-safe.
class SimpleDirty : public Dirty {
 public:
  explicit SimpleDirty(Dirty* parent = nullptr) : parent_(parent) {}

  void SetDirty(unsigned bits) override {
    bits_.fetch_or(bits, std::memory_order_acq_rel);
    if (parent_ != nullptr) parent_->SetDirty(bits);
  }
  void ClearDirty(unsigned bits) override { bits_.fetch_and(~bits, std::memory_order_acq_rel); }
  bool TestDirty(unsigned bits) const override { return (bits_.load(std::memory_order_acquire) & bits) != 0; }
  // Clears `bits` and answers which of them were set, in one step, so that a
  // bit set meanwhile by another thread is never lost.
  unsigned TakeDirty(unsigned bits) { return bits_.fetch_and(~bits, std::memory_order_acq_rel) & bits; }

 private:
  Dirty* const parent_;
  std::atomic<unsigned> bits_{0};
};

}  // namespace veltrix::hid
