// The poll builders, in process.

#include <gtest/gtest.h>

#include "settings/testing/ScopedTimeZone.h"
#include "daemon/testing/ServiceHarness.h"
#include "ups/base/AlarmState.h"
#include "ups/base/UpsFeature.h"

namespace veltrix::kelvo::daemon {
namespace {

using ups::base::AlarmState;
using ups::base::UpsFeature;

// A UPS with its battery in place.
class FakeUps : public ups::base::FakeUps {
 public:
  // Reports the battery present until the test sets lost, so a test can make the UPS vanish in the
  // middle of a poll.
  bool IsBatteryPresent() override { return !lost.load(); }
};

// Wraps the item elements in one poll request, expects BuildReply to accept it, and returns the
// reply it built, so each test compares whole reply strings.
std::string Poll(Service& service, const std::string& items) {
  std::string reply;
  EXPECT_TRUE(service.BuildReply("<poll>" + items + "</poll>", reply));
  return reply;
}

TEST(StatusPollTest, PlaceholderAnswersNoStatusAndKeepsTheSavedAlarmMode) {
  ServiceHarness h;
  h.folder.Write("configuration.xml", "<configuration><alarm><type>enable</type></alarm></configuration>");
  // The search keeps failing without declaring the communication lost.
  h.folder.Write("device.xml", "<device><broken_sensitive>1000</broken_sensitive></device>");
  // Offering no UPS leaves the service on its dummy device, and the failing search configured
  // above keeps it there after Start and Pump.
  h.Offer(nullptr);
  h.service.Start();
  h.Pump();
  ASSERT_TRUE(h.service.GetUps()->IsDummy());
  // A dummy answers current_status with nothing, so the reply collapses to an empty poll element.
  EXPECT_EQ(Poll(h.service, "<current_status/>"), "<poll/>");
  // The notification poll must not overwrite the alarm mode loaded from configuration.xml, which
  // the next line checks is still enable.
  Poll(h.service, "<notification/>");
  EXPECT_EQ(h.service.GetConfiguration().alarm_mode, Configuration::kAlarmEnable);
}

TEST(StatusPollTest, TheFullStatusHasItsElementsInOrder) {
  ServiceHarness h;
  auto ups = std::make_unique<FakeUps>();
  // Only the load-level feature is offered, so load_level appears in the status reply.
  ups->features = {UpsFeature::LoadLevel};
  h.Offer(std::move(ups));
  ASSERT_TRUE(h.Start());
  // The expected string fixes every element and its order, so any reordering in the reply builder
  // fails here.
  EXPECT_EQ(Poll(h.service, "<current_status/><shutdown/>"),
            "<poll><current_status><comm_lost>no</comm_lost><load_level>20</load_level><over_load>no</over_load>"
            "<watt_hour><period_week>0</period_week><period_month>0</period_month><period_year>0</period_year>"
            "<period_day>0</period_day><period_hour>0</period_hour></watt_hour><alarm_silence>yes</alarm_silence><power_supplied>utility</power_supplied>"
            "<voltage_condition>normal</voltage_condition><battery_capacity>100</battery_capacity>"
            "<battery_situation>normal</battery_situation><input_voltage>230</input_voltage>"
            "<output_voltage>230</output_voltage><remain_runtime>1800</remain_runtime>"
            "<time_to_shutdown>300</time_to_shutdown><battery_testing>no</battery_testing>"
            "<config_change_count>0</config_change_count><device_change_count>1</device_change_count>"
            "<battery_low>no</battery_low><runtime_low>no</runtime_low></current_status>"
            "<shutdown><state>none</state></shutdown></poll>");
}

TEST(StatusPollTest, OverloadFromTheLoadHasHysteresis) {
  ServiceHarness h;
  auto ups = std::make_unique<FakeUps>();
  ups->features = {UpsFeature::LoadLevel};
  h.Offer(std::move(ups));
  ASSERT_TRUE(h.Start());
  struct Step {
    int load;
    const char* over;
  } steps[] = {{110, "no"}, {111, "yes"}, {90, "yes"}, {89, "no"}, {100, "no"}, {150, "yes"}};
  for (const Step& s : steps) {
    h.Ups().load = s.load;
    // The load is streamed so that a failure names the step.
    EXPECT_NE(Poll(h.service, "<current_status/>").find(std::string("<over_load>") + s.over + "</over_load>"),
              std::string::npos)
        << s.load;
  }
}

TEST(StatusPollTest, TimeToShutdownRuntimeLowAndCommunicationLost) {
  ServiceHarness h;
  // With keep run at 300 seconds, the time to shutdown is the runtime less 300: 1800 gives 1500,
  // and 121 gives 0 instead of a negative count.
  h.folder.Write("configuration.xml",
                 "<configuration><runtime><type>keep run</type><keep_run>300</keep_run></runtime></configuration>");
  ASSERT_TRUE(h.Start());
  struct Case {
    int runtime;
    const char* to_shutdown;
    const char* runtime_low;
  } cases[] = {{1800, "1500", "no"}, {121, "0", "no"}, {120, "0", "yes"}, {0, "0", "yes"}};
  for (const Case& c : cases) {
    h.Ups().runtime = c.runtime;
    const std::string reply = Poll(h.service, "<current_status/>");
    // The match ends at "<" so that, for example, "0" cannot match the first digit of a longer
    // number.
    EXPECT_NE(reply.find(std::string("<time_to_shutdown>") + c.to_shutdown + "<"), std::string::npos) << reply;
    EXPECT_NE(reply.find(std::string("<runtime_low>") + c.runtime_low + "<"), std::string::npos) << reply;
  }
}

TEST(StatusPollTest, PreserveCountdownAndTheShutdownStateDuringAnOutage) {
  ServiceHarness h;
  h.Offer(std::make_unique<FakeUps>());
  h.folder.Write("configuration.xml",
                 "<configuration><runtime><type>preserve</type><preserve>90</preserve></runtime></configuration>");
  h.folder.Write("shutdown.xml", "<shutdown><power_outage><warning_sustained>60</warning_sustained></power_outage>"
                                 "<external_command><enable>no</enable></external_command></shutdown>");
  ASSERT_TRUE(h.Start());
  // The 90-second preserve time is reported in whole minutes, here 1.
  EXPECT_NE(Poll(h.service, "<runtime/>").find("<preserve>1</preserve>"), std::string::npos);
  h.Ups().SetOnBattery(true);
  h.AdvanceSeconds(30);
  std::string reply = Poll(h.service, "<current_status/>");
  EXPECT_NE(reply.find("<alarm_silence>no</alarm_silence><power_supplied>battery</power_supplied>"
                       "<voltage_condition>zero</voltage_condition>"),
            std::string::npos)
      << reply;
  EXPECT_NE(reply.find("<battery_situation>discharging<"), std::string::npos) << reply;
  const auto at = reply.find("<time_to_shutdown>");
  ASSERT_NE(at, std::string::npos);
  // Reads the number after the 18-character opening tag. Thirty seconds into the 90-second
  // countdown it should be near 60, with two seconds of slack either way for when the outage was
  // noticed.
  const int left = std::stoi(reply.substr(at + 18));
  EXPECT_GE(left, 58);
  EXPECT_LE(left, 62);
  // At 110 seconds on battery the 90-second countdown has run out, so the procedure is in its
  // warning stage.
  h.AdvanceSeconds(80);
  ASSERT_EQ(h.service.GetShutdownState(), Service::kShutdownWarn);
  reply = Poll(h.service, "<shutdown/>");
  // An rfind at position 0 checks that the reply starts with this prefix and leaves the delay
  // value open.
  EXPECT_EQ(reply.rfind("<poll><shutdown><state>warn</state><delay>", 0), 0u) << reply;
  EXPECT_NE(reply.find("</delay><method>hibernate</method><reason>burnout</reason></shutdown></poll>"),
            std::string::npos)
      << reply;
}

TEST(StatusPollTest, WarnWithNoActionConfiguredReadsNone) {
  struct Case {
    const char* actions;  // the "hibernate" and "shutdown" groups of shutdown.xml
    const char* state;
  } cases[] = {
      {"<hibernate><enable>no</enable></hibernate><shutdown><enable>no</enable></shutdown>", "none"},
      {"<hibernate><suppress>yes</suppress></hibernate><shutdown><enable>no</enable></shutdown>", "none"},
      {"<hibernate><enable>no</enable></hibernate><shutdown><enable>yes</enable></shutdown>", "warn"},
      {"<hibernate><enable>yes</enable></hibernate><shutdown><enable>no</enable></shutdown>", "warn"},
  };
  for (const Case& c : cases) {
    ServiceHarness h;
    h.folder.Write("configuration.xml",
                   "<configuration><runtime><type>preserve</type><preserve>60</preserve></runtime></configuration>");
    h.folder.Write("shutdown.xml", std::string("<shutdown>") + c.actions +
                                       "<external_command><enable>no</enable></external_command></shutdown>");
    ASSERT_TRUE(h.Start());
    h.Ups().SetOnBattery(true);
    h.AdvanceSeconds(65);
    // The procedure warns whatever the action; only the reply hides it.
    ASSERT_EQ(h.service.GetShutdownState(), Service::kShutdownWarn) << c.actions;
    // The reply reads none when neither hibernate nor shutdown can act, whether hibernate is
    // disabled or suppressed. With either one enabled it reads warn.
    EXPECT_EQ(Poll(h.service, "<shutdown/>").rfind(std::string("<poll><shutdown><state>") + c.state + "</state>", 0),
              0u)
        << c.actions;
    if (std::string(c.state) == "none") {
      // In the none case the reply carries no delay, method or reason.
      EXPECT_EQ(Poll(h.service, "<shutdown/>"), "<poll><shutdown><state>none</state></shutdown></poll>");
    }
  }
}

// A UPS that keeps its own alarm setting (capability 12) is followed, and
// the adopted mode saved; any other UPS is held to the user's mode, the
// quiet period included, and nothing is rewritten.
// A hand-edited preserve time the service cannot use keeps the default: no
// countdown of zero, no negative minutes.
TEST(StatusPollTest, APreserveTimeOfZeroOrLessFromTheFileIsNotUsed) {
  // The lowest int, a negative number and zero are each rejected, and the 5-minute default is used
  // instead.
  for (const char* value : {"-2147483648", "-1", "0"}) {
    ServiceHarness h;
    h.folder.Write("configuration.xml", std::string("<configuration><runtime><type>preserve</type><preserve>") +
                                            value + "</preserve></runtime></configuration>");
    ASSERT_TRUE(h.Start());
    EXPECT_NE(Poll(h.service, "<runtime/>").find("<preserve>5</preserve>"), std::string::npos) << value;
    h.Ups().SetOnBattery(true);
    h.AdvanceSeconds(10);
    const std::string reply = Poll(h.service, "<current_status/>");
    // The default countdown is 300 seconds. 291 after ten seconds fits an outage counted from the
    // reading one second after the switch, as the outage record in the suspend tests also shows.
    EXPECT_NE(reply.find("<time_to_shutdown>291</time_to_shutdown>"), std::string::npos) << value << reply;
    // Ten seconds is well inside the countdown, so no stage has begun. A countdown of zero would
    // already have fired.
    EXPECT_EQ(h.service.GetShutdownState(), Service::kShutdownNone) << value;
  }
}

TEST(StatusPollTest, NotificationFollowsOnlyAUpsThatKeepsItsOwnAlarm) {
  ScopedTimeZone zone("UTC0");  // 12:00, outside the quiet period 18:00 to 08:00
  struct Case {
    bool keeps_own_alarm;
    const char* type;
    int ups_alarm_after;
    bool rewritten;
  } cases[] = {
      {true, "on", AlarmState::kEnabled, true},
      {false, "off_some", AlarmState::kEnabled, false},
  };
  for (const Case& c : cases) {
    ServiceHarness h;
    h.folder.Write("configuration.xml", "<configuration><alarm><type>occasion</type><period>yes</period>"
                                        "<from>64800</from><to>28800</to></alarm></configuration>");
    auto ups = std::make_unique<FakeUps>();
    // Feature12 marks the UPS that keeps its own alarm setting.
    if (c.keeps_own_alarm) ups->features = {UpsFeature::Feature12};
    // Muted: a UPS that keeps its alarm gives no mode to adopt yet.
    ups->alarm = c.keeps_own_alarm ? AlarmState::kMuted : AlarmState::kEnabled;
    h.Offer(std::move(ups));
    ASSERT_TRUE(h.Start());
    ASSERT_EQ(h.service.GetConfiguration().alarm_mode, Configuration::kAlarmOccasion);
    // Then the UPS's alarm changes on the UPS itself.
    h.Ups().alarm = c.keeps_own_alarm ? AlarmState::kEnabled : AlarmState::kDisabled;
    // With the file removed first, its presence after the poll shows whether the poll rewrote it.
    std::remove(h.folder.Path("configuration.xml").c_str());
    // For the UPS that keeps its alarm, the poll adopts the enabled state and reports on. For the
    // other UPS, the occasion mode is reported as off_some and its disabled alarm is set back to
    // enabled.
    EXPECT_EQ(Poll(h.service, "<notification/>"),
              std::string("<poll><notification><sound>on</sound><alarm type=\"") + c.type +
                  "\"><period>yes</period><from>18</from><to>8</to></alarm></notification></poll>")
        << c.keeps_own_alarm;
    EXPECT_EQ(h.Ups().alarm, c.ups_alarm_after) << c.keeps_own_alarm;
    EXPECT_EQ(h.folder.Read("configuration.xml").empty(), !c.rewritten) << c.keeps_own_alarm;
    // The next poll changes nothing further.
    Poll(h.service, "<notification/>");
    // The adopted mode stays enable, and the other case keeps occasion.
    EXPECT_EQ(h.service.GetConfiguration().alarm_mode,
              c.keeps_own_alarm ? Configuration::kAlarmEnable : Configuration::kAlarmOccasion);
  }
}

TEST(StatusPollTest, NotificationAdoptsTheAlarmOfAUpsThatKeepsItAndSavesIt) {
  ServiceHarness h;
  h.folder.Write("configuration.xml", "<configuration><alarm><type>disable</type></alarm></configuration>");
  auto ups = std::make_unique<FakeUps>();
  ups->features = {UpsFeature::Feature12};
  ups->alarm = AlarmState::kDisabled;
  h.Offer(std::move(ups));
  ASSERT_TRUE(h.Start());
  h.Ups().alarm = AlarmState::kEnabled;  // changed on the UPS itself
  std::remove(h.folder.Path("configuration.xml").c_str());
  EXPECT_NE(Poll(h.service, "<notification/>").find("<alarm type=\"on\">"), std::string::npos);
  Configuration saved;
  // Loading from the folder proves the adopted mode was saved to disk, not only held in memory.
  ASSERT_TRUE(saved.Load(h.folder.Path()));
  EXPECT_EQ(saved.alarm_mode, Configuration::kAlarmEnable);
  // Adopting writes only the configuration. The UPS's own alarm is not written, so alarm_writes
  // stays 0.
  EXPECT_EQ(h.Ups().alarm_writes, 0);
}

TEST(StatusPollTest, MuteUiStateFollowsTheMainsAndTheAlarm) {
  ServiceHarness h;
  h.Offer(std::make_unique<FakeUps>());
  ASSERT_TRUE(h.Start());
  struct Case {
    bool on_battery;
    int alarm;
    // On mains the state is inactive whatever the alarm. On battery it follows the alarm: muted
    // gives disable, enabled gives active and disabled gives inactive.
    const char* word;
  } cases[] = {{false, AlarmState::kEnabled, "inactive"},
               {true, AlarmState::kMuted, "disable"},
               {true, AlarmState::kEnabled, "active"},
               {true, AlarmState::kDisabled, "inactive"}};
  for (const Case& c : cases) {
    h.Ups().ac_present = !c.on_battery;
    h.Ups().alarm = c.alarm;
    EXPECT_EQ(Poll(h.service, "<muteui_state/>"), std::string("<poll><muteui_state>") + c.word + "</muteui_state></poll>");
  }
}

TEST(StatusPollTest, SelftestDateAndResult) {
  struct Case {
    const char* file;
    const char* reply;
  } cases[] = {
      // No test was asked for: idle, not refused.
      {"", "<state>done</state><date>never</date><result>unknown</result>"},
      {"<selftest><time>1709294400</time><result>2</result></selftest>",
       "<date>2024/3/1</date><result>warning</result>"},
  };
  // A fixed time zone makes the date built from the saved time the same on every machine.
  setenv("TZ", "UTC", 1);
  for (const Case& c : cases) {
    ServiceHarness h;
    h.Offer(std::make_unique<FakeUps>());
    // An empty file text means no selftest.xml is written, which yields done, never and unknown.
    if (*c.file) h.folder.Write("selftest.xml", c.file);
    ASSERT_TRUE(h.Start());
    const std::string reply = Poll(h.service, "<selftest/>");
    EXPECT_NE(reply.find(c.reply), std::string::npos) << reply;
  }
}

TEST(StatusPollTest, RatingsReplyListsWhatTheUpsOffers) {
  ServiceHarness h;
  auto ups = std::make_unique<FakeUps>();
  // With this serial set, the available list below must not offer serial_number.
  ups->serial = "000000000000";
  h.Offer(std::move(ups));
  ASSERT_TRUE(h.Start());
  const std::string reply = Poll(h.service, "<specification/>");
  EXPECT_NE(reply.find("<product>Fake UPS</product>"), std::string::npos) << reply;
  EXPECT_NE(reply.find("<sense><power_lost/><battery_status/>"), std::string::npos) << reply;
  EXPECT_NE(reply.find("<available><selftest/><voltage_adjust/><runtime_keep_run/><model_name/><firmware/>"),
            std::string::npos)
      << reply;
  EXPECT_EQ(reply.find("<serial_number/>"), std::string::npos) << reply;
  EXPECT_NE(reply.find("<configurable><alarm/></configurable></feature></battery_backup></specification></poll>"),
            std::string::npos)
      << reply;
}

TEST(StatusPollTest, AUpsLostDuringAPollIsReportedAndTheReplyGoesOut) {
  ServiceHarness h;
  h.Offer(std::make_unique<FakeUps>());
  ASSERT_TRUE(h.Start());
  auto keep = h.KeepUps();
  // With lost set, the fake reports no battery. The reply still goes out, holding only comm_lost
  // in current_status and a none shutdown state.
  h.Ups().lost = true;
  EXPECT_EQ(Poll(h.service, "<current_status/><shutdown/>"),
            "<poll><current_status><comm_lost>no</comm_lost></current_status><shutdown><state>none</state>"
            "</shutdown></poll>");
  // The loss seen during the poll leaves the device marked unusable.
  EXPECT_TRUE(h.service.IsDeviceUnusable());
}

}  // namespace
}  // namespace veltrix::kelvo::daemon
