// The weekly schedule, the statistics and the energy sampling as the service
// runs them, in process.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "settings/testing/ScopedTimeZone.h"
#include "daemon/testing/ServiceHarness.h"

namespace veltrix::kelvo::daemon {
namespace {

using ups::base::FakeUps;
using ups::base::UpsFeature;
using Command = FakeUps::OutputCommand;

// 2024-03-01 is a Friday; the day of the year 60 (0-based) of a leap year.
constexpr std::int64_t kFridayNoon = 1709294400;
// Day-of-year index of 2024-03-01 counted from 0: January's 31 days and the leap February's 29
// come before it, which gives 60. Energy cells are addressed by this row and an hour.
constexpr int kFridayRow = 60;

// Runs each test in UTC and puts the old zone back.
class ScheduleServiceTest : public ::testing::Test {
 protected:
  // A POSIX TZ string with no offset and no daylight rule, so the wall-clock hours in these tests
  // match the UTC values built from kFridayNoon.
  ScopedTimeZone zone_{"UTC0"};

  // Routes one request through the service's reply builder, as a client would. A false return
  // fails the current test, but the reply string is still returned so the test can go on comparing
  // it.
  static std::string Request(Service& service, const std::string& text) {
    std::string reply;
    EXPECT_TRUE(service.BuildReply(text, reply));
    return reply;
  }

  // One pushed row: on and off on `weekday`, both active.
  static std::string Row(const char* weekday, int on_hour, int on_minute, int off_hour, int off_minute,
                         bool on_active = true, bool off_only = false) {
    // Formats one integer element, for example number("on_hour", 14) gives
    // "<on_hour>14</on_hour>".
    auto number = [](const char* name, int value) {
      return std::string("<") + name + ">" + std::to_string(value) + "</" + name + ">";
    };
    // The element order here is the order in which the service writes a schedule back, so the
    // "recent" reply can be compared to a pushed row as one exact string.
    return std::string("<schedule><on_weekday>") + weekday + "</on_weekday>" + number("on_hour", on_hour) +
           number("on_minute", on_minute) + "<off_weekday>" + weekday + "</off_weekday>" +
           number("off_hour", off_hour) + number("off_minute", off_minute) + "<off_only>" +
           (off_only ? "yes" : "no") + "</off_only><off_active>yes</off_active><on_active>" +
           (on_active ? "yes" : "no") + "</on_active></schedule>";
  }

  // A FakeUps that offers only the given features. The service's behaviour in these tests depends
  // on which features the device reports.
  static std::unique_ptr<FakeUps> UpsWith(std::set<UpsFeature> features) {
    auto ups = std::make_unique<FakeUps>();
    ups->features = std::move(features);
    return ups;
  }

