/*
 * Drives Kelvoctl::Run end to end against FakeService, an in-process IPC peer that records every
 * request and answers through a callback. Each fixture sets AMBERVALE_IPC_NAMESPACE to a name
 * built from the process id and a per-fixture serial. Tests compare the exact sequence of
 * requests, the printed output, err and the exit status. A 300 ms reply wait keeps the
 * silent-service cases short; the 5000 ms default is used only where the wait itself, or an early
 * refusal, is under test.
 */
#include "tools/kelvoctl/Kelvoctl.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

#include "protocol/RequestBuilder.h"
#include "system/testing/ScopedEnvironmentVariable.h"
#include "utility/IpcUser.h"
#include "utility/posix/IpcImp.h"

namespace veltrix::kelvo::ctl {

using protocol::RequestBuilder;
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Stands in for kelvod: answers every request with a canned reply, or stays
// silent when the reply is unset; or answers each request as `answer` says.
class FakeService : public utility::IpcUser {
 public:
  using Answer = std::function<std::optional<std::string>(const std::string& request)>;

  // The canned reply is copied into the lambda and returned for every request. std::nullopt means
  // the service never answers.
  explicit FakeService(std::optional<std::string> reply)
      : FakeService(Answer([reply](const std::string&) { return reply; })) {}
  // answer_ is set in the initializer list, before the IPC peer is created in the body, so a
  // request that arrives at once already finds its callback.
  explicit FakeService(Answer answer) : answer_(std::move(answer)) {
    ipc_ = std::make_unique<utility::posix::IpcImp>(this, true);
  }
  // The IPC peer is torn down in the body, before any member is destroyed, including the mutex and
  // the list that the receive path uses.
  ~FakeService() override { ipc_.reset(); }
  bool IsReady() const { return ipc_->IsReady(); }
  // Each request is recorded under the lock, because Requests() reads the list from the test
  // thread. The answer is computed outside the lock, so a slow callback, like the 3200 ms sleep
  // below, does not block Requests().
  void OnIpcReceive(const std::string& text, const utility::Target& target) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      requests_.push_back(text);
    }
    if (std::optional<std::string> reply = answer_(text)) ipc_->Send(*reply, target);
  }
  // Returns a copy, so the caller can compare it without holding the lock.
  std::vector<std::string> Requests() {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }

 private:
  const Answer answer_;
  std::mutex mutex_;
  std::vector<std::string> requests_;
  std::unique_ptr<utility::posix::IpcImp> ipc_;
};

class KelvoctlTest : public ::testing::Test {
 protected:
  // The serial separates fixtures within one process, and the pid separates test processes that
  // run at the same time.
  KelvoctlTest() {
    static int serial = 0;
    std::string name = "kelvoctl-test-" + std::to_string(getpid()) + "-" + std::to_string(++serial);
    namespace_.Set(name.c_str());
  }
  // With a short wait, for the cases where the service stays silent.
  int Run(const std::vector<std::string>& args, int reply_timeout_ms = kShortTimeoutMs) {
    out_.str("");
    err_.str("");
    return Kelvoctl::Run(args, out_, err_, reply_timeout_ms);
  }

  static constexpr int kShortTimeoutMs = 300;

  system::posix::ScopedEnvironmentVariable namespace_{"AMBERVALE_IPC_NAMESPACE"};
  std::ostringstream out_;
  std::ostringstream err_;
};

// A warning with a delay of 12 and the reason burnout. The status test checks that this reason is
// shown as "power outage".
const char kStatusReply[] =
    "<poll><current_status><comm_lost>no</comm_lost><power_supplied>battery</power_supplied>"
    "<battery_capacity>80</battery_capacity><battery_situation>discharging</battery_situation>"
    "<remain_runtime>600</remain_runtime></current_status>"
    "<shutdown><state>warn</state><delay>12</delay><method>off</method><reason>burnout</reason></shutdown></poll>";

