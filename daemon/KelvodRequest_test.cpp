// kelvod answering real clients over the local sockets, the virtual UPS
// running beside it: a client of its own and the kelvoctl program.

#include <condition_variable>
#include <ctime>
#include <mutex>

#include "daemon/testing/KelvodFixture.h"
#include "utility/IpcUser.h"
#include "utility/posix/IpcImp.h"

namespace veltrix::kelvo::daemon {
namespace {

// A client that keeps the last reply it got. Any thread.
class Client : public utility::IpcUser {
 public:
  Client() : ipc_(this, false) {}
  void OnIpcReceive(const std::string& text, const utility::Target&) override {
    std::lock_guard<std::mutex> lock(mutex_);
    replies_.push_back(text);
    changed_.notify_all();
  }
  // Sends `request` until a reply comes (the service may still be starting);
  // empty when none came. A late reply to an earlier request of the other
  // kind (poll or push) is not taken for this one's.
  std::string Ask(const std::string& request) {
    const std::string kind = request.substr(0, 5);
    for (int attempt = 0; attempt < 100; ++attempt) {
      if (ipc_.SendToPeer(request)) {
        std::unique_lock<std::mutex> lock(mutex_);
        auto answered = [&] {
          while (!replies_.empty() && replies_.front().compare(0, 5, kind) != 0) replies_.erase(replies_.begin());
          return !replies_.empty();
        };
        if (changed_.wait_for(lock, std::chrono::milliseconds(200), answered)) {
          std::string reply = replies_.front();
          replies_.clear();
          return reply;
        }
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    }
    return "";
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> replies_;
  utility::posix::IpcImp ipc_;
};

class KelvodRequestTest : public KelvodFixture {
 protected:
  // Runs `kelvoctl status` until the service answers with a status; `run`
  // holds the last attempt.
  bool WaitForStatus(Run& run) {
    return WaitUntil([&] {
      run = Kelvoctl({"status"});
      return run.output.find("Power source:") != std::string::npos;
    });
  }
};

TEST_F(KelvodRequestTest, AClientReadsTheStatusAndTheShutdownCountdownDuringAnOutage) {
  folder_.Write("configuration.xml",
                "<configuration><runtime><type>preserve</type><preserve>2</preserve></runtime></configuration>");
  folder_.Write("shutdown.xml",
                "<shutdown><power_outage><warning_sustained>60</warning_sustained></power_outage>"
                "<external_command><enable>no</enable></external_command></shutdown>");
  StartDaemon();
  Client client;
  const std::string request = "<poll><current_status/><shutdown/></poll>";
  // Connected and on the mains.
  std::string reply;
  ASSERT_TRUE(WaitUntil([&] {
    reply = client.Ask(request);
    return reply.find("<comm_lost>no</comm_lost>") != std::string::npos;
  })) << reply;
  EXPECT_EQ(reply.rfind("<poll><current_status><comm_lost>no</comm_lost>", 0), 0u) << reply;
  EXPECT_NE(reply.find("<power_supplied>utility</power_supplied>"), std::string::npos) << reply;
  EXPECT_NE(reply.find("</current_status><shutdown><state>none</state></shutdown></poll>"), std::string::npos)
      << reply;

  ASSERT_TRUE(Control("ac off"));
  ASSERT_TRUE(WaitUntil([&] {
    reply = client.Ask(request);
    return reply.find("<state>warn</state>") != std::string::npos;
  })) << reply;
  EXPECT_NE(reply.find("<power_supplied>battery</power_supplied>"), std::string::npos) << reply;
  EXPECT_NE(reply.find("<voltage_condition>zero</voltage_condition>"), std::string::npos) << reply;
  EXPECT_NE(reply.find("<reason>burnout</reason></shutdown></poll>"), std::string::npos) << reply;

  // The user aborts it from the client.
  EXPECT_EQ(client.Ask("<push><shutdown><abort/></shutdown></push>"), "<push/>");
  reply = client.Ask(request);
  EXPECT_NE(reply.find("<shutdown><state>abort</state></shutdown>"), std::string::npos) << reply;
  ASSERT_TRUE(Control("ac on"));
}


// Settings written with kelvoctl are what the service then reports and saves.
TEST_F(KelvodRequestTest, KelvoctlSettingsAreReadBackAndSaved) {
  StartDaemon();
  Run run;
  ASSERT_TRUE(WaitForStatus(run)) << run.output;
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.output.find("utility"), std::string::npos) << run.output;

  EXPECT_EQ(Kelvoctl({"runtime", "preserve", "3"}).status, 0);
  run = Kelvoctl({"raw", "<poll><runtime/></poll>"});
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.output.find("<method>preserve</method><time><preserve>3</preserve>"), std::string::npos)
      << run.output;
  EXPECT_NE(folder_.Read("configuration.xml").find("<preserve>180</preserve>"), std::string::npos)
      << folder_.Read("configuration.xml");

