// The power monitor paced by the UPS: a change the UPS tells of is decided
// at once, and the periodic reading runs only while something needs it.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "daemon/testing/ServiceHarness.h"

namespace veltrix::kelvo::daemon {
namespace {

// A UPS that tells of its changes by itself, as the HID UPS does from its
// operator's thread; Report is that thread's call.
class ReportingUps : public ups::base::FakeUps {
 public:
  bool ReportsChanges() override { return true; }
  void SetChangeCallback(std::function<void()> callback) override {
    std::lock_guard<std::mutex> lock(mutex_);
    callback_ = std::move(callback);
  }
  int MillisecondsToSilenceLimit() override { return to_silence_limit_ms; }
  void Report() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (callback_) callback_();
  }
  int to_silence_limit_ms = -1;

 private:
  std::mutex mutex_;
  std::function<void()> callback_;
};

class ReadingCountingService : public Service {
 public:
  bool OnTimerDeviceMonitor() override {
    ++readings;
    return Service::OnTimerDeviceMonitor();
  }
  int readings = 0;
};

using Harness = BasicServiceHarness<ReadingCountingService>;

std::string Condition(Harness& h) {
  std::string reply;
  EXPECT_TRUE(h.service.BuildReply("<poll><current_status/></poll>", reply));
  const std::string open = "<voltage_condition>";
  const std::size_t begin = reply.find(open);
  if (begin == std::string::npos) return "(none)";
  const std::size_t end = reply.find('<', begin + open.size());
  return reply.substr(begin + open.size(), end - begin - open.size());
}

ReportingUps& StartWithReportingUps(Harness& h, int to_silence_limit_ms = -1) {
  auto ups = std::make_unique<ReportingUps>();
  ups->to_silence_limit_ms = to_silence_limit_ms;
  h.Offer(std::move(ups));
  EXPECT_TRUE(h.Start());
  return static_cast<ReportingUps&>(h.Ups());
}

TEST(PacingTest, AMainsLossTheUpsReportsIsDecidedWithoutWaitingForAReading) {
  Harness h;
  ReportingUps& ups = StartWithReportingUps(h);
  ASSERT_EQ(Condition(h), "normal");
  ups.SetOnBattery(true);
  ups.Report();
  h.Pump();  // no time passes: no periodic reading can have run
  EXPECT_EQ(Condition(h), "zero");
  EXPECT_TRUE(h.service.GetTimers().preserve.IsRunning());
  // On battery the periodic reading runs again.
  const int readings = h.service.readings;
  h.Advance(1000);
  EXPECT_EQ(h.service.readings, readings + 1);
  ups.SetOnBattery(false);
  ups.Report();
  h.Pump();
  EXPECT_EQ(Condition(h), "normal");
  EXPECT_FALSE(h.service.GetTimers().preserve.IsRunning());
}

TEST(PacingTest, AtRestOnlyAUpsThatMustBeAskedIsReadEverySecond) {
  struct Case {
    const char* name;
    bool reports_changes;
    int to_silence_limit_ms;
    int min_readings, max_readings;  // in 10 s at rest
  } cases[] = {
      {"a UPS that must be asked", false, -1, 10, 10},
      {"a UPS that reports its changes, no silence limit", true, -1, 0, 0},
      {"a UPS that reports its changes, 4 s to its silence limit", true, 4000, 2, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    if (c.reports_changes) {
      StartWithReportingUps(h, c.to_silence_limit_ms);
    } else {
      ASSERT_TRUE(h.Start());
    }
    // The first reading at the connection has armed the next one.
    h.Advance(1000);
    const int readings = h.service.readings;
    h.AdvanceSeconds(10);
    EXPECT_GE(h.service.readings - readings, c.min_readings);
    EXPECT_LE(h.service.readings - readings, c.max_readings);
    EXPECT_TRUE(h.service.GetTimers().device_monitor.IsRunning());
  }
}

TEST(PacingTest, ReadingsThatCountComeAPeriodApartWhateverTheUpsReports) {
  Harness h;
  ReportingUps& ups = StartWithReportingUps(h);
  // Below the rated voltage on battery: under voltage after two readings.
  ups.ac_present = false;
  ups.discharging = true;
  ups.input_voltage = 200;
  ups.Report();
  h.Pump();
  const int readings = h.service.readings;
  EXPECT_EQ(Condition(h), "normal");
  for (int i = 0; i < 3; ++i) {
    ups.Report();
    h.Pump();
  }
  EXPECT_EQ(h.service.readings, readings);
  EXPECT_EQ(Condition(h), "normal");
  h.Advance(1000);
  EXPECT_EQ(Condition(h), "under");
}

TEST(PacingTest, AChangeReportedWhileNoUpsIsMonitoredIsIgnored) {
  Harness h;
  ReportingUps& ups = StartWithReportingUps(h);
  auto keep = h.KeepUps();
  h.service.ReportDeviceLost();
  h.Pump();
  ASSERT_TRUE(h.service.GetUps()->IsDummy());
  const int readings = h.service.readings;
  ups.SetOnBattery(true);
  ups.Report();
  h.Pump();
  EXPECT_EQ(h.service.readings, readings);
}

}  // namespace
}  // namespace veltrix::kelvo::daemon
