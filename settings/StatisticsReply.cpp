/*
 * Appends the statistics and watt-hour parts of a poll reply to a pugixml tree and formats the
 * last event's time. AppendStatistics writes the last event's code and date, an empty
 * display_period, then one record per period of the totals; each record sums the per-code counts
 * and seconds listed in kRecordItems. AppendWattHour copies the five energy totals into child
 * elements in a fixed order. Both functions only append under the node they are given and return
 * the element they created.
 */
#include "settings/StatisticsReply.h"

#include <ctime>
#include <initializer_list>

namespace veltrix::kelvo::daemon {
namespace {

// One reply element and the condition codes whose totals it adds together.
struct RecordItem {
  const char* name;
  std::initializer_list<int> codes;
};

// The elements of a record, in reply order, and the condition codes each
// one sums.
const RecordItem kRecordItems[] = {
    {"power_lost", {1}},
    {"under_voltage", {2}},
    {"over_voltage", {3}},
    {"input_freq_fail", {6}},
    {"invert_total", {1, 2, 3, 6}},
    {"boost_voltage", {4}},
    {"buck_voltage", {5}},
    {"avr_total", {4, 5}},
};

}  // namespace

// static
pugi::xml_node StatisticsReply::AppendStatistics(pugi::xml_node poll, const EventHistory::Totals& totals,
                                                 const LastEvent& last_event) {
  pugi::xml_node statistics = poll.append_child("statistics");
  statistics.append_child("last_event_id").text().set(last_event.event);
  pugi::xml_node date = statistics.append_child("last_event_date");
  std::string text = FormatEventDate(last_event.time);
  // When the date is empty the element is left with no child at all, not an empty text node.
  if (!text.empty()) date.text().set(text.c_str());
  statistics.append_child("display_period");

  // One record per period of the totals, its week attribute being the period index starting at 0.
  for (int period = 0; period < static_cast<int>(totals.size()); ++period) {
    pugi::xml_node record = statistics.append_child("record");
    record.append_attribute("week").set_value(period);
    for (const RecordItem& item : kRecordItems) {
      // Summed in 64 bits: the text has room for what a 32-bit sum would
      // wrap.
      long long times = 0;
      long long during = 0;
      // With counts 11, 12, 13 and 16 for codes 1, 2, 3 and 6, invert_total's times is 52.
      for (int code : item.codes) {
        times += totals[period][code].count;
        during += totals[period][code].seconds;
      }
      pugi::xml_node element = record.append_child(item.name);
      element.append_child("times").text().set(times);
      element.append_child("during").text().set(during);
    }
  }
  return statistics;
}

// static
pugi::xml_node StatisticsReply::AppendWattHour(pugi::xml_node parent, const EnergyHistory::Totals& totals) {
  pugi::xml_node watt_hour = parent.append_child("watt_hour");
  watt_hour.append_child("period_week").text().set(totals.week);
  watt_hour.append_child("period_month").text().set(totals.month);
  watt_hour.append_child("period_year").text().set(totals.year);
  watt_hour.append_child("period_day").text().set(totals.day);
  watt_hour.append_child("period_hour").text().set(totals.hour);
  return watt_hour;
}

// static
std::string StatisticsReply::FormatEventDate(std::int64_t time) {
  // A time of 0 produces empty text instead of a date near the epoch.
  if (time == 0) return std::string();
  // POSIX does not require localtime_r to notice a changed TZ, so tzset is called first to apply
  // the current zone.
  tzset();
  std::time_t value = static_cast<std::time_t>(time);
  std::tm local{};
  // localtime_r returns null when it cannot convert the time, for example when the year does not
  // fit in tm; the result is then empty.
  if (localtime_r(&value, &local) == nullptr) return std::string();
  // tm_year counts from 1900 and tm_mon from 0; std::to_string adds no leading zeros, giving
  // "2011/3/7 9:5:2".
  return std::to_string(local.tm_year + 1900) + "/" + std::to_string(local.tm_mon + 1) + "/" +
         std::to_string(local.tm_mday) + " " + std::to_string(local.tm_hour) + ":" + std::to_string(local.tm_min) +
         ":" + std::to_string(local.tm_sec);
}

}  // namespace veltrix::kelvo::daemon
