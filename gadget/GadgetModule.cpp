#include "gadget/GadgetModule.h"

#include <new>
#include <type_traits>

namespace veltrix::gadget {

namespace {

// Initialised at load time without running code, and never destroyed (see
// the class comment).
constinit GadgetModule g_module;
static_assert(std::is_trivially_destructible_v<GadgetModule>);

}  // namespace

// static
GadgetModule& GadgetModule::Instance() { return g_module; }

GadgetClient* GadgetModule::Acquire() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (count_ == 0) {
    client_ = new (std::nothrow) GadgetClient();
    if (client_ == nullptr) return nullptr;
  }
  ++count_;
  return client_;
}

void GadgetModule::Release() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (count_ == 0) return;
  if (--count_ == 0) {
    delete client_;
    client_ = nullptr;
  }
}

int GadgetModule::LiveObjects() {
  std::lock_guard<std::mutex> lock(mutex_);
  return count_;
}

}  // namespace veltrix::gadget