// One status poll asking for three elements, answered once and printed as aligned "Label: value"
// lines.
TEST_F(KelvoctlTest, StatusAsksAndPrintsTheAnswer) {
  FakeService service(kStatusReply);
  ASSERT_TRUE(service.IsReady());
  EXPECT_EQ(Run({"status"}), 0);
  EXPECT_THAT(service.Requests(), ElementsAre("<poll><current_status/><shutdown/><selftest/></poll>"));
  EXPECT_THAT(out_.str(), HasSubstr("Power source:     Battery\n"));
  EXPECT_THAT(out_.str(), HasSubstr("Shutdown:         warning, then power off (power outage)\n"));
  EXPECT_THAT(out_.str(), HasSubstr("Time to shutdown: 12 s\n"));
  EXPECT_EQ(err_.str(), "");
}

// Answers a push with "<push/>" and a poll with `poll_reply`.
FakeService::Answer PushThenPoll(std::string poll_reply) {
  // rfind at position 0 is a prefix test: pushes get "<push/>", and every other request gets
  // poll_reply.
  return [poll_reply](const std::string& request) -> std::optional<std::string> {
    return request.rfind("<push>", 0) == 0 ? "<push/>" : poll_reply;
  };
}

// The read-back alone decides the result. Hibernate stays "yes" after "off" was pushed, so the
// status is 3. Low transfer stays 170 after 100 was pushed, so the status is 3. With abort and a
// shutdown state of none or abort, only the state poll is sent and the status is 3.
TEST_F(KelvoctlTest, SettingsAreReadBackAndSayWhetherTheyWereTaken) {
  const std::string kept_choices =
      "<poll><voltage_adjust><lowest>170</lowest><highest>280</highest></voltage_adjust></poll>";
  const std::string runtime =
      "<poll><runtime><method>preserve</method><time><preserve>3</preserve><keep_run>5</keep_run></time>"
      "<hibernate><support>yes</support><enable>yes</enable><allowed>yes</allowed><action>hibernate</action>"
      "</hibernate></runtime></poll>";
  struct Case {
    std::vector<std::string> args;
    std::string poll_reply;
    int status;
    std::vector<std::string> requests;
    const char* shown;
  } cases[] = {
      {{"runtime", "preserve", "3"}, runtime, 0,
       {"<push><runtime><method>preserve</method><time><preserve>3</preserve></time></runtime></push>",
        "<poll><runtime/></poll>"},
       "Runtime method: preserve\nMinutes: 3\nTaken.\n"},
      // The service keeps hibernating: "off" did not take effect.
      {{"runtime", "hibernate", "off"}, runtime, Kelvoctl::kNotTaken,
       {"<push><runtime><hibernate><enable>no</enable></hibernate></runtime></push>", "<poll><runtime/></poll>"},
       "Hibernate at shutdown: yes\nHibernation possible now: yes\nAction at shutdown: hibernate\n"
       "Not taken: Hibernate at shutdown is not no.\n"},
      // 100 V is not among the UPS's choices: ignored.
      {{"transfer", "100", "280"}, kept_choices, Kelvoctl::kNotTaken,
       {"<push><voltage_adjust><lowest>100</lowest><highest>280</highest></voltage_adjust></push>",
        "<poll><voltage_adjust/></poll>"},
       "Low transfer voltage: 170\nHigh transfer voltage: 280\nNot taken: Low transfer voltage is not 100.\n"},
      // Nothing is running: abort sends nothing.
      {{"abort"}, "<poll><shutdown><state>none</state></shutdown></poll>", Kelvoctl::kNotTaken,
       {"<poll><shutdown/></poll>"}, "No shutdown is running: nothing to abort.\n"},
      {{"abort"}, "<poll><shutdown><state>abort</state></shutdown></poll>", Kelvoctl::kNotTaken,
       {"<poll><shutdown/></poll>"}, "No shutdown is running: nothing to abort.\n"},
  };
  // Each case gets its own FakeService, so every request list starts empty.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args.back());
    FakeService service(PushThenPoll(c.poll_reply));
    ASSERT_TRUE(service.IsReady());
    EXPECT_EQ(Run(c.args), c.status);
    EXPECT_EQ(service.Requests(), c.requests);
    EXPECT_EQ(out_.str(), c.shown);
    EXPECT_EQ(err_.str(), "");
  }
}

