/*
 * Builds the "history" element of a poll reply from the sample table, the energy table and the
 * event records, all on one time axis. WindowStart aligns the window to the period's step, so the
 * samples text holds one ';'-separated field per step, with the fields after the last filled one
 * trimmed away. Energy is read per local hour through EnergyHistory::HourEnergy, and trailing
 * empty hours are trimmed the same way. The event records that overlap the window are filtered and
 * capped at kMaxEvents, and a valid ongoing condition is then appended last. Nothing is kept
 * between calls.
 */
#include "settings/HistoryReply.h"

#include <charconv>
#include <ctime>
#include <string>
#include <string_view>

namespace veltrix::kelvo::daemon {
namespace {

constexpr std::int64_t kHourSeconds = 3600;

struct Shape {
  int step;     // seconds per sample field
  int samples;  // fields
  int hours;    // energy fields
};

Shape ShapeOf(HistoryReply::Period period) {
  return period == HistoryReply::Period::kWeek ? Shape{600, 7 * 24 * 6, 7 * 24} : Shape{60, 24 * 60, 24};
}

// Floors toward negative infinity, where plain division would truncate toward zero: FloorTo(125,
// 60) is 120, and FloorTo(-1, 60) becomes (0 - 1) * 60 = -60.
std::int64_t FloorTo(std::int64_t value, std::int64_t unit) {
  return (value / unit - (value % unit < 0 ? 1 : 0)) * unit;
}

void AppendNumber(std::string& out, std::int64_t value) {
  // 24 chars hold any int64 in decimal, sign included (at most 20), so to_chars cannot fail here.
  char digits[24];
  auto result = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, result.ptr);
}

void AppendValue(std::string& out, int value) {
  if (value == SampleHistory::kUnknown) {
    out += '-';
  } else {
    AppendNumber(out, value);
  }
}

// The start of the local hour `now` lies in.
std::int64_t LocalHourStart(std::int64_t now) {
  // Rereads TZ on each call, so a zone change made after start-up, as the tests make, applies to
  // the hour boundaries.
  tzset();
  std::time_t time = static_cast<std::time_t>(now);
  std::tm local{};
  if (localtime_r(&time, &local) == nullptr) return FloorTo(now, kHourSeconds);
  // Subtracting the local minutes and seconds gives the local hour start even in zones whose
  // offset is not a whole hour.
  return now - local.tm_min * 60 - local.tm_sec;
}

}  // namespace

// static
HistoryReply::Period HistoryReply::PeriodOf(pugi::xml_node item) {
  return std::string_view(item.attribute("period").value()) == "week" ? Period::kWeek : Period::kDay;
}

// static
std::int64_t HistoryReply::WindowStart(Period period, std::int64_t now) {
  const Shape shape = ShapeOf(period);
  // The window ends with the step that holds `now`. For a day at 12:30:15 that step is 12:30:00,
  // so the start is 1439 minutes earlier and gives 1440 fields.
  return FloorTo(now, shape.step) - static_cast<std::int64_t>(shape.samples - 1) * shape.step;
}

// static
pugi::xml_node HistoryReply::AppendHistory(pugi::xml_node poll, Period period, std::int64_t now,
                                           const SampleHistory* samples, const EnergyHistory* energy,
                                           const std::vector<EventHistory::Record>& records,
                                           const Ongoing& ongoing) {
  const Shape shape = ShapeOf(period);
  const std::int64_t start = WindowStart(period, now);
  pugi::xml_node history = poll.append_child("history");
  history.append_attribute("period").set_value(period == Period::kWeek ? "week" : "day");
  history.append_attribute("now").set_value(static_cast<long long>(now));
  history.append_attribute("start").set_value(static_cast<long long>(start));
  history.append_attribute("step").set_value(shape.step);

  std::string text;
  // 12 chars per field fit the widest field, "999 999 999;".
  text.reserve(static_cast<std::size_t>(shape.samples) * 12);
  if (samples != nullptr) {
    std::size_t used = 0;
    int n = 0;
    for (const SampleHistory::Bucket& bucket : samples->Range(start, shape.step, shape.samples)) {
      // The separator goes before every field after the first, even an absent one, so field
      // positions stay aligned with "start" + i * step.
      if (n++ > 0) text += ';';
      if (!bucket.present) continue;
      AppendValue(text, bucket.average.input_voltage);
      text += ' ';
      AppendValue(text, bucket.average.load_percent);
      text += ' ';
      AppendValue(text, bucket.average.battery_capacity);
      used = text.size();
    }
    // `used` marks the end of the last present bucket, so this cuts off the run of trailing ';'.
    // With no bucket present the text stays empty.
    text.resize(used);
  }
  history.append_child("samples").text().set(text.c_str());

  // The last of the hours is the local hour in progress. For a day at 12:30 local time this is 23
  // hours before 12:00.
  const std::int64_t first_hour = LocalHourStart(now) - static_cast<std::int64_t>(shape.hours - 1) * kHourSeconds;
  pugi::xml_node hours = history.append_child("energy");
  hours.append_attribute("start").set_value(static_cast<long long>(first_hour));
  hours.append_attribute("step").set_value(static_cast<long long>(kHourSeconds));
  text.clear();
  if (energy != nullptr) {
    std::size_t used = 0;
    for (int h = 0; h < shape.hours; ++h) {
      if (h > 0) text += ';';
      const std::optional<std::int32_t> wh = energy->HourEnergy(first_hour + h * kHourSeconds, now);
      if (!wh) continue;
      AppendNumber(text, *wh);
      used = text.size();
    }
    text.resize(used);
  }
  hours.text().set(text.c_str());

  auto append_event = [&history](int code, std::int64_t begin, std::int64_t duration, bool in_progress) {
    pugi::xml_node event = history.append_child("event");
    event.append_attribute("code").set_value(code);
    event.append_attribute("start").set_value(static_cast<long long>(begin));
    event.append_attribute("duration").set_value(static_cast<long long>(duration));
    event.append_attribute("ongoing").set_value(in_progress ? "yes" : "no");
  };
  // The newest kMaxEvents only: a mains that flickers all day must not
  // make the reply too long to be delivered.
  std::vector<const EventHistory::Record*> shown;
  // Keeps records that begin no later than `now` and end no earlier than the window start. A
  // record that ends exactly on the first second is kept.
  for (const EventHistory::Record& record : records) {
    if (record.start > now || record.start + record.duration < start) continue;
    shown.push_back(&record);
  }
  // Drops the earliest entries of the vector. With records in time order, the ones left are the
  // newest kMaxEvents.
  const std::size_t skip = shown.size() > kMaxEvents ? shown.size() - kMaxEvents : 0;
  for (std::size_t i = skip; i < shown.size(); ++i) {
    append_event(shown[i]->code, shown[i]->start, shown[i]->duration, false);
  }
  // The ongoing condition does not count toward kMaxEvents, so up to kMaxEvents + 1 events appear.
  // Its duration is clamped to 0 when `now` is not after its start.
  if (ongoing.code >= EventHistory::kFirstCode && ongoing.code <= EventHistory::kLastCode && ongoing.start != 0) {
    append_event(ongoing.code, ongoing.start, now > ongoing.start ? now - ongoing.start : 0, true);
  }
  return history;
}

}  // namespace veltrix::kelvo::daemon
