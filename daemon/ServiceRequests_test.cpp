// The request dispatcher and the push handlers, in process.

#include <gtest/gtest.h>

#include "daemon/testing/ServiceHarness.h"
#include "ups/base/AlarmState.h"

namespace veltrix::kelvo::daemon {
namespace {

using ups::base::AlarmState;

// A service that counts the schedule evaluations and records the hooks.
class CountingService : public Service {
 public:
  // Counts calls to the overridden EvaluateSchedule; tests compare it with a value read first, so
  // any evaluations made while the service starts do not matter.
  int evaluations = 0;
  // One entry per PollSchedules call, "recent" or "full", in call order; since BuildReply builds
  // each form at most once per request, a repeated form adds nothing.
  std::vector<std::string> schedule_polls;
  // Text put into each "schedules" element (to make a reply long).
  std::string schedules_text;

 protected:
  // Replaces the service's own evaluation, so no schedule runs in these tests; PushTimeChange
  // reaches it through Post, so the count moves only once the harness pumps the posted work.
  void EvaluateSchedule() override { ++evaluations; }
  // Overrides the schedule reply so a test controls both which form was asked and how long the
  // element is.
  void PollSchedules(pugi::xml_node poll, bool recent) override {
    schedule_polls.push_back(recent ? "recent" : "full");
    pugi::xml_node element = poll.append_child("schedules");
    // With no text the element serialises as "<schedules/>", the form most expectations use.
    if (!schedules_text.empty()) element.text().set(schedules_text.c_str());
  }
};

// A UPS that also answers the transfer-voltage, sensitivity and mute
// commands.
class RequestUps : public ups::base::FakeUps {
 public:
  // Each command goes through Live, so once lost is set it throws instead of answering, and the
  // service's catch-all turns that into ReportDeviceLost.
  std::vector<int> GetLowTransferVoltageChoices() override { return Live(low_choices); }
  std::vector<int> GetHighTransferVoltageChoices() override { return Live(high_choices); }
  // The field is assigned only after Live returns, so a throw leaves the last written voltage in
  // place.
  void SetLowTransferVoltage(int volts) override { low_transfer = Live(volts); }
  void SetHighTransferVoltage(int volts) override { high_transfer = Live(volts); }
  // sensitivity_writes counts device writes; PushVoltageSensitivity skips the call when the code
  // equals its cached value, which the last step of the sensitivity test checks.
  void SetVoltageSensitivity(int code) override {
    sensitivity = Live(code);
    ++sensitivity_writes;
  }
  void MuteAlarm() override { alarm = Live(AlarmState::kMuted); }

  // The lists PushVoltageAdjust searches; a requested voltage missing from the matching list is
  // never written.
  std::vector<int> low_choices, high_choices;
  int sensitivity_writes = 0;

 private:
  // Passes a value through unchanged unless lost is set, then throws Lost; every command of this
  // class fails only here.
  template <typename T>
  T Live(T value) {
    if (lost.load()) throw Lost{};
    return value;
  }
};

// Power management that records the hibernation-file requests.
class RecordingPower : public FakePowerManagement {
 public:
  // Records each request and answers false; the hibernate test expects the list to stay empty,
  // since storing the user's choice asks nothing of the system.
  bool ReserveHibernationFile(bool reserve) override {
    reserve_requests.push_back(reserve);
    return false;
  }
  std::vector<bool> reserve_requests;
};

// Each test gets a started service whose UPS is a RequestUps and whose power management is a
// RecordingPower.
class RequestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The raw pointer is taken before ownership moves into the service, so the fixture can still
    // read the recorded requests from the object the service now holds.
    auto power = std::make_unique<RecordingPower>();
    power_ = power.get();
    h.service.UsePowerManagement(std::move(power));
    h.Offer(std::make_unique<RequestUps>());
    ASSERT_TRUE(h.Start());
  }
  RequestUps& Ups() { return static_cast<RequestUps&>(h.Ups()); }
  RecordingPower& Power() { return *power_; }
  RecordingPower* power_ = nullptr;
  // Presets reply to "unset" and expects BuildReply to succeed; Pump then runs work the pushes
  // posted, such as the self-test and the schedule evaluation, before the test looks.
  std::string Reply(const std::string& text) {
    std::string reply = "unset";
    EXPECT_TRUE(h.service.BuildReply(text, reply)) << text;
    h.Pump();
    return reply;
  }
  const Configuration& Config() { return h.service.GetConfiguration(); }
  BasicServiceHarness<CountingService> h;
};

