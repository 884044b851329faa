/*
 * Tests DaemonLink by driving its queue inline. Each fixture builds the link over a FakeIpc whose
 * up flag decides whether a send reaches the scripted kelvod. It then calls StartInline, steps
 * virtual time and feeds replies through OnIpcReceive, dispatching the queue after each step so
 * that results show at once. Sent() and Delivered() each drain what went to the service or to the
 * pages since their last call, so every expectation covers only what the step before it produced.
 * Each test keeps kelvo.xml in its own temporary folder, and one test runs the link on its own
 * thread instead.
 */
#include "client/DaemonLink.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "utility/ProcessIdTarget.h"
#include "utility/VirtualTime.h"

#include <algorithm>
#include <unistd.h>

namespace veltrix::kelvo::client {
namespace {

// A scripted kelvod: records what the client sends; "up" decides whether a
// send reaches it.
class FakeIpc : public utility::Ipc {
 public:
  // A false return is what the link sees as a missing service; nothing is recorded then, so Sent()
  // only lists sends that would have reached kelvod.
  bool SendToPeer(const std::string& text) override {
    if (!up) return false;
    sent.push_back(text);
    return true;
  }
  // Targeted sends take the same path, so they are recorded only while up as well.
  bool Send(const std::string& text, const utility::Target&) override { return SendToPeer(text); }
  bool up = false;
  std::vector<std::string> sent;
};

class DaemonLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the XXXXXX in place, so afterwards pattern holds the name of the created
    // folder.
    char pattern[] = "/tmp/client-service-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    folder_ = pattern;
    path_ = folder_ + "/kelvo.xml";
  }
  void TearDown() override {
    // The link goes first because its settings path lies inside the folder removed next.
    link_.reset();
    std::filesystem::remove_all(folder_);
  }
  void Make() {
    link_ = std::make_unique<DaemonLink>(
        [this](utility::IpcUser*) {
          auto ipc = std::make_unique<FakeIpc>();
          ipc_ = ipc.get();
          return ipc;
        },
        path_);
    // ipc_ is used right after construction, so this relies on the constructor having called the
    // factory.
    ipc_->up = up_at_start_;
    link_->StartInline();
    // Dispatches the events StartInline posted, so with the service up the first specification
    // request has already been sent when Make returns.
    Settle();
  }
  void Settle() { link_->GetEventQueue().DispatchPending(); }
  void Advance(unsigned ms) {
    // The callback dispatches the queue while time moves, so timer events raised during the
    // advance are handled before it returns.
    time_.Advance(ms, [this] { Settle(); });
  }
  void Reply(const std::string& text) {
    // Replies arrive as from another process; Settle then handles the queued receive event.
    link_->OnIpcReceive(text, utility::ProcessIdTarget(1));
    Settle();
  }
  std::vector<std::string> Sent() {
    // Copies and then clears, so consecutive calls return separate batches.
    auto sent = ipc_->sent;
    ipc_->sent.clear();
    return sent;
  }
  std::vector<std::string> Delivered() { return link_->TakeDelivered(); }
  // A status reply with the values the rules compare.
  static std::string Status(const std::string& condition, const std::string& silence = "yes",
                            const std::string& config = "1", const std::string& device = "1",
                            const std::string& testing = "no", const std::string& source = "utility") {
    // Holds every current_status field the link compares. The defaults describe mains power, a
    // silenced alarm, both change counts at 1 and no test running, so each step varies only what
    // it needs. For example, Status("zero", "no", "1", "1", "no", "battery") is an outage with the
    // alarm sounding.
    return "<poll><current_status><comm_lost>no</comm_lost><alarm_silence>" + silence +
           "</alarm_silence><power_supplied>" + source + "</power_supplied><voltage_condition>" + condition +
           "</voltage_condition><battery_testing>" + testing + "</battery_testing><config_change_count>" +
           config + "</config_change_count><device_change_count>" + device +
           "</device_change_count></current_status></poll>";
  }

