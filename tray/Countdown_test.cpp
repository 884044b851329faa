/*
 * Checks the number of steps, the text for each method and reason, and the title and labels of the
 * countdown, as a default LanguageTranslator renders them.
 */
#include "tray/Countdown.h"

#include <gtest/gtest.h>

#include "tray/LanguageTranslator.h"

namespace veltrix::kelvo::tray {
namespace {

TEST(CountdownTest, ATenSecondCountdownEndsAfter21Steps) {
  LanguageTranslator translator;
  // The Alert fields in order are reason, method, delay and detailed.
  Countdown countdown(Alert{1, Alert::kOff, 10, true}, translator);
  EXPECT_EQ(countdown.GetMaximum(), 21);
  // Starting at 1 counts the final Step that returns false, so steps ends equal to the maximum: 21
  // for a 10-second delay.
  int steps = 1;
  while (countdown.Step()) ++steps;
  EXPECT_EQ(steps, 21);
  EXPECT_EQ(countdown.GetPosition(), 21);
  EXPECT_EQ(countdown.GetSecondsLeft(), 0);
}

TEST(CountdownTest, TheTextNamesTheReasonTheMethodAndTheSecondsLeft) {
  LanguageTranslator translator;
  // Each case applies its steps before reading the text: a 300-second delay after 4 steps shows
  // 300 - 2 = 298.
  struct Case {
    Alert alert;
    int steps;
    std::string text;
  } cases[] = {
      {{1, Alert::kShutdown, 10, true}, 0,
       "According Runtime setting. Your computer will be shutdown in 10 seconds!\n\nClick OK to acknowledge this "
       "message.\nClick Cancel to abort this shutdown processing."},
      {{2, Alert::kOff, 10, true}, 3,
       "According Runtime setting. Your computer will be shutdown and turned off in 9 seconds!\n\nClick OK to "
       "acknowledge this message.\nClick Cancel to abort this shutdown processing."},
      {{3, Alert::kHibernate, 300, true}, 4,
       "Unable to communicate with UPS when power problem occur. Your computer will enter hibernate in 298 "
       "seconds!\n\nClick OK to acknowledge this message.\nClick Cancel to abort this shutdown processing."},
      {{4, Alert::kOff, 30, true}, 0,
       "According Schedule setting. Your computer will be shutdown and turned off in 30 seconds!\n\nClick OK to "
       "acknowledge this message.\nClick Cancel to abort this shutdown processing."},
      {{0, Alert::kOff, 5, true}, 1,
       "Your computer will be shutdown and turned off in 5 seconds!\n\nClick OK to acknowledge this "
       "message.\nClick Cancel to abort this shutdown processing."},
      {{1, Alert::kShutdown, 10, false}, 2, "Your computer will be shutdown in 9 seconds!"},
  };
  for (const Case& c : cases) {
    Countdown countdown(c.alert, translator);
    // Odd step counts round down: 3 steps from 10 still show 9 seconds, and 1 step from 5 still
    // shows 5.
    for (int i = 0; i < c.steps; ++i) countdown.Step();
    EXPECT_EQ(countdown.GetText(), c.text);
  }
}

TEST(CountdownTest, TitleAndButtons) {
  LanguageTranslator translator;
  Countdown countdown(Alert{}, translator);
  EXPECT_EQ(countdown.GetTitle(), "Warning - Ambervale Personal Edition");
  EXPECT_EQ(countdown.GetOkLabel(), "OK");
  EXPECT_EQ(countdown.GetCancelLabel(), "Cancel");
  // A zero delay still shows for one step.
  EXPECT_EQ(countdown.GetMaximum(), 1);
  // With delay 0 the maximum is 1, so the first Step fills the bar and returns false.
  EXPECT_FALSE(countdown.Step());
}

}  // namespace
}  // namespace veltrix::kelvo::tray
