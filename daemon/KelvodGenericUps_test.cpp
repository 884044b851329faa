// kelvod serving UPSs of other makers: hand-written report descriptors of the
// layouts the HID Power Device class allows, served by upssim with replayed
// values under identities that are not the maker's, checked through the
// status reply on mains and on battery; and an outage on such a UPS through
// to the system action, with the output-off delay written to the device's
// own field.

#include <pugixml.hpp>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>

#include "daemon/testing/KelvodFixture.h"
#include "hid/descriptor/ReportDescriptor.h"
#include "upssim/HexBytes.h"
#include "upssim/ReportPacker.h"
#include "upssim/UsageSource.h"

namespace veltrix::kelvo::daemon {
namespace {

using hid::ReportType;
using Path = upssim::UsageKey::CollectionPath;
using Node = std::pair<std::uint16_t, std::uint16_t>;

// Each Node is a (usage page, usage) pair naming a collection; a Path lists them from the
// outermost inward, so one usage such as 0x84/0x30 stands for different fields under kInput,
// kOutput or kPowerSummary.
constexpr Node kUps{0x84, 0x04}, kPowerSupply{0x84, 0x05}, kPowerSummary{0x84, 0x24}, kStatus{0x84, 0x02},
    kBattery{0x84, 0x12}, kBatterySystem{0x84, 0x10}, kInput{0x84, 0x1A}, kOutput{0x84, 0x1C},
    kConverter{0x84, 0x16}, kOutletSystem{0x84, 0x18}, kOutlet{0x84, 0x20};

// What the UPS is doing, in plain units.
struct State {
  // mains alone decides the four status bits in ValueOf: on battery kDischarging is 1 and
  // kAcPresent, kCharging and kFullyCharged are 0.
  bool mains = true;
  // Compared exactly with battery_capacity in the status reply; 100 on mains gives kFullyCharged 1
  // and kCharging 0.
  int capacity = 100;
  // In the first layout's battery State a capacity of 8 under this limit of 10 is the only case
  // expected to show battery_low yes.
  int capacity_limit = 10;
  int runtime = 0;  // s
  // Plain volts; a Where with factor 1000 turns 230 into 230000 for its field.
  int input_volts = 0;
  int output_volts = 0;
  int load = 0;
};

// Which State quantity a field replays; the first four are bits derived from mains and capacity
// rather than stored.
enum class Q {
  kAcPresent, kDischarging, kCharging, kFullyCharged, kCapacity, kCapacityLimit, kRuntime, kInputVolts, kOutputVolts,
  kLoad,
  kFixed,  // always `factor`
};

// Where a descriptor keeps a quantity; `factor` turns the plain value into
// what the field carries in the units the HID layer answers (millivolts for
// a field in volts, volts for a unit-less one, minutes for a runtime the
// firmware gives in minutes).
struct Where {
  Q q;
  std::uint16_t page;
  std::uint16_t usage;
  // With page, usage and a report type it forms the UsageKey the packer asks the source for.
  Path path;
  // Multiplies the plain value; for kFixed it is the value itself, such as -1 for an absent delay.
  double factor = 1.0;
};

// Derives a field's raw number from the State: a bit is 1 or 0, a quantity is scaled by factor and
// truncated toward zero; runtime 900 with factor 1.0/60 gives 15, and 1800 gives 30.
std::int64_t ValueOf(const State& s, const Where& w) {
  double v = 0;
  switch (w.q) {
    case Q::kAcPresent: v = s.mains ? 1 : 0; break;
    case Q::kDischarging: v = s.mains ? 0 : 1; break;
    case Q::kCharging: v = s.mains && s.capacity < 100 ? 1 : 0; break;
    case Q::kFullyCharged: v = s.mains && s.capacity == 100 ? 1 : 0; break;
    // kFixed skips the State, so factor is returned truncated: 27100 stays 27100 and -1 stays -1.
    case Q::kFixed: return static_cast<std::int64_t>(w.factor);
    case Q::kCapacity: v = s.capacity; break;
    case Q::kCapacityLimit: v = s.capacity_limit; break;
    case Q::kRuntime: v = s.runtime; break;
    case Q::kInputVolts: v = s.input_volts; break;
    case Q::kOutputVolts: v = s.output_volts; break;
    case Q::kLoad: v = s.load; break;
  }
  // The cast truncates toward zero, so a runtime of 59 with factor 1.0/60 would become 0.
  return static_cast<std::int64_t>(v * w.factor);
}

// A value source for the packer: the same value as feature and input.
class StateSource final : public upssim::UsageSource {
 public:
  // Fills a feature and an input entry for each place, so whichever report type the descriptor
  // puts a usage in, the packer finds a value; a later place with the same key overwrites an
  // earlier one.
  StateSource(const State& state, const std::vector<Where>& places) {
    for (const Where& w : places) {
      for (ReportType type : {ReportType::kFeature, ReportType::kInput}) {
        values_[upssim::UsageKey{type, w.page, w.usage, w.path}] = ValueOf(state, w);
      }
    }
  }
  // Keys outside the layout's places give nullopt, leaving the packer to decide what such a field
  // carries.
  std::optional<std::int64_t> Read(const upssim::UsageKey& key) const override {
    auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    return it->second;
  }
  // Refuses every write; the values are fixed when the source is built.
  bool Write(const upssim::UsageKey&, std::int64_t) override { return false; }