  utility::VirtualTime time_;
  std::string folder_, path_;
  // Tests clear this before Make to start with kelvod missing.
  bool up_at_start_ = true;
  FakeIpc* ipc_ = nullptr;
  std::unique_ptr<DaemonLink> link_;
};

using Docs = std::vector<std::string>;

TEST_F(DaemonLinkTest, MissingServiceIsAnnouncedOnceThenItsReturnRefreshesThePages) {
  up_at_start_ = false;
  // With the service missing from the start, the first tick delivers the not-ready notice and then
  // the saved preferences.
  Make();
  Advance(0);
  Docs delivered = Delivered();
  ASSERT_EQ(delivered.size(), 2u);
  EXPECT_EQ(delivered[0], "<poll><service_not_ready>yes</service_not_ready></poll>");
  // rfind(..., 0) == 0 tests for a prefix; with no file the layout is the default normal.
  EXPECT_EQ(delivered[1].rfind("<poll><kelvo><preference><layout>normal</layout>", 0), 0u) << delivered[1];
  EXPECT_FALSE(link_->IsServiceReady());

  // Three more failed polls deliver nothing, so the missing service is announced only once.
  Advance(3000);  // still missing: nothing new for the pages
  EXPECT_EQ(Delivered(), Docs{});

  ipc_->up = true;
  Advance(1000);
  EXPECT_EQ(Delivered(), Docs{"<poll><service_not_ready>no</service_not_ready></poll>"});
  // On the return the status poll, the request for the data the pages keep, and the description
  // request are expected in this order.
  EXPECT_EQ(Sent(), (Docs{DaemonLink::kStatusPoll, "<poll><notification/><statistics/><runtime/></poll>",
                          "<poll><specification/></poll>"}));
  Advance(1000);
  // The extra requests belong to the return, so the next tick sends only the status poll.
  EXPECT_EQ(Sent(), Docs{DaemonLink::kStatusPoll});  // once only

  ipc_->up = false;  // gone again, and back: announced and refreshed again
  Advance(1000);
  EXPECT_EQ(Delivered(), Docs{"<poll><service_not_ready>yes</service_not_ready></poll>"});
  ipc_->up = true;
  Advance(1000);
  EXPECT_EQ(Delivered(), Docs{"<poll><service_not_ready>no</service_not_ready></poll>"});
}

TEST_F(DaemonLinkTest, ServicePresentAtStartGetsSpecificationThenThePollEverySecond) {
  Make();
  // The specification request goes out during Make, before any time passes.
  EXPECT_EQ(Sent(), Docs{"<poll><specification/></poll>"});
  Advance(0);
  Docs delivered = Delivered();
  ASSERT_EQ(delivered.size(), 2u);
  EXPECT_EQ(delivered[0].rfind("<poll><kelvo>", 0), 0u);  // the saved layout and page, once
  EXPECT_EQ(delivered[1], "<poll><service_not_ready>no</service_not_ready></poll>");
  Sent();
  // 999 ms sends nothing and the next 1 ms sends the poll, which pins the one-second period.
  Advance(999);
  EXPECT_EQ(Sent(), Docs{});
  Advance(1);
  EXPECT_EQ(Sent(), Docs{DaemonLink::kStatusPoll});
}

