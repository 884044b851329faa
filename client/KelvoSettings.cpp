/*
 * Reads, merges and writes the kelvo.xml record, which holds the preferences the pages push and a
 * display record drawn from the UPS description. Parse and MergePreference share ApplyPreference,
 * which takes only values that pass its checks and leaves the others as they were. A damaged or
 * partial document therefore falls back to defaults field by field. TakeSpecification rebuilds the
 * display flags from the description's markers through kMarkers. ToXml writes each field under the
 * element name Parse reads, and Write stores that text through AtomicWrite.
 */
#include "client/KelvoSettings.h"

#include <pugixml.hpp>

#include <charconv>
#include <cstring>

#include "system/posix/Syscall.h"
#include "usersettings/AtomicWrite.h"
#include "usersettings/UserFolder.h"

namespace veltrix::kelvo::client {
namespace {

// from_chars must consume the whole text. An empty text, trailing characters, a leading + or an
// overflow all give nullopt, as does a value outside [low, high]. For example "40" in ±100000
// gives 40, while "4x" gives nothing.
std::optional<long> ParseNumber(const std::string& text, long low, long high) {
  long value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  if (value < low || value > high) return std::nullopt;
  return value;
}

// Only these page names are accepted, so a path-like page such as ../../x is refused.
bool IsFunctionName(const std::string& text) {
  static const char* const kFunctions[] = {"current_status", "statistics", "history", "configure", "schedule",
                                           "notification", "runtime", "voltage_adjust", "voltage_sensitivity",
                                           "selftest", "about", "help", "monitor"};
  for (const char* name : kFunctions) {
    if (text == name) return true;
  }
  return false;
}

bool IsOneOf(const std::string& text, std::initializer_list<const char*> words) {
  for (const char* word : words) {
    if (text == word) return true;
  }
  return false;
}

// Which display flag a "specification" marker sets.
struct Marker {
  const char* group;
  const char* name;
  const char* flag;
};
// Each entry maps a child of group inside feature to a flag name. Every flag named here has to
// appear in kFlagNames, because the callers use FlagIndex's result as an index without checking
// it.
constexpr Marker kMarkers[] = {
    {"sense", "power_lost", "sense_power_lost"},
    {"sense", "under_voltage", "sense_under_voltage"},
    {"sense", "over_voltage", "sense_over_voltage"},
    {"sense", "boost_voltage", "sense_boost_voltage"},
    {"sense", "buck_voltage", "sense_buck_voltage"},
    {"sense", "load", "sense_load"},
    {"sense", "over_load", "sense_over_load"},
    {"sense", "input_freq_fail", "sense_input_frequency_fail"},
    {"sense", "output_voltage", "sense_output_voltage"},
    {"sense", "battery_capacity", "sense_battery_capacity"},
    {"sense", "battery_status", "sense_battery_status"},
    {"sense", "runtime", "sense_runtime"},
    {"available", "selftest", "available_selftest"},
    {"available", "voltage_adjust", "available_voltage_adjust"},
    {"available", "voltage_sensitivity", "available_voltage_sensitivity"},
    {"available", "runtime_keep_run", "available_runtime_keep_run"},
    {"available", "model_name", "available_model_name"},
    {"available", "firmware", "available_firmware"},
    {"available", "usb_firmware", "available_usb_firmware"},
    {"available", "serial_number", "available_serial_number"},
    {"available", "power_rating", "available_power_rating"},
    {"available", "transfer_voltage_adjust", "available_transfer_volt_adjust"},
    {"configurable", "alarm", "available_alarm_config"},
};

// Linear search by name; returns -1 when the name is unknown.
int FlagIndex(const std::string& name) {
  for (std::size_t i = 0; i < KelvoSettings::kFlagNames.size(); ++i) {
    if (name == KelvoSettings::kFlagNames[i]) return static_cast<int>(i);
  }
  return -1;
}

// changed is only ever set, never cleared, so the caller passes false and learns whether any field
// was taken.
void ApplyPreference(const pugi::xml_node& node, KelvoSettings::Preference* preference, bool* changed) {
  std::string layout = node.child("layout").text().as_string();
  // full and small are accepted as normal and concise; any other value leaves the layout as it
  // was.
  if (layout == "full") layout = "normal";
  if (layout == "small") layout = "concise";
  if (layout == "normal" || layout == "concise") {
    preference->layout = layout;
    *changed = true;
  }
  pugi::xml_node position = node.child("position");
  if (position) {
    auto x = ParseNumber(position.child("x").text().as_string(), -100000, 100000);
    auto y = ParseNumber(position.child("y").text().as_string(), -100000, 100000);
    // Both coordinates must be valid, so a position is never half set.
    if (x && y) {
      preference->x = x;
      preference->y = y;
      *changed = true;
    }
  }
  if (node.child("page")) {
    std::string page = node.child("page").text().as_string();
    if (IsFunctionName(page)) {
      preference->page = page;
      *changed = true;
    }
  }
  if (node.child("history_period")) {
    // The period must be 0 to 3; for example 7 is refused and the old value stays.
    if (auto period = ParseNumber(node.child("history_period").text().as_string(), 0, 3)) {
      preference->history_period = static_cast<int>(*period);
      *changed = true;
    }
  }
}

}  // namespace

// static
std::array<bool, KelvoSettings::kFlagNames.size()> KelvoSettings::Display::DefaultFlags() {
  // Flags not listed stay false; this is the display before any description has arrived.
  std::array<bool, kFlagNames.size()> flags{};
  for (const char* name : {"sense_power_lost", "sense_under_voltage", "sense_over_voltage", "sense_output_voltage",
                           "sense_battery_capacity", "sense_battery_status", "sense_runtime",
                           "available_runtime_keep_run", "available_model_name", "available_firmware",
                           "available_serial_number", "available_power_rating", "available_alarm_config"}) {
    flags[static_cast<std::size_t>(FlagIndex(name))] = true;
  }
  return flags;
}

bool KelvoSettings::Display::Flag(const std::string& name) const {
  int index = FlagIndex(name);
  // Unknown names read as false.
  return index >= 0 && flags[static_cast<std::size_t>(index)];
}

// static
KelvoSettings KelvoSettings::Parse(const std::string& text) {
  KelvoSettings settings;
  pugi::xml_document document;
  // Text that does not parse, or a document without a kelvo root, gives the default settings.
  if (!document.load_string(text.c_str())) return settings;
  pugi::xml_node root = document.child("kelvo");
  if (!root) return settings;
  bool changed = false;
  // A missing preference element is an empty node whose children are all empty, so nothing
  // changes; changed is not used here.
  ApplyPreference(root.child("preference"), &settings.preference, &changed);
  pugi::xml_node display = root.child("display");
  std::string mark = display.child("feature_mark").text().as_string();
  // The feature mark must be 1 to 20 digits.
  if (!mark.empty() && mark.size() <= 20 && mark.find_first_not_of("0123456789") == std::string::npos) {
    settings.display.feature_mark = mark;
  }
  std::string level = display.child("ups_level").text().as_string();
  if (IsOneOf(level, {"simple", "basic", "advanced"})) settings.display.ups_level = level;
  std::string mode = display.child("schedule_support_mode").text().as_string();
  if (IsOneOf(mode, {"none", "off", "long_off", "off_on", "long_off_on", "long_off_long_on"})) {
    settings.display.schedule_support_mode = mode;
  }
  for (std::size_t i = 0; i < kFlagNames.size(); ++i) {
    std::string flag = display.child(kFlagNames[i]).text().as_string();
    // Each flag keeps its default unless yes or no is written for it.
    if (flag == "yes" || flag == "no") settings.display.flags[i] = flag == "yes";
  }
  return settings;
}

// static
KelvoSettings KelvoSettings::Read(const std::string& path) {
  auto text = veltrix::system::posix::sys::ReadFile(path);
  // A missing or unreadable file gives the defaults.
  return text.ok() ? Parse(text.value) : KelvoSettings{};
}

// static
std::string KelvoSettings::DefaultPath() { return ui::UserFolder::PathOf("kelvo.xml"); }

// Returns whether any field was taken; false when the XML does not parse or its root is not
// preference.
bool KelvoSettings::MergePreference(const std::string& preference_xml) {
  pugi::xml_document document;
  if (!document.load_string(preference_xml.c_str())) return false;
  pugi::xml_node node = document.child("preference");
  if (!node) return false;
  bool changed = false;
  ApplyPreference(node, &preference, &changed);
  return changed;
}

void KelvoSettings::TakeSpecification(const std::string& specification_xml) {
  pugi::xml_document document;
  if (!document.load_string(specification_xml.c_str())) return;
  // The root must be specification itself, with the feature under battery_backup; without a
  // feature element nothing changes, not even the flags.
  pugi::xml_node feature = document.child("specification").child("battery_backup").child("feature");
  if (!feature) return;
  std::string mark = feature.child("feature_mark").text().as_string();
  if (!mark.empty() && mark.size() <= 20 && mark.find_first_not_of("0123456789") == std::string::npos) {
    display.feature_mark = mark;
  }
  std::string level = feature.child("ups_level").text().as_string();
  if (IsOneOf(level, {"simple", "basic", "advanced"})) display.ups_level = level;
  std::string mode = feature.child("schedule_mode").text().as_string();
  if (IsOneOf(mode, {"none", "off", "long_off", "off_on", "long_off_on", "long_off_long_on"})) {
    display.schedule_support_mode = mode;
  }
  // Every flag is cleared first, so the flags follow only this description: a marker absent now
  // turns its flag off.
  display.flags.fill(false);
  for (const Marker& marker : kMarkers) {
    if (feature.child(marker.group).child(marker.name)) {
      display.flags[static_cast<std::size_t>(FlagIndex(marker.flag))] = true;
    }
  }
  // available_schedule has no marker and comes from the schedule mode, which may be the earlier
  // value if this one was refused. For example off_on gives true and off gives false.
  bool schedule = IsOneOf(display.schedule_support_mode, {"off_on", "long_off_on", "long_off_long_on"});
  display.flags[static_cast<std::size_t>(FlagIndex("available_schedule"))] = schedule;
}

std::string KelvoSettings::ToXml() const {
  pugi::xml_document document;
  pugi::xml_node root = document.append_child("kelvo");
  pugi::xml_node node = root.append_child("preference");
  node.append_child("layout").text() = preference.layout.c_str();
  // The position is written only when both coordinates are known.
  if (preference.x && preference.y) {
    pugi::xml_node position = node.append_child("position");
    position.append_child("x").text() = std::to_string(*preference.x).c_str();
    position.append_child("y").text() = std::to_string(*preference.y).c_str();
  }
  if (!preference.page.empty()) node.append_child("page").text() = preference.page.c_str();
  // Written as a number.
  node.append_child("history_period").text() = preference.history_period;
  pugi::xml_node shown = root.append_child("display");
  shown.append_child("feature_mark").text() = display.feature_mark.c_str();
  shown.append_child("ups_level").text() = display.ups_level.c_str();
  shown.append_child("schedule_support_mode").text() = display.schedule_support_mode.c_str();
  for (std::size_t i = 0; i < kFlagNames.size(); ++i) {
    shown.append_child(kFlagNames[i]).text() = display.flags[i] ? "yes" : "no";
  }
  // Collects pugixml's output into a string.
  struct Writer : pugi::xml_writer {
    std::string out;
    void write(const void* data, size_t size) override { out.append(static_cast<const char*>(data), size); }
  } writer;
  // Raw format without a declaration gives a single line, beginning <kelvo><preference><layout>…
  document.save(writer, "", pugi::format_raw | pugi::format_no_declaration);
  return writer.out;
}

// Returns AtomicWrite's result.
bool KelvoSettings::Write(const std::string& path) const { return ui::AtomicWrite::Write(path, ToXml()); }

}  // namespace veltrix::kelvo::client
