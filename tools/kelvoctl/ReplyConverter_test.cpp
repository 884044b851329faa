/*
 * Checks both converters against one sample reply. The sample covers nested sections, a repeated
 * name, an attribute, an empty element, a leading-zero serial, a negative number and characters
 * that need escaping. It also covers the empty-poll case and text that is not a poll.
 */
#include "tools/kelvoctl/ReplyConverter.h"

#include <gtest/gtest.h>

namespace veltrix::kelvo::ctl {
namespace {

// Repeated names, an attribute, a marker element, a serial number of zeros
// and a text that needs escaping.
const char kReply[] =
    "<poll><current_status><comm_lost>no</comm_lost><battery_capacity>87</battery_capacity>"
    "<input_voltage>-5</input_voltage></current_status>"
    "<specification><battery_backup><serial_number>000000000000</serial_number><product>A \"B\"\\C</product>"
    "<range><lo_voltage_adjust><item>160</item><item>170</item></lo_voltage_adjust></range>"
    "<feature><sense><power_lost/></sense></feature></battery_backup></specification>"
    "<notification><alarm type=\"on\"><period>no</period></alarm></notification></poll>";

// The alarm's attribute line comes before its period child. The empty power_lost gives a key with
// nothing after ": ", and the product text is copied without escaping.
TEST(ReplyConverterTest, KeysAreDottedPathsWithPositionsForRepeatedNames) {
  EXPECT_EQ(*ReplyConverter::Keys(kReply),
            "current_status.comm_lost: no\n"
            "current_status.battery_capacity: 87\n"
            "current_status.input_voltage: -5\n"
            "specification.battery_backup.serial_number: 000000000000\n"
            "specification.battery_backup.product: A \"B\"\\C\n"
            "specification.battery_backup.range.lo_voltage_adjust.item.0: 160\n"
            "specification.battery_backup.range.lo_voltage_adjust.item.1: 170\n"
            "specification.battery_backup.feature.sense.power_lost: \n"
            "notification.alarm.type: on\n"
            "notification.alarm.period: no\n");
}

// The serial stays quoted because of its leading zeros, while 87 and -5 become numbers. The two
// item elements collapse into one array, and the product's quotes and backslash are escaped.
TEST(ReplyConverterTest, JsonHasArraysNumbersAndEscapedStrings) {
  EXPECT_EQ(*ReplyConverter::Json(kReply),
            "{\"current_status\":{\"comm_lost\":\"no\",\"battery_capacity\":87,\"input_voltage\":-5},"
            "\"specification\":{\"battery_backup\":{\"serial_number\":\"000000000000\",\"product\":\"A \\\"B\\\"\\\\C\","
            "\"range\":{\"lo_voltage_adjust\":{\"item\":[160,170]}},\"feature\":{\"sense\":{\"power_lost\":\"\"}}}},"
            "\"notification\":{\"alarm\":{\"type\":\"on\",\"period\":\"no\"}}}\n");
}

TEST(ReplyConverterTest, AnEmptyPollAndWhatIsNotAPoll) {
  // An empty poll is a valid reply: it gives empty text and "{}", not nullopt.
  EXPECT_EQ(*ReplyConverter::Keys("<poll/>"), "");
  EXPECT_EQ(*ReplyConverter::Json("<poll/>"), "{}\n");
  // Empty text, a different root element and an unclosed poll must all give nullopt from both
  // methods.
  for (const char* reply : {"", "<push/>", "<poll>"}) {
    EXPECT_FALSE(ReplyConverter::Keys(reply)) << reply;
    EXPECT_FALSE(ReplyConverter::Json(reply)) << reply;
  }
}

}  // namespace
}  // namespace veltrix::kelvo::ctl
