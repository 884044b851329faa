/*
 * Opens a HID operator on the device and keeps it only when its top-level collection is a UPS and
 * the subclass's Initialize succeeds. Every value the operator parses then passes Notify. Notify
 * first hands the value to the notices subscribed to its address, then compares its physical
 * contents with the contents it last saw at that address. It runs the change callback on a
 * difference, or when delivery raised the configuration-changed flag. The subscribers and the
 * callback are guarded by notice_lock_. CloseOperator resets the operator before it clears the
 * subscribers.
 */
#include "ups/hidups/UpsImpBase.h"

#include <utility>

#include "hid/operator/DeviceRemovedError.h"
#include "system/ScopedLock.h"
#include "system/System.h"

namespace veltrix::ups::base::hidups {
namespace {

constexpr std::uint16_t kPowerDevicePage = 0x84;
constexpr std::uint16_t kUpsUsage = 0x04;

}  // namespace

UpsImpBase::UpsImpBase(std::shared_ptr<device::Device> device)
    : UpsBase(std::move(device)), notice_lock_(system::System::Instance().CreateLightMutex()) {}

UpsImpBase::~UpsImpBase() { CloseOperator(); }

// The kind is ignored: one flag answers for every kind.
bool UpsImpBase::IsConfigChanged(int /*kind*/) { return config_changed_.load(std::memory_order_acquire); }

void UpsImpBase::ClearConfigChanged(int /*kind*/) { config_changed_.store(false, std::memory_order_release); }

void UpsImpBase::SetSilenceLimit(int milliseconds) {
  // With no operator held (before an examination, or after a failed one) the limit is dropped, not
  // kept for a later operator.
  if (operator_) operator_->SetSilenceLimit(milliseconds);
}

int UpsImpBase::MillisecondsToSilenceLimit() { return operator_ ? operator_->MillisecondsToSilenceLimit() : 0; }

void UpsImpBase::SetChangeCallback(std::function<void()> callback) {
  system::ScopedLock lock(*notice_lock_);
  change_callback_ = std::move(callback);
}

bool UpsImpBase::DoExamine() { return OpenOperator({}); }

bool UpsImpBase::OpenOperator(const hid::HidOperator::IdentityFilter& filter) {
  // Closing first means a repeated examination starts with no operator, no subscribers and no
  // remembered contents.
  CloseOperator();
  try {
    std::unique_ptr<hid::HidOperator> candidate = hid::HidOperator::Create(GetDevice());
    // The hook is set before Open, so it is already in place for any value the operator parses
    // from then on.
    candidate->SetChangeHook(this);
    // On either early return, candidate is destroyed at the end of the block and operator_ is
    // still null from CloseOperator, so the call answers false.
    if (!candidate->Open(filter)) return false;
    if (!IsUpsInterface(*candidate)) return false;
    // operator_ must be set before Initialize, because Initialize reaches the operator through
    // op().
    operator_ = std::move(candidate);
    // A failed Initialize also drops any notices it had already subscribed.
    if (!Initialize()) CloseOperator();
  } catch (const hid::DeviceRemovedError&) {
    // A removal at any step, including inside Initialize, leaves no operator, so the examination
    // answers false.
    CloseOperator();
  }
  return operator_ != nullptr;
}

bool UpsImpBase::IsUpsInterface(hid::HidOperator& op) { return op.IsTopLevel(kPowerDevicePage, kUpsUsage); }

void UpsImpBase::CloseOperator() {
  // The worker runs the notices: it ends before they go.
  operator_.reset();
  // Clearing the remembered contents makes the first parse of every value after a reopen count as
  // a change.
  last_seen_.clear();
  system::ScopedLock lock(*notice_lock_);
  subscribers_.clear();
}

void UpsImpBase::Subscribe(const hid::UsageValue* key, std::unique_ptr<hid::InputNotice> notice) {
  // A null key or notice is ignored without a trace.
  if (key == nullptr || notice == nullptr) return;
  system::ScopedLock lock(*notice_lock_);
  // A multimap keeps several notices per value, in the order they were subscribed.
  subscribers_.emplace(key, std::move(notice));
}

void UpsImpBase::Deliver(const hid::UsageValue* key, hid::UsageValue& value) {
  system::ScopedLock lock(*notice_lock_);
  // The notices run with the lock held, so Subscribe, SetChangeCallback and the subscriber
  // clearing in CloseOperator wait for a delivery in progress.
  auto [first, last] = subscribers_.equal_range(key);
  for (auto it = first; it != last; ++it) it->second->Notify(value);
}

void UpsImpBase::Notify(hid::UsageValue& value) {
  // The flag is read before delivery so that only a flag raised by this value's notices counts. A
  // flag already up from earlier does not make every later parse a change.
  const bool flagged = config_changed_.load(std::memory_order_acquire);
  Deliver(&value, value);
  const std::uint32_t contents = value.GetPhysicalValueUnsigned();
  // first is true the first time this address is seen, and that alone counts as a change.
  auto [seen, first] = last_seen_.try_emplace(&value, contents);
  const bool changed =
      first || seen->second != contents || (!flagged && config_changed_.load(std::memory_order_acquire));
  seen->second = contents;
  if (!changed) return;
  system::ScopedLock lock(*notice_lock_);
  // The callback runs under the lock, so once SetChangeCallback has returned, the replaced
  // callback is never started again.
  if (change_callback_) change_callback_();
}

}  // namespace veltrix::ups::base::hidups