TEST_F(DaemonLinkTest, RepliesAreDeliveredUnchangedAndTheOptionalItemsFollowTheDisplayRecord) {
  Make();
  Advance(0);
  Delivered();
  Sent();
  const std::string ratings_reply =
      "<poll><specification><battery_backup><feature><feature_mark>77</feature_mark>"
      "<sense><power_lost/><load/></sense><schedule_mode>off_on</schedule_mode><ups_level>advanced</ups_level>"
      "<available><selftest/><voltage_sensitivity/><transfer_voltage_adjust/></available>"
      "<configurable><alarm/></configurable></feature></battery_backup></specification></poll>";
  // This description sets schedule_mode off_on, which turns on available_schedule, and senses load
  // but not runtime.
  Reply(ratings_reply);
  EXPECT_EQ(Delivered(), Docs{ratings_reply});
  EXPECT_TRUE(link_->GetSettings().display.Flag("available_schedule"));
  EXPECT_TRUE(link_->GetSettings().display.Flag("sense_load"));
  EXPECT_FALSE(link_->GetSettings().display.Flag("sense_runtime"));
  // the new feature mark was saved
  EXPECT_EQ(KelvoSettings::Read(path_).display, link_->GetSettings().display);

  // the first status: voltage items join the settings poll
  Reply(Status("normal"));
  Delivered();
  // Because selftest and voltage features are now available, the first status also asks for
  // voltage_adjust and voltage_sensitivity.
  EXPECT_EQ(Sent(), (Docs{"<poll><specification/></poll>",
                          "<poll><voltage_adjust/><voltage_sensitivity/><notification/><muteui_state/></poll>"}));

  ipc_->up = false;
  Advance(1000);
  ipc_->up = true;
  Advance(1000);
  // After the service comes back, the refresh and specification requests also carry selftest and
  // schedules, as the saved display flags now allow.
  EXPECT_EQ(Sent(), (Docs{DaemonLink::kStatusPoll, "<poll><notification/><statistics/><runtime/><selftest/></poll>",
                          "<poll><specification/><schedules/></poll>"}));
}

// A window opened while kelvod still searches gets a description without
// features; when communication comes, the description and then every
// page's data are asked for again, by what the new description offers.
TEST_F(DaemonLinkTest, CommunicationReturningAsksForTheDescriptionThenEveryPage) {
  Make();
  Advance(0);
  // An empty poll is what kelvod answers while it is still searching.
  Reply("<poll></poll>");  // searching: no status yet
  // A description without features: the pages it offers are not yet known.
  Reply("<poll><specification><battery_backup><feature/></battery_backup></specification></poll>");
  Reply("<poll><current_status><comm_lost>yes</comm_lost></current_status></poll>");
  Sent();
  const std::string described =
      "<poll><specification><battery_backup><feature><feature_mark>9</feature_mark><schedule_mode>off_on"
      "</schedule_mode><available><selftest/><voltage_sensitivity/><transfer_voltage_adjust/></available>"
      "</feature></battery_backup></specification></poll>";
  // Every request the described features call for: selftest and the voltage items from available,
  // and both schedules requests from off_on.
  const Docs every_page = {
      "<poll><notification/><statistics/><runtime/><selftest/><voltage_adjust/><voltage_sensitivity/>"
      "<schedules/><schedules content=\"recent\"/><muteui_state/></poll>"};
  struct Step {
    std::string reply;
    Docs sent;
  } steps[] = {
      {Status("normal"), {"<poll><specification/></poll>", "<poll><notification/><muteui_state/></poll>"}},
      {described, every_page},
      {described, {}},  // once per return
      {Status("normal"), {}},
      {"<poll><current_status><comm_lost>yes</comm_lost></current_status></poll>", {}},
      {Status("normal"), {"<poll><specification/></poll>"}},
      {described, every_page},
  };
  // Each step pairs a reply with exactly what it must send. A status after comm_lost yes asks for
  // the description, and the next description asks for every page; repeats ask for nothing until
  // comm_lost yes comes again.
  for (const auto& step : steps) {
    Reply(step.reply);
    EXPECT_EQ(Sent(), step.sent) << step.reply;
  }
  // the service gone and back: the first status again asks for everything
  ipc_->up = false;
  Advance(1000);
  ipc_->up = true;
  Advance(1000);
  Sent();
  Reply(Status("normal"));
  // Only the first request is checked here; the description request must lead.
  EXPECT_EQ(Sent().front(), "<poll><specification/></poll>");
  Reply(described);
  EXPECT_EQ(Sent(), every_page);
}