 private:
  // Filled once in the constructor; later changes to the State are not seen.
  std::map<upssim::UsageKey, std::int64_t> values_;
};

// One descriptor file with the places its fields replay, the identity kelvod must name, which
// status fields it must show, and the two States replayed on mains and on battery.
struct Layout {
  const char* name;
  const char* file;  // in upssim/descriptors
  Node top;
  std::vector<Where> places;
  const char* model;  // as kelvod reports it
  // Each flag decides whether ExpectStatus wants the State's value or the absent form: 0 for
  // voltages and runtime, (none) for load.
  bool has_runtime, has_input, has_output, has_load;
  const char* quirk;  // flags for device.xml, or null
  // mains goes into the values file at start; battery is pushed later through the control as
  // report lines.
  State mains, battery;
  // Expected battery_low on battery; on mains it is always expected no.
  bool low_on_battery;
  bool volts_in_tenths = false;  // the firmware sends tenths whatever its voltage fields declare
};

// The AC-present, discharging and charging bits at one path, shared by every entry of Layouts();
// kFullyCharged and BatteryPresent are added per layout.
std::vector<Where> Status(const Path& path) {
  return {{Q::kAcPresent, 0x85, 0xD0, path}, {Q::kDischarging, 0x85, 0x45, path}, {Q::kCharging, 0x85, 0x44, path}};
}

// Takes a by value so it can append b and return the joined copy without touching the caller's
// vectors.
std::vector<Where> Join(std::vector<Where> a, const std::vector<Where>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A layout without an iProduct string is named after the HID interface.
constexpr const char* kInterfaceName = "Ambervale Virtual HID Device\", serial \"";

// All layouts but the first share these two States; the first drops on battery to 8 under the
// limit of 10, with no output voltage or runtime.
std::vector<Layout> Layouts() {
  // On mains: 230 V in and out, runtime 1800, load 40; on battery: input 0, runtime 900, capacity
  // 75.
  const State mains{true, 100, 10, 1800, 230, 230, 40};
  const State battery{false, 75, 10, 900, 0, 230, 40};
  return {
      {"status bits in PowerSummary, no runtime, no output voltage",
       "summary_status.hex",
       kUps,
       Join(Status({kUps, kPowerSummary}),
            {{Q::kCapacity, 0x85, 0x66, {kUps, kPowerSummary}},
             {Q::kCapacityLimit, 0x85, 0x29, {kUps, kPowerSummary}},
             {Q::kLoad, 0x84, 0x35, {kUps, kPowerSummary}},
             {Q::kFixed, 0x84, 0xFE, {kUps, kPowerSummary}, 1},    // iProduct: string 1
             {Q::kFixed, 0x84, 0xFF, {kUps, kPowerSummary}, 2},    // iSerialNumber
             {Q::kFixed, 0x84, 0xFD, {kUps, kPowerSummary}, 3},    // iManufacturer
             {Q::kFixed, 0x84, 0x57, {kUps, kPowerSummary}, -1}}), // DelayBeforeShutdown: none
       "Acme Guardian 1500\", serial \"AG15-0042", false, false, false, true, nullptr,
       mains, State{false, 8, 10, 0, 0, 0, 40}, true},
      {"PresentStatus under UPS, values in Battery, volts",
       "ups_present_status.hex",
       kUps,
       Join(Status({kUps, kStatus}),
            {{Q::kFixed, 0x85, 0xD1, {kUps, kStatus}, 1},  // BatteryPresent
             {Q::kFullyCharged, 0x85, 0x46, {kUps, kStatus}},
             {Q::kCapacity, 0x85, 0x66, {kUps, kBattery}},
             {Q::kRuntime, 0x85, 0x68, {kUps, kBattery}},
             {Q::kInputVolts, 0x84, 0x30, {kUps, kInput}, 1000},
             {Q::kOutputVolts, 0x84, 0x30, {kUps, kOutput}, 1000},
             {Q::kLoad, 0x84, 0x35, {kUps, kOutput}}}),
       kInterfaceName, true, true, true, true, nullptr, mains, battery, false},
      {"BatterySystem, voltages under PowerConverter, delay in an Outlet",
       "battery_system.hex",
       kUps,
       Join(Status({kUps, kBatterySystem, kStatus}),
            {{Q::kCapacity, 0x85, 0x66, {kUps, kBatterySystem, kBattery}},
             {Q::kRuntime, 0x85, 0x68, {kUps, kBatterySystem, kBattery}},
             {Q::kCapacityLimit, 0x85, 0x29, {kUps, kBatterySystem, kBattery}},
             {Q::kInputVolts, 0x84, 0x30, {kUps, kConverter, kInput}, 1000},
             {Q::kOutputVolts, 0x84, 0x30, {kUps, kConverter, kOutput}, 1000},
             {Q::kLoad, 0x84, 0x35, {kUps, kConverter, kOutput}}}),
       kInterfaceName, true, true, true, true, nullptr, mains, battery, false},
      {"unit-less voltages, load in an Outlet",
       "outlet_unitless.hex",
       kUps,
       Join(Status({kUps, kPowerSummary, kStatus}),
            {{Q::kCapacity, 0x85, 0x66, {kUps, kPowerSummary}},
             {Q::kRuntime, 0x85, 0x68, {kUps, kPowerSummary}},
             {Q::kInputVolts, 0x84, 0x30, {kUps, kInput}},
             {Q::kOutputVolts, 0x84, 0x30, {kUps, kOutput}},
             {Q::kLoad, 0x84, 0x35, {kUps, kOutletSystem, kOutlet}}}),
       kInterfaceName, true, true, true, true, nullptr, mains, battery, false},
      {"PowerSupply, feature reports only, hundredths of a volt",
       "power_supply_feature_only.hex",
       kPowerSupply,
       Join(Status({kPowerSupply, kPowerSummary, kStatus}),
            {{Q::kCapacity, 0x85, 0x66, {kPowerSupply, kPowerSummary}},
             {Q::kRuntime, 0x85, 0x68, {kPowerSupply, kPowerSummary}},
             {Q::kInputVolts, 0x84, 0x30, {kPowerSupply, kInput}, 1000},
             {Q::kOutputVolts, 0x84, 0x30, {kPowerSupply, kOutput}, 1000},
             {Q::kLoad, 0x84, 0x35, {kPowerSupply, kOutput}}}),
       kInterfaceName, true, true, true, true, nullptr, mains, battery, false},
      {"runtime in minutes, corrected by a quirk from device.xml",
       "ups_present_status.hex",
       kUps,
       Join(Status({kUps, kStatus}),
            {{Q::kFixed, 0x85, 0xD1, {kUps, kStatus}, 1},
             {Q::kFullyCharged, 0x85, 0x46, {kUps, kStatus}},
             {Q::kCapacity, 0x85, 0x66, {kUps, kBattery}},
             {Q::kRuntime, 0x85, 0x68, {kUps, kBattery}, 1.0 / 60},
             {Q::kInputVolts, 0x84, 0x30, {kUps, kInput}, 1000},
             {Q::kOutputVolts, 0x84, 0x30, {kUps, kOutput}, 1000},
             {Q::kLoad, 0x84, 0x35, {kUps, kOutput}}}),
       kInterfaceName, true, true, true, true, "runtime_minutes", mains, battery, false},
      {"the only Voltage outside Input is PowerSummary's, the battery's",
       "summary_battery_voltage.hex",
       kUps,
       Join(Status({kUps, kPowerSummary, kStatus}),
            {{Q::kCapacity, 0x85, 0x66, {kUps, kPowerSummary}},
             {Q::kCapacityLimit, 0x85, 0x29, {kUps, kPowerSummary}},
             {Q::kRuntime, 0x85, 0x68, {kUps, kPowerSummary}},
             {Q::kFixed, 0x84, 0x30, {kUps, kPowerSummary}, 27100},  // 27.1 V, in millivolts
             {Q::kFixed, 0x84, 0x57, {kUps, kPowerSummary}, -1},
             {Q::kFixed, 0x84, 0x56, {kUps, kPowerSummary}, -1},
             {Q::kInputVolts, 0x84, 0x30, {kUps, kInput}, 1000}}),
       kInterfaceName, true, true, false, false, nullptr, mains, battery, false},
      {"voltages declared with exponent 1 but sent in tenths, delays 0..65535",
       "tenths_exponent_one.hex",
       kUps,
       Join(Status({kUps, kPowerSummary, kStatus}),
            {{Q::kCapacity, 0x85, 0x66, {kUps, kPowerSummary}},
             {Q::kCapacityLimit, 0x85, 0x29, {kUps, kPowerSummary}},
             {Q::kRuntime, 0x85, 0x68, {kUps, kPowerSummary}},
             {Q::kFixed, 0x84, 0x30, {kUps, kPowerSummary}, 27100},
             {Q::kInputVolts, 0x84, 0x30, {kUps, kInput}, 1000},
             {Q::kOutputVolts, 0x84, 0x30, {kUps, kOutput}, 1000},
             {Q::kLoad, 0x84, 0x35, {kUps, kOutput}},
             {Q::kFixed, 0x84, 0x57, {kUps, kOutput}, -1},  // sent as 65535
             {Q::kFixed, 0x84, 0x56, {kUps, kOutput}, -1}}),
       kInterfaceName, true, true, true, true, nullptr, mains, battery, false, true},
  };
}

// Used both on upssim's command line and in the generic_quirk of device.xml, so the quirk names
// the same identity the simulator serves.
constexpr const char* kVendor = "0x0de5";
constexpr const char* kProduct = "0x1234";

// Each test starts its own upssim on a chosen descriptor, then kelvod through the fixture, and
// stops them in the reverse order.
class KelvodGenericUpsTest : public KelvodFixture {
 protected:
  void SetUp() override {
    // The fixture's own simulator is not used: each case serves its layout.
    devices_ = folder_.Path("devices");
    control_ = folder_.Path("control");
    setenv("AMBERVALE_VIRTUAL_DEVICES", devices_.c_str(), 1);
  }

  // The same path feeds the packer here and upssim's --descriptor-hex, so both sides read one
  // descriptor.
  static std::string DescriptorPath(const std::string& file) { return std::string(DESCRIPTORS_DIR) + "/" + file; }

  // Reads the hex text and parses it; a failure at either step is recorded as a test failure but
  // yields an empty descriptor so the caller goes on.
  static hid::ReportDescriptor Parse(const std::string& file) {
    std::ifstream in(DescriptorPath(file));
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto bytes = upssim::HexBytes::Parse(text, nullptr);
    EXPECT_TRUE(bytes) << file;
    auto descriptor = hid::ReportDescriptor::Parse(bytes ? *bytes : std::vector<std::uint8_t>{}, nullptr);
    EXPECT_TRUE(descriptor) << file;
    return descriptor ? *descriptor : hid::ReportDescriptor();
  }

  // Every feature and input report of the layout in `state`, as
  // "feature|input ID HEX" lines (the values file's and the control's form).
  static std::vector<std::string> Reports(const Layout& layout, const State& state) {
    // volts_in_tenths is passed on so the packed voltages match what the last layout's firmware
    // sends.
    upssim::ReportPacker packer(Parse(layout.file), layout.volts_in_tenths);
    StateSource source(state, layout.places);
    std::vector<std::string> lines;
    for (ReportType type : {ReportType::kFeature, ReportType::kInput}) {
      // Each report id the descriptor declares for the type is built from the same source.
      for (std::uint8_t id : packer.descriptor().ReportIds(type)) {
        auto report = packer.Build(type, id, source);
        // An empty build yields no line.
        if (report.empty()) continue;
        // The hex starts after the first byte of the built report; the id is written in front as
        // its own word, as in "feature 6" followed by its bytes.
        lines.push_back(std::string(type == ReportType::kFeature ? "feature " : "input ") + std::to_string(id) + " " +
                        upssim::HexBytes::Format(std::vector<std::uint8_t>(report.begin() + 1, report.end())));
      }
    }
    return lines;
  }

  void StartSimulator(const Layout& layout) {
    // Strings 1, 2 and 3 are the ones the first layout's kFixed iProduct, iSerialNumber and
    // iManufacturer fields point at, which gives its model Acme Guardian 1500 with serial
    // AG15-0042.
    std::string values = "string 1 Acme Guardian 1500\nstring 2 AG15-0042\nstring 3 Acme Power\n";
    // Only the mains State is written here; the battery State reaches the simulator later through
    // Control.
    for (const auto& line : Reports(layout, layout.mains)) values += line + "\n";
    folder_.Write("values.txt", values);
    simulator_ = system::System::Instance().CreateProcess();
    ASSERT_TRUE(simulator_->Start(UPSSIM_PATH,
                                  "--dir " + devices_ + " --control " + control_ + " --quiet --descriptor-hex " +
                                      DescriptorPath(layout.file) + " --values " + folder_.Path("values.txt") +
                                      " --vendor " + kVendor + " --product " + kProduct,
                                  "", system::Process::kDetached));
    // Returns only once upssim has created its control file, so later Control calls find it.
    ASSERT_TRUE(WaitUntil([&] { return access(control_.c_str(), F_OK) == 0; }));
  }

  void StopSimulator() {
    if (simulator_) simulator_->Terminate();
    simulator_.reset();
    // Removing the control file keeps the next StartSimulator's wait from passing on the old one.
    std::remove(control_.c_str());
  }

  // The current_status element of a poll; empty when kelvod did not answer.
  static pugi::xml_document CurrentStatus() {
    pugi::xml_document document;
    Run run = Kelvoctl({"raw", "<poll><current_status/></poll>"});
    // A failed kelvoctl run leaves the document empty, so Field then gives (none) for every name.
    if (run.status == 0) document.load_string(run.output.c_str());
    return document;
  }
  static std::string Field(const pugi::xml_document& reply, const char* name) {
    // (none) is the default for a missing element, which ExpectStatus expects as load_level of a
    // layout without a load.
    return reply.select_node((std::string("//current_status/") + name).c_str()).node().text().as_string("(none)");
  }

  void ExpectStatus(const Layout& l, const State& s, bool low) {
    pugi::xml_document reply;
    const std::string source = s.mains ? "utility" : "battery";
    // Waits for source and capacity together, so a reply still showing the previous State is not
    // checked; the other fields are read from that same reply.
    ASSERT_TRUE(WaitUntil([&] {
      reply = CurrentStatus();
      return Field(reply, "power_supplied") == source && Field(reply, "battery_capacity") == std::to_string(s.capacity);
    })) << Field(reply, "power_supplied") << " " << Field(reply, "battery_capacity") << "\n" << Trace();
    // A field the layout lacks is expected as 0: for the first layout on battery, input, output
    // and runtime all read 0.
    EXPECT_EQ(Field(reply, "input_voltage"), std::to_string(l.has_input ? s.input_volts : 0));
    EXPECT_EQ(Field(reply, "output_voltage"), std::to_string(l.has_output ? s.output_volts : 0));
    EXPECT_EQ(Field(reply, "remain_runtime"), std::to_string(l.has_runtime ? s.runtime : 0));
    // Load alone is expected absent, (none), rather than 0 when the layout has none.
    EXPECT_EQ(Field(reply, "load_level"), l.has_load ? std::to_string(s.load) : std::string("(none)"));
    EXPECT_EQ(Field(reply, "battery_low"), low ? "yes" : "no");
    // battery_situation follows mains only: normal on mains, discharging on battery, whatever the
    // capacity.
    EXPECT_EQ(Field(reply, "battery_situation"), s.mains ? "normal" : "discharging");
  }
};

// Runs one kelvod and upssim pair per layout, stopping both before the next layout starts.
TEST_F(KelvodGenericUpsTest, EveryLayoutIsServedAndReportsWhatItReplaysOnMainsAndOnBattery) {
  for (const Layout& layout : Layouts()) {
    SCOPED_TRACE(layout.name);
    // The trace is cleared so TraceHas and Count see this layout's run only; the model line must
    // then appear exactly once.
    std::remove(folder_.Path("trace.txt").c_str());
    std::string device = "<device>";
    // Only the runtime-in-minutes layout has a quirk; device.xml is rewritten for every layout so
    // an earlier quirk does not carry over.
    if (layout.quirk != nullptr) {
      device += std::string("<generic_quirk><vendor_id>") + kVendor + "</vendor_id><product_id>" + kProduct +
                "</product_id><flags>" + layout.quirk + "</flags></generic_quirk>";
    }
    folder_.Write("device.xml", device + "</device>");
    StartSimulator(layout);
    StartDaemon();
    ASSERT_TRUE(TraceHas("OnDeviceConnected(): connected")) << Trace();
    EXPECT_EQ(Count(std::string("OnDeviceConnected(): model \"") + layout.model + "\""), 1) << Trace();
    ExpectStatus(layout, layout.mains, false);

    // Each feature and input line of the battery State is pushed through the control in turn; a
    // refused line stops this case.
    for (const auto& line : Reports(layout, layout.battery)) ASSERT_TRUE(Control("report " + line)) << line;
    ExpectStatus(layout, layout.battery, layout.low_on_battery);
    EXPECT_TRUE(TraceHas("power failure occured, start counting")) << Trace();

    StopDaemon(SIGTERM);
    StopSimulator();
  }
}

// Layouts()[1] has no iProduct and would be named after the interface; with generic_hid off it
// must not connect at all.
TEST_F(KelvodGenericUpsTest, GenericHidNoLeavesOtherMakersUpsUnserved) {
  const Layout layout = Layouts()[1];
  folder_.Write("device.xml", "<device><generic_hid>no</generic_hid></device>");
  StartSimulator(layout);
  StartDaemon();
  ASSERT_TRUE(TraceHas("OnAppInit(): device manager")) << Trace();
  // A fixed wait, since no event marks that nothing connected; any connection within it fails the
  // test.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_EQ(Count("OnDeviceConnected(): connected"), 0) << Trace();
  StopDaemon(SIGTERM);
  StopSimulator();
}

TEST_F(KelvodGenericUpsTest, AnOutageOnAGenericUpsReachesTheSystemActionAndWritesTheOffDelayToItsField) {
  // The layout that reports its status bits directly in PowerSummary and has
  // no runtime: its delay is feature report 6.
  const Layout layout = Layouts()[0];
  WriteQuickOutageSettings();
  // Hibernation is allowed, so the system action expected below is hibernate.
  setenv("AMBERVALE_POWER_HIBERNATE", "yes", 1);
  StartSimulator(layout);
  StartDaemon();
  ASSERT_TRUE(TraceHas("OnDeviceConnected(): connected")) << Trace();
  // Before any outage the delay field holds the first layout's -1 as two bytes, ff ff.
  EXPECT_EQ(Query("show feature 6"), "ff ff\nok\n");  // no countdown

  // The "specification" reply offers what this UPS has and nothing else: a load and
  // an output-off delay, but no runtime, output voltage, self-test,
  // transfer voltages or alarm.
  pugi::xml_document spec;
  Run run = Kelvoctl({"raw", "<poll><specification/></poll>"});
  ASSERT_EQ(run.status, 0) << run.output;
  ASSERT_TRUE(spec.load_string(run.output.c_str())) << run.output;
  // True when the path selects any node, whatever its text.
  auto has = [&spec](const std::string& path) { return static_cast<bool>(spec.select_node(path.c_str())); };
  const std::string feature = "//specification/battery_backup/feature/";
  EXPECT_TRUE(has(feature + "sense/load")) << run.output;
  EXPECT_TRUE(has(feature + "sense/battery_capacity")) << run.output;
  for (const char* absent : {"sense/runtime", "sense/output_voltage", "available/selftest", "available/voltage_adjust",
                             "available/runtime_keep_run", "available/transfer_voltage_adjust", "configurable/alarm"}) {
    EXPECT_FALSE(has(feature + absent)) << absent << "\n" << run.output;
  }
  // A missing schedule_mode node gives an empty string and fails this check.
  EXPECT_EQ(spec.select_node((feature + "schedule_mode").c_str()).node().text().as_string(), std::string("off"));

  // A copy of the mains State with only source and capacity changed; 90 stays above the limit of
  // 10, so the trace must give the outage as the reason.
  State outage = layout.mains;
  outage.mains = false;
  outage.capacity = 90;
  for (const auto& line : Reports(layout, outage)) ASSERT_TRUE(Control("report " + line)) << line;
  ASSERT_TRUE(TraceHas("power failure occured, start counting")) << Trace();
  ASSERT_TRUE(TraceHas("ShutdownProcedureOccur(): take active, reason power outage")) << Trace();
  ASSERT_TRUE(TraceHas("OnTimerShutdownWarnExpired()")) << Trace();
  // The 4 s kelvod reports here is the value checked in feature 6 below.
  ASSERT_TRUE(TraceHas("TurnUpsOutputOff(): output off in 4 s")) << Trace();
  // Exactly one system action must be recorded.
  ASSERT_TRUE(WaitUntil([&] { return PowerActions().size() == 1; })) << Trace();
  EXPECT_EQ(PowerActions(), std::vector<std::string>{"hibernate"});
  // DelayBeforeShutdown, 16 bits little-endian: 4 s.
  EXPECT_EQ(Query("show feature 6"), "04 00\nok\n");
  StopDaemon(SIGTERM);
  StopSimulator();
}

// Built here rather than taken from Layouts(): only AC-present, discharging, capacity and limit,
// with no delay field; both States are default, on mains at capacity 100.
TEST_F(KelvodGenericUpsTest, AnOutageOnAUpsWithoutAnOffDelayStillReachesTheSystemAction) {
  // Nothing to switch the output off with: kelvod must not wait for a UPS
  // countdown that can never start.
  Layout layout{"status only", "status_only.hex", kUps,
                {{Q::kAcPresent, 0x85, 0xD0, {kUps, kPowerSummary}},
                 {Q::kDischarging, 0x85, 0x45, {kUps, kPowerSummary}},
                 {Q::kCapacity, 0x85, 0x66, {kUps, kPowerSummary}},
                 {Q::kCapacityLimit, 0x85, 0x29, {kUps, kPowerSummary}}},
                kInterfaceName, false, false, false, false, nullptr, State{}, State{}, false};
  WriteQuickOutageSettings();
  setenv("AMBERVALE_POWER_HIBERNATE", "yes", 1);
  StartSimulator(layout);
  StartDaemon();
  ASSERT_TRUE(TraceHas("OnDeviceConnected(): connected")) << Trace();
  EXPECT_TRUE(TraceHas("schedule support 0, simple")) << Trace();
  // A default State with mains off and capacity 90, above the default limit of 10.
  State outage;
  outage.mains = false;
  outage.capacity = 90;
  for (const auto& line : Reports(layout, outage)) ASSERT_TRUE(Control("report " + line)) << line;
  ASSERT_TRUE(TraceHas("power failure occured, start counting")) << Trace();
  ASSERT_TRUE(TraceHas("ShutdownProcedureOccur(): take active, reason power outage")) << Trace();
  ASSERT_TRUE(TraceHas("OnTimerShutdownWarnExpired()")) << Trace();
  ASSERT_TRUE(TraceHas("TurnUpsOutputOff(): the UPS cannot switch its output off")) << Trace();
  ASSERT_TRUE(WaitUntil([&] { return PowerActions().size() == 1; })) << Trace();
  EXPECT_EQ(PowerActions(), std::vector<std::string>{"hibernate"});
  StopDaemon(SIGTERM);
  StopSimulator();
}

TEST_F(KelvodGenericUpsTest, TheSimulatedUpsOnAnotherLayoutCutsItsOutputWhenTheDelayIsWrittenToItsOutlet) {
  // upssim's model serves the BatterySystem/PowerConverter/Outlet layout: the
  // off delay kelvod writes to the Outlet's DelayBeforeShutdown is what makes
  // the simulated UPS cut its output.
  WriteQuickOutageSettings();
  // Hibernation is off, so the recorded action is power off.
  setenv("AMBERVALE_POWER_HIBERNATE", "no", 1);
  // With --model and no --values file, the values come from upssim's model, which the monitor line
  // below expects at 230 V and load 30.
  simulator_ = system::System::Instance().CreateProcess();
  ASSERT_TRUE(simulator_->Start(UPSSIM_PATH,
                                "--dir " + devices_ + " --control " + control_ + " --quiet --model --descriptor-hex " +
                                    DescriptorPath("battery_system.hex") + " --vendor " + kVendor + " --product " +
                                    kProduct,
                                "", system::Process::kDetached));
  ASSERT_TRUE(WaitUntil([&] { return access(control_.c_str(), F_OK) == 0; }));
  StartDaemon();
  // Waiting for this line shows kelvod reads this layout's voltages and load before the outage is
  // made.
  ASSERT_TRUE(TraceHas("OnTimerDeviceMonitor(): on mains, input 230 V, output 230 V, load 30 %, battery 100 %"))
      << Trace();
  ASSERT_TRUE(Control("ac off"));
  ASSERT_TRUE(TraceHas("power failure occured, start counting")) << Trace();
  ASSERT_TRUE(TraceHas("ShutdownProcedureOccur(): take active, reason power outage")) << Trace();
  ASSERT_TRUE(TraceHas("OnTimerShutdownWarnExpired()")) << Trace();
  ASSERT_TRUE(TraceHas("TurnUpsOutputOff(): output off in 4 s")) << Trace();
  ASSERT_TRUE(WaitUntil([&] { return PowerActions().size() == 1; })) << Trace();
  EXPECT_EQ(PowerActions(), std::vector<std::string>{"power off"});
  // Up to 8000 ms for the 4 s delay to run out and the output to drop; the status query is printed
  // on failure.
  EXPECT_TRUE(WaitUntil([&] { return !OutputIsOn(); }, 8000)) << Query("status");
  StopDaemon(SIGTERM);
  StopSimulator();
}

}  // namespace
}  // namespace veltrix::kelvo::daemon
