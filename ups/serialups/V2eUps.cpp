/*
 * Implements the v2e UPS driver on top of UpsImpBase. DoExamine reads descriptions, ratings,
 * settings and choice lists once under the device lock, then starts polling. Refresh re-reads the
 * status each round, plus whichever settings the status lists as changed. Getters return cached
 * fields under the same lock. Model rules are looked up once per examine: the debounce bit goes to
 * debounce_ and the others to quirks_, which decide a settle delay, the cancel command and one
 * feature answer. Setters send a command and then re-read P1 so the cache shows what the UPS kept;
 * a failed exchange there calls MarkLost.
 */
#include "ups/serialups/V2eUps.h"

#include <algorithm>

#include "system/ScopedLock.h"
#include "system/posix/Syscall.h"
#include "ups/serialups/V2eModelRules.h"
#include "system/DebugLogger.h"

namespace veltrix::ups::base::serialups {
namespace v2e = protocol::v2e;
namespace {

// RereadSource scales this by 1000 when it passes it to SleepFor.
constexpr int kSettleMs = 500;

// Changed-parameter notices of the status (n x 1000 + m).
constexpr int kChangedSensitivity = 25000;
constexpr int kChangedSource = 1000;
constexpr int kChangedFlags = 9000;

// Takes its argument by value, so the caller's list is untouched. {230, 220, 230} gives {220,
// 230}.
std::vector<int> Ascending(std::vector<int> values) {
  std::sort(values.begin(), values.end());
  values.erase(std::unique(values.begin(), values.end()), values.end());
  return values;
}

// The listed value closest to `volts` from below (the first listed one when
// none is below).
int ClampToList(const std::vector<int>& list, int volts) {
  // With {220, 230, 240}, 235 gives 230, and 200 gives 220 because nothing is below it. An empty
  // list returns volts unchanged, so the command then carries the caller's value.
  const std::vector<int> sorted = Ascending(list);
  if (sorted.empty()) return volts;
  int chosen = sorted.front();
  for (int v : sorted)
    if (v <= volts) chosen = v;
  return chosen;
}

}  // namespace

V2eUps::V2eUps(std::shared_ptr<device::Device> device) : UpsImpBase(std::move(device)) {}

// Polling stops before the members that Refresh reads are destroyed.
V2eUps::~V2eUps() { StopPolling(); }

// static
bool V2eUps::PrepareLine(rs232::Comm& comm) {
  // DTR is raised only after RTS and TxD are off. A failure to raise it ends the set-up before the
  // speed is touched.
  comm.SetLines(rs232::Comm::kRts | rs232::Comm::kTxd, false);
  if (!comm.SetLines(rs232::Comm::kDtr, true)) return false;
  int lines = 0;
  // The gap is set only when the line state can be read and shows DSR; otherwise the channel keeps
  // its current gap.
  if (comm.GetLines(lines) && (lines & rs232::Comm::kDsr)) comm.SetCharGap(kCharGapWithDsrMs);
  return comm.SetBaudRate(kBaudRate);
}

bool V2eUps::Exchange(const Requester& requester, v2e::Responser& responser) {
  v2e::Request request(this->request());
  return request.Transact(requester, responser);
}

bool V2eUps::Retry(const Requester& requester, v2e::Responser& responser, int attempts) {
  for (int i = 0; i < attempts; ++i)
    if (Exchange(requester, responser)) return true;
  return false;
}

void V2eUps::Command(const Requester& requester) {
  v2e::NegativeErrorCodeResponser answer;
  // The reply is checked only for success; any failed exchange marks the UPS lost.
  if (!Exchange(requester, answer)) MarkLost(true);
}

bool V2eUps::DoExamine() {
  // Without a channel, the examine fails without starting polling.
  if (!AttachComm()) return false;
  bool ok = false;
  {
    // The lock is held for the whole examine, so a polling round cannot interleave with these
    // exchanges.
    system::ScopedLock lock(device_lock());
    ok = PrepareLine(*comm()) && v2e::Request(request()).Sync();
    // Each query gets two tries. The chain stops at the first query that fails both, and the
    // responsers after it stay unread.
    ok = ok && Retry(Requester::Identity(), identity_, 2) && Retry(Requester::Identity(), identity_, 2) &&
         Retry(Requester::RattingBattery(), battery_, 2) && Retry(Requester::Power(), power_, 2) &&
         Retry(Requester::Source(), source_, 2) && Retry(Requester::RangeLowTransfer(), low_range_, 2) &&
         Retry(Requester::RangeHighTransfer(), high_range_, 2) &&
         Retry(Requester::RangeBatteryThreshold(), threshold_range_, 2) && Retry(Requester::Flag(), flags_, 2);
    if (ok) {
      high_transfer_ = source_.GetHighTransfer();
      low_transfer_ = source_.GetLowTransfer();
      threshold_ = source_.GetBatteryThreshold();
      const std::uint32_t rules = V2eModelRules::Lookup(identity_.GetModelName(), identity_.GetFirmware());
      // The debounce bit is kept out of quirks_ and held in debounce_ for Refresh. The other bits
      // stay in quirks_ for IsSupported, RereadSource and CancelShutdownOutput.
      quirks_ = rules & ~static_cast<std::uint32_t>(V2eModelRules::kDebounceUtility);
      debounce_ = (rules & V2eModelRules::kDebounceUtility) != 0;
      if (rules != 0) {
        system::DebugLogger::Instance().Log("V2eUps: \"" + identity_.GetModelName() + "\" firmware \"" +
                                             identity_.GetFirmware() +
                                             "\": model rules " + V2eModelRules::FlagNames(rules));
      }
      v2e::VoltageSensitivityResponser sensitivity;
      // A failed sensitivity query does not fail the examine. It only leaves sensitivity_known_
      // false, which IsSupported reports and which lets SetVoltageSensitivity send any valid code.
      sensitivity_known_ = Exchange(Requester::VoltageSensitivity(), sensitivity);
      if (sensitivity_known_) sensitivity_ = sensitivity.GetValue();
      // Worked example: a factor of 36 and a threshold of 20 give 20 x 36 / 100 = 7 seconds, using
      // integer division.
      low_runtime_ = threshold_ * RuntimeFactor() / 100;
      // Flags shorter than three bytes leave the alarm treated as enabled. The user's wish starts
      // out equal to the UPS's state.
      alarm_enabled_ = flags_.GetByteCount() > 2 ? flags_.Bit(2, 4) : true;
      user_alarm_enabled_ = alarm_enabled_;
      ok = Exchange(Requester::Status(), status_);
      // The first status goes in unfiltered. The cached voltages and load start at the reported
      // values, and utility_failure_ is taken raw, without debouncing.
      if (ok) TakeStatus(/*filter=*/false);
    }
    if (ok) {
      v2e::StringResponser version;
      int value = 0, error = 0;
      // version2_ is true only when the reply parses as the integer 2. A failed query leaves it
      // false without failing the examine.
      version2_ = Exchange(Requester::ProtocolVersion(), version) &&
                  v2e::Responser::ReadInteger(version.GetValue(), value, error) && value == 2;
    }
    if (!ok && comm() != nullptr) comm()->SetLines(rs232::Comm::kDtr, false);
  }
  // StartPolling runs whether or not the examine succeeded and is told the outcome. The examine
  // returns true only when both succeed.
  return StartPolling(ok) && ok;
}

int V2eUps::RuntimeFactor() const {
  // k = P3 item 1 x (P3 item 2 x 2 div 10): seconds per percent.
  return battery_.GetItem1() * (battery_.GetItem2() * 2 / 10);
}

void V2eUps::TakeStatus(bool filter) {
  using S = v2e::StatusResponser;
  const std::int64_t capacity = status_.GetCapacity();
  const int load = static_cast<int>(status_.GetLoad() / 1000);
  if (status_.Has(S::kRuntime)) {
    runtime_ = static_cast<int>(status_.GetRuntime() / 1000);
  } else {
    // Worked example: 24 x 2 x 9 = 432, x 80000 capacity = 34,560,000, / 1000 = 34,560, x (100 -
    // 50 load) = 1,728,000, / 100 = 17,280 s. Any load above 90 counts as 90.
    const std::int64_t estimate = static_cast<std::int64_t>(battery_.GetItem2()) * 2 * battery_.GetItem1() *
                                  capacity / 1000 * (100 - std::min(load, 90)) / 100;
    // The cap keeps the 64-bit estimate within int.
    runtime_ = static_cast<int>(std::min<std::int64_t>(estimate, 100000000));
  }
  const int input = static_cast<int>(status_.GetInput() / 1000);
  const int output = static_cast<int>(status_.GetOutput() / 1000);
  if (!filter) {
    input_voltage_ = input;
    output_voltage_ = output;
    load_ = load;
  } else {
    // A reading of 400 or more is dropped and the previous value stays. Otherwise the bypass gap
    // grows with the reading: 230 V gives 230 / 180 + 1 = 2.
    if (input < 400) {
      protocol::LargerGapByPass gap(static_cast<int>(status_.GetInput() / 180000) + 1);
      input_voltage_ = input_filter_.Filter(input, static_cast<protocol::ByPass&>(gap));
    }
    if (output < 400) {
      protocol::LargerGapByPass gap(output / 180 + 1);
      output_voltage_ = output_filter_.Filter(output, static_cast<protocol::ByPass&>(gap));
    }
    // A load of 200 or more is dropped. Otherwise the load passes through the averaging filter and
    // then the static filter, each with its own jump bypass of 10.
    if (load < 200) {
      const int averaged = load_average_.Filter(load, static_cast<protocol::ByPass2&>(load_jump_));
      load_ = load_static_.Filter(averaged, static_cast<protocol::ByPass2&>(load_jump2_));
    }
  }
  const int b = static_cast<int>(capacity / 1000);
  // 200 or more is dropped, and 100 to 199 is shown as 100.
  if (b < 200) capacity_ = std::min(b, 100);
  // In filtered rounds, Refresh sets utility_failure_ itself, with debouncing.
  if (!filter) utility_failure_ = status_.UtilityFailure();
}

bool V2eUps::Refresh() {
  system::ScopedLock lock(device_lock());
  const bool was_failure = utility_failure_;
  std::set<int>& changed = status_.ChangedParameters();
  bool ran_sensitivity = false, ran_source = false, ran_flags = false;
  v2e::VoltageSensitivityResponser sensitivity;
  // The steps run in a fixed order: status, then sensitivity, source and flags, each only if the
  // status lists its change code. The source step also runs when sensitivity changed. A step that
  // fails kRefreshAttempts times ends the round with false before anything read in it is applied.
  for (int step = 0; step < 4; ++step) {
    if (step == 0) {
      if (!Retry(Requester::Status(), status_, kRefreshAttempts)) return false;
      // A status without a changed-parameter field skips all three re-reads.
      if (!status_.Has(v2e::StatusResponser::kChangedParameter)) break;
    } else if (step == 1) {
      if (!changed.count(kChangedSensitivity)) continue;
      if (!Retry(Requester::VoltageSensitivity(), sensitivity, kRefreshAttempts)) return false;
      ran_sensitivity = true;
    } else if (step == 2) {
      if (!changed.count(kChangedSource) && !changed.count(kChangedSensitivity)) continue;
      if (!Retry(Requester::Source(), source_, kRefreshAttempts)) return false;
      ran_source = true;
    } else {
      if (!changed.count(kChangedFlags)) continue;
      if (!Retry(Requester::Flag(), flags_, kRefreshAttempts)) return false;
      ran_flags = true;
    }
  }
  // The re-read values are applied only after every step has succeeded. The notices are then
  // cleared.
  if (status_.Has(v2e::StatusResponser::kChangedParameter)) {
    if (ran_sensitivity) {
      sensitivity_ = sensitivity.GetValue();
      sensitivity_known_ = true;
    }
    if (ran_source) {
      // Only items the reply carries overwrite the cache.
      if (source_.IsPresent(1)) high_transfer_ = source_.GetHighTransfer();
      if (source_.IsPresent(2)) low_transfer_ = source_.GetLowTransfer();
    }
    if (ran_flags && flags_.GetByteCount() > 2) alarm_enabled_ = flags_.Bit(2, 4);
    config_changed_.store(true);
    changed.clear();
  }

  const bool failure_now = status_.UtilityFailure();
  // While on utility failure and after the first round, a change in the UPS's alarm or mute bits
  // is flagged as a configuration change.
  if (failure_now && !first_round_) {
    if (status_.Alarm() != alarm_flag_ || status_.AlarmMuted() != alarm_muted_flag_) {
      alarm_flag_ = status_.Alarm();
      alarm_muted_flag_ = status_.AlarmMuted();
      config_changed_.store(true);
    }
  }
  TakeStatus(/*filter=*/true);

  // Tests.
  const bool running = status_.TestRunning();
  // While a test runs, a low battery sets result 2. A test that has ended leaves result 6 from
  // StartTest at 1 only if there is no utility failure.
  if (test_state_ == 5 && running && status_.BatteryLow()) test_result_ = 2;
  if (test_state_ == 5 && !running && test_result_ == 6 && !failure_now) test_result_ = 1;
  test_state_ = running ? 5 : 6;

  // Utility failure, debounced where the model needs it.
  if (failure_now) {
    ++debounce_count_;
    // With debouncing, the failure shows on the third failing round in a row (a count of 3 is more
    // than 2); without it, the failure shows at once. Any round without failure resets the count.
    utility_failure_ = !debounce_ || debounce_count_ > 2;
  } else {
    debounce_count_ = 0;
    utility_failure_ = false;
  }

  // The audible alarm as the user set it.
  v2e::NegativeErrorCodeResponser answer;
  // During a failure, the user's mute is sent once, and the buzzer is brought back to the user's
  // setting. A refused command ends the round with false.
  if (utility_failure_) {
    if (user_muted_ && !mute_sent_) {
      if (!Exchange(Requester::SetupMute(), answer)) return false;
      mute_sent_ = true;
    }
    if (alarm_enabled_ != user_alarm_enabled_) {
      if (!Exchange(Requester::SetupBuzzer(user_alarm_enabled_), answer)) return false;
      alarm_enabled_ = user_alarm_enabled_;
    }
  } else if (was_failure) {
    user_muted_ = false;
    mute_sent_ = false;
    if (alarm_enabled_ != user_alarm_enabled_) {
      if (!Exchange(Requester::SetupBuzzer(user_alarm_enabled_), answer)) return false;
      alarm_enabled_ = user_alarm_enabled_;
    }
  }
  // Cleared only after a complete round, so the alarm-change check above skips the first one.
  first_round_ = false;
  return true;
}

bool V2eUps::IsSupported(UpsFeature feature) {
  CheckAlive(true);
  system::ScopedLock lock(device_lock());
  switch (feature) {
    case UpsFeature::Boost:
      return flags_.Bit(0, 6);
    case UpsFeature::Buck:
      return flags_.Bit(0, 2);
    case UpsFeature::LoadLevel:
      return status_.Has(v2e::StatusResponser::kLoad);
    case UpsFeature::TimedOn:
      return true;
    case UpsFeature::InputFrequencyFail:
      return status_.Has(v2e::StatusResponser::kFrequencyFail);
    case UpsFeature::VoltageSensitivity:
      return sensitivity_known_;
    case UpsFeature::TransferVoltageAdjust:
      return !low_range_.GetValues().empty() && !high_range_.GetValues().empty();
    case UpsFeature::Feature12:
      return true;
    case UpsFeature::Feature14:
      // The answer comes from the model rules, not from the UPS. Features not listed here are
      // reported as unsupported.
      return (quirks_ & V2eModelRules::kNoFeature14) == 0;
    default:
      return false;
  }
}

// The kind is ignored: one flag serves every kind.
bool V2eUps::IsConfigChanged(int) {
  CheckAlive(true);
  return config_changed_.load();
}

void V2eUps::ClearConfigChanged(int) {
  CheckAlive(true);
  config_changed_.store(false);
}

std::string V2eUps::GetModelName() {
  CheckAlive(true);
  system::ScopedLock lock(device_lock());
  return identity_.GetModelName();
}

std::string V2eUps::GetSerialNumber() {
  CheckAlive(true);
  system::ScopedLock lock(device_lock());
  return identity_.GetText(2);
}

std::string V2eUps::GetBatteryType() {
  CheckAlive(true);
  return "PbAc";
}

std::string V2eUps::GetFirmwareVersion() {
  CheckAlive(true);
  system::ScopedLock lock(device_lock());
  return identity_.GetText(1);
}

std::string V2eUps::GetUsbFirmwareVersion() {
  CheckAlive(true);
  system::ScopedLock lock(device_lock());
  return identity_.GetText(4);
}

std::string V2eUps::GetLcdFirmwareVersion() {
  CheckAlive(true);
  system::ScopedLock lock(device_lock());
  return identity_.GetText(5);
}

int V2eUps::GetRatedBatteryVoltage() {
  CheckAlive(true);
  system::ScopedLock lock(device_lock());
  return static_cast<int>(battery_.GetRatedVoltageThousand() / 1000);
}

int V2eUps::GetRatedInputVoltage() {
  CheckAlive(true);
  system::ScopedLock lock(device_lock());
  return power_.GetRatedInputVoltage();
}

int V2eUps::GetRatedPower() {
  CheckAlive(true);
  system::ScopedLock lock(device_lock());
  return power_.GetRatedPower();
}

int V2eUps::GetLowBatteryCapacity() {
  CheckAlive(true);
  system::ScopedLock lock(device_lock());
  return threshold_;
}

void V2eUps::RereadSource() {
  if (quirks_ & V2eModelRules::kSettleAfterWrite) system::posix::sys::SleepFor(kSettleMs * 1000LL);
  if (!Exchange(Requester::Source(), source_)) MarkLost(true);
  high_transfer_ = source_.GetHighTransfer();
  low_transfer_ = source_.GetLowTransfer();
  threshold_ = source_.GetBatteryThreshold();
}

void V2eUps::SetLowBatteryCapacity(int percent) {
  CheckAlive(true);
  system::ScopedLock lock(device_lock());
  const std::vector<int>& list = threshold_range_.GetValues();
  if (list.empty()) return;
  // Worked example: with {20, 30, 40} and 35, the value is clamped to 20..40 and the scan from the
  // back picks 30. A request of 5 is clamped to 20. An unchanged choice sends nothing.
  const int low = std::min(list.front(), list.back()), high = std::max(list.front(), list.back());
  const int value = std::clamp(percent, low, high);
  int chosen = list.front();
  for (auto it = list.rbegin(); it != list.rend(); ++it) {
    if (*it <= value) {
      chosen = *it;
      break;
    }
  }
  if (chosen == threshold_) return;
  Command(Requester::SetupBatteryThreshold(chosen));
  RereadSource();
}

int V2eUps::GetLowRuntime() {
  CheckAlive(true);
  system::ScopedLock lock(device_lock());
  return low_runtime_;
}

void V2eUps::SetLowRuntime(int seconds) {
  CheckAlive(true);
  int factor = 0;
  {
    system::ScopedLock lock(device_lock());
    factor = RuntimeFactor();
  }
  // The lock is released first because SetLowBatteryCapacity takes it again. 300 s with factor 36
  // asks for 833 percent, which is then clamped to the list's top. The seconds asked for are
  // stored even when the factor is 0 and no command is sent.
  if (factor > 0) SetLowBatteryCapacity(static_cast<int>(static_cast<std::int64_t>(seconds) * 100 / factor));
  system::ScopedLock lock(device_lock());
  low_runtime_ = seconds;
}

ValueRange V2eUps::GetLowRuntimeRange() {
  CheckAlive(true);
  system::ScopedLock lock(device_lock());
  const std::vector<int>& list = threshold_range_.GetValues();
  if (list.empty()) return {};
  const std::int64_t k = RuntimeFactor();
  // 64-bit math. A factor of 36 with a list from 20 to 50 gives 7 to 18 seconds.
  return {static_cast<std::int32_t>(k * list.front() / 100), static_cast<std::int32_t>(k * list.back() / 100)};
}

int V2eUps::GetLowTransferVoltage() {
  CheckAlive(true);
  system::ScopedLock lock(device_lock());
  return low_transfer_;
}

int V2eUps::GetHighTransferVoltage() {
  CheckAlive(true);
  system::ScopedLock lock(device_lock());
  return high_transfer_;
}

void V2eUps::SetLowTransferVoltage(int volts) {
  CheckAlive(true);
  system::ScopedLock lock(device_lock());
  // The cached transfer point is set by RereadSource from the UPS's reply, not from the requested
  // value.
  Command(Requester::SetupLowTransfer(ClampToList(low_range_.GetValues(), volts)));
  RereadSource();
}

void V2eUps::SetHighTransferVoltage(int volts) {
  CheckAlive(true);
  system::ScopedLock lock(device_lock());
  Command(Requester::SetupHighTransfer(ClampToList(high_range_.GetValues(), volts)));
  RereadSource();
}

std::vector<int> V2eUps::GetLowTransferVoltageChoices() {
  CheckAlive(true);
  system::ScopedLock lock(device_lock());
  return Ascending(low_range_.GetValues());
}

std::vector<int> V2eUps::GetHighTransferVoltageChoices() {
  CheckAlive(true);
  system::ScopedLock lock(device_lock());
  return Ascending(high_range_.GetValues());
}

bool V2eUps::IsTransferVoltageAdjustable() {
  CheckAlive(true);
  system::ScopedLock lock(device_lock());
  return flags_.Bit(0, 3);
}

int V2eUps::GetVoltageSensitivity() {
  CheckAlive(true);
  system::ScopedLock lock(device_lock());
  return sensitivity_;
}

void V2eUps::SetVoltageSensitivity(int code) {
  CheckAlive(true);
  system::ScopedLock lock(device_lock());
  // Codes outside 0..2 are ignored. A repeat of the current code is skipped only while the current
  // code is known.
  if (code < 0 || code > 2 || (sensitivity_known_ && code == sensitivity_)) return;
  Command(Requester::SetupVoltageSensitivity(code));
  sensitivity_ = code;
  RereadSource();
}

int V2eUps::GetInputVoltage() {
  CheckAlive(true);
  system::ScopedLock lock(device_lock());
  return input_voltage_;
}

int V2eUps::GetOutputVoltage() {
  CheckAlive(true);
  system::ScopedLock lock(device_lock());
  return output_voltage_;
}

int V2eUps::GetBatteryVoltage() {
  CheckAlive(true);
  system::ScopedLock lock(device_lock());
  return static_cast<int>(status_.GetBatteryVoltage() / 1000);
}

int V2eUps::GetLoadPercent() {
  CheckAlive(true);
  system::ScopedLock lock(device_lock());
  return load_;
}

bool V2eUps::IsOverload() { return GetLoadPercent() > 100; }

bool V2eUps::IsBoosting() {
  CheckAlive(true);
  system::ScopedLock lock(device_lock());
  return status_.Regulation() > 0;
}

bool V2eUps::IsBucking() {
  CheckAlive(true);
  system::ScopedLock lock(device_lock());
  return status_.Regulation() < 0;
}

bool V2eUps::IsInputFrequencyFail() {
  CheckAlive(true);
  system::ScopedLock lock(device_lock());
  return status_.FrequencyFail();
}

bool V2eUps::IsAcPresent() {
  CheckAlive(true);
  system::ScopedLock lock(device_lock());
  return !utility_failure_;
}

bool V2eUps::IsCharging() {
  CheckAlive(true);
  system::ScopedLock lock(device_lock());
  // Charging means not on battery, no test running, and a capacity of 99 or less.
  return !(utility_failure_ || status_.TestRunning()) && capacity_ <= 99;
}

bool V2eUps::IsDischarging() {
  CheckAlive(true);
  system::ScopedLock lock(device_lock());
  return utility_failure_ || status_.TestRunning();
}

bool V2eUps::IsFullyCharged() {
  CheckAlive(true);
  system::ScopedLock lock(device_lock());
  return !utility_failure_ && capacity_ > 99;
}

bool V2eUps::IsBatteryPresent() {
  CheckAlive(true);
  return true;
}

int V2eUps::GetInputConditionCode() {
  CheckAlive(true);
  return 0;
}

bool V2eUps::IsBatteryLow() {
  CheckAlive(true);
  system::ScopedLock lock(device_lock());
  return status_.BatteryLow();
}

bool V2eUps::IsRuntimeLow() {
  CheckAlive(true);
  system::ScopedLock lock(device_lock());
  return runtime_ < low_runtime_;
}

int V2eUps::GetBatteryCapacity() {
  CheckAlive(true);
  system::ScopedLock lock(device_lock());
  return capacity_;
}

int V2eUps::GetRuntime() {
  CheckAlive(true);
  system::ScopedLock lock(device_lock());
  return runtime_;
}

void V2eUps::SetBuzzer(bool on) {
  CheckAlive(true);
  system::ScopedLock lock(device_lock());
  Command(Requester::SetupBuzzer(on));
  // Both the UPS's state and the user's wish are updated, so Refresh finds no mismatch to correct.
  alarm_enabled_ = on;
  user_alarm_enabled_ = on;
}

void V2eUps::DisableAlarm() { SetBuzzer(false); }

void V2eUps::EnableAlarm() { SetBuzzer(true); }

void V2eUps::MuteAlarm() {
  CheckAlive(true);
  system::ScopedLock lock(device_lock());
  if (!alarm_enabled_) return;
  // The mute is only recorded here; Refresh sends it during the next utility failure. Nothing is
  // recorded while the alarm is off.
  user_muted_ = true;
}

int V2eUps::GetAlarmState() {
  CheckAlive(true);
  system::ScopedLock lock(device_lock());
  // 3 when the user muted the alarm or the UPS reports it muted during a failure. Otherwise 2 if
  // the alarm is enabled, 1 if it is disabled.
  if (user_muted_ || (utility_failure_ && status_.AlarmMuted())) return 3;
  return alarm_enabled_ ? 2 : 1;
}

void V2eUps::StartQuickTest() { StartTest(Requester::BatteryTestQuick()); }

void V2eUps::StartDeepTest() { StartTest(Requester::BatteryCalibrate()); }

void V2eUps::StartTest(const Requester& request) {
  CheckAlive(true);
  system::ScopedLock lock(device_lock());
  v2e::NegativeErrorCodeResponser answer;
  // A first-generation UPS starts a test without a word.
  const bool ok = Exchange(request, answer);
  if (ok || (answer.GetErrorCode() == v2e::kEmptyReply && !version2_)) {
    test_state_ = 5;
    test_result_ = 6;
  } else {
    // A refused start leaves no test running and sets result 3.
    test_state_ = 6;
    test_result_ = 3;
  }
}

void V2eUps::AbortTest() {
  CheckAlive(true);
  system::ScopedLock lock(device_lock());
  v2e::NegativeErrorCodeResponser answer;
  // The result changes only if the UPS accepts the cancel. The running state is updated by the
  // next Refresh.
  if (Exchange(Requester::CancelBatteryTest(), answer)) test_result_ = 4;
}

void V2eUps::ResetTest() {
  CheckAlive(true);
  system::ScopedLock lock(device_lock());
  test_result_ = 6;
}

int V2eUps::GetTestResult() {
  CheckAlive(true);
  system::ScopedLock lock(device_lock());
  // While a test runs, the answer is 5 whatever test_result_ holds.
  return test_state_ == 5 ? 5 : test_result_;
}

void V2eUps::ShutdownOutput(int delay_s) {
  CheckAlive(true);
  system::ScopedLock lock(device_lock());
  v2e::NegativeErrorCodeResponser answer;
  // Sleep is tried first. If it is refused, TurnOff is sent with the same delay, and only that
  // failure loses the UPS.
  if (Exchange(Requester::Sleep(delay_s), answer)) return;
  Command(Requester::TurnOff(delay_s));
}

void V2eUps::ShutdownOutputStayOff(int delay_s) {
  CheckAlive(true);
  system::ScopedLock lock(device_lock());
  Command(Requester::TurnOff(delay_s));
}

void V2eUps::ShutdownOutputAndRestart(int off_delay_s, int on_delay_s) {
  CheckAlive(true);
  system::ScopedLock lock(device_lock());
  // The restart delay is sent relative to the off delay: off 60 and on 300 become TurnOffOn(60,
  // 240).
  Command(Requester::TurnOffOn(off_delay_s, on_delay_s - off_delay_s));
}

void V2eUps::CancelShutdownOutput() {
  CheckAlive(true);
  system::ScopedLock lock(device_lock());
  // The plain cancel is used when the model rules ask for it or the UPS did not report protocol
  // version 2.
  const bool plain = (quirks_ & V2eModelRules::kCancelWithC) != 0 || !version2_;
  Command(plain ? Requester::CancelSchedule() : Requester::CancelScheduledShutdown());
}

int V2eUps::GetOutputCountdown() {
  CheckAlive(true);
  return 0;
}

int V2eUps::GetOutputCountdownState() {
  CheckAlive(true);
  system::ScopedLock lock(device_lock());
  // The shutdown countdown is checked first, so 2 wins if both flags are set.
  if (status_.ShutdownCountdown()) return 2;
  if (status_.RestartCountdown()) return 3;
  return 0;
}

}  // namespace veltrix::ups::base::serialups
