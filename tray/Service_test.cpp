// The tray service's rules on a virtual clock, with a desktop and a
// transport that write down what they are asked to do.

#include "tray/Service.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "tray/LanguageTranslator.h"
#include "tray/testing/FakeDesktop.h"
#include "tray/testing/FakeProcess.h"
#include "utility/ProcessIdTarget.h"
#include "utility/VirtualTime.h"
#include "utility/posix/Message.h"

namespace veltrix::kelvo::tray {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Every message the service tries to send; `up` decides whether it arrives.
struct Wire {
  // Every text the service handed to the transport, in order, whether it arrived or not; Sent()
  // drains it.
  std::vector<std::string> sent;
  // What each send returns; false makes every send fail, which the service treats as a service
  // that cannot be reached.
  bool up = true;
};

// A transport that records into the fixture's Wire instead of talking to a peer; the factory in
// StartService builds one per service, so every service in a test shares the same wire.
class FakeIpc : public utility::Ipc {
 public:
  explicit FakeIpc(Wire& wire) : wire_(wire) {}
  // The text is recorded before the result is given, so a failed send still shows up in Sent().
  bool SendToPeer(const std::string& text) override {
    wire_.sent.push_back(text);
    return wire_.up;
  }
  // The target is ignored: both ways of sending record the same way and give the same result.
  bool Send(const std::string& text, const utility::Target&) override { return SendToPeer(text); }

 private:
  // Held by reference, so the Wire must outlive this transport; the fixture's member does.
  Wire& wire_;
};

using Fields = std::vector<std::pair<std::string, std::string>>;

// Wraps each field as an element inside current_status, in the given order and without escaping,
// so values must not contain markup. Example: {{"comm_lost", "yes"}} gives
// "<poll><current_status><comm_lost>yes</comm_lost></current_status></poll>".
std::string Status(const Fields& fields) {
  std::string xml = "<poll><current_status>";
  for (const auto& [name, value] : fields) xml += "<" + name + ">" + value + "</" + name + ">";
  return xml + "</current_status></poll>";
}

// A status on mains with nothing wrong, with `changes` replacing or adding fields.
std::string Mains(const Fields& changes = {}) {
  // The six fields of a healthy report: mains supply, normal voltage and battery, alarm silenced
  // and 1800 s of runtime.
  Fields fields = {{"comm_lost", "no"},           {"alarm_silence", "yes"},        {"power_supplied", "utility"},
                   {"voltage_condition", "normal"}, {"battery_situation", "normal"}, {"remain_runtime", "1800"}};
  for (const auto& change : changes) {
    // A change whose name is already among the fields replaces that value in place, keeping the
    // order; any other name, such as over_load, is appended at the end.
    auto it = std::find_if(fields.begin(), fields.end(), [&](const auto& f) { return f.first == change.first; });
    if (it != fields.end()) {
      it->second = change.second;
    } else {
      fields.push_back(change);
    }
  }
  return Status(fields);
}

// An outage report: the alarm sounds, the battery supplies power at zero input voltage while
// discharging, and `runtime` is in seconds.
std::string Battery(int runtime) {
  return Mains({{"alarm_silence", "no"},
                {"power_supplied", "battery"},
                {"voltage_condition", "zero"},
                {"battery_situation", "discharging"},
                {"remain_runtime", std::to_string(runtime)}});
}

// Only "warn" and "hold" carry delay, method and reason; every other state is the state element
// alone. Example: Shutdown("abort") gives
// "<poll><shutdown><state>abort</state></shutdown></poll>".
std::string Shutdown(const std::string& state, int delay = 0, const std::string& method = "",
                     const std::string& reason = "") {
  std::string xml = "<poll><shutdown><state>" + state + "</state>";
  if (state == "warn" || state == "hold") {
    xml += "<delay>" + std::to_string(delay) + "</delay><method>" + method + "</method><reason>" + reason +
           "</reason>";
  }
  return xml + "</shutdown></poll>";
}

class TrayServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // These folders contain spaces, so the document saver's command line must quote them, as the
    // hold test expects.
    settings_.auto_save.saved_dir = "/home/ann/My Documents";
    settings_.auto_save.log_dir = "/home/ann/My Documents/Auto Saved";
    // Ends in "/" as Settings asks. With no find_program set, the expected program paths are this
    // folder followed by the program name.
    settings_.program_folder = "/opt/ambervale/";
  }
  // The process factory reads processes_ each time it is called, so a test that swaps in a new log
  // before this call gets fresh records. The hibernation answer is read at each question, so a
  // test can change hibernation_ later. Start only queues the start event; Settle runs it.
  void StartService() {
    service_ = std::make_unique<Service>(
        desktop_, translator_, settings_, [this](utility::IpcUser*) { return std::make_unique<FakeIpc>(wire_); },
        [this] { return std::make_unique<FakeProcess>(processes_); }, [this] { return hibernation_; });
    service_->Start();
    Settle();
  }
  // DispatchPending runs every queued event and reports whether the queue still runs; running_
  // turns false once the service stops.
  void Settle() { running_ = service_->GetEventQueue().DispatchPending(); }
  // Moves the virtual clock, and the callback dispatches the events that the timers coming due
  // have posted. Advance(0) fires only what is due now, such as the first poll.
  void Advance(std::uint64_t ms) {
    time_.Advance(ms, [this] { Settle(); });
  }
  // Delivers the text as a reply from process 1, the way the receiver thread would, then settles
  // so that its handling is done before the test looks.
  void Reply(const std::string& xml) {
    service_->OnIpcReceive(xml, utility::ProcessIdTarget(1));
    Settle();
  }
  // The calls and sends since the last look.
  std::vector<std::string> Calls() { return desktop_.Take(); }
  // Swapping empties the wire, so each call returns only the sends made since the previous one.
  std::vector<std::string> Sent() {
    std::vector<std::string> sent;
    sent.swap(wire_.sent);
    return sent;
  }
  // Keeps only the balloon calls; it drains every call through Calls(), so the other calls since
  // the last look are dropped too.
  std::vector<std::string> Balloons() {
    std::vector<std::string> balloons;
    for (auto& call : Calls()) {
      // rfind with a start position of 0 only matches at the front: it is a prefix test.
      if (call.rfind("balloon", 0) == 0) balloons.push_back(call);
    }
    return balloons;
  }

  utility::VirtualTime time_;
  FakeDesktop desktop_;
  LanguageTranslator translator_;
  Wire wire_;
  // Shared between the test and every FakeProcess the factory makes. Tests set running, exit_code
  // and refuse on it and read the starts and ends it records.
  std::shared_ptr<FakeProcess::Log> processes_ = std::make_shared<FakeProcess::Log>();
  // The hibernation answer is true unless a test clears it.
  bool hibernation_ = true;
  // The last result of DispatchPending.
  bool running_ = true;
  Service::Settings settings_;
  std::unique_ptr<Service> service_;
};

