/*
 * Tests ShutdownSettings in two parts: the defaults both constructors derive from the data and
 * documents folders, and Load run against XML written into a fresh temporary folder for each test.
 * Each load case builds its expected object by applying a lambda to freshly built defaults. Loaded
 * and expected objects are then compared through Describe, so one string comparison covers every
 * field. Tests that call DataFolder::SetOverride reset it with an empty string before any
 * expectation runs. The range test writes one value into every duration and checks each field
 * against its own bounds.
 */
#include "settings/ShutdownSettings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "settings/DataFolder.h"
#include "system/posix/Syscall.h"

namespace veltrix::kelvo::daemon {
namespace {

// Ends in "/", as the constructor requires; the expected default script path and working directory
// are this text with "default.sh" appended or unchanged.
constexpr char kDataFolder[] = "/opt/ambervale/";
// Has no trailing "/"; the expected log_dir shows the constructor adding "/Auto Saved" to it.
constexpr char kDocuments[] = "/home/ada/Documents";

// Every field as text, one per line, so that a failure shows which field is
// off and a field left out of a comparison cannot hide.
std::string Describe(const ShutdownSettings& s) {
  // Booleans stream as 1 or 0 because boolalpha is never set, which is enough to tell the two
  // values apart.
  std::ostringstream out;
  // Brackets every item, so an empty list prints as nothing while a list holding one empty string
  // prints "[]", and item boundaries stay visible.
  auto list = [](const std::vector<std::string>& items) {
    std::string text;
    for (const auto& item : items) text += "[" + item + "]";
    return text;
  };
  // A field left out of this chain would never be compared by any test that goes through Describe.
  out << "restart=" << s.restart << "\navoid_break=" << s.avoid_break << "\nhibernate_suppress=" << s.hibernate_suppress
      << "\nhibernate_enable=" << s.hibernate_enable << "\nhibernate_force=" << s.hibernate_force
      << "\nhibernate_ups_off=" << s.hibernate_ups_off << "\nhibernate_ups_off_delay=" << s.hibernate_ups_off_delay
      << "\nshutdown_enable=" << s.shutdown_enable << "\nshutdown_ups_off=" << s.shutdown_ups_off
      << "\nshutdown_ups_off_delay=" << s.shutdown_ups_off_delay << "\nauto_save.enable=" << s.auto_save.enable
      << "\nauto_save.just_kill=" << s.auto_save.just_kill << "\nauto_save.enable_log=" << s.auto_save.enable_log
      << "\nauto_save.saved_dir=" << s.auto_save.saved_dir << "\nauto_save.log_dir=" << s.auto_save.log_dir
      << "\nauto_save.saved_folder=" << s.auto_save.saved_folder << "\nauto_save.log_name=" << s.auto_save.log_name
      << "\nauto_save.exception_titles=" << list(s.auto_save.exception_titles)
      << "\nauto_save.exception_programs=" << list(s.auto_save.exception_programs)
      << "\npower_outage_shutdown=" << s.power_outage_shutdown
      << "\npower_outage_flag_sustained=" << s.power_outage_flag_sustained
      << "\npower_outage_succeed_delay=" << s.power_outage_succeed_delay
      << "\npower_outage_warning_sustained=" << s.power_outage_warning_sustained
      << "\nbattery_critical_shutdown=" << s.battery_critical_shutdown
      << "\nbattery_critical_runtime_remaining=" << s.battery_critical_runtime_remaining
      << "\nbattery_critical_warning_sustained=" << s.battery_critical_warning_sustained
      << "\ncommunicate_lost_shutdown=" << s.communicate_lost_shutdown
      << "\ncommunicate_lost_sustained=" << s.communicate_lost_sustained
      << "\ncommunicate_lost_warning_sustained=" << s.communicate_lost_warning_sustained
      << "\nexternal_command.enable=" << s.external_command.enable
      << "\nexternal_command.delay=" << s.external_command.delay
      << "\nexternal_command.duration=" << s.external_command.duration
      << "\nexternal_command.file_path=" << s.external_command.file_path
      << "\nexternal_command.work_dir=" << s.external_command.work_dir
      << "\nschedule_lead_time=" << s.schedule_lead_time << "\n";
  // Each field is followed by a newline, so a failed EXPECT_EQ diff points at the exact line that
  // differs.
  return out.str();
}

class ShutdownSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder name carries the test name and the process id, so different tests and concurrent
    // runs never write into the same folder.
    folder_ = std::filesystem::temp_directory_path() /
              ("shutdown-settings-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
               "-" + std::to_string(system::posix::sys::GetProcessId()));
    // Clears anything left from an earlier run that stopped before TearDown, so every test starts
    // with an empty folder.
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  // The temporary stream truncates the file and is closed at the end of the statement, so the text
  // is complete on disk before Load reads it.
  void WriteFile(const std::string& text) { std::ofstream(folder_ / "shutdown.xml") << text; }
  // The trailing "/" makes Load treat the argument as a folder and look for shutdown.xml inside
  // it.
  std::string Folder() const { return folder_.string() + "/"; }

