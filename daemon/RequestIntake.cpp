/*
 * Keeps one queue of requests per user plus a turn order of user ids. Add files a request under
 * its user within the per-user and user-count bounds. Take removes the head request of the chosen
 * user and sends that user to the back of the turn. A uid sits in turn_ exactly once while it has
 * a non-empty queue in waiting_, and Add and Take each keep that true.
 */
#include "daemon/RequestIntake.h"

#include <algorithm>

#include "utility/ClientTarget.h"

namespace veltrix::kelvo::daemon {

RequestIntake::RequestIntake(std::uint32_t own_uid, IsPriority is_priority)
    : RequestIntake(own_uid, std::move(is_priority), kMaxPerUser, kMaxUsers) {}

RequestIntake::RequestIntake(std::uint32_t own_uid, IsPriority is_priority, std::size_t max_per_user,
                             std::size_t max_users)
    : own_uid_(own_uid), is_priority_(std::move(is_priority)), max_per_user_(max_per_user), max_users_(max_users) {}

std::uint32_t RequestIntake::UserOf(const utility::Target& target) const {
  const auto* client = dynamic_cast<const utility::ClientTarget*>(&target);
  return client != nullptr ? client->GetUserId() : own_uid_;
}

bool RequestIntake::Add(const std::string& text, const utility::Target& target) {
  const std::uint32_t uid = UserOf(target);
  auto found = waiting_.find(uid);
  if (found == waiting_.end()) {
    // Only a user with nothing waiting meets the user-count bound, and a priority user passes it.
    // Once queued, every user, priority or not, meets the per-user bound below.
    if (turn_.size() >= max_users_ && !is_priority_(uid)) {
      ++dropped_;
      return false;
    }
    found = waiting_.emplace(uid, std::deque<Request>()).first;
    turn_.push_back(uid);
  } else if (found->second.size() >= max_per_user_) {
    ++dropped_;
    return false;
  }
  found->second.push_back(Request{text, target.Clone()});
  ++size_;
  return true;
}

bool RequestIntake::Take(std::string& text, std::unique_ptr<utility::Target>& target) {
  if (turn_.empty()) return false;
  // Priority users go first, in their turn order. With turn_ = {1000, 1001, 0} and 0 a priority
  // user, 0 is taken, and 1000 still leads among the rest.
  auto next = std::find_if(turn_.begin(), turn_.end(), [this](std::uint32_t uid) { return is_priority_(uid); });
  if (next == turn_.end()) next = turn_.begin();
  const std::uint32_t uid = *next;
  turn_.erase(next);
  auto found = waiting_.find(uid);
  // The queue is never empty here, because a uid stays in turn_ only while its queue holds a
  // request.
  Request& head = found->second.front();
  text.swap(head.text);
  target = std::move(head.target);
  found->second.pop_front();
  --size_;
  // A user with more waiting goes to the back of the turn.
  if (found->second.empty()) {
    waiting_.erase(found);
  } else {
    turn_.push_back(uid);
  }
  return true;
}

}  // namespace veltrix::kelvo::daemon
