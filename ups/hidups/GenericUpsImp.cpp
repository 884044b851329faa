#include "ups/hidups/GenericUpsImp.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "hid/DeviceRemovedError.h"
#include "hid/InputNotice.h"
#include "hid/PowerDeviceCollection.h"
#include "hid/UsageValueImpBase.h"
#include "ups/concise/AlarmState.h"
#include "ups/concise/OutputCountdownState.h"
#include "ups/concise/TestResult.h"
#include "ups/hidups/QuirkTable.h"
#include "ups/hidups/Quirks.h"
#include "utility/DebugLogger.h"

namespace veltrix::ups::concise::hidups {
namespace {

using S = GenericUsageMapping;
using hid::PowerDeviceCollection;

constexpr int kLongDelay = 604800;       // 7 days
constexpr int kVeryLongDelay = 1209600;  // 14 days
// A unit-less voltage or frequency field whose range ends at or below this
// carries whole volts (hertz); so does a reading at or below it.
constexpr int kWholeUnitsLimit = 1000;
constexpr int kMilli = 1000;
// Below this an input reading is no mains at all.
constexpr int kLowestMains = 80;

// Switches a slot to its input twin the first time the device reports the
// twin: from then on the device is known to send it. Worker thread.
class SwitchToInputNotice final : public hid::InputNotice {
 public:
  SwitchToInputNotice(GenericUsageMapping& mapping, GenericUsageMapping::Slot slot) : mapping_(mapping), slot_(slot) {}
  void Notify(hid::UsageValue& value) override { mapping_.Replace(slot_, &value); }

