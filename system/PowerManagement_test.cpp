/*
 * Checks that Create returns the logind backend only for the exact value "logind". It also checks
 * that the default recording backend writes the action into the data folder instead of carrying it
 * out.
 */
#include "system/PowerManagement.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "system/posix/LogindPowerManagement.h"
#include "system/posix/RecordingPowerManagement.h"
#include "system/testing/ScopedEnvironmentVariable.h"

namespace veltrix::system {
namespace {

using posix::ScopedEnvironmentVariable;

class PowerManagementFactoryTest : public ::testing::Test {
 protected:
  PowerManagementFactoryTest() {
    // The process id keeps parallel runs in separate folders, and the destructor removes the
    // folder.
    folder_ = std::filesystem::temp_directory_path() / ("ambervale-power-factory-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder_);
  }
  ~PowerManagementFactoryTest() override { std::filesystem::remove_all(folder_); }

  std::filesystem::path folder_;
  ScopedEnvironmentVariable choice_{"AMBERVALE_POWER"};
  // Should a faulty factory pick logind anyway, it finds no bus.
  ScopedEnvironmentVariable bus_{"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/ambervale-test-bus"};
};

TEST_F(PowerManagementFactoryTest, OnlyLogindSelectsTheRealBackend) {
  // nullptr stands for an unset variable; uppercase and a trailing blank must still give the
  // recording backend.
  struct Case {
    const char* value;
    bool real;
  } cases[] = {
      {nullptr, false}, {"", false}, {"dry-run", false}, {"LOGIND", false}, {"logind ", false}, {"logind", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value != nullptr ? c.value : "(unset)");
    choice_.Set(c.value);
    // The trailing "/" follows Create's convention for data_folder.
    auto power = PowerManagement::Create(folder_.string() + "/");
    ASSERT_NE(power, nullptr);
    // Both casts are checked, so each case must yield exactly one of the two backends.
    EXPECT_EQ(dynamic_cast<posix::LogindPowerManagement*>(power.get()) != nullptr, c.real);
    EXPECT_EQ(dynamic_cast<posix::RecordingPowerManagement*>(power.get()) != nullptr, !c.real);
  }
}

TEST_F(PowerManagementFactoryTest, WithoutTheVariableActionsOnlyLandInTheDataFolder) {
  choice_.Set(nullptr);
  auto power = PowerManagement::Create(folder_.string() + "/");
  ASSERT_NE(dynamic_cast<posix::RecordingPowerManagement*>(power.get()), nullptr);
  // The recording backend answers true, and its file must then hold a line that mentions the power
  // off.
  EXPECT_TRUE(power->PowerOff());
  std::ifstream in(folder_ / posix::RecordingPowerManagement::kFileName);
  std::string line;
  ASSERT_TRUE(std::getline(in, line));
  EXPECT_NE(line.find(" power off"), std::string::npos) << line;
}

}  // namespace
}  // namespace veltrix::system
