/*
 * Loads and saves a Product as an XML document whose root is product. Load parses the file through
 * SettingsFile and walks the root's children in any order. Each child goes first to ReadKnown,
 * whose member-pointer tables cover the strings, ratings and support flags; the level, schedule
 * and feature mark words are handled after that. Load then puts back, from a copy taken before
 * reading, any rating or mark that is out of range. Save builds the document from the same tables,
 * so reading and writing share the element names and their order.
 */
#include "settings/Product.h"

#include <pugixml.hpp>

#include "settings/SettingsFile.h"

namespace veltrix::kelvo::daemon {
namespace {

using Xml = SettingsFile;

// Each word's index is the matching Product constant (kSimple 0 to kAdvanced 2, kScheduleNone 0 to
// kScheduleLongOffLongOn 5), so the order here must follow those constants.
constexpr const char* kLevelWords[] = {"simple", "basic", "advanced"};
constexpr const char* kScheduleWords[] = {"none", "off", "long_off", "off_on", "long_off_on", "long_off_long_on"};
constexpr int kLevelCount = sizeof kLevelWords / sizeof kLevelWords[0];
constexpr int kScheduleCount = sizeof kScheduleWords / sizeof kScheduleWords[0];

// The index of `word` in `words`, or -1.
int IndexOf(const std::string& word, const char* const* words, int count) {
  for (int i = 0; i < count; ++i) {
    if (word == words[i]) return i;
  }
  return -1;
}

// Unlike the other settings, a support flag is true only on "yes" and false
// on anything else.
void ReadFlag(pugi::xml_node element, bool& field) { field = Xml::Text(element) == "yes"; }

// A name in the file and the Product member it fills. The three tables below drive both ReadKnown
// and Save, so one entry adds the element to reading and writing at once.
struct StringField {
  const char* name;
  std::string Product::*field;
};
struct IntField {
  const char* name;
  int Product::*field;
};
struct FlagField {
  const char* name;
  bool Product::*field;
};

// In file order.
const StringField kStrings[] = {
    {"model", &Product::model},
    {"serial_number", &Product::serial_number},
    {"firmware", &Product::firmware},
    {"usb_firmware", &Product::usb_firmware},
    {"lcd_firmware", &Product::lcd_firmware},
};
const IntField kInts[] = {
    {"watt", &Product::watt},
    {"rating_voltage", &Product::rating_voltage},
    {"low_voltage", &Product::low_voltage},
    {"high_voltage", &Product::high_voltage},
};
const FlagField kFlags[] = {
    {"boost_support", &Product::boost_support},
    {"buck_support", &Product::buck_support},
    {"load_support", &Product::load_support},
    {"overload_support", &Product::overload_support},
    {"input_freq_fail_support", &Product::input_freq_fail_support},
    {"voltage_sensitivity_support", &Product::voltage_sensitivity_support},
    {"transfer_volt_adjust_support", &Product::transfer_volt_adjust_support},
};

// True when `item` names one of the tabled elements and was read into its field; the first
// matching name wins. False sends the caller on to the level, schedule and mark elements.
bool ReadKnown(pugi::xml_node item, Product& product) {
  for (const auto& entry : kStrings) {
    if (Xml::IsElement(item, entry.name)) {
      product.*entry.field = Xml::ExactText(item);
      return true;
    }
  }
  for (const auto& entry : kInts) {
    if (Xml::IsElement(item, entry.name)) {
      Xml::ReadInt(item, product.*entry.field);
      return true;
    }
  }
  for (const auto& entry : kFlags) {
    if (Xml::IsElement(item, entry.name)) {
      ReadFlag(item, product.*entry.field);
      return true;
    }
  }
  return false;
}

}  // namespace

// Every other field takes its in-class default.
Product::Product(std::int64_t start_time) : feature_mark(start_time) {}

// static
int Product::ScheduleSupportOf(bool long_off, bool timed_on, bool long_on) {
  // A long on counts only together with a long off, so (false, false, true) gives kScheduleOff;
  // kScheduleNone is never returned.
  if (long_off && long_on) return kScheduleLongOffLongOn;
  if (long_off && timed_on) return kScheduleLongOffOn;
  if (long_off) return kScheduleLongOff;
  if (timed_on) return kScheduleOffOn;
  return kScheduleOff;
}

bool Product::Load(const std::string& folder) {
  pugi::xml_document document;
  // On a missing or malformed file this returns before any field is touched.
  if (!Xml::Parse(Xml::Resolve(folder, kFileName), document)) return false;

  // The copy lets the range checks below restore a value that the read replaced with a number no
  // UPS has.
  const Product before = *this;
  pugi::xml_node root = Xml::FindRoot(document, "product");
  // With a root of another name nothing below is read, yet Load still returns true, as the
  // products-root test shows.
  for (pugi::xml_node item : root.children()) {
    if (ReadKnown(item, *this)) continue;
    if (Xml::IsElement(item, "level")) {
      int found = IndexOf(Xml::Text(item), kLevelWords, kLevelCount);
      if (found >= 0) level = found;
    } else if (Xml::IsElement(item, "schedule_support")) {
      int found = IndexOf(Xml::Text(item), kScheduleWords, kScheduleCount);
      // Unlike the level, an unknown or empty schedule word resets to kScheduleNone rather than
      // keeping the earlier mode.
      schedule_support = found >= 0 ? found : kScheduleNone;
    } else if (Xml::IsElement(item, "feature_mark")) {
      Xml::ReadInt64(item, feature_mark);
    }
  }
  // Ratings no UPS has mean a damaged file: the value from before stays.
  auto keep = [](int& field, int before_value, int high) {
    // Bounds are inclusive: 0 and the maximum are kept, while -1 or 1001 volts fall back to the
    // value from before.
    if (field < 0 || field > high) field = before_value;
  };
  keep(watt, before.watt, kMaximumWatt);
  keep(rating_voltage, before.rating_voltage, kMaximumVolt);
  keep(low_voltage, before.low_voltage, kMaximumVolt);
  keep(high_voltage, before.high_voltage, kMaximumVolt);
  // Zero is a valid mark; only a negative one is undone.
  if (feature_mark < 0) feature_mark = before.feature_mark;
  return true;
}

bool Product::Save(const std::string& folder) const {
  pugi::xml_document document;
  pugi::xml_node root = document.append_child("product");
  for (const auto& entry : kStrings) root.append_child(entry.name).text().set((this->*entry.field).c_str());
  for (const auto& entry : kInts) root.append_child(entry.name).text().set(this->*entry.field);
  bool level_known = level >= 0 && level < kLevelCount;
  // A level outside the word table is written as basic, so the index never reads past kLevelWords;
  // for example, level 9 writes basic.
  root.append_child("level").text().set(kLevelWords[level_known ? level : kBasic]);
  bool schedule_known = schedule_support >= 0 && schedule_support < kScheduleCount;
  // Likewise, a schedule of -1 or 6 writes none instead of indexing past kScheduleWords.
  root.append_child("schedule_support").text().set(kScheduleWords[schedule_known ? schedule_support : kScheduleNone]);
  for (const auto& entry : kFlags) root.append_child(entry.name).text().set(this->*entry.field ? "yes" : "no");
  // The cast selects pugixml's 64-bit overload, so marks above 32 bits are written whole in
  // decimal.
  root.append_child("feature_mark").text().set(static_cast<long long>(feature_mark));
  return Xml::Write(Xml::Resolve(folder, kFileName), document);
}

}  // namespace veltrix::kelvo::daemon
