/*
 * Tests ReportPacker against the built-in UPS descriptor, driven by a UpsModel through UpsUsages.
 * Helpers find the report that carries a key and decode that key's value back out of a built
 * report. The tests cover binding of every key, exact report bytes, values that follow the model,
 * string indexes, settings written through Apply, rejected reports and read-only keys. A small
 * hand-built descriptor then checks countdown "none" values in signed and unsigned ranges, and
 * voltages sent as tenths.
 */
#include "upssim/ReportPacker.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "hid/descriptor/ReportCodec.h"
#include "hid/descriptor/testdata/UpsPowerDeviceDescriptor.h"
#include "upssim/UpsUsages.h"
#include "upssim/ValueScaling.h"

namespace veltrix::upssim {
namespace {

using hid::ReportType;

// Collection paths as (usage page, usage) pairs from the outermost collection inwards. kStatus
// extends kSummary by one more level.
const UsageKey::CollectionPath kSummary{{0x84, 0x04}, {0x84, 0x24}};
const UsageKey::CollectionPath kStatus{{0x84, 0x04}, {0x84, 0x24}, {0x84, 0x02}};
const UsageKey::CollectionPath kInput{{0x84, 0x04}, {0x84, 0x1A}};
const UsageKey::CollectionPath kOutput{{0x84, 0x04}, {0x84, 0x1C}};

// A failed parse is reported as a test failure and yields an empty descriptor, so the fixture can
// still be built.
hid::ReportDescriptor UpsDescriptor() {
  std::string error;
  auto d = hid::ReportDescriptor::Parse(hid::kUpsPowerDeviceDescriptor, sizeof hid::kUpsPowerDeviceDescriptor, &error);
  EXPECT_TRUE(d) << error;
  return d ? *d : hid::ReportDescriptor{};
}

// The value of `key` in a report, decoded through the descriptor.
std::optional<std::int64_t> Decode(const hid::ReportDescriptor& d, const UsageKey& key,
                                   const std::vector<std::uint8_t>& report) {
  // Takes the first field that matches type, report ID, page, path and a single usage. Range
  // fields are skipped. Only entry 0 is decoded.
  for (const hid::HidField& f : d.fields()) {
    if (f.type != key.type || f.report_id != report[0] || f.usage_page != key.usage_page || f.is_range ||
        f.usage != key.usage || d.CollectionPath(f.collection) != key.path) {
      continue;
    }
    return ValueScaling::ToValue(f, hid::ReportCodec::Get(f, 0, report.data(), report.size()));
  }
  return std::nullopt;
}

// The report ID that carries `key`.
std::uint8_t ReportOf(const hid::ReportDescriptor& d, const UsageKey& key) {
  // Unlike Decode this also accepts range fields. It reports a failure and answers 0 when no field
  // matches.
  for (const hid::HidField& f : d.fields()) {
    if (f.type == key.type && f.usage_page == key.usage_page && f.usage == key.usage &&
        d.CollectionPath(f.collection) == key.path) {
      return f.report_id;
    }
  }
  ADD_FAILURE() << "no field for usage " << key.usage;
  return 0;
}

class UpsReportsTest : public ::testing::Test {
 protected:
  // Members are built in declaration order: usages refers to model, and the packer comes last.
  UpsModel model;
  UpsUsages usages{model};
  ReportPacker packer{UpsDescriptor()};