// A root other than poll or push adds nothing, so "<other>" yields an empty string; text, comments
// and unknown names are skipped, a repeated item is built once, and neither the declaration nor
// the whitespace between items reaches the raw output.
TEST_F(RequestTest, DispatchesByRootAndSkipsWhatTheTablesDoNotName) {
  struct Case {
    const char* request;
    const char* reply;
  } cases[] = {
      {"<poll/>", "<poll/>"},
      {"<poll><unknown/>text<!-- c --></poll>", "<poll/>"},
      {"<push><alarm_mute/></push>", "<push/>"},
      {"<push><unknown><x/></unknown></push>", "<push/>"},
      {"<other><current_status/></other>", ""},
      {"<?xml version=\"1.0\"?><poll><muteui_state/><muteui_state/></poll>",
       "<poll><muteui_state>inactive</muteui_state></poll>"},
      {"<poll>\n  <voltage_sensitivity/>\n</poll>\n", "<poll><voltage_sensitivity>medium</voltage_sensitivity></poll>"},
  };
  for (const Case& c : cases) EXPECT_EQ(Reply(c.request), c.reply) << c.request;
}

// Each schedule form carries 40,000 bytes; the expectation shows one form fits a message and two
// do not, so trimming from the end removes the recent form, asked last, and keeps muteui_state and
// the full form.
TEST_F(RequestTest, AReplyTooLongForOneMessageKeepsTheLeadingItemsThatFit) {
  // Two schedule forms of 40,000 bytes each exceed one message.
  h.service.schedules_text.assign(40000, 's');
  const std::string request = "<poll><muteui_state/><schedules/><schedules content=\"recent\"/></poll>";
  EXPECT_EQ(Reply(request), "<poll><muteui_state>inactive</muteui_state><schedules>" + h.service.schedules_text +
                                "</schedules></poll>");
}

// A request that names an item many times costs no more than one that names
// it once; pushes beyond the cap are ignored.
TEST_F(RequestTest, EachPollItemIsBuiltOnceAndPushItemsAreCapped) {
  std::string poll = "<poll>";
  // The 310 items alternate, 155 of each; the first two set both bits, and the bit set is shared
  // by the whole request, so the second poll element is answered empty.
  for (int i = 0; i < 310; ++i) poll += i % 2 == 0 ? "<muteui_state/>" : "<schedules/>";
  poll += "</poll><poll><muteui_state/></poll>";
  EXPECT_EQ(Reply(poll), "<poll><muteui_state>inactive</muteui_state><schedules/></poll><poll/>");
  // Only "full": no content attribute means the full form, and it was built once.
  EXPECT_EQ(h.service.schedule_polls, (std::vector<std::string>{"full"}));
  std::string push = "<push>";
  // kMaxPushItems unknown items use up the cap, since each item is counted before its name is
  // looked up; the runtime item comes next, and the counter check breaks the loop before it.
  for (std::size_t i = 0; i < Service::kMaxPushItems; ++i) push += "<unknown/>";
  push += "<runtime><method>keep_run</method></runtime></push>";
  EXPECT_EQ(Reply(push), "<push/>");
  // kPreserve is the starting method here, so the unchanged value shows the item past the cap was
  // not handled.
  EXPECT_EQ(Config().runtime_method, Configuration::kPreserve);
  // Within the cap, it is handled.
  EXPECT_EQ(Reply("<push><unknown/><runtime><method>keep_run</method></runtime></push>"), "<push/>");
  // The push counter is local to each BuildReply call, so a new request starts again from zero.
  EXPECT_EQ(Config().runtime_method, Configuration::kKeepRun);
}