// A service that is running, has already sent its first poll, and whose calls and sends have been
// drained, so each test sees only its own effects.
class TrayServiceStarted : public TrayServiceTest {
 protected:
  void SetUp() override {
    TrayServiceTest::SetUp();
    StartService();
    // The first poll goes out on a zero-delay timer, not after a whole period.
    Advance(0);
    Calls();
    Sent();
  }
};

// Start shows the icon, the mute entry off, the normal picture and the product tooltip, but sends
// nothing until the zero-delay timer fires.
TEST_F(TrayServiceTest, StartShowsTheIconAndPollsAtOnceThenEvery1500Milliseconds) {
  StartService();
  EXPECT_THAT(Calls(), ElementsAre("icon 1", "mute 0", "picture 0", "tooltip Veltrix Ambervale Personal Edition"));
  EXPECT_THAT(Sent(), IsEmpty());
  Advance(0);
  EXPECT_THAT(Sent(), ElementsAre(Service::kStatusPoll));
  Advance(1499);
  EXPECT_THAT(Sent(), IsEmpty());
  Advance(1);
  EXPECT_THAT(Sent(), ElementsAre(Service::kStatusPoll));
  // The clock goes from 1500 to 4500 ms, so polls come due at 3000 and 4500: two sends.
  Advance(3000);
  EXPECT_EQ(Sent().size(), 2u);
}

// A battery report comes first, so that forgetting the UPS state can be seen later.
TEST_F(TrayServiceStarted, AServiceThatCannotBeReachedIsReportedOnceAndItsReturnOnce) {
  Reply(Battery(900));
  Calls();
  Sent();
  // From now on every send fails, starting with the next poll.
  wire_.up = false;
  Advance(1500);
  // One failed poll gives the error picture, a clear, the not-running tooltip and the mute entry
  // off; both requests were tried although the wire was down.
  EXPECT_THAT(Calls(), ElementsAre("picture 1", "clear",
                                   "tooltip Ambervale Personal Edition Service is not running", "mute 0"));
  EXPECT_THAT(Sent(), ElementsAre(Service::kStatusPoll, Service::kNotificationPoll));
  EXPECT_TRUE(service_->IsServiceDown());
  // Forgetting the state drops the runtime to -1 and takes the alarm as silenced.
  EXPECT_EQ(service_->GetLastRuntime(), -1);
  EXPECT_TRUE(service_->IsAlarmSilenced());
  // Three more failed polls change nothing on the desktop: the outage is reported once.
  Advance(1500 * 3);
  EXPECT_THAT(Calls(), IsEmpty());
  wire_.up = true;
  // One poll that arrives again restores the normal picture and the product tooltip.
  Advance(1500);
  EXPECT_THAT(Calls(), ElementsAre("picture 0", "tooltip Veltrix Ambervale Personal Edition"));
  EXPECT_FALSE(service_->IsServiceDown());
  // The power problem was forgotten with the service: it is news again.
  Reply(Battery(900));
  EXPECT_THAT(Balloons(), ElementsAre("balloon warning UPS no longer receiving AC utility power | Your UPS is now "
                                      "supplying battery power to your equipment."));
}

// Four identical comm-lost reports: only the first one changes the picture, shows the balloon,
// sets the tooltip and turns the mute entry off, and only one notification poll is sent.
TEST_F(TrayServiceStarted, LostCommunicationIsOneErrorBalloonHoweverOftenThePollRepeatsIt) {
  Reply(Battery(900));
  Calls();
  Sent();
  for (int i = 0; i < 4; ++i) Reply(Status({{"comm_lost", "yes"}}));
  EXPECT_THAT(Calls(), ElementsAre("picture 1",
                                   "balloon error Unable to communicate with UPS | Please make sure the USB or serial "
                                   "cable is connected between the UPS and computer.",
                                   "tooltip Computer unable to communicate with UPS", "mute 0"));
  EXPECT_THAT(Sent(), ElementsAre(Service::kNotificationPoll));
  EXPECT_TRUE(service_->IsCommLost());
  // A healthy report ends the loss: the normal picture, an information balloon and the product
  // tooltip.
  Reply(Mains());
  EXPECT_THAT(Calls(), ElementsAre("picture 0",
                                   "balloon information Communication with UPS is restored | Your UPS is correctly "
                                   "connected to your computer.",
                                   "tooltip Veltrix Ambervale Personal Edition"));
}

// While communication is lost, every field other than comm_lost goes unread.
TEST_F(TrayServiceStarted, WhileCommunicationIsLostNothingElseIsLookedAt) {
  Reply(Status({{"comm_lost", "yes"}}));
  Calls();
  // A reply that somehow still carries a power problem changes nothing.
  Reply(Battery(900).replace(Battery(900).find("<comm_lost>no"), 13, "<comm_lost>yes"));
  EXPECT_THAT(Calls(), IsEmpty());
}