// Pages loaded afresh (their engine crashed) know nothing: they get the
// saved record, the service's presence, the last status and every page's data.
TEST_F(DaemonLinkTest, PagesLoadedAgainGetEverythingAgain) {
  Make();
  Advance(0);
  Reply(Status("normal"));
  Reply("<poll><specification><battery_backup><feature><available><selftest/></available></feature>"
        "</battery_backup></specification></poll>");
  Reply(Status("normal"));
  Delivered();
  Sent();
  // RefreshPages only posts an event, so Settle is needed before the documents appear.
  link_->RefreshPages();
  Settle();
  Docs delivered = Delivered();
  ASSERT_EQ(delivered.size(), 2u);
  EXPECT_EQ(delivered[0].rfind("<poll><kelvo><preference>", 0), 0u) << delivered[0];
  EXPECT_EQ(delivered[1], "<poll><service_not_ready>no</service_not_ready></poll>");
  EXPECT_EQ(Sent(), Docs{"<poll><specification/></poll>"});
  // A status equal to the last delivered one is normally held back, but after RefreshPages the new
  // pages have not seen it, so it passes.
  Reply(Status("normal"));  // a repeat, but the new pages have not seen it
  EXPECT_EQ(Delivered(), Docs{Status("normal")});
  Reply("<poll><specification><battery_backup><feature><available><selftest/></available></feature>"
        "</battery_backup></specification></poll>");
  // The second description after the refresh asks for every page by its features, here selftest.
  EXPECT_EQ(Sent(), Docs{"<poll><notification/><statistics/><runtime/><selftest/><muteui_state/></poll>"});

  ipc_->up = false;  // without the service: the pages learn that it is missing
  Advance(1000);
  Delivered();
  link_->RefreshPages();
  Settle();
  delivered = Delivered();
  ASSERT_EQ(delivered.size(), 2u);
  // The second document is the presence notice, and it reports the service as missing.
  EXPECT_EQ(delivered[1], "<poll><service_not_ready>yes</service_not_ready></poll>");
}

TEST_F(DaemonLinkTest, AControlCharacterInTheModelNameLeavesTheRestOfTheReply) {
  Make();
  Advance(0);
  Delivered();
  // The model name holds a control character twice, once as the reference &#1; and once as a raw
  // byte. The expected delivery drops both and keeps the rest of the reply unchanged.
  Reply("<poll><specification><battery_backup><product>Smart&#1;UPS\x02 1500</product><rating_watt>900</rating_watt>"
        "</battery_backup></specification></poll>");
  EXPECT_EQ(Delivered(), Docs{"<poll><specification><battery_backup><product>SmartUPS 1500</product>"
                              "<rating_watt>900</rating_watt></battery_backup></specification></poll>"});
}

TEST_F(DaemonLinkTest, StatusChangesAskForWhatTheyMakeStaleAndDriveTheMuteButton) {
  Make();
  Advance(0);
  Reply(Status("normal"));
  // With alarm mode on, silencing at the UPS later disables the button rather than making it
  // inactive.
  Reply("<poll><notification><alarm type=\"on\"/></notification></poll>");
  Delivered();
  Sent();
  struct Step {
    std::string reply;
    Docs sent;
    Docs mute;  // muteui_state documents delivered beside the reply
  } steps[] = {
      // an outage with the alarm sounding: the button becomes usable
      {Status("zero", "no", "1", "1", "no", "battery"), {}, {"active"}},
      // the user silences it at the UPS: alarm mode on → disable
      {Status("zero", "yes", "1", "1", "no", "battery"), {}, {"disable"}},
      // mains back: the problem was counted
      {Status("normal"), {"<poll><statistics/></poll>"}, {"inactive"}},
      // a change away from normal to boost is no ended problem
      {Status("boost"), {}, {}},
      {Status("under", "no"), {"<poll><statistics/></poll>"}, {"active"}},
      {Status("under", "no", "2"), {"<poll><notification/><muteui_state/></poll>"}, {}},
      {Status("under", "no", "2", "2"), {"<poll><specification/></poll>"}, {}},
      {Status("under", "no", "2", "2", "yes"), {"<poll><selftest/></poll>"}, {}},
      {Status("under", "no", "2", "2", "no"), {"<poll><selftest/></poll>"}, {}},  // ended: its result
      {"<poll><current_status><comm_lost>yes</comm_lost></current_status></poll>", {}, {}},
      {Status("normal", "yes", "2", "2"), {"<poll><specification/></poll>", "<poll><statistics/></poll>"}, {"inactive"}},
  };
  // The reply itself is always the first document delivered; any documents after it are taken as
  // muteui_state documents.
  for (const auto& step : steps) {
    Reply(step.reply);
    EXPECT_EQ(Sent(), step.sent) << step.reply;
    Docs delivered = Delivered();
    ASSERT_FALSE(delivered.empty());
    EXPECT_EQ(delivered[0], step.reply);
    Docs mute;
    for (std::size_t i = 1; i < delivered.size(); ++i) {
      // 14 is the length of "<muteui_state>", so the substring is the bare state word.
      auto begin = delivered[i].find("<muteui_state>") + 14;
      mute.push_back(delivered[i].substr(begin, delivered[i].find("</muteui_state>") - begin));
    }
    EXPECT_EQ(mute, step.mute) << step.reply;
  }
}

