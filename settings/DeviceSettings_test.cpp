/*
 * Tests DeviceSettings::Load against device.xml files written into a fresh temporary folder for
 * each test. The fixture creates and removes the folder. Each test writes a file, loads it into a
 * new DeviceSettings and compares the fields with expected values. Tables of cases cover parsing,
 * defaults, duplicates, rejected entries and out-of-range numbers.
 */
#include "settings/DeviceSettings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "system/posix/Syscall.h"

namespace veltrix::kelvo::daemon {
namespace {

class DeviceSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test name and the process ID make the folder unique, so tests running at once in
    // separate processes do not share a file.
    folder_ = std::filesystem::temp_directory_path() /
              ("device-settings-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
               std::to_string(system::posix::sys::GetProcessId()));
    // Clears anything a previous run with the same name and ID may have left behind.
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  // The stream truncates the file, so each call replaces the previous content; the temporary
  // stream closes at the end of the statement, before Load reads the file.
  void WriteFile(const std::string& text) { std::ofstream(folder_ / "device.xml") << text; }
  // The trailing "/" makes Load treat the argument as a folder and look for device.xml inside it.
  std::string Folder() const { return folder_.string() + "/"; }

  std::filesystem::path folder_;
};

// One device.xml text and the four values Load must produce from it.
struct DeviceCase {
  const char* xml;
  int polling_rate;
  int retry_rate;
  int broken_sensitive;
  const char* allowed_port;
};

// In order, the cases check: defaults for an empty root; every field set; only the first word of
// allowed_port; surrounding blanks dropped; a later empty allowed_port clearing an earlier one;
// unparsable numbers keeping their defaults while "2x" gives 2; a later duplicate winning; and a
// root other than "device" changing nothing.
const DeviceCase kDeviceCases[] = {
    {"<device/>", 1000, 1000, 1, ""},
    {"<device><polling_rate>2000</polling_rate><retry_rate>5000</retry_rate>"
     "<broken_sensitive>3</broken_sensitive><allowed_port>ttyUSB0</allowed_port></device>",
     2000, 5000, 3, "ttyUSB0"},
    // Only the first word counts: the device search then admits that port
    // alone, semicolon included.
    {"<device><allowed_port>ttyS0; ttyS1</allowed_port></device>", 1000, 1000, 1, "ttyS0;"},
    {"<device><allowed_port>\n  ttyS1\n</allowed_port></device>", 1000, 1000, 1, "ttyS1"},
    {"<device><allowed_port>ttyS0</allowed_port><allowed_port></allowed_port></device>", 1000, 1000, 1, ""},
    {"<device><polling_rate>fast</polling_rate><retry_rate></retry_rate><broken_sensitive>2x</broken_sensitive></"
     "device>",
     1000, 1000, 2, ""},
    {"<device><polling_rate>500</polling_rate><polling_rate>750</polling_rate></device>", 750, 1000, 1, ""},
    {"<shutdown><polling_rate>500</polling_rate></shutdown>", 1000, 1000, 1, ""},
};

TEST_F(DeviceSettingsTest, LoadReadsEveryField) {
  for (const auto& test_case : kDeviceCases) {
    SCOPED_TRACE(test_case.xml);
    WriteFile(test_case.xml);
    // A new object for each case, so values from one case cannot carry into the next.
    DeviceSettings settings;
    // EXPECT rather than ASSERT, so one failing case does not stop the checks of the others.
    EXPECT_TRUE(settings.Load(Folder()));
    EXPECT_EQ(settings.polling_rate, test_case.polling_rate);
    EXPECT_EQ(settings.retry_rate, test_case.retry_rate);
    EXPECT_EQ(settings.broken_sensitive, test_case.broken_sensitive);
    EXPECT_EQ(settings.allowed_port, test_case.allowed_port);
  }
}

TEST_F(DeviceSettingsTest, MissingOrMalformedFileLeavesTheFieldsAndFails) {
  DeviceSettings missing;
  // No file has been written yet in this test's fresh folder.
  EXPECT_FALSE(missing.Load(Folder()));
  EXPECT_EQ(missing.polling_rate, 1000);

  // The second <device> is never closed, so the document is not well-formed. Since 10 would
  // otherwise be an accepted rate, an unchanged 1000 shows that nothing was read.
  WriteFile("<device><polling_rate>10</polling_rate><device>");
  DeviceSettings malformed;
  EXPECT_FALSE(malformed.Load(Folder()));
  EXPECT_EQ(malformed.polling_rate, 1000);
  EXPECT_EQ(malformed.allowed_port, "");
  EXPECT_EQ(malformed.vendor_id, -1);
}

struct VendorCase {
  const char* text;
  int vendor_id;
};

// The accepted cases are lowercase digits, the "0x" and "0X" prefixes with blanks around them, and
// the largest 16-bit value. The rejected ones are empty text, a bare prefix, five digits, a
// non-hexadecimal digit and a sign.
const VendorCase kVendorCases[] = {
    {"2e6a", 0x2E6A}, {"0x051D", 0x051D}, {" 0X0001 ", 0x0001}, {"FFFF", 0xFFFF},
    // Not a 16-bit hexadecimal number: the built-in value stays.
    {"", -1}, {"0x", -1}, {"12345", -1}, {"2e6g", -1}, {"-1", -1},
};

TEST_F(DeviceSettingsTest, VendorIdIsReadAsHexadecimal) {
  for (const auto& test_case : kVendorCases) {
    SCOPED_TRACE(test_case.text);
    WriteFile(std::string("<device><vendor_id>") + test_case.text + "</vendor_id></device>");
    DeviceSettings settings;
    EXPECT_TRUE(settings.Load(Folder()));
    EXPECT_EQ(settings.vendor_id, test_case.vendor_id);
  }
}

TEST_F(DeviceSettingsTest, SerialPortsAreAbsolutePathsAsTextOrChildElements) {
  EXPECT_TRUE(DeviceSettings().serial_ports.empty());
  // The blank before ";" and the newline produce empty words, which are skipped; "relative" is
  // dropped because it does not start with "/".
  WriteFile("<device><serial_ports> /dev/ttyX1 ;/dev/ttyX2\n relative </serial_ports></device>");
  DeviceSettings text;
  EXPECT_TRUE(text.Load(Folder()));
  EXPECT_EQ(text.serial_ports, (std::vector<std::string>{"/dev/ttyX1", "/dev/ttyX2"}));
  // Child text goes through the same split, so the blanks around "/dev/ttyB" only produce empty
  // words.
  WriteFile("<device><serial_ports><port>/dev/ttyA</port><port> /dev/ttyB </port></serial_ports></device>");
  DeviceSettings children;
  EXPECT_TRUE(children.Load(Folder()));
  EXPECT_EQ(children.serial_ports, (std::vector<std::string>{"/dev/ttyA", "/dev/ttyB"}));
}

TEST_F(DeviceSettingsTest, VirtualDevicesFolderIsReadWhole) {
  DeviceSettings defaults;
  EXPECT_EQ(defaults.virtual_devices, "");
  // Unlike allowed_port, the text is kept whole, inner blank included, with only the surrounding
  // blanks removed.
  WriteFile("<device><virtual_devices>\n  /run/ambervale/virtual ups\n</virtual_devices></device>");
  DeviceSettings settings;
  EXPECT_TRUE(settings.Load(Folder()));
  EXPECT_EQ(settings.virtual_devices, "/run/ambervale/virtual ups");
}

TEST_F(DeviceSettingsTest, GenericHidAndItsQuirksAreRead) {
  DeviceSettings defaults;
  EXPECT_TRUE(defaults.generic_hid);
  EXPECT_TRUE(defaults.generic_quirks.empty());
  // Three quirks: one with both IDs, one without a product ID, and one without a vendor ID, which
  // must be dropped.
  WriteFile(
      "<device><generic_hid> no </generic_hid>"
      "<generic_quirk><vendor_id>0x0DE5</vendor_id><product_id>1234</product_id>"
      "<flags>runtime_minutes decivolts</flags></generic_quirk>"
      "<generic_quirk><vendor_id>0de6</vendor_id><flags>capacity_255</flags></generic_quirk>"
      "<generic_quirk><product_id>1</product_id><flags>decivolts</flags></generic_quirk></device>");
  DeviceSettings settings;
  EXPECT_TRUE(settings.Load(Folder()));
  EXPECT_FALSE(settings.generic_hid);
  ASSERT_EQ(settings.generic_quirks.size(), 2u);  // the one without a vendor is ignored
  EXPECT_EQ(settings.generic_quirks[0].vendor_id, 0x0DE5);
  // The product ID is also read as hexadecimal, so "1234" becomes 0x1234.
  EXPECT_EQ(settings.generic_quirks[0].product_id, 0x1234);
  EXPECT_EQ(settings.generic_quirks[0].flags, "runtime_minutes decivolts");
  EXPECT_EQ(settings.generic_quirks[1].vendor_id, 0x0DE6);
  // A missing product_id stays -1, which means every product of that vendor.
  EXPECT_EQ(settings.generic_quirks[1].product_id, -1);
}

TEST_F(DeviceSettingsTest, V2eModelRulesAreRead) {
  EXPECT_TRUE(DeviceSettings().v2e_rules.empty());
  // The third rule's only model is blank, so that rule must be dropped; the blanks around the
  // first rule's model and firmware must be trimmed, while its flags keep their inner blank.
  WriteFile(
      "<device><v2e_rule><model> Serial 900 </model><model>Serial 1200</model>"
      "<max_firmware> 1.600 </max_firmware><flags>cancel_with_c debounce_utility</flags></v2e_rule>"
      "<v2e_rule><model>Serial 2000</model><flags>no_feature_14</flags></v2e_rule>"
      "<v2e_rule><model> </model><flags>cancel_with_c</flags></v2e_rule></device>");
  DeviceSettings settings;
  EXPECT_TRUE(settings.Load(Folder()));
  ASSERT_EQ(settings.v2e_rules.size(), 2u);  // the one without a model is ignored
  EXPECT_EQ(settings.v2e_rules[0].models, (std::vector<std::string>{"Serial 900", "Serial 1200"}));
  EXPECT_EQ(settings.v2e_rules[0].max_firmware, "1.600");
  EXPECT_EQ(settings.v2e_rules[0].flags, "cancel_with_c debounce_utility");
  EXPECT_EQ(settings.v2e_rules[1].models, (std::vector<std::string>{"Serial 2000"}));
  EXPECT_EQ(settings.v2e_rules[1].max_firmware, "");
}

TEST_F(DeviceSettingsTest, RatesAndTheFailureLimitOutsideTheirRangesAreBroughtIntoThem) {
  // Each text goes into all three fields, and `rate` is the expected polling and retry rate. Below
  // 1, the defaults 1000 and 1 return. 1001 is a valid rate but exceeds the failure limit of 1000.
  // 600001 and the largest int both become 600000.
  struct Case {
    const char* text;
    int rate;
    int broken_sensitive;
  } cases[] = {
      {"-2147483648", 1000, 1}, {"0", 1000, 1},         {"1", 1, 1},
      {"1001", 1001, 1000},     {"600001", 600000, 1000}, {"2147483647", 600000, 1000},
  };
  for (const Case& c : cases) {
    const std::string v = c.text;
    WriteFile("<device><polling_rate>" + v + "</polling_rate><retry_rate>" + v + "</retry_rate><broken_sensitive>" +
              v + "</broken_sensitive></device>");
    DeviceSettings settings;
    // ASSERT ends the test when the file does not load, since the field checks would then mean
    // nothing.
    ASSERT_TRUE(settings.Load(Folder())) << v;
    EXPECT_EQ(settings.polling_rate, c.rate) << v;
    EXPECT_EQ(settings.retry_rate, c.rate) << v;
    EXPECT_EQ(settings.broken_sensitive, c.broken_sensitive) << v;
  }
}

}  // namespace
}  // namespace veltrix::kelvo::daemon
