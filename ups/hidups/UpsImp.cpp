/*
 * Binds one HID UPS device to the UPS interface: Initialize builds the slot mapping, reads and
 * trims the identity strings, derives Quirks, and settles which value answers each slot, whether
 * the feature value, its input twin or a proxy over both. Every getter goes through Pick, which
 * prefers a proxy over the mapped value. Read and Write check first that the device is present,
 * and Write commits each change at once. ChooseWatched and WatchCountdown decide which feature
 * values the operator re-reads, and the shutdown methods write both delays and watch them until
 * GetOutputCountdownState sees no off countdown.
 */
#include "ups/hidups/UpsImp.h"

#include <algorithm>
#include <utility>

#include "hid/operator/DeviceRemovedError.h"
#include "ups/base/AlarmState.h"
#include "ups/base/OutputCountdownState.h"
#include "ups/hidups/ConfigChangedInputNotice.h"
#include "ups/hidups/ConfigInputNotice.h"
#include "ups/hidups/FeatureUpdateNotice.h"
#include "ups/hidups/ProxyDetectUsageValue.h"
#include "ups/hidups/UsageValueReplaceInputNotice.h"

namespace veltrix::ups::base::hidups {
namespace {

using S = UsageMapping;

// A declared maximum delay at or above these makes LongOff, TimedOn or LongOn supported in
// IsSupported.
constexpr int kLongDelay = 604800;       // 7 days
constexpr int kVeryLongDelay = 1209600;  // 14 days
// Applied by OffDelay only when the minimum_delay quirk is set.
constexpr int kMinimumOffDelay = 5;
// The InputConditionCode value that IsInputFrequencyFail reports as a frequency failure.
constexpr int kFrequencyFailCode = 5;

// Settings kept both as a feature value and as an input twin.
constexpr S::Slot kProxied[] = {S::kVoltageSensitivity, S::kInputLowTransfer,  S::kInputHighTransfer,
                                S::kOutputLowTransfer,  S::kOutputHighTransfer, S::kAudibleAlarmControl};
// Measurements and status bits that the device also sends in input reports.
constexpr S::Slot kTwinned[] = {S::kRemainingCapacity, S::kRunTimeToEmpty, S::kAcPresent,
                                S::kCharging, S::kDischarging, S::kBatteryPresent,
                                S::kBelowRemainingCapacityLimit, S::kRemainingTimeLimitExpired, S::kFullyCharged,
                                S::kPercentLoad, S::kInputVoltage, S::kOutputVoltage,
                                S::kOverload, S::kBoost, S::kBuck,
                                S::kInputConditionCode};
// Re-read every second when they live in a feature report. The two delays
// are among them so that the countdown queries answer what the UPS counts,
// not what was last written.
constexpr S::Slot kWatchedSettings[] = {S::kInputVoltage, S::kOutputVoltage, S::kPercentLoad, S::kOverload,
                                        S::kBoost, S::kBuck, S::kInputConditionCode, S::kVoltageSensitivity,
                                        S::kInputLowTransfer, S::kInputHighTransfer, S::kOutputLowTransfer,
                                        S::kOutputHighTransfer, S::kAudibleAlarmControl, S::kTest};
// Watched only while an output countdown runs (WatchCountdown).
constexpr S::Slot kCountdownDelays[] = {S::kDelayBeforeShutdown, S::kDelayBeforeStartup};
// Also re-read when no input reports arrive at all.
constexpr S::Slot kWatchedWithoutInput[] = {S::kRemainingCapacity, S::kRunTimeToEmpty, S::kAcPresent,
                                            S::kCharging, S::kDischarging, S::kBatteryPresent,
                                            S::kBelowRemainingCapacityLimit, S::kRemainingTimeLimitExpired,
                                            S::kFullyCharged};
// Settings whose change by the UPS itself is reported.
constexpr S::Slot kConfigSettings[] = {S::kVoltageSensitivity, S::kOutputLowTransfer, S::kOutputHighTransfer,
                                       S::kInputLowTransfer, S::kInputHighTransfer, S::kAudibleAlarmControl};

}  // namespace

UpsImp::UpsImp(std::shared_ptr<device::Device> device) : UpsImpBase(std::move(device)) {}

UpsImp::~UpsImp() { CloseOperator(); }

bool UpsImp::Initialize() {
  // Built from the vendor ID and the operator; every later step reads through mapping_, so this
  // must come first.
  mapping_ = UsageMapping::Build(op().GetIdentity().vendor_id, op());

  // The strings first: the mapping's test quirk depends on them.
  model_ = Quirks::Trim(ReadString(S::kProduct));
  serial_string_ = Quirks::Trim(ReadString(S::kSerialNumber));
  battery_type_ = Quirks::Trim(ReadString(S::kDeviceChemistry));
  // Without a firmware index the serial string is taken as the firmware, so the date quirk is
  // judged on the serial, and GetSerialNumber then answers empty.
  firmware_ = mapping_->Get(S::kFirmwareIndex) != nullptr ? Quirks::Trim(ReadString(S::kFirmwareIndex))
                                                          : serial_string_;
  usb_firmware_ = Quirks::Trim(ReadString(S::kUsbFirmwareIndex));
  lcd_firmware_ = Quirks::Trim(ReadString(S::kLcdFirmwareIndex));
  // Derived before the layout steps below, which consult ignore_test_twin.
  quirks_ = Quirks::Derive(model_, serial_string_, firmware_);

  // Twins, replacements and proxies exist only in the maker layout; otherwise each slot answers
  // its mapped value alone.
  if (mapping_->IsMakerLayout()) {
    // Dropped before CreateProxies runs, so no Test proxy is built for these runs.
    if (quirks_.ignore_test_twin) mapping_->DropTwin(S::kTest);
    // Without input reports no twin can arrive, so twins are neither used nor subscribed.
    if (op().CanReadInputReports()) {
      for (S::Slot slot : kTwinned) {
        hid::UsageValue* twin = mapping_->GetTwin(slot);
        if (twin == nullptr) continue;
        const hid::UsageValue* feature = mapping_->Get(slot);
        // A twin whose request failed stays unknown until the device sends
        // it; a feature value that was read answers meanwhile.
        if (op().CanGetInputReports() && (twin->HasBeenRead() || feature == nullptr || !feature->HasBeenRead())) {
          // The twin takes the slot now when input reports can be requested and either the twin
          // was read or no read feature value competes with it.
          mapping_->Replace(slot, twin);
        } else {
          // Otherwise the feature value keeps answering, and the notice replaces it with the twin
          // once the device sends it.
          Subscribe(twin, std::make_unique<UsageValueReplaceInputNotice>(*mapping_, slot));
        }
      }
      // Built before ForgetUnread and ChooseWatched, which both consult proxies_.
      CreateProxies();
    }
  }

  // Values the device never delivered are unknown, not 0: the ones the
  // service needs fail the examination, the others count as absent.
  if (!ForgetUnread()) return false;
  // A UPS that can tell neither whether mains is present nor whether it
  // runs on battery cannot show an outage: it is not served, so that the
  // examination goes on to a device that can.
  if (Pick(S::kAcPresent) == nullptr && Pick(S::kDischarging) == nullptr) return false;

  // Runs after ForgetUnread, so values dropped as unread are never watched.
  ChooseWatched();
  // Each config twin gets a notice seeded with the value Pick answers now, or 0 when the slot is
  // unbound.
  for (S::Slot slot : kConfigSettings) {
    hid::UsageValue* twin = mapping_->IsMakerLayout() ? mapping_->GetTwin(slot) : nullptr;
    if (twin == nullptr) continue;
    const hid::UsageValue* current = Pick(slot);
    Subscribe(twin, std::make_unique<ConfigChangedInputNotice>(config_changed(),
                                                               current ? current->GetPhysicalValue() : 0));
  }
  return true;
}

bool UpsImp::ForgetUnread() {
  // Input values that cannot be requested come only as the device sends
  // them; they cannot have been read yet.
  auto unread = [&](const hid::UsageValue* value) {
    if (value == nullptr || value->HasBeenRead()) return false;
    // Feature values count as unread, and input values do so only when input reports can be
    // requested.
    return value->GetReportType() != hid::ReportType::kInput || op().CanGetInputReports();
  };
  // An unread AC-present or capacity value fails the whole examination instead of being dropped.
  for (S::Slot needed : {S::kAcPresent, S::kRemainingCapacity}) {
    const hid::UsageValue* value = mapping_->Get(needed);
    if (unread(value)) return false;
  }
  // Each unread value is removed from the mapping and its proxy discarded, so Pick later answers
  // nullptr and the feature counts as unsupported.
  for (int i = 0; i < S::kSlotCount; ++i) {
    const auto slot = static_cast<S::Slot>(i);
    hid::UsageValue* value = mapping_->Get(slot);
    if (!unread(value)) continue;
    // A proxy answers from its input twin when the feature never came.
    if (proxies_[slot] && !unread(mapping_->GetTwin(slot))) continue;
    proxies_[slot].reset();
    mapping_->Replace(slot, nullptr);
  }
  return true;
}

void UpsImp::CreateProxies() {
  // Only slots bound to both a feature value and a twin get a proxy; the others keep their single
  // value.
  for (S::Slot slot : kProxied) {
    hid::UsageValue* feature = mapping_->Get(slot);
    hid::UsageValue* twin = mapping_->GetTwin(slot);
    if (feature == nullptr || twin == nullptr) continue;
    // Until the twin is reported, answer what was read last: the twin when
    // it could be requested, else the feature value.
    const int initial = op().CanGetInputReports() ? twin->GetPhysicalValue() : feature->GetPhysicalValue();
    auto proxy = std::make_unique<ProxyUsageValue>(*feature, *twin, initial);
    Subscribe(twin, std::make_unique<ConfigInputNotice>(*proxy));
    proxies_[slot] = std::move(proxy);
  }
  // Test gets its own proxy type, which follows its twin and, unlike the settings, its feature
  // value too through a FeatureUpdateNotice.
  hid::UsageValue* test = mapping_->Get(S::kTest);
  hid::UsageValue* test_twin = mapping_->GetTwin(S::kTest);
  if (test != nullptr && test_twin != nullptr) {
    const int initial = op().CanGetInputReports() ? test_twin->GetPhysicalValue() : test->GetPhysicalValue();
    auto proxy = std::make_unique<ProxyDetectUsageValue>(*test, *test_twin, initial);
    Subscribe(test_twin, std::make_unique<ConfigInputNotice>(*proxy));
    Subscribe(test, std::make_unique<FeatureUpdateNotice>(*proxy));
    proxies_[S::kTest] = std::move(proxy);
  }
}

void UpsImp::ChooseWatched() {
  auto watch_feature = [&](S::Slot slot) {
    hid::UsageValue* value = mapping_->Get(slot);
    // A value the device never delivered is not asked for every second.
    if (value == nullptr || value->GetReportType() != hid::ReportType::kFeature || !value->HasBeenRead()) return;
    // A setting read through its proxy follows the input twin that the
    // device reports by itself; its feature report is only a heartbeat.
    if (proxies_[slot] && op().CanReadInputReports()) {
      op().WatchWhileSilent(value);
    } else {
      op().Watch(value);
    }
  };
  // The settings are watched whether or not input reports work.
  for (S::Slot slot : kWatchedSettings) watch_feature(slot);
  // Without input reports the status slots are polled every second like the settings, and nothing
  // is left to watch while silent.
  if (!op().CanReadInputReports()) {
    for (S::Slot slot : kWatchedWithoutInput) watch_feature(slot);
    return;
  }
  // The status comes with input reports; when they stop, it is read again
  // (its input report on request, else its feature value), so that a device
  // whose input reports stop is not left showing a stale status.
  for (S::Slot slot : kWatchedWithoutInput) {
    hid::UsageValue* value = mapping_->Get(slot);
    if (value == nullptr) continue;
    // Only what a request has delivered before: a report that is always
    // refused would make the silent device look hung.
    if (value->HasBeenRead() && (value->GetReportType() == hid::ReportType::kFeature || op().CanGetInputReports())) {
      op().WatchWhileSilent(value);
    }
  }
}

void UpsImp::WatchCountdown(bool watch) {
  // No-op when the state is unchanged, so a value is never watched twice, and no-op once the
  // operator is gone; in that case countdown_watched_ stays as it was.
  if (watch == countdown_watched_ || !HasOperator()) return;
  countdown_watched_ = watch;
  for (S::Slot slot : kCountdownDelays) {
    hid::UsageValue* value = mapping_->Get(slot);
    // Only feature values are polled; a delay carried in an input report is left to the device.
    if (value == nullptr || value->GetReportType() != hid::ReportType::kFeature) continue;
    if (watch) {
      op().Watch(value);
    } else {
      op().Unwatch(value);
    }
  }
}

// A proxy wins over the mapped value; nullptr until Initialize has built the mapping.
hid::UsageValue* UpsImp::Pick(Slot slot) const {
  if (!mapping_) return nullptr;
  if (proxies_[slot]) return proxies_[slot].get();
  return mapping_->Get(slot);
}

// The output transfer points are preferred; the input ones answer only when the output slot is
// unbound.
hid::UsageValue* UpsImp::Transfer(bool high) const {
  hid::UsageValue* output = Pick(high ? S::kOutputHighTransfer : S::kOutputLowTransfer);
  return output != nullptr ? output : Pick(high ? S::kInputHighTransfer : S::kInputLowTransfer);
}

void UpsImp::CheckPresent() {
  // Without an operator the device counts as gone, and DeviceRemovedError is raised before any
  // access.
  if (!HasOperator()) throw hid::DeviceRemovedError();
  op().IsRemoved(true);
}

int UpsImp::Read(Slot slot) {
  CheckPresent();
  const hid::UsageValue* value = Pick(slot);
  // An unbound slot reads as 0 after the presence check, so getters of unsupported features answer
  // 0 instead of failing.
  return value != nullptr ? value->GetPhysicalValue() : 0;
}

bool UpsImp::Bit(Slot slot) { return Read(slot) != 0; }

void UpsImp::Write(hid::UsageValue* value, int physical) {
  CheckPresent();
  // For an unbound value the presence check still runs, but nothing is written or committed.
  if (value == nullptr) return;
  value->SetPhysicalValue(physical);
  Commit();
}

void UpsImp::Commit() {
  // A failed commit is reported as removal of the device.
  if (!op().Commit()) throw hid::DeviceRemovedError();
}

std::string UpsImp::ReadString(Slot slot) {
  // Reads the mapping directly, not Pick; it is called in Initialize before any proxy exists.
  const hid::UsageValue* value = mapping_->Get(slot);
  return value != nullptr ? op().GetIndexedString(*value) : std::string();
}

// --- Capabilities.

int UpsImp::MaximumOf(const hid::UsageValue* value) {
  if (value == nullptr) return 0;
  const hid::Property& p = value->GetProperty();
  // A zero physical maximum is taken as undeclared, so the logical maximum is used.
  return p.physical_max != 0 ? p.physical_max : p.logical_max;
}

bool UpsImp::HasUpSerialPrefix() const {
  const std::string& s = serial_string_;
  if (s.size() < 4 || s[0] != 'U' || s[1] != 'P') return false;
  if (s[2] < '0' || s[2] > '9' || s[3] < '0' || s[3] > '9') return false;
  // Accepts only "UP00" through "UP09" as the first four characters: "UP07x" passes, "UP10" does
  // not.
  return (s[2] - '0') * 10 + (s[3] - '0') < 10;
}

bool UpsImp::IsSupported(UpsFeature feature) {
  // Nothing is supported before the mapping exists.
  if (!mapping_) return false;
  auto bound = [&](S::Slot slot) { return Pick(slot) != nullptr; };
  switch (feature) {
    case UpsFeature::Boost:
      return bound(S::kBoost);
    case UpsFeature::Buck:
      return bound(S::kBuck);
    case UpsFeature::LoadLevel:
      return bound(S::kPercentLoad);
    case UpsFeature::Overload:
      return bound(S::kOverload);
    case UpsFeature::LongOff:
      // A serial with the UP prefix counts as supporting all three long delays whatever maximum is
      // declared.
      return HasUpSerialPrefix() || MaximumOf(mapping_->Get(S::kDelayBeforeShutdown)) >= kLongDelay;
    case UpsFeature::TimedOn:
      return HasUpSerialPrefix() || MaximumOf(mapping_->Get(S::kDelayBeforeStartup)) >= kLongDelay;
    case UpsFeature::LongOn:
      return HasUpSerialPrefix() || MaximumOf(mapping_->Get(S::kDelayBeforeStartup)) >= kVeryLongDelay;
    case UpsFeature::Feature7:
      return true;
    case UpsFeature::SimpleLevel:
      return false;
    case UpsFeature::InputFrequencyFail:
    case UpsFeature::InputConditionCode:
      // Either the condition code or the pair of rated and measured frequency is enough, matching
      // the two paths of IsInputFrequencyFail.
      return bound(S::kInputConditionCode) || (bound(S::kConfigFrequency) && bound(S::kFrequency));
    case UpsFeature::VoltageSensitivity:
      return bound(S::kVoltageSensitivity);
    case UpsFeature::TransferVoltageAdjust: {
      const hid::UsageValue* low = Transfer(false);
      const hid::UsageValue* high = Transfer(true);
      if (low == nullptr || high == nullptr) return false;
      const ValueRange lr = low->GetPhysicalRange();
      const ValueRange hr = high->GetPhysicalRange();
      // Both points need a real range; a fixed value, with minimum equal to maximum, is not
      // adjustable.
      return lr.minimum != lr.maximum && hr.minimum != hr.maximum;
    }
    case UpsFeature::Feature12: {
      const hid::UsageValue* flag = mapping_->Get(S::kVendorFlag);
      // The current value of the vendor flag decides, not merely its presence.
      return flag != nullptr && flag->GetPhysicalValue() != 0;
    }
    case UpsFeature::Feature14:
      return !quirks_.early_production;
  }
  return false;
}

// --- Identity and ratings: answered from what the examination read.

std::string UpsImp::GetModelName() { return model_; }

std::string UpsImp::GetSerialNumber() {
  // Empty unless a firmware index exists, since otherwise the serial string was reported as the
  // firmware version.
  return mapping_ && mapping_->Get(S::kFirmwareIndex) != nullptr ? serial_string_ : std::string();
}

std::string UpsImp::GetBatteryType() { return battery_type_; }
std::string UpsImp::GetFirmwareVersion() { return firmware_; }
std::string UpsImp::GetUsbFirmwareVersion() { return usb_firmware_; }
std::string UpsImp::GetLcdFirmwareVersion() { return lcd_firmware_; }

int UpsImp::GetRatedBatteryVoltage() {
  const hid::UsageValue* v = Pick(S::kBatteryConfigVoltage);
  return v ? v->GetPhysicalValue() : 0;
}

int UpsImp::GetRatedInputVoltage() {
  const hid::UsageValue* v = Pick(S::kInputConfigVoltage);
  // Integer division by 1000: e.g. 230000 gives 230 and 229999 gives 229; unbound answers 0.
  return v ? v->GetPhysicalValue() / 1000 : 0;
}

int UpsImp::GetRatedPower() {
  const hid::UsageValue* v = Pick(S::kConfigActivePower);
  return v ? v->GetPhysicalValue() : 0;
}

// --- Settings.

int UpsImp::GetLowBatteryCapacity() { return Read(S::kRemainingCapacityLimit); }
void UpsImp::SetLowBatteryCapacity(int percent) { Write(Pick(S::kRemainingCapacityLimit), percent); }
int UpsImp::GetLowRuntime() { return Read(S::kRemainingTimeLimit); }
void UpsImp::SetLowRuntime(int seconds) { Write(Pick(S::kRemainingTimeLimit), seconds); }

ValueRange UpsImp::GetLowRuntimeRange() {
  const hid::UsageValue* v = Pick(S::kRemainingTimeLimit);
  return v ? v->GetPhysicalRange() : ValueRange{};
}

int UpsImp::GetLowTransferVoltage() {
  CheckPresent();
  const hid::UsageValue* v = Transfer(false);
  return v ? v->GetPhysicalValue() / 1000 : 0;
}

int UpsImp::GetHighTransferVoltage() {
  CheckPresent();
  const hid::UsageValue* v = Transfer(true);
  return v ? v->GetPhysicalValue() / 1000 : 0;
}

// Volts are scaled by 1000 to match the division in the getters: 208 is written as 208000.
void UpsImp::SetLowTransferVoltage(int volts) { Write(Transfer(false), volts * 1000); }
void UpsImp::SetHighTransferVoltage(int volts) { Write(Transfer(true), volts * 1000); }

std::vector<int> UpsImp::TransferChoices(bool high) {
  std::vector<int> choices;
  const hid::UsageValue* value = Transfer(high);
  if (value == nullptr) return choices;
  const ValueRange range = value->GetPhysicalRange();
  // min and max also cover a range declared in reverse; e.g. 160000..200000 gives 160..200.
  const int low_v = std::min(range.minimum, range.maximum) / 1000;
  const int high_v = std::max(range.minimum, range.maximum) / 1000;
  if (low_v == high_v) return choices;
  // A rated input of 120 or less, including 0 when unknown, steps by 1, otherwise by 2: 160..170
  // by 2 gives 160, 162, ... 170.
  const int step = GetRatedInputVoltage() <= 120 ? 1 : 2;
  for (int v = low_v; v <= high_v; v += step) {
    // The top value is left out only when a step lands on it: 160..170 by 2 stops at 168, while
    // 160..171 by 2 still ends at 170.
    if (quirks_.short_transfer_list && v == high_v) break;
    choices.push_back(v);
  }
  return choices;
}

std::vector<int> UpsImp::GetLowTransferVoltageChoices() { return TransferChoices(false); }
std::vector<int> UpsImp::GetHighTransferVoltageChoices() { return TransferChoices(true); }

// Looser than IsSupported's TransferVoltageAdjust, which also needs ranges with distinct ends.
bool UpsImp::IsTransferVoltageAdjustable() { return Transfer(false) != nullptr && Transfer(true) != nullptr; }

int UpsImp::GetVoltageSensitivity() {
  CheckPresent();
  const hid::UsageValue* v = Pick(S::kVoltageSensitivity);
  // Unlike Read, this uses the unsigned physical value.
  return v ? static_cast<int>(v->GetPhysicalValueUnsigned()) : 0;
}

void UpsImp::SetVoltageSensitivity(int code) { Write(Pick(S::kVoltageSensitivity), code); }

// --- Measurements.

int UpsImp::GetInputVoltage() { return Read(S::kInputVoltage) / 1000; }
int UpsImp::GetOutputVoltage() { return Read(S::kOutputVoltage) / 1000; }
int UpsImp::GetBatteryVoltage() { return Read(S::kBatteryVoltage); }
int UpsImp::GetLoadPercent() { return Read(S::kPercentLoad); }
bool UpsImp::IsOverload() { return Bit(S::kOverload); }
bool UpsImp::IsBoosting() { return Bit(S::kBoost); }
bool UpsImp::IsBucking() { return Bit(S::kBuck); }

bool UpsImp::IsInputFrequencyFail() {
  CheckPresent();
  // A bound condition code alone decides; the frequency comparison is used only without one.
  if (const hid::UsageValue* code = Pick(S::kInputConditionCode)) return code->GetPhysicalValue() == kFrequencyFailCode;
  const hid::UsageValue* rated = Pick(S::kConfigFrequency);
  const hid::UsageValue* measured = Pick(S::kFrequency);
  if (rated == nullptr || measured == nullptr) return false;
  const ValueRange range = rated->GetPhysicalRange();
  // Compared in whole units: measured 63000 against rated 47000..63000 gives 63, inside; 64000
  // gives 64, outside.
  const int hz = measured->GetPhysicalValue() / 1000;
  return hz < range.minimum / 1000 || hz > range.maximum / 1000;
}

bool UpsImp::IsAcPresent() { return Bit(S::kAcPresent); }
bool UpsImp::IsCharging() { return Bit(S::kCharging); }
bool UpsImp::IsDischarging() { return Bit(S::kDischarging); }
bool UpsImp::IsFullyCharged() { return Bit(S::kFullyCharged); }

bool UpsImp::IsBatteryPresent() {
  CheckPresent();
  const hid::UsageValue* v = Pick(S::kBatteryPresent);
  // An unbound battery-present slot counts as present.
  return v == nullptr || v->GetPhysicalValue() != 0;
}

int UpsImp::GetInputConditionCode() { return Read(S::kInputConditionCode); }
bool UpsImp::IsBatteryLow() { return Bit(S::kBelowRemainingCapacityLimit); }

bool UpsImp::IsRuntimeLow() {
  // With the quirk, runtime is low once the limit reaches or passes the remaining runtime, e.g.
  // limit 120 with runtime 120; two unbound slots read 0 >= 0 and count as low.
  if (quirks_.runtime_by_comparison) return Read(S::kRemainingTimeLimit) >= Read(S::kRunTimeToEmpty);
  return Bit(S::kRemainingTimeLimitExpired);
}

int UpsImp::GetBatteryCapacity() { return Read(S::kRemainingCapacity); }
int UpsImp::GetRuntime() { return Read(S::kRunTimeToEmpty); }

// --- Alarm.

void UpsImp::DisableAlarm() {
  hid::UsageValue* alarm = Pick(S::kAudibleAlarmControl);
  // With no alarm control only the presence check runs.
  if (alarm == nullptr) return CheckPresent();
  // A control whose logical maximum reaches 4 takes codes 4 and 5, which GetAlarmState maps back
  // to 1 and 2.
  Write(alarm, alarm->GetProperty().logical_max >= 4 ? 4 : AlarmState::kDisabled);
}

void UpsImp::EnableAlarm() {
  hid::UsageValue* alarm = Pick(S::kAudibleAlarmControl);
  if (alarm == nullptr) return CheckPresent();
  Write(alarm, alarm->GetProperty().logical_max >= 4 ? 5 : AlarmState::kEnabled);
}

void UpsImp::MuteAlarm() {
  // Read first so that an alarm already muted or disabled is left alone; this read also does the
  // presence check.
  const int state = GetAlarmState();
  hid::UsageValue* alarm = Pick(S::kAudibleAlarmControl);
  if (alarm == nullptr || state == AlarmState::kMuted || state == AlarmState::kDisabled) return;
  Write(alarm, AlarmState::kMuted);
  // Tell the subscribers of the reported value, as if the UPS had sent it.
  hid::UsageValue* twin = mapping_->IsMakerLayout() ? mapping_->GetTwin(S::kAudibleAlarmControl) : nullptr;
  // Without a twin the alarm value itself is passed as the source.
  Deliver(twin != nullptr ? twin : alarm, *alarm);
}

int UpsImp::GetAlarmState() {
  const int v = Read(S::kAudibleAlarmControl);
  // Codes of 4 and above are shifted down by 3, so 4 reads as 1 and 5 as 2; lower codes pass
  // through unchanged.
  return v < 4 ? v : v - 3;
}

// --- Self-test.

void UpsImp::StartQuickTest() { Write(Pick(S::kTest), 1); }
void UpsImp::AbortTest() { Write(Pick(S::kTest), 3); }
void UpsImp::StartDeepTest() { Write(Pick(S::kTest), 2); }
void UpsImp::ResetTest() { Write(Pick(S::kTest), 0); }

// The result is the Test value read back, through the Test proxy when one exists.
int UpsImp::GetTestResult() { return Read(S::kTest); }

// --- Output switching.

int UpsImp::NoneValue(const hid::UsageValue& value) {
  const hid::Property& p = value.GetProperty();
  // The physical minimum when the property declares any physical bound, else -1;
  // CancelShutdownOutput and ShutdownOutputStayOff write this to clear a delay.
  return p.physical_min != 0 || p.physical_max != 0 ? p.physical_min : -1;
}

int UpsImp::OffDelay(int delay_s) const {
  // With the quirk, 0 or 3 becomes 5; without it every value passes unchanged, negative ones
  // included.
  return quirks_.minimum_delay && delay_s < kMinimumOffDelay ? kMinimumOffDelay : delay_s;
}

void UpsImp::ShutdownOutput(int delay_s) {
  hid::UsageValue* startup = Pick(S::kDelayBeforeStartup);
  hid::UsageValue* shutdown = Pick(S::kDelayBeforeShutdown);
  // The restart delay is written before the off delay; with minimum_delay it is written once more
  // after it.
  Write(startup, 0);
  Write(shutdown, OffDelay(delay_s));
  if (quirks_.minimum_delay) Write(startup, 0);
  // Polling goes on until GetOutputCountdownState reads a shutdown delay that is no longer
  // positive.
  WatchCountdown(true);
}

void UpsImp::ShutdownOutputStayOff(int delay_s) {
  hid::UsageValue* startup = Pick(S::kDelayBeforeStartup);
  hid::UsageValue* shutdown = Pick(S::kDelayBeforeShutdown);
  // The restart delay gets its none value so the output stays off; -1 comes into play only when
  // startup is unbound, and Write then ignores it.
  const int restart = startup != nullptr ? NoneValue(*startup) : -1;
  Write(startup, restart);
  Write(shutdown, OffDelay(delay_s));
  if (quirks_.minimum_delay) Write(startup, restart);
  WatchCountdown(true);
}

void UpsImp::ShutdownOutputAndRestart(int off_delay_s, int on_delay_s) {
  hid::UsageValue* startup = Pick(S::kDelayBeforeStartup);
  hid::UsageValue* shutdown = Pick(S::kDelayBeforeShutdown);
  Write(startup, on_delay_s);
  Write(shutdown, OffDelay(off_delay_s));
  if (quirks_.minimum_delay) Write(startup, on_delay_s);
  WatchCountdown(true);
}

void UpsImp::CancelShutdownOutput() {
  // Only the delay of the current countdown is cleared; with no countdown nothing is written.
  const int state = GetOutputCountdownState();
  hid::UsageValue* target = nullptr;
  if (state == OutputCountdownState::kOffCountdown) target = Pick(S::kDelayBeforeShutdown);
  if (state == OutputCountdownState::kOnCountdown) target = Pick(S::kDelayBeforeStartup);
  if (target != nullptr) Write(target, NoneValue(*target));
}

int UpsImp::GetOutputCountdown() {
  switch (GetOutputCountdownState()) {
    case OutputCountdownState::kOffCountdown:
      return Read(S::kDelayBeforeShutdown);
    case OutputCountdownState::kOnCountdown:
      return Read(S::kDelayBeforeStartup);
    default:
      // -1 when no countdown runs.
      return -1;
  }
}

int UpsImp::GetOutputCountdownState() {
  // Only the shutdown delay is consulted: a positive value means an off countdown, anything else
  // none.
  const int state =
      Read(S::kDelayBeforeShutdown) > 0 ? OutputCountdownState::kOffCountdown : OutputCountdownState::kNone;
  // Polling of both delays ends as soon as no off countdown is seen.
  if (state == OutputCountdownState::kNone) WatchCountdown(false);
  return state;
}

}  // namespace veltrix::ups::base::hidups
