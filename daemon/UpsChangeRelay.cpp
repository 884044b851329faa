#include "daemon/UpsChangeRelay.h"

namespace veltrix::kelvo::daemon {

void UpsChangeRelay::Notify() {
  if (pending_.exchange(true, std::memory_order_acq_rel)) return;
  std::lock_guard<std::mutex> lock(lock_);
  // A notice that could not be posted is not waiting: the next change tries.
  if (!post_ || !post_()) pending_.store(false, std::memory_order_release);
}

void UpsChangeRelay::Detach() {
  std::lock_guard<std::mutex> lock(lock_);
  post_ = nullptr;
}

}  // namespace veltrix::kelvo::daemon
