#include "assist/Options.h"

#include <gtest/gtest.h>

namespace veltrix::kelvo::assist {
namespace {

struct Case {
  const char* line;
  ActionSet expected;
};

class OptionsTest : public ::testing::TestWithParam<Case> {};

TEST_P(OptionsTest, CommandLineNamesTheseActions) {
  EXPECT_EQ(Options::ParseLine(GetParam().line), GetParam().expected) << GetParam().line;
}

INSTANTIATE_TEST_SUITE_P(
    Grammar, OptionsTest,
    ::testing::Values(
        Case{"", 0},
        Case{"-install", 0},
        Case{"-install driver service", Bit(Action::kInstallDriver) | Bit(Action::kInstallService)},
        Case{"-uninstall service driver", Bit(Action::kUninstallDriver) | Bit(Action::kUninstallService)},
        // Upper case is not recognised.
        Case{"-start Service", 0},
        Case{"-Start service", 0},
        Case{"-start help gadget client",
             Bit(Action::kShowHelp) | Bit(Action::kStartGadget) | Bit(Action::kStartClient)},
        Case{"-stop service tray client gadget", Bit(Action::kStopService) | Bit(Action::kStopTray) |
                                                     Bit(Action::kStopClient) | Bit(Action::kStopGadget)},
        // Words before the first option are ignored.
        Case{"service -start tray", Bit(Action::kStartTray)},
        // A lone "-" ends the option: "service" after it belongs to none.
        Case{"-start tray - service", Bit(Action::kStartTray)},
        // An option may come back; its words add up.
        Case{"-start tray -stop client -start client", Bit(Action::kStartTray) | Bit(Action::kStopClient) |
                                                            Bit(Action::kStartClient)},
        Case{"-fix all", Bit(Action::kFixRegistration)},
        Case{"-fix reg_msxml3 all", Bit(Action::kFixRegistration)},
        Case{"-enable hibernate -disable hibernate",
             Bit(Action::kEnableHibernate) | Bit(Action::kDisableHibernate)},
        // Unknown options and words are passed over.
        Case{"-remove service -start printer service", Bit(Action::kStartService)},
        Case{"-install help", 0},
        // Quotes group blanks into one word: "start service" is no option.
        Case{"\"-start service\" tray", 0},
        Case{"-start \"tray\"", Bit(Action::kStartTray)}));

}  // namespace
}  // namespace veltrix::kelvo::assist
