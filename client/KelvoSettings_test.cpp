/*
 * Tests KelvoSettings as a value, mostly by comparing whole records with its defaulted operator==.
 * A record with every field moved off its default survives ToXml and then Parse. A document of
 * invalid values parses to exactly the default record. A specification reply replaces the whole
 * flag array, and an absent file starts with the flags of a basic UPS.
 */
#include "client/KelvoSettings.h"

#include <gtest/gtest.h>

namespace veltrix::kelvo::client {
namespace {

TEST(KelvoSettings, RoundTripsAndRejectsBadValues) {
  KelvoSettings settings;
  settings.preference.layout = "concise";
  settings.preference.x = 12;
  settings.preference.y = 34;
  settings.preference.page = "schedule";
  settings.preference.history_period = 3;
  // The largest unsigned 64-bit value, the top of the range that feature_mark holds as decimal
  // text.
  settings.display.feature_mark = "18446744073709551615";
  settings.display.ups_level = "simple";
  settings.display.schedule_support_mode = "long_off_long_on";
  settings.display.flags[3] = true;
  EXPECT_EQ(KelvoSettings::Parse(settings.ToXml()), settings);
  // No XML declaration, because the same text is embedded inside a "poll" document for the pages.
  EXPECT_EQ(settings.ToXml().find("<?xml"), std::string::npos);

  auto bad = KelvoSettings::Parse(
      "<kelvo><preference><layout>huge</layout><position><x>1</x></position><page>x.html</page>"
      "<history_period>4</history_period></preference><display><feature_mark>-1</feature_mark>"
      "<ups_level>mega</ups_level><sense_load>YES</sense_load></display></kelvo>");
  // Each value is invalid on its own: an unknown layout, an x without a y, a page that is no
  // function name, a period above 3, a negative mark, an unknown level, and a flag in upper case.
  // Equality with the default record shows that every one of them was dropped.
  EXPECT_EQ(bad, KelvoSettings{});
}

TEST(KelvoSettings, SpecificationSetsTheDisplayRecord) {
  KelvoSettings settings;
  // Every flag starts true, so the loop below proves that flags the specification does not name
  // are cleared rather than left as they were.
  settings.display.flags.fill(true);
  settings.TakeSpecification(
      "<specification><battery_backup><feature><feature_mark>5</feature_mark><sense><runtime/><input_freq_fail/>"
      "</sense><schedule_mode>long_off</schedule_mode><ups_level>advanced</ups_level><available><serial_number/>"
      "</available><configurable/></feature></battery_backup></specification>");
  EXPECT_EQ(settings.display.feature_mark, "5");
  EXPECT_EQ(settings.display.ups_level, "advanced");
  EXPECT_EQ(settings.display.schedule_support_mode, "long_off");
  for (std::size_t i = 0; i < KelvoSettings::kFlagNames.size(); ++i) {
    std::string name = KelvoSettings::kFlagNames[i];
    // Reply children become flag names by their section: sense/runtime gives sense_runtime,
    // sense/input_freq_fail gives sense_input_frequency_fail, and available/serial_number gives
    // available_serial_number. The configurable element sets no flag.
    bool expected = name == "sense_runtime" || name == "sense_input_frequency_fail" || name == "available_serial_number";
    EXPECT_EQ(settings.display.flags[i], expected) << name;  // off only: no schedule page
  }
}

// Without kelvo.xml the pages start as for a basic UPS, not with every
// value hidden until the service describes the UPS.
TEST(KelvoSettings, WithoutAFileTheDisplayRecordIsThatOfABasicUps) {
  // Empty text, which does not parse, and a file without a display element must both give the
  // default flags.
  for (const std::string& text : {std::string(), std::string("<kelvo><preference/></kelvo>")}) {
    KelvoSettings settings = KelvoSettings::Parse(text);
    EXPECT_EQ(settings.display.ups_level, "basic");
    for (const char* shown : {"sense_power_lost", "sense_under_voltage", "sense_over_voltage", "sense_output_voltage",
                              "sense_battery_capacity", "sense_battery_status", "sense_runtime",
                              "available_runtime_keep_run", "available_model_name", "available_firmware",
                              "available_serial_number", "available_power_rating", "available_alarm_config"}) {
      EXPECT_TRUE(settings.display.Flag(shown)) << shown;
    }
    for (const char* hidden : {"sense_load", "sense_over_load", "available_selftest", "available_schedule",
                               "available_transfer_volt_adjust", "available_usb_firmware"}) {
      EXPECT_FALSE(settings.display.Flag(hidden)) << hidden;
    }
    EXPECT_NE(settings.ToXml().find("<sense_power_lost>yes</sense_power_lost>"), std::string::npos);
  }
  // a saved "no" is kept
  auto saved = KelvoSettings::Parse("<kelvo><display><sense_runtime>no</sense_runtime></display></kelvo>");
  EXPECT_FALSE(saved.display.Flag("sense_runtime"));
  EXPECT_TRUE(saved.display.Flag("sense_power_lost"));
}

}  // namespace
}  // namespace veltrix::kelvo::client