  // A value out of range keeps the setting.
  EXPECT_EQ(Kelvoctl({"raw", "<push><runtime><method>preserve</method><time><preserve>99</preserve></time>"
                             "</runtime></push>"}).output,
            "<push/>\n");
  EXPECT_NE(Kelvoctl({"raw", "<poll><runtime/></poll>"}).output.find("<preserve>3</preserve>"), std::string::npos);
  // Not a document: refused before it is sent.
  EXPECT_EQ(Kelvoctl({"raw", "<poll><runtime/>"}).status, 2);
}

// A weekly switch-off set with kelvoctl for the coming minute arms the
// scheduled shutdown, which the user can watch and abort like any other.
TEST_F(KelvodRequestTest, APushedScheduleArmsAScheduledShutdown) {
  folder_.Write("shutdown.xml", "<shutdown><external_command><enable>no</enable></external_command></shutdown>");
  StartDaemon();
  Run run;
  ASSERT_TRUE(WaitForStatus(run)) << run.output;
  run = Kelvoctl({"spec"});
  // The virtual UPS switches itself on again after a delay.
  ASSERT_NE(run.output.find("long_off_on"), std::string::npos) << run.output;

  // Off at the start of the next local minute, on an hour later; not a
  // minute that begins before the service has read the push.
  if (std::time(nullptr) % 60 >= 57) std::this_thread::sleep_for(std::chrono::seconds(4));
  const std::time_t off = (std::time(nullptr) / 60 + 1) * 60;
  std::tm local{};
  localtime_r(&off, &local);
  static const char* const kDays[] = {"sunday", "monday", "tuesday", "wednesday", "thursday", "friday", "saturday"};
  const std::string day = kDays[local.tm_wday];
  auto clock = [](int hour, int minute) {
    char text[8];
    std::snprintf(text, sizeof text, "%02d:%02d", hour, minute);
    return std::string(text);
  };
  auto element = [](const char* name, const std::string& text) {
    return std::string("<") + name + ">" + text + "</" + name + ">";
  };
  run = Kelvoctl({"schedule", "set", day, "off", clock(local.tm_hour, local.tm_min), "on",
                  clock((local.tm_hour + 1) % 24, local.tm_min)});
  EXPECT_EQ(run.status, 0) << run.output;
  run = Kelvoctl({"raw", "<poll><schedules content=\"recent\"/></poll>"});
  EXPECT_NE(run.output.find("<off_weekday>" + day + "</off_weekday><off_hour>" + std::to_string(local.tm_hour) +
                            "</off_hour><off_minute>" + std::to_string(local.tm_min) +
                            "</off_minute><off_only>no</off_only><off_active>yes</off_active>"
                            "<on_active>yes</on_active>"),
            std::string::npos)
      << run.output;
  EXPECT_NE(folder_.Read("schedule.xml").find(element("off_minute", std::to_string(local.tm_min))),
            std::string::npos);

  // The schedule acts 30 s before the switch-off, so within a minute.
  ASSERT_TRUE(WaitUntil(
      [&] {
        run = Kelvoctl({"status"});
        return run.output.find("(scheduled shutdown)") != std::string::npos;
      },
      70000))
      << run.output;
  EXPECT_NE(run.output.find("Shutdown:"), std::string::npos);
  EXPECT_EQ(Kelvoctl({"abort"}).status, 0);
  run = Kelvoctl({"status"});
  EXPECT_NE(run.output.find("abort"), std::string::npos) << run.output;
  EXPECT_TRUE(PowerActions().empty());
}

// The service holds requests for up to 3 s while the UPS is away; kelvoctl
// waits for them instead of reporting a silent service.
TEST_F(KelvodRequestTest, KelvoctlIsAnsweredWhileTheUpsIsUnplugged) {
  StartDaemon();
  Run run;
  ASSERT_TRUE(WaitForStatus(run)) << run.output;
  ASSERT_TRUE(Control("unplug"));
  ASSERT_TRUE(TraceHas("OnDeviceDisconnected()"));
  // Held for the grace time, then answered (the UPS is still away).
  run = Kelvoctl({"status"});
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("communication lost"), std::string::npos) << run.output;
  ASSERT_TRUE(Control("replug"));
}

// A service restarted with its four state files gone starts from the
// defaults, whatever it reported before.
TEST_F(KelvodRequestTest, DeletingAllFourStateFilesGivesTheDefaults) {
  folder_.Write("configuration.xml",
                "<configuration><runtime><type>keep run</type><keep_run>420</keep_run><preserve>120</preserve>"
                "</runtime><sound>no</sound><alarm><type>occasion</type><period>no</period><from>3600</from>"
                "<to>7200</to></alarm></configuration>");
  folder_.Write("selftest.xml", "<selftest><time>1700000000</time><result>3</result></selftest>");
  folder_.Write("lastevent.xml", "<last_event><time>1700000000</time><event>2</event></last_event>");
  folder_.Write("product.xml", "<product><level>advanced</level></product>");
  const std::string request = "<poll><runtime/><notification/><selftest/><statistics/></poll>";
  StartDaemon();
  Run run;
  ASSERT_TRUE(WaitForStatus(run)) << run.output;
  run = Kelvoctl({"raw", request});
  EXPECT_NE(run.output.find("<method>keep_run</method><time><preserve>2</preserve><keep_run>7</keep_run>"),
            std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("<result>failure</result>"), std::string::npos) << run.output;
  const std::string before = run.output;

  StopDaemon(SIGTERM);
  for (const char* name : {"configuration.xml", "product.xml", "selftest.xml", "lastevent.xml"}) {
    ASSERT_EQ(std::remove(folder_.Path(name).c_str()), 0) << name;
  }
  StartDaemon();
  ASSERT_TRUE(WaitForStatus(run)) << run.output;
  run = Kelvoctl({"raw", request});
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.output.find("<runtime><method>preserve</method><time><preserve>5</preserve><keep_run>5</keep_run>"
                            "</time>"),
            std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("<notification><sound>on</sound><alarm type=\"on\"><period>yes</period><from>18</from>"
                            "<to>8</to></alarm></notification>"),
            std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("<selftest><state>done</state><date>never</date><result>unknown</result></selftest>"),
            std::string::npos)
      << run.output;
  EXPECT_NE(before, run.output);
  // The product record is the connected UPS's again, at its own level.
  EXPECT_NE(folder_.Read("product.xml").find("<level>basic</level>"), std::string::npos)
      << folder_.Read("product.xml");
}