// The first outage report sets the mute entry on because the alarm sounds, the battery picture, a
// tooltip with the product name, the warning balloon and then the runtime tooltip: 1800 s is 30
// whole minutes.
TEST_F(TrayServiceStarted, APowerProblemAndItsEndAreEachOneBalloon) {
  Reply(Battery(1800));
  EXPECT_THAT(Calls(), ElementsAre("mute 1", "picture 2", "tooltip UPS is on battery power - Ambervale Personal Edition",
                                   "balloon warning UPS no longer receiving AC utility power | Your UPS is now "
                                   "supplying battery power to your equipment.",
                                   "tooltip UPS is on battery power - runtime remains less than 30 minutes."));
  EXPECT_THAT(Sent(), ElementsAre(Service::kNotificationPoll));
  // 1805 s is still 30 whole minutes in the same state, so nothing is redrawn.
  Reply(Battery(1805));
  EXPECT_THAT(Calls(), IsEmpty());
  // Charging on mains ends the outage: the mute entry goes off, the normal picture returns, the
  // charging tooltip is set, a restore balloon is shown and the runtime is forgotten.
  Reply(Mains({{"battery_situation", "charging"}}));
  EXPECT_THAT(Calls(), ElementsAre("mute 0", "picture 0", "tooltip UPS charging - Ambervale Personal Edition",
                                   "balloon information Utility power restored to UPS | Your equipment is now running "
                                   "on AC utility power."));
  EXPECT_EQ(service_->GetLastRuntime(), -1);
  // The same charging report again changes nothing.
  Reply(Mains({{"battery_situation", "charging"}}));
  EXPECT_THAT(Calls(), IsEmpty());
}

// What kelvod reports around a hibernate on battery: its monitoring stops
// (the condition reads "normal" again) while the UPS still runs on battery,
// then the UPS cuts its output (source "none", battery "charging" at 0 V),
// and only later the mains returns. The tray believes the mains is back
// only when the UPS reports utility power.
TEST_F(TrayServiceStarted, PowerIsRestoredOnlyWhenTheUpsReportsUtilityPowerAgain) {
  const std::string lost = "balloon warning UPS no longer receiving AC utility power | Your UPS is now supplying "
                           "battery power to your equipment.";
  const std::string back = "balloon information Utility power restored to UPS | Your equipment is now running on "
                           "AC utility power.";
  // frozen: supply battery but condition normal; cut: supply none and charging at 0 V; cut_full:
  // supply none with the default battery; mains: utility supply and charging.
  const std::string frozen = Mains({{"power_supplied", "battery"}, {"battery_situation", "discharging"},
                                    {"remain_runtime", "900"}, {"input_voltage", "0"}});
  const std::string cut = Mains({{"power_supplied", "none"}, {"battery_situation", "charging"},
                                 {"input_voltage", "0"}, {"output_voltage", "0"}});
  const std::string cut_full = Mains({{"power_supplied", "none"}, {"input_voltage", "0"}});
  const std::string mains = Mains({{"battery_situation", "charging"}, {"input_voltage", "230"}});
  struct Step {
    const char* name;
    std::string reply;
    std::vector<std::string> balloons;
    const char* tooltip;
    // Each step checks only the balloons, the final tooltip and the last picture it set.
    int picture;  // -1: not set in this step
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  } cases[] = {
      {"the mains returns after the UPS cut its output",
       {{"outage", Battery(900), {lost}, "UPS is on battery power - runtime remains less than 15 minutes.", 2},
        {"monitoring stopped", frozen, {}, "UPS is on battery power - runtime remains less than 15 minutes.", -1},
        {"output cut", cut, {}, "UPS output is switched off - Ambervale Personal Edition", 1},
        {"output cut, battery full", cut_full, {}, "UPS output is switched off - Ambervale Personal Edition", -1},
        {"mains back", mains, {back}, "UPS charging - Ambervale Personal Edition", 0},
        {"mains stays", mains, {}, "UPS charging - Ambervale Personal Edition", -1}}},
      {"the mains returns while monitoring is stopped",
       {{"outage", Battery(900), {lost}, "UPS is on battery power - runtime remains less than 15 minutes.", 2},
        {"monitoring stopped", frozen, {}, "UPS is on battery power - runtime remains less than 15 minutes.", -1},
        {"mains back", mains, {back}, "UPS charging - Ambervale Personal Edition", 0}}},
      {"the UPS restarts its output on battery",
       {{"outage", Battery(900), {lost}, "UPS is on battery power - runtime remains less than 15 minutes.", 2},
        {"output cut", cut, {}, "UPS output is switched off - Ambervale Personal Edition", 1},
        {"output on, still on battery", Battery(600), {},
         "UPS is on battery power - runtime remains less than 10 minutes.", 2}}},
      {"a self-test runs on battery with the mains present",
       {{"self-test", frozen, {}, "UPS is on battery power - runtime remains less than 15 minutes.", -1},
        {"self-test ends", mains, {}, "UPS charging - Ambervale Personal Edition", -1}}},
      {"a UPS switched off with the mains present, then on",
       {{"output off", cut, {}, "UPS output is switched off - Ambervale Personal Edition", 1},
        {"output on", mains, {back}, "UPS charging - Ambervale Personal Edition", 0}}},
  };
  // Each case starts from a fresh service, so no state carries over between cases.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The previous service is destroyed before the next one is built on the same desktop and wire.
    service_.reset();
    StartService();
    // The first poll goes out, and Calls() then drops the start-up calls.
    Advance(0);
    Calls();
    for (const Step& step : c.steps) {
      SCOPED_TRACE(step.name);
      Reply(step.reply);
      std::vector<std::string> balloons;
      int picture = -1;
      for (const auto& call : Calls()) {
        if (call.rfind("balloon", 0) == 0) balloons.push_back(call);
        // substr(8) skips "picture " and leaves the picture's number.
        if (call.rfind("picture ", 0) == 0) picture = std::stoi(call.substr(8));
      }
      EXPECT_EQ(balloons, step.balloons);
      EXPECT_EQ(service_->GetTooltip(), step.tooltip);
      EXPECT_EQ(picture, step.picture);
    }
  }
}

