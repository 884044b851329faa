/*
 * Tests the recording backend, each test in a fresh temporary folder named after the process id
 * and a counter. Fixture members hold the environment variables the backend reads. The sleep
 * variable starts at "0", so the sleep and wake-up notices arrive on the calling thread before an
 * action returns. Lines reads the log back so that each test can check what was appended. One test
 * raises the delay to watch the wake-up thread and its cancellation. Another changes TZ to check
 * the offset in time stamps.
 */
#include "system/posix/RecordingPowerManagement.h"

#include <gtest/gtest.h>
#include <time.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <mutex>
#include <thread>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "system/testing/ScopedEnvironmentVariable.h"

namespace veltrix::system::posix {
namespace {

// "2024-05-01T14:03:07+02:00": digits where the shape has 0, a sign where it
// has +, the other characters as they stand.
bool IsIsoLocalTime(const std::string& text) {
  // The template has 25 characters; "2024-05-01T14:03:07+02:00" matches it, while a stamp missing
  // its offset fails on length alone.
  const std::string shape = "0000-00-00T00:00:00+00:00";
  if (text.size() != shape.size()) return false;
  for (std::size_t i = 0; i < shape.size(); ++i) {
    // Each position is checked by its kind: '0' needs a digit, '+' accepts either sign, and any
    // other character must appear exactly.
    if (shape[i] == '0' ? !std::isdigit(static_cast<unsigned char>(text[i]))
        : shape[i] == '+' ? text[i] != '+' && text[i] != '-'
                          : text[i] != shape[i]) {
      return false;
    }
  }
  return true;
}

class RecordingPowerManagementTest : public ::testing::Test {
 protected:
  RecordingPowerManagementTest() {
    // The static counter, together with the process id, gives each fixture instance its own
    // folder, even when several test processes run at once.
    static int counter = 0;
    folder_ = std::filesystem::temp_directory_path() /
              ("ambervale-power-" + std::to_string(getpid()) + "-" + std::to_string(++counter));
    std::filesystem::create_directories(folder_);
  }
  // The folder and the log inside it are removed after each test.
  ~RecordingPowerManagementTest() override { std::filesystem::remove_all(folder_); }

  // The trailing "/" is needed because the backend appends the file name to the folder string
  // directly.
  std::string Folder() const { return folder_.string() + "/"; }
  std::vector<std::string> Lines() const {
    std::ifstream in(folder_ / RecordingPowerManagement::kFileName);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  std::filesystem::path folder_;
  ScopedEnvironmentVariable hibernate_{"AMBERVALE_POWER_HIBERNATE"};
  ScopedEnvironmentVariable off_{"AMBERVALE_POWER_OFF"};
  // A sleep of "0" keeps the notices synchronous, so a test can compare them right after an action
  // returns without waiting on a thread.
  ScopedEnvironmentVariable sleep_{"AMBERVALE_POWER_SLEEP_SECONDS", "0"};
};

TEST_F(RecordingPowerManagementTest, EachActionAppendsOneTimedLineAndPerformsNothing) {
  // A line written beforehand shows that the backend appends to the file instead of truncating it.
  std::ofstream(folder_ / RecordingPowerManagement::kFileName) << "earlier line\n";
  RecordingPowerManagement power(Folder());
  EXPECT_TRUE(power.Hibernate());
  EXPECT_TRUE(power.PowerOff());
  // Both reservation calls answer false, yet each still appends its line, which the count of five
  // below checks.
  EXPECT_FALSE(power.ReserveHibernationFile(true));
  EXPECT_FALSE(power.ReserveHibernationFile(false));

  auto lines = Lines();
  // Five lines: the earlier one plus one for each of the four calls.
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "earlier line");
  const char* actions[] = {"hibernate", "power off", "reserve hibernation file", "release hibernation file"};
  for (int i = 0; i < 4; ++i) {
    std::string line = lines[i + 1];
    auto space = line.find(' ');
    ASSERT_NE(space, std::string::npos) << line;
    // The text before the first space must be a full local time stamp with its offset.
    EXPECT_TRUE(IsIsoLocalTime(line.substr(0, space))) << line;
    EXPECT_EQ(line.substr(space + 1), actions[i]);
  }
}

TEST_F(RecordingPowerManagementTest, TheEnvironmentDecidesWhetherHibernationIsPossible) {
  struct Case {
    const char* value;
    bool supported, allowed;
  } cases[] = {
      {nullptr, true, true}, {"", true, true},   {"yes", true, true},
      {"no", true, false},   {"na", false, false}, {"something", true, true},
  };
  // Only "na" and "no" change the answers. An unset, empty or unknown value behaves as allowed,
  // and "refuse" is covered by the next test.
  RecordingPowerManagement power(Folder());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value != nullptr ? c.value : "(unset)");
    hibernate_.Set(c.value);
    EXPECT_EQ(power.IsHibernationSupported(), c.supported);
    EXPECT_EQ(power.IsHibernationAllowed(), c.allowed);
    EXPECT_EQ(power.Hibernate(), c.allowed);
  }
  // One line for each case, six in all, because Hibernate records even when it is refused.
  EXPECT_EQ(Lines().size(), std::size(cases));  // recorded even when refused
}

