#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "utility/ProcessIdTarget.h"

namespace veltrix::utility {

// A client as the transport received it: the process id it spoke for (which
// the kernel's credentials confirmed), its user as the kernel reported it,
// and the transport's address to send the reply to (opaque bytes; empty when
// the sender had none). Immutable; thread-safe.
class ClientTarget : public ProcessIdTarget {
 public:
  ClientTarget(std::uint32_t process_id, std::uint32_t user_id, std::string reply_address)
      : ProcessIdTarget(process_id), user_id_(user_id), reply_address_(std::move(reply_address)) {}
  std::unique_ptr<Target> Clone() const override {
    return std::make_unique<ClientTarget>(GetProcessId(), user_id_, reply_address_);
  }
  std::uint32_t GetUserId() const { return user_id_; }
  const std::string& GetReplyAddress() const { return reply_address_; }

 private:
  std::uint32_t user_id_;
  std::string reply_address_;
};

}  // namespace veltrix::utility