// Each text fails to parse, whether empty, unclosed, mismatched or followed by a stray "<", so
// BuildReply returns false before serialising and reply keeps its preset.
TEST_F(RequestTest, TextThatIsNotWellFormedGetsNoReplyAndChangesNothing) {
  for (const char* text : {"", "<poll>", "<push><runtime><method>keep_run</method></runtime>", "not xml",
                           "<push></poll>", "<push><runtime><method>keep_run</method></runtime></push><"}) {
    std::string reply = "unset";
    EXPECT_FALSE(h.service.BuildReply(text, reply)) << text;
    EXPECT_EQ(reply, "unset");
  }
  EXPECT_EQ(Config().runtime_method, Configuration::kPreserve);
  // No handler ran, so no configuration file was written.
  EXPECT_TRUE(h.folder.Read("configuration.xml").empty());
}

TEST_F(RequestTest, SchedulesPollPassesWhetherTheRecentFormIsAsked) {
  // Any content other than "recent", here "all", asks for the full form, which the second item
  // already built; two elements come back, in the order first asked.
  EXPECT_EQ(Reply("<poll><schedules content=\"recent\"/><schedules/><schedules content=\"all\"/></poll>"),
            "<poll><schedules/><schedules/></poll>");
  EXPECT_EQ(h.service.schedule_polls, (std::vector<std::string>{"recent", "full"}));
}

// A working UPS is muted; then lost makes MuteAlarm throw, the push still answers "<push/>", and
// the caught failure marks the device unusable.
TEST_F(RequestTest, AlarmMuteMutesAndALostUpsIsReported) {
  Reply("<push><alarm_mute/></push>");
  EXPECT_EQ(h.Ups().alarm, AlarmState::kMuted);
  auto ups = h.KeepUps();
  h.Ups().lost = true;
  EXPECT_EQ(Reply("<push><alarm_mute/></push>"), "<push/>");
  EXPECT_TRUE(h.service.IsDeviceUnusable());
}

// Hours are stored as seconds, so 20 becomes 72000 and 7 becomes 25200; type "off" maps to
// kAlarmDisable, and with a usable device the alarm policy reaches the UPS as kDisabled.
TEST_F(RequestTest, NotificationStoresChangesAppliesThemAndSavesOnlyOnChange) {
  Reply("<push><notification><sound>off</sound><alarm type=\"off\"><period>no</period><from>20</from>"
        "<to>7</to></alarm></notification></push>");
  EXPECT_FALSE(Config().sound);
  EXPECT_EQ(Config().alarm_mode, Configuration::kAlarmDisable);
  EXPECT_FALSE(Config().quiet_period);
  EXPECT_EQ(Config().period_from, 20 * 3600);
  EXPECT_EQ(Config().period_to, 7 * 3600);
  EXPECT_EQ(h.Ups().alarm, AlarmState::kDisabled);
  const std::string saved = h.folder.Read("configuration.xml");
  EXPECT_FALSE(saved.empty());

  // The same values again: nothing written, the UPS left alone.
  std::remove(h.folder.Path("configuration.xml").c_str());
  const int writes = h.Ups().alarm_writes;
  Reply("<push><notification><sound>off</sound><alarm type=\"off\"><period>no</period><from>20</from>"
        "<to>7</to></alarm></notification></push>");
  EXPECT_TRUE(h.folder.Read("configuration.xml").empty());
  EXPECT_EQ(h.Ups().alarm_writes, writes);
}

