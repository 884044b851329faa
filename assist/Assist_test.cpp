// The assist and setupaction programs, every fixed place redirected: the
// system bus to a fake systemd, the rule folder, udevadm, the runtime folder,
// dpkg's database. kelvod is never started (systemd is a fake) and the power
// backend is the recording one.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "assist/posix/ProcessLauncher.h"
#include "assist/testing/FakeSystemd.h"
#include "gadget/QuitFlag.h"

namespace veltrix::kelvo::assist {
namespace {

// Reads the whole file into one string so that the placed rule can be compared with its source
// byte for byte.
std::string Read(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class AssistProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder is named after the process and the test, so no two tests share rule, runtime or
    // status files.
    folder_ = std::filesystem::temp_directory_path() /
              ("assist-program-" + std::to_string(getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    // Every fixed place the programs use is pointed into the folder through the environment, and
    // the launched programs inherit these settings.
    setenv("AMBERVALE_POWER", "dry-run", 1);
    // Never the machine's own bus: a test that starts no fake reaches none.
    setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + (folder_ / "no-bus").string()).c_str(), 1);
    setenv("AMBERVALE_UDEV_RULES_DIR", (folder_ / "rules").c_str(), 1);
    // With /bin/true as udevadm, reloading and triggering succeed without a udev daemon.
    setenv("AMBERVALE_UDEVADM", "/bin/true", 1);
    setenv("AMBERVALE_RULE_SOURCE", RULE_SOURCE, 1);
    setenv("AMBERVALE_IPC_DIR", (folder_ / "run").c_str(), 1);
    setenv("AMBERVALE_USER_RUNTIME_ROOT", (folder_ / "users").c_str(), 1);
    setenv("AMBERVALE_SERVICE_MANAGER", "systemd", 1);
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  std::filesystem::path folder_;
  posix::ProcessLauncher launcher_;
};

// The fake systemd counts the calls it receives, so exactly one enable and one start show that
// neither was sent twice.
TEST_F(AssistProgramTest, InstallsStartsAndRaisesTheQuitFlagAndAlwaysExitsZero) {
  testing::FakeSystemd systemd;
  ASSERT_EQ(systemd.Problem(), "");
  // The words after each flag name its actions; 60000 is the time in milliseconds allowed for the
  // whole run.
  EXPECT_EQ(launcher_.Run({ASSIST_PATH, "-install", "service", "driver", "-start", "service", "-stop", "gadget"},
                          60000),
            0);
  EXPECT_EQ(systemd.Calls("EnableUnitFiles"), 1u);
  EXPECT_EQ(systemd.Calls("StartUnit"), 1u);
  EXPECT_EQ(systemd.ActiveState(), "active");
  // The placed rule must equal its source exactly.
  EXPECT_EQ(Read(folder_ / "rules" / "70-ambervale-ups.rules"), Read(RULE_SOURCE));
  // The flag is found in the folder given through AMBERVALE_IPC_DIR, so that variable sets where
  // stop gadget raises it.
  EXPECT_TRUE(gadget::QuitFlag::IsRaisedIn((folder_ / "run").string()));

  // Stop service is bit 2 and uninstall bits 3 and 4, so the unit is stopped before it is disabled
  // and its rule removed.
  EXPECT_EQ(launcher_.Run({ASSIST_PATH, "-stop", "service", "-uninstall", "service", "driver"}, 60000), 0);
  EXPECT_EQ(systemd.ActiveState(), "inactive");
  EXPECT_EQ(systemd.Calls("DisableUnitFiles"), 1u);
  EXPECT_FALSE(std::filesystem::exists(folder_ / "rules" / "70-ambervale-ups.rules"));
}

// The exit status stays 0 with no bus, a udevadm that fails, help with nowhere to show it, a
// missing rule source, and an empty command line.
TEST_F(AssistProgramTest, FailuresStillExitZero) {
  // No bus at all, udevadm failing, a rule source that is missing.
  setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + (folder_ / "no-bus").string()).c_str(), 1);
  setenv("AMBERVALE_UDEVADM", "/bin/false", 1);
  EXPECT_EQ(launcher_.Run({ASSIST_PATH, "-install", "driver", "service", "-start", "service", "help",
                           "-enable", "hibernate"},
                          60000),
            0);
  setenv("AMBERVALE_RULE_SOURCE", (folder_ / "missing").c_str(), 1);
  EXPECT_EQ(launcher_.Run({ASSIST_PATH, "-install", "driver"}, 60000), 0);
  // No arguments at all means no actions, and the status is still 0.
  EXPECT_EQ(launcher_.Run({ASSIST_PATH}, 60000), 0);
}

// The setup action looks up the upgrade code in dpkg's status file and prints the property it sets
// as a NAME=value line.
TEST_F(AssistProgramTest, SetupActionPrintsTheEarlierInstallation) {
  std::ofstream(folder_ / "status") << "Package: ambervale-pe\nStatus: install ok installed\nVersion: 0.9\n"
                                       "X-Ambervale-Upgrade-Code: {7A3E5C21-9B4D-4E8F-A1C6-2D5B8E0F4A93}\n";
  setenv("AMBERVALE_DPKG_STATUS", (folder_ / "status").c_str(), 1);
  const std::string out = (folder_ / "out").string();
  // The shell only redirects the program's standard output into out; $0, $1 and $2 are the
  // program, the property assignment and the output path.
  EXPECT_EQ(launcher_.Run({"/bin/sh", "-c", "\"$0\" \"$1\" >\"$2\"", SETUPACTION_PATH,
                           "UPGRADE_CODE={7A3E5C21-9B4D-4E8F-A1C6-2D5B8E0F4A93}", out},
                          10000),
            0);
  // The matching package is reported as its name and version joined by an underscore.
  EXPECT_EQ(Read(out), "OLDPRODUCTS=ambervale-pe_0.9\n");
  EXPECT_EQ(launcher_.Run({"/bin/sh", "-c", "\"$0\" \"$1\" >\"$2\"", SETUPACTION_PATH,
                           "UPGRADE_CODE={00000000-0000-0000-0000-000000000000}", out},
                          10000),
            0);
  // An upgrade code that matches no package prints nothing and still answers 0.
  EXPECT_EQ(Read(out), "");
  setenv("AMBERVALE_DPKG_STATUS", (folder_ / "missing").c_str(), 1);
  // An unreadable status file means the related products cannot be listed, and that answers 1.
  EXPECT_EQ(launcher_.Run({SETUPACTION_PATH, "UPGRADE_CODE={7A3E5C21-9B4D-4E8F-A1C6-2D5B8E0F4A93}"}, 10000), 1);
}

}  // namespace
}  // namespace veltrix::kelvo::assist
