// The weekly off/on plan, the statistics of power problems and the energy
// drawn through the UPS.

#include <string>

#include "daemon/EvaluateScheduleEvent.h"
#include "daemon/Service.h"
#include "daemon/StatisticsReply.h"
#include "utility/DebugLogger.h"

namespace veltrix::kelvo::daemon {

using utility::DebugLogger;

void Service::LoadSchedule() {
  schedule_ = Schedule();
  DebugLogger::Instance().Log(std::string("LoadSchedule(): schedule.xml ") +
                              (schedule_.Load(folder_) ? "read" : "not read, nothing scheduled"));
}

void Service::EvaluateSchedule() {
  CancelTimer(ServiceTimer::kScheduleAction);
  const Schedule::Evaluation next = schedule_.Evaluate(WallNow(), shutdown_settings_.schedule_lead_time);
  SetNextSwitchOnTime(next.next_on);
  if (next.action_due) ArmTimer(ServiceTimer::kScheduleAction, next.action_delay_ms);
  DebugLogger::Instance().Log("EvaluateSchedule(): next off " + std::to_string(next.next_off) + ", next on " +
                              std::to_string(next.next_on) +
                              (next.action_due ? ", action in " + std::to_string(next.action_delay_ms) + " ms" : ""));
}

void Service::PollSchedules(pugi::xml_node poll, bool recent) { schedule_.AppendPollReply(poll, recent); }

void Service::PushSchedules(pugi::xml_node element) {
  if (!schedule_.ApplyPush(element)) return;
  if (!schedule_.Save(folder_)) DebugLogger::Instance().Log("PushSchedules(): schedule.xml not written");
  CancelTimer(ServiceTimer::kScheduleReevaluation);
  PostEvent(EvaluateScheduleEvent());
}

void Service::PollStatistics(pugi::xml_node poll) {
  StatisticsReply::AppendStatistics(poll, history_ ? history_->GetTotals() : EventHistory::Totals{}, last_event_);
}

EnergyHistory::Totals Service::GetEnergyTotals() const {
  return energy_ ? energy_->GetTotals() : EnergyHistory::Totals{};
}

void Service::LoadEnergyHistory() {
  energy_ = std::make_unique<EnergyHistory>(folder_);
  DebugLogger::Instance().Log(std::string("LoadEnergyHistory(): history_watt.xml ") +
                              (energy_->Load(WallNow()) ? "read" : "not read, empty table"));
}

void Service::FlushEnergyHistory() {
  if (energy_ && !energy_->Flush()) {
    DebugLogger::Instance().Log("FlushEnergyHistory(): history_watt.xml not written");
  }
}

void Service::OnTimerLoadSampling() {
  if (!energy_) return;
  int rated_power = 0;
  int load_percent = 0;
  try {
    rated_power = ups_->GetRatedPower();
    load_percent = ups_->GetLoadPercent();
  } catch (...) {
    // A reading that failed says nothing about the load: recording it as
    // 0 W would understate the hour's energy, so the sample is skipped.
    ReportDeviceLost();
    return;
  }
  if (!energy_->Sample(EnergyHistory::Watts(rated_power, load_percent), WallNow())) {
    DebugLogger::Instance().Log("OnTimerLoadSampling(): history_watt.xml not written");
  }
}

}  // namespace veltrix::kelvo::daemon