TEST_F(RequestTest, NotificationKeepsSettingsForWordsAndHoursItCannotTrust) {
  const Configuration before = Config();
  // Every input is rejected: "loud" and "maybe" match no word, 24 and -1 fall outside 0 to 23, "x"
  // and the empty text fail extraction, and 99999999999 overflows int, so extraction fails too.
  for (const char* alarm : {"<alarm type=\"loud\"><period>maybe</period><from>24</from><to>-1</to></alarm>",
                            "<alarm><from>x</from><to></to></alarm>", "<sound>loud</sound>",
                            "<alarm><from>99999999999</from></alarm>"}) {
    Reply(std::string("<push><notification>") + alarm + "</notification></push>");
    EXPECT_EQ(Config().alarm_mode, before.alarm_mode) << alarm;
    EXPECT_EQ(Config().quiet_period, before.quiet_period) << alarm;
    EXPECT_EQ(Config().period_from, before.period_from) << alarm;
    EXPECT_EQ(Config().period_to, before.period_to) << alarm;
    EXPECT_EQ(Config().sound, before.sound) << alarm;
  }
  // The bounds themselves are accepted: 0 gives 0 and 23 gives 82800 seconds.
  Reply("<push><notification><alarm><from>0</from><to>23</to></alarm></notification></push>");
  EXPECT_EQ(Config().period_from, 0);
  EXPECT_EQ(Config().period_to, 23 * 3600);
}

TEST_F(RequestTest, RuntimeStoresMethodAndMinutesAndAlwaysSaves) {
  // Preset to 100 so the 420 seen afterwards can only come from this push: 2 and 7 minutes become
  // 120 and 420 seconds.
  h.Ups().low_runtime = 100;
  Reply("<push><runtime><method>keep_run</method><time><preserve>2</preserve><keep_run>7</keep_run></time>"
        "</runtime></push>");
  EXPECT_EQ(Config().runtime_method, Configuration::kKeepRun);
  EXPECT_EQ(Config().preserve_time, 120);
  EXPECT_EQ(Config().keep_run_time, 420);
  EXPECT_EQ(h.Ups().low_runtime, 420);  // the keep-run limit reaches the UPS
  EXPECT_FALSE(h.folder.Read("configuration.xml").empty());

  std::remove(h.folder.Path("configuration.xml").c_str());
  // "fast" matches no method, 60 is refused by the upper bound as the unchanged 120 shows, -3 is
  // below one minute and "abc" fails to read, so nothing changes.
  Reply("<push><runtime><method>fast</method><time><preserve>60</preserve><keep_run>-3</keep_run>"
        "<preserve>abc</preserve></time></runtime></push>");
  EXPECT_EQ(Config().runtime_method, Configuration::kKeepRun);
  EXPECT_EQ(Config().preserve_time, 120);
  EXPECT_EQ(Config().keep_run_time, 420);
  // PushRuntime saves after every push, changed or not, unlike PushNotification.
  EXPECT_FALSE(h.folder.Read("configuration.xml").empty());  // saved though unchanged
}

