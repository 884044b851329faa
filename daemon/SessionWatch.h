#pragma once

#include <cstdint>
#include <optional>

namespace veltrix::kelvo::daemon {

// Who uses the machine now: the user of the active session on a seat (the
// person at the screen). Its requests go before those of other users.
// Every operation is for the service's queue thread.
class SessionWatch {
 public:
  virtual ~SessionWatch() = default;
  // The active session's user; none when no session on a seat is active or
  // that session belongs to root.
  virtual std::optional<std::uint32_t> ActiveUser() = 0;
  // Readable when the sessions have changed (-1: changes are not seen).
  virtual int GetDescriptor() const = 0;
  // After the descriptor was readable: takes the change notice.
  virtual void Acknowledge() = 0;
};

}  // namespace veltrix::kelvo::daemon
