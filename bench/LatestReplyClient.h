#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "system/Synchronize.h"
#include "system/System.h"
#include "utility/IpcUser.h"

namespace veltrix::bench {

// A request client that keeps the latest reply and wakes the sender. The IPC
// receiver thread writes; the sending thread reads after the wake-up.
class LatestReplyClient : public utility::IpcUser {
 public:
  void OnIpcReceive(const std::string& text, const utility::Target&) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      last_ = text;
    }
    reply_->Set();
  }
  bool WaitReply(int milliseconds) { return reply_->Wait(milliseconds) == system::Synchronize::kSignalled; }
  std::string Last() {
    std::lock_guard<std::mutex> lock(mutex_);
    return last_;
  }

 private:
  std::mutex mutex_;
  std::string last_;
  std::unique_ptr<system::Synchronize> reply_ = system::System::Instance().CreateSynchronize(true);
};

}  // namespace veltrix::bench
