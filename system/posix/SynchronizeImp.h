/*
 * Event over one eventfd, in auto-reset or manual-reset mode; callers can Wait on it directly or
 * poll its descriptor through GetWaitable and then call Acquire.
 */
#pragma once

#include "system/Synchronize.h"

namespace veltrix::system::posix {

// An eventfd: readable while signalled. Thread-safe.
class SynchronizeImp final : public Synchronize, private Waitable {
 public:
  explicit SynchronizeImp(bool auto_reset);
  ~SynchronizeImp() override;

  Waitable* GetWaitable() override { return this; }
  bool Reset() override;
  bool Set() override;
  int Wait(int milliseconds) override;
  // False when the eventfd could not be created; Set, Reset and Wait then report failure.
  bool IsValid() const { return fd_ >= 0; }

 private:
  int GetWaitDescriptor() const override { return fd_; }
  bool Acquire() override;

  // Fixed at construction: true means a successful wait consumes the signal.
  const bool auto_reset_;
  int fd_ = -1;
};

}  // namespace veltrix::system::posix
