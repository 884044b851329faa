/*
 * Checks path lookup in poll replies: a present but empty element, a missing attribute or element,
 * a non-poll root, and truncated or empty text. Also checks that the child helpers tell an absent
 * child from an empty one and map words to their sets.
 */
#include "protocol/ReplyReader.h"

#include <gtest/gtest.h>

namespace veltrix::kelvo::protocol {
namespace {

TEST(ReplyReaderTest, FindsValuesByPathAndTellsWhatIsMissing) {
  const std::string reply =
      "<poll><shutdown><state>warn</state></shutdown><notification><alarm type=\"off_some\"/></notification>"
      "<current_status><comm_lost></comm_lost></current_status></poll>";
  struct Case {
    std::string text;
    std::string path;
    bool found;
    std::string value;
  };
  // "<poll>" is unclosed, so load_buffer fails and Find returns before looking at any element.
  const Case cases[] = {
      {reply, "shutdown/state", true, "warn"},
      {reply, "notification/alarm@type", true, "off_some"},
      {reply, "current_status/comm_lost", true, ""},  // present but empty
      {reply, "notification/alarm@period", false, ""},
      {reply, "shutdown/delay", false, ""},
      {"<push/>", "shutdown/state", false, ""},
      {"<poll>", "shutdown/state", false, ""},
      {"", "shutdown/state", false, ""},
  };
  for (const Case& c : cases) {
    // Starting with the opposite of the expected flag catches a Find that leaves it untouched.
    bool found = !c.found;
    EXPECT_EQ(ReplyReader::Find(c.text, c.path, &found), c.value) << c.text << " " << c.path;
    EXPECT_EQ(found, c.found) << c.text << " " << c.path;
  }
}

TEST(ReplyReaderTest, ReadsChildrenAndTheirWords) {
  pugi::xml_document document;
  ASSERT_TRUE(document.load_string(
      "<current_status><voltage_condition>input_freq_fail</voltage_condition><power_supplied>mains</power_supplied>"
      "<comm_lost/></current_status>"));
  pugi::xml_node status = document.child(element::kCurrentStatus);
  bool present = false;
  // An empty element and a missing one both read as ""; only the present flag tells them apart.
  EXPECT_EQ(ReplyReader::ChildText(status, element::kCommLost, &present), "");
  EXPECT_TRUE(present);
  EXPECT_EQ(ReplyReader::ChildText(status, element::kOverLoad, &present), "");
  EXPECT_FALSE(present);
  EXPECT_EQ(ReplyReader::Child<VoltageCondition>(status, element::kVoltageCondition),
            VoltageCondition::kInputFrequencyFail);
  // A word outside the set and a missing element read as nothing.
  EXPECT_EQ(ReplyReader::Child<PowerSupplied>(status, element::kPowerSupplied), std::nullopt);
  // No such element exists here, so Parse gets the empty text of a null node and yields nullopt.
  EXPECT_EQ(ReplyReader::Child<BatterySituation>(status, element::kBatterySituation), std::nullopt);
}

}  // namespace
}  // namespace veltrix::kelvo::protocol
