/*
 * Holds push requests from other local users until an authority decides on them, then hands each
 * one to deliver_ with an allowed flag. Requests are keyed by sender (uid, pid, process start
 * time) and queue in arrival order behind that sender. Only one check is out at a time for all
 * senders, and users take turns round-robin through check_turn_. Answers are cached per sender and
 * action for kCacheMilliseconds. Submit feeds Advance, which hands out cached decisions or starts
 * a check through StartCheck, NextCheck and SendCheck; the worker's answer returns through
 * OnAnswer, which hands the head request and advances again.
 */
#include "daemon/PushAuthorizer.h"

#include <charconv>
#include <cstring>
#include <string_view>

#include <pugixml.hpp>

#include "daemon/AuthorizationCheckEvent.h"
#include "system/posix/Syscall.h"
#include "utility/ClientTarget.h"
#include "system/DebugLogger.h"

namespace veltrix::kelvo::daemon {

namespace sys = system::posix::sys;

namespace {

// Only element nodes with exactly this name match; text and comment nodes never do.
bool IsElement(pugi::xml_node node, const char* name) {
  return node.type() == pugi::node_element && std::strcmp(node.name(), name) == 0;
}

// Only aborting or holding a running shutdown.
bool OnlyAbortsOrHolds(pugi::xml_node shutdown) {
  // A shutdown element with no element children also passes, so it counts as an abort or hold, not
  // a configuration.
  for (pugi::xml_node child : shutdown.children()) {
    if (child.type() != pugi::node_element) continue;
    if (!IsElement(child, "abort") && !IsElement(child, "hold_moment")) return false;
  }
  return true;
}

}  // namespace

PushAuthorizer::PushAuthorizer(utility::EventQueue& service_queue, std::unique_ptr<PushAuthority> authority,
                               Deliver deliver, Clock clock)
    : deliver_(std::move(deliver)),
      clock_(std::move(clock)),
      own_uid_(sys::GetEffectiveUserId()),
      worker_(std::make_unique<AuthorizationWorker>(
          service_queue, std::move(authority),
          // An answer that arrives after this authorizer went finds nothing to do.
          [this, alive = std::weak_ptr<int>(alive_)](std::uint64_t id, const std::vector<bool>& allowed) {
            if (alive.lock()) OnAnswer(id, allowed);
          })) {}

// The worker is destroyed first, while the members its callback reaches through this still exist.
PushAuthorizer::~PushAuthorizer() { worker_.reset(); }

// static
unsigned PushAuthorizer::ActionsOf(const std::string& text) {
  pugi::xml_document request;
  // Text that does not parse yields 0, so it is treated like a read and needs no one's consent.
  if (!request.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_utf8)) return 0;
  unsigned actions = 0;
  // Only top-level push elements count. Each element child adds one bit, so a push holding
  // <shutdown><abort/></shutdown> and any other element yields both bits.
  for (pugi::xml_node top : request.children()) {
    if (!IsElement(top, "push")) continue;
    for (pugi::xml_node item : top.children()) {
      if (item.type() != pugi::node_element) continue;
      actions |= IsElement(item, "shutdown") && OnlyAbortsOrHolds(item) ? kActionAbortShutdown : kActionConfigure;
    }
  }
  return actions;
}

