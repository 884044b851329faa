#pragma once

#include <array>
#include <optional>
#include <string>

namespace veltrix::kelvo::client {

// kelvo.xml in the user's folder: the window's preferences and the last
// known description of the UPS, so that the window looks right before the
// service answers.
//   <kelvo><preference><layout>normal</layout><position><x>10</x><y>20</y></position>
//          <page>statistics</page><history_period>2</history_period></preference>
//          <display><feature_mark>..</feature_mark><ups_level>basic</ups_level>
//          <schedule_support_mode>none</schedule_support_mode><sense_power_lost>yes</sense_power_lost>...
//   </display></kelvo>
// Reading never fails: a missing or damaged file or value leaves the
// default (a flag other than "yes" or "no" too). A value type; any thread.
struct KelvoSettings {
  static constexpr std::array<const char*, 24> kFlagNames = {
      "sense_power_lost", "sense_under_voltage", "sense_over_voltage", "sense_boost_voltage",
      "sense_buck_voltage", "sense_load", "sense_over_load", "sense_input_frequency_fail",
      "sense_output_voltage", "sense_battery_capacity", "sense_battery_status", "sense_runtime",
      "available_selftest", "available_voltage_adjust", "available_voltage_sensitivity",
      "available_runtime_keep_run", "available_model_name", "available_firmware", "available_usb_firmware",
      "available_serial_number", "available_power_rating", "available_schedule",
      "available_transfer_volt_adjust", "available_alarm_config"};

  struct Preference {
    std::string layout = "normal";  // "normal" or "concise"
    std::optional<long> x, y;       // window position, both or none
    std::string page;               // a function name of the pages, or empty
    int history_period = 0;         // 0..3
    bool operator==(const Preference&) const = default;
  };
  struct Display {
    std::string feature_mark = "0";  // decimal, up to 64 bits
    std::string ups_level = "basic";
    std::string schedule_support_mode = "none";
    // Until the first description of a UPS: what a basic UPS offers (mains
    // failures, voltages, battery, runtime, model, ratings, the alarm).
    std::array<bool, kFlagNames.size()> flags = DefaultFlags();
    bool Flag(const std::string& name) const;
    static std::array<bool, kFlagNames.size()> DefaultFlags();
    bool operator==(const Display&) const = default;
  };

  Preference preference;
  Display display;

  static KelvoSettings Parse(const std::string& text);
  static KelvoSettings Read(const std::string& path);
  // ui::UserFolder::PathOf("kelvo.xml").
  static std::string DefaultPath();

  // Applies a "preference" element (as the pages push it): only the children
  // present change, and only to valid values; "full"/"small" are stored as
  // "normal"/"concise". False when nothing valid was given.
  bool MergePreference(const std::string& preference_xml);
  // Takes the display record from a "specification" element of a reply.
  void TakeSpecification(const std::string& specification_xml);

  // The "kelvo" element (no declaration), as the file holds it and as the
  // pages receive it inside a "poll" document.
  std::string ToXml() const;
  bool Write(const std::string& path) const;

  bool operator==(const KelvoSettings&) const = default;
};

}  // namespace veltrix::kelvo::client
