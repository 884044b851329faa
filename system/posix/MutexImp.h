#pragma once

#include <mutex>

#include "system/Mutex.h"

namespace veltrix::system::posix {

// A recursive mutex. System makes both its plain and its light mutex from
// this class: on this platform both are futex-based and equally cheap.
// Thread-safe.
class MutexImp final : public Mutex {
 public:
  void Lock() override { mutex_.lock(); }
  void Unlock() override { mutex_.unlock(); }

 private:
  std::recursive_mutex mutex_;
};

}  // namespace veltrix::system::posix