// The virtual UPS's quick test, run faster than real time.
class KelvodSelftestTest : public KelvodRequestTest {
 protected:
  std::string SimulatorOptions() const override { return " --speed 4"; }
};

TEST_F(KelvodSelftestTest, KelvoctlSelftestRunsTheUpsTestAndItsResultIsSaved) {
  folder_.Write("device.xml", "<device><polling_rate>250</polling_rate></device>");
  StartDaemon();
  Run run;
  ASSERT_TRUE(WaitForStatus(run)) << run.output;
  EXPECT_NE(run.output.find("Self-test:        never run"), std::string::npos) << run.output;
  EXPECT_NE(Kelvoctl({"raw", "<poll><selftest/></poll>"}).output.find("<state>done</state><date>never</date>"),
            std::string::npos);
  const std::time_t asked = std::time(nullptr);

  run = Kelvoctl({"selftest"});
  EXPECT_EQ(run.status, 0) << run.output;
  // The UPS runs its test; the service reports it.
  EXPECT_NE(Query("status").find(" test=5"), std::string::npos) << Query("status");
  ASSERT_TRUE(WaitUntil([&] {
    run = Kelvoctl({"status"});
    return run.output.find("Self-test:        running") != std::string::npos;
  })) << run.output;
  EXPECT_NE(Kelvoctl({"raw", "<poll><selftest/></poll>"}).output.find("<state>process</state>"), std::string::npos);

  // The 10 s test (2.5 s here) passes; its result lands in selftest.xml.
  ASSERT_TRUE(WaitUntil([&] { return folder_.Read("selftest.xml").find("<result>1</result>") != std::string::npos; }))
      << folder_.Read("selftest.xml");
  const std::string saved = folder_.Read("selftest.xml");
  const long long time = std::stoll(saved.substr(saved.find("<time>") + 6));
  EXPECT_GE(time, static_cast<long long>(asked));
  EXPECT_LE(time, static_cast<long long>(asked) + 5);
  run = Kelvoctl({"raw", "<poll><selftest/></poll>"});
  EXPECT_NE(run.output.find("<state>done</state>"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("<result>success</result>"), std::string::npos) << run.output;
  EXPECT_NE(Kelvoctl({"status"}).output.find("Self-test:        last on "), std::string::npos);
}

TEST_F(KelvodRequestTest, APollOfEveryItemAtOnceIsAnswered) {
  StartDaemon();
  Run status;
  ASSERT_TRUE(WaitForStatus(status)) << status.output;
  Client client;
  const std::string reply = client.Ask(
      "<poll><notification/><muteui_state/><runtime/><voltage_adjust/><voltage_sensitivity/><selftest/>"
      "<current_status/><specification/><shutdown/><schedules/><statistics/></poll>");
  // Longer than a request may be, and whole.
  EXPECT_GT(reply.size(), utility::Ipc::kMaxMessage);
  EXPECT_EQ(reply.rfind("<poll><notification>", 0), 0u) << reply;
  for (const char* end : {"</current_status>", "</specification>", "</schedules>", "</statistics></poll>"}) {
    EXPECT_NE(reply.find(end), std::string::npos) << end;
  }
}

TEST_F(KelvodRequestTest, KelvoctlWithoutAServiceSaysSoAndFails) {
  const Run run = Kelvoctl({"status"});
  EXPECT_EQ(run.status, 1);
  EXPECT_FALSE(run.output.empty());
}

}  // namespace
}  // namespace veltrix::kelvo::daemon
