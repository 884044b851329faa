/*
 * Tests Product's load and save rules against a scratch TestFolder. They check that a missing file
 * leaves the constructed fields, and that Save writes exactly the saved elements in table order
 * with XML escaping. They check that every saved field round-trips while the unsaved ones survive
 * a Load, and that Load follows each word and number rule on hand-written files. They also check
 * that out-of-range level and schedule values are written as defaults, and how ScheduleSupportOf
 * maps the three capabilities. Describe prints one line per field, so a mismatch shows which field
 * differs.
 */
#include "settings/Product.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>

#include "settings/testing/TestFolder.h"

namespace veltrix::kelvo::daemon {
namespace {

constexpr std::int64_t kStart = 1710545400;

// Every field, one per line, so that a failure names the field.
std::string Describe(const Product& p) {
  std::ostringstream out;
  out << "model=[" << p.model << "]\nserial_number=[" << p.serial_number << "]\nfirmware=[" << p.firmware
      << "]\nusb_firmware=[" << p.usb_firmware << "]\nlcd_firmware=[" << p.lcd_firmware << "]\nwatt=" << p.watt
      << "\nrating_voltage=" << p.rating_voltage << "\nlow_voltage=" << p.low_voltage
      << "\nhigh_voltage=" << p.high_voltage << "\nlevel=" << p.level << "\nschedule_support=" << p.schedule_support
      << "\nboost_support=" << p.boost_support << "\nbuck_support=" << p.buck_support
      << "\nload_support=" << p.load_support << "\noverload_support=" << p.overload_support
      << "\ninput_freq_fail_support=" << p.input_freq_fail_support
      << "\nvoltage_sensitivity_support=" << p.voltage_sensitivity_support
      << "\ntransfer_volt_adjust_support=" << p.transfer_volt_adjust_support << "\nfeature_mark=" << p.feature_mark
      << "\ntransfer_mode=" << p.transfer_mode << "\nlow_battery_test_support=" << p.low_battery_test_support
      << "\nresume_mode=" << p.resume_mode << "\ncached_sensitivity=" << p.cached_sensitivity << "\n";
  return out.str();
}

// A UPS that differs from the defaults in every saved field.
Product Described() {
  Product p(kStart);
  // The ampersand and angle brackets check that Save escapes text, as the expected file in
  // SavedFileHasExactlyTheElementsInOrder shows.
  p.model = "Ambervale 1500 & <Rack>";
  p.serial_number = "SN 0042";
  p.firmware = "1.07";
  p.usb_firmware = "u2";
  p.lcd_firmware = "d3";
  p.watt = 900;
  p.rating_voltage = 230;
  p.low_voltage = 170;
  p.high_voltage = 280;
  p.level = Product::kAdvanced;
  p.schedule_support = Product::kScheduleLongOffLongOn;
  p.boost_support = p.buck_support = p.load_support = p.overload_support = true;
  p.input_freq_fail_support = p.voltage_sensitivity_support = p.transfer_volt_adjust_support = true;
  // A mark wider than 32 bits, to check the 64-bit write; the expected file holds it in decimal.
  p.feature_mark = 0x123456789AB;
  return p;
}

// gtest builds a new fixture, and so a new TestFolder, for each test.
class ProductTest : public ::testing::Test {
 protected:
  TestFolder folder_;
};

TEST_F(ProductTest, DefaultsAndAMissingFile) {
  Product product(kStart);
  // No product.xml has been written yet, so Load fails and must leave every field as constructed.
  EXPECT_FALSE(product.Load(folder_.Path()));
  Product expected;
  // Only the mark differs from a default-constructed Product, because of the constructor argument.
  expected.feature_mark = kStart;
  EXPECT_EQ(Describe(product), Describe(expected));
  EXPECT_EQ(product.level, Product::kBasic);
  EXPECT_EQ(product.schedule_support, Product::kScheduleNone);
  EXPECT_EQ(product.cached_sensitivity, 1);
  EXPECT_EQ(Product().feature_mark, 0);
}

TEST_F(ProductTest, SavedFileHasExactlyTheElementsInOrder) {
  ASSERT_TRUE(Described().Save(folder_.Path()));
  // The whole text is compared, so an added, dropped or reordered element, or a change in escaping
  // or flag words, fails here.
  EXPECT_EQ(folder_.Read(Product::kFileName),
            "<product><model>Ambervale 1500 &amp; &lt;Rack&gt;</model><serial_number>SN 0042</serial_number>"
            "<firmware>1.07</firmware><usb_firmware>u2</usb_firmware><lcd_firmware>d3</lcd_firmware>"
            "<watt>900</watt><rating_voltage>230</rating_voltage><low_voltage>170</low_voltage>"
            "<high_voltage>280</high_voltage><level>advanced</level><schedule_support>long_off_long_on"
            "</schedule_support><boost_support>yes</boost_support><buck_support>yes</buck_support>"
            "<load_support>yes</load_support><overload_support>yes</overload_support>"
            "<input_freq_fail_support>yes</input_freq_fail_support>"
            "<voltage_sensitivity_support>yes</voltage_sensitivity_support>"
            "<transfer_volt_adjust_support>yes</transfer_volt_adjust_support>"
            "<feature_mark>1250999896491</feature_mark></product>");
}

TEST_F(ProductTest, WhatIsSavedLoadsBackAndTheUnsavedFieldsStay) {
  struct Case {
    const char* name;
    Product saved;
  };
  // Three cases: all defaults, every field set, and edge values. The edge values are blanks around
  // the model, the lowest level and schedule words, and a feature mark of 0, which Load keeps
  // since only negative marks are undone.
  Product defaults(kStart);
  Product spaced = Described();
  spaced.model = "  padded model  ";
  spaced.level = Product::kSimple;
  spaced.schedule_support = Product::kScheduleOff;
  spaced.feature_mark = 0;
  const Case kCases[] = {{"defaults", defaults}, {"every field set", Described()}, {"edge values", spaced}};
  for (const auto& test_case : kCases) {
    SCOPED_TRACE(test_case.name);
    ASSERT_TRUE(test_case.saved.Save(folder_.Path()));
    // A mark of 7 and the unsaved fields set before loading show that Load overwrites the saved
    // fields and leaves the others alone. In the defaults case, the saved kStart must replace the
    // 7.
    Product loaded(7);
    loaded.transfer_mode = loaded.low_battery_test_support = loaded.resume_mode = true;
    loaded.cached_sensitivity = 2;
    ASSERT_TRUE(loaded.Load(folder_.Path()));
    Product expected = test_case.saved;
    expected.transfer_mode = expected.low_battery_test_support = expected.resume_mode = true;
    expected.cached_sensitivity = 2;
    EXPECT_EQ(Describe(loaded), Describe(expected));
  }
}

TEST_F(ProductTest, LoadFollowsTheWordAndNumberRules) {
  struct Case {
    const char* name;
    const char* xml;
    // Applied to the defaults before loading, and to give what is expected.
    std::function<void(Product&)> before;
    std::function<void(Product&)> expect;
  };
  auto nothing = [](Product&) {};
  auto all_flags = [](Product& p) {
    p.boost_support = p.buck_support = p.load_support = p.overload_support = true;
    p.input_freq_fail_support = p.voltage_sensitivity_support = p.transfer_volt_adjust_support = true;
  };
  // Each case writes one file. `expect` lists only what should change from the state `before`
  // left, so an expectation of nothing means the file changed no field.
  const Case kCases[] = {
      {"advanced is kept", "<product><level>advanced</level></product>", nothing,
       [](Product& p) { p.level = Product::kAdvanced; }},
      {"simple", "<product><level>simple</level></product>", nothing, [](Product& p) { p.level = Product::kSimple; }},
      {"an unknown level word leaves the level", "<product><level>expert</level></product>",
       [](Product& p) { p.level = Product::kAdvanced; }, [](Product& p) { p.level = Product::kAdvanced; }},
      {"an unknown schedule word gives none", "<product><schedule_support>weekly</schedule_support></product>",
       [](Product& p) { p.schedule_support = Product::kScheduleLongOffOn; },
       [](Product& p) { p.schedule_support = Product::kScheduleNone; }},
      {"an empty schedule word gives none", "<product><schedule_support/></product>",
       [](Product& p) { p.schedule_support = Product::kScheduleOff; },
       [](Product& p) { p.schedule_support = Product::kScheduleNone; }},
      {"off_on", "<product><schedule_support>off_on</schedule_support></product>", nothing,
       [](Product& p) { p.schedule_support = Product::kScheduleOffOn; }},
      {"long_off_on", "<product><schedule_support>long_off_on</schedule_support></product>", nothing,
       [](Product& p) { p.schedule_support = Product::kScheduleLongOffOn; }},
      {"long_off", "<product><schedule_support>long_off</schedule_support></product>", nothing,
       [](Product& p) { p.schedule_support = Product::kScheduleLongOff; }},
      {"a flag is true only on yes",
       "<product><boost_support>yes</boost_support><buck_support>no</buck_support><load_support>Yes</load_support>"
       "<overload_support>true</overload_support><input_freq_fail_support/>"
       "<voltage_sensitivity_support>1</voltage_sensitivity_support></product>",
       all_flags,
       [](Product& p) {
         // Only the exact lowercase yes sets a flag; no, Yes, true, 1 and an empty element all
         // clear it.
         p.boost_support = true;
         p.buck_support = p.load_support = p.overload_support = false;
         p.input_freq_fail_support = p.voltage_sensitivity_support = false;
         p.transfer_volt_adjust_support = true;  // absent: unchanged
       }},
      {"numbers by stream extraction, failures leave the field",
       "<product><watt>1500W</watt><rating_voltage>high</rating_voltage><low_voltage></low_voltage>"
       "<high_voltage>245V</high_voltage><feature_mark>4294967296</feature_mark></product>",
       [](Product& p) { p.rating_voltage = p.low_voltage = 120; },
       [](Product& p) {
         // As this case expects, a leading number is taken and the rest ignored, so 1500W gives
         // 1500 and 245V gives 245. The texts high and empty leave the 120 from before, and
         // 4294967296 is kept because the mark is 64-bit.
         p.watt = 1500;
         p.high_voltage = 245;
         p.feature_mark = 4294967296;
       }},
      {"numbers no UPS has leave the field",
       "<product><watt>-1</watt><rating_voltage>2147483647</rating_voltage><low_voltage>-2147483648</low_voltage>"
       "<high_voltage>1001</high_voltage><feature_mark>-5</feature_mark></product>",
       [](Product& p) { p.watt = 900; p.rating_voltage = 230; p.low_voltage = 170; p.high_voltage = 280; },
       nothing},
      {"the largest ratings are kept",
       "<product><watt>1000000</watt><rating_voltage>0</rating_voltage><high_voltage>1000</high_voltage></product>",
       nothing,
       [](Product& p) {
         // Bounds are inclusive, so both maxima stay. In the case before, -1, 2147483647,
         // -2147483648, 1001 and a mark of -5 each fell back to their earlier values.
         p.watt = 1000000;
         p.high_voltage = 1000;
       }},
      {"a feature mark that does not parse stays", "<product><feature_mark>now</feature_mark></product>", nothing,
       nothing},
      {"strings are taken as they stand", "<product><model>  A  </model><serial_number/></product>",
       [](Product& p) { p.serial_number = "old"; },
       [](Product& p) {
         // Strings are stored without trimming, and an empty element gives an empty string rather
         // than leaving the old value.
         p.model = "  A  ";
         p.serial_number = "";
       }},
      {"another root is ignored", "<products><level>simple</level></products>", nothing, nothing},
  };
  // The same `before` is applied to both the loaded and the expected Product, so each case
  // compares only the effect of its file.
  for (const auto& test_case : kCases) {
    SCOPED_TRACE(test_case.name);
    folder_.Write(Product::kFileName, test_case.xml);
    Product loaded(kStart);
    test_case.before(loaded);
    EXPECT_TRUE(loaded.Load(folder_.Path()));
    Product expected(kStart);
    test_case.before(expected);
    test_case.expect(expected);
    EXPECT_EQ(Describe(loaded), Describe(expected));
  }
}

// Values outside the word tables must not index past them; Save writes the basic and none words
// instead.
TEST_F(ProductTest, OutOfRangeLevelAndScheduleAreWrittenAsTheDefaults) {
  Product product;
  product.level = 9;
  product.schedule_support = -1;
  ASSERT_TRUE(product.Save(folder_.Path()));
  std::string text = folder_.Read(Product::kFileName);
  EXPECT_NE(text.find("<level>basic</level><schedule_support>none</schedule_support>"), std::string::npos) << text;
}

// All eight combinations. long_on without long_off is ignored, and no combination gives
// kScheduleNone.
TEST(ProductScheduleSupport, FollowsTheCommandsTheUpsHas) {
  struct Case {
    bool long_off, timed_on, long_on;
    int expected;
  };
  const Case kCases[] = {
      {false, false, false, Product::kScheduleOff},         {false, false, true, Product::kScheduleOff},
      {false, true, false, Product::kScheduleOffOn},        {false, true, true, Product::kScheduleOffOn},
      {true, false, false, Product::kScheduleLongOff},      {true, true, false, Product::kScheduleLongOffOn},
      {true, false, true, Product::kScheduleLongOffLongOn}, {true, true, true, Product::kScheduleLongOffLongOn},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(Product::ScheduleSupportOf(c.long_off, c.timed_on, c.long_on), c.expected)
        << "long_off=" << c.long_off << " timed_on=" << c.timed_on << " long_on=" << c.long_on;
  }
}

}  // namespace
}  // namespace veltrix::kelvo::daemon