  std::vector<std::uint8_t> Build(const UsageKey& key) {
    return packer.Build(key.type, ReportOf(packer.descriptor(), key), usages);
  }
  // Rebuilds the report from the current model each time, so a change to the model shows up at
  // once. -12345 is only returned after the expectation above has already failed.
  std::int64_t Value(const UsageKey& key) {
    auto v = Decode(packer.descriptor(), key, Build(key));
    EXPECT_TRUE(v.has_value());
    return v.value_or(-12345);
  }
};

TEST_F(UpsReportsTest, EveryValueOfTheUpsBindsToTheBuiltInDescriptor) {
  // Every key UpsUsages offers must land in some slot or choice of this descriptor.
  for (const UsageKey& key : usages.Keys()) {
    EXPECT_TRUE(packer.Binds(key)) << "type " << static_cast<int>(key.type) << " usage " << std::hex
                                   << key.usage_page << ":" << key.usage << " depth " << key.path.size();
  }
}

TEST_F(UpsReportsTest, InputFeatureReportCarriesVoltsAndTenthsOfHertz) {
  const UsageKey voltage{ReportType::kFeature, 0x84, 0x30, kInput};
  const std::vector<std::uint8_t> report = Build(voltage);
  ASSERT_GE(report.size(), 8u);
  // ConfigVoltage 230 V, Voltage 230 V, ConfigFrequency 50 Hz, Frequency 500 tenths.
  EXPECT_EQ(report, (std::vector<std::uint8_t>{report[0], 0xE6, 0x00, 0xE6, 0x00, 0x32, 0xF4, 0x01}));
  // Decoded values are in thousandths: 230 V reads as 230000, and 500 tenths of a hertz read as
  // 50000.
  EXPECT_EQ(Value(voltage), 230000);
  EXPECT_EQ(Value(UsageKey{ReportType::kFeature, 0x84, 0x32, kInput}), 50000);
}

TEST_F(UpsReportsTest, ValuesFollowTheModel) {
  const UsageKey ac{ReportType::kInput, 0x85, 0xD0, kStatus};
  const UsageKey discharging{ReportType::kFeature, 0x85, 0x45, kStatus};
  const UsageKey runtime{ReportType::kInput, 0x85, 0x68, kSummary};
  const UsageKey load{ReportType::kFeature, 0x84, 0x35, kOutput};
  // Load and runtime are set before any report is built, since Value builds from the current
  // model.
  ASSERT_TRUE(model.SetLoad(70));
  ASSERT_TRUE(model.SetRuntime(4000));
  EXPECT_EQ(Value(ac), 1);
  EXPECT_EQ(Value(discharging), 0);
  // Losing mains flips both the AC flag and the discharging flag.
  model.SetMains(false);
  EXPECT_EQ(Value(ac), 0);
  EXPECT_EQ(Value(discharging), 1);
  EXPECT_EQ(Value(runtime), 4000);
  EXPECT_EQ(Value(load), 70);
  // A 150% load is more than the field can say: it reads at its maximum.
  ASSERT_TRUE(model.SetLoad(150));
  EXPECT_EQ(Value(load), 100);
}

TEST_F(UpsReportsTest, StringIndexesNameTheDeviceStrings) {
  const UsageKey product{ReportType::kFeature, 0x84, 0xFE, kSummary};
  const UsageKey firmware{ReportType::kFeature, 0xFF01, 0xD0, kSummary};
  // The report carries a string index, and UpsUsages::String turns that index back into the
  // device's text. Index 0 has no string.
  EXPECT_EQ(UpsUsages::String(static_cast<int>(Value(product))), std::string(UpsUsages::kProduct));
  EXPECT_EQ(UpsUsages::String(static_cast<int>(Value(firmware))), std::string(UpsUsages::kFirmware));
  EXPECT_EQ(UpsUsages::String(0), std::nullopt);
}

TEST_F(UpsReportsTest, WrittenFeatureReportsChangeSettings) {
  struct Case {
    UsageKey key;
    std::int64_t written;
    std::function<int()> read;
    int expected;
  };
  // Each case writes a value into one field of a built feature report, applies the whole report,
  // and reads the setting back from the model. Transfer voltages are written in thousandths
  // (176000) and kept in volts (176). Writing 1 to the test usage starts a test and reads back as
  // in progress.
  const Case cases[] = {
      {{ReportType::kFeature, 0x85, 0x2A, kSummary}, 300, [&] { return model.TimeLimit(); }, 300},
      {{ReportType::kFeature, 0x85, 0x29, kSummary}, 25, [&] { return model.CapacityLimit(); }, 25},
      {{ReportType::kFeature, 0x84, 0x5A, kSummary}, 1, [&] { return model.Alarm(); }, 1},
      {{ReportType::kFeature, 0xFF01, 0x43, kOutput}, 2, [&] { return model.Sensitivity(); }, 2},
      {{ReportType::kFeature, 0x84, 0x53, kOutput}, 176000, [&] { return model.LowTransfer(); }, 176},
      {{ReportType::kFeature, 0x84, 0x54, kInput}, 264000, [&] { return model.HighTransfer(); }, 264},
      {{ReportType::kFeature, 0x84, 0x57, kOutput}, 20, [&] { return model.ShutdownDelay(); }, 20},
      {{ReportType::kFeature, 0x84, 0x56, kOutput}, 30, [&] { return model.StartupDelay(); }, 30},
      {{ReportType::kFeature, 0x84, 0x58, kOutput}, 1, [&] { return model.TestResult(); }, UpsModel::kTestInProgress},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key.usage);
    std::vector<std::uint8_t> report = Build(c.key);
    // Every field with this type, report ID, page and usage is patched; the collection path is not
    // compared.
    for (const hid::HidField& f : packer.descriptor().fields()) {
      if (f.type == c.key.type && f.report_id == report[0] && f.usage == c.key.usage &&
          f.usage_page == c.key.usage_page) {
        hid::ReportCodec::Set(f, 0, ValueScaling::ToRaw(f, c.written), report.data(), report.size());
      }
    }
    // The whole report goes back through Apply, so all its other fields are written with the
    // values they were just built with.
    ASSERT_TRUE(packer.Apply(ReportType::kFeature, report.data(), report.size(), usages));
    EXPECT_EQ(c.read(), c.expected);
    // After the write, the built report shows the written value, except for the test usage, which
    // shows the in-progress code.
    EXPECT_EQ(Value(c.key), c.written == 1 && c.key.usage == 0x58 ? UpsModel::kTestInProgress : c.written);
  }
}

TEST_F(UpsReportsTest, ShortOrUnknownReportsAreNotApplied) {
  const UsageKey limit{ReportType::kFeature, 0x85, 0x2A, kSummary};
  std::vector<std::uint8_t> report = Build(limit);
  // One byte short of the descriptor's length is enough for Apply to refuse the report.
  report.pop_back();
  EXPECT_FALSE(packer.Apply(ReportType::kFeature, report.data(), report.size(), usages));
  const std::uint8_t unknown[] = {0xEE, 1, 2, 3};
  EXPECT_FALSE(packer.Apply(ReportType::kFeature, unknown, sizeof unknown, usages));
  // ID 0xEE is not in the descriptor, so it can be neither applied nor built.
  EXPECT_TRUE(packer.Build(ReportType::kFeature, 0xEE, usages).empty());
  // None of the refused reports reached the model: the time limit keeps its starting 120.
  EXPECT_EQ(model.TimeLimit(), 120);
}

TEST_F(UpsReportsTest, ReadOnlyValuesIgnoreWrites) {
  const UsageKey capacity{ReportType::kFeature, 0x85, 0x66, kSummary};
  // Capacity has no write path, and 0x84:0x5A is writable only as a feature, not as an input, so
  // both writes are refused.
  EXPECT_FALSE(usages.Write(capacity, 5));
  EXPECT_FALSE(usages.Write(UsageKey{ReportType::kInput, 0x84, 0x5A, kSummary}, 1));
  EXPECT_EQ(model.Capacity(), 100);
}

// Output with Voltage (volts declared with exponent 1, feature 1) and both
// delays (feature 2, 16 bits each, 0..65535 or -1..32767).
hid::ReportDescriptor OtherLayout(bool unsigned_delays) {
  std::vector<std::uint8_t> bytes = {
      0x05, 0x84, 0x09, 0x04, 0xA1, 0x01, 0x09, 0x1C, 0xA1, 0x00,
      0x85, 0x01, 0x09, 0x30, 0x75, 0x10, 0x95, 0x01, 0x15, 0x00, 0x26, 0xFF, 0x7F,
      0x67, 0x21, 0xD1, 0xF0, 0x00, 0x55, 0x01, 0xB1, 0x02, 0x65, 0x00, 0x55, 0x00,
      0x85, 0x02, 0x09, 0x57, 0x09, 0x56, 0x95, 0x02};
  // The unsigned_delays flag changes only the logical range of the two delays.
  const std::vector<std::uint8_t> range = unsigned_delays
                                              ? std::vector<std::uint8_t>{0x15, 0x00, 0x27, 0xFF, 0xFF, 0x00, 0x00}
                                              : std::vector<std::uint8_t>{0x16, 0xFF, 0xFF, 0x26, 0xFF, 0x7F};
  bytes.insert(bytes.end(), range.begin(), range.end());
  bytes.insert(bytes.end(), {0xB1, 0x02, 0xC0, 0xC0});
  std::string error;
  auto d = hid::ReportDescriptor::Parse(bytes, &error);
  EXPECT_TRUE(d) << error;
  return d ? *d : hid::ReportDescriptor{};
}

TEST(OtherLayoutReportsTest, ACountdownsNoneTravelsAsWhatTheFieldCanHoldBothWays) {
  struct Case {
    bool unsigned_delays;
    std::vector<std::uint8_t> idle;  // feature 2 with both countdowns off
  } cases[] = {
      {true, {0x02, 0xFF, 0xFF, 0xFF, 0xFF}},
      {false, {0x02, 0xFF, 0xFF, 0xFF, 0xFF}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.unsigned_delays ? "0..65535" : "-1..32767");
    UpsModel model;
    UpsUsages usages{model};
    ReportPacker packer{OtherLayout(c.unsigned_delays)};
    EXPECT_EQ(packer.Build(ReportType::kFeature, 2, usages), c.idle);
    // A host writes an off delay of 30 s and leaves the restart at "none".
    std::vector<std::uint8_t> written = c.idle;
    // The first delay, the shutdown delay, is set to 30 in little-endian bytes. The second delay
    // keeps its "none" bytes.
    written[1] = 30;
    written[2] = 0;
    ASSERT_TRUE(packer.Apply(ReportType::kFeature, written.data(), written.size(), usages));
    EXPECT_EQ(model.ShutdownDelay(), 30);
    EXPECT_EQ(model.StartupDelay(), UpsModel::kNoCountdown);
    // And cancels it with the field's "none".
    ASSERT_TRUE(packer.Apply(ReportType::kFeature, c.idle.data(), c.idle.size(), usages));
    EXPECT_EQ(model.ShutdownDelay(), UpsModel::kNoCountdown);
    EXPECT_TRUE(model.OutputOn());
  }
}

TEST(OtherLayoutReportsTest, FirmwareThatSendsTenthsIsServedSoWhateverTheExponentSays) {
  UpsModel model;
  UpsUsages usages{model};
  for (bool tenths : {false, true}) {
    SCOPED_TRACE(tenths);
    // The same model is served first as declared and then as tenths.
    ReportPacker packer{OtherLayout(true), tenths};
    const std::vector<std::uint8_t> report = packer.Build(ReportType::kFeature, 1, usages);
    ASSERT_EQ(report.size(), 3u);
    // The voltage field is 16 bits, little-endian, after the ID byte.
    const int raw = report[1] | report[2] << 8;
    // 230 V: 2300 tenths, or, honestly declared, more than the field holds.
    EXPECT_EQ(raw, tenths ? 2300 : 0x7FFF);
  }
}

}  // namespace
}  // namespace veltrix::upssim
