/*
 * Tests Scenario parsing and ordering, errors named by line, and that the shipped outage script
 * parses and every one of its commands runs on a fresh model.
 */
#include "upssim/Scenario.h"

#include <gtest/gtest.h>

#include "system/posix/Syscall.h"
#include "upssim/CommandInterpreter.h"

namespace veltrix::upssim {
namespace {

TEST(ScenarioTest, StepsRunInTimeOrderThenFileOrder) {
  std::string error;
  // Covers a comment line, a blank line, leading and trailing blanks, a fractional time and a
  // "\r\n" ending.
  auto s = Scenario::Parse("# outage\n\n5 ac off\n  0.5 load 60  \n5 voltage 0\n1 status\r\n", &error);
  ASSERT_TRUE(s) << error;
  ASSERT_EQ(s->steps().size(), 4u);
  EXPECT_EQ(s->NextTime(), 500);
  EXPECT_FALSE(s->TakeDue(499));
  EXPECT_EQ(s->TakeDue(500)->command, "load 60");
  // The 1 s step comes before both 5 s steps, and those two keep their file order.
  EXPECT_EQ(s->TakeDue(10000)->command, "status");
  EXPECT_EQ(s->TakeDue(10000)->command, "ac off");
  auto last = s->TakeDue(10000);
  EXPECT_EQ(last->command, "voltage 0");
  EXPECT_EQ(last->line, 5);
  EXPECT_FALSE(s->NextTime());
}

TEST(ScenarioTest, MalformedLinesAreNamed) {
  for (const char* text : {"ac off\n", "5\n", "-1 ac off\n", "1e9 ac off\n", "nan ac off\n", "5s ac off\n"}) {
    SCOPED_TRACE(text);
    std::string error;
    EXPECT_FALSE(Scenario::Parse(std::string("1 load 10\n") + text, &error));
    EXPECT_EQ(error.rfind("line 2:", 0), 0u) << error;
  }
}

TEST(ScenarioTest, ShippedOutageScenarioIsValid) {
  // The script is read from the folder that UPSSIM_SCENARIOS names.
  auto text = system::posix::sys::ReadFile(std::string(UPSSIM_SCENARIOS) + "/outage.txt");
  ASSERT_TRUE(text.ok());
  std::string error;
  auto s = Scenario::Parse(text.value, &error);
  ASSERT_TRUE(s) << error;
  UpsModel model;
  CommandInterpreter commands(&model, nullptr);
  bool saw_power_fail = false;
  for (const auto& step : s->steps()) {
    EXPECT_TRUE(commands.Execute(step.command).ok) << step.command;
    // The script must include an "ac off" at exactly 5 seconds.
    saw_power_fail = saw_power_fail || (step.at_ms == 5000 && step.command == "ac off");
  }
  EXPECT_TRUE(saw_power_fail);
}

}  // namespace
}  // namespace veltrix::upssim
