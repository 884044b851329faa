#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "system/Synchronize.h"
#include "utility/IpcUser.h"
#include "utility/posix/IpcImp.h"

namespace veltrix::kelvo::ctl {

// One client connection to the service: binds this process's client name and
// asks one question at a time. Ask may be called from one thread at a time;
// the transport's receiver thread only stores the reply and signals.
class ServiceClient : public utility::IpcUser {
 public:
  enum class Outcome { kAnswered, kNoService, kNoAnswer, kNotBound };

  ServiceClient();
  ~ServiceClient() override;
  ServiceClient(const ServiceClient&) = delete;
  ServiceClient& operator=(const ServiceClient&) = delete;

  // Sends `request` and waits up to `timeout_ms` for the reply. A reply left
  // over from an earlier question is discarded first. kNoService: the
  // message could not be delivered (nobody listens at the service's name).
  Outcome Ask(const std::string& request, int timeout_ms, std::string* reply);

  void OnIpcReceive(const std::string& text, const utility::Target& target) override;

 private:
  std::unique_ptr<system::Synchronize> arrived_;
  std::mutex mutex_;
  std::optional<std::string> reply_;
  // Last: the receiver thread stops before the members above go.
  std::unique_ptr<utility::posix::IpcImp> ipc_;
};

}  // namespace veltrix::kelvo::ctl
