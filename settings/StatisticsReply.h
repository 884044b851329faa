#pragma once

#include <pugixml.hpp>

#include <cstdint>
#include <string>

#include "settings/EnergyHistory.h"
#include "settings/EventHistory.h"
#include "settings/LastEvent.h"

namespace veltrix::kelvo::daemon {

// Builds the parts of the poll replies that report the power problems and
// the energy counted by the service: the "statistics" element and the
// "watt_hour" element of the current status.
//
// Stateless; any thread may call it with nodes of a document it owns.
class StatisticsReply {
 public:
  // Appends to `poll`:
  //   "statistics"
  //     "last_event_id"    the last power problem's condition code
  //     "last_event_date"  its local start time, "2011/3/7 9:5:2"; empty
  //                        when its time is 0
  //     "display_period"   always empty
  //     four "record" elements, week="0" to "3" (the 7, 28, 84 and 168
  //     days of the history totals), each holding "power_lost",
  //     "under_voltage", "over_voltage", "input_freq_fail", "invert_total",
  //     "boost_voltage", "buck_voltage", "avr_total", each holding "times"
  //     and "during" (seconds).
  // "invert_total" sums the conditions run on the battery (codes 1, 2, 3,
  // 6), "avr_total" the regulated ones (4, 5).
  static pugi::xml_node AppendStatistics(pugi::xml_node poll, const EventHistory::Totals& totals,
                                         const LastEvent& last_event);

  // Appends to `parent` "watt_hour" holding "period_week", "period_month",
  // "period_year", then "period_day" (today) and "period_hour" (the hour in
  // progress), the energy totals in watt-hours up to now.
  static pugi::xml_node AppendWattHour(pugi::xml_node parent, const EnergyHistory::Totals& totals);

  // A time as local "year/month/day hour:minute:second", every number in
  // decimal without leading zeros; empty for a time of 0 or one the local
  // calendar cannot place.
  static std::string FormatEventDate(std::int64_t time);
};

}  // namespace veltrix::kelvo::daemon
