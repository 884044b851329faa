/*
 * Tests Configuration's Load and Save against real files in a TestFolder. A missing or malformed
 * file must fail and leave the fields. Save must produce an exact document that loads back field
 * for field, and Load must follow the word, number and range rules case by case. Table-driven
 * tests run each case under SCOPED_TRACE and compare whole Describe strings, so one failure shows
 * every field. One test saves and then deletes all four state files to show that each loader then
 * keeps its defaults.
 */
#include "settings/Configuration.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sstream>
#include <string>

#include "settings/LastEvent.h"
#include "settings/Product.h"
#include "settings/SelfTestRecord.h"
#include "settings/testing/TestFolder.h"

namespace veltrix::kelvo::daemon {
namespace {

// Every field, one per line, so that a failure names the field.
std::string Describe(const Configuration& c) {
  std::ostringstream out;
  out << "runtime_method=" << c.runtime_method << "\nkeep_run_time=" << c.keep_run_time
      << "\npreserve_time=" << c.preserve_time << "\nsound=" << c.sound << "\nalarm_mode=" << c.alarm_mode
      << "\nquiet_period=" << c.quiet_period << "\nperiod_from=" << c.period_from << "\nperiod_to=" << c.period_to
      << "\nhibernate=" << c.hibernate << "\n";
  return out.str();
}

// This is the exact text Save gives for a default Configuration: no declaration, no whitespace,
// and the elements in the order Save appends them. It doubles as the expected file of the first
// case.
constexpr char kDefaultFile[] =
    "<configuration><runtime><type>preserve</type><keep_run>300</keep_run><preserve>300</preserve>"
    "<hibernate>yes</hibernate></runtime>"
    "<sound>yes</sound><alarm><type>enable</type><period>yes</period><from>64800</from><to>28800</to></alarm>"
    "</configuration>";

class ConfigurationTest : public ::testing::Test {
 protected:
  // Each test gets a fresh fixture and so a fresh folder; within one test the loop overwrites the
  // same file.
  TestFolder folder_;
};

TEST_F(ConfigurationTest, MissingFileFailsAndLeavesTheDefaults) {
  Configuration configuration;
  EXPECT_FALSE(configuration.Load(folder_.Path()));
  EXPECT_EQ(configuration.runtime_method, Configuration::kPreserve);
  EXPECT_EQ(configuration.keep_run_time, 300);
  EXPECT_EQ(configuration.preserve_time, 300);
  EXPECT_TRUE(configuration.sound);
  EXPECT_EQ(configuration.alarm_mode, Configuration::kAlarmEnable);
  EXPECT_TRUE(configuration.quiet_period);
  EXPECT_EQ(configuration.period_from, 64800);
  EXPECT_EQ(configuration.period_to, 28800);
}

// Each case checks the exact saved text and then a reload into an object whose every field starts
// different.
TEST_F(ConfigurationTest, SavedFileHasExactlyTheElementsInOrder) {
  struct Case {
    const char* name;
    std::function<void(Configuration&)> change;
    std::string file;
  };
  const Case kCases[] = {
      {"defaults", [](Configuration&) {}, kDefaultFile},
      {"every field changed",
       [](Configuration& c) {
         c.runtime_method = Configuration::kKeepRun;
         c.keep_run_time = 480;
         c.preserve_time = 600;
         c.sound = false;
         c.alarm_mode = Configuration::kAlarmOccasion;
         c.quiet_period = false;
         // Midnight, 0, is the lowest value the range check accepts.
         c.period_from = 0;
         // 86399 is the last second the range check accepts, so the round trip must keep it.
         c.period_to = 86399;
         c.hibernate = false;
       },
       "<configuration><runtime><type>keep run</type><keep_run>480</keep_run><preserve>600</preserve>"
       "<hibernate>no</hibernate></runtime>"
       "<sound>no</sound><alarm><type>occasion</type><period>no</period><from>0</from><to>86399</to></alarm>"
       "</configuration>"},
      {"alarm disabled", [](Configuration& c) { c.alarm_mode = Configuration::kAlarmDisable; },
       "<configuration><runtime><type>preserve</type><keep_run>300</keep_run><preserve>300</preserve>"
       "<hibernate>yes</hibernate></runtime>"
       "<sound>yes</sound><alarm><type>disable</type><period>yes</period><from>64800</from><to>28800</to></alarm>"
       "</configuration>"},
  };
  for (const auto& test_case : kCases) {
    SCOPED_TRACE(test_case.name);
    Configuration configuration;
    test_case.change(configuration);
    ASSERT_TRUE(configuration.Save(folder_.Path()));
    EXPECT_EQ(folder_.Read(Configuration::kFileName), test_case.file);

    Configuration loaded;
    loaded.runtime_method = 7;  // every field must come from the file
    // -5 lies below the accepted ranges. If Load skipped an element, CheckRanges would fall back
    // to -5 itself and the comparison would fail, so a missing element is still caught.
    loaded.keep_run_time = loaded.preserve_time = loaded.period_from = loaded.period_to = -5;
    loaded.alarm_mode = 9;
    // Each boolean starts as the opposite of the saved one, so it passes only if the file sets it.
    loaded.sound = !configuration.sound;
    loaded.quiet_period = !configuration.quiet_period;
    loaded.hibernate = !configuration.hibernate;
    ASSERT_TRUE(loaded.Load(folder_.Path()));
    EXPECT_EQ(Describe(loaded), Describe(configuration));
  }
  // Save must not leave its temporary file behind once it has replaced configuration.xml.
  EXPECT_FALSE(std::filesystem::exists(folder_.Path("configuration.xml.tmp")));
}

struct LoadCase {
  const char* name;
  const char* xml;
  // Applied to the defaults before loading, and to give what is expected.
  std::function<void(Configuration&)> before;
  std::function<void(Configuration&)> expect;
};

// Used as before or expect when a case changes nothing, so that side stays at the defaults.
void Nothing(Configuration&) {}

TEST_F(ConfigurationTest, LoadFollowsTheWordAndNumberRules) {
  // Each before sets a start that differs from what the file would give, so a case proves the file
  // changed the field or, with Nothing as expect, that it did not. The cases show four rules.
  // Words are case-sensitive, so "Disable" is ignored. The underscore spelling leaves either
  // method. true, 0 and off leave booleans. A number too large for an int leaves the field.
  const LoadCase kCases[] = {
      {"occasion is the alarm mode off_some", "<configuration><alarm><type>occasion</type></alarm></configuration>",
       Nothing, [](Configuration& c) { c.alarm_mode = Configuration::kAlarmOccasion; }},
      {"disable", "<configuration><alarm><type>disable</type></alarm></configuration>",
       [](Configuration& c) { c.alarm_mode = Configuration::kAlarmOccasion; },
       [](Configuration& c) { c.alarm_mode = Configuration::kAlarmDisable; }},
      {"enable", "<configuration><alarm><type>enable</type></alarm></configuration>",
       [](Configuration& c) { c.alarm_mode = Configuration::kAlarmDisable; },
       [](Configuration& c) { c.alarm_mode = Configuration::kAlarmEnable; }},
      {"an unknown alarm word leaves the mode",
       "<configuration><alarm><type>Disable</type></alarm><alarm><type>off_some</type></alarm></configuration>",
       [](Configuration& c) { c.alarm_mode = Configuration::kAlarmOccasion; },
       [](Configuration& c) { c.alarm_mode = Configuration::kAlarmOccasion; }},
      {"keep run with a space", "<configuration><runtime><type>keep run</type></runtime></configuration>", Nothing,
       [](Configuration& c) { c.runtime_method = Configuration::kKeepRun; }},
      {"keep_run with an underscore leaves preserve",
       "<configuration><runtime><type>keep_run</type></runtime></configuration>", Nothing, Nothing},
      {"keep_run with an underscore leaves keep run",
       "<configuration><runtime><type>keep_run</type></runtime></configuration>",
       [](Configuration& c) { c.runtime_method = Configuration::kKeepRun; },
       [](Configuration& c) { c.runtime_method = Configuration::kKeepRun; }},
      {"preserve", "<configuration><runtime><type>preserve</type></runtime></configuration>",
       [](Configuration& c) { c.runtime_method = Configuration::kKeepRun; },
       [](Configuration& c) { c.runtime_method = Configuration::kPreserve; }},
      {"yes and no set, other text leaves",
       "<configuration><sound>no</sound><alarm><period>true</period></alarm></configuration>", Nothing,
       [](Configuration& c) { c.sound = false; }},
      {"no for the quiet period", "<configuration><sound>0</sound><alarm><period>no</period></alarm></configuration>",
       Nothing, [](Configuration& c) { c.quiet_period = false; }},
      {"numbers by stream extraction",
       "<configuration><runtime><keep_run>120s</keep_run><preserve>90</preserve></runtime>"
       "<alarm><from> 3600 </from><to>soon</to></alarm></configuration>",
       Nothing,
       [](Configuration& c) {
         // "120s" reads as 120 and " 3600 " as 3600 because the number is taken by stream
         // extraction. "soon" gives no number, so period_to stays 28800.
         c.keep_run_time = 120;
         c.preserve_time = 90;
         c.period_from = 3600;
       }},
      {"a number out of range leaves the field",
       "<configuration><runtime><keep_run>99999999999</keep_run></runtime></configuration>", Nothing, Nothing},
      {"elements in the wrong group are ignored",
       "<configuration><keep_run>5</keep_run><runtime><sound>no</sound><from>1</from></runtime>"
       "<alarm><preserve>7</preserve></alarm></configuration>",
       Nothing, Nothing},
      {"the choice of power-off over hibernation",
       "<configuration><runtime><hibernate>no</hibernate></runtime></configuration>", Nothing,
       [](Configuration& c) { c.hibernate = false; }},
      {"a word other than yes or no leaves hibernation",
       "<configuration><runtime><hibernate>off</hibernate></runtime></configuration>", Nothing, Nothing},
      {"another root is ignored", "<config><sound>no</sound></config>", Nothing, Nothing},
  };
  // The file is rewritten for each case and loaded into a fresh object.
  for (const auto& test_case : kCases) {
    SCOPED_TRACE(test_case.name);
    folder_.Write(Configuration::kFileName, test_case.xml);
    Configuration loaded;
    test_case.before(loaded);
    EXPECT_TRUE(loaded.Load(folder_.Path()));
    // The expected object gets the same before step as the loaded one, then the case's expect.
    // Only the changes the file should make are then left to differ from the defaults.
    Configuration expected;
    test_case.before(expected);
    test_case.expect(expected);
    EXPECT_EQ(Describe(loaded), Describe(expected));
  }
}

TEST_F(ConfigurationTest, MalformedFileFailsAndLeavesTheFields) {
  // An empty file, an unclosed root and two roots are all not well-formed, so Load returns false
  // before touching any field.
  for (const char* text : {"", "<configuration><sound>no</sound>", "<configuration/><configuration/>"}) {
    SCOPED_TRACE(text);
    folder_.Write(Configuration::kFileName, text);
    Configuration loaded;
    EXPECT_FALSE(loaded.Load(folder_.Path()));
    EXPECT_EQ(Describe(loaded), Describe(Configuration()));
  }
}

// What the service reads at start once all four state files are gone: the
// defaults, whatever was written before. (A restarted kelvod is checked in
// KelvodRequest_test.)
TEST_F(ConfigurationTest, LoadingAfterAllFourStateFilesAreDeletedGivesTheDefaults) {
  Configuration configuration;
  configuration.alarm_mode = Configuration::kAlarmOccasion;
  // Every object is moved off its default before saving, so a loader that read a stale file would
  // be caught.
  Product product(5);
  product.level = Product::kAdvanced;
  SelfTestRecord selftest;
  selftest.result = SelfTestRecord::kFailure;
  LastEvent last;
  last.event = 2;
  // All four saves must succeed so that the removals below delete real files.
  ASSERT_TRUE(configuration.Save(folder_.Path()) && product.Save(folder_.Path()) && selftest.Save(folder_.Path()) &&
              last.Save(folder_.Path()));
  for (const char* name :
       {Configuration::kFileName, Product::kFileName, SelfTestRecord::kFileName, LastEvent::kFileName}) {
    // remove returns true only when a file was there, proving each Save created its file.
    ASSERT_TRUE(std::filesystem::remove(folder_.Path(name))) << name;
  }

  Configuration loaded_configuration;
  // The constructor's argument must survive a failed Load as feature_mark.
  Product loaded_product(1710545400);
  SelfTestRecord loaded_selftest;
  LastEvent loaded_last;
  // With the files gone every Load fails, and each object keeps what its constructor gave.
  EXPECT_FALSE(loaded_configuration.Load(folder_.Path()));
  EXPECT_FALSE(loaded_product.Load(folder_.Path()));
  EXPECT_FALSE(loaded_selftest.Load(folder_.Path()));
  EXPECT_FALSE(loaded_last.Load(folder_.Path()));
  EXPECT_EQ(Describe(loaded_configuration), Describe(Configuration()));
  EXPECT_EQ(loaded_product.level, Product::kBasic);
  EXPECT_EQ(loaded_product.feature_mark, 1710545400);
  EXPECT_EQ(loaded_selftest.result, SelfTestRecord::kNever);
  EXPECT_EQ(loaded_selftest.time, 0);
  EXPECT_EQ(loaded_last.event, 0);
  EXPECT_EQ(loaded_last.time, 0);
}

// Hand-edited extremes: a preserve or keep-run time of 0 or less, or a
// quiet-period time outside the day, keeps the value from before; a time
// above 59 minutes is taken as 59 minutes.
TEST_F(ConfigurationTest, NumbersOutsideWhatTheServiceCanUseAreBroughtIntoRange) {
  // The rows trace the rules. "-1" and "0" keep the time at 300, while "0" is a valid period.
  // "3541" caps the time at 3540 but is a valid period. "86400" caps the time and reverts the
  // period.
  struct Case {
    const char* text;
    int time;  // preserve and keep-run
    int period;
  } cases[] = {
      {"-2147483648", 300, 64800}, {"-1", 300, 64800},     {"0", 300, 0},
      {"1", 1, 1},                 {"3540", 3540, 3540},   {"3541", 3540, 3541},
      {"86399", 3540, 86399},      {"86400", 3540, 64800}, {"2147483647", 3540, 64800},
  };
  for (const Case& c : cases) {
    const std::string v = c.text;
    // The same text goes into all four numbers, so one row checks both ranges at once.
    folder_.Write(Configuration::kFileName, "<configuration><runtime><keep_run>" + v + "</keep_run><preserve>" + v +
                                                "</preserve></runtime><alarm><from>" + v + "</from><to>" + v +
                                                "</to></alarm></configuration>");
    Configuration loaded;
    ASSERT_TRUE(loaded.Load(folder_.Path())) << v;
    EXPECT_EQ(loaded.preserve_time, c.time) << v;
    EXPECT_EQ(loaded.keep_run_time, c.time) << v;
    EXPECT_EQ(loaded.period_from, c.period) << v;
    // period_from and period_to fall back to different defaults, 64800 and 28800. A row whose
    // period is 64800 therefore stands for the fallback, and period_to is then expected at 28800.
    EXPECT_EQ(loaded.period_to, c.period == 64800 ? 28800 : c.period) << v;
  }
}

}  // namespace
}  // namespace veltrix::kelvo::daemon