TEST_F(RecordingPowerManagementTest, AnActionTakenIsFollowedBySleepAndWakeUpAndARefusedOneByNothing) {
  struct Case {
    const char* hibernate;  // AMBERVALE_POWER_HIBERNATE
    const char* off;        // AMBERVALE_POWER_OFF
    bool power_off;         // the action asked for
    bool taken;
    const char* line;
  } cases[] = {
      {nullptr, nullptr, false, true, "hibernate"},
      {"refuse", nullptr, false, false, "hibernate refused"},
      {"no", nullptr, false, false, "hibernate refused"},
      {nullptr, nullptr, true, true, "power off"},
      {"refuse", nullptr, true, true, "power off"},
      {nullptr, "refuse", true, false, "power off refused"},
  };
  // "refuse" for hibernation does not affect power-off, and "no" refuses hibernate through
  // IsHibernationAllowed rather than through "refuse".
  RecordingPowerManagement power(Folder());
  std::vector<bool> notices;
  // With the sleep at "0", both notices reach this vector before the action returns, so the check
  // below needs no waiting.
  power.SetSleepNotice([&](bool sleeping) { notices.push_back(sleeping); });
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    hibernate_.Set(c.hibernate);
    off_.Set(c.off);
    notices.clear();
    EXPECT_EQ(c.power_off ? power.PowerOff() : power.Hibernate(), c.taken);
    // Only the most recent line matters, since every case appends exactly one.
    std::string last = Lines().back();
    EXPECT_EQ(last.substr(last.find(' ') + 1), c.line);
    // A taken action gives a sleep then a wake-up; a refused one gives no notice at all.
    EXPECT_EQ(notices, c.taken ? (std::vector<bool>{true, false}) : std::vector<bool>{});
  }
}

TEST_F(RecordingPowerManagementTest, TheMachineWakesAfterTheSleepItWasGivenOrNotAtAllOnceDestroyed) {
  // This local variable sets the same name to "1", so the wake-up comes from the sleeper thread
  // one second later.
  ScopedEnvironmentVariable sleep("AMBERVALE_POWER_SLEEP_SECONDS", "1");
  std::mutex mutex;
  std::vector<bool> notices;
  // The wake-up notice runs on the sleeper thread, so reads and appends of notices both take this
  // mutex.
  auto heard = [&] {
    std::lock_guard<std::mutex> lock(mutex);
    return notices;
  };
  {
    RecordingPowerManagement power(Folder());
    power.SetSleepNotice([&](bool sleeping) {
      std::lock_guard<std::mutex> lock(mutex);
      notices.push_back(sleeping);
    });
    EXPECT_TRUE(power.Hibernate());
    EXPECT_EQ(heard(), std::vector<bool>{true});  // asleep; the wake-up is due later
    // Polls every 10 ms, for at most 1000 rounds (about 10 s), until the delayed wake-up arrives.
    for (int i = 0; i < 1000 && heard().size() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(heard(), (std::vector<bool>{true, false}));
    // An hour-long delay cannot end during the test, so only destruction can end this sleep.
    sleep.Set("3600");
    EXPECT_TRUE(power.PowerOff());
  }  // destroyed while the machine sleeps: no wake-up, and no wait for it
  // The destructor cancelled the wait, so the second sleep has no wake-up and the test did not
  // wait an hour.
  EXPECT_EQ(heard(), (std::vector<bool>{true, false, true}));
}

TEST_F(RecordingPowerManagementTest, AnUnwritableFolderLosesTheLineButNotTheAnswer) {
  // The folder does not exist, so the append fails at open. PowerOff still answers true, and with
  // no sleep notice set Act returns right after recording.
  RecordingPowerManagement power((folder_ / "missing").string() + "/");
  EXPECT_TRUE(power.PowerOff());
  // The backend opens the file with O_CREAT but never creates its folder.
  EXPECT_FALSE(std::filesystem::exists(folder_ / "missing"));
}

// Uses POSIX TZ strings with named offsets. In that syntax the sign is west-positive, so "-5:30"
// lies east of UTC. At 86400 seconds, one day past the epoch at 00:00 UTC, the local times are
// 05:30 for "+0530" and 20:30 on the day before for "-0330".
TEST(RecordingPowerManagementTimeTest, StampsCarryTheLocalOffset) {
  struct Case {
    const char* zone;
    const char* text;
  } cases[] = {
      {"UTC0", "1970-01-02T00:00:00+00:00"},
      {"<+0530>-5:30", "1970-01-02T05:30:00+05:30"},
      {"<-0330>3:30", "1970-01-01T20:30:00-03:30"},
  };
  {
    ScopedEnvironmentVariable zone("TZ");
    for (const auto& c : cases) {
      zone.Set(c.zone);
      // tzset makes the C library read TZ again after it changes, so localtime_r in
      // FormatLocalTime uses the new zone.
      tzset();
      EXPECT_EQ(RecordingPowerManagement::FormatLocalTime(86400), c.text) << c.zone;
    }
  }
  // After the scoped variable is gone, the zone is read once more so that later tests use whatever
  // TZ the environment then holds.
  tzset();
}

}  // namespace
}  // namespace veltrix::system::posix
