#include "ups/hidups/GenericUpsImp.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "hid/operator/DeviceRemovedError.h"
#include "hid/operator/InputNotice.h"
#include "hid/descriptor/PowerDeviceCollection.h"
#include "hid/operator/UsageValueImpBase.h"
#include "ups/base/AlarmState.h"
#include "ups/base/OutputCountdownState.h"
#include "ups/base/TestResult.h"
#include "ups/hidups/QuirkTable.h"
#include "ups/hidups/Quirks.h"
#include "system/DebugLogger.h"

namespace veltrix::ups::base::hidups {
namespace {

using S = GenericUsageMapping;
using hid::PowerDeviceCollection;

constexpr int kLongDelay = 604800;       // 7 days
constexpr int kVeryLongDelay = 1209600;  // 14 days
// How long after the off delay the output comes back by itself when mains
// is present: long enough that the restart cannot end first.
constexpr int kRestartMargin = 10;
// A unit-less voltage or frequency field whose range ends at or below this
// carries whole volts (hertz); so does a reading at or below it.
constexpr int kWholeUnitsLimit = 1000;
constexpr int kMilli = 1000;
// CapacityMode values whose capacities are amounts, not percent.
constexpr int kCapacityMah = 0;
constexpr int kCapacityMwh = 1;
// Below this an input reading is no mains at all.
constexpr int kLowestMains = 80;
// Readings outside these are not what the quantity can be.
constexpr ValueRange kMainsVolts{kLowestMains, 300};
constexpr ValueRange kBatteryVolts{6, 300};
constexpr ValueRange kHertz{40, 70};
// How many powers of ten away from the declared one a reading is tried.
constexpr int kMaxRescale = 8;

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
    case S::kCapacityMode:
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
    system::DebugLogger::Instance().Log("GenericUpsImp: \"" + model_ +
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

// static
GenericUpsImp::Kind GenericUpsImp::KindOf(Slot slot) {
  switch (slot) {
    case S::kInputVoltage:
    case S::kOutputVoltage:
    case S::kInputConfigVoltage:
    case S::kLowVoltageTransfer:
    case S::kHighVoltageTransfer:
      return Kind::kMains;
    case S::kBatteryVoltage:
    case S::kBatteryConfigVoltage:
      return Kind::kBattery;
    case S::kInputFrequency:
    case S::kInputConfigFrequency:
      return Kind::kFrequency;
    default:
      return Kind::kOther;
  }
}

// static
ValueRange GenericUpsImp::PlausibleRange(Kind kind) {
  switch (kind) {
    case Kind::kMains:
      return kMainsVolts;
    case Kind::kBattery:
      return kBatteryVolts;
    case Kind::kFrequency:
      return kHertz;
    case Kind::kOther:
      break;
  }
  return ValueRange{INT32_MIN, INT32_MAX};
}

// static
bool GenericUpsImp::Plausible(Kind kind, double units) {
  const ValueRange range = PlausibleRange(kind);
  return units >= range.minimum && units <= range.maximum;
}

GenericUpsImp::Reading GenericUpsImp::Read(Slot slot, const hid::UsageValue& value) const {
  const hid::Property& p = value.GetProperty();
  const bool volts = KindOf(slot) != Kind::kFrequency;
  const auto* imp = dynamic_cast<const hid::UsageValueImpBase*>(&value);
  Reading r;
  if (imp != nullptr) {
    hid::Property plain = p;
    plain.units = 0;
    plain.unit_exponent = 0;
    r.plain = hid::UsageValueImpBase::ToPhysical(plain, imp->raw());
    const std::uint32_t unit = volts ? hid::UsageValueImpBase::kUnitsVolt : hid::UsageValueImpBase::kUnitsHertz;
    if (p.units == unit) {
      r.declared = p.unit_exponent - (volts ? 7 : 0);
    } else {
      // A field without a unit: whole units when its range or the reading
      // fits mains values, else thousandths.
      r.declared = p.unit_exponent;
      const long long shown = static_cast<long long>(value.GetPhysicalValue());
      if (!WholeUnits(value, static_cast<int>(shown))) r.declared -= 3;
    }
  } else {
    // A value not of a report of its own: as the HID layer answers it.
    r.plain = value.GetPhysicalValue();
    r.declared = IsUnitless(value) && WholeUnits(value, static_cast<int>(r.plain)) ? 0 : -3;
  }
  if (volts && (quirks_ & QuirkTable::kVoltsIgnoreExponent) != 0) r.declared = 0;
  if (volts && (quirks_ & QuirkTable::kDecivolts) != 0) r.declared = -1;
  r.decade = r.declared;
  const Kind kind = KindOf(slot);
  if (decade_[slot]) {
    r.decade = *decade_[slot];
  } else if (kind != Kind::kOther && r.plain != 0) {
    auto at = [&r](int decade) { return static_cast<double>(r.plain) * std::pow(10.0, decade); };
    if (Plausible(kind, at(r.declared))) {
      decade_[slot] = r.declared;
    } else {
      // Firmware whose declared unit or exponent lies: the one power of ten
      // that gives a plausible reading, when there is exactly one. Kept for
      // the slot from then on, so that a later reading of 0 or a sag stays
      // on the same scale.
      int found = 0;
      int count = 0;
      for (int d = r.declared - kMaxRescale; d <= r.declared + kMaxRescale; ++d) {
        if (Plausible(kind, at(d))) {
          found = d;
          ++count;
        }
      }
      if (count > 1 && kind == Kind::kBattery) {
        // Several scales fit a battery (27 V or 270 V): the one this
        // device's mains voltages, declared alike, turned out to need.
        auto learnt = corrected_.find(r.declared);
        if (learnt != corrected_.end() && Plausible(kind, at(learnt->second))) {
          found = learnt->second;
          count = 1;
        }
      }
      if (count == 1) {
        decade_[slot] = found;
        r.decade = found;
        if (kind == Kind::kMains) corrected_[r.declared] = found;
        if (r.decade != r.declared) {
          system::DebugLogger::Instance().Log(
              "GenericUpsImp: \"" + model_ + "\" " + GenericUsageMapping::PlaceOf(slot).name + " reads " +
              std::to_string(r.plain) + " with a declared power of ten of " + std::to_string(r.declared) +
              "; read with " + std::to_string(r.decade) + " instead, the only plausible one");
        }
      }
    }
  }
  return r;
}

// static
long long GenericUpsImp::Milli(const Reading& r) {
  const int shift = r.decade + 3;
  long long v = r.plain;
  for (int i = 0; i < shift; ++i) v *= 10;
  for (int i = 0; i > shift; --i) v /= 10;
  return v;
}

int GenericUpsImp::Millivolts(Slot slot) {
  CheckPresent();
  const hid::UsageValue* value = mapping_ ? mapping_->Get(slot) : nullptr;
  if (value == nullptr) return 0;
  return static_cast<int>(std::clamp<long long>(Milli(Read(slot, *value)), INT32_MIN, INT32_MAX));
}

int GenericUpsImp::Millihertz(Slot slot) { return Millivolts(slot); }

int GenericUpsImp::Seconds(Slot slot) {
  const int value = Raw(slot);
  return (quirks_ & QuirkTable::kRuntimeMinutes) != 0 ? value * 60 : value;
}

void GenericUpsImp::Unsupported(const char* what) {
  if (!reported_unsupported_.insert(what).second) return;
  system::DebugLogger::Instance().Log(std::string("GenericUpsImp: ") + what + " is not supported by \"" + model_ +
                                       "\": the UPS has no such field");
}

void GenericUpsImp::Write(Slot slot, int physical, const char* what) {
  CheckPresent();
  hid::UsageValue* value = mapping_ ? mapping_->Writable(slot) : nullptr;
  if (value == nullptr) return Unsupported(what);
  value->SetPhysicalValue(physical);
  if (!op().Commit()) throw hid::DeviceRemovedError();
}

std::optional<int> GenericUpsImp::LayerValueFor(Slot slot, int volts) {
  hid::UsageValue* value = mapping_ ? mapping_->Writable(slot) : nullptr;
  if (value == nullptr) return std::nullopt;
  const Reading r = Read(slot, *value);
  // The plain number that reads back as `volts`, then what the HID layer
  // takes for it; none where the field cannot carry it exactly.
  long double plain = static_cast<long double>(volts) * std::pow(10.0L, -r.decade);
  const hid::Property& p = value->GetProperty();
  int layer_decade = p.unit_exponent;
  if (p.units == hid::UsageValueImpBase::kUnitsVolt) layer_decade += 3 - 7;
  else if (p.units != 0) return std::nullopt;
  const long double layer = plain * std::pow(10.0L, layer_decade);
  const long double whole = std::round(layer);
  if (std::fabs(layer - whole) > 1e-6L || whole < INT32_MIN || whole > INT32_MAX) return std::nullopt;
  return static_cast<int>(whole);
}

void GenericUpsImp::WriteVolts(Slot slot, int volts, const char* what) {
  const std::optional<int> layer = LayerValueFor(slot, volts);
  if (!layer) {
    if (mapping_ && mapping_->Writable(slot) != nullptr) {
      system::DebugLogger::Instance().Log(std::string("GenericUpsImp: ") + what + " of \"" + model_ + "\" cannot be " +
                                           std::to_string(volts) + " V: the field cannot carry it");
      return;
    }
    return Unsupported(what);
  }
  Write(slot, *layer, what);
}

std::string GenericUpsImp::ReadString(Slot slot) {
  const hid::UsageValue* value = mapping_->Get(slot);
  return value != nullptr ? op().GetIndexedString(*value) : std::string();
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

int GenericUpsImp::GetLowBatteryCapacity() { return Percent(Raw(S::kRemainingCapacityLimit)); }
void GenericUpsImp::SetLowBatteryCapacity(int percent) {
  const int full = FullCharge();
  const int amount = full > 0 ? static_cast<int>(static_cast<long long>(percent) * full / 100) : percent;
  Write(S::kRemainingCapacityLimit, amount, "the low-battery capacity");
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
  const hid::Property& p = v->GetProperty();
  const Reading r = Read(slot, *v);
  const bool physical = p.physical_min != 0 || p.physical_max != 0;
  Reading low = r, high = r;
  low.plain = physical ? p.physical_min : p.logical_min;
  high.plain = physical ? p.physical_max : p.logical_max;
  const long long a = Milli(low) / kMilli;
  const long long b = Milli(high) / kMilli;
  return ValueRange{static_cast<int>(std::min(a, b)), static_cast<int>(std::max(a, b))};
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
  return GetBatteryCapacity() <= GetLowBatteryCapacity();
}

bool GenericUpsImp::IsRuntimeLow() {
  if (Has(S::kRemainingTimeLimitExpired)) return Bit(S::kRemainingTimeLimitExpired) || Bit(S::kShutdownImminent);
  if (Offers(UpsOffer::Runtime) && Has(S::kRemainingTimeLimit)) {
    return GetRuntime() <= Seconds(S::kRemainingTimeLimit) || Bit(S::kShutdownImminent);
  }
  return IsBatteryLow();
}

int GenericUpsImp::FullCharge() {
  if (!Has(S::kCapacityMode) || !Has(S::kFullChargeCapacity)) return 0;
  const int mode = Raw(S::kCapacityMode);
  if (mode != kCapacityMah && mode != kCapacityMwh) return 0;
  return std::max(Raw(S::kFullChargeCapacity), 0);
}

int GenericUpsImp::Percent(int amount) {
  const int full = FullCharge();
  if (full > 0) return static_cast<int>(static_cast<long long>(amount) * 100 / full);
  return amount;
}

int GenericUpsImp::GetBatteryCapacity() {
  int value = Raw(S::kRemainingCapacity);
  if (FullCharge() > 0) {
    value = Percent(value);
  } else if ((quirks_ & QuirkTable::kCapacity255) != 0) {
    value = value * 100 / 255;
  }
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
//
// The class's countdowns both run from the moment they are written, so a
// restart delay must outlast the off delay or it ends while the output is
// still on and the UPS stays off for good: the restart value written is the
// off delay plus the time the output is to stay off. A delay field's "no
// countdown" is -1 where the field can hold it and its logical maximum
// (0xFFFF on the usual unsigned 16-bit field) where it cannot; 0 means "now"
// and is never written to stop or hold off anything.

// static
bool GenericUpsImp::HoldsMinusOne(const hid::UsageValue& value) { return value.GetProperty().logical_min < 0; }

// static
int GenericUpsImp::NoCountdown(const hid::UsageValue& value) {
  const hid::Property& p = value.GetProperty();
  if (HoldsMinusOne(value)) return hid::UsageValueImpBase::ToPhysical(p, -1);
  return hid::UsageValueImpBase::ToPhysical(p, p.logical_max);
}

int GenericUpsImp::EncodeDelay(const hid::UsageValue& value, int seconds) const {
  long long encoded = std::max(seconds, 0);
  // Firmware that keeps whole minutes divides by 60 and rounds down: round
  // up instead, so that a short delay never becomes "now".
  if ((quirks_ & QuirkTable::kDelayMinutes) != 0) encoded = (encoded + 59) / 60 * 60;
  long long top = MaximumOf(&value);
  // The field's own "no countdown" is not a delay.
  if (!HoldsMinusOne(value)) top = std::min<long long>(top, static_cast<long long>(NoCountdown(value)) - 1);
  return static_cast<int>(std::clamp<long long>(encoded, 0, std::max<long long>(top, 0)));
}

void GenericUpsImp::WriteDelay(Slot slot, int seconds, const char* what) {
  hid::UsageValue* value = mapping_ ? mapping_->Writable(slot) : nullptr;
  if (value == nullptr) return Unsupported(what);
  Write(slot, EncodeDelay(*value, seconds), what);
}

void GenericUpsImp::WriteNoCountdown(Slot slot, const char* what) {
  hid::UsageValue* value = mapping_ ? mapping_->Writable(slot) : nullptr;
  if (value == nullptr) return Unsupported(what);
  Write(slot, NoCountdown(*value), what);
}

int GenericUpsImp::WrittenDelay(Slot slot, int seconds) const {
  const hid::UsageValue* value = mapping_ ? mapping_->Writable(slot) : nullptr;
  return value != nullptr ? EncodeDelay(*value, seconds) : seconds;
}

void GenericUpsImp::ShutdownOutput(int delay_s) {
  // Back by itself when mains returns: a restart delay shortly after the off
  // delay (a UPS without mains waits for it), so that a "stay off" left in
  // the field by an earlier command does not keep the output off.
  ShutdownOutputAndRestart(delay_s, kRestartMargin);
}

void GenericUpsImp::ShutdownOutputStayOff(int delay_s) {
  WriteNoCountdown(S::kDelayBeforeStartup, "keeping the output off");
  WriteDelay(S::kDelayBeforeShutdown, delay_s, "switching the output off");
}

void GenericUpsImp::ShutdownOutputAndRestart(int off_delay_s, int on_delay_s) {
  const int off = WrittenDelay(S::kDelayBeforeShutdown, off_delay_s);
  // At least one more step of the field's own resolution after the off delay.
  const int on = std::max(on_delay_s, (quirks_ & QuirkTable::kDelayMinutes) != 0 ? 60 : 1);
  WriteDelay(S::kDelayBeforeStartup, static_cast<int>(std::min<long long>(static_cast<long long>(off) + on, INT32_MAX)),
             "restarting the output");
  WriteDelay(S::kDelayBeforeShutdown, off_delay_s, "switching the output off");
}

void GenericUpsImp::CancelShutdownOutput() {
  if (GetOutputCountdownState() != OutputCountdownState::kOffCountdown) return;
  WriteNoCountdown(S::kDelayBeforeShutdown, "cancelling the output countdown");
}

int GenericUpsImp::GetOutputCountdown() {
  switch (GetOutputCountdownState()) {
    case OutputCountdownState::kOffCountdown:
      return Raw(S::kDelayBeforeShutdown);
    default:
      return -1;
  }
}

int GenericUpsImp::GetOutputCountdownState() {
  // Only the off countdown is told apart: a restart delay that a device
  // shows while idle would otherwise read as a running countdown.
  if (!Has(S::kDelayBeforeShutdown)) return CheckPresent(), OutputCountdownState::kNone;
  const int left = Raw(S::kDelayBeforeShutdown);
  const bool none = left == NoCountdown(*mapping_->Get(S::kDelayBeforeShutdown));
  return left > 0 && !none ? OutputCountdownState::kOffCountdown : OutputCountdownState::kNone;
}

}  // namespace veltrix::ups::base::hidups
