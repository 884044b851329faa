#pragma once

#include "utility/posix/NotificationSource.h"

namespace veltrix::utility::posix {

// A far-future wall-clock timer that the kernel cancels whenever the clock
// is set; each cancel is delivered as Message::kTimeChange and the timer is
// armed again.
class ClockChangeSource : public NotificationSource {
 public:
  ClockChangeSource();
  ~ClockChangeSource() override;

  int GetDescriptor() const override { return fd_; }
  void OnReadable(MessageAdapter& adapter) override;

 private:
  bool Arm();
  int fd_ = -1;
};

}  // namespace veltrix::utility::posix
