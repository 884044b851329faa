/*
 * Table-driven tests of Quirks::Derive and Quirks::Trim. Each case gives the three device strings
 * and the five expected flags, every flag is checked for every case, and SCOPED_TRACE names the
 * input of a failing case.
 */
#include "ups/hidups/Quirks.h"

#include <gtest/gtest.h>

namespace veltrix::ups::base::hidups {
namespace {

TEST(QuirksTest, DerivesEachQuirkFromModelSerialAndFirmware) {
  struct Case {
    const char* model;
    const char* serial;
    const char* firmware;
    // Expected flags in the order of the Quirks fields: runtime_by_comparison,
    // short_transfer_list, early_production, minimum_delay, ignore_test_twin.
    bool runtime, short_list, early, minimum_delay, test_twin;
  } cases[] = {
      {"Ambervale Virtual UPS 1500", "AV15-000123", "2013-05-01", false, false, false, false, false},
      {"Ambervale Virtual UPS 1500", "AVR-RT-0001", "", true, false, false, false, false},
      {"Ambervale Virtual UPS 600", "AVR-RT-0001", "", false, true, false, false, false},
      {"Ambervale Virtual UPS 1000", "4.2", "", false, true, false, false, false},
      {"Ambervale Virtual UPS 1000", "4.3", "", false, false, false, false, false},
      {"Ambervale Virtual UPS 1000", "0", "", false, false, false, false, false},
      {"Some Other UPS", "3", "", false, false, false, false, false},
      {"Some Other UPS", "x", "2012-03-31", false, false, true, false, false},
      {"Some Other UPS", "x", "20120401", false, false, false, false, false},
      {"Some Other UPS", "x", "2011/07/09 build 3", false, false, true, false, false},
      {"Some Other UPS", "x", "v1.2", false, false, false, false, false},
      {"Some Other UPS", "AVR-MD-0001", "", false, false, false, true, false},
      {"Ambervale Virtual UPS 1000", "AVR-TQ-0003", "", false, false, false, false, true},
      {"Ambervale Virtual UPS 2000R", "AVR-TQ-0003", "", false, false, false, false, false},
      {"Ambervale Virtual UPS 2000R", "AVR-TQ-0005", "", false, false, false, false, true},
  };
  // The cases sit on the boundaries: serial "4.2" (4200, inside) against "4.3" and "0" (outside),
  // firmware one day before the cutoff against the cutoff itself, and a test-twin serial on a
  // model list that does not take it.
  for (const Case& c : cases) {
    const Quirks q = Quirks::Derive(c.model, c.serial, c.firmware);
    // Set before the checks so that each failing EXPECT reports the strings of its case.
    SCOPED_TRACE(std::string(c.model) + " / " + c.serial + " / " + c.firmware);
    EXPECT_EQ(q.runtime_by_comparison, c.runtime);
    EXPECT_EQ(q.short_transfer_list, c.short_list);
    EXPECT_EQ(q.early_production, c.early);
    EXPECT_EQ(q.minimum_delay, c.minimum_delay);
    EXPECT_EQ(q.ignore_test_twin, c.test_twin);
  }
}

TEST(QuirksTest, TrimRemovesBlanksAtBothEndsOnly) {
  // The double blank inside stays; the trailing tab, carriage return and newline go.
  EXPECT_EQ(Quirks::Trim("  Ambervale  UPS \t\r\n"), "Ambervale  UPS");
  // All-blank and empty input both give an empty string.
  EXPECT_EQ(Quirks::Trim("   "), "");
  EXPECT_EQ(Quirks::Trim(""), "");
}

}  // namespace
}  // namespace veltrix::ups::base::hidups
