// The weekly off/on plan, the statistics of power problems and the energy
// drawn through the UPS.

#include <string>

#include "settings/HistoryReply.h"
#include "daemon/Service.h"
#include "settings/StatisticsReply.h"
#include "system/DebugLogger.h"

namespace veltrix::kelvo::daemon {

using system::DebugLogger;

// Reads the stored plan from the service folder into schedule_.
void Service::LoadSchedule() { schedule_.Load(folder_); }

// Virtual: PushTimeChange posts it after a wall-clock jump, and tests override it to count calls.
void Service::EvaluateSchedule() { schedule_.Evaluate(); }

// recent picks which form to append; BuildReply calls this at most once per form per request.
void Service::PollSchedules(pugi::xml_node poll, bool recent) { schedule_.AppendPollReply(poll, recent); }

void Service::PushSchedules(pugi::xml_node element) { schedule_.ApplyPush(element, folder_); }

void Service::PollStatistics(pugi::xml_node poll) {
  // Without an event history an empty Totals is passed, so a statistics poll still gets its
  // element.
  StatisticsReply::AppendStatistics(poll, history_ ? history_->GetTotals() : EventHistory::Totals{}, last_event_);
}

EnergyHistory::Totals Service::GetEnergyTotals() const {
  return energy_ ? energy_->GetTotals() : EnergyHistory::Totals{};
}

void Service::PollHistory(pugi::xml_node poll, bool week) {
  const std::int64_t now = WallNow();
  const HistoryReply::Period period = week ? HistoryReply::Period::kWeek : HistoryReply::Period::kDay;
  std::vector<EventHistory::Record> records;
  // Only records from the period's window start up to now are passed; the ongoing condition is
  // sent as 0 unless condition_start_ marks one under way.
  if (history_) records = history_->Records(HistoryReply::WindowStart(period, now), now);
  HistoryReply::AppendHistory(poll, period, now, samples_.get(), energy_.get(), records,
                              HistoryReply::Ongoing{condition_start_ != 0 ? condition_ : 0, condition_start_});
}

void Service::LoadEnergyHistory() {
  // Both histories are recreated; a file that fails to load still leaves an object, with an empty
  // table, and is only logged.
  energy_ = std::make_unique<EnergyHistory>(folder_);
  DebugLogger::Instance().Log(std::string("LoadEnergyHistory(): history_watt.xml ") +
                              (energy_->Load(WallNow()) ? "read" : "not read, empty table"));
  samples_ = std::make_unique<SampleHistory>(folder_);
  DebugLogger::Instance().Log(std::string("LoadEnergyHistory(): history_sample.xml ") +
                              (samples_->Load(WallNow()) ? "read" : "not read, no samples"));
}

// Each history flushes on its own, so one failing write does not stop the other; a missing object
// is skipped.
void Service::FlushEnergyHistory() {
  if (energy_ && !energy_->Flush()) {
    DebugLogger::Instance().Log("FlushEnergyHistory(): history_watt.xml not written");
  }
  if (samples_ && !samples_->Flush()) {
    DebugLogger::Instance().Log("FlushEnergyHistory(): history_sample.xml not written");
  }
}

void Service::OnTimerLoadSampling() {
  // Nothing is sampled until both histories exist; rated power and load are read only with load
  // support, and battery capacity only when the UPS offers it.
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
    if (ups_->Offers(ups::base::UpsOffer::BatteryCapacity)) sample.battery_capacity = ups_->GetBatteryCapacity();
  } catch (...) {
    // A reading that failed says nothing about the load: recording it as
    // 0 W would understate the hour's energy, so the sample is skipped.
    ReportDeviceLost();
    return;
  }
  const std::int64_t now = WallNow();
  if (!samples_->Add(sample, now)) DebugLogger::Instance().Log("OnTimerLoadSampling(): history_sample.xml not written");
  // Energy is recorded only with load support, as watts from rated power and load percent.
  if (load_level && !energy_->Sample(EnergyHistory::Watts(rated_power, sample.load_percent), now)) {
    DebugLogger::Instance().Log("OnTimerLoadSampling(): history_watt.xml not written");
  }
}

}  // namespace veltrix::kelvo::daemon