// Boost and buck on mains, like normal, give no balloon, picture or tooltip.
TEST_F(TrayServiceStarted, BoostAndBuckAreNoPowerProblem) {
  for (const char* condition : {"boost", "buck", "normal"}) {
    Reply(Mains({{"voltage_condition", condition}}));
  }
  EXPECT_THAT(Calls(), IsEmpty());
  // Each of these conditions is an outage even on utility supply, and the next healthy report ends
  // it.
  for (const char* condition : {"under", "over", "input_freq_fail"}) {
    SCOPED_TRACE(condition);
    Reply(Mains({{"voltage_condition", condition}}));
    EXPECT_THAT(Balloons(), ElementsAre(::testing::HasSubstr("UPS no longer receiving AC utility power")));
    Reply(Mains());
    EXPECT_THAT(Balloons(), ElementsAre(::testing::HasSubstr("Utility power restored to UPS")));
  }
}

// 3599 s is 59 whole minutes (3599 / 60 rounded down). 3560 and 3540 (exactly 59 × 60) keep 59;
// 3539 drops to 58.
TEST_F(TrayServiceStarted, TheRuntimeTooltipChangesWithTheWholeMinutesOnly) {
  Reply(Battery(3599));
  Calls();
  // The tooltip is rewritten only when the whole minutes change: 60 s gives "1 minutes", 59 s
  // gives "1 minute", and 1 s stays on "1 minute".
  struct Step {
    int runtime;
    const char* tooltip;  // null: not rewritten
  } steps[] = {
      {3560, nullptr},
      {3540, nullptr},
      {3539, "UPS is on battery power - runtime remains less than 58 minutes."},
      {120, "UPS is on battery power - runtime remains less than 2 minutes."},
      {60, "UPS is on battery power - runtime remains less than 1 minutes."},
      {59, "UPS is on battery power - runtime remains less than 1 minute."},
      {1, nullptr},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.runtime);
    Reply(Battery(step.runtime));
    if (step.tooltip != nullptr) {
      EXPECT_THAT(Calls(), ElementsAre(std::string("tooltip ") + step.tooltip));
    } else {
      EXPECT_THAT(Calls(), IsEmpty());
    }
  }
}

// The first report on battery already carries the runtime: 3599 s shows 59 minutes and is kept as
// the last runtime.
TEST_F(TrayServiceStarted, TheRuntimeTooltipOfTheFirstReportOnBattery) {
  Reply(Battery(3599));
  EXPECT_EQ(service_->GetTooltip(), "UPS is on battery power - runtime remains less than 59 minutes.");
  EXPECT_EQ(service_->GetLastRuntime(), 3599);
}

// On mains, the advice comes once when the runtime drops below 300 s (300 gives none, 299 gives
// it). 600 and 659 do not re-arm it; after 660 and 700, 290 gives it again.
TEST_F(TrayServiceStarted, TheLowRuntimeAdviceIsGivenOnceUntilTheRuntimeWasAboveTenMinutes) {
  const std::string advice =
      "balloon warning Battery runtime is less than 5 minute | Please reduce load by unplugging some equipments "
      "from battery outlets.";
  struct Step {
    int runtime;
    bool advised;
  } steps[] = {{1800, false}, {300, false}, {299, true}, {240, false}, {180, false}, {600, false},
               {659, false},  {200, false}, {660, false}, {700, false}, {290, true},  {100, false}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.runtime);
    Reply(Mains({{"remain_runtime", std::to_string(step.runtime)}}));
    if (step.advised) {
      EXPECT_THAT(Balloons(), ElementsAre(advice));
    } else {
      EXPECT_THAT(Balloons(), IsEmpty());
    }
  }
  // Not while charging, nor on battery.
  service_.reset();
  StartService();
  Reply(Mains({{"remain_runtime", "100"}, {"battery_situation", "charging"}}));
  Reply(Battery(100));
  EXPECT_THAT(Balloons(), ElementsAre(::testing::HasSubstr("UPS no longer receiving")));
}

// An overload shows the error picture and a warning balloon, a repeat shows nothing, and its end
// shows the normal picture and an information balloon.
TEST_F(TrayServiceStarted, AnOverloadAndItsEnd) {
  Reply(Mains({{"over_load", "yes"}}));
  EXPECT_THAT(Calls(), ElementsAre("picture 1", "balloon warning You UPS is overloaded | we suggest you to remove "
                                                "some load from side of battery outlet."));
  Reply(Mains({{"over_load", "yes"}}));
  EXPECT_THAT(Calls(), IsEmpty());
  Reply(Mains({{"over_load", "no"}}));
  EXPECT_THAT(Calls(), ElementsAre("picture 0", "balloon information You UPS is no longer overloaded | This is "
                                                "normal load condition on side of battery outlet."));
}

// Going from discharging to charging to normal leaves the charging tooltip; only a normal report
// after discharging brings back the product tooltip.
TEST_F(TrayServiceStarted, TheBatteryBackToNormalAfterDischargingRestoresTheProductName) {
  Reply(Battery(900));
  Reply(Mains({{"battery_situation", "charging"}}));
  Calls();
  Reply(Mains({{"battery_situation", "normal"}}));
  // From charging, normal changes nothing.
  EXPECT_THAT(Calls(), IsEmpty());  // from charging: nothing
  Reply(Mains({{"battery_situation", "discharging"}, {"power_supplied", "utility"}}));
  Reply(Mains());
  EXPECT_THAT(Calls(), ElementsAre("tooltip Veltrix Ambervale Personal Edition"));
}