TEST_F(DaemonLinkTest, ARepeatedStatusIsNotDeliveredAgainButStillDrivesTheRules) {
  Make();
  Advance(0);
  Reply(Status("normal"));
  EXPECT_EQ(Delivered().back(), Status("normal"));
  Sent();
  Reply(Status("normal"));
  EXPECT_EQ(Delivered(), Docs{});
  // A running self-test makes every status ask for its result, even a repeat that is not delivered
  // again.
  Reply(Status("normal", "yes", "1", "1", "yes"));
  Reply(Status("normal", "yes", "1", "1", "yes"));
  EXPECT_EQ(Delivered().size(), 1u);
  EXPECT_EQ(Sent(), (Docs{"<poll><selftest/></poll>", "<poll><selftest/></poll>"}));  // every status while testing
  ipc_->up = false;
  Advance(1000);
  ipc_->up = true;
  Advance(1000);
  Delivered();
  // After the missing service the same status is delivered again, because the link forgets the
  // last reply it handed over.
  Reply(Status("normal", "yes", "1", "1", "yes"));  // after a missing service the pages need it again
  EXPECT_EQ(Delivered(), Docs{Status("normal", "yes", "1", "1", "yes")});
}

TEST_F(DaemonLinkTest, SilencingWithTheAlarmOffMakesTheButtonInactiveAndNotificationRepliesToo) {
  Make();
  Advance(0);
  Reply(Status("normal"));
  // Alarm mode off: silencing during the over-voltage outage then makes the button inactive, not
  // disabled.
  Reply("<poll><notification><alarm type=\"off\"/></notification></poll>");
  Reply(Status("over", "no", "1", "1", "no", "battery"));
  Delivered();
  Reply(Status("over", "yes", "1", "1", "no", "battery"));
  EXPECT_EQ(Delivered().back(), "<poll><muteui_state>inactive</muteui_state></poll>");
  Reply("<poll><notification><alarm type=\"on\"/></notification></poll>");
  EXPECT_EQ(Delivered().back(), "<poll><muteui_state>active</muteui_state></poll>");
  Reply("<poll><notification><alarm type=\"off\"/></notification></poll>");
  EXPECT_EQ(Delivered().back(), "<poll><muteui_state>inactive</muteui_state></poll>");
  // Only on and off change the mode; other values deliver nothing beside the reply.
  Reply("<poll><notification><alarm type=\"loud\"/></notification></poll>");  // not a mode: no change
  EXPECT_EQ(Delivered().size(), 1u);
}

