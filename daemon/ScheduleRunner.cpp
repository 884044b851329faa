/*
 * Drives a Schedule with two one-shot timers on the owner's queue. Evaluate asks the table for the
 * next times and arms action_ when a switch-off is due. When action_ fires, switch_off_ runs and
 * reevaluation_ is armed, which later calls the owner's evaluate_. ApplyPush saves a changed table
 * and, like EvaluateSoon, posts evaluate_ for the queue's next turn.
 */
#include "daemon/ScheduleRunner.h"

#include <algorithm>

#include "system/DebugLogger.h"

namespace veltrix::kelvo::daemon {

using system::DebugLogger;

ScheduleRunner::ScheduleRunner(utility::EventQueue& queue, const utility::QueueTimer::TimerService& timers,
                               WallClock wall_clock, std::function<int()> lead_time, std::function<void()> evaluate,
                               std::function<void()> switch_off)
    : queue_(queue),
      wall_clock_(std::move(wall_clock)),
      lead_time_(std::move(lead_time)),
      evaluate_(std::move(evaluate)),
      switch_off_(std::move(switch_off)),
      action_(queue, timers, [this] { OnSwitchOffDue(); }),
      reevaluation_(queue, timers, [this] { evaluate_(); }) {}

void ScheduleRunner::Load(const std::string& folder) {
  // Starting from an empty table means a file that cannot be read leaves nothing scheduled.
  schedule_ = Schedule();
  DebugLogger::Instance().Log(std::string("LoadSchedule(): schedule.xml ") +
                              (schedule_.Load(folder) ? "read" : "not read, nothing scheduled"));
}

void ScheduleRunner::Evaluate() {
  // A switch-off armed for an earlier plan must not fire; if nothing is due now, none stays armed.
  action_.Stop();
  const Schedule::Evaluation next = schedule_.Evaluate(wall_clock_(), lead_time_());
  SetNextSwitchOnTime(next.next_on);
  if (next.action_due) action_.Start(next.action_delay_ms);
  DebugLogger::Instance().Log("EvaluateSchedule(): next off " + std::to_string(next.next_off) + ", next on " +
                              std::to_string(next.next_on) +
                              (next.action_due ? ", action in " + std::to_string(next.action_delay_ms) + " ms" : ""));
}

void ScheduleRunner::EvaluateSoon() {
  reevaluation_.Stop();
  // Stopping the waiting re-evaluation keeps it from running a second evaluation after this one.
  queue_.Post(evaluate_);
}

void ScheduleRunner::ApplyPush(pugi::xml_node element, const std::string& folder) {
  // A push that changed nothing is neither saved nor evaluated again.
  if (!schedule_.ApplyPush(element)) return;
  if (!schedule_.Save(folder)) DebugLogger::Instance().Log("PushSchedules(): schedule.xml not written");
  EvaluateSoon();
}

void ScheduleRunner::OnSwitchOffDue() {
  switch_off_();
  // Delay in ms is the lead time in seconds times 1000, plus a minute; lead 120 gives 180000, and
  // a negative lead counts as 0, giving 60000.
  reevaluation_.Start(static_cast<std::uint64_t>(std::max(lead_time_(), 0)) * 1000 + 60000);
}

}  // namespace veltrix::kelvo::daemon