  // Set anew in each SetUp and deleted with everything under it in TearDown.
  std::filesystem::path folder_;
};

// With both folders known, auto-save points into the documents folder and the external command
// into the data folder; the delay default of -1 matches the low bound the range test allows for
// it.
TEST_F(ShutdownSettingsTest, DefaultsNameTheDocumentsAndDataFolders) {
  ShutdownSettings settings(kDataFolder, kDocuments);
  EXPECT_EQ(settings.auto_save.saved_dir, "/home/ada/Documents");
  EXPECT_EQ(settings.auto_save.log_dir, "/home/ada/Documents/Auto Saved");
  EXPECT_EQ(settings.auto_save.saved_folder, "Auto Saved");
  EXPECT_EQ(settings.auto_save.log_name, "saved.log");
  EXPECT_EQ(settings.external_command.file_path, "/opt/ambervale/default.sh");
  EXPECT_EQ(settings.external_command.work_dir, "/opt/ambervale/");
  EXPECT_EQ(settings.external_command.delay, -1);
  EXPECT_EQ(settings.schedule_lead_time, 30);
}

// An empty documents folder yields empty directories rather than a bare "/Auto Saved".
TEST_F(ShutdownSettingsTest, UnknownDocumentsFolderLeavesBothDirectoriesEmpty) {
  ShutdownSettings settings(kDataFolder, "");
  EXPECT_EQ(settings.auto_save.saved_dir, "");
  EXPECT_EQ(settings.auto_save.log_dir, "");
}

TEST_F(ShutdownSettingsTest, DefaultConstructorUsesTheDataFolder) {
  // The override has no trailing "/", yet work_dir is expected to end in one, so the default
  // constructor supplies the separator.
  DataFolder::SetOverride("/srv/kelvo");
  ShutdownSettings settings;
  // Cleared before the expectations so later tests see no override.
  DataFolder::SetOverride("");
  EXPECT_EQ(settings.external_command.file_path, "/srv/kelvo/default.sh");
  EXPECT_EQ(settings.external_command.work_dir, "/srv/kelvo/");
}

// One XML text and the changes it should make to the defaults; a lambda that does nothing means
// the file must leave every field at its default.
struct LoadCase {
  const char* name;
  const char* xml;
  // Applied to the defaults to give the expected settings.
  std::function<void(ShutdownSettings&)> expect;
};

// Each case is written to its own file and loaded into its own object, so no case inherits values
// from the one before.
const LoadCase kLoadCases[] = {
    {"empty root gives all defaults", "<shutdown/>", [](ShutdownSettings&) {}},
    {"unknown elements are ignored", "<shutdown><bogus>no</bogus><hibernate><bogus>7</bogus></hibernate></shutdown>",
     [](ShutdownSettings&) {}},
    {"elements outside the root are ignored", "<other><restart>no</restart></other>", [](ShutdownSettings&) {}},
    {"top level", "<shutdown><restart>no</restart><avoid_break>no</avoid_break></shutdown>",
     [](ShutdownSettings& s) {
       // Only lowercase "yes" and "no" change a boolean; another case shows "false", "No", "true",
       // "0" and empty text all leaving the defaults in place.
       s.restart = false;
       s.avoid_break = false;
     }},
    {"hibernate group",
     "<shutdown><hibernate><suppress>yes</suppress><enable>no</enable><force>no</force>"
     "<off><enable>no</enable><delay>300</delay></off></hibernate></shutdown>",
     [](ShutdownSettings& s) {
       // The nested "off" element carries both the UPS switch-off flag and its delay.
       s.hibernate_suppress = true;
       s.hibernate_enable = false;
       s.hibernate_force = false;
       s.hibernate_ups_off = false;
       s.hibernate_ups_off_delay = 300;
     }},
    {"shutdown group",
     "<shutdown><shutdown><enable>no</enable><off><enable>no</enable><delay>45</delay></off></shutdown></shutdown>",
     [](ShutdownSettings& s) {
       // The inner "shutdown" group shares its name with the root and is read only as a child of
       // it.
       s.shutdown_enable = false;
       s.shutdown_ups_off = false;
       s.shutdown_ups_off_delay = 45;
     }},
    {"auto-save group",
     "<shutdown><auto_save><enable>no</enable><just_kill>yes</just_kill><enable_log>no</enable_log>"
     "<saved_dir>/data/saved</saved_dir><log_dir>/var/log/kelvo</log_dir><saved_folder>Rescued</saved_folder>"
     "<log_name>rescue.log</log_name>"
     "<exception><title>Terminal</title><program>vim</program></exception>"
     "<exception><title>Mail</title></exception></auto_save></shutdown>",
     [](ShutdownSettings& s) {
       // auto_save fields are nested inside the auto_save settings object, unlike the flat fields
       // of the other groups.
       s.auto_save.enable = false;
       s.auto_save.just_kill = true;
       s.auto_save.enable_log = false;
       s.auto_save.saved_dir = "/data/saved";
       s.auto_save.log_dir = "/var/log/kelvo";
       s.auto_save.saved_folder = "Rescued";
       s.auto_save.log_name = "rescue.log";
       // Titles and programs are collected into two separate lists, so an exception holding only a
       // title adds nothing to the program list.
       s.auto_save.exception_titles = {"Terminal", "Mail"};
       s.auto_save.exception_programs = {"vim"};
     }},
    {"power outage group",
     "<shutdown><power_outage><shutdown>no</shutdown><flag_sustained>20</flag_sustained>"
     "<succeed_delay>90</succeed_delay><warning_sustained>15</warning_sustained></power_outage></shutdown>",
     [](ShutdownSettings& s) {
       // Inside a problem group the element named "shutdown" sets that group's shutdown flag.
       s.power_outage_shutdown = false;
       s.power_outage_flag_sustained = 20;
       s.power_outage_succeed_delay = 90;
       s.power_outage_warning_sustained = 15;
     }},
    {"battery critical group",
     "<shutdown><battery_critical><shutdown>no</shutdown><runtime_remaining>240</runtime_remaining>"
     "<warning_sustained>5</warning_sustained></battery_critical></shutdown>",
     [](ShutdownSettings& s) {
       // 240 is inside the 0 to 3600 range, so it is taken unchanged.
       s.battery_critical_shutdown = false;
       s.battery_critical_runtime_remaining = 240;
       s.battery_critical_warning_sustained = 5;
     }},
    {"communicate lost group",
     "<shutdown><communicate_lost><shutdown>no</shutdown><sustained>30</sustained>"
     "<warning_sustained>4</warning_sustained></communicate_lost></shutdown>",
     [](ShutdownSettings& s) {
       // 30 lies within this field's wider range of up to 86400.
       s.communicate_lost_shutdown = false;
       s.communicate_lost_sustained = 30;
       s.communicate_lost_warning_sustained = 4;
     }},
    {"external command group",
     "<shutdown><external_command><enable>no</enable><delay>12</delay><duration>25</duration>"
     "<file_path>/usr/local/bin/before-off</file_path><work_dir>/tmp</work_dir></external_command></shutdown>",
     [](ShutdownSettings& s) {
       // Paths are taken as written; "/tmp" keeps its lack of a trailing "/".
       s.external_command.enable = false;
       s.external_command.delay = 12;
       s.external_command.duration = 25;
       s.external_command.file_path = "/usr/local/bin/before-off";
       s.external_command.work_dir = "/tmp";
     }},
    {"text other than yes or no keeps the default",
     "<shutdown><restart>false</restart><avoid_break>No</avoid_break><hibernate><suppress>true</suppress>"
     "<enable>0</enable><force></force></hibernate></shutdown>",
     [](ShutdownSettings&) {}},
    {"a value on a line of its own counts", "<shutdown><restart>\n    no\n  </restart></shutdown>",
     [](ShutdownSettings& s) { s.restart = false; }},
    {"a bad number keeps the default",
     "<shutdown><power_outage><flag_sustained>soon</flag_sustained><succeed_delay></succeed_delay>"
     "<warning_sustained>99999999999</warning_sustained></power_outage></shutdown>",
     [](ShutdownSettings&) {}},
    {"numbers are read as a stream reads them",
     "<shutdown><power_outage><flag_sustained>15s</flag_sustained><succeed_delay> 7 </succeed_delay>"
     "</power_outage><external_command><delay>-1</delay><duration>+3</duration></external_command></shutdown>",
     [](ShutdownSettings& s) {
       // "15s" reads as 15 because parsing stops at the first non-digit, and " 7 " reads as 7 once
       // leading space is skipped; "-1" for the delay equals its default, so only the duration's
       // "+3" adds a line here.
       s.power_outage_flag_sustained = 15;
       s.power_outage_succeed_delay = 7;
       s.external_command.duration = 3;
     }},
    {"a later occurrence overwrites",
     "<shutdown><restart>no</restart><restart>yes</restart>"
     "<hibernate><off><delay>10</delay></off></hibernate><hibernate><off><delay>20</delay></off></hibernate>"
     "<auto_save><saved_dir>/a</saved_dir><saved_dir>/b</saved_dir></auto_save></shutdown>",
     [](ShutdownSettings& s) {
       // restart ends as "yes", its default, so it is not listed; of the two hibernate groups the
       // later delay of 20 wins.
       s.hibernate_ups_off_delay = 20;
       s.auto_save.saved_dir = "/b";
     }},
    {"exception lists grow across groups",
     "<shutdown><auto_save><exception><title>A</title><title>B</title></exception></auto_save>"
     "<auto_save><exception><program>p</program><title>C</title></exception></auto_save></shutdown>",
     [](ShutdownSettings& s) {
       // Entries from both auto_save groups are appended in document order rather than the second
       // group replacing the first.
       s.auto_save.exception_titles = {"A", "B", "C"};
       s.auto_save.exception_programs = {"p"};
     }},
    {"an empty exception entry is skipped",
     "<shutdown><auto_save><exception><title/><title>  </title><program></program><title>Keep</title>"
     "</exception></auto_save></shutdown>",
     [](ShutdownSettings& s) { s.auto_save.exception_titles = {"Keep"}; }},
    {"text and entities of the document",
     "<shutdown><auto_save><saved_dir><![CDATA[/data/R&D]]></saved_dir><log_name>a&amp;b.log</log_name>"
     "</auto_save><!-- comment --><restart><!-- off -->no</restart></shutdown>",
     [](ShutdownSettings& s) {
       // CDATA text and the &amp; entity arrive decoded, and a comment inside restart does not
       // hide its "no".
       s.auto_save.saved_dir = "/data/R&D";
       s.auto_save.log_name = "a&b.log";
       s.restart = false;
     }},
};

// SCOPED_TRACE tags every failure with the case name, because all cases run inside a single test.
TEST_F(ShutdownSettingsTest, LoadReadsEachFieldFromItsPlace) {
  for (const auto& test_case : kLoadCases) {
    SCOPED_TRACE(test_case.name);
    WriteFile(test_case.xml);
    ShutdownSettings loaded(kDataFolder, kDocuments);
    // Load must succeed even for cases whose expected result is all defaults.
    EXPECT_TRUE(loaded.Load(Folder()));
    ShutdownSettings expected(kDataFolder, kDocuments);
    test_case.expect(expected);
    // Comparing the full descriptions also catches a field the case did not mean to change.
    EXPECT_EQ(Describe(loaded), Describe(expected));
  }
}

TEST_F(ShutdownSettingsTest, MissingOrMalformedFileLeavesTheFieldsAndFails) {
  // Covers a missing file, empty text, text that is not XML, an unclosed root and a second root
  // after the first closes.
  const char* const kBadFiles[] = {
      nullptr,  // no file
      "",
      "just text",
      "<shutdown><restart>no</restart>",  // never closed: nothing of it may be taken
      "<shutdown><restart>no</restart></shutdown><shutdown/>",
  };
  for (const char* text : kBadFiles) {
    SCOPED_TRACE(text == nullptr ? "no file" : text);
    // Removing the file first makes the null entry really mean "no file" instead of the previous
    // case's text.
    std::filesystem::remove(folder_ / "shutdown.xml");
    if (text != nullptr) WriteFile(text);
    ShutdownSettings loaded(kDataFolder, kDocuments);
    loaded.restart = true;
    EXPECT_FALSE(loaded.Load(Folder()));
    // The whole object must still equal the defaults, so a failed load applies nothing, not even
    // the parts read before the error.
    EXPECT_EQ(Describe(loaded), Describe(ShutdownSettings(kDataFolder, kDocuments)));
  }
}

// A folder path without a trailing "/" and a full file path both work.
TEST_F(ShutdownSettingsTest, LoadAcceptsAFolderOrTheFilePath) {
  WriteFile("<shutdown><restart>no</restart></shutdown>");

  ShutdownSettings from_folder(kDataFolder, kDocuments);
  EXPECT_TRUE(from_folder.Load(folder_.string()));  // no trailing "/"
  EXPECT_FALSE(from_folder.restart);

  ShutdownSettings from_path(kDataFolder, kDocuments);
  EXPECT_TRUE(from_path.Load((folder_ / "shutdown.xml").string()));
  EXPECT_FALSE(from_path.restart);

  // Renaming proves that a full path is read as given, whatever the file's name.
  std::filesystem::rename(folder_ / "shutdown.xml", folder_ / "policy.xml");
  ShutdownSettings other_name(kDataFolder, kDocuments);
  EXPECT_TRUE(other_name.Load((folder_ / "policy.xml").string()));
  EXPECT_FALSE(other_name.restart);
}

TEST_F(ShutdownSettingsTest, LoadWithoutFolderReadsTheDataFolder) {
  WriteFile("<shutdown><battery_critical><runtime_remaining>600</runtime_remaining></battery_critical></shutdown>");
  // The override names the temporary folder without a trailing "/", so Load() must join it to the
  // file name correctly.
  DataFolder::SetOverride(folder_.string());
  ShutdownSettings settings(kDataFolder, kDocuments);
  bool loaded = settings.Load();
  // Reset before the expectations, for the same reason as in the constructor test.
  DataFolder::SetOverride("");
  EXPECT_TRUE(loaded);
  EXPECT_EQ(settings.battery_critical_runtime_remaining, 600);
}

// Hand-edited extremes: a negative duration keeps the value from before, one
// above its range is taken as the largest.
TEST_F(ShutdownSettingsTest, DurationsOutsideTheirRangesAreBroughtIntoThem) {
  // The values cover the int limits, -2 and -1 around the command delay's low bound, 0, and the
  // points just above 3600 and 86400; held as long long so that -2147483648 is an ordinary
  // literal.
  for (long long value : {-2147483648LL, -2LL, -1LL, 0LL, 3600LL, 3601LL, 86401LL, 2147483647LL}) {
    const std::string v = std::to_string(value);
    // Wraps the current value in an element of the given name.
    auto d = [&](const char* name) { return "<" + std::string(name) + ">" + v + "</" + name + ">"; };
    // Every duration in the file gets the same value, so one load exercises all eleven fields.
    WriteFile("<shutdown><hibernate><off>" + d("delay") + "</off></hibernate><shutdown><off>" + d("delay") +
              "</off></shutdown><power_outage>" + d("flag_sustained") + d("succeed_delay") + d("warning_sustained") +
              "</power_outage><battery_critical>" + d("runtime_remaining") + d("warning_sustained") +
              "</battery_critical><communicate_lost>" + d("sustained") + d("warning_sustained") +
              "</communicate_lost><external_command>" + d("delay") + d("duration") + "</external_command></shutdown>");
    const ShutdownSettings defaults(kDataFolder, kDocuments);
    ShutdownSettings s(kDataFolder, kDocuments);
    // A failed load returns from the whole test, since the field checks below would be
    // meaningless.
    ASSERT_TRUE(s.Load(Folder())) << v;
    // For example 3601 gives 3600 for an up-to-3600 field but 3601 for communicate_lost_sustained,
    // whose limit is 86400; -1 keeps the default everywhere except the command delay, whose low
    // bound is -1.
    auto expected = [&](int before, long long low, long long high) {
      return value < low ? before : static_cast<int>(std::min(value, high));
    };
    // Holds copies of the loaded values taken after Load, beside each field's default and bounds.
    const struct {
      const char* name;
      int loaded, before;
      long long low, high;
    } fields[] = {
        {"hibernate off delay", s.hibernate_ups_off_delay, defaults.hibernate_ups_off_delay, 0, 3600},
        {"shutdown off delay", s.shutdown_ups_off_delay, defaults.shutdown_ups_off_delay, 0, 3600},
        {"flag_sustained", s.power_outage_flag_sustained, defaults.power_outage_flag_sustained, 0, 3600},
        {"succeed_delay", s.power_outage_succeed_delay, defaults.power_outage_succeed_delay, 0, 3600},
        {"outage warning", s.power_outage_warning_sustained, defaults.power_outage_warning_sustained, 0, 3600},
        {"runtime_remaining", s.battery_critical_runtime_remaining, defaults.battery_critical_runtime_remaining, 0,
         3600},
        {"critical warning", s.battery_critical_warning_sustained, defaults.battery_critical_warning_sustained, 0,
         3600},
        {"comm lost", s.communicate_lost_sustained, defaults.communicate_lost_sustained, 0, 86400},
        {"comm lost warning", s.communicate_lost_warning_sustained, defaults.communicate_lost_warning_sustained, 0,
         3600},
        {"command delay", s.external_command.delay, defaults.external_command.delay, -1, 86400},
        {"command duration", s.external_command.duration, defaults.external_command.duration, 0, 3600},
    };
    // The field name and the written value identify which combination failed.
    for (const auto& f : fields) EXPECT_EQ(f.loaded, expected(f.before, f.low, f.high)) << f.name << " " << v;
  }
}

}  // namespace
}  // namespace veltrix::kelvo::daemon
