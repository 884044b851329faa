// The weekly off/on plan, the statistics of power problems and the energy
// drawn through the UPS.

#include <string>

#include "daemon/HistoryReply.h"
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
  timers_.schedule_action.Stop();
  const Schedule::Evaluation next = schedule_.Evaluate(WallNow(), shutdown_settings_.schedule_lead_time);
  SetNextSwitchOnTime(next.next_on);
  if (next.action_due) timers_.schedule_action.Start(next.action_delay_ms);
  DebugLogger::Instance().Log("EvaluateSchedule(): next off " + std::to_string(next.next_off) + ", next on " +
                              std::to_string(next.next_on) +
                              (next.action_due ? ", action in " + std::to_string(next.action_delay_ms) + " ms" : ""));
}

void Service::PollSchedules(pugi::xml_node poll, bool recent) { schedule_.AppendPollReply(poll, recent); }

void Service::PushSchedules(pugi::xml_node element) {
  if (!schedule_.ApplyPush(element)) return;
  if (!schedule_.Save(folder_)) DebugLogger::Instance().Log("PushSchedules(): schedule.xml not written");
  timers_.schedule_reevaluation.Stop();
  Post([this] { EvaluateSchedule(); });
}

void Service::PollStatistics(pugi::xml_node poll) {
  StatisticsReply::AppendStatistics(poll, history_ ? history_->GetTotals() : EventHistory::Totals{}, last_event_);
}

EnergyHistory::Totals Service::GetEnergyTotals() const {
  return energy_ ? energy_->GetTotals() : EnergyHistory::Totals{};
}

void Service::PollHistory(pugi::xml_node poll, bool week) {
  const std::int64_t now = WallNow();
  const HistoryReply::Period period = week ? HistoryReply::Period::kWeek : HistoryReply::Period::kDay;
  std::vector<EventHistory::Record> records;
  if (history_) records = history_->Records(HistoryReply::WindowStart(period, now), now);
  HistoryReply::AppendHistory(poll, period, now, samples_.get(), energy_.get(), records,
                              HistoryReply::Ongoing{condition_start_ != 0 ? condition_ : 0, condition_start_});
}

void Service::LoadEnergyHistory() {
  energy_ = std::make_unique<EnergyHistory>(folder_);
  DebugLogger::Instance().Log(std::string("LoadEnergyHistory(): history_watt.xml ") +
                              (energy_->Load(WallNow()) ? "read" : "not read, empty table"));
  samples_ = std::make_unique<SampleHistory>(folder_);
  DebugLogger::Instance().Log(std::string("LoadEnergyHistory(): history_sample.xml ") +
                              (samples_->Load(WallNow()) ? "read" : "not read, no samples"));
}

void Service::FlushEnergyHistory() {
  if (energy_ && !energy_->Flush()) {
    DebugLogger::Instance().Log("FlushEnergyHistory(): history_watt.xml not written");
  }
  if (samples_ && !samples_->Flush()) {
    DebugLogger::Instance().Log("FlushEnergyHistory(): history_sample.xml not written");
  }
}

void Service::OnTimerLoadSampling() {
  if (!energy_ || !samples_) return;
  const bool load_level = product_.load_support;
  SampleHistory::Sample sample;
  int rated_power = 0;
  try {
    sample.input_voltage = ups_->GetInputVoltage();
    if (load_level) {
      rated_power = ups_->GetRatedPower();
      sample.load_percent = ups_->GetLoadPercent();
    }
    if (ups_->Offers(ups::concise::UpsOffer::BatteryCapacity)) sample.battery_capacity = ups_->GetBatteryCapacity();
  } catch (...) {
    // A reading that failed says nothing about the load: recording it as
    // 0 W would understate the hour's energy, so the sample is skipped.
    ReportDeviceLost();
    return;
  }
  const std::int64_t now = WallNow();
  if (!samples_->Add(sample, now)) DebugLogger::Instance().Log("OnTimerLoadSampling(): history_sample.xml not written");
  if (load_level && !energy_->Sample(EnergyHistory::Watts(rated_power, sample.load_percent), now)) {
    DebugLogger::Instance().Log("OnTimerLoadSampling(): history_watt.xml not written");
  }
}

}  // namespace veltrix::kelvo::daemon