// The first poll sees warn, so the abort push is sent. The second poll is the read-back and sees
// abort, which counts as taken and gives exit 0. The test expects three requests in that order.
TEST_F(KelvoctlTest, AbortDuringAWarningIsSentAndReadBack) {
  int polls = 0;
  FakeService service([&polls](const std::string& request) -> std::optional<std::string> {
    if (request.rfind("<push>", 0) == 0) return "<push/>";
    return ++polls == 1 ? "<poll><shutdown><state>warn</state></shutdown></poll>"
                        : "<poll><shutdown><state>abort</state></shutdown></poll>";
  });
  ASSERT_TRUE(service.IsReady());
  EXPECT_EQ(Run({"abort"}), 0);
  EXPECT_THAT(service.Requests(), ElementsAre("<poll><shutdown/></poll>", "<push><shutdown><abort/></shutdown></push>",
                                              "<poll><shutdown/></poll>"));
  EXPECT_EQ(out_.str(), "Shutdown: abort\nTaken.\n");
}

// --version answers without a request. Keys and JSON each send one poll, which makes two requests
// in total. Keys flatten nesting with dots, and JSON shows the delay 12 as a number.
TEST_F(KelvoctlTest, VersionJsonAndKeysForScripts) {
  FakeService service{std::string(kStatusReply)};
  ASSERT_TRUE(service.IsReady());
  EXPECT_EQ(Run({"--version"}), 0);
  EXPECT_EQ(out_.str(), std::string("kelvoctl ") + AMBERVALE_VERSION + "\n");
  EXPECT_EQ(Run({"status", "--keys"}), 0);
  EXPECT_THAT(out_.str(), HasSubstr("current_status.remain_runtime: 600\nshutdown.state: warn\n"));
  EXPECT_EQ(Run({"--json", "status"}), 0);
  EXPECT_THAT(out_.str(), HasSubstr("\"shutdown\":{\"state\":\"warn\",\"delay\":12,"));
  EXPECT_EQ(service.Requests().size(), 2u);
}

// The timing bound and the empty request list together show that a malformed raw document returns
// 2 before anything is sent, and without waiting for the reply timeout.
TEST_F(KelvoctlTest, AMalformedRawDocumentIsRefusedAtOnce) {
  FakeService service(std::nullopt);
  ASSERT_TRUE(service.IsReady());
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(Run({"raw", "<poll>"}, Kelvoctl::kReplyTimeoutMs), Kelvoctl::kUsage);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(Kelvoctl::kReplyTimeoutMs));
  EXPECT_THAT(err_.str(), HasSubstr("raw: the document is not well-formed: "));
  EXPECT_TRUE(service.Requests().empty());
}

// Raw output is the reply exactly as received, followed by one newline.
TEST_F(KelvoctlTest, RawPrintsTheReplyAsReceived) {
  FakeService service("<poll><runtime><method>keep_run</method></runtime></poll>");
  ASSERT_TRUE(service.IsReady());
  EXPECT_EQ(Run({"raw", "<poll><runtime/></poll>"}), 0);
  EXPECT_THAT(service.Requests(), ElementsAre("<poll><runtime/></poll>"));
  EXPECT_EQ(out_.str(), "<poll><runtime><method>keep_run</method></runtime></poll>\n");
}