TEST_F(DaemonLinkTest, SelfTestIsPolledUntilRunningAndScheduleChangeAsksForTheNextTimes) {
  Make();
  Advance(0);
  Reply(Status("normal"));
  Sent();
  link_->Send("<push><selftest/></push>");
  Settle();
  EXPECT_EQ(Sent(), Docs{"<push><selftest/></push>"});
  // At the 2000 ms self-test interval the self-test poll joins the two status polls.
  Advance(2000);
  EXPECT_EQ(Sent(), (Docs{DaemonLink::kStatusPoll, DaemonLink::kStatusPoll,
                          "<poll><selftest/></poll>"}));
  // Once the status shows the test running, the answer asks for the result and the timed self-test
  // poll stops.
  Reply(Status("normal", "yes", "1", "1", "yes"));  // running: the status drives it now
  EXPECT_EQ(Sent(), Docs{"<poll><selftest/></poll>"});
  Advance(4000);
  for (const auto& sent : Sent()) EXPECT_EQ(sent, DaemonLink::kStatusPoll);

  link_->Send("<push><schedules/></push>");
  Settle();
  Sent();
  // Once kScheduleRefreshMs = 1500 have passed after a schedule push, the recent times are asked
  // for exactly once.
  Advance(1500);
  Docs sent = Sent();
  EXPECT_EQ(std::count(sent.begin(), sent.end(), "<poll><schedules content=\"recent\"/></poll>"), 1);
  Advance(5000);
  sent = Sent();
  EXPECT_EQ(std::count(sent.begin(), sent.end(), "<poll><schedules content=\"recent\"/></poll>"), 0);
}

TEST_F(DaemonLinkTest, PreferencesPersistAndADamagedFileMeansDefaults) {
  // A file cut off in the middle of an element fails to parse, so every setting stays at its
  // default.
  std::ofstream(path_) << "<kelvo><preference><layout>conc";
  Make();
  EXPECT_EQ(link_->GetSettings(), KelvoSettings{});
  // small is accepted as concise, and the position is taken because both coordinates are in range.
  link_->UpdatePreference("<preference><layout>small</layout><position><x>40</x><y>-5</y></position></preference>");
  link_->UpdatePreference("<preference><page>statistics</page><history_period>7</history_period></preference>");
  // The unknown page is refused while the valid period in the same element still applies, so page
  // stays statistics and the period becomes 2.
  link_->UpdatePreference("<preference><page>../../x</page><history_period>2</history_period></preference>");
  Settle();
  KelvoSettings saved = KelvoSettings::Read(path_);
  EXPECT_EQ(saved.preference.layout, "concise");
  EXPECT_EQ(saved.preference.x, 40);
  EXPECT_EQ(saved.preference.y, -5);
  EXPECT_EQ(saved.preference.page, "statistics");
  EXPECT_EQ(saved.preference.history_period, 2);

  // a fresh window shows the saved layout before the service answers
  link_.reset();
  // Starting with the service missing shows that the saved layout reaches the pages from the file
  // alone.
  up_at_start_ = false;
  Make();
  Advance(0);
  Docs delivered = Delivered();
  ASSERT_EQ(delivered.size(), 2u);
  EXPECT_NE(delivered[1].find("<layout>concise</layout><position><x>40</x><y>-5</y></position><page>statistics</page>"
                              "<history_period>2</history_period>"),
            std::string::npos)
      << delivered[1];
}

TEST(DaemonLinkThread, RunsOnItsOwnThreadAndStops) {
  int polls = 0;
  std::mutex mutex;
  class CountingIpc : public utility::Ipc {
   public:
    CountingIpc(int* polls, std::mutex* mutex) : polls_(polls), mutex_(mutex) {}
    // Failing every send keeps the service missing, so the link keeps polling; the mutex guards
    // the count shared with the test thread.
    bool SendToPeer(const std::string& text) override {
      std::lock_guard<std::mutex> lock(*mutex_);
      if (text == DaemonLink::kStatusPoll) ++*polls_;
      return false;
    }
    bool Send(const std::string& text, const utility::Target&) override { return SendToPeer(text); }
    int* polls_;
    std::mutex* mutex_;
  };
  DaemonLink service([&](utility::IpcUser*) { return std::make_unique<CountingIpc>(&polls, &mutex); }, "");
  ASSERT_TRUE(service.Start());
  // Waits up to 200 × 10 ms = 2 s for any delivery, which shows that the queue thread ran.
  for (int i = 0; i < 200 && service.TakeDelivered().empty(); ++i) ::usleep(10000);
  service.Stop();
  std::lock_guard<std::mutex> lock(mutex);
  EXPECT_GE(polls, 1);
}

}  // namespace
}  // namespace veltrix::kelvo::client
