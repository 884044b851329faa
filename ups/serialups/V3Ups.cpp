/*
 * Drives a v3 UPS over a serial line: every known command has a Values store, filled by one-byte
 * queries through a transport built on the current comm. Examination reads the support map,
 * ratings and settings, then starts polling, and, where command 9 is supported, a timer that
 * re-reads changed settings. Polls copy the stored replies into cached measurements, and setters
 * write a command then update the store locally. Every access to the stores and cached fields
 * takes the device lock; stop_ shared between the notice timer and the poll ends the UPS.
 */
#include "ups/serialups/V3Ups.h"

#include <algorithm>

#include "system/ScopedLock.h"
#include "ups/protocol/v3/NoReplyResponser.h"
#include "ups/protocol/v3/TextResponser.h"
#include "utility/Timer.h"
#include "utility/TimerableHandler.h"

namespace veltrix::ups::base::serialups {
namespace v3 = protocol::v3;
namespace {

// Readings above these limits are ignored and the previous value kept.
constexpr int kMaxVolts = 500;
constexpr int kMaxLoad = 250;
constexpr int kMaxCapacity = 199;
// Cause value of command 41 that marks an input frequency failure.
constexpr int kCauseFrequency = 5;

// The commands the polling round reads, in order.
constexpr int kPolled[] = {35, 32, 37, 40, 34, 33, 39};
// The settings the examination reads after the ratings, in order (11 and 10
// in between: see DoExamine).
constexpr int kSettings[] = {63, 62, 136, 129, 130, 131, 132};
// Read after 10, in this order; 128, 134 and 135 seed the alarm and delay fields.
constexpr int kLateSettings[] = {61, 128, 135, 134};

}  // namespace

// One store per command number that Values knows, built once so Stored never adds entries.
V3Ups::V3Ups(std::shared_ptr<device::Device> device) : UpsImpBase(std::move(device)) {
  for (int command = 0; command < 256; ++command)
    if (Values::Known(command)) values_.push_back(Values::ForCommand(command));
}

// The notice timer is removed before polling stops so it cannot fire on a half-destroyed object.
V3Ups::~V3Ups() {
  if (notice_timer_ >= 0) utility::Timer::Instance().Remove(notice_timer_);
  StopPolling();
}

// static
bool V3Ups::PrepareLine(rs232::Comm& comm) {
  // Each step runs only if the previous one succeeded: baud rate, RTS and TXD low, then DTR high.
  return comm.SetBaudRate(kBaudRate) && comm.SetLines(rs232::Comm::kRts | rs232::Comm::kTxd, false) &&
         comm.SetLines(rs232::Comm::kDtr, true);
}

// static
int V3Ups::DelayMinutes(int seconds) {
  // Rounds up to whole minutes, capped one below kNone so a real delay never reads as "no delay":
  // 90 s gives (90 + 59) / 60 = 2, zero or negative gives 0.
  if (seconds <= 0) return 0;
  return std::min((seconds + 59) / 60, kNone - 1);
}

// Linear search over the stores in command order.
V3Ups::Values& V3Ups::Stored(int command) {
  for (Values& values : values_)
    if (values.GetCommand() == command) return values;
  return values_.front();  // not reached: callers name known commands
}

int V3Ups::Value(int command, std::size_t index) { return Stored(command).Get(index); }

// The transport is rebuilt whenever the comm changes, and its check is reset every time because
// DoExamine may change check_ after the transport exists.
bool V3Ups::Exchange(const std::string& request, v3::Responser& responser) {
  rs232::Comm* channel = comm();
  if (channel == nullptr) return false;
  if (!transport_ || transport_comm_ != channel) {
    transport_ = std::make_unique<Transport>(*channel, check_);
    transport_comm_ = channel;
  }
  transport_->SetCheck(check_);
  return transport_->Transact(request, responser);
}

bool V3Ups::Query(int command, v3::Responser& responser, int attempts) {
  const std::string request(1, static_cast<char>(command));
  for (int i = 0; i < attempts; ++i)
    if (Exchange(request, responser)) return true;
  return false;
}

bool V3Ups::Query(int command, int attempts) { return Query(command, Stored(command), attempts); }

// The value goes low byte first; a width of 2 adds the high byte, so 300 sends 0x2C then 0x01.
// Returns false only for an unsupported command; a failed exchange marks the UPS lost but still
// returns true, so callers update their cached value.
bool V3Ups::Write(int command, int value, int width) {
  if (!Supports(command)) return false;
  std::string request(1, static_cast<char>(command));
  request.push_back(static_cast<char>(value & 0xFF));
  if (width == 2) request.push_back(static_cast<char>((value >> 8) & 0xFF));
  v3::NoReplyResponser none;
  if (!Exchange(request, none)) MarkLost(true);
  return true;
}

bool V3Ups::Examine(const device::ConnectionInfo& info) {
  // Kept so DoExamine can use the probe's check function and the getters its texts.
  info_ = info;
  return UpsBase::Examine(info);
}

bool V3Ups::DoExamine() {
  if (!AttachComm()) return false;
  bool ok = false;
  {
    system::ScopedLock lock(device_lock());
    ok = PrepareLine(*comm());
    // Without a check function from the probe, check_ keeps its prior value.
    if (info_.valid & device::ConnectionInfo::kCheckFunction) check_ = info_.check_function;
    // The support map: 0 first, then 1 to 7 where 0 lists them.
    support_.Clear();
    support_.SetQuery(0);
    ok = ok && Query(0, support_, kStaticAttempts);
    const std::bitset<256> first = support_.GetSet();
    // Queries 1 to 7 are asked only where query 0 listed them, all into the same support map; any
    // failure stops the loop.
    for (int query = 1; ok && query < 8; ++query) {
      if (!first.test(static_cast<std::size_t>(query))) continue;
      support_.SetQuery(query);
      ok = Query(query, support_, kStaticAttempts);
    }
    for (int command : kSettings)
      if (ok && Supports(command)) ok = Query(command, kStaticAttempts);
    // 136 has been read by now, so the offsets in 11 turn into absolute ranges: nominal 230 with
    // offsets 10, 40, 20, 60 gives high 240..270 and low 170..210.
    if (ok && Supports(11) && (ok = Query(11, kStaticAttempts))) {
      const int nominal = Value(136);
      high_range_[0] = nominal + Value(11, 0);
      high_range_[1] = nominal + Value(11, 1);
      low_range_[0] = nominal - Value(11, 3);
      low_range_[1] = nominal - Value(11, 2);
    }
    if (ok && Supports(10)) ok = Query(10, kStaticAttempts);
    for (int command : kLateSettings)
      if (ok && Supports(command)) ok = Query(command, kStaticAttempts);
    if (ok) {
      if (Supports(128)) alarm_ = Value(128);
      if (Supports(134)) shutdown_delay_ = Value(134);
      if (Supports(135)) restart_delay_ = Value(135);
    }
  }
  // Refresh takes the lock itself, so it runs after the block; a failed examination still calls
  // StartPolling(false).
  ok = ok && Refresh();
  if (!ok) {
    StartPolling(false);
    return false;
  }
  // A UPS without the changed notice never flags a change; it is not lost
  // for lacking it.
  if (Supports(9)) {
    notice_timer_ = utility::TimerableHandler<V3Ups>::Start(this, &V3Ups::CheckChangedNotice, kNoticePeriodMs,
                                                             kNoticePeriodMs, 0);
  }
  return StartPolling(true);
}

void V3Ups::TakeMeasurements() {
  // Stores the value only when it is within the limit.
  const auto keep = [](int value, int max, int& into) {
    if (value <= max) into = value;
  };
  if (Stored(35).HasValues()) {
    keep(Value(35, 0), kMaxVolts, input_voltage_);
    keep(Value(35, 1), kMaxVolts, output_voltage_);
  }
  if (Stored(32).HasValues()) {
    // Capacities up to 199 are clamped to 100, so 150 reads as 100 while 200 is ignored.
    if (Value(32, 0) <= kMaxCapacity) capacity_ = std::min(Value(32, 0), 100);
    keep(Value(32, 1), kMaxVolts * 1000, battery_mv_);
  }
  if (Stored(37).HasValues()) keep(Value(37), kMaxLoad, load_);
  if (Stored(40).HasValues()) output_status_ = Value(40);
  if (Stored(34).HasValues()) {
    status_ = Value(34);
    // Utility present clears a frequency failure set by the notice.
    if (status_ & 0x01) frequency_fail_ = false;
  }
  if (Stored(33).HasValues()) runtime_ = Value(33);
}

bool V3Ups::Refresh() {
  system::ScopedLock lock(device_lock());
  // Set by a failed notice check, so the poll reports the UPS lost.
  if (stop_.load()) return false;
  for (int command : kPolled) {
    if (!Supports(command)) continue;
    // One failed query ends the round before any measurement is taken, so the cached fields keep
    // the last full round.
    if (!Query(command, kPollAttempts)) return false;
  }
  TakeMeasurements();
  return true;
}

void V3Ups::CheckChangedNotice(int /*id*/) {
  system::ScopedLock lock(device_lock());
  if (stop_.load()) return;
  v3::TextResponser notice(v3::TextResponser::Kind::kChangedNotice);
  // A failed notice stops the timer and sets stop_, leaving the next poll to end the UPS.
  if (!Query(9, notice, kNoticeAttempts)) {
    // The next poll ends the UPS.
    stop_.store(true);
    if (notice_timer_ >= 0) utility::Timer::Instance().Remove(notice_timer_);
    notice_timer_ = -1;
    return;
  }
  const std::string& list = notice.GetText();
  // An empty list means nothing changed and the flag stays as it was.
  if (list.empty()) return;
  for (char c : list) {
    const int command = static_cast<std::uint8_t>(c);
    // Only 41 and the settings 128 to 136 are re-read; other command bytes are skipped, as are
    // those whose re-read fails.
    if (command != 41 && (command < 128 || command > 136)) continue;
    if (!Supports(command) || !Query(command, kNoticeAttempts)) continue;
    if (command == 41 && Value(41) == kCauseFrequency) frequency_fail_ = true;
    if (command == 41) cause_ = Value(41);
    if (command == 128) alarm_ = Value(128);
    if (command == 134) shutdown_delay_ = Value(134);
    if (command == 135) restart_delay_ = Value(135);
  }
  // Raised for any non-empty list, even if no listed command was re-read.
  config_changed_.store(true);
}

bool V3Ups::IsSupported(UpsFeature feature) {
  CheckAlive(true);
  system::ScopedLock lock(device_lock());
  const bool delays = Supports(198) && Supports(199);
  switch (feature) {
    case UpsFeature::Boost:
      return Supports(10) && (Value(10) & 0x01);
    case UpsFeature::Buck:
      return Supports(10) && (Value(10) & 0x02);
    case UpsFeature::LoadLevel:
      return Supports(37);
    case UpsFeature::Overload:
      return Supports(40);
    case UpsFeature::LongOff:
    case UpsFeature::TimedOn:
    case UpsFeature::LongOn:
      return delays;
    case UpsFeature::Feature7:
      return Supports(199);
    case UpsFeature::InputFrequencyFail:
    case UpsFeature::InputConditionCode:
      return Supports(41);
    case UpsFeature::TransferVoltageAdjust:
      // Needs both write commands and ranges with distinct ends, as computed in DoExamine.
      return Supports(195) && Supports(196) && low_range_[0] != low_range_[1] && high_range_[0] != high_range_[1];
    case UpsFeature::Feature12:
      return Supports(61) && (Value(61) & 0x01);
    case UpsFeature::Feature14:
      return true;
    default:
      return false;
  }
}

bool V3Ups::IsConfigChanged(int /*kind*/) {
  CheckAlive(true);
  return config_changed_.load();
}

void V3Ups::ClearConfigChanged(int /*kind*/) {
  CheckAlive(true);
  config_changed_.store(false);
}

std::string V3Ups::GetModelName() {
  CheckAlive(true);
  return (info_.valid & device::ConnectionInfo::kModelName) ? info_.model_name : std::string();
}

std::string V3Ups::GetSerialNumber() {
  CheckAlive(true);
  return (info_.valid & device::ConnectionInfo::kSerialNumber) ? info_.serial_number : std::string();
}

std::string V3Ups::GetBatteryType() {
  CheckAlive(true);
  return "PbAc";
}

std::string V3Ups::GetFirmwareVersion() {
  CheckAlive(true);
  return (info_.valid & device::ConnectionInfo::kFirmwareText) ? info_.firmware_text : std::string();
}

int V3Ups::GetRatedBatteryVoltage() {
  CheckAlive(true);
  system::ScopedLock lock(device_lock());
  return Value(63) / 1000;
}

int V3Ups::GetRatedInputVoltage() {
  CheckAlive(true);
  system::ScopedLock lock(device_lock());
  return Value(136);
}

int V3Ups::GetRatedPower() {
  CheckAlive(true);
  system::ScopedLock lock(device_lock());
  return Value(62, 0);
}

int V3Ups::GetLowBatteryCapacity() {
  CheckAlive(true);
  system::ScopedLock lock(device_lock());
  return Value(129);
}

void V3Ups::SetLowBatteryCapacity(int percent) {
  CheckAlive(true);
  system::ScopedLock lock(device_lock());
  // Out of range or unchanged values send nothing.
  if (percent < 0 || percent > 100 || percent == Value(129)) return;
  // A synthetic reply, command byte then value, updates the store so the getter shows the new
  // value without a query.
  if (Write(193, percent, 1)) Stored(129).Parse(std::string{static_cast<char>(129), static_cast<char>(percent)});
}

int V3Ups::GetLowRuntime() {
  CheckAlive(true);
  system::ScopedLock lock(device_lock());
  return Value(130);
}

void V3Ups::SetLowRuntime(int seconds) {
  // Called before taking the lock; it also checks the UPS is alive.
  const ValueRange range = GetLowRuntimeRange();
  system::ScopedLock lock(device_lock());
  if (seconds < range.minimum || seconds > range.maximum || seconds == Value(130)) return;
  if (Write(194, seconds, 2))
    Stored(130).Parse(std::string{static_cast<char>(130), static_cast<char>(seconds & 0xFF),
                                  static_cast<char>(seconds >> 8)});
}

ValueRange V3Ups::GetLowRuntimeRange() {
  CheckAlive(true);
  return ValueRange{0, 63353};
}

int V3Ups::GetLowTransferVoltage() {
  CheckAlive(true);
  system::ScopedLock lock(device_lock());
  return Value(131);
}

int V3Ups::GetHighTransferVoltage() {
  CheckAlive(true);
  system::ScopedLock lock(device_lock());
  return Value(132);
}

void V3Ups::SetLowTransferVoltage(int volts) {
  CheckAlive(true);
  system::ScopedLock lock(device_lock());
  if (volts == Value(131) || volts < 0 || volts > 0xFFFF) return;
  if (Write(195, volts, 2))
    Stored(131).Parse(std::string{static_cast<char>(131), static_cast<char>(volts & 0xFF), static_cast<char>(volts >> 8)});
}

void V3Ups::SetHighTransferVoltage(int volts) {
  CheckAlive(true);
  system::ScopedLock lock(device_lock());
  if (volts == Value(132) || volts < 0 || volts > 0xFFFF) return;
  if (Write(196, volts, 2))
    Stored(132).Parse(std::string{static_cast<char>(132), static_cast<char>(volts & 0xFF), static_cast<char>(volts >> 8)});
}

namespace {
// Every volt from the low end to the high end inclusive; equal ends mean no choice, an empty list.
std::vector<int> Choices(const int range[2]) {
  std::vector<int> choices;
  if (range[0] == range[1]) return choices;
  for (int v = range[0]; v <= range[1]; ++v) choices.push_back(v);
  return choices;
}
}  // namespace

std::vector<int> V3Ups::GetLowTransferVoltageChoices() {
  CheckAlive(true);
  system::ScopedLock lock(device_lock());
  return Choices(low_range_);
}

std::vector<int> V3Ups::GetHighTransferVoltageChoices() {
  CheckAlive(true);
  system::ScopedLock lock(device_lock());
  return Choices(high_range_);
}

int V3Ups::GetVoltageSensitivity() {
  CheckAlive(true);
  return 0;
}

void V3Ups::SetVoltageSensitivity(int /*code*/) { CheckAlive(true); }

int V3Ups::GetInputVoltage() {
  CheckAlive(true);
  system::ScopedLock lock(device_lock());
  return input_voltage_;
}

int V3Ups::GetOutputVoltage() {
  CheckAlive(true);
  system::ScopedLock lock(device_lock());
  return output_voltage_;
}

int V3Ups::GetBatteryVoltage() {
  CheckAlive(true);
  system::ScopedLock lock(device_lock());
  return battery_mv_ / 1000;
}

int V3Ups::GetLoadPercent() {
  CheckAlive(true);
  system::ScopedLock lock(device_lock());
  return load_;
}

bool V3Ups::IsOverload() {
  CheckAlive(true);
  system::ScopedLock lock(device_lock());
  // Without command 40, any load over 100 % counts as overload.
  return Supports(40) ? (output_status_ & 0x01) != 0 : load_ > 100;
}

bool V3Ups::IsBoosting() {
  CheckAlive(true);
  system::ScopedLock lock(device_lock());
  return Supports(10) && (Value(10) & 0x01) && (output_status_ & 0x02);
}

bool V3Ups::IsBucking() {
  CheckAlive(true);
  system::ScopedLock lock(device_lock());
  return Supports(10) && (Value(10) & 0x02) && (output_status_ & 0x04);
}

bool V3Ups::IsInputFrequencyFail() {
  CheckAlive(true);
  system::ScopedLock lock(device_lock());
  return frequency_fail_;
}

bool V3Ups::IsAcPresent() {
  CheckAlive(true);
  system::ScopedLock lock(device_lock());
  return (status_ & 0x01) != 0;
}

bool V3Ups::IsCharging() {
  CheckAlive(true);
  system::ScopedLock lock(device_lock());
  return (status_ & 0x02) != 0;
}

bool V3Ups::IsDischarging() {
  CheckAlive(true);
  system::ScopedLock lock(device_lock());
  return (status_ & 0x04) != 0;
}

bool V3Ups::IsFullyCharged() {
  CheckAlive(true);
  system::ScopedLock lock(device_lock());
  return (status_ & 0x08) != 0;
}

bool V3Ups::IsBatteryPresent() {
  CheckAlive(true);
  return true;
}

int V3Ups::GetInputConditionCode() {
  CheckAlive(true);
  system::ScopedLock lock(device_lock());
  return cause_;
}

bool V3Ups::IsRuntimeLow() {
  CheckAlive(true);
  system::ScopedLock lock(device_lock());
  return (status_ & 0x10) != 0;
}

bool V3Ups::IsBatteryLow() {
  CheckAlive(true);
  system::ScopedLock lock(device_lock());
  return (status_ & 0x20) != 0;
}

int V3Ups::GetBatteryCapacity() {
  CheckAlive(true);
  system::ScopedLock lock(device_lock());
  return capacity_;
}

int V3Ups::GetRuntime() {
  CheckAlive(true);
  system::ScopedLock lock(device_lock());
  return runtime_;
}

void V3Ups::DisableAlarm() {
  CheckAlive(true);
  system::ScopedLock lock(device_lock());
  if (Write(192, 1, 1)) alarm_ = 1;
}

void V3Ups::EnableAlarm() {
  CheckAlive(true);
  system::ScopedLock lock(device_lock());
  if (Write(192, 2, 1)) alarm_ = 2;
}

void V3Ups::MuteAlarm() {
  CheckAlive(true);
  system::ScopedLock lock(device_lock());
  if (Write(192, 3, 1)) alarm_ = 3;
}

int V3Ups::GetAlarmState() {
  CheckAlive(true);
  system::ScopedLock lock(device_lock());
  return alarm_;
}

void V3Ups::StartTest(int code, int result) {
  CheckAlive(true);
  system::ScopedLock lock(device_lock());
  // Quick and deep tests pass -1 to clear any recorded result so GetTestResult asks the UPS; abort
  // and reset record a fixed result, but only if the write was accepted.
  if (Write(197, code, 1) && result >= 0) {
    test_result_ = result;
    test_result_set_ = true;
  } else if (result < 0) {
    test_result_set_ = false;
  }
}

void V3Ups::StartQuickTest() { StartTest(1, -1); }
void V3Ups::StartDeepTest() { StartTest(2, -1); }
void V3Ups::AbortTest() { StartTest(3, 4); }
void V3Ups::ResetTest() { StartTest(0, 6); }

int V3Ups::GetTestResult() {
  CheckAlive(true);
  system::ScopedLock lock(device_lock());
  // A recorded result, or a UPS without 133, returns the cached value without a query.
  if (test_result_set_ || !Supports(133)) return test_result_;
  if (Query(133, kPollAttempts)) test_result_ = Value(133);
  return test_result_;
}

void V3Ups::Shutdown(int restart_minutes, int off_delay_s) {
  CheckAlive(true);
  system::ScopedLock lock(device_lock());
  // Both delay commands are needed; otherwise nothing is written.
  if (!Supports(198) || !Supports(199)) return;
  // The restart delay is written first, then the off delay, rounded up to minutes.
  Write(199, restart_minutes, 2);
  restart_delay_ = restart_minutes;
  const int minutes = DelayMinutes(off_delay_s);
  Write(198, minutes, 2);
  shutdown_delay_ = minutes;
}

void V3Ups::ShutdownOutput(int delay_s) { Shutdown(0, delay_s); }

// kNone as the restart delay keeps the output off.
void V3Ups::ShutdownOutputStayOff(int delay_s) { Shutdown(kNone, delay_s); }

void V3Ups::ShutdownOutputAndRestart(int off_delay_s, int on_delay_s) {
  // The on delay is turned into minutes here; the off delay is converted inside Shutdown.
  Shutdown(DelayMinutes(on_delay_s), off_delay_s);
}

void V3Ups::CancelShutdownOutput() {
  CheckAlive(true);
  system::ScopedLock lock(device_lock());
  // Writing kNone as the off delay cancels a pending shutdown.
  if (Write(198, kNone, 2)) shutdown_delay_ = kNone;
}

int V3Ups::GetOutputCountdown() {
  CheckAlive(true);
  return 0;
}

int V3Ups::GetOutputCountdownState() {
  CheckAlive(true);
  system::ScopedLock lock(device_lock());
  // Returns 0 when no shutdown is pending, 2 otherwise.
  return shutdown_delay_ >= kNone ? 0 : 2;
}

}  // namespace veltrix::ups::base::serialups
