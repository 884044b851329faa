#pragma once

#include <pugixml.hpp>

#include <cstdint>
#include <vector>

#include "settings/EnergyHistory.h"
#include "settings/EventHistory.h"
#include "settings/SampleHistory.h"

namespace veltrix::kelvo::daemon {

// The "history" poll item: what the charts of the window draw, for the last
// 24 hours or the last 7 days, on one time axis.
//
//   <history period="day" now="N" start="S" step="60">
//     <samples>V L C;V L C;;...</samples>
//     <energy start="H" step="3600">Wh;Wh;;...</energy>
//     <event code="1" start="T" duration="D" ongoing="no"/>...
//   </history>
//
// "samples": one field per step from "start" (1440 minutes for a day, 1008
// spans of 10 minutes for a week), each the average input voltage, load and
// battery charge of the span ("-" for a value the UPS does not report), or
// empty where nothing was sampled. "energy": the energy table's watt-hours
// of each local hour from "start" (24 or 168), the hour in progress with
// what it has drawn so far, empty where the table holds nothing for that
// hour. "event": every power condition of the event history that overlaps
// the window, and the one in progress ("ongoing" yes, its duration up to
// now), at most kMaxEvents of the file's, the newest. Times are seconds
// since 1970.
//
// Stateless; the service thread calls it.
class HistoryReply {
 public:
  enum class Period { kDay, kWeek };
  static constexpr std::size_t kMaxEvents = 200;

  struct Ongoing {
    int code = 0;  // 0: no condition in progress
    std::int64_t start = 0;
  };

  // The period an item's "period" attribute names: "week", else a day.
  static Period PeriodOf(pugi::xml_node item);

  static pugi::xml_node AppendHistory(pugi::xml_node poll, Period period, std::int64_t now,
                                      const SampleHistory* samples, const EnergyHistory* energy,
                                      const std::vector<EventHistory::Record>& records, const Ongoing& ongoing);

  // The first second of the window of `period` ending at `now`.
  static std::int64_t WindowStart(Period period, std::int64_t now);
};

}  // namespace veltrix::kelvo::daemon
