#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "daemon/AuthorizationWorker.h"
#include "daemon/PushAuthority.h"
#include "utility/Event.h"
#include "utility/EventQueue.h"
#include "utility/Target.h"

namespace veltrix::kelvo::daemon {

// Decides, for every request, whether its pushes may act. Reading ("poll")
// is open to every local user; a "push" needs the authority's consent for
// its action: kAbortShutdown when it only aborts or holds a shutdown,
// kConfigure for every other setting or command (both when it does both).
// Root and the service's own user are always allowed; a request made inside
// the process (a target without the sender's credentials) is too.
//
// The authority is asked on a worker thread; meanwhile the sender's
// requests wait here, and later requests of the same sender wait behind
// them, so that each sender's requests are handled in arrival order. Other
// senders are not held up. Answers are kept for kCacheMilliseconds per
// (uid, pid, process start time, action). A refused request is still handed
// on, with its pushes refused (its polls are answered and its "push" element
// comes back empty), and each refused sender is logged once.
//
// Waiting requests are bounded (kMaxHeld requests, kMaxHeldBytes of text in
// all, and a share of kMaxHeldPerUser requests and kMaxHeldBytesPerUser
// bytes per user): the newest beyond are dropped, and each such episode is
// logged once. One check is with the authority at a time; the next goes to
// the users in turn (each user's senders in arrival order), so that a user
// with many processes cannot make another user's push wait behind all of
// them.
//
// Every operation is for the service's queue thread, on which the worker's
// answers also arrive (OnAnswer).
class PushAuthorizer {
 public:
  static constexpr char kConfigure[] = "org.ambervale.kelvod.configure";
  static constexpr char kAbortShutdown[] = "org.ambervale.kelvod.abort-shutdown";
  static constexpr unsigned kActionConfigure = 1;
  static constexpr unsigned kActionAbortShutdown = 2;
  static constexpr std::uint64_t kCacheMilliseconds = 5000;
  static constexpr std::size_t kMaxHeld = 256;
  static constexpr std::size_t kMaxHeldBytes = 1024 * 1024;
  static constexpr std::size_t kMaxHeldPerUser = 32;
  static constexpr std::size_t kMaxHeldBytesPerUser = kMaxHeldBytes / 8;

  // `deliver` handles one request; `pushes_allowed` false means its pushes
  // must change nothing. `clock` answers milliseconds on a monotonic clock.
  using Deliver = std::function<void(const std::string& text, const utility::Target& target, bool pushes_allowed)>;
  using Clock = std::function<std::uint64_t()>;

  PushAuthorizer(utility::EventQueue& service_queue, std::unique_ptr<PushAuthority> authority, Deliver deliver,
                 Clock clock);
  ~PushAuthorizer();
  PushAuthorizer(const PushAuthorizer&) = delete;
  PushAuthorizer& operator=(const PushAuthorizer&) = delete;

  // The group whose members may push when no authority answers.
  void SetAdminGroup(std::string group) { admin_group_ = std::move(group); }
  const std::string& GetAdminGroup() const { return admin_group_; }

  // Handles the request now, or holds it until the authority has answered.
  void Submit(const std::string& text, const utility::Target& target);
  // The worker's answer to check `id`: one entry per action asked.
  void OnAnswer(std::uint64_t id, const std::vector<bool>& answers);

  // The actions a request needs (kAction* bits; 0 for none).
  static unsigned ActionsOf(const std::string& text);
  // A process's start time in clock ticks after boot (/proc/PID/stat); empty
  // when the process is gone.
  static std::optional<std::uint64_t> StartTime(std::uint32_t pid);

  std::size_t GetHeldCount() const { return held_count_; }
  std::size_t GetCheckCount() const { return check_count_; }

 private:
  struct Held {
    std::string text;
    std::unique_ptr<utility::Target> target;
    unsigned actions = 0;
  };
  // uid, pid, start time.
  using SenderKey = std::tuple<std::uint32_t, std::uint32_t, std::uint64_t>;
  struct Sender {
    std::deque<Held> held;
    // 0: no check; kAwaitingTurn: waits for its user's turn; else the id
    // of the check with the authority.
    std::uint64_t check_id = 0;
  };
  static constexpr std::uint64_t kAwaitingTurn = ~std::uint64_t{0};
  struct UserShare {
    std::size_t held = 0;
    std::size_t bytes = 0;
    // Senders of this user waiting for a check, in arrival order.
    std::deque<SenderKey> awaiting;
  };
  struct CacheEntry {
    bool allowed = false;
    std::uint64_t expires = 0;
  };

  // The decision for `actions` from the cache, if every one is there.
  std::optional<bool> Cached(const SenderKey& key, unsigned actions);
  // Hands on what the sender holds until one needs the authority.
  void Advance(const SenderKey& key);
  // Puts the sender in its user's line for a check.
  void StartCheck(const SenderKey& key, Sender& sender);
  // Sends the next check in turn when none is with the authority.
  void NextCheck();
  void SendCheck(const SenderKey& key, Sender& sender);
  void Count(const SenderKey& key, const Held& held);
  void Hand(const Held& held, const SenderKey& key, bool allowed);
  void Release(const SenderKey& key, const Held& held);

  std::string admin_group_ = "ambervale";
  Deliver deliver_;
  Clock clock_;
  const std::uint32_t own_uid_;
  std::map<SenderKey, Sender> senders_;
  std::map<std::pair<SenderKey, unsigned>, CacheEntry> cache_;
  std::map<std::uint64_t, std::pair<SenderKey, std::vector<unsigned>>> checks_;
  std::set<SenderKey> refused_logged_;
  std::map<std::uint32_t, UserShare> users_;
  // Users with senders awaiting a check, in turn order.
  std::deque<std::uint32_t> check_turn_;
  std::uint64_t in_flight_ = 0;
  std::uint64_t next_check_id_ = 1;
  std::size_t held_count_ = 0;
  std::size_t held_bytes_ = 0;
  std::size_t check_count_ = 0;
  bool dropping_ = false;
  // Last: its thread posts answers while the members above exist.
  // Expires with the authorizer: the worker's answers check it.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
  std::unique_ptr<AuthorizationWorker> worker_;
};

}  // namespace veltrix::kelvo::daemon
