#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include <pugixml.hpp>

#include "settings/Schedule.h"
#include "utility/EventQueue.h"
#include "utility/OneShotTimer.h"

namespace veltrix::kelvo::daemon {

// Runs the weekly off/on plan of schedule.xml: keeps the table and the next
// switch-on time, arms the switch-off (less the lead time) and evaluates the
// plan again after it has acted. What a switch-off does (the shutdown
// procedure) and how an evaluation is run are the owner's, given as
// callbacks; `evaluate` is expected to call Evaluate.
//
// Threads: the owner's queue thread only (its timers run there).
class ScheduleRunner {
 public:
  using WallClock = std::function<std::int64_t()>;

  ScheduleRunner(utility::EventQueue& queue, const utility::QueueTimer::TimerService& timers, WallClock wall_clock,
                 std::function<int()> lead_time, std::function<void()> evaluate, std::function<void()> switch_off);

  // Reads schedule.xml from `folder` (nothing scheduled when it is missing).
  void Load(const std::string& folder);
  // Computes the next switch-off and switch-on and arms the switch-off.
  void Evaluate();
  // Drops a re-evaluation in waiting and has the owner evaluate in the
  // queue's next turn (after a connection, at start-up, after a push).
  void EvaluateSoon();
  // The "schedules" poll item.
  void AppendPollReply(pugi::xml_node poll, bool recent) const { schedule_.AppendPollReply(poll, recent); }
  // The "schedules" push: a push that changes the table saves it into
  // `folder` and evaluates it again soon.
  void ApplyPush(pugi::xml_node element, const std::string& folder);

  const Schedule& GetSchedule() const { return schedule_; }
  // The next switch-on (seconds since 1970; 0: none), handed to the UPS
  // with a scheduled shutdown.
  std::int64_t GetNextSwitchOnTime() const { return next_on_time_; }
  void SetNextSwitchOnTime(std::int64_t time) { next_on_time_ = time; }
  bool IsSwitchOffArmed() const { return action_.IsRunning(); }
  bool IsReevaluationArmed() const { return reevaluation_.IsRunning(); }

 private:
  // The switch-off is due: the owner acts, and the plan is evaluated again
  // once the lead time and a minute have passed.
  void OnSwitchOffDue();

  utility::EventQueue& queue_;
  WallClock wall_clock_;
  std::function<int()> lead_time_;
  std::function<void()> evaluate_;
  std::function<void()> switch_off_;
  Schedule schedule_;
  std::int64_t next_on_time_ = 0;
  utility::OneShotTimer action_;
  utility::OneShotTimer reevaluation_;
};

}  // namespace veltrix::kelvo::daemon
