#pragma once

#include <memory>

#include "utility/IpcEventReceive.h"
#include "utility/Target.h"

namespace veltrix::kelvo::daemon {

// A request from a client, with the client it came from.
class IpcReceiveEvent : public utility::IpcEventReceive {
 public:
  IpcReceiveEvent() = default;
  IpcReceiveEvent(std::string text, const utility::Target& target)
      : IpcEventReceive(std::move(text)), target_(target.Clone()) {}
  IpcReceiveEvent(const IpcReceiveEvent& other)
      : IpcEventReceive(other), counted(other.counted), target_(other.target_ ? other.target_->Clone() : nullptr) {}
  IpcReceiveEvent& operator=(const IpcReceiveEvent&) = delete;

  const utility::Target* GetTarget() const { return target_.get(); }
  // Counted against the service's bound on queued requests (set by the
  // receiver; events posted otherwise are not counted).
  bool counted = false;

 private:
  std::unique_ptr<utility::Target> target_;
};

}  // namespace veltrix::kelvo::daemon
