#include "utility/QueueTimer.h"

#include <algorithm>
#include <climits>

#include "utility/Timerable.h"

namespace veltrix::utility {

// The timer service's target. It lives as long as the owning timer, and a
// posted firing holds it only weakly: one that comes after the owner went
// finds nothing to run.
class QueueTimer::Core final : public Timerable, public std::enable_shared_from_this<Core> {
 public:
  Core(EventQueue& queue, TimerService timers, std::function<void()> callback)
      : queue_(queue), timers_(std::move(timers)), callback_(std::move(callback)) {}

  // Timer thread: only posts.
  void OnTimer(int id) override {
    queue_.Post([core = weak_from_this(), id] {
      if (auto alive = core.lock()) alive->Fire(id);
    });
  }

  void Arm(std::uint64_t delay_ms, unsigned period_ms) {
    Stop();
    Timer& timers = timers_();
    const unsigned delay = static_cast<unsigned>(std::min<std::uint64_t>(delay_ms, UINT_MAX));
    id_ = timers.Add(this, delay, period_ms, 0);
    armed_on_ = &timers;
    repeating_ = period_ms != 0;
  }

  void Stop() {
    if (id_ != Timer::kNoTimer && armed_on_ != nullptr) armed_on_->Remove(id_);
    id_ = Timer::kNoTimer;
    armed_on_ = nullptr;
  }

  bool IsRunning() const { return id_ != Timer::kNoTimer; }

 private:
  // Queue thread: a firing of the arming in force runs the callback.
  void Fire(int id) {
    if (id == Timer::kNoTimer || id != id_) return;
    // A one-shot timer counts as ended before its callback runs, so that
    // the callback may arm it again.
    if (!repeating_) {
      id_ = Timer::kNoTimer;
      armed_on_ = nullptr;
    }
    if (callback_) callback_();
  }

  EventQueue& queue_;
  TimerService timers_;
  std::function<void()> callback_;
  int id_ = Timer::kNoTimer;
  Timer* armed_on_ = nullptr;
  bool repeating_ = false;
};

// static
QueueTimer::TimerService QueueTimer::ProcessTimers() {
  return []() -> Timer& { return Timer::Instance(); };
}

QueueTimer::QueueTimer(EventQueue& queue, TimerService timers, std::function<void()> callback)
    : core_(std::make_shared<Core>(queue, timers ? std::move(timers) : ProcessTimers(), std::move(callback))) {}

QueueTimer::~QueueTimer() { core_->Stop(); }

void QueueTimer::Stop() { core_->Stop(); }

bool QueueTimer::IsRunning() const { return core_->IsRunning(); }

void QueueTimer::Arm(std::uint64_t delay_ms, unsigned period_ms) { core_->Arm(delay_ms, period_ms); }

}  // namespace veltrix::utility
