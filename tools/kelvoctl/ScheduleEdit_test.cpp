#include "tools/kelvoctl/ScheduleEdit.h"

#include <gtest/gtest.h>

namespace veltrix::kelvo::ctl {

using protocol::RequestBuilder;
namespace {

using Row = RequestBuilder::ScheduleRow;

// A poll reply holding the given "schedule" elements.
std::string Table(const std::string& rows) { return "<poll><schedules>" + rows + "</schedules></poll>"; }

// Monday: off active Monday 17:30, on inactive at 08:05.
const Row kMonday{1, 8, 5, false, 1, 17, 30, false, true};

TEST(ScheduleEditTest, ChangesOnlyWhatTheEditNames) {
  // The row is found by its on weekday, not by its place in the reply.
  const std::string reply =
      Table(RequestBuilder::ScheduleRowElement(Row{2, 9, 0, false, 2, 17, 0, false, false}) +
            RequestBuilder::ScheduleRowElement(kMonday));
  struct Case {
    const char* name;
    ScheduleEdit edit;
    Row expected;
  } cases[] = {
      {"set with on", ScheduleEdit::Set(1, {22, 45}, ScheduleEdit::Time{6, 0}), Row{1, 6, 0, true, 1, 22, 45, false, true}},
      // Off-only keeps the on time the service has.
      {"set off only", ScheduleEdit::Set(1, {0, 0}, std::nullopt), Row{1, 8, 5, false, 1, 0, 0, true, true}},
      {"clear", ScheduleEdit::Clear(1), Row{1, 8, 5, false, 1, 17, 30, false, false}},
  };
  for (const Case& c : cases) {
    auto row = c.edit.Apply(reply);
    ASSERT_TRUE(row) << c.name;
    EXPECT_EQ(*row, c.expected) << c.name;
  }
}

TEST(ScheduleEditTest, SetMovesTheOffToTheRowsDay) {
  // A row whose off fell on another weekday gets its off on its own day.
  Row odd = kMonday;
  odd.off_weekday = 4;
  auto row = ScheduleEdit::Set(1, {20, 0}, std::nullopt).Apply(Table(RequestBuilder::ScheduleRowElement(odd)));
  ASSERT_TRUE(row);
  EXPECT_EQ(row->off_weekday, 1);
}

TEST(ScheduleEditTest, NoReadableRowGivesNothingToPush) {
  const std::string good = RequestBuilder::ScheduleRowElement(kMonday);
  auto replace = [&](const std::string& from, const std::string& to) {
    std::string text = good;
    text.replace(text.find(from), from.size(), to);
    return Table(text);
  };
  const std::string replies[] = {
      "",
      "<poll><schedules>",
      "<push/>",
      "<poll/>",
      Table(""),
      Table(RequestBuilder::ScheduleRowElement(Row{2, 9, 0, false, 2, 17, 0, false, false})),
      replace("<on_hour>8</on_hour>", "<on_hour>24</on_hour>"),
      replace("<on_minute>5</on_minute>", "<on_minute>60</on_minute>"),
      replace("<off_hour>17</off_hour>", "<off_hour>x</off_hour>"),
      replace("<off_hour>17</off_hour>", ""),
      replace("<off_minute>30</off_minute>", "<off_minute>-1</off_minute>"),
      replace("<off_weekday>monday</off_weekday>", "<off_weekday>Monday</off_weekday>"),
      replace("<off_only>no</off_only>", "<off_only>maybe</off_only>"),
      replace("<on_active>no</on_active>", "<on_active>no</on_active><on_active>yes</on_active>"),
  };
  for (const std::string& reply : replies) {
    EXPECT_FALSE(ScheduleEdit::Clear(1).Apply(reply)) << reply;
    EXPECT_FALSE(ScheduleEdit::Set(1, {1, 0}, ScheduleEdit::Time{2, 0}).Apply(reply)) << reply;
  }
}

}  // namespace
}  // namespace veltrix::kelvo::ctl