// In text form, raw goes through Format, which appends a newline even to an empty reply. The
// output is therefore a lone line break with status 0.
TEST_F(KelvoctlTest, EmptyRawReplyIsStillAnAnswer) {
  // The service answers a document with a foreign root with an empty text.
  FakeService service("");
  ASSERT_TRUE(service.IsReady());
  EXPECT_EQ(Run({"raw", "<other/>"}), 0);
  EXPECT_EQ(out_.str(), "\n");
}

// With the 300 ms wait, Duration gives "300 ms". The request was still sent and recorded, and
// stdout stays empty.
TEST_F(KelvoctlTest, SilentServiceGivesOneAfterTheWait) {
  FakeService service(std::nullopt);
  ASSERT_TRUE(service.IsReady());
  EXPECT_EQ(Run({"raw", "<poll/>"}), 1);
  EXPECT_THAT(service.Requests(), ElementsAre("<poll/>"));
  EXPECT_THAT(err_.str(), HasSubstr("did not answer within 300 ms"));
  EXPECT_EQ(out_.str(), "");
}

TEST_F(KelvoctlTest, AnAnswerHeldThroughTheReconnectGraceIsAwaited) {
  // The service holds a request for up to 3 s while it reconnects to the
  // UPS; kelvoctl's own wait outlasts that.
  FakeService service([](const std::string&) -> std::optional<std::string> {
    // 3200 ms is just over the 3 s hold and still 1800 ms inside kReplyTimeoutMs.
    std::this_thread::sleep_for(std::chrono::milliseconds(3200));
    return std::string(kStatusReply);
  });
  ASSERT_TRUE(service.IsReady());
  EXPECT_EQ(Run({"status"}, Kelvoctl::kReplyTimeoutMs), 0);
  EXPECT_THAT(out_.str(), HasSubstr("Power source:     Battery\n"));
  EXPECT_EQ(err_.str(), "");
}

// These two phrases tie the usage text to kReplyTimeoutMs and to the service's 3 s hold.
TEST_F(KelvoctlTest, HelpSaysHowLongItWaits) {
  EXPECT_EQ(Run({"--help"}), 0);
  EXPECT_THAT(out_.str(), HasSubstr("up to 5 seconds"));
  EXPECT_THAT(out_.str(), HasSubstr("holds requests for up to 3 seconds"));
}

// No FakeService exists here, so the client gets no answer at all and reports that the service is
// not running.
TEST_F(KelvoctlTest, MissingServiceGivesOne) {
  EXPECT_EQ(Run({"status"}), 1);
  EXPECT_THAT(err_.str(), HasSubstr("not running"));
}

// "<push/>" cannot be formatted as a status, so Unreadable echoes it and returns 1.
TEST_F(KelvoctlTest, UnreadableAnswerGivesOne) {
  FakeService service("<push/>");
  ASSERT_TRUE(service.IsReady());
  EXPECT_EQ(Run({"status"}), 1);
  EXPECT_THAT(err_.str(), HasSubstr("could not be read: <push/>"));
}

// A usage error prints its message followed by the help hint. An empty command line also gives 2.
// None of these send anything.
TEST_F(KelvoctlTest, UsageErrorsSendNothing) {
  FakeService service(kStatusReply);
  ASSERT_TRUE(service.IsReady());
  EXPECT_EQ(Run({"transfer", "280", "170"}), 2);
  EXPECT_THAT(err_.str(), HasSubstr("kelvoctl: transfer: LOW must be below HIGH\nTry 'kelvoctl --help'."));
  EXPECT_EQ(Run({}), 2);
  EXPECT_EQ(Run({"--help"}), 0);
  EXPECT_THAT(out_.str(), HasSubstr("Usage: kelvoctl"));
  EXPECT_TRUE(service.Requests().empty());
}

// With count 2 the test expects two polls and two status blocks; one 1000 ms pause separates them.
TEST_F(KelvoctlTest, WatchRepeatsTheStatus) {
  FakeService service(kStatusReply);
  ASSERT_TRUE(service.IsReady());
  EXPECT_EQ(Run({"watch", "--count", "2"}), 0);
  EXPECT_EQ(service.Requests().size(), 2u);
  const std::string out = out_.str();
  std::size_t first = out.find("Power source:");
  ASSERT_NE(first, std::string::npos);
  EXPECT_NE(out.find("Power source:", first + 1), std::string::npos);
}