 private:
  GenericUsageMapping& mapping_;
  const GenericUsageMapping::Slot slot_;
};

// Values read once at the examination; everything else is kept fresh.
bool IsStatic(S::Slot slot) {
  switch (slot) {
    case S::kProduct:
    case S::kSerialNumber:
    case S::kManufacturer:
    case S::kDeviceChemistry:
    case S::kBatteryConfigVoltage:
    case S::kInputConfigVoltage:
    case S::kInputConfigFrequency:
    case S::kConfigActivePower:
      return true;
    default:
      return false;
  }
}

bool IsUnitless(const hid::UsageValue& value) { return value.GetProperty().units == 0; }

// Whether a unit-less field holds whole units (volts, hertz): its range fits
// mains values, or the reading does.
bool WholeUnits(const hid::UsageValue& value, int reading) {
  const ValueRange range = value.GetPhysicalRange();
  const int top = std::max(range.minimum, range.maximum);
  return top <= kWholeUnitsLimit || reading <= kWholeUnitsLimit;
}

}  // namespace

GenericUpsImp::GenericUpsImp(std::shared_ptr<device::Device> device) : UpsImpBase(std::move(device)) {}

GenericUpsImp::~GenericUpsImp() { CloseOperator(); }

bool GenericUpsImp::IsUpsInterface(hid::HidOperator& op) {
  return op.IsTopLevel(PowerDeviceCollection::kPowerPage, PowerDeviceCollection::kUps) ||
         op.IsTopLevel(PowerDeviceCollection::kPowerPage, PowerDeviceCollection::kPowerSupply);
}

bool GenericUpsImp::Initialize() {
  top_usage_ = op().IsTopLevel(PowerDeviceCollection::kPowerPage, PowerDeviceCollection::kUps)
                   ? PowerDeviceCollection::kUps
                   : PowerDeviceCollection::kPowerSupply;
  mapping_ = GenericUsageMapping::Build(top_usage_, op());
  const hid::HidAttributes identity = op().GetIdentity();
  quirks_ = QuirkTable::Lookup(identity.vendor_id, identity.product_id);

  model_ = Quirks::Trim(ReadString(S::kProduct));
  if (model_.empty()) model_ = Quirks::Trim(GetDevice()->GetName());
  serial_ = Quirks::Trim(ReadString(S::kSerialNumber));
  manufacturer_ = Quirks::Trim(ReadString(S::kManufacturer));
  chemistry_ = Quirks::Trim(ReadString(S::kDeviceChemistry));

  // A UPS that can tell neither whether mains is present nor whether it
  // runs on battery cannot protect anything.
  if (!mapping_->Has(S::kAcPresent) && !mapping_->Has(S::kDischarging)) {
    utility::DebugLogger::Instance().Log("GenericUpsImp: \"" + model_ +
                                         "\" reports neither ACPresent nor Discharging; not served");
    return false;
  }
  ChooseFreshValues();
  return true;
}

void GenericUpsImp::ChooseFreshValues() {
  const bool feature_only = (quirks_ & QuirkTable::kFeatureOnly) != 0;
  const bool pushed = op().CanReadInputReports();
  const bool on_demand = op().CanGetInputReports();
  for (int i = 0; i < S::kSlotCount; ++i) {
    const auto slot = static_cast<Slot>(i);
    hid::UsageValue* feature = mapping_->GetFeature(slot);
    hid::UsageValue* input = mapping_->GetInput(slot);
    if (feature_only && feature != nullptr) {
      mapping_->Replace(slot, feature);
    } else if (feature != nullptr && input != nullptr) {
      // The input twin is what the device keeps current by itself. One that
      // could not be requested stays unknown until the device sends it; its
      // feature twin answers meanwhile.
      if (on_demand && input->HasBeenRead()) {
        mapping_->Replace(slot, input);
      } else if (pushed) {
        Subscribe(input, std::make_unique<SwitchToInputNotice>(*mapping_, slot));
      }
    }
    if (IsStatic(slot)) continue;
    hid::UsageValue* current = mapping_->Get(slot);
    if (current == nullptr) continue;
    // Feature values are re-read every second; so are input values of a
    // device that can only be asked for them.
    if (current->GetReportType() == hid::ReportType::kFeature ||
        (current->GetReportType() == hid::ReportType::kInput && !pushed && on_demand)) {
      op().Watch(current);
    } else if (pushed && on_demand && current->HasBeenRead()) {
      // Sent by the device itself: read again (on request, which worked at
      // the first load) when it falls silent.
      op().WatchWhileSilent(current);
    }
  }
}

// --- Helpers.

void GenericUpsImp::CheckPresent() {
  if (!HasOperator()) throw hid::DeviceRemovedError();
  op().IsRemoved(true);
}

int GenericUpsImp::Raw(Slot slot) {
  CheckPresent();
  const hid::UsageValue* value = mapping_ ? mapping_->Get(slot) : nullptr;
  return value != nullptr ? value->GetPhysicalValue() : 0;
}

int GenericUpsImp::Millivolts(Slot slot) {
  CheckPresent();
  const hid::UsageValue* value = mapping_ ? mapping_->Get(slot) : nullptr;
  if (value == nullptr) return 0;
  long long mv = 0;
  const auto* imp = dynamic_cast<const hid::UsageValueImpBase*>(value);
  if ((quirks_ & QuirkTable::kVoltsIgnoreExponent) != 0 && imp != nullptr) {
    hid::Property plain = value->GetProperty();
    plain.units = 0;
    plain.unit_exponent = 0;
    mv = static_cast<long long>(hid::UsageValueImpBase::ToPhysical(plain, imp->raw())) * kMilli;
  } else if (IsUnitless(*value)) {
    const int reading = value->GetPhysicalValue();
    if ((quirks_ & QuirkTable::kDecivolts) != 0) return static_cast<int>(static_cast<long long>(reading) * 100);
    mv = WholeUnits(*value, reading) ? static_cast<long long>(reading) * kMilli : reading;
  } else {
    mv = value->GetPhysicalValue();
    if ((quirks_ & QuirkTable::kDecivolts) != 0) mv /= 10;
  }
  return static_cast<int>(std::clamp<long long>(mv, INT32_MIN, INT32_MAX));
}

int GenericUpsImp::Millihertz(Slot slot) {
  CheckPresent();
  const hid::UsageValue* value = mapping_ ? mapping_->Get(slot) : nullptr;
  if (value == nullptr) return 0;
  const int reading = value->GetPhysicalValue();
  if (IsUnitless(*value) && WholeUnits(*value, reading)) return reading * kMilli;
  return reading;
}

int GenericUpsImp::Seconds(Slot slot) {
  const int value = Raw(slot);
  return (quirks_ & QuirkTable::kRuntimeMinutes) != 0 ? value * 60 : value;
}

void GenericUpsImp::Unsupported(const char* what) {
  if (!reported_unsupported_.insert(what).second) return;
  utility::DebugLogger::Instance().Log(std::string("GenericUpsImp: ") + what + " is not supported by \"" + model_ +
                                       "\": the UPS has no such field");
}

void GenericUpsImp::Write(Slot slot, int physical, const char* what) {
  CheckPresent();
  hid::UsageValue* value = mapping_ ? mapping_->Writable(slot) : nullptr;
  if (value == nullptr) return Unsupported(what);
  value->SetPhysicalValue(physical);
  if (!op().Commit()) throw hid::DeviceRemovedError();
}

void GenericUpsImp::WriteVolts(Slot slot, int volts, const char* what) {
  hid::UsageValue* value = mapping_ ? mapping_->Writable(slot) : nullptr;
  long long physical = volts;
  if (value != nullptr && !IsUnitless(*value)) physical *= kMilli;
  if ((quirks_ & QuirkTable::kDecivolts) != 0) physical *= 10;
  Write(slot, static_cast<int>(std::clamp<long long>(physical, INT32_MIN, INT32_MAX)), what);
}

std::string GenericUpsImp::ReadString(Slot slot) {
  const hid::UsageValue* value = mapping_->Get(slot);
  return value != nullptr ? op().GetIndexedString(*value) : std::string();
}

int GenericUpsImp::NoneValue(const hid::UsageValue& value) {
  const hid::Property& p = value.GetProperty();
  return p.physical_min != 0 || p.physical_max != 0 ? p.physical_min : -1;
}

int GenericUpsImp::MaximumOf(const hid::UsageValue* value) {
  if (value == nullptr) return 0;
  const hid::Property& p = value->GetProperty();
  return p.physical_max != 0 ? p.physical_max : p.logical_max;
}

// --- Capabilities.

bool GenericUpsImp::Offers(UpsOffer offer) {
  if (!mapping_) return false;
  switch (offer) {
    case UpsOffer::OutputVoltage:
      return Has(S::kOutputVoltage);
    case UpsOffer::Runtime:
      return Has(S::kRunTimeToEmpty) && (quirks_ & QuirkTable::kIgnoreRuntime) == 0;
    case UpsOffer::BatteryCapacity:
      return Has(S::kRemainingCapacity);
    case UpsOffer::OutputOff:
      return mapping_->Writable(S::kDelayBeforeShutdown) != nullptr;
    case UpsOffer::OutputOnDelay:
      return mapping_->Writable(S::kDelayBeforeStartup) != nullptr;
    case UpsOffer::SelfTest:
      return mapping_->Writable(S::kTest) != nullptr;
    case UpsOffer::AudibleAlarm:
      return mapping_->Writable(S::kAudibleAlarmControl) != nullptr;
    case UpsOffer::TransferVoltages:
      return Has(S::kLowVoltageTransfer) && Has(S::kHighVoltageTransfer);
    case UpsOffer::InputVoltage:
      return Has(S::kInputVoltage);
  }
  return false;
}

bool GenericUpsImp::IsSupported(UpsFeature feature) {
  if (!mapping_) return false;
  switch (feature) {
    case UpsFeature::Boost:
      return Has(S::kBoost);
    case UpsFeature::Buck:
      return Has(S::kBuck);
    case UpsFeature::LoadLevel:
      return Has(S::kPercentLoad) || (Has(S::kActivePower) && Has(S::kConfigActivePower));
    case UpsFeature::Overload:
      return Has(S::kOverload);
    case UpsFeature::LongOff:
      return MaximumOf(mapping_->Writable(S::kDelayBeforeShutdown)) >= kLongDelay;
    case UpsFeature::TimedOn:
      return MaximumOf(mapping_->Writable(S::kDelayBeforeStartup)) >= kLongDelay;
    case UpsFeature::LongOn:
      return MaximumOf(mapping_->Writable(S::kDelayBeforeStartup)) >= kVeryLongDelay;
    case UpsFeature::Feature7:
      return true;
    case UpsFeature::SimpleLevel:
      return false;
    case UpsFeature::InputFrequencyFail:
      return Has(S::kInputFrequency) && Has(S::kInputConfigFrequency);
    case UpsFeature::VoltageSensitivity:
      return false;
    case UpsFeature::TransferVoltageAdjust: {
      if (mapping_->Writable(S::kLowVoltageTransfer) == nullptr ||
          mapping_->Writable(S::kHighVoltageTransfer) == nullptr)
        return false;
      const ValueRange low = TransferRange(S::kLowVoltageTransfer);
      const ValueRange high = TransferRange(S::kHighVoltageTransfer);
      return low.minimum != low.maximum && high.minimum != high.maximum;
    }
    case UpsFeature::Feature12:
    case UpsFeature::InputConditionCode:
    case UpsFeature::Feature14:
      return false;
  }
  return false;
}

// --- Ratings and settings.

int GenericUpsImp::GetRatedBatteryVoltage() { return Millivolts(S::kBatteryConfigVoltage); }
int GenericUpsImp::GetRatedInputVoltage() {
  if (Has(S::kInputConfigVoltage)) return Millivolts(S::kInputConfigVoltage) / kMilli;
  // Without ConfigVoltage the nominal voltage is the standard one nearest to
  // what the input measured on mains; the power monitor tells under from
  // over voltage by it.
  if (nominal_volts_ == 0 && Has(S::kInputVoltage) && !IsDischarging()) {
    const int measured = GetInputVoltage();
    if (measured >= kLowestMains) {
      static constexpr int kNominal[] = {100, 110, 115, 120, 127, 200, 208, 220, 230, 240};
      nominal_volts_ = kNominal[0];
      for (int v : kNominal) {
        if (std::abs(v - measured) < std::abs(nominal_volts_ - measured)) nominal_volts_ = v;
      }
    }
  }
  CheckPresent();
  return nominal_volts_;
}
int GenericUpsImp::GetRatedPower() { return Raw(S::kConfigActivePower); }

int GenericUpsImp::GetLowBatteryCapacity() { return Raw(S::kRemainingCapacityLimit); }
void GenericUpsImp::SetLowBatteryCapacity(int percent) {
  Write(S::kRemainingCapacityLimit, percent, "the low-battery capacity");
}

int GenericUpsImp::GetLowRuntime() { return Seconds(S::kRemainingTimeLimit); }
void GenericUpsImp::SetLowRuntime(int seconds) {
  const bool minutes = (quirks_ & QuirkTable::kRuntimeMinutes) != 0;
  Write(S::kRemainingTimeLimit, minutes ? seconds / 60 : seconds, "the low-runtime limit");
}

ValueRange GenericUpsImp::GetLowRuntimeRange() {
  const hid::UsageValue* v = mapping_ ? mapping_->Get(S::kRemainingTimeLimit) : nullptr;
  if (v == nullptr) return ValueRange{};
  ValueRange range = v->GetPhysicalRange();
  if ((quirks_ & QuirkTable::kRuntimeMinutes) != 0) {
    range.minimum *= 60;
    range.maximum *= 60;
  }
  return range;
}

ValueRange GenericUpsImp::TransferRange(Slot slot) {
  const hid::UsageValue* v = mapping_ ? mapping_->Writable(slot) : nullptr;
  if (v == nullptr) return ValueRange{};
  ValueRange range = v->GetPhysicalRange();
  int low = std::min(range.minimum, range.maximum);
  int high = std::max(range.minimum, range.maximum);
  if (!IsUnitless(*v)) {
    low /= kMilli;
    high /= kMilli;
  }
  if ((quirks_ & QuirkTable::kDecivolts) != 0) {
    low /= 10;
    high /= 10;
  }
  return ValueRange{low, high};
}

int GenericUpsImp::GetLowTransferVoltage() { return Millivolts(S::kLowVoltageTransfer) / kMilli; }
int GenericUpsImp::GetHighTransferVoltage() { return Millivolts(S::kHighVoltageTransfer) / kMilli; }
void GenericUpsImp::SetLowTransferVoltage(int volts) {
  WriteVolts(S::kLowVoltageTransfer, volts, "the low transfer voltage");
}
void GenericUpsImp::SetHighTransferVoltage(int volts) {
  WriteVolts(S::kHighVoltageTransfer, volts, "the high transfer voltage");
}

std::vector<int> GenericUpsImp::TransferChoices(Slot slot) {
  std::vector<int> choices;
  if (!IsSupported(UpsFeature::TransferVoltageAdjust)) return choices;
  const ValueRange range = TransferRange(slot);
  const int rated = GetRatedInputVoltage();
  const int step = rated != 0 && rated <= 120 ? 1 : 2;
  for (int v = range.minimum; v <= range.maximum; v += step) choices.push_back(v);
  return choices;
}

std::vector<int> GenericUpsImp::GetLowTransferVoltageChoices() { return TransferChoices(S::kLowVoltageTransfer); }
std::vector<int> GenericUpsImp::GetHighTransferVoltageChoices() { return TransferChoices(S::kHighVoltageTransfer); }
bool GenericUpsImp::IsTransferVoltageAdjustable() { return IsSupported(UpsFeature::TransferVoltageAdjust); }

int GenericUpsImp::GetVoltageSensitivity() { return 0; }
void GenericUpsImp::SetVoltageSensitivity(int) { Unsupported("the voltage sensitivity"); }

// --- Measurements.

int GenericUpsImp::GetInputVoltage() { return Millivolts(S::kInputVoltage) / kMilli; }
int GenericUpsImp::GetOutputVoltage() { return Millivolts(S::kOutputVoltage) / kMilli; }
int GenericUpsImp::GetBatteryVoltage() { return Millivolts(S::kBatteryVoltage); }

int GenericUpsImp::GetLoadPercent() {
  if (Has(S::kPercentLoad)) return Raw(S::kPercentLoad);
  const int rated = Raw(S::kConfigActivePower);
  return rated > 0 ? static_cast<int>(static_cast<long long>(Raw(S::kActivePower)) * 100 / rated) : 0;
}

bool GenericUpsImp::IsOverload() { return Bit(S::kOverload); }
bool GenericUpsImp::IsBoosting() { return Bit(S::kBoost); }
bool GenericUpsImp::IsBucking() { return Bit(S::kBuck); }

bool GenericUpsImp::IsInputFrequencyFail() {
  if (!Has(S::kInputFrequency) || !Has(S::kInputConfigFrequency)) return CheckPresent(), false;
  const hid::UsageValue* rated = mapping_->Get(S::kInputConfigFrequency);
  const int hz = Millihertz(S::kInputFrequency) / kMilli;
  ValueRange range = rated->GetPhysicalRange();
  if (!IsUnitless(*rated)) {
    range.minimum /= kMilli;
    range.maximum /= kMilli;
  }
  if (range.minimum == range.maximum) return false;
  return hz < range.minimum || hz > range.maximum;
}

bool GenericUpsImp::IsAcPresent() {
  if (Has(S::kAcPresent)) return Bit(S::kAcPresent);
  return !Bit(S::kDischarging);
}

bool GenericUpsImp::IsDischarging() {
  if (Has(S::kDischarging) && Bit(S::kDischarging)) return true;
  return Has(S::kAcPresent) && !Bit(S::kAcPresent);
}

bool GenericUpsImp::IsCharging() { return Bit(S::kCharging) && !IsDischarging(); }

bool GenericUpsImp::IsFullyCharged() {
  if (Has(S::kFullyCharged)) return Bit(S::kFullyCharged);
  return Has(S::kRemainingCapacity) && GetBatteryCapacity() >= 100 && !IsDischarging();
}

bool GenericUpsImp::IsBatteryPresent() {
  CheckPresent();
  return !Has(S::kBatteryPresent) || Bit(S::kBatteryPresent);
}

int GenericUpsImp::GetInputConditionCode() {
  CheckPresent();
  return 0;
}

bool GenericUpsImp::IsBatteryLow() {
  if (Bit(S::kBelowRemainingCapacityLimit) || Bit(S::kShutdownImminent)) return true;
  if (!Has(S::kRemainingCapacity) || !Has(S::kRemainingCapacityLimit)) return false;
  return GetBatteryCapacity() <= Raw(S::kRemainingCapacityLimit);
}

bool GenericUpsImp::IsRuntimeLow() {
  if (Has(S::kRemainingTimeLimitExpired)) return Bit(S::kRemainingTimeLimitExpired) || Bit(S::kShutdownImminent);
  if (Offers(UpsOffer::Runtime) && Has(S::kRemainingTimeLimit)) {
    return GetRuntime() <= Seconds(S::kRemainingTimeLimit) || Bit(S::kShutdownImminent);
  }
  return IsBatteryLow();
}

int GenericUpsImp::GetBatteryCapacity() {
  int value = Raw(S::kRemainingCapacity);
  if ((quirks_ & QuirkTable::kCapacity255) != 0) value = value * 100 / 255;
  return std::clamp(value, 0, 100);
}

int GenericUpsImp::GetRuntime() {
  if (!Offers(UpsOffer::Runtime)) return CheckPresent(), 0;
  return std::max(Seconds(S::kRunTimeToEmpty), 0);
}

// --- Alarm: the class's values 1 disabled, 2 enabled, 3 muted.

void GenericUpsImp::DisableAlarm() { Write(S::kAudibleAlarmControl, AlarmState::kDisabled, "the audible alarm"); }
void GenericUpsImp::EnableAlarm() { Write(S::kAudibleAlarmControl, AlarmState::kEnabled, "the audible alarm"); }

void GenericUpsImp::MuteAlarm() {
  const int state = GetAlarmState();
  if (!Offers(UpsOffer::AudibleAlarm)) return Unsupported("the audible alarm");
  if (state == AlarmState::kMuted || state == AlarmState::kDisabled) return;
  Write(S::kAudibleAlarmControl, AlarmState::kMuted, "the audible alarm");
}

int GenericUpsImp::GetAlarmState() {
  if (!Has(S::kAudibleAlarmControl)) return CheckPresent(), AlarmState::kDisabled;
  const int v = Raw(S::kAudibleAlarmControl);
  return v >= AlarmState::kDisabled && v <= AlarmState::kMuted ? v : AlarmState::kEnabled;
}

// --- Self-test: the class's Test values.

void GenericUpsImp::StartQuickTest() { Write(S::kTest, 1, "the self-test"); }
void GenericUpsImp::AbortTest() { Write(S::kTest, 3, "the self-test"); }
void GenericUpsImp::StartDeepTest() { Write(S::kTest, 2, "the self-test"); }
void GenericUpsImp::ResetTest() { Write(S::kTest, 0, "the self-test"); }

int GenericUpsImp::GetTestResult() {
  if (!Has(S::kTest)) return CheckPresent(), TestResult::kNoTestRun;
  return Raw(S::kTest);
}

// --- Output switching.

void GenericUpsImp::ShutdownOutput(int delay_s) {
  // The UPS brings its output back by itself when mains returns; the
  // restart delay is left as the UPS has it.
  Write(S::kDelayBeforeShutdown, delay_s, "switching the output off");
}

void GenericUpsImp::ShutdownOutputStayOff(int delay_s) {
  if (hid::UsageValue* startup = mapping_ ? mapping_->Writable(S::kDelayBeforeStartup) : nullptr) {
    Write(S::kDelayBeforeStartup, NoneValue(*startup), "keeping the output off");
  } else {
    Unsupported("keeping the output off");
  }
  Write(S::kDelayBeforeShutdown, delay_s, "switching the output off");
}

void GenericUpsImp::ShutdownOutputAndRestart(int off_delay_s, int on_delay_s) {
  Write(S::kDelayBeforeStartup, on_delay_s, "restarting the output");
  Write(S::kDelayBeforeShutdown, off_delay_s, "switching the output off");
}

void GenericUpsImp::CancelShutdownOutput() {
  if (GetOutputCountdownState() != OutputCountdownState::kOffCountdown) return;
  hid::UsageValue* target = mapping_->Writable(S::kDelayBeforeShutdown);
  if (target != nullptr) Write(S::kDelayBeforeShutdown, NoneValue(*target), "cancelling the output countdown");
}

int GenericUpsImp::GetOutputCountdown() {
  switch (GetOutputCountdownState()) {
    case OutputCountdownState::kOffCountdown:
      return Raw(S::kDelayBeforeShutdown);
    case OutputCountdownState::kOnCountdown:
      return Raw(S::kDelayBeforeStartup);
    default:
      return -1;
  }
}

int GenericUpsImp::GetOutputCountdownState() {
  // Only the off countdown is told apart: a restart delay that a device
  // shows while idle would otherwise read as a running countdown.
  if (!Has(S::kDelayBeforeShutdown)) return CheckPresent(), OutputCountdownState::kNone;
  return Raw(S::kDelayBeforeShutdown) > 0 ? OutputCountdownState::kOffCountdown : OutputCountdownState::kNone;
}

}  // namespace veltrix::ups::concise::hidups
