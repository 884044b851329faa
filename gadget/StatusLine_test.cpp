/*
 * Checks that each kind of service reply yields the expected plain line and JSON object through
 * StatusLine::From, Text and Json. The table reaches all seven states: mains, battery and no
 * output with numbers, a lost link, an empty poll, the not-ready document, and both an empty reply
 * and a truncated document for unknown. A last case has numbers that are not plain.
 */
#include "gadget/StatusLine.h"

#include <gtest/gtest.h>

namespace veltrix::gadget {
namespace {

// Wraps the children in the poll and current_status elements that From looks for.
std::string Status(const std::string& children) { return "<poll><current_status>" + children + "</current_status></poll>"; }

TEST(StatusLine, EachReplyGivesItsLine) {
  struct Case {
    std::string reply, text, json;
  };
  // The runtimes show the rounding: 2700 s gives (2700 + 30) / 60 = 45 min and 2470 s gives 41. An
  // empty remain_runtime gives -1, which drops the minutes from the no output line.
  const Case cases[] = {
      {Status("<comm_lost>no</comm_lost><power_supplied>utility</power_supplied><battery_capacity>100</battery_capacity>"
              "<remain_runtime>2700</remain_runtime>"),
       "UPS mains 100% 45 min",
       R"({"text":"UPS mains 100% 45 min","tooltip":"The UPS runs on mains power","class":"mains","percentage":100})"},
      {Status("<comm_lost>no</comm_lost><power_supplied>battery</power_supplied><battery_capacity>87</battery_capacity>"
              "<remain_runtime>2470</remain_runtime>"),
       "UPS battery 87% 41 min",
       R"({"text":"UPS battery 87% 41 min","tooltip":"Power outage: the UPS runs on its battery","class":"battery","percentage":87})"},
      {Status("<comm_lost>no</comm_lost><power_supplied>none</power_supplied><battery_capacity>3</battery_capacity>"
              "<remain_runtime></remain_runtime>"),
       "UPS no output 3%",
       R"({"text":"UPS no output 3%","tooltip":"The UPS supplies no power","class":"no-output","percentage":3})"},
      {Status("<comm_lost>yes</comm_lost>"), "UPS lost",
       R"({"text":"UPS lost","tooltip":"Communication with the UPS is lost","class":"lost"})"},
      {"<poll/>", "UPS connecting",
       R"({"text":"UPS connecting","tooltip":"The service is looking for the UPS","class":"connecting"})"},
      {"<poll><service_not_ready>yes</service_not_ready></poll>", "UPS no service",
       R"({"text":"UPS no service","tooltip":"The UPS service is not running","class":"no-service"})"},
      {"", "UPS unknown", R"({"text":"UPS unknown","tooltip":"No answer from the UPS service","class":"unknown"})"},
      {"<poll><current_status><power_supplied>battery", "UPS unknown",
       R"({"text":"UPS unknown","tooltip":"No answer from the UPS service","class":"unknown"})"},
      // A value that is not a plain number is left out, not shown as 0.
      {Status("<comm_lost>no</comm_lost><power_supplied>utility</power_supplied><battery_capacity>x</battery_capacity>"
              "<remain_runtime>-5</remain_runtime>"),
       "UPS mains", R"({"text":"UPS mains","tooltip":"The UPS runs on mains power","class":"mains"})"},
  };
  // Each failure is tagged with its reply, so that the failing case can be told apart.
  for (const Case& c : cases) {
    const StatusLine line = StatusLine::From(c.reply);
    EXPECT_EQ(line.Text(), c.text) << c.reply;
    EXPECT_EQ(line.Json(), c.json) << c.reply;
  }
}

}  // namespace
}  // namespace veltrix::gadget
