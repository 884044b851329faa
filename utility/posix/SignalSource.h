#pragma once

#include "utility/posix/NotificationSource.h"

namespace veltrix::utility::posix {

// SIGTERM, SIGINT and SIGHUP through a signalfd, delivered as the end of
// the session (Message::kEndSession, wparam 1, lparam 0).
class SignalSource : public NotificationSource {
 public:
  SignalSource();
  ~SignalSource() override;
  // Blocks the three signals in the calling thread and so in every thread
  // started after it. Call first thing in main.
  static void BlockProcessSignals();

  int GetDescriptor() const override { return fd_; }
  void OnReadable(MessageAdapter& adapter) override;

 private:
  int fd_ = -1;
};

}  // namespace veltrix::utility::posix
