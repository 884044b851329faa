/*
 * Tests ConnectDeviceSettings against files in a private temporary folder. The cases cover a round
 * trip of awkward names, the layout of the saved file and the replacement of a longer earlier
 * file. They also check that saving into a missing folder fails and that Load keeps fields the
 * file does not give.
 */
#include "settings/ConnectDeviceSettings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "system/posix/Syscall.h"

namespace veltrix::kelvo::daemon {
namespace {

class ConnectDeviceSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder name joins the test name and the process id, so tests and concurrent runs do not
    // share a folder. Removing it first clears whatever an earlier, interrupted run left behind.
    folder_ = std::filesystem::temp_directory_path() /
              ("connect-device-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
               std::to_string(system::posix::sys::GetProcessId()));
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  // The trailing "/" marks the path as a folder for Load and Save.
  std::string Folder() const { return folder_.string() + "/"; }
  std::string FileText() const {
    std::ostringstream text;
    text << std::ifstream(folder_ / "connectdevice.xml").rdbuf();
    return text.str();
  }

  std::filesystem::path folder_;
};

TEST_F(ConnectDeviceSettingsTest, WhatIsSavedLoadsBackUnchanged) {
  // Leading and trailing spaces, XML special characters and the empty name must all come back
  // exactly. The stale name proves that an empty element still overwrites.
  const char* const kNames[] = {"ttyS0", "  UPS 1500  ", "R&D <lab> \"rack\" 'a'", ""};
  for (const char* name : kNames) {
    SCOPED_TRACE(name);
    ConnectDeviceSettings saved;
    saved.type = 2;
    saved.name = name;
    ASSERT_TRUE(saved.Save(Folder()));

    ConnectDeviceSettings loaded;
    loaded.name = "stale";
    ASSERT_TRUE(loaded.Load(Folder()));
    EXPECT_EQ(loaded.type, 2);
    EXPECT_EQ(loaded.name, name);
  }
}

TEST_F(ConnectDeviceSettingsTest, FileHasTheRootWithTypeThenNameAndNoDeclaration) {
  ConnectDeviceSettings settings;
  settings.type = 1;
  settings.name = "ttyUSB0";
  ASSERT_TRUE(settings.Save(Folder()));
  std::string text = FileText();
  // rfind at position 0 is a starts-with test: the root must open the file, so no XML declaration
  // comes before it.
  EXPECT_EQ(text.rfind("<connect_device>", 0), 0u) << text;
  auto type = text.find("<type>1</type>");
  auto name = text.find("<name>ttyUSB0</name>");
  ASSERT_NE(type, std::string::npos) << text;
  ASSERT_NE(name, std::string::npos) << text;
  EXPECT_LT(type, name);
  EXPECT_FALSE(std::filesystem::exists(folder_ / "connectdevice.xml.tmp"));
}

TEST_F(ConnectDeviceSettingsTest, SaveReplacesAnEarlierFile) {
  // The old content is longer than the new, so any leftover tail of it would break the reload.
  std::ofstream(folder_ / "connectdevice.xml") << "<connect_device><type>1</type><name>a much longer old name</name>"
                                                  "</connect_device>";
  ConnectDeviceSettings settings;
  settings.type = 3;
  settings.name = "b";
  ASSERT_TRUE(settings.Save(Folder()));
  ConnectDeviceSettings loaded;
  ASSERT_TRUE(loaded.Load(Folder()));
  EXPECT_EQ(loaded.type, 3);
  EXPECT_EQ(loaded.name, "b");
}

TEST_F(ConnectDeviceSettingsTest, SaveIntoAMissingFolderFails) {
  ConnectDeviceSettings settings;
  settings.type = 1;
  EXPECT_FALSE(settings.Save(Folder() + "absent/"));
  // Save must fail without creating the missing folder.
  EXPECT_FALSE(std::filesystem::exists(folder_ / "absent"));
}

TEST_F(ConnectDeviceSettingsTest, LoadKeepsWhatTheFileDoesNotGive) {
  ConnectDeviceSettings missing;
  missing.type = 4;
  missing.name = "kept";
  EXPECT_FALSE(missing.Load(Folder()));
  EXPECT_EQ(missing.type, 4);
  EXPECT_EQ(missing.name, "kept");

  // A type that does not parse and an absent name both leave their field, yet Load still returns
  // true.
  std::ofstream(folder_ / "connectdevice.xml") << "<connect_device><type>x</type></connect_device>";
  ConnectDeviceSettings partial;
  partial.type = 4;
  partial.name = "kept";
  EXPECT_TRUE(partial.Load(Folder()));
  EXPECT_EQ(partial.type, 4);
  EXPECT_EQ(partial.name, "kept");
}

}  // namespace
}  // namespace veltrix::kelvo::daemon