// The mute entry follows alarm_silence: no turns it on, a repeat changes nothing, and yes turns it
// off.
TEST_F(TrayServiceStarted, TheMuteEntryFollowsTheAlarmAndSendsTheMutePush) {
  Reply(Mains({{"alarm_silence", "no"}}));
  EXPECT_THAT(Calls(), ElementsAre("mute 1"));
  Reply(Mains({{"alarm_silence", "no"}}));
  EXPECT_THAT(Calls(), IsEmpty());
  // The menu entry only sends the mute push; the entry changes only when a report says the alarm
  // is silenced.
  service_->MenuCommand(TrayCommands::kMuteAlarm);
  Settle();
  EXPECT_THAT(Sent(), ElementsAre(Service::kMutePush));
  Reply(Mains({{"alarm_silence", "yes"}}));
  EXPECT_THAT(Calls(), ElementsAre("mute 0"));
  Reply(Status({{"comm_lost", "no"}}));  // no alarm_silence: unchanged
  EXPECT_THAT(Calls(), IsEmpty());
}

// Each page command starts the main window program with its page word: main, status, statistics or
// configuration. The bracketed part is the program folder, and nothing is sent to the service.
TEST_F(TrayServiceStarted, TheMenuOpensTheMainWindowOnItsPages) {
  for (int command : {TrayCommands::kOpenApplication, TrayCommands::kCurrentStatus, TrayCommands::kSummary,
                      TrayCommands::kConfiguration}) {
    service_->MenuCommand(command);
  }
  Settle();
  EXPECT_THAT(processes_->starts,
              ElementsAre("/opt/ambervale/kelvo main [/opt/ambervale/]", "/opt/ambervale/kelvo status [/opt/ambervale/]",
                          "/opt/ambervale/kelvo statistics [/opt/ambervale/]",
                          "/opt/ambervale/kelvo configuration [/opt/ambervale/]"));
  EXPECT_THAT(Sent(), IsEmpty());
}

