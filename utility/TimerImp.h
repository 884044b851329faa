#pragma once

#include <condition_variable>
#include <functional>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "system/Synchronize.h"
#include "system/ThreadAdaptor.h"
#include "utility/TickClock.h"
#include "utility/TickSource.h"
#include "utility/Timer.h"

namespace veltrix::utility {

// Every pending entry in one binary min-heap on due time, served by one
// thread that sleeps until the earliest due time. Entries fire on that
// thread with no lock held. In manual mode there is no thread: the owner
// fires due entries itself with FireDue (virtual time). In driven mode
// there is no thread either: the loop of an owner thread asks PlanWait how
// long it may sleep, sleeps in its own poll, and fires with FireDue; an Add
// from another thread that is due sooner calls the owner's wake-up. The
// thread is woken only by an entry due well before its planned wake; an
// entry may fire up to a few milliseconds late instead.
class TimerImp final : public Timer, private system::ThreadAdaptor {
 public:
  enum class Mode { kThreaded, kManual, kDriven };

  TimerImp(std::unique_ptr<TickSource> source, Mode mode);
  ~TimerImp() override;

  int Add(Timerable* target, unsigned delay_ms, unsigned period_ms, unsigned count) override;
  int AddOwned(std::unique_ptr<Timerable> target, unsigned delay_ms, unsigned period_ms, unsigned count) override;
  bool Remove(int id) override;

  // The 64-bit clock the entries are due on.
  std::uint64_t Now() { return clock_.Now(); }
  TickSource& GetTickSource() { return *source_; }
  // The earliest due time, if any entry is pending.
  std::optional<std::uint64_t> NextDue();
  // Fires, on the calling thread, every entry due now; returns how many firings happened.
  int FireDue();
  // Driven mode, before the owner's loop runs: how to wake that loop (from
  // any thread) when an entry is added that is due before its planned wake.
  void SetWakeUp(std::function<void()> wake_up);
  // Driven mode, the owner's loop thread: the milliseconds it may sleep
  // before FireDue has work (-1: until woken), planned from now on.
  int PlanWait();

 private:
  struct Entry {
    std::uint64_t due = 0;
    std::uint32_t fired = 0;
    int id = kNoTimer;
    Timerable* target = nullptr;
    std::uint64_t created = 0;
    std::uint32_t delay = 0;
    std::uint32_t period = 0;
    std::uint32_t count = 0;
    std::shared_ptr<Timerable> owned;
  };
  struct Later {
    bool operator()(const Entry& a, const Entry& b) const { return a.due > b.due; }
  };

  int Run() override;
  int AddEntry(Timerable* target, std::shared_ptr<Timerable> owned, unsigned delay_ms, unsigned period_ms,
               unsigned count);
  // Fires the front entry if it is due; false when nothing was due.
  bool FireOne();

  std::unique_ptr<TickSource> source_;
  TickClock clock_;
  const Mode mode_;
  std::unique_ptr<system::Synchronize> wake_up_;
  std::vector<Entry> heap_;
  std::mutex mutex_;
  std::condition_variable firing_done_;
  int last_id_ = kNoTimer;
  // When the thread will wake next (UINT64_MAX: not before a wake-up). An
  // Add wakes it only for an entry due before that. In manual mode there is
  // no thread and nothing to wake.
  std::uint64_t planned_wake_ = 0;
  // A wake planned for a one-shot entry that its owner may arm again (see
  // FireOne); UINT64_MAX: none.
  std::uint64_t anticipated_ = UINT64_MAX;
  int firing_id_ = kNoTimer;
  std::thread::id firing_thread_;
  // Remove calls waiting on firing_done_ for the firing entry to return.
  int removers_waiting_ = 0;
  // Driven mode: the owner's wake-up, and the thread that runs its loop
  // (an Add there needs no wake-up: the loop plans again before it sleeps).
  std::function<void()> driver_wake_up_;
  std::thread::id driver_thread_;
  bool started_ = false;
  bool stop_ = false;
};

}  // namespace veltrix::utility
