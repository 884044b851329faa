#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace veltrix::kelvo::daemon {

// Carries "the UPS's values changed" from the UPS's own thread to the
// service's queue: at most one notice waits on the queue at a time, however
// many values change meanwhile (one input report changes several).
//
//   auto relay = std::make_shared<UpsChangeRelay>([this] { return Post([this] { HandleUpsValuesChanged(); }); });
//   ups->SetChangeCallback(UpsChangeRelay::CallbackOf(relay));
//   // queue thread, handling the notice: relay->Taken(); then look at the UPS
//
// Threads: Notify (and the callback) from any thread; Taken on the queue
// thread; Detach from the owner's thread, after which nothing is posted.
class UpsChangeRelay {
 public:
  // `post` puts one notice on the queue; false when it could not.
  explicit UpsChangeRelay(std::function<bool()> post) : post_(std::move(post)) {}

  // A callback for Ups::SetChangeCallback; it keeps the relay alive.
  static std::function<void()> CallbackOf(const std::shared_ptr<UpsChangeRelay>& relay) {
    return [relay] { relay->Notify(); };
  }

  // Posts a notice unless one is already waiting.
  void Notify();
  // The waiting notice is being handled: a change from now on posts again.
  void Taken() { pending_.store(false, std::memory_order_release); }
  // The queue goes away: nothing more is posted.
  void Detach();

 private:
  std::mutex lock_;
  std::function<bool()> post_;  // under lock_
  std::atomic<bool> pending_{false};
};

}  // namespace veltrix::kelvo::daemon