// With no count, the watch would run forever. It stops after the first silent round with 1, having
// sent a single request.
TEST_F(KelvoctlTest, WatchStopsWhenTheServiceGoesSilent) {
  FakeService service(std::nullopt);
  ASSERT_TRUE(service.IsReady());
  EXPECT_EQ(Run({"watch"}), 1);
  EXPECT_EQ(service.Requests().size(), 1u);
}

// The service's schedule: every row on at 09:00 and off at 17:00 of its own
// day, nothing active, except Tuesday: off Tuesday 18:15 active, on 06:40.
std::string TableReply() {
  // Seven rows, Sunday 0 to Saturday 6, built with the same element builder that the push uses.
  // This lets a pushed Tuesday row be compared as exact text.
  std::string rows;
  for (int day = 0; day < 7; ++day) {
    RequestBuilder::ScheduleRow row{day, 9, 0, false, day, 17, 0, false, false};
    if (day == 2) row = RequestBuilder::ScheduleRow{2, 6, 40, false, 2, 18, 15, false, true};
    rows += RequestBuilder::ScheduleRowElement(row);
  }
  return "<poll><schedules>" + rows + "</schedules></poll>";
}

// The next events that the service would report. They are the same for every case, so the output
// checks do not depend on the edit.
const char kRecentReply[] =
    "<poll><schedules><recent><on_weekday>wednesday</on_weekday><on_hour>6</on_hour><on_minute>40</on_minute>"
    "<off_weekday>tuesday</off_weekday><off_hour>22</off_hour><off_minute>5</off_minute><off_only>no</off_only>"
    "<off_active>yes</off_active><on_active>yes</on_active></recent></schedules></poll>";

// Answers the full poll with `table`, a push with "<push/>" and the recent
// poll with kRecentReply.
FakeService::Answer ScheduleService(std::optional<std::string> table) {
  // Requests are routed by exact text. A table of std::nullopt makes the full-table poll go
  // unanswered.
  return [table](const std::string& request) -> std::optional<std::string> {
    if (request == "<poll><schedules/></poll>") return table;
    if (request == "<poll><schedules content=\"recent\"/></poll>") return kRecentReply;
    return "<push/>";
  };
}

// The Tuesday row as pushed; `fields` are the nine children.
std::string TuesdayPush(const std::string& fields) {
  return "<push><schedules><schedule><on_weekday>tuesday</on_weekday>" + fields + "</schedule></schedules></push>";
}

// A set with "on" pushes 07:30 with both events active. An off-only set keeps the table's 06:40,
// sets off_only to yes and on_active to no. A clear keeps 18:15 and 06:40 but marks both inactive.
// In every case exactly three requests are sent: the full poll, a one-row push, and the recent
// poll.
TEST_F(KelvoctlTest, ScheduleEditsPushOnlyTheChangedRowThenShowTheNextEvents) {
  struct Case {
    std::vector<std::string> args;
    std::string push;
  } cases[] = {
      {{"schedule", "set", "tue", "off", "22:05", "on", "07:30"},
       TuesdayPush("<on_hour>7</on_hour><on_minute>30</on_minute><off_weekday>tuesday</off_weekday><off_hour>22</off_hour>"
                   "<off_minute>5</off_minute><off_only>no</off_only><off_active>yes</off_active><on_active>yes</on_active>")},
      // Off-only: the on time stays as the service had it, inactive.
      {{"schedule", "set", "Tuesday", "off", "22:05"},
       TuesdayPush("<on_hour>6</on_hour><on_minute>40</on_minute><off_weekday>tuesday</off_weekday><off_hour>22</off_hour>"
                   "<off_minute>5</off_minute><off_only>yes</off_only><off_active>yes</off_active><on_active>no</on_active>")},
      // Clear keeps the times.
      {{"schedule", "clear", "TUE"},
       TuesdayPush("<on_hour>6</on_hour><on_minute>40</on_minute><off_weekday>tuesday</off_weekday><off_hour>18</off_hour>"
                   "<off_minute>15</off_minute><off_only>no</off_only><off_active>no</off_active><on_active>no</on_active>")},
  };
  for (const Case& c : cases) {
    FakeService service(ScheduleService(TableReply()));
    ASSERT_TRUE(service.IsReady());
    EXPECT_EQ(Run(c.args), 0) << c.args[1] << ": " << err_.str();
    EXPECT_THAT(service.Requests(), ElementsAre("<poll><schedules/></poll>", c.push,
                                                "<poll><schedules content=\"recent\"/></poll>"))
        << c.args[1];
    EXPECT_THAT(out_.str(), HasSubstr("Next off:         tuesday 22:05\nNext on:          wednesday 06:40\n"));
    EXPECT_EQ(err_.str(), "");
  }
}