  // A UPS at 40 % of 500 W; the status poll stays away, so the sampling is
  // what meets a failing UPS.
  static bool StartWithLoadOf200Watts(ServiceHarness& h) {
    // The data folder is written before Start so that the service reads this device setting when
    // it starts.
    h.folder.Write("device.xml", "<device><polling_rate>600000</polling_rate></device>");
    auto ups = UpsWith({UpsFeature::LoadLevel});
    // 40 % load of 500 W rated power gives 200 W per energy sample.
    ups->rated_power = 500;
    ups->load = 40;
    h.Offer(std::move(ups));
    return h.Start();
  }
};

// A switch-off at 12:05 with a switch-on at 14:00, on a UPS that can switch itself on at a set
// time. The scheduled off goes through the whole shutdown procedure and ends in an off-and-restart
// command.
TEST_F(ScheduleServiceTest, APushedSwitchOffRunsTheShutdownAndHandsTheUpsTheSwitchOnTime) {
  ServiceHarness h(kFridayNoon);
  h.Offer(UpsWith({UpsFeature::LongOff, UpsFeature::TimedOn}));
  ASSERT_TRUE(h.Start());

  // Off today at 12:05, on again at 14:00.
  EXPECT_EQ(Request(h.service, "<push><schedules>" + Row("friday", 14, 0, 12, 5) + "</schedules></push>"),
            "<push/>");
  // Called after each push and before its effects are checked.
  h.Pump();
  EXPECT_TRUE(h.service.GetScheduleRunner().IsSwitchOffArmed());
  // The next switch-on is 14:00, which is noon plus 2 × 3600 s.
  EXPECT_EQ(h.service.GetNextSwitchOnTime(), kFridayNoon + 2 * 3600);
  // The accepted push is saved to schedule.xml in the data folder.
  EXPECT_NE(h.folder.Read("schedule.xml").find("<off_hour>12</off_hour>"), std::string::npos);
  EXPECT_EQ(Request(h.service, "<poll><schedules content=\"recent\"/></poll>"),
            "<poll><schedules><recent><on_weekday>friday</on_weekday><on_hour>14</on_hour><on_minute>0</on_minute>"
            "<off_weekday>friday</off_weekday><off_hour>12</off_hour><off_minute>5</off_minute>"
            "<off_only>no</off_only><off_active>yes</off_active><on_active>yes</on_active></recent>"
            "</schedules></poll>");

  // The action comes the lead time (30 s) before the switch-off.
  h.AdvanceSeconds(270 - 1);
  // 270 s after noon is 12:04:30, which is 12:05 minus the 30 s lead time. One second earlier
  // nothing has started yet.
  EXPECT_EQ(h.service.GetShutdownState(), Service::kShutdownNone);
  h.AdvanceSeconds(1);
  EXPECT_EQ(h.service.GetShutdownState(), Service::kShutdownWarn);
  EXPECT_EQ(h.service.GetShutdownReason(), Service::kReasonSchedule);
  EXPECT_NE(Request(h.service, "<poll><shutdown/></poll>").find("<reason>schedule_timeout</reason>"),
            std::string::npos);

  // The schedule warning lasts its lead time plus 3 s (30 + 3 = 33 s), then the hold lasts 5 s.
  // The command therefore goes out 270 + 38 = 308 s after noon.
  h.AdvanceSeconds(33 + 5);  // warning, then the hold
  ASSERT_EQ(h.Ups().output_commands.size(), 1u);
  const Command command = h.Ups().output_commands[0];
  EXPECT_EQ(command.kind, Command::kOffAndRestart);
  EXPECT_EQ(command.off_delay, h.service.GetShutdownSettings().hibernate_ups_off_delay);
  // On at 14:00, counted from when the command was sent (12:05:08).
  EXPECT_EQ(command.on_delay, 7200 - 308);
  // With the default settings the procedure's system action is a hibernation.
  EXPECT_EQ(h.Power().hibernations, 1);
}

// Only LongOff is offered, with no TimedOn. The scheduled action starts no shutdown procedure, and
// the service instead arms a re-evaluation so that the table moves on to its next switch-off.
TEST_F(ScheduleServiceTest, AUpsThatCannotSwitchItselfOnIsNotSwitchedOffButTheScheduleMovesOn) {
  ServiceHarness h(kFridayNoon);
  h.Offer(UpsWith({UpsFeature::LongOff}));
  ASSERT_TRUE(h.Start());
  Request(h.service, "<push><schedules>" + Row("friday", 14, 0, 12, 5) + "</schedules></push>");
  h.Pump();
  h.AdvanceSeconds(270);
  EXPECT_EQ(h.service.GetShutdownState(), Service::kShutdownNone);
  // At 12:04:30 the switch-off was due, but the procedure state is still none. What is armed is
  // the re-evaluation.
  EXPECT_TRUE(h.service.GetScheduleRunner().IsReevaluationArmed());
  // Re-evaluated after the lead time and a minute: the next off is a week on.
  h.AdvanceSeconds(90);
  // The same Friday 12:05 slot, seven days of 86400 s later.
  EXPECT_EQ(h.service.GetSchedule().GetNextOff(), kFridayNoon + 300 + 7 * 86400);
  EXPECT_TRUE(h.service.GetScheduleRunner().IsSwitchOffArmed());
  EXPECT_TRUE(h.Ups().output_commands.empty());
}

// A push that leaves the table as it is writes nothing. So does a push whose times are out of
// range: an hour of 24, a minute of 60 or a negative hour.
TEST_F(ScheduleServiceTest, PushesThatChangeNothingOrCarryBadTimesLeaveTheTableAndTheFile) {
  ServiceHarness h(kFridayNoon);
  ASSERT_TRUE(h.Start());
  const std::string push = "<push><schedules>" + Row("monday", 9, 0, 17, 30) + "</schedules></push>";
  Request(h.service, push);
  h.Pump();
  const Schedule::Table table = h.service.GetSchedule().GetTable();
  // Index 1 is Monday, because the table starts on Sunday (see the full reply in the next test).
  ASSERT_TRUE(table[1].off_active);

  // The saved file is deleted, so any later write would make it appear again. Its absence
  // therefore proves nothing was written.
  std::filesystem::remove(h.folder.Path("schedule.xml"));
  Request(h.service, push);  // the same table: nothing written
  h.Pump();
  EXPECT_FALSE(std::filesystem::exists(h.folder.Path("schedule.xml")));

  // Each bad row has exactly one field out of range: off_hour 24, off_minute 60 and on_hour −1.
  // Both the in-memory table and the file must stay unchanged.
  for (const std::string& bad : {Row("monday", 9, 0, 24, 0), Row("monday", 9, 0, 17, 60), Row("monday", -1, 0, 17, 0)}) {
    SCOPED_TRACE(bad);
    Request(h.service, "<push><schedules>" + bad + "</schedules></push>");
    h.Pump();
    EXPECT_EQ(h.service.GetSchedule().GetTable(), table);
    EXPECT_FALSE(std::filesystem::exists(h.folder.Path("schedule.xml")));
  }
}

// A table saved by one service is loaded by a second service that starts with that file already in
// its folder. The switch-off must be armed at start without any push.
TEST_F(ScheduleServiceTest, TheSavedScheduleIsArmedAtStartAndShownInFull) {
  ServiceHarness writer(kFridayNoon);
  ASSERT_TRUE(writer.Start());
  // A Saturday row with the switch-off at 01:00, off_only set and the switch-on inactive. Its
  // 08:15 on time must be kept in the table, but it gives no switch-on time.
  Request(writer.service, "<push><schedules>" + Row("saturday", 8, 15, 1, 0, false, true) + "</schedules></push>");
  writer.Pump();
  const std::string saved = writer.folder.Read("schedule.xml");

  ServiceHarness h(kFridayNoon);
  h.folder.Write("schedule.xml", saved);
  ASSERT_TRUE(h.Start());
  h.Pump();
  // From Friday 12:00 to Saturday 01:00 is 13 hours.
  EXPECT_EQ(h.service.GetSchedule().GetNextOff(), kFridayNoon + 13 * 3600);  // Saturday 01:00
  EXPECT_EQ(h.service.GetNextSwitchOnTime(), 0);                             // off only
  EXPECT_TRUE(h.service.GetScheduleRunner().IsSwitchOffArmed());
  const std::string full = Request(h.service, "<poll><schedules/></poll>");
  // Offset 6 is just past "<poll>", so the list must begin with its Sunday row and no element may
  // come in between.
  EXPECT_EQ(full.find("<schedules><schedule><on_weekday>sunday</on_weekday><on_hour>9</on_hour>"), 6u) << full;
  EXPECT_NE(full.find("<on_weekday>saturday</on_weekday><on_hour>8</on_hour><on_minute>15</on_minute>"
                      "<off_weekday>saturday</off_weekday><off_hour>1</off_hour><off_minute>0</off_minute>"
                      "<off_only>yes</off_only><off_active>yes</off_active><on_active>no</on_active>"),
            std::string::npos)
      << full;
}

// An outage seen at the first poll, one second after noon, that lasts 21 s until the poll after
// power returns. The statistics reply must already count it.
TEST_F(ScheduleServiceTest, StatisticsCountTheOutageJustRecorded) {
  ServiceHarness h(kFridayNoon);
  ASSERT_TRUE(h.Start());
  h.Ups().SetOnBattery(true);
  h.AdvanceSeconds(1);
  // The poll at 12:00:01 sees the outage, and the 20 s on battery follow; the next poll after
  // mains returns closes it, giving 1 + 20 = 21 s.
  h.AdvanceSeconds(20);
  h.Ups().SetOnBattery(false);
  h.AdvanceSeconds(1);
  ASSERT_EQ(h.service.GetPowerCondition(), Service::kNormal);

  pugi::xml_document reply;
  ASSERT_TRUE(reply.load_string(Request(h.service, "<poll><statistics/></poll>").c_str()));
  pugi::xml_node statistics = reply.child("poll").child("statistics");
  EXPECT_STREQ(statistics.child_value("last_event_id"), "1");
  // The date is written without zero padding: 12:00:01 appears as "12:0:1".
  EXPECT_STREQ(statistics.child_value("last_event_date"), "2024/3/1 12:0:1");
  int records = 0;
  // Each record, one per week attribute, must carry the same single outage: one power loss of 21 s
  // and one inverter run, with no AVR.
  for (pugi::xml_node record : statistics.children("record")) {
    SCOPED_TRACE(record.attribute("week").value());
    ++records;
    EXPECT_EQ(record.child("power_lost").child("times").text().as_int(), 1);
    EXPECT_EQ(record.child("power_lost").child("during").text().as_int(), 21);
    EXPECT_EQ(record.child("invert_total").child("times").text().as_int(), 1);
    EXPECT_EQ(record.child("avr_total").child("times").text().as_int(), 0);
  }
  // The reply holds exactly four records.
  EXPECT_EQ(records, 4);
}

// Energy sampling on a 200 W load, beginning 90 s before midnight. An hour in progress counts as
// the sum of its samples divided by 60. A completed hour counts as the average of its samples.
TEST_F(ScheduleServiceTest, EnergyIsSampledEveryMinuteAndCountsAtOnce) {
  // 23:58:30 on Friday.
  ServiceHarness h(kFridayNoon + 11 * 3600 + 58 * 60 + 30);
  ASSERT_TRUE(StartWithLoadOf200Watts(h));

  // One sample of 200 W in the hour in progress gives 200 / 60 = 3 by integer division, in every
  // total.
  h.AdvanceSeconds(60);  // 23:59:30: one minute at 200 W in the hour in progress
  const EnergyHistory& energy = *h.service.GetEnergyHistory();
  EXPECT_EQ(energy.GetCell(kFridayRow, 23).during_amount, 200);
  EXPECT_EQ(energy.GetCell(kFridayRow, 23).record_times, 1);
  EXPECT_EQ(h.service.GetEnergyTotals(), (EnergyHistory::Totals{3, 3, 3, 3, 3}));
  // The first sample of an hour is already in history_watt.xml.
  EXPECT_NE(h.folder.Read("history_watt.xml").find("<during_amount>200</during_amount>"), std::string::npos);

  // After midnight, Friday's 23:00 hour is complete and counts as its average of 200. Saturday's
  // first sample adds 3. Week, month and year then show 200 + 3 = 203, while day and hour show
  // only Saturday's 3.
  h.AdvanceSeconds(60);  // 00:00:30 on Saturday: Friday's last hour is complete
  EXPECT_EQ(h.service.GetEnergyTotals(), (EnergyHistory::Totals{203, 203, 203, 3, 3}));
  // The status reply lists the totals in the order week, month, year, day, hour.
  EXPECT_NE(Request(h.service, "<poll><current_status/></poll>")
                .find("<watt_hour><period_week>203</period_week><period_month>203</period_month>"
                      "<period_year>203</period_year><period_day>3</period_day><period_hour>3</period_hour>"
                      "</watt_hour>"),
            std::string::npos);

  // A reading that fails is no sample of 0 W: the cell keeps its average.
  const EnergyHistory::Cell before = energy.GetCell(kFridayRow + 1, 0);
  h.Ups().lost = true;
  h.AdvanceSeconds(60);
  // The lost UPS makes the device unusable, and the failed reading adds no 0 W sample to the cell.
  EXPECT_TRUE(h.service.IsDeviceUnusable());
  EXPECT_EQ(energy.GetCell(kFridayRow + 1, 0), before);
}

// A 540 W load (60 % of 900 W) from noon on, in a data folder with no history. This shows how the
// hour in progress and completed hours are counted while they run.
TEST_F(ScheduleServiceTest, TheFirstHourAt540WattsShowsItsEnergyWhileItRuns) {
  // A fresh data folder; the UPS carries 540 W from noon on.
  ServiceHarness h(kFridayNoon);
  // The device.xml is written before Start, the same way the helper does it.
  h.folder.Write("device.xml", "<device><polling_rate>600000</polling_rate></device>");
  auto ups = UpsWith({UpsFeature::LoadLevel});
  ups->rated_power = 900;
  ups->load = 60;
  h.Offer(std::move(ups));
  ASSERT_TRUE(h.Start());

  auto watt_hour = [&h](const char* period) {
    pugi::xml_document reply;
    EXPECT_TRUE(reply.load_string(Request(h.service, "<poll><current_status/></poll>").c_str()));
    // The value −1 is returned when the element is missing, so a missing period fails the
    // comparison instead of reading as 0.
    return reply.child("poll").child("current_status").child("watt_hour").child(period).text().as_int(-1);
  };
  h.AdvanceSeconds(30 * 60);  // 12:30: 30 samples of 540 W
  // 30 samples × 540 W / 60 = 270. Every period holds only this one hour so far.
  EXPECT_EQ(watt_hour("period_hour"), 270);
  EXPECT_EQ(watt_hour("period_day"), 270);
  EXPECT_EQ(watt_hour("period_week"), 270);
  EXPECT_EQ(watt_hour("period_month"), 270);
  EXPECT_EQ(watt_hour("period_year"), 270);

  h.AdvanceSeconds(40 * 60);  // 13:10: the noon hour's average, and the samples of 13:00 to 13:10
  // The 13:00 hour has 11 samples so far (13:00 to 13:10 inclusive): 11 × 540 / 60 = 99.
  EXPECT_EQ(watt_hour("period_hour"), 11 * 540 / 60);
  // The complete noon hour adds its average of 540, giving 540 + 99 = 639.
  EXPECT_EQ(watt_hour("period_day"), 540 + 11 * 540 / 60);
  EXPECT_EQ(watt_hour("period_week"), 540 + 11 * 540 / 60);
}

// Samples taken after the hour's first one are held in memory, and they reach the file when the
// UPS is lost.
TEST_F(ScheduleServiceTest, TheSamplesOfTheCurrentHourAreWrittenWhenTheUpsGoesAway) {
  ServiceHarness h(kFridayNoon + 30);
  ASSERT_TRUE(StartWithLoadOf200Watts(h));
  // Starting at 12:00:30, two minutes give two samples in the noon hour, and together they hold 2
  // × 200 = 400.
  h.AdvanceSeconds(120);  // two samples in the noon hour; the file has the first
  ASSERT_EQ(h.service.GetEnergyHistory()->GetCell(kFridayRow, 12).record_times, 2);
  EXPECT_NE(h.folder.Read("history_watt.xml").find("<hour_12><past_time>"), std::string::npos);
  // The file still has the first sample only: the sum 400 is not in it yet.
  EXPECT_EQ(h.folder.Read("history_watt.xml").find("<during_amount>400</during_amount>"), std::string::npos);

  h.Ups().lost = true;
  h.AdvanceSeconds(60);
  ASSERT_TRUE(h.service.IsDeviceUnusable());
  // The file holds the sum of both samples and their count together.
  EXPECT_NE(h.folder.Read("history_watt.xml").find("<during_amount>400</during_amount><record_times>2</record_times>"),
            std::string::npos);
}

// The history reply for the day and for the week. It shows per-minute samples of input voltage,
// load and capacity, hourly energy and the day's outage, both while the outage runs and after it
// ends.
TEST_F(ScheduleServiceTest, TheHistoryItemShowsTheMinutesTheHoursAndTheOutageOfTheDay) {
  ServiceHarness h(kFridayNoon);
  auto ups = UpsWith({UpsFeature::LoadLevel});
  ups->rated_power = 500;
  ups->load = 40;
  h.Offer(std::move(ups));
  ASSERT_TRUE(h.Start());
  // A minute sample at 12:01 with 230 V in, 40 % load and 100 % capacity.
  h.AdvanceSeconds(60);  // 12:01: 230 V, 40 %, 100 %
  h.Ups().load = 60;
  h.Ups().capacity = 97;
  // The next sample is taken with 60 % load and 97 % capacity.
  h.AdvanceSeconds(50);
  h.Ups().SetOnBattery(true);  // an outage from 12:01:50
  // The 12:02 sample, taken during the outage, shows 0 V in.
  h.AdvanceSeconds(10);        // 12:02: 0 V in
  const std::int64_t now = h.service.WallNow();
  ASSERT_EQ(now, kFridayNoon + 2 * 60);

  pugi::xml_document reply;
  ASSERT_TRUE(reply.load_string(Request(h.service, "<poll><history/><history period=\"week\"/></poll>").c_str()));
  pugi::xml_node day = reply.child("poll").child("history");
  ASSERT_TRUE(day);
  EXPECT_STREQ(day.attribute("period").value(), "day");
  EXPECT_EQ(day.attribute("now").as_llong(), now);
  const std::string minutes = day.child_value("samples");
  EXPECT_TRUE(minutes.ends_with(";230 40 100;0 60 97")) << minutes.substr(minutes.size() - 40);
  // 200 W and 300 W for a minute each in the hour in progress.
  EXPECT_EQ(std::string(day.child("energy").text().get()), std::string(23, ';') + std::to_string(500 / 60));
  pugi::xml_node event = day.child("event");
  ASSERT_TRUE(event);
  EXPECT_STREQ(event.attribute("code").value(), "1");
  EXPECT_STREQ(event.attribute("ongoing").value(), "yes");
  const std::int64_t outage_start = event.attribute("start").as_llong();
  // The outage began at 12:01:50 (noon + 110 s). Its recorded start may differ from that by up to
  // 2 s.
  EXPECT_NEAR(outage_start, kFridayNoon + 110, 2);
  // While the outage is ongoing, its duration is counted up to the reply's now.
  EXPECT_EQ(event.attribute("duration").as_llong(), now - outage_start);

  pugi::xml_node week = day.next_sibling("history");
  EXPECT_STREQ(week.attribute("period").value(), "week");
  // The week slot averages the two minute samples so far: (230 + 0) / 2 = 115, (40 + 60) / 2 = 50,
  // and (100 + 97) / 2 = 98.5, shown as 99.
  EXPECT_TRUE(std::string(week.child_value("samples")).ends_with(";115 50 99")) << "12:00 to 12:10 averaged";

  // Ended: as the event history has it.
  h.Ups().SetOnBattery(false);
  // After 5 s on mains the outage is closed, and the history then shows it as it was recorded when
  // it ended.
  h.AdvanceSeconds(5);
  ASSERT_TRUE(reply.load_string(Request(h.service, "<poll><history/></poll>").c_str()));
  event = reply.child("poll").child("history").child("event");
  ASSERT_TRUE(event);
  EXPECT_STREQ(event.attribute("ongoing").value(), "no");
  EXPECT_EQ(event.attribute("start").as_llong(), outage_start);
  // The ended outage is the only event of the day, so it is not also listed a second time.
  EXPECT_FALSE(event.next_sibling("event"));

  // The samples are written when the UPS goes away, and read back.
  h.Ups().lost = true;
  h.AdvanceSeconds(60);
  ASSERT_TRUE(h.service.IsDeviceUnusable());
  // A separate SampleHistory on the same folder checks what was saved when the UPS went away.
  SampleHistory reloaded(h.folder.Path() + "/");
  ASSERT_TRUE(reloaded.Load(h.service.WallNow()));
  // One slot of 60 s starting at 12:02 holds only the 12:02 sample.
  EXPECT_EQ(reloaded.Range(kFridayNoon + 120, 60, 1)[0].average, (SampleHistory::Sample{0, 60, 97}));
}

// A cell that a separate EnergyHistory wrote for the day before is read at start and counted in
// the totals.
TEST_F(ScheduleServiceTest, TheEnergyHistoryIsReadAtStart) {
  ServiceHarness h(kFridayNoon);
  {
    EnergyHistory earlier(h.folder.Path() + "/");
    // Row 59 is the day before Friday, and hour 10 matches its time stamp of noon − 1 day − 2 h.
    // Its 3000 over 10 samples averages 300.
    earlier.SetCell(kFridayRow - 1, 10, {kFridayNoon - 86400 - 2 * 3600, 3000, 10});
    ASSERT_TRUE(earlier.Save());
  }
  ASSERT_TRUE(h.Start());
  // The day-old hour counts in the first three totals but not in the day or hour totals.
  EXPECT_EQ(h.service.GetEnergyTotals(), (EnergyHistory::Totals{300, 300, 300, 0, 0}));
}

}  // namespace
}  // namespace veltrix::kelvo::daemon
