#include "utility/TimerImp.h"

#include <algorithm>
#include <atomic>
#include <climits>

#include "system/System.h"
#include "utility/DummyTimerable.h"

namespace veltrix::utility {
namespace {

DummyTimerable g_keep_alive_target;

// The longest single wait; longer waits wake, find nothing due and wait again.
constexpr std::uint64_t kLongestWait = INT_MAX;
// How late an entry may fire so that the thread need not be woken for it:
// its planned wake comes at most this much after the entry is due.
constexpr std::uint64_t kSlackMs = 5;

}  // namespace

TimerImp::TimerImp(std::unique_ptr<TickSource> source, Mode mode)
    : source_(std::move(source)),
      clock_(*source_),
      mode_(mode),
      wake_up_(system::System::Instance().CreateSynchronize(true)) {
  // Wakes the thread once per wrap of the 32-bit counter, at its tick 999,
  // at most 15 times; takes id 0.
  Add(&g_keep_alive_target, 999u - clock_.ReadTicks(), 0xFFFFFFFFu, 15);
}

TimerImp::~TimerImp() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_up_->Set();
  if (started_) GetThread().Wait(-1);
}

int TimerImp::Add(Timerable* target, unsigned delay_ms, unsigned period_ms, unsigned count) {
  return AddEntry(target, nullptr, delay_ms, period_ms, count);
}

int TimerImp::AddOwned(std::unique_ptr<Timerable> target, unsigned delay_ms, unsigned period_ms, unsigned count) {
  Timerable* raw = target.get();
  return AddEntry(raw, std::shared_ptr<Timerable>(std::move(target)), delay_ms, period_ms, count);
}

int TimerImp::AddEntry(Timerable* target, std::shared_ptr<Timerable> owned, unsigned delay_ms, unsigned period_ms,
                       unsigned count) {
  int id;
  bool sooner = false;
  std::function<void()> wake;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (mode_ == Mode::kThreaded && !started_) started_ = StartThread();
    id = ++last_id_;
    Entry entry;
    entry.created = clock_.Now();
    entry.due = entry.created + delay_ms;
    entry.id = id;
    entry.target = target;
    entry.delay = delay_ms;
    entry.period = period_ms;
    entry.count = count;
    entry.owned = std::move(owned);
    sooner = entry.due + kSlackMs < planned_wake_;
    heap_.push_back(std::move(entry));
    std::push_heap(heap_.begin(), heap_.end(), Later());
    if (mode_ == Mode::kDriven) {
      if (sooner && std::this_thread::get_id() != driver_thread_) {
        // Planned again by the woken loop.
        planned_wake_ = 0;
        wake = driver_wake_up_;
      }
      sooner = false;
    }
  }
  // The thread is woken only when it would otherwise sleep past the new
  // entry (by more than the slack): an idle daemon re-arming its timers
  // costs no extra wake-up.
  if (sooner) wake_up_->Set();
  if (wake) wake();
  return id;
}

bool TimerImp::Remove(int id) {
  std::shared_ptr<Timerable> owned;  // destroyed after the lock is released
  bool matched = false;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    auto it = std::find_if(heap_.begin(), heap_.end(), [id](const Entry& e) { return e.id == id; });
    if (it != heap_.end()) {
      matched = true;
      owned = std::move(it->owned);
      heap_.erase(it);
      std::make_heap(heap_.begin(), heap_.end(), Later());
    }
    // A firing in progress elsewhere finishes before the caller may destroy
    // the target; from inside the target's own callback there is no wait.
    if (firing_id_ == id && firing_thread_ != std::this_thread::get_id()) {
      ++removers_waiting_;
      firing_done_.wait(lock, [&] { return firing_id_ != id; });
      --removers_waiting_;
    }
  }
  // No wake-up: removing makes nothing due sooner; the thread, waking at
  // the time it planned, finds the next entry itself.
  return matched;
}

std::optional<std::uint64_t> TimerImp::NextDue() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (heap_.empty()) return std::nullopt;
  return heap_.front().due;
}

