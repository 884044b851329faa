/*
 * Reads a full schedules poll reply with pugixml and picks the schedule element whose on weekday
 * matches the edit. It rebuilds that element's nine fields into a row, then lets the edit
 * overwrite the parts it names. Each field reader returns nullopt on any doubt, so one unreadable
 * field makes Read, and then Apply, give nothing to push. Set and Clear only fill the edit's
 * fields; Apply does the work.
 */
#include "tools/kelvoctl/ScheduleEdit.h"

#include <pugixml.hpp>

#include <charconv>

namespace veltrix::kelvo::ctl {

using protocol::RequestBuilder;

namespace {

using Row = RequestBuilder::ScheduleRow;

// The text of the only child `name` of `row`, which must be plain text.
std::optional<std::string> Field(pugi::xml_node row, const char* name) {
  pugi::xml_node field = row.child(name);
  // A repeated element counts as unreadable, just like an absent one.
  if (!field || field.next_sibling(name)) return std::nullopt;
  return std::string(field.child_value());
}

std::optional<int> WeekdayField(pugi::xml_node row, const char* name) {
  auto text = Field(row, name);
  if (!text) return std::nullopt;
  const auto day = protocol::Parse<protocol::Weekday>(*text);
  if (!day) return std::nullopt;
  return static_cast<int>(*day);
}

std::optional<int> Number(pugi::xml_node row, const char* name, int high) {
  auto text = Field(row, name);
  if (!text) return std::nullopt;
  int value = 0;
  const char* end = text->data() + text->size();
  auto [ptr, ec] = std::from_chars(text->data(), end, value);
  // from_chars rejects empty text, a plus sign, spaces and non-digits, and ptr != end rejects
  // trailing text such as 17x. The range check then turns -1, or 24 for an hour with high 23, into
  // nullopt.
  if (text->empty() || ec != std::errc() || ptr != end || value < 0 || value > high) return std::nullopt;
  return value;
}

std::optional<bool> YesNo(pugi::xml_node row, const char* name) {
  const auto text = Field(row, name);
  const auto word = text ? protocol::Parse<protocol::YesNo>(*text) : std::nullopt;
  if (!word) return std::nullopt;
  return *word == protocol::YesNo::kYes;
}

// All nine fields are read first, and a single nullopt among them discards the whole row.
std::optional<Row> Read(pugi::xml_node element) {
  auto on_weekday = WeekdayField(element, protocol::element::kOnWeekday);
  auto on_hour = Number(element, protocol::element::kOnHour, 23);
  auto on_minute = Number(element, protocol::element::kOnMinute, 59);
  auto on_active = YesNo(element, protocol::element::kOnActive);
  auto off_weekday = WeekdayField(element, protocol::element::kOffWeekday);
  auto off_hour = Number(element, protocol::element::kOffHour, 23);
  auto off_minute = Number(element, protocol::element::kOffMinute, 59);
  auto off_only = YesNo(element, protocol::element::kOffOnly);
  auto off_active = YesNo(element, protocol::element::kOffActive);
  if (!on_weekday || !on_hour || !on_minute || !on_active || !off_weekday || !off_hour || !off_minute || !off_only ||
      !off_active)
    return std::nullopt;
  return Row{*on_weekday, *on_hour, *on_minute, *on_active, *off_weekday, *off_hour, *off_minute, *off_only, *off_active};
}

}  // namespace

// static
ScheduleEdit ScheduleEdit::Set(int weekday, Time off, std::optional<Time> on) {
  ScheduleEdit edit;
  edit.weekday_ = weekday;
  edit.clear_ = false;
  edit.off_ = off;
  edit.on_ = on;
  return edit;
}

// static
ScheduleEdit ScheduleEdit::Clear(int weekday) {
  // Relies on the defaults for clear_ and both times, so two clears of the same weekday compare
  // equal.
  ScheduleEdit edit;
  edit.weekday_ = weekday;
  return edit;
}

std::optional<RequestBuilder::ScheduleRow> ScheduleEdit::Apply(const std::string& table_reply) const {
  pugi::xml_document document;
  if (!document.load_buffer(table_reply.data(), table_reply.size(), pugi::parse_default, pugi::encoding_utf8))
    return std::nullopt;
  std::optional<Row> found;
  // A missing poll or schedules element gives pugixml null nodes, whose children range is empty,
  // so no row is found.
  for (pugi::xml_node element : document.child(protocol::element::kPoll)
                                    .child(protocol::element::kSchedules)
                                    .children(protocol::element::kSchedule)) {
    // Rows are found by their on weekday, never by position.
    if (WeekdayField(element, protocol::element::kOnWeekday) != weekday_) continue;
    // The first matching row decides: if it is unreadable the loop still stops, and Apply gives
    // nullopt.
    found = Read(element);
    break;
  }
  if (!found) return std::nullopt;
  Row row = *found;
  // A clear keeps both times and the off_only flag; only the two active flags change.
  if (clear_) {
    row.off_active = false;
    row.on_active = false;
    return row;
  }
  // The off moves to the row's own weekday. on_weekday is never changed, since it keys the row.
  row.off_weekday = weekday_;
  row.off_hour = off_.hour;
  row.off_minute = off_.minute;
  row.off_active = true;
  // Without an on time the row becomes off-only with its on inactive, and it keeps the service's
  // on hour and minute.
  row.off_only = !on_;
  row.on_active = on_.has_value();
  if (on_) {
    row.on_hour = on_->hour;
    row.on_minute = on_->minute;
  }
  return row;
}

}  // namespace veltrix::kelvo::ctl
