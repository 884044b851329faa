#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "utility/Target.h"

namespace veltrix::kelvo::daemon {

// Requests taken off the service's socket and not yet handled, one queue per
// user (the uid the kernel reported), so that a user who sends many cannot
// crowd out the others. Take serves users in turn, one request each; the
// users `is_priority` names (root, the service's own user, the active
// session's user) go before the others. Each user holds at most
// `max_per_user` requests (kMaxPerUser unless given) and at most `max_users`
// users (kMaxUsers) wait at once (a priority user is always let in); beyond,
// Add drops the newest. A target without the kernel's credentials (made inside the
// process) counts as the service's own user.
// Every operation is for the service's queue thread.
class RequestIntake {
 public:
  static constexpr std::size_t kMaxPerUser = 8;
  static constexpr std::size_t kMaxUsers = 64;

  using IsPriority = std::function<bool(std::uint32_t uid)>;
  RequestIntake(std::uint32_t own_uid, IsPriority is_priority);
  RequestIntake(std::uint32_t own_uid, IsPriority is_priority, std::size_t max_per_user, std::size_t max_users);

  // False when the request was dropped.
  bool Add(const std::string& text, const utility::Target& target);
  // The next request in turn; false when none waits.
  bool Take(std::string& text, std::unique_ptr<utility::Target>& target);
  bool Empty() const { return turn_.empty(); }
  std::size_t Size() const { return size_; }
  // How many Add dropped so far.
  std::size_t GetDropCount() const { return dropped_; }

 private:
  struct Request {
    std::string text;
    std::unique_ptr<utility::Target> target;
  };
  std::uint32_t UserOf(const utility::Target& target) const;

  const std::uint32_t own_uid_;
  IsPriority is_priority_;
  const std::size_t max_per_user_;
  const std::size_t max_users_;
  std::map<std::uint32_t, std::deque<Request>> waiting_;
  // The users with waiting requests, in turn order.
  std::deque<std::uint32_t> turn_;
  std::size_t size_ = 0;
  std::size_t dropped_ = 0;
};

}  // namespace veltrix::kelvo::daemon
