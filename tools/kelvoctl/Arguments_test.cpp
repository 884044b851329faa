/*
 * Checks Arguments::Parse purely as a table of command lines and what each must yield: the Show
 * chosen, the exact request document, watch and count, the schedule edit, the read-back check and
 * the output form. Expected push documents come from RequestBuilder, while polls are written out
 * as literal text. A rejected line only has to give ok false and a non-empty error. A malformed
 * raw document must be refused with the parser's own words. No service and no socket take part.
 */
#include "tools/kelvoctl/Arguments.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "protocol/RequestBuilder.h"

namespace veltrix::kelvo::ctl {

using protocol::RequestBuilder;
namespace {

using Args = std::vector<std::string>;
using Show = Arguments::Show;

// A runtime command chooses between two requests. With no method it is a plain poll (kRuntime).
// With a method it becomes a push, and a missing minute count is passed to the builder as -1. Both
// "keep-run" and "keep_run" map to the same method. A quiet period given as "18:00-08:00" builds
// the same push as "18-8", because only whole hours are accepted.
TEST(ArgumentsTest, CommandsBecomeTheirRequests) {
  struct Case {
    Args args;
    Show show;
    std::string request;
  } cases[] = {
      {{"status"}, Show::kStatus, "<poll><current_status/><shutdown/><selftest/></poll>"},
      {{"spec"}, Show::kRatings, "<poll><specification/></poll>"},
      {{"stats"}, Show::kStatistics, "<poll><statistics/></poll>"},
      {{"schedule"}, Show::kSchedules, "<poll><schedules/></poll>"},
      {{"schedule", "--recent"}, Show::kSchedules, "<poll><schedules content=\"recent\"/></poll>"},
      {{"selftest"}, Show::kPush, "<push><selftest/></push>"},
      {{"mute"}, Show::kPush, "<push><alarm_mute/></push>"},
      {{"abort"}, Show::kPush, "<push><shutdown><abort/></shutdown></push>"},
      {{"runtime", "preserve", "5"}, Show::kPush, RequestBuilder::PushRuntimeMethod(RequestBuilder::RuntimeMethod::kPreserve, 5)},
      {{"runtime", "preserve"}, Show::kPush, RequestBuilder::PushRuntimeMethod(RequestBuilder::RuntimeMethod::kPreserve, -1)},
      {{"runtime", "keep-run", "6"}, Show::kPush, RequestBuilder::PushRuntimeMethod(RequestBuilder::RuntimeMethod::kKeepRun, 6)},
      {{"runtime", "keep_run", "8"}, Show::kPush, RequestBuilder::PushRuntimeMethod(RequestBuilder::RuntimeMethod::kKeepRun, 8)},
      {{"runtime", "hibernate", "on"}, Show::kPush, RequestBuilder::PushHibernate(true)},
      {{"alarm", "off"}, Show::kPush, RequestBuilder::PushAlarm(RequestBuilder::AlarmType::kOff)},
      {{"alarm", "quiet", "18:00-08:00"}, Show::kPush, RequestBuilder::PushAlarmQuietPeriod(18, 8)},
      {{"alarm", "quiet", "0-23"}, Show::kPush, RequestBuilder::PushAlarmQuietPeriod(0, 23)},
      {{"sound", "on"}, Show::kPush, RequestBuilder::PushSound(true)},
      {{"sensitivity", "medium"}, Show::kPush, RequestBuilder::PushSensitivity(RequestBuilder::Sensitivity::kMedium)},
      {{"transfer", "170", "280"}, Show::kPush, RequestBuilder::PushTransferVoltages(170, 280)},
      {{"raw", "<poll><runtime/></poll>"}, Show::kRaw, "<poll><runtime/></poll>"},
      {{"runtime"}, Show::kRuntime, "<poll><runtime/></poll>"},
  };
  // ASSERT stops a case at its first failure, so a failed parse is not also reported as a wrong
  // request. Every one-shot command must leave watch off.
  for (const Case& c : cases) {
    Arguments::Parsed parsed = Arguments::Parse(c.args);
    ASSERT_TRUE(parsed.ok) << c.args[0] << ": " << parsed.error;
    EXPECT_EQ(parsed.show, c.show) << c.args[0];
    EXPECT_EQ(parsed.request, c.request) << c.args[0];
    EXPECT_FALSE(parsed.watch);
  }
}

// Without --count the count stays -1, which means the watch runs until it is interrupted. The
// cases in RejectsBadUsage show that a missing, zero or non-numeric count fails, so an accepted
// count is either -1 or a positive number.
TEST(ArgumentsTest, WatchPollsTheStatusWithAnOptionalCount) {
  Arguments::Parsed forever = Arguments::Parse({"watch"});
  ASSERT_TRUE(forever.ok);
  EXPECT_TRUE(forever.watch);
  EXPECT_EQ(forever.count, -1);
  EXPECT_EQ(forever.request, RequestBuilder::PollStatus());
  Arguments::Parsed counted = Arguments::Parse({"watch", "--count", "3"});
  ASSERT_TRUE(counted.ok);
  EXPECT_EQ(counted.count, 3);
}

// Day names match regardless of case and may be written in full or as three letters. They map
// Sunday to 0 through Saturday to 6: Sun→0, monday→1, WednesDay→3, thursday→4, fri→5, SAT→6. Hours
// may have one digit ("0:00", "9:05"). Leaving out "on" gives std::nullopt as the on time. The
// request is always the full-table poll that the edit starts from.
TEST(ArgumentsTest, ScheduleEditsStartFromTheFullTable) {
  using Time = ScheduleEdit::Time;
  struct Case {
    Args args;
    ScheduleEdit edit;
  } cases[] = {
      {{"schedule", "set", "monday", "off", "22:30", "on", "07:00"}, ScheduleEdit::Set(1, {22, 30}, Time{7, 0})},
      {{"schedule", "set", "SAT", "off", "0:00"}, ScheduleEdit::Set(6, {0, 0}, std::nullopt)},
      {{"schedule", "set", "Sun", "off", "23:59", "on", "9:05"}, ScheduleEdit::Set(0, {23, 59}, Time{9, 5})},
      {{"schedule", "set", "WednesDay", "off", "12:00"}, ScheduleEdit::Set(3, {12, 0}, std::nullopt)},
      {{"schedule", "clear", "fri"}, ScheduleEdit::Clear(5)},
      {{"schedule", "clear", "thursday"}, ScheduleEdit::Clear(4)},
  };
  for (const Case& c : cases) {
    Arguments::Parsed parsed = Arguments::Parse(c.args);
    // args[2] is the day name, and it identifies each case in the failure message.
    ASSERT_TRUE(parsed.ok) << c.args[2] << ": " << parsed.error;
    EXPECT_EQ(parsed.show, Show::kScheduleEdit);
    EXPECT_EQ(parsed.request, "<poll><schedules/></poll>");
    EXPECT_EQ(parsed.schedule_edit, c.edit) << c.args[2];
  }
}

// "--help" or "-h" wins over every other word in any position, even an unknown command such as
// "bogus". The request stays empty, so nothing would be sent.
TEST(ArgumentsTest, HelpWinsAnywhere) {
  for (const Args& args : {Args{"--help"}, Args{"-h"}, Args{"status", "--help"}, Args{"bogus", "-h"}}) {
    Arguments::Parsed parsed = Arguments::Parse(args);
    EXPECT_TRUE(parsed.ok);
    EXPECT_EQ(parsed.show, Show::kHelp);
    EXPECT_TRUE(parsed.request.empty());
  }
}

// These cases pin down the limits. A day name must be exact, so "mo" and "mondays" fail. A time
// needs an hour below 24 with at most two digits and no sign, then a colon and two minute digits
// below 60. "off" must come first and "on" must be followed by a time. Preserve accepts 3 and 5
// but rejects 0, 6 and -1; keep-run accepts 6 and 8 but rejects 4 and 9. Transfer needs numbers
// with LOW below HIGH. Raw needs one balanced, non-empty document of limited length. --json and
// --keys exclude each other, and a schedule edit takes no --keys.
TEST(ArgumentsTest, RejectsBadUsage) {
  const Args cases[] = {
      {},
      {"frobnicate"},
      {"status", "extra"},
      {"schedule", "--old"},
      {"schedule", "set"},
      {"schedule", "set", "someday", "off", "12:00"},
      {"schedule", "set", "mo", "off", "12:00"},
      {"schedule", "set", "mondays", "off", "12:00"},
      {"schedule", "set", "monday"},
      {"schedule", "set", "monday", "off"},
      {"schedule", "set", "monday", "12:00"},
      {"schedule", "set", "monday", "on", "12:00"},
      {"schedule", "set", "monday", "off", "24:00"},
      {"schedule", "set", "monday", "off", "12:60"},
      {"schedule", "set", "monday", "off", "12"},
      {"schedule", "set", "monday", "off", "12:5"},
      {"schedule", "set", "monday", "off", "012:00"},
      {"schedule", "set", "monday", "off", ":30"},
      {"schedule", "set", "monday", "off", "-1:30"},
      {"schedule", "set", "monday", "off", "+1:30"},
      {"schedule", "set", "monday", "off", "12:00", "on"},
      {"schedule", "set", "monday", "off", "12:00", "on", "24:00"},
      {"schedule", "set", "monday", "off", "12:00", "at", "13:00"},
      {"schedule", "set", "monday", "off", "12:00", "on", "13:00", "extra"},
      {"schedule", "clear"},
      {"schedule", "clear", "someday"},
      {"schedule", "clear", "monday", "off"},
      {"watch", "--count"},
      {"watch", "--count", "0"},
      {"watch", "--count", "x"},
      {"runtime", "forever"},
      {"runtime", "preserve", "0"},
      {"runtime", "preserve", "6"},
      {"runtime", "keep-run", "4"},
      {"runtime", "keep-run", "9"},
      {"runtime", "preserve", "5x"},
      {"runtime", "preserve", "-1"},
      {"runtime", "hibernate", "maybe"},
      {"alarm"},
      {"alarm", "loud"},
      {"alarm", "quiet", "18"},
      {"alarm", "quiet", "24-8"},
      {"alarm", "quiet", "18:30-08:00"},
      {"alarm", "quiet", "-1-8"},
      {"alarm", "quiet", "18-8-9"},
      {"sound", "loud"},
      {"sensitivity", "extreme"},
      {"sensitivity"},
      {"transfer", "170"},
      {"transfer", "280", "170"},
      {"transfer", "170", "1000"},
      {"transfer", "<a/>", "280"},
      {"raw"},
      {"raw", ""},
      {"raw", std::string(4090, 'x')},
      {"raw", "<poll><runtime/>"},
      {"--json", "--keys", "status"},
      {"--keys", "schedule", "clear", "monday"},
  };
  for (const Args& args : cases) {
    Arguments::Parsed parsed = Arguments::Parse(args);
    // Calling back() on an empty vector is undefined behaviour, so the empty command line is
    // labelled "(none)".
    EXPECT_FALSE(parsed.ok) << (args.empty() ? "(none)" : args.back());
    EXPECT_FALSE(parsed.error.empty());
  }
}

// A raw document is parsed before anything is sent. The error then carries the parser's message
// followed by a byte offset, which is why the cases only check the start of the text.
TEST(ArgumentsTest, AMalformedRawDocumentIsRefusedWithTheParsersWords) {
  struct Case {
    const char* document;
    const char* error;
  } cases[] = {
      {"<poll><runtime/>", "raw: the document is not well-formed: Start-end tags mismatch at byte "},
      {"<poll></push>", "raw: the document is not well-formed: Start-end tags mismatch at byte "},
      {"text", "raw: the document is not well-formed: No document element found at byte "},
  };
  for (const Case& c : cases) {
    Arguments::Parsed parsed = Arguments::Parse({"raw", c.document});
    EXPECT_FALSE(parsed.ok) << c.document;
    EXPECT_THAT(parsed.error, ::testing::StartsWith(c.error)) << c.document;
  }
}

// Every setting and action command must carry a non-empty SettingCheck for the read-back. Only
// abort requires a running shutdown.
TEST(ArgumentsTest, EverySettingAndActionIsReadBackAndFormsApplyAnywhere) {
  for (const Args& args : {Args{"selftest"}, Args{"mute"}, Args{"abort"}, Args{"runtime", "preserve", "3"},
                           Args{"runtime", "hibernate", "off"}, Args{"alarm", "on"}, Args{"alarm", "quiet", "18-8"},
                           Args{"sound", "off"}, Args{"sensitivity", "low"}, Args{"transfer", "170", "280"}}) {
    Arguments::Parsed parsed = Arguments::Parse(args);
    ASSERT_TRUE(parsed.ok) << args[0];
    EXPECT_EQ(parsed.show, Show::kPush);
    EXPECT_FALSE(parsed.check.IsEmpty()) << args[0];
    EXPECT_EQ(parsed.needs_running_shutdown, args[0] == "abort");
  }
  // Form flags are accepted both before and after the command.
  EXPECT_EQ(Arguments::Parse({"--json", "status"}).form, Arguments::Form::kJson);
  EXPECT_EQ(Arguments::Parse({"spec", "--keys"}).form, Arguments::Form::kKeys);
  EXPECT_EQ(Arguments::Parse({"status"}).form, Arguments::Form::kText);
  // --version after a command still selects kVersion, just as --help selects kHelp.
  EXPECT_EQ(Arguments::Parse({"status", "--version"}).show, Show::kVersion);
}

}  // namespace
}  // namespace veltrix::kelvo::ctl