// Where the main window cannot be opened, the user is told so, also with
// the balloons of state changes turned off: the notice answers a click.
TEST_F(TrayServiceTest, AMainWindowThatCannotBeOpenedIsANotice) {
  // Every expected notice begins with this title, since the notice is shown although balloons are
  // off.
  const std::string title = "balloon error The Ambervale window cannot be opened | ";
  struct Case {
    const char* name;
    bool found;
    bool refuse;
    // polls_before_end counts polls after the start: 0 means the process ended before the first
    // one.
    int polls_before_end;  // -1: still running at the end
    int exit_code;
    std::vector<std::string> balloons;
  } cases[] = {
      {"nowhere", false, false, -1, 0,
       {title + "The program kelvo was found neither beside kelvouser nor on the search path."}},
      {"refused", true, true, -1, 0, {title + "The program kelvo could not be started."}},
      {"ended at once with a failure", true, false, 1, 1, {title + "The program kelvo ended at once with status 1."}},
      {"ended by a signal at once", true, false, 0, -1, {title + "The program kelvo ended at once with status -1."}},
      {"ended with a failure after a while", true, false, Service::kWindowStartPolls + 1, 1, {}},
      {"closed by the user", true, false, 1, 0, {}},
      {"still open", true, false, -1, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    settings_.balloon = false;
    // found: the program is under its tree folder (here "client"); not found: empty, so the
    // service cannot start it.
    settings_.find_program = [&c](const std::string& name, const std::string& tree) {
      return c.found ? "/usr/lib/ambervale/" + tree + "/" + name : std::string();
    };
    processes_ = std::make_shared<FakeProcess::Log>();
    processes_->refuse = c.refuse;
    service_.reset();
    StartService();
    Advance(0);
    Calls();
    service_->MenuCommand(TrayCommands::kCurrentStatus);
    Settle();
    // A program that is found and not refused is started once, from its own folder.
    if (c.found && !c.refuse) {
      EXPECT_THAT(processes_->starts,
                  ElementsAre("/usr/lib/ambervale/client/kelvo status [/usr/lib/ambervale/client/]"));
    }
    // 12 polls are more than kWindowStartPolls + 1, so even the late failure has run its whole
    // course. Only a failure status within the first 7 polls is a notice; exit status 0 never is.
    for (int poll = 0; poll < 12; ++poll) {
      if (poll == c.polls_before_end) {
        processes_->running = false;
        processes_->exit_code = c.exit_code;
      }
      Advance(Service::kPollPeriodMs);
    }
    EXPECT_EQ(Balloons(), c.balloons);
  }
}

// Only a sound element set to on plays the sound; off does nothing, and an alarm element is not a
// sound.
TEST_F(TrayServiceStarted, TheSoundPlaysWhenTheServiceSaysSo) {
  Reply("<poll><notification><sound>on</sound></notification></poll>");
  Reply("<poll><notification><sound>off</sound></notification></poll>");
  Reply("<poll><notification><alarm type=\"on\"/></notification></poll>");
  EXPECT_THAT(Calls(), ElementsAre("sound", "sound"));
}

// A reply to a push, a cut-off document, an empty text and an empty poll each leave the desktop
// alone.
TEST_F(TrayServiceStarted, RepliesToPushesAndBrokenRepliesChangeNothing) {
  Reply("<push/>");
  Reply("<poll><current_status>");
  Reply("");
  Reply("<poll/>");
  EXPECT_THAT(Calls(), IsEmpty());
}

// With the icon off, start shows "icon 0" but no picture or tooltip; the mute entry and the state
// are still kept.
TEST_F(TrayServiceTest, DisabledBalloonsAndIconShowNothingButTheStateStillFollows) {
  settings_.balloon = false;
  settings_.icon = false;
  StartService();
  EXPECT_THAT(Calls(), ElementsAre("icon 0", "mute 0"));
  Reply(Battery(600));
  // Only the mute entry reaches the desktop, yet the runtime and the tooltip text are still
  // followed.
  EXPECT_THAT(Calls(), ElementsAre("mute 1"));
  EXPECT_EQ(service_->GetLastRuntime(), 600);
  EXPECT_EQ(service_->GetTooltip(), "UPS is on battery power - runtime remains less than 10 minutes.");
}

// The translation replaces application_full_name with the product name and xxxx with the minutes:
// 1200 s gives 20.
TEST_F(TrayServiceTest, TextsAreTranslatedThenCutToTheirLimits) {
  ui::Translation german;
  ASSERT_TRUE(german.Parse(
      "<translate>"
      "<text><from>UPS is on battery power</from><to>USV im Batteriebetrieb</to></text>"
      "<text><from>runtime remains less than xxxx minutes.</from><to>noch weniger als xxxx Minuten.</to></text>"
      "<text><from>UPS no longer receiving AC utility power</from>"
      "<to>\xC3\x84 USV erh\xC3\xA4lt kein Netz mehr, application_full_name, "
      "\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC</to></text>"
      "</translate>"));
  LanguageTranslator translator(german);
  service_ = std::make_unique<Service>(
      desktop_, translator, settings_, [this](utility::IpcUser*) { return std::make_unique<FakeIpc>(wire_); },
      [this] { return std::make_unique<FakeProcess>(processes_); }, [] { return true; });
  service_->Start();
  Settle();
  Calls();
  Reply(Battery(1200));
  auto calls = Calls();
  // Mute, picture, product tooltip, balloon and runtime tooltip, as on any first outage report.
  ASSERT_EQ(calls.size(), 5u);
  // 63 characters of the title, the umlauts counted as one each.
  EXPECT_EQ(calls[3],
            "balloon warning \xC3\x84 USV erh\xC3\xA4lt kein Netz mehr, Ambervale Personal Edition, "
            "\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC | Your UPS is now supplying battery power to your "
            "equipment.");
  EXPECT_EQ(calls[4], "tooltip USV im Batteriebetrieb - noch weniger als 20 Minuten.");
}

// Cut counts characters, not bytes: a two-byte or three-byte UTF-8 sequence counts as one, and a
// text under the limit is returned whole.
TEST_F(TrayServiceStarted, TextsAreCutToTheirLimitsInCharacters) {
  EXPECT_EQ(Service::Cut("abc", 2), "ab");
  EXPECT_EQ(Service::Cut("\xC3\xA9t\xC3\xA9", 2), "\xC3\xA9t");
  EXPECT_EQ(Service::Cut("\xE2\x82\xAC\xE2\x82\xAC", 1), "\xE2\x82\xAC");
  EXPECT_EQ(Service::Cut("short", 127), "short");
}

// A warn opens countdown 1 with its method and delay. Later warns with the same reason but a
// falling delay, or with an empty reason, open nothing.
TEST_F(TrayServiceStarted, AWarnOpensOneCountdownAndARepeatedWarnNone) {
  Reply(Shutdown("warn", 10, "off", "burnout"));
  EXPECT_THAT(Calls(), ElementsAre("open 1 off 10 1"));
  Reply(Shutdown("warn", 9, "off", "burnout"));
  Reply(Shutdown("warn", 8, "off", ""));
  EXPECT_THAT(Calls(), IsEmpty());
  // Another reason is another warning.
  Reply(Shutdown("warn", 30, "hibernate", "schedule_timeout"));
  EXPECT_THAT(Calls(), ElementsAre("close 1", "open 2 hibernate 30 4"));
  // "none" closes the open countdown and leaves no dialog.
  Reply(Shutdown("none"));
  EXPECT_THAT(Calls(), ElementsAre("close 2"));
  EXPECT_EQ(service_->GetDialog(), 0);
}

// A dialog the user closed is forgotten, and the same warning does not reopen it. Only after
// "abort" does a new warning open dialog 2.
TEST_F(TrayServiceStarted, ADialogTheUserClosedIsForgottenAndTheNextWarnOpensAnother) {
  Reply(Shutdown("warn", 10, "off", "burnout"));
  Calls();
  service_->CountdownClosed(1);
  Settle();
  EXPECT_EQ(service_->GetDialog(), 0);
  Reply(Shutdown("warn", 9, "off", "burnout"));
  EXPECT_THAT(Calls(), IsEmpty());
  Reply(Shutdown("abort"));
  Reply(Shutdown("warn", 10, "off", "urgent"));
  EXPECT_THAT(Calls(), ElementsAre("open 2 off 10 2"));
  // A late close of the first dialog does not forget the second.
  service_->CountdownClosed(1);
  Settle();
  EXPECT_EQ(service_->GetDialog(), 2);
}

// With alerts off, a warn opens no countdown.
TEST_F(TrayServiceTest, WithAlertsDisabledNoCountdownOpens) {
  settings_.alert = false;
  StartService();
  Calls();
  Reply(Shutdown("warn", 10, "off", "burnout"));
  EXPECT_THAT(Calls(), IsEmpty());
}

// A cancel followed by the close of the same dialog gives one abort push, not two; the next poll
// sends only the status poll.
TEST_F(TrayServiceStarted, CancelSendsExactlyOneAbortPush) {
  Reply(Shutdown("warn", 10, "off", "burnout"));
  service_->CountdownCancelled(1);
  service_->CountdownClosed(1);
  Settle();
  EXPECT_THAT(Sent(), ElementsAre(Service::kAbortPush));
  Advance(1500);
  EXPECT_THAT(Sent(), ElementsAre(Service::kStatusPoll));
}

// A hold closes the countdown and starts the document saver once, with -path set to the log folder
// and -record set to saved.log inside it, both quoted.
TEST_F(TrayServiceStarted, AHeldShutdownStartsTheDocumentSaverAndHoldsWhileItRuns) {
  Reply(Shutdown("warn", 3, "off", "burnout"));
  Calls();
  Reply(Shutdown("hold", 5, "off", "burnout"));
  EXPECT_THAT(Calls(), ElementsAre("close 1"));
  EXPECT_THAT(processes_->starts,
              ElementsAre("/opt/ambervale/docguard -path \"/home/ann/My Documents/Auto Saved\" -record "
                          "\"/home/ann/My Documents/Auto Saved/saved.log\" [/opt/ambervale/]"));
  EXPECT_TRUE(service_->IsHolding());
  // A repeated hold does not start a second saver.
  Reply(Shutdown("hold", 4, "off", "burnout"));  // the same state: nothing new
  EXPECT_EQ(processes_->starts.size(), 1u);
  Sent();
  std::vector<std::string> holds;
  // While the saver runs, each 3000 ms hold period sends one hold push: three periods, three
  // pushes.
  for (int i = 0; i < 3; ++i) {
    Advance(3000);
    for (auto& text : Sent()) {
      if (text == Service::kHoldPush) holds.push_back(text);
    }
  }
  EXPECT_EQ(holds.size(), 3u);
  // The saver ends; the next hold period sees it and ends the hold, and no hold push follows.
  processes_->running = false;
  Advance(3000);
  EXPECT_FALSE(service_->IsHolding());
  Advance(6000);
  for (auto& text : Sent()) EXPECT_NE(text, Service::kHoldPush);
}

// The shutdown is off (the mains returned, or a client aborted it) or the
// user cancels while the saver works: it is asked to end at once, the holds
// stop, and one that does not end is killed two periods later.
TEST_F(TrayServiceStarted, TheDocumentSaverIsStoppedAtOnceWhenTheShutdownIsOff) {
  // In ends, "ask" is a request to end and "kill" a forced end. A saver that ignores the request
  // is killed kDocGuardStopPeriods (two) hold periods later.
  const std::string docguard = "/opt/ambervale/docguard";
  struct Case {
    const char* name;
    std::function<void()> end;
    bool obeys;  // ends when asked
    std::vector<std::string> ends;
  } cases[] = {
      {"power back: abort", [&] { Reply(Shutdown("abort")); }, true, {"ask " + docguard}},
      {"power back: none", [&] { Reply(Shutdown("none")); }, true, {"ask " + docguard}},
      {"cancelled here",
       [&] {
         service_->CountdownCancelled(1);
         Settle();
       },
       true, {"ask " + docguard}},
      {"deaf to the request", [&] { Reply(Shutdown("abort")); }, false, {"ask " + docguard, "kill " + docguard}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    processes_ = std::make_shared<FakeProcess::Log>();
    service_.reset();
    StartService();
    Reply(Shutdown("warn", 3, "off", "burnout"));
    Reply(Shutdown("hold", 5, "off", "burnout"));
    ASSERT_EQ(processes_->starts.size(), 1u);
    Advance(Service::kHoldPeriodMs);
    Sent();
    Calls();
    // Every way of ending asks the saver to end at once, before any further period.
    c.end();
    EXPECT_THAT(processes_->ends, ElementsAre("ask " + docguard));
    // The bool converts to 1 or 0: the abort push goes out only when the user cancels here, not
    // when the service itself called the shutdown off.
    EXPECT_THAT(Sent(), ::testing::Contains(Service::kAbortPush).Times(std::string(c.name) == "cancelled here"));
    if (c.obeys) {
      processes_->running = false;
      processes_->exit_code = 143;  // its own status after SIGTERM: not a failure to report
    }
    // Three periods are more than the two after which a saver that ignores the request is killed.
    // Exit status 143 raises no notice.
    for (int period = 0; period < 3; ++period) Advance(Service::kHoldPeriodMs);
    EXPECT_EQ(processes_->ends, c.ends);
    EXPECT_THAT(Sent(), ::testing::Not(::testing::Contains(Service::kHoldPush)));
    EXPECT_FALSE(service_->IsHolding());
    EXPECT_THAT(Balloons(), IsEmpty());
    // The next hold starts a new saver.
    processes_->running = true;
    Reply(Shutdown("warn", 3, "off", "burnout"));
    Reply(Shutdown("hold", 5, "off", "burnout"));
    EXPECT_EQ(processes_->starts.size(), 2u);
  }
}

// Once the hold is over ("done") the shutdown goes ahead: the saver that
// still works is left alone, also when the service reports "none" after it.
TEST_F(TrayServiceStarted, AfterTheHoldIsOverTheDocumentSaverIsLeftAlone) {
  Reply(Shutdown("warn", 3, "off", "burnout"));
  Reply(Shutdown("hold", 5, "off", "burnout"));
  ASSERT_EQ(processes_->starts.size(), 1u);
  Reply(Shutdown("done", 0, "off", "burnout"));
  Reply(Shutdown("none"));
  Advance(Service::kHoldPeriodMs);
  EXPECT_THAT(processes_->ends, IsEmpty());
  EXPECT_TRUE(service_->IsHolding());
}

// A saver that fails (no display, windows that refuse) or cannot start: the
// user is told that the documents were not saved, also with balloons off.
TEST_F(TrayServiceTest, ADocumentSaverThatFailsOrCannotStartIsReported) {
  const std::string title = "balloon error Documents were not saved | ";
  struct Case {
    const char* name;
    bool refuse;
    int exit_code;
    std::vector<std::string> balloons;
  } cases[] = {
      {"all saved", false, 0, {}},
      {"failed", false, 255,
       {title + "The document saver ended with status 255: some documents may not have been saved. Save your work "
                "now."}},
      {"killed", false, -1,
       {title + "The document saver ended with status -1: some documents may not have been saved. Save your work "
                "now."}},
      {"cannot start", true, 0, {title + "The document saver docguard could not be started. Save your work now."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    settings_.balloon = false;
    processes_ = std::make_shared<FakeProcess::Log>();
    processes_->refuse = c.refuse;
    service_.reset();
    StartService();
    Reply(Shutdown("warn", 3, "off", "burnout"));
    Reply(Shutdown("hold", 5, "off", "burnout"));
    // The saver has already ended when the first hold period comes, so its exit status alone
    // decides the notice. 0 gives none, and 255 or -1 give one. A refused start gives its own
    // notice at once.
    processes_->running = false;
    processes_->exit_code = c.exit_code;
    Advance(Service::kHoldPeriodMs);
    EXPECT_EQ(Balloons(), c.balloons);
    EXPECT_FALSE(service_->IsHolding());
    EXPECT_THAT(processes_->ends, IsEmpty());
  }
}

// A power-off or hibernation the system refused ("failed" in the shutdown
// report): the user is told once, also with balloons off, and the tooltip
// says that the computer is still on.
TEST_F(TrayServiceStarted, ARefusedSystemActionIsShownOnce) {
  struct Case {
    const char* failed;
    const char* text;
  } cases[] = {
      {"off", "The system refused to power the computer off. The UPS keeps it running and the power is watched "
              "again. Save your work and shut the computer down yourself."},
      {"hibernate", "The system refused to hibernate the computer. The UPS keeps it running and the power is "
                    "watched again. Save your work and shut the computer down yourself."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failed);
    settings_.balloon = false;
    service_.reset();
    StartService();
    Reply(Shutdown("warn", 3, "off", "burnout"));
    Calls();
    const std::string report = std::string("<poll><shutdown><state>none</state><failed>") + c.failed +
                               "</failed></shutdown></poll>";
    Reply(report);
    // The refusal closes the warning's countdown, sets the warning picture and tooltip, and shows
    // the error notice although balloons are off.
    EXPECT_EQ(Calls(), (std::vector<std::string>{
                           "close 1",  // the warning's countdown
                           "picture " + std::to_string(static_cast<int>(Desktop::Picture::kWarning)),
                           "tooltip The computer was not shut down - Ambervale Personal Edition",
                           std::string("balloon error The computer was not shut down | ") + c.text}));
    // The report repeats it until the next shutdown: told once.
    Reply(report);
    Reply(report);
    EXPECT_THAT(Calls(), IsEmpty());
    // The next shutdown's report has none; a new refusal is told again.
    Reply(Shutdown("warn", 3, "off", "burnout"));
    Reply(report);
    EXPECT_EQ(Balloons().size(), 1u);
  }
  // No "failed", or an unknown word: nothing told.
  Reply(Shutdown("none"));
  Calls();
  // A failed word other than off or hibernate tells nothing.
  Reply("<poll><shutdown><state>none</state><failed>reboot</failed></shutdown></poll>");
  EXPECT_THAT(Balloons(), IsEmpty());
}

// No saver starts, and no hold begins, for hibernation, for a disabled auto-save or for a start
// that is refused; a refused start is not recorded in starts.
TEST_F(TrayServiceStarted, NoDocumentSaverForHibernationWhenDisabledOrWhenItCannotStart) {
  struct Case {
    const char* name;
    const char* method;
    bool enable;
    bool refuse;
  } cases[] = {{"hibernate", "hibernate", true, false},
               {"disabled", "off", false, false},
               {"cannot start", "shutdown", true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The refuse flag stays on the shared log across cases; only the last case sets it.
    settings_.auto_save.enable = c.enable;
    processes_->refuse = c.refuse;
    service_.reset();
    StartService();
    Reply(Shutdown("warn", 3, c.method, "burnout"));
    Reply(Shutdown("hold", 5, c.method, "burnout"));
    EXPECT_THAT(processes_->starts, IsEmpty());
    EXPECT_FALSE(service_->IsHolding());
  }
}

// The clock message is passed on at once as the time-change push.
TEST_F(TrayServiceStarted, TheClockChangeIsPassedOn) {
  service_->OnTimeChange(utility::posix::Message::kTimeChange, 0, 0);
  EXPECT_THAT(Sent(), ElementsAre(Service::kTimeChangePush));
}

// A suspend warns only when the machine cannot hibernate, and a resume never warns. hibernation_
// is asked at the time of each message.
TEST_F(TrayServiceStarted, ASuspendWarnsOnlyWhenTheMachineCannotHibernate) {
  using utility::posix::Message;
  service_->OnPowerBroadcast(Message::kPowerBroadcast, Message::kPowerSuspend, 0);
  EXPECT_THAT(Calls(), IsEmpty());
  hibernation_ = false;
  service_->OnPowerBroadcast(Message::kPowerBroadcast, Message::kPowerResume, 0);
  EXPECT_THAT(Calls(), IsEmpty());
  service_->OnPowerBroadcast(Message::kPowerBroadcast, Message::kPowerSuspend, 0);
  EXPECT_THAT(Calls(), ElementsAre("balloon warning Your system will enter suspend mode | Your data will be lost "
                                   "when system is stuck in suspend mode with a power problem."));
}

// The end-of-session message with wparam 0 does not stop the service. With wparam 1, the open
// countdown is closed, the icon is removed and the queue stops.
TEST_F(TrayServiceStarted, TheEndOfTheSessionRemovesTheIconAndStops) {
  Reply(Shutdown("warn", 10, "off", "burnout"));
  Calls();
  service_->OnEndSession(utility::posix::Message::kEndSession, 0, 0);
  Settle();
  EXPECT_TRUE(running_);
  service_->OnEndSession(utility::posix::Message::kEndSession, 1, 0);
  Settle();
  EXPECT_THAT(Calls(), ElementsAre("close 1", "icon 0"));
  EXPECT_FALSE(running_);
}

}  // namespace
}  // namespace veltrix::kelvo::tray
