/*
 * Runs SettingCheck::Verify against one fixed notification reply and checks both the verdict and
 * the exact text, for plain, negated, missing and attribute values. It also checks that details
 * only add lines and that malformed replies are reported as unreadable.
 */
#include "tools/kelvoctl/SettingCheck.h"

#include <gtest/gtest.h>

namespace veltrix::kelvo::ctl {
namespace {

const char kNotification[] =
    "<poll><notification><sound>on</sound><alarm type=\"off_some\"><period>yes</period><from>18</from><to>8</to>"
    "</alarm></notification></poll>";

TEST(SettingCheckTest, TakenOnlyWhenEveryValueReadBackIsWhatWasAsked) {
  struct Case {
    std::vector<SettingCheck::Expectation> expected;
    bool taken;
    const char* text;
  } cases[] = {
      {{{"Sound", "notification/sound", "on"}}, true, "Sound: on\nTaken.\n"},
      {{{"Alarm", "notification/alarm@type", "off_some"}, {"From", "notification/alarm/from", "18"}},
       true,
       "Alarm: off_some\nFrom: 18\nTaken.\n"},
      {{{"Alarm", "notification/alarm@type", "on"}}, false, "Alarm: off_some\nNot taken: Alarm is not on.\n"},
      {{{"To", "notification/alarm/to", "9"}, {"Sound", "notification/sound", "off"}},
       false,
       "To: 8\nSound: on\nNot taken: To is not 9, Sound is not off.\n"},
      {{{"Sound", "notification/sound", "!refuse"}}, true, "Sound: on\nTaken.\n"},
      {{{"Sound", "notification/sound", "!on"}}, false, "Sound: on\nNot taken: Sound.\n"},
      // A value the service left out is never taken.
      {{{"Level", "notification/level", "!x"}}, false, "Level: not reported\nNot taken: Level.\n"},
      {{{"Kind", "notification/alarm@kind", ""}}, false, "Kind: not reported\nNot taken: Kind is not .\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Verify never reads the check's own poll text; every case reads the same kNotification reply.
    SettingCheck::Outcome outcome = SettingCheck("<poll><notification/></poll>", c.expected).Verify(kNotification);
    EXPECT_TRUE(outcome.readable);
    EXPECT_EQ(outcome.taken, c.taken);
    EXPECT_EQ(outcome.text, c.text);
  }
}

TEST(SettingCheckTest, DetailsAreShownWithoutDecidingAndAnUnreadableReplyIsSaidSo) {
  // The "Missing" detail has no value in the reply, so it adds no line; details never change
  // taken.
  SettingCheck check("<poll><runtime/></poll>", {{"Hibernate", "runtime/hibernate/enable", "no"}},
                     {{"Action", "runtime/hibernate/action"}, {"Missing", "runtime/none"}});
  SettingCheck::Outcome outcome =
      check.Verify("<poll><runtime><hibernate><enable>no</enable><action>off</action></hibernate></runtime></poll>");
  EXPECT_TRUE(outcome.taken);
  EXPECT_EQ(outcome.text, "Hibernate: no\nAction: off\nTaken.\n");
  // "<poll>" lacks its closing tag and fails to parse, "<push/>" parses but has no poll element,
  // and an empty buffer has no document element, so each one leaves readable false.
  for (const char* reply : {"", "<push/>", "<poll>"}) {
    EXPECT_FALSE(check.Verify(reply).readable) << reply;
  }
  EXPECT_TRUE(SettingCheck().IsEmpty());
}

}  // namespace
}  // namespace veltrix::kelvo::ctl
