#pragma once

#include <mutex>

#include "gadget/GadgetClient.h"

namespace veltrix::gadget {

// The state that every gadget object of a process shares: the count of
// live objects and the client made with the first and closed with the last.
// Its storage is constant-initialised and never destroyed, so that loading
// the library runs no constructor and starts no thread, and a process that
// exits with gadgets alive does not tear the client down under them.
// Threads: any; Acquire and Release are serialised by the module's lock.
class GadgetModule {
 public:
  static GadgetModule& Instance();

  // A new object's share: the client, made (with its receiver thread) when
  // this is the first live object. Null when it cannot be made.
  GadgetClient* Acquire();
  // An object's end: the client goes with the last live object.
  void Release();

  int LiveObjects();

  // Only the module's own instance exists; constexpr so that it needs no
  // constructor at load time.
  constexpr GadgetModule() = default;

 private:
  std::mutex mutex_;
  int count_ = 0;
  GadgetClient* client_ = nullptr;
};

}  // namespace veltrix::gadget