// static
std::optional<std::uint64_t> PushAuthorizer::StartTime(std::uint32_t pid) {
  auto stat = sys::ReadFile("/proc/" + std::to_string(pid) + "/stat");
  if (!stat.ok()) return std::nullopt;
  // "pid (comm) state ppid ..." where comm may hold anything, ")" too: the
  // fields start after the last ")". starttime is field 22, the 20th after it.
  auto paren = stat.value.rfind(')');
  if (paren == std::string::npos) return std::nullopt;
  std::string_view rest(stat.value);
  rest.remove_prefix(paren + 1);
  // Field 3 (state) is the first token after ")". Each pass skips the spaces, then takes one
  // token.
  for (int field = 3; field <= 22; ++field) {
    auto start = rest.find_first_not_of(' ');
    if (start == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(start);
    auto end = rest.find(' ');
    std::string_view value = rest.substr(0, end);
    if (field == 22) {
      std::uint64_t ticks = 0;
      auto [next, error] = std::from_chars(value.data(), value.data() + value.size(), ticks);
      // The whole token must be digits; a partial parse is rejected.
      if (error != std::errc() || next != value.data() + value.size()) return std::nullopt;
      return ticks;
    }
    // No space remains before field 22, so the line is too short.
    if (end == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(end);
  }
  return std::nullopt;
}

void PushAuthorizer::Submit(const std::string& text, const utility::Target& target) {
  const auto* client = dynamic_cast<const utility::ClientTarget*>(&target);
  const unsigned actions = ActionsOf(text);
  // Inside the process, or root, or the service's own user: no one to ask.
  if (client == nullptr || client->GetUserId() == 0 || client->GetUserId() == own_uid_) {
    deliver_(text, target, true);
    return;
  }
  // Requests of a sender that waits stay behind it, reads included.
  const std::uint32_t pid = client->GetProcessId();
  // The start time tells a reused pid apart. A vanished process gets 0 in its key.
  std::optional<std::uint64_t> start = StartTime(pid);
  const SenderKey key{client->GetUserId(), pid, start.value_or(0)};
  // While this sender already has requests waiting, even a read or a cached decision queues behind
  // them, so replies keep their order.
  auto waiting = senders_.find(key);
  if (waiting == senders_.end()) {
    if (actions == 0) {
      deliver_(text, target, true);
      return;
    }
    if (!start) {
      // The sender is gone; nobody can be asked about it and its reply
      // would reach no one.
      Held held{text, target.Clone(), actions};
      // actions is nonzero here, so Hand delivers it as not allowed.
      Hand(held, key, false);
      return;
    }
    if (std::optional<bool> decided = Cached(key, actions)) {
      Held held{text, target.Clone(), actions};
      Hand(held, key, *decided);
      return;
    }
  }
  auto share = users_.find(std::get<0>(key));
  const std::size_t user_held = share == users_.end() ? 0 : share->second.held;
  const std::size_t user_bytes = share == users_.end() ? 0 : share->second.bytes;
  // Both the global and the per-user limits apply. A request over a limit is dropped without any
  // deliver_ call, and only the first drop of a run is logged.
  if (held_count_ >= kMaxHeld || held_bytes_ + text.size() > kMaxHeldBytes || user_held >= kMaxHeldPerUser ||
      user_bytes + text.size() > kMaxHeldBytesPerUser) {
    if (!dropping_) {
      system::DebugLogger::Instance().Log("PushAuthorizer: too many requests wait for authorization; the newest are "
                                           "dropped (uid " + std::to_string(std::get<0>(key)) +
                                           ", pid " + std::to_string(pid) + ")");
    }
    dropping_ = true;
    return;
  }
  Sender& sender = senders_[key];
  sender.held.push_back(Held{text, target.Clone(), actions});
  Count(key, sender.held.back());
  // A check_id of 0 means no check is pending or queued. Otherwise the new request waits for
  // OnAnswer to advance the sender.
  if (sender.check_id == 0) Advance(key);
}

void PushAuthorizer::Count(const SenderKey& key, const Held& held) {
  ++held_count_;
  held_bytes_ += held.text.size();
  UserShare& share = users_[std::get<0>(key)];
  ++share.held;
  share.bytes += held.text.size();
}

// Gives a decision only if every requested action has an unexpired entry, ANDing them. Configure
// allowed with abort denied gives false, and actions 0 gives true.
std::optional<bool> PushAuthorizer::Cached(const SenderKey& key, unsigned actions) {
  const std::uint64_t now = clock_();
  bool allowed = true;
  for (unsigned action : {kActionConfigure, kActionAbortShutdown}) {
    if ((actions & action) == 0) continue;
    auto found = cache_.find({key, action});
    if (found == cache_.end() || found->second.expires <= now) return std::nullopt;
    allowed = allowed && found->second.allowed;
  }
  return allowed;
}

void PushAuthorizer::Advance(const SenderKey& key) {
  auto found = senders_.find(key);
  if (found == senders_.end()) return;
  Sender& sender = found->second;
  // Requests are handed in order until one needs a check. The sender is erased once all of its
  // requests are handed.
  while (!sender.held.empty()) {
    Held& head = sender.held.front();
    std::optional<bool> decided = head.actions == 0 ? std::optional<bool>(true) : Cached(key, head.actions);
    if (!decided) {
      StartCheck(key, sender);
      return;
    }
    // The request is moved out before the pop, and its counts are released before it is handed.
    Held taken = std::move(head);
    sender.held.pop_front();
    Release(key, taken);
    Hand(taken, key, *decided);
  }
  senders_.erase(found);
}

void PushAuthorizer::StartCheck(const SenderKey& key, Sender& sender) {
  // kAwaitingTurn marks a sender that is queued but not yet sent; SendCheck replaces it with the
  // real id.
  sender.check_id = kAwaitingTurn;
  const std::uint32_t uid = std::get<0>(key);
  UserShare& share = users_[uid];
  // A uid joins the turn list only when none of its senders is awaiting, so each uid appears there
  // at most once.
  if (share.awaiting.empty()) check_turn_.push_back(uid);
  share.awaiting.push_back(key);
  NextCheck();
}

void PushAuthorizer::NextCheck() {
  // in_flight_ is 0 when no check is outstanding, which keeps it to one at a time.
  while (in_flight_ == 0 && !check_turn_.empty()) {
    const std::uint32_t uid = check_turn_.front();
    check_turn_.pop_front();
    UserShare& share = users_[uid];
    const SenderKey key = share.awaiting.front();
    share.awaiting.pop_front();
    // A user with more senders waiting goes to the back of the turn.
    if (!share.awaiting.empty()) {
      check_turn_.push_back(uid);
    } else if (share.held == 0) {
      users_.erase(uid);
    }
    auto found = senders_.find(key);
    // Stale turns are skipped: the sender is gone, already decided, or empty.
    if (found == senders_.end() || found->second.check_id != kAwaitingTurn || found->second.held.empty()) continue;
    SendCheck(key, found->second);
  }
}

void PushAuthorizer::SendCheck(const SenderKey& key, Sender& sender) {
  const Held& head = sender.held.front();
  std::vector<std::string> names;
  std::vector<unsigned> asked;
  const std::uint64_t now = clock_();
  for (unsigned action : {kActionConfigure, kActionAbortShutdown}) {
    if ((head.actions & action) == 0) continue;
    auto cached = cache_.find({key, action});
    // Freshly cached actions are not asked again. asked keeps the same order as names, so answer i
    // maps back to asked[i].
    if (cached != cache_.end() && cached->second.expires > now) continue;
    names.push_back(action == kActionConfigure ? kConfigure : kAbortShutdown);
    asked.push_back(action);
  }
  const std::uint64_t id = next_check_id_++;
  sender.check_id = id;
  in_flight_ = id;
  checks_[id] = {key, asked};
  ++check_count_;
  PushAuthority::Subject subject{std::get<1>(key), std::get<2>(key), std::get<0>(key)};
  worker_->Check(AuthorizationCheckEvent(id, subject, std::move(names), admin_group_));
}

void PushAuthorizer::OnAnswer(std::uint64_t id, const std::vector<bool>& answers) {
  // The in-flight slot is freed even for an unknown id, so the next check can be sent.
  if (id == in_flight_) in_flight_ = 0;
  auto check = checks_.find(id);
  if (check == checks_.end()) {
    NextCheck();
    return;
  }
  const SenderKey key = check->second.first;
  const std::vector<unsigned> asked = std::move(check->second.second);
  checks_.erase(check);

  // Old answers go first, so that the cache stays small under many senders.
  const std::uint64_t now = clock_();
  for (auto it = cache_.begin(); it != cache_.end();) {
    it = it->second.expires <= now ? cache_.erase(it) : std::next(it);
  }
  bool allowed = true;
  unsigned asked_bits = 0;
  for (std::size_t i = 0; i < asked.size(); ++i) {
    // Missing answers count as refusals. With two actions asked and one answer, the second is
    // refused.
    const bool yes = i < answers.size() && answers[i];
    cache_[{key, asked[i]}] = {yes, now + kCacheMilliseconds};
    allowed = allowed && yes;
    asked_bits |= asked[i];
  }
  auto found = senders_.find(key);
  // The sender is gone or waits on a different check, so this answer only fills the cache.
  if (found == senders_.end() || found->second.check_id != id) {
    NextCheck();
    return;
  }
  Sender& sender = found->second;
  sender.check_id = 0;
  // The head is decided by this answer (and by what was cached when it was
  // asked), even if the cache has expired meanwhile.
  Held head = std::move(sender.held.front());
  sender.held.pop_front();
  Release(key, head);
  // Actions not asked this time relied on the cache when the check was sent, so they are checked
  // again now.
  std::optional<bool> rest = Cached(key, head.actions & ~asked_bits);
  if (!rest) {
    // What was cached when the check began has expired meanwhile: ask again.
    Count(key, head);
    sender.held.push_front(std::move(head));
    StartCheck(key, sender);
    return;
  }
  Hand(head, key, allowed && *rest);
  // Advance hands whatever the cache now decides or queues the next check. NextCheck then sends it
  // if none is out.
  Advance(key);
  NextCheck();
}

void PushAuthorizer::Hand(const Held& held, const SenderKey& key, bool allowed) {
  // A refusal is logged once per sender key. Past 4096 keys the set restarts with this key.
  if (!allowed && held.actions != 0 && refused_logged_.insert(key).second) {
    if (refused_logged_.size() > 4096) refused_logged_ = {key};
    system::DebugLogger::Instance().Log("PushAuthorizer: a push from uid " + std::to_string(std::get<0>(key)) +
                                         ", pid " + std::to_string(std::get<1>(key)) +
                                         " is not authorized; it changes nothing");
  }
  // Reads (actions 0) are always delivered as allowed.
  deliver_(held.text, *held.target, allowed || held.actions == 0);
}

void PushAuthorizer::Release(const SenderKey& key, const Held& held) {
  --held_count_;
  held_bytes_ -= held.text.size();
  auto share = users_.find(std::get<0>(key));
  if (share != users_.end()) {
    --share->second.held;
    share->second.bytes -= held.text.size();
    if (share->second.held == 0 && share->second.awaiting.empty()) users_.erase(share);
  }
  // The drop warning rearms once nothing is held.
  if (held_count_ == 0) dropping_ = false;
}

}  // namespace veltrix::kelvo::daemon