// An off-only row is described as "no switch-on" in the "Sent:" line.
TEST_F(KelvoctlTest, ScheduleEditSaysWhatWasSent) {
  FakeService service(ScheduleService(TableReply()));
  ASSERT_TRUE(service.IsReady());
  EXPECT_EQ(Run({"schedule", "set", "tuesday", "off", "22:05"}), 0);
  EXPECT_THAT(out_.str(), HasSubstr("Sent:             off tuesday 22:05, no switch-on\n"));
}

// Covers bad days, bad times including an on time of 7:60, a missing off time, and a missing day.
// Each returns 2 and sends nothing.
TEST_F(KelvoctlTest, ScheduleEditUsageErrorsSendNothing) {
  FakeService service(ScheduleService(TableReply()));
  ASSERT_TRUE(service.IsReady());
  const std::vector<std::string> cases[] = {
      {"schedule", "set", "someday", "off", "12:00"},
      {"schedule", "set", "monday", "off", "24:00"},
      {"schedule", "set", "monday", "off", "12:60"},
      {"schedule", "set", "monday", "off", "12:00", "on", "7:60"},
      {"schedule", "set", "monday", "off"},
      {"schedule", "clear"},
  };
  for (const auto& args : cases) {
    EXPECT_EQ(Run(args), 2) << args.back();
    EXPECT_THAT(err_.str(), HasSubstr("Try 'kelvoctl --help'.")) << args.back();
  }
  EXPECT_TRUE(service.Requests().empty());
}

TEST_F(KelvoctlTest, ScheduleEditWithoutTheTablePushesNothing) {
  // The service stays silent, or its table has no readable Tuesday row.
  std::string unreadable = TableReply();
  // 23 is the length of "<off_hour>18</off_hour>". Hour 25 makes the Tuesday row unreadable.
  unreadable.replace(unreadable.find("<off_hour>18</off_hour>"), 23, "<off_hour>25</off_hour>");
  struct Case {
    std::optional<std::string> table;
    const char* message;
  } cases[] = {
      {std::nullopt, "did not answer within 300 ms"},
      {unreadable, "no readable tuesday row; nothing was changed"},
  };
  // Whether the service is silent or the row is unreadable, only the table poll is sent, the exit
  // status is 1 and stdout stays empty.
  for (const Case& c : cases) {
    FakeService service(ScheduleService(c.table));
    ASSERT_TRUE(service.IsReady());
    EXPECT_EQ(Run({"schedule", "clear", "tuesday"}), 1);
    EXPECT_THAT(service.Requests(), ElementsAre("<poll><schedules/></poll>"));
    EXPECT_THAT(err_.str(), HasSubstr(c.message));
    EXPECT_EQ(out_.str(), "");
  }
}

}  // namespace
}  // namespace veltrix::kelvo::ctl