void TimerImp::SetWakeUp(std::function<void()> wake_up) {
  std::lock_guard<std::mutex> lock(mutex_);
  driver_wake_up_ = std::move(wake_up);
}

int TimerImp::PlanWait() {
  std::lock_guard<std::mutex> lock(mutex_);
  driver_thread_ = std::this_thread::get_id();
  // Set under the lock: an Add after this point that is due earlier sees
  // it and wakes the loop.
  planned_wake_ = heap_.empty() ? UINT64_MAX : heap_.front().due;
  if (planned_wake_ == UINT64_MAX) return -1;
  const std::uint64_t now = clock_.Now();
  return planned_wake_ <= now ? 0 : static_cast<int>(std::min(planned_wake_ - now, kLongestWait));
}

int TimerImp::FireDue() {
  int fired = 0;
  while (FireOne()) ++fired;
  return fired;
}

bool TimerImp::FireOne() {
  Entry entry;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (heap_.empty() || heap_.front().due > clock_.Now()) return false;
    entry = heap_.front();
    firing_id_ = entry.id;
    firing_thread_ = std::this_thread::get_id();
  }
  entry.target->OnTimer(entry.id);

  bool ended = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Found by id, not by position: an entry added meanwhile may be the front
    // now, and the fired entry must still be advanced or ended exactly once.
    auto it = std::find_if(heap_.begin(), heap_.end(), [&](const Entry& e) { return e.id == entry.id; });
    if (it != heap_.end()) {
      Entry fired = std::move(*it);
      heap_.erase(it);
      if (fired.period == 0) {
        ended = true;
        // A one-shot entry is usually armed again by its owner's thread
        // right after it fired (a poll that re-arms itself at its end). The
        // thread plans a wake for when such an entry would be due, so that
        // arming it does not wake the thread as well.
        if (mode_ == Mode::kThreaded && fired.delay > 0) {
          anticipated_ = std::min(anticipated_, clock_.Now() + fired.delay + kSlackMs);
        }
      } else {
        ++fired.fired;
        if (fired.count != 0 && fired.fired >= fired.count) {
          ended = true;
        } else {
          fired.due += fired.period;
          std::uint64_t now = clock_.Now();
          // Firings missed during a suspend or a slow callback collapse into
          // the one just made: the next is the first one still ahead, on the
          // entry's original phase.
          if (fired.due <= now) fired.due += ((now - fired.due) / fired.period + 1) * fired.period;
          heap_.push_back(std::move(fired));
        }
      }
      std::make_heap(heap_.begin(), heap_.end(), Later());
    }
  }
  if (ended) entry.target->OnTimerEnd(entry.id);
  bool waited_for;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    firing_id_ = kNoTimer;
    waited_for = removers_waiting_ != 0;
  }
  // Every firing passes here; a Remove waiting for one seldom.
  if (waited_for) firing_done_.notify_all();
  return true;
}

int TimerImp::Run() {
  for (;;) {
    std::uint64_t due;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stop_) return 0;
      due = heap_.empty() ? UINT64_MAX : heap_.front().due;
      const std::uint64_t now = clock_.Now();
      if (anticipated_ <= now) anticipated_ = UINT64_MAX;  // passed: nothing came, or it fired
      // Set under the lock, before the wait: an Add after this point that
      // is due earlier sees it and wakes the thread. A capped wait (see
      // kLongestWait) ends earlier by itself, which only makes it safer.
      planned_wake_ = std::min(due, anticipated_);
      if (due > now) due = planned_wake_;
    }
    if (due == UINT64_MAX) {
      wake_up_->Wait(system::Synchronize::kInfinite);
      continue;
    }
    std::uint64_t now = clock_.Now();
    if (due <= now) {
      FireOne();
      continue;
    }
    // Woken early by an Add or Remove, the loop simply looks again.
    wake_up_->Wait(static_cast<int>(std::min(due - now, kLongestWait)));
  }
}

}  // namespace veltrix::utility
