/*
 * Tests that parsing keeps the defaults for whatever is missing, malformed or unsafe, and that
 * Save followed by Load round-trips through a temporary user folder. Each Parse case lists the
 * text together with all four expected fields, so a case checks both the values it changes and the
 * ones it must leave alone.
 */
#include "usersettings/DisplaySettings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "usersettings/testing/ScopedEnv.h"

namespace veltrix::kelvo::ui {
namespace {

TEST(DisplaySettings, ParsesValuesAndKeepsDefaultsForTheRest) {
  // Each case gives the input text and the expected balloon, alert, icon and language after Parse.
  struct Case {
    const char* text;
    bool balloon, alert, icon;
    const char* language;
  } cases[] = {
      {"<display><balloon>no</balloon><alert>no</alert><icon>no</icon><language>german.germany</language></display>",
       false, false, false, "german.germany"},
      {"<display><alert>no</alert></display>", true, false, true, ""},
      {"<display><balloon>maybe</balloon><icon>NO</icon></display>", true, true, true, ""},
      {"<display><balloon>no</balloon", true, true, true, ""},  // damaged: defaults
      {"", true, true, true, ""},
      {"<other><balloon>no</balloon></other>", true, true, true, ""},
      // a language that could name another path is not taken
      {"<display><language>../../etc/passwd</language></display>", true, true, true, ""},
      {"<display><language>German</language></display>", true, true, true, ""},
  };
  // The input text is streamed with each expectation, so a failure names the case that broke.
  for (const auto& c : cases) {
    auto s = DisplaySettings::Parse(c.text);
    EXPECT_EQ(s.balloon, c.balloon) << c.text;
    EXPECT_EQ(s.alert, c.alert) << c.text;
    EXPECT_EQ(s.icon, c.icon) << c.text;
    EXPECT_EQ(s.language, c.language) << c.text;
  }
}

// Uses a fresh folder under /tmp, so real user settings are never touched.
TEST(DisplaySettings, SaveAndLoadRoundTripInTheUserFolder) {
  char pattern[] = "/tmp/ui-display-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  std::string base = pattern;
  // AMBERVALE_CONFIG_DIR takes precedence over XDG_CONFIG_HOME and HOME, which points UserFolder
  // at base + "/conf". That folder does not exist yet, so Save must create it.
  ScopedEnv own("AMBERVALE_CONFIG_DIR", base + "/conf");
  // Before any Save, the file is missing and Load returns the defaults.
  EXPECT_EQ(DisplaySettings::Load(), DisplaySettings{});  // missing file: defaults

  DisplaySettings settings;
  settings.alert = false;
  settings.language = "german";
  ASSERT_TRUE(settings.Save());
  EXPECT_EQ(DisplaySettings::Load(), settings);
  // After the rename, no temporary file may be left beside the target.
  EXPECT_FALSE(std::filesystem::exists(base + "/conf/display.xml.tmp"));
  std::ifstream in(base + "/conf/display.xml");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // ToXml writes no declaration.
  EXPECT_EQ(text.find("<?xml"), std::string::npos);
  EXPECT_NE(text.find("<alert>no</alert>"), std::string::npos);
  std::filesystem::remove_all(base);
}

}  // namespace
}  // namespace veltrix::kelvo::ui
