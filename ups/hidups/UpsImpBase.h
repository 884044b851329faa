#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <unordered_map>

#include "device/Device.h"
#include "hid/operator/HidOperator.h"
#include "hid/operator/InputNotice.h"
#include "hid/operator/UsageValue.h"
#include "system/Mutex.h"
#include "ups/base/UpsBase.h"

namespace veltrix::ups::base::hidups {

// The part of the HID UPS that owns the HID operator: opening it on the
// device, the configuration-changed flag and the input-notice subscribers.
// The operator's change hook delivers every parsed value to the notices
// subscribed for it.
//
// Threads: as Ups, except that notices and the change callback run on the
// operator's worker thread; the subscriber list and the callback have their
// own lock and the flag is atomic. A subclass
// must call CloseOperator in its destructor before its own members (which
// the notices use) go away.
class UpsImpBase : public UpsBase, private hid::InputNotice {
 public:
  explicit UpsImpBase(std::shared_ptr<device::Device> device);
  ~UpsImpBase() override;

  bool IsConfigChanged(int kind) override;
  void ClearConfigChanged(int kind) override;
  // Hands the limit to the HID operator.
  void SetSilenceLimit(int milliseconds) override;
  int MillisecondsToSilenceLimit() override;
  // The operator keeps every value current on its worker thread (input
  // reports as they arrive, the rest re-read), and each value it parses
  // passes Notify: a value that differs from the one seen before, or a
  // newly raised configuration-changed flag, runs the change callback there.
  bool ReportsChanges() override { return true; }
  void SetChangeCallback(std::function<void()> callback) override;

 protected:
  // Opens the operator with no identity filter.
  bool DoExamine() override;
  // Creates and opens the operator; keeps it when the device is a UPS and
  // Initialize succeeds. True when an operator is held at the end. Never
  // throws: a removal during the examination is a failed examination.
  bool OpenOperator(const hid::HidOperator::IdentityFilter& filter);
  // Whether the opened interface is a UPS of this kind: by default, its
  // top-level collection is UPS (0x84:0x04).
  virtual bool IsUpsInterface(hid::HidOperator& op);
  // Binds the values of an opened operator. False: not usable.
  virtual bool Initialize() = 0;
  // Stops the worker and drops the operator and the subscribers.
  void CloseOperator();

  hid::HidOperator& op() { return *operator_; }
  bool HasOperator() const { return operator_ != nullptr; }
  // Adds a notice for the values parsed into `key`.
  void Subscribe(const hid::UsageValue* key, std::unique_ptr<hid::InputNotice> notice);
  // Runs the notices of `key` with `value` as if the device had reported it.
  void Deliver(const hid::UsageValue* key, hid::UsageValue& value);
  void SetConfigChanged() { config_changed_.store(true, std::memory_order_release); }
  std::atomic<bool>& config_changed() { return config_changed_; }

 private:
  void Notify(hid::UsageValue& value) override;

  std::unique_ptr<system::Mutex> notice_lock_;
  std::multimap<const hid::UsageValue*, std::unique_ptr<hid::InputNotice>> subscribers_;
  std::atomic<bool> config_changed_{false};
  // Under notice_lock_; run under it too, so that it runs no more once
  // SetChangeCallback has replaced it.
  std::function<void()> change_callback_;
  // The contents each value had when Notify last saw it (worker thread).
  std::unordered_map<const hid::UsageValue*, std::uint32_t> last_seen_;
  std::unique_ptr<hid::HidOperator> operator_;
};

}  // namespace veltrix::ups::base::hidups
