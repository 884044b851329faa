/*
 * Drives Assistant with fakes that append each call they receive to one shared journal, so a test
 * can check the exact order of service, rule, launcher and pause calls across actions. Each test
 * parses a command line with Options::ParseLine and runs it in a fresh Assistant built by
 * MakeSetup. MakeSetup points the rule source and runtime folder into a folder made for each test,
 * and the hibernation roots at a folder that does not exist. Log lines go to their own list, so
 * the journal shows what was done and the log shows what was reported.
 */
#include "assist/Assistant.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "assist/Options.h"
#include "assist/testing/FakeLauncher.h"
#include "assist/testing/FakeSessionList.h"
#include "assist/testing/FakeSystemManager.h"
#include "assist/testing/FakeUdevRules.h"
#include "gadget/QuitFlag.h"

namespace veltrix::kelvo::assist {
namespace {

using Journal = std::vector<std::string>;

class AssistantTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() /
              ("assist-test-" + std::to_string(getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // The runtime folder exists beforehand with mode 0755, so stop gadget finds a folder instead
    // of creating one.
    std::filesystem::create_directories(folder_ / "run");
    ::chmod((folder_ / "run").c_str(), 0755);
    // The source that each install driver reads; its content is checked after it is placed.
    std::ofstream(folder_ / "rule") << "SUBSYSTEM==\"hidraw\"\n";
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  Assistant::Setup MakeSetup(SystemManager* manager) {
    Assistant::Setup setup;
    setup.manager = manager;
    setup.rules = &rules_;
    setup.launcher = &launcher_;
    setup.sessions = &sessions_;
    setup.daemon_program = "/usr/sbin/kelvod";
    setup.program_folder = "/usr/bin/";
    setup.rule_source = (folder_ / "rule").string();
    setup.rule_name = "70-ambervale-ups.rules";
    setup.runtime_folder = (folder_ / "run").string();
    setup.help_page = "/usr/share/ambervale/help/overview.htm";
    setup.in_desktop_session = true;
    setup.own_uid = 0;
    // Missing proc and sys roots give empty Facts, with no swap and no resume device, so the
    // hibernation check always has problems to log.
    setup.proc_root = (folder_ / "none").string();
    setup.sys_root = (folder_ / "none").string();
    // Logind is made to answer yes, so only the missing swap and resume device are reported.
    setup.can_hibernate = [] { return std::string("yes"); };
    // Pauses go into the same journal as the fakes' calls, so their place between actions is
    // checked too.
    setup.pause = [this](int milliseconds) { journal_.push_back("pause " + std::to_string(milliseconds)); };
    setup.log = [this](const std::string& line) { log_.push_back(line); };
    return setup;
  }

  void Execute(const std::string& line, SystemManager* manager) {
    Assistant assistant(MakeSetup(manager));
    assistant.Execute(Options::ParseLine(line));
  }

  std::filesystem::path folder_;
  Journal journal_;
  std::vector<std::string> log_;
  // Members are built in declaration order, so journal_ exists before the fakes that keep a
  // reference to it.
  testing::FakeSystemManager manager_{journal_};
  testing::FakeUdevRules rules_{journal_};
  testing::FakeLauncher launcher_{journal_};
  testing::FakeSessionList sessions_;
};

TEST_F(AssistantTest, EmptyCommandLineDoesNothing) {
  // A flag with no words names no action, and an empty line names none at all; neither leaves a
  // pause, because pauses come only after actions.
  Execute("", &manager_);
  Execute("-install", &manager_);
  EXPECT_TRUE(journal_.empty());
}

TEST_F(AssistantTest, StartClientGadgetAndHelpRunInBitOrderOneSecondApart) {
  std::ofstream(folder_ / "run" / gadget::QuitFlag::kFileName) << "";
  Execute("-start help gadget client", &manager_);
  // Bit order puts start client (9) before start gadget (14) before show help (15); clearing the
  // flag adds nothing to the journal but its pause.
  EXPECT_EQ(journal_, (Journal{"start /usr/bin/kelvo", "pause 1000",
                               // start gadget: the quit flag is cleared
                               "pause 1000",
                               "start xdg-open /usr/share/ambervale/help/overview.htm", "pause 1000"}));
  EXPECT_FALSE(std::filesystem::exists(folder_ / "run" / gadget::QuitFlag::kFileName));
}

TEST_F(AssistantTest, ReinstallRemovesServiceAndDriverThenInstallsDriverAndService) {
  // Bits 3, 4, 5 and 6 run in that order: the old unit and rule go before the new rule and unit
  // come, and each rule change reloads and triggers udev.
  rules_.rules["70-ambervale-ups.rules"] = "old";
  manager_.enabled.insert("kelvod.service");
  Execute("-uninstall service driver -install driver service", &manager_);
  EXPECT_EQ(journal_, (Journal{"disable kelvod.service", "pause 1000",
                               "remove 70-ambervale-ups.rules", "reload", "trigger hidraw", "pause 1000",
                               "place 70-ambervale-ups.rules", "reload", "trigger hidraw", "pause 1000",
                               "enable kelvod.service", "pause 1000"}));
  EXPECT_EQ(rules_.rules["70-ambervale-ups.rules"], "SUBSYSTEM==\"hidraw\"\n");
  EXPECT_EQ(manager_.enabled.count("kelvod.service"), 1u);
}

TEST_F(AssistantTest, StopComesBeforeStartWhateverTheOrderOnTheCommandLine) {
  manager_.running.insert("kelvod.service");
  Execute("-start service -stop service", &manager_);
  // Stop is bit 2 and start is bit 7, so stop runs first though it is named last.
  EXPECT_EQ(journal_, (Journal{"stop kelvod.service", "pause 1000", "start kelvod.service", "pause 1000"}));
}

TEST_F(AssistantTest, AFailedActionIsLoggedAndTheNextOnesStillRun) {
  // The fake refuses to enable or start the unit, and udev will not reload; every action still
  // runs and gets its pause, and the udev detail is logged before "install driver: failed".
  manager_.failing.insert("kelvod.service");
  rules_.reload_works = false;
  Execute("-install service driver -start service tray", &manager_);
  EXPECT_EQ(journal_, (Journal{"place 70-ambervale-ups.rules", "reload", "trigger hidraw", "pause 1000",
                               "enable kelvod.service", "pause 1000", "start kelvod.service", "pause 1000",
                               "start /usr/bin/kelvouser", "pause 1000"}));
  EXPECT_EQ(log_, (std::vector<std::string>{"install driver: udev did not reload its rules (is udevd running?)",
                                            "install driver: failed", "install service: failed",
                                            "start service: failed"}));
}

TEST_F(AssistantTest, MissingRuleFileIsAFailureWithNoRulePlaced) {
  std::filesystem::remove(folder_ / "rule");
  Execute("-install driver", &manager_);
  // Only the pause appears: the unreadable source ends the action before place, reload or trigger.
  EXPECT_EQ(journal_, (Journal{"pause 1000"}));
  EXPECT_TRUE(rules_.rules.empty());
}

TEST_F(AssistantTest, WithoutAServiceManagerTheDaemonIsABackgroundProcess) {
  Execute("-stop service -uninstall service -install service -start service", nullptr);
  // Stop and start each pause twice, once inside the background-process path and once in Execute;
  // uninstall and install only pause.
  EXPECT_EQ(journal_, (Journal{"run /usr/sbin/kelvod -stop", "pause 1000", "pause 1000",  // stop, then its pause
                               "pause 1000",                                             // uninstall: nothing
                               "pause 1000",                                             // install: nothing
                               "start /usr/sbin/kelvod", "pause 1000", "pause 1000"}));
}

TEST_F(AssistantTest, StopTrayAsksEverySessionsInstanceAsItsOwnUser) {
  // The uid 0 session matches own_uid 0 and is asked directly, while uid 1000 with gid 1001 goes
  // through setpriv and env; one pause follows, since both requests belong to one action.
  sessions_.users = {{0, 0, "/run/user/0"}, {1000, 1001, "/run/user/1000"}};
  Execute("-stop tray", &manager_);
  EXPECT_EQ(journal_, (Journal{"run /usr/bin/kelvouser -stop",
                               "run /usr/bin/setpriv --reuid=1000 --regid=1001 --init-groups /usr/bin/env "
                               "XDG_RUNTIME_DIR=/run/user/1000 DBUS_SESSION_BUS_ADDRESS=unix:path=/run/user/1000/bus "
                               "/usr/bin/kelvouser -stop",
                               "pause 1000"}));
}

TEST_F(AssistantTest, StopGadgetRaisesTheQuitFlagTheGadgetsWatch) {
  EXPECT_FALSE(gadget::QuitFlag::IsRaisedIn((folder_ / "run").string()));
  Execute("-stop gadget", &manager_);
  EXPECT_TRUE(gadget::QuitFlag::IsRaisedIn((folder_ / "run").string()));
  Execute("-start gadget", &manager_);
  EXPECT_FALSE(gadget::QuitFlag::IsRaisedIn((folder_ / "run").string()));
}

// The link's target does not exist; O_NOFOLLOW makes the open fail, so the target is never
// created.
TEST_F(AssistantTest, StopGadgetNeverWritesThroughALinkPlantedAsTheFlag) {
  const auto target = folder_ / "elsewhere";
  std::filesystem::create_symlink(target, folder_ / "run" / gadget::QuitFlag::kFileName);
  Execute("-stop gadget", &manager_);
  EXPECT_FALSE(std::filesystem::exists(target));
  EXPECT_EQ(log_.size(), 2u);  // cannot create the flag; the action failed
}

TEST_F(AssistantTest, StopGadgetCreatesTheMissingRuntimeFolder) {
  // With the runtime folder gone, stop gadget creates the folder and then the flag.
  std::filesystem::remove_all(folder_ / "run");
  Execute("-stop gadget", &manager_);
  EXPECT_TRUE(gadget::QuitFlag::IsRaisedIn((folder_ / "run").string()));
}

TEST_F(AssistantTest, HibernationIsCheckedNotChanged) {
  Execute("-enable hibernate -disable hibernate -fix reg_msxml3", &manager_);
  // Only pauses: nothing is started, placed or changed.
  EXPECT_EQ(journal_, (Journal{"pause 1000", "pause 1000", "pause 1000"}));
  // With no meminfo found there is no swap, so some enable line must start with the no-swap
  // problem.
  bool named_swap = false;
  for (const auto& line : log_) named_swap = named_swap || line.find("enable hibernate: no swap") == 0;
  EXPECT_TRUE(named_swap);
}

TEST_F(AssistantTest, HelpOutsideADesktopSessionOpensNothing) {
  Assistant::Setup setup = MakeSetup(&manager_);
  setup.in_desktop_session = false;
  // With a help page but no session, show help fails after logging, and Execute's pause is the
  // only journal entry.
  Assistant(std::move(setup)).Execute(Bit(Action::kShowHelp));
  EXPECT_EQ(journal_, (Journal{"pause 1000"}));
}

}  // namespace
}  // namespace veltrix::kelvo::assist