// The enable word is stored only for "yes" or "no", so "maybe" keeps the earlier "no"; the null
// rows change only allowed, and the rows show the action is hibernate only when enable and allowed
// are both yes.
TEST_F(RequestTest, RuntimeHibernateIsTheUsersChoiceAndTheSystemsAbilityDecidesAtTheMoment) {
  struct Case {
    const char* push;  // "enable" word; null: no push
    bool allowed;      // the system would hibernate now
    const char* reply;
  } cases[] = {
      {"no", true, "<enable>no</enable><allowed>yes</allowed><action>off</action>"},
      {"maybe", true, "<enable>no</enable><allowed>yes</allowed><action>off</action>"},
      {"yes", true, "<enable>yes</enable><allowed>yes</allowed><action>hibernate</action>"},
      {nullptr, false, "<enable>yes</enable><allowed>no</allowed><action>off</action>"},
      {nullptr, true, "<enable>yes</enable><allowed>yes</allowed><action>hibernate</action>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.push != nullptr ? c.push : "(allowed changes)");
    if (c.push != nullptr) {
      Reply(std::string("<push><runtime><hibernate><enable>") + c.push + "</enable></hibernate></runtime></push>");
    }
    // Set after the push and before the poll, so allowed is read when the reply is built, not when
    // the choice is stored.
    Power().allowed = c.allowed;
    const std::string reply = Reply("<poll><runtime/></poll>");
    EXPECT_NE(reply.find(std::string("<hibernate><support>yes</support>") + c.reply + "</hibernate>"),
              std::string::npos)
        << reply;
  }
  // The choice is kept across a restart, and nothing is asked of the system.
  EXPECT_NE(h.folder.Read("configuration.xml").find("<hibernate>yes</hibernate>"), std::string::npos);
  EXPECT_TRUE(Power().reserve_requests.empty());
}

// PushRuntime skips the hibernate element when support is absent, so the "no" is ignored and
// hibernate stays true, the value this fresh service starts with.
TEST_F(RequestTest, RuntimeHibernateIsIgnoredWithoutSupport) {
  // Support is read once at start; this service is started anew.
  BasicServiceHarness<CountingService> other;
  auto power = std::make_unique<RecordingPower>();
  power->supported = false;
  power->allowed = false;
  other.service.UsePowerManagement(std::move(power));
  h.service.Stop();
  ASSERT_TRUE(other.Start());
  std::string reply;
  ASSERT_TRUE(other.service.BuildReply("<push><runtime><hibernate><enable>no</enable></hibernate></runtime></push>",
                                       reply));
  EXPECT_TRUE(other.service.GetConfiguration().hibernate);
  ASSERT_TRUE(other.service.BuildReply("<poll><runtime/></poll>", reply));
  EXPECT_NE(reply.find("<hibernate><support>no</support><enable>no</enable><allowed>no</allowed><action>off</action>"),
            std::string::npos)
      << reply;
}

// The poll caches 170 and 280; each later push writes only a value that reads as a non-zero
// integer, differs from the cached one and is among the choices.
TEST_F(RequestTest, VoltageAdjustWritesOnlyChoicesThatDiffer) {
  auto& ups = Ups();
  ups.low_choices = {160, 170, 180};
  ups.high_choices = {270, 280, 290};
  Reply("<poll><voltage_adjust/></poll>");  // caches 170 and 280
  struct Case {
    const char* push;
    int low, high;
  } cases[] = {
      {"<lowest>0</lowest><highest>0</highest>", 170, 280},
      {"<lowest>175</lowest><highest>300</highest>", 170, 280},
      {"<lowest>x</lowest><highest></highest>", 170, 280},
      {"<lowest>170</lowest>", 170, 280},
      {"<lowest>160</lowest><highest>290</highest>", 160, 290},
  };
  // In turn: zero is skipped, 175 and 300 are not choices, "x" and empty text fail to read, and
  // 170 equals the cached low value; only the last row writes both.
  for (const Case& c : cases) {
    Reply(std::string("<push><voltage_adjust>") + c.push + "</voltage_adjust></push>");
    EXPECT_EQ(ups.low_transfer, c.low) << c.push;
    EXPECT_EQ(ups.high_transfer, c.high) << c.push;
  }
}

TEST_F(RequestTest, VoltageSensitivityMapsWordsAndWritesOnlyAChange) {
  auto& ups = Ups();
  struct Case {
    const char* word;
    int code;
  } cases[] = {{"high", 2}, {"medium", 1}, {"low", 0}, {"high", 2}, {"loud", 0}};
  for (const Case& c : cases) {
    Reply(std::string("<push><voltage_sensitivity>") + c.word + "</voltage_sensitivity></push>");
    EXPECT_EQ(ups.sensitivity, c.code) << c.word;
  }
  const int writes = ups.sensitivity_writes;
  // A repeated "low" matches the cached 0 and writes nothing.
  Reply("<push><voltage_sensitivity>low</voltage_sensitivity></push>");
  EXPECT_EQ(ups.sensitivity_writes, writes);
}

// With no procedure under way, abort and hold change nothing; on battery the clock is advanced a
// second at a time, up to 400, until the warning state, where a hold keeps the state and an abort
// moves to kShutdownAbort with reason 0.
TEST_F(RequestTest, ShutdownAbortAndHoldApplyOnlyInTheirStates) {
  Reply("<push><shutdown><abort/><hold_moment/></shutdown></push>");
  EXPECT_EQ(h.service.GetShutdownState(), Service::kShutdownNone);

  h.Ups().SetOnBattery(true);
  for (int i = 0; i < 400 && h.service.GetShutdownState() != Service::kShutdownWarn; ++i) h.AdvanceSeconds(1);
  ASSERT_EQ(h.service.GetShutdownState(), Service::kShutdownWarn);
  Reply("<push><shutdown><hold_moment/></shutdown></push>");
  EXPECT_EQ(h.service.GetShutdownState(), Service::kShutdownWarn);
  Reply("<push><shutdown><abort/></shutdown></push>");
  EXPECT_EQ(h.service.GetShutdownState(), Service::kShutdownAbort);
  EXPECT_EQ(h.service.GetShutdownReason(), 0);
}

// Two notices in one request act once, since the second reads the same wall time;
// last_time_change_ is updated on every notice, acted on or not, so only a gap of more than one
// second from the previous notice acts again.
TEST_F(RequestTest, TimeChangeActsAtMostOncePerSecond) {
  const int before = h.service.evaluations;
  Reply("<push><time_change/><time_change/></push>");
  EXPECT_EQ(h.service.evaluations, before + 1);
  // No evaluation follows, so this advance keeps the wall clock within one second of the previous
  // notice.
  h.Advance(999);
  Reply("<push><time_change/></push>");
  EXPECT_EQ(h.service.evaluations, before + 1);
  // Two seconds exceed the one-second window, so this notice acts.
  h.AdvanceSeconds(2);
  Reply("<push><time_change/></push>");
  EXPECT_EQ(h.service.evaluations, before + 2);
  // The hostings' clock notice counts the same.
  h.service.OnTimeChange(0, 0, 0);
  h.Pump();
  EXPECT_EQ(h.service.evaluations, before + 2);
}

// PushSelftest posts OnDoDeviceTest and Reply pumps it, so the UPS test has started when
// test_starts is read, and the poll then reports it in process.
TEST_F(RequestTest, SelftestStartsTheUpsQuickTest) {
  EXPECT_EQ(Reply("<push><selftest/></push>"), "<push/>");
  EXPECT_EQ(Ups().test_starts, 1);
  EXPECT_NE(Reply("<poll><selftest/></poll>").find("<state>process</state>"), std::string::npos);
  // A second request while it runs starts nothing more.
  Reply("<push><selftest/></push>");
  h.AdvanceSeconds(1);
  Reply("<push><selftest/></push>");
  EXPECT_EQ(Ups().test_starts, 1);
}

TEST(TimeChangeTest, TheEventHistoryIsRewrittenForTheNewClock) {
  ServiceHarness h;
  const std::int64_t start = ServiceHarness::kDefaultWallStart;
  const std::int64_t day = 86400;
  // 150 and 10 days old: both inside the 168 days kept.
  const std::string old_line = "1 " + std::to_string(start - 150 * day) + " 60";
  const std::string recent_line = "2 " + std::to_string(start - 10 * day) + " 30";
  h.folder.Write("history.txt", old_line + "\n" + recent_line + "\n");
  ASSERT_TRUE(h.Start());
  EXPECT_EQ(h.folder.Read("history.txt"), old_line + "\n" + recent_line + "\n");
  // The clock is set 30 days on: the old record has left the longest period.
  h.service.SetWallClock([start, day] { return start + 30 * day; });
  std::string reply;
  ASSERT_TRUE(h.service.BuildReply("<push><time_change/></push>", reply));
  // Pump runs the posted schedule evaluation; the history was already rewritten inside the push.
  h.Pump();
  EXPECT_EQ(h.folder.Read("history.txt"), recent_line + "\n");
  EXPECT_EQ(h.service.GetHistory()->GetTotals()[3][1].count, 0);
  EXPECT_EQ(h.service.GetHistory()->GetTotals()[3][2].count, 1);
}

}  // namespace
}  // namespace veltrix::kelvo::daemon
