/*
 * Drives a v1 UPS over its serial comm. DoExamine prepares the line and reads the identity and the
 * configuration bytes under the device lock, then starts polling; Refresh polls the status frame,
 * derives the test state and keeps the buzzer in line with the chosen alarm setting. Settings go
 * out as Setup frames whose byte the model object converts to and from values, and a command whose
 * echo fails calls MarkLost. Most getters return the cached reading_, dividing its analogue values
 * by 1000. A deep test starts a keep-alive timer that resends a self-test every kKeepAliveMs until
 * it is removed.
 */
#include "ups/serialups/V1Ups.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "system/ScopedLock.h"
#include "ups/protocol/v1/Frames.h"
#include "ups/protocol/v1/Link.h"
#include "utility/Timer.h"
#include "utility/TimerableHandler.h"

namespace veltrix::ups::base::serialups {
namespace v1 = protocol::v1;
using v1::Frames;
using v1::Link;

V1Ups::V1Ups(std::shared_ptr<device::Device> device) : UpsImpBase(std::move(device)) {}

// The timer is removed under the device lock before polling stops, so a keep-alive callback that
// runs later finds keep_alive_ at -1 and returns.
V1Ups::~V1Ups() {
  {
    system::ScopedLock lock(device_lock());
    RemoveKeepAlive();
  }
  StopPolling();
}

// static
bool V1Ups::PrepareLine(rs232::Comm& comm) {
  // Used both by V1Probe and by ReadConfiguration. The lines are set first, and the 10 ms pause
  // gives the UPS time to raise DSR in answer to DTR before the lines are read.
  comm.SetCharGap(kCharGapMs);
  comm.SetReadTimeout(Link::kReadTimeoutMs);
  if (!comm.SetLines(rs232::Comm::kRts | rs232::Comm::kTxd, false) || !comm.SetLines(rs232::Comm::kDtr, true))
    return false;
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  int lines = 0;
  if (!comm.GetLines(lines) || !(lines & rs232::Comm::kDsr)) return false;
  // The baud rate is set only once DSR has been seen.
  return comm.SetBaudRate(kBaudRate);
}

bool V1Ups::Read(const std::string& command, int length, std::string& reply) {
  rs232::Comm* channel = comm();
  // A null comm counts as a failed read.
  return channel != nullptr && Link::Transact(*channel, command, length, reply);
}

bool V1Ups::QueryByte(int address, int& byte) {
  std::string reply;
  // Transact is asked for exactly two bytes: 'R' and the value. The value is taken unsigned (0 to
  // 255), and the model's SettingValue interprets it.
  if (!Read(Frames::Query(address), 2, reply) || reply[0] != 'R') return false;
  byte = static_cast<std::uint8_t>(reply[1]);
  return true;
}

void V1Ups::Command(const std::string& command) {
  rs232::Comm* channel = comm();
  // Unlike Read, this returns nothing: a missing comm or a failed echo goes to MarkLost(true).
  if (channel == nullptr || !Link::Echoed(*channel, command)) MarkLost(true);
}

bool V1Ups::Take(const std::map<std::string, std::string>& properties) {
  // False while no model is installed.
  return model_ && model_->TakeProperties(properties);
}

void V1Ups::RemoveKeepAlive() {
  // -1 means no timer, and the field is reset after removal, so a second call does nothing.
  if (keep_alive_ >= 0) utility::Timer::Instance().Remove(keep_alive_);
  keep_alive_ = -1;
}

// A failed configuration still calls StartPolling(false) before reporting failure; only success
// starts polling with true.
bool V1Ups::DoExamine() {
  if (!AttachComm()) return false;
  bool ok = false;
  {
    system::ScopedLock lock(device_lock());
    ok = ReadConfiguration();
  }
  if (!ok) {
    StartPolling(false);
    return false;
  }
  return StartPolling(true);
}

bool V1Ups::ReadConfiguration() {
  // Runs only after AttachComm succeeded in DoExamine, so comm() is not null here.
  rs232::Comm& channel = *comm();
  const auto fail = [&] {
    channel.SetLines(rs232::Comm::kDtr, false);
    return false;
  };
  if (!PrepareLine(channel)) return fail();
  std::optional<Frames::Identity> identity;
  // The loop stops as soon as an identity parses. A failed sync aborts the whole examination with
  // DTR dropped.
  for (int attempt = 0; attempt < 3 && !identity; ++attempt) {
    if (!Link::Sync(channel)) return fail();
    std::string frame;
    if (Read(Frames::IdentityCommand(), Frames::kIdentityLength, frame)) identity = Frames::ParseIdentity(frame);
  }
  if (!identity) return fail();
  // A model name without a Model object is rejected, so the device counts as no v1 UPS.
  model_ = v1::Model::Create(identity->model);
  if (!model_) return fail();
  model_name_ = identity->model;
  firmware_ = identity->firmware;
  rated_input_ = identity->rated_input;
  // The rated power derives from the model name alone, not from any queried byte.
  rated_power_ = Frames::RatedPower(model_name_);

  // Each configuration byte is queried in turn and handed to the model as a named property through
  // Take before the next query.
  int byte = 0;
  if (!QueryByte(0x29, byte)) return false;
  // A nation the tables do not know keeps the class.
  Take({{"nation", std::to_string(byte)}});
  if (!QueryByte(0x3D, byte)) return false;
  // Bit 0x10 of byte 0x3D decides support for both Boost and Buck in IsSupported.
  avr_ = (byte & 0x10) != 0;
  Take({{"avr support", avr_ ? "1" : "0"}});
  // The operating voltage is read only when the model has an operate_voltage table; otherwise
  // operate stays -1 and the battery-mode adjustment below is skipped.
  int operate = -1;
  if (!model_->tables().operate_voltage.empty()) {
    if (!QueryByte(0x2B, byte)) return false;
    operate = model_->SettingValue(0x2B, byte);
    Take({{"operate volt", std::to_string(operate)}});
  }
  if (!QueryByte(0x18, byte)) return false;
  const int battery_output = model_->SettingValue(0x18, byte);
  Take({{"battery mode output volt", std::to_string(battery_output)}});
  // Makes the battery-mode output match the operating voltage. For example, operate 230 and
  // battery 220 sends Setup(0x18, byte for 230) and records 230. A failed echo loses the UPS here.
  if (operate > 0 && operate != battery_output) {
    Command(Frames::Setup(0x18, model_->SettingByte(0x18, operate)));
    Take({{"battery mode output volt", std::to_string(operate)}});
  }
  // The status frame is required, with one retry; the second Poll runs only if the first failed.
  bool polled = Poll() || Poll();
  if (!polled) return false;
  // The buzzer state found at examination becomes the alarm choice that Refresh maintains
  // afterwards.
  alarm_choice_ = reading_.alarm_enabled;
  if (!QueryByte(0x02, byte)) return false;
  high_transfer_ = model_->SettingValue(0x02, byte);
  high_choices_ = model_->tables().high_transfer.Values();
  if (!QueryByte(0x04, byte)) return false;
  low_transfer_ = model_->SettingValue(0x04, byte);
  low_choices_ = model_->tables().low_transfer.Values();
  Take({{"input volt hi limit", std::to_string(high_transfer_)}, {"input volt lo limit", std::to_string(low_transfer_)}});
  if (!QueryByte(0x08, byte)) return false;
  low_battery_ = model_->SettingValue(0x08, byte);
  battery_choices_ = model_->tables().low_battery.Values();
  // Sorted ascending because SetLowBatteryCapacity and GetLowRuntimeRange take front() as the
  // minimum and back() as the maximum.
  std::sort(battery_choices_.begin(), battery_choices_.end());
  // The raw byte at 0x0F goes into feature_, and this last query's success is the result.
  return QueryByte(0x0F, feature_);
}

bool V1Ups::Poll() {
  std::string frame;
  if (!Read(Frames::StatusCommand(), Frames::kStatusLength, frame)) return false;
  const auto status = Frames::ParseStatus(frame);
  if (!status || !model_) return false;
  // The decoded reading replaces reading_ as a whole; without a model nothing is decoded.
  reading_ = model_->Decode(*status);
  // Overload uses hysteresis: it is set above 100 %, cleared below 96 % and kept from 96 to 100.
  // For example, 101 sets it, 98 keeps it and 95 clears it.
  const int load = reading_.load / 1000;
  if (load > 100) overload_ = true;
  else if (load < 96) overload_ = false;
  // Codes outside 1 to 3 become 0, so IsBucking (== 1) and IsBoosting (>= 2) are both false.
  if (reading_.regulation < 1 || reading_.regulation > 3) reading_.regulation = 0;
  return true;
}

bool V1Ups::Refresh() {
  system::ScopedLock lock(device_lock());
  // Captured before Poll overwrites reading_, so the return of utility power can be seen below.
  const bool was_failure = reading_.utility_failure;
  if (!Poll()) return false;
  // A utility failure or a low battery ends the deep test's keep-alive timer.
  if (keep_alive_ >= 0 && (reading_.utility_failure || reading_.battery_low)) RemoveKeepAlive();
  int state = 6;
  // After a test was started, the first refresh in which the UPS no longer reports testing still
  // counts as state 5. test_started_ is cleared, so the next refresh reports 6.
  if (test_started_ && !reading_.testing) {
    test_started_ = false;
    state = 5;
  }
  if (reading_.testing) state = 5;
  // Low battery on two testing refreshes in a row records result 2. Leaving state 5 for 6 with the
  // result still at 6 records 1.
  if (state == 5 && test_state_ == 5 && reading_.battery_low) test_result_ = 2;
  if (test_state_ == 5 && state == 6 && test_result_ == 6) test_result_ = 1;
  test_state_ = state;
  // A mute lasts only until utility power returns.
  if (was_failure && !reading_.utility_failure) muted_ = false;
  const bool wanted = muted_ ? false : alarm_choice_;
  // The same BuzzerCommand is sent both to enable and to disable, so it goes out only when the
  // UPS's buzzer state differs from the wanted one. Its echo result is ignored here, unlike in
  // Command.
  if (wanted != reading_.alarm_enabled && comm() != nullptr) Link::Echoed(*comm(), Frames::BuzzerCommand());
  return true;
}

void V1Ups::OnKeepAlive(int /*id*/) {
  system::ScopedLock lock(device_lock());
  // A tick arriving after RemoveKeepAlive is dropped. Otherwise each tick resends Selftest(30),
  // and a failed echo calls MarkLost(false).
  if (keep_alive_ < 0) return;
  rs232::Comm* channel = comm();
  if (channel == nullptr || !Link::Echoed(*channel, Frames::Selftest(30))) MarkLost(false);
}

bool V1Ups::IsSupported(UpsFeature feature) {
  // Every public call starts with CheckAlive(true).
  CheckAlive(true);
  switch (feature) {
    case UpsFeature::Boost:
    case UpsFeature::Buck:
      return avr_;
    case UpsFeature::LoadLevel:
    case UpsFeature::TimedOn:
    case UpsFeature::LongOn:
    case UpsFeature::Feature12:
    case UpsFeature::Feature14:
      return true;
    default:
      return false;
  }
}

std::string V1Ups::GetModelName() {
  CheckAlive(true);
  return model_name_;
}
std::string V1Ups::GetSerialNumber() {
  CheckAlive(true);
  return {};
}
std::string V1Ups::GetBatteryType() {
  CheckAlive(true);
  return "PbAc";
}
std::string V1Ups::GetFirmwareVersion() {
  CheckAlive(true);
  return firmware_;
}
int V1Ups::GetRatedBatteryVoltage() {
  CheckAlive(true);
  return 12;
}
int V1Ups::GetRatedInputVoltage() {
  CheckAlive(true);
  return rated_input_;
}
int V1Ups::GetRatedPower() {
  CheckAlive(true);
  return rated_power_;
}

int V1Ups::GetLowBatteryCapacity() {
  CheckAlive(true);
  return low_battery_;
}

void V1Ups::SetLowBatteryCapacity(int percent) {
  CheckAlive(true);
  system::ScopedLock lock(device_lock());
  if (battery_choices_.empty() || !model_) return;
  // The request is clamped into the choices' range, then the largest choice not above it is taken.
  // For example, with {28, 35, 45}, a request of 40 gives 35, 10 gives 28 and 99 gives 45.
  const int v = std::clamp(percent, battery_choices_.front(), battery_choices_.back());
  int chosen = battery_choices_.front();
  for (auto it = battery_choices_.rbegin(); it != battery_choices_.rend(); ++it) {
    if (*it <= v) {
      chosen = *it;
      break;
    }
  }
  // An unchanged value sends no frame.
  if (chosen == low_battery_) return;
  Command(Frames::Setup(0x08, model_->SettingByte(0x08, chosen)));
  low_battery_ = chosen;
}

int V1Ups::GetLowRuntime() {
  CheckAlive(true);
  return low_runtime_;
}

void V1Ups::SetLowRuntime(int seconds) {
  CheckAlive(true);
  int k = 0;
  {
    system::ScopedLock lock(device_lock());
    // The lock is released before SetLowBatteryCapacity, which takes it itself.
    k = model_ ? model_->RuntimeAtFullCharge() : 0;
  }
  // Converts the runtime to a capacity percent with k, the model's full-charge runtime, computed
  // in long long. For example, k = 600 and 180 s asks for 30 %. low_runtime_ is stored even when k
  // is 0.
  if (k > 0) SetLowBatteryCapacity(static_cast<int>(static_cast<long long>(seconds) * 100 / k));
  low_runtime_ = seconds;
}

ValueRange V1Ups::GetLowRuntimeRange() {
  CheckAlive(true);
  system::ScopedLock lock(device_lock());
  if (battery_choices_.empty() || !model_) return ValueRange{0, 0};
  const int k = model_->RuntimeAtFullCharge();
  // The runtime range is k times the lowest and highest choice divided by 100. For example, k =
  // 600 with 28 and 45 gives 168 to 270.
  return ValueRange{k * battery_choices_.front() / 100, k * battery_choices_.back() / 100};
}

int V1Ups::GetLowTransferVoltage() {
  CheckAlive(true);
  return low_transfer_;
}
int V1Ups::GetHighTransferVoltage() {
  CheckAlive(true);
  return high_transfer_;
}
void V1Ups::SetLowTransferVoltage(int volts) {
  CheckAlive(true);
  system::ScopedLock lock(device_lock());
  // The volts are converted to the setting's byte by the model; without a model nothing is sent.
  if (model_) Command(Frames::Setup(0x04, model_->SettingByte(0x04, volts)));
}
void V1Ups::SetHighTransferVoltage(int volts) {
  CheckAlive(true);
  system::ScopedLock lock(device_lock());
  if (model_) Command(Frames::Setup(0x02, model_->SettingByte(0x02, volts)));
}
std::vector<int> V1Ups::GetLowTransferVoltageChoices() {
  CheckAlive(true);
  return low_choices_;
}
std::vector<int> V1Ups::GetHighTransferVoltageChoices() {
  CheckAlive(true);
  return high_choices_;
}
int V1Ups::GetVoltageSensitivity() {
  CheckAlive(true);
  return 0;
}
void V1Ups::SetVoltageSensitivity(int) { CheckAlive(true); }

int V1Ups::GetInputVoltage() {
  CheckAlive(true);
  system::ScopedLock lock(device_lock());
  return reading_.input / 1000;
}
int V1Ups::GetOutputVoltage() {
  CheckAlive(true);
  system::ScopedLock lock(device_lock());
  return reading_.output / 1000;
}
int V1Ups::GetBatteryVoltage() {
  CheckAlive(true);
  system::ScopedLock lock(device_lock());
  return reading_.battery_voltage / 1000;
}
int V1Ups::GetLoadPercent() {
  CheckAlive(true);
  system::ScopedLock lock(device_lock());
  return reading_.load / 1000;
}
bool V1Ups::IsOverload() {
  CheckAlive(true);
  system::ScopedLock lock(device_lock());
  return overload_;
}
bool V1Ups::IsBoosting() {
  CheckAlive(true);
  system::ScopedLock lock(device_lock());
  // Regulation codes 2 and 3 both count as boosting.
  return reading_.regulation >= 2;
}
bool V1Ups::IsBucking() {
  CheckAlive(true);
  system::ScopedLock lock(device_lock());
  return reading_.regulation == 1;
}
bool V1Ups::IsInputFrequencyFail() {
  CheckAlive(true);
  return false;
}
bool V1Ups::IsAcPresent() {
  CheckAlive(true);
  system::ScopedLock lock(device_lock());
  return !reading_.utility_failure;
}
bool V1Ups::IsDischarging() {
  CheckAlive(true);
  system::ScopedLock lock(device_lock());
  // Running on battery or testing counts as discharging. Charging is the opposite case with
  // capacity below 100, and "fully charged" also holds on battery or in a test.
  return reading_.utility_failure || reading_.testing;
}
bool V1Ups::IsCharging() {
  CheckAlive(true);
  system::ScopedLock lock(device_lock());
  return !(reading_.utility_failure || reading_.testing) && reading_.capacity / 1000 < 100;
}
bool V1Ups::IsFullyCharged() {
  CheckAlive(true);
  system::ScopedLock lock(device_lock());
  return reading_.utility_failure || reading_.testing || reading_.capacity / 1000 >= 100;
}
bool V1Ups::IsBatteryPresent() {
  CheckAlive(true);
  return true;
}
int V1Ups::GetInputConditionCode() {
  CheckAlive(true);
  return 0;
}
bool V1Ups::IsBatteryLow() {
  CheckAlive(true);
  system::ScopedLock lock(device_lock());
  // A low battery is reported only during a utility failure.
  return reading_.utility_failure && reading_.battery_low;
}
bool V1Ups::IsRuntimeLow() {
  CheckAlive(true);
  system::ScopedLock lock(device_lock());
  return reading_.runtime < low_runtime_;
}
int V1Ups::GetBatteryCapacity() {
  CheckAlive(true);
  system::ScopedLock lock(device_lock());
  return reading_.capacity / 1000;
}
int V1Ups::GetRuntime() {
  CheckAlive(true);
  system::ScopedLock lock(device_lock());
  return reading_.runtime;
}

void V1Ups::DisableAlarm() {
  CheckAlive(true);
  system::ScopedLock lock(device_lock());
  alarm_choice_ = false;
  muted_ = false;
  // Enable and Disable both clear the mute, then toggle the buzzer only if its last reported state
  // differs.
  if (reading_.alarm_enabled) Command(Frames::BuzzerCommand());
}
void V1Ups::EnableAlarm() {
  CheckAlive(true);
  system::ScopedLock lock(device_lock());
  alarm_choice_ = true;
  muted_ = false;
  if (!reading_.alarm_enabled) Command(Frames::BuzzerCommand());
}
void V1Ups::MuteAlarm() {
  CheckAlive(true);
  system::ScopedLock lock(device_lock());
  // Muting takes effect only while the last reading has the alarm sounding.
  if (reading_.alarm_sounding) muted_ = true;
}
int V1Ups::GetAlarmState() {
  CheckAlive(true);
  // Reports 3 when muted, 2 when the alarm is chosen and 1 otherwise.
  return muted_ ? 3 : alarm_choice_ ? 2 : 1;
}

void V1Ups::StartQuickTest() {
  CheckAlive(true);
  system::ScopedLock lock(device_lock());
  Command(Frames::Selftest(6));
  // State 5 is set at once, so GetTestResult reports 5 even before the next refresh.
  test_state_ = 5;
  test_started_ = true;
}
void V1Ups::StartDeepTest() {
  CheckAlive(true);
  system::ScopedLock lock(device_lock());
  // While a keep-alive timer exists, a second deep-test start does nothing.
  if (keep_alive_ >= 0) return;
  Command(Frames::Selftest(10));
  keep_alive_ = utility::TimerableHandler<V1Ups>::Start(this, &V1Ups::OnKeepAlive, kKeepAliveMs, kKeepAliveMs, 0);
  test_state_ = 5;
  test_started_ = true;
}
void V1Ups::AbortTest() {
  CheckAlive(true);
  system::ScopedLock lock(device_lock());
  Command(Frames::Selftest(-1));
  RemoveKeepAlive();
}
void V1Ups::ResetTest() {
  CheckAlive(true);
  system::ScopedLock lock(device_lock());
  // The result is reset only outside a test.
  if (test_state_ != 5) test_result_ = 6;
}
int V1Ups::GetTestResult() {
  CheckAlive(true);
  system::ScopedLock lock(device_lock());
  return test_state_ == 5 ? 5 : test_result_;
}

void V1Ups::ShutdownOutput(int delay_s) {
  CheckAlive(true);
  system::ScopedLock lock(device_lock());
  // Negative delays become 0. The restart delay -1 is used for a shutdown without restart, which
  // ShutdownOutputStayOff reuses.
  Command(Frames::TurnOffOn(std::max(delay_s, 0), -1));
}
void V1Ups::ShutdownOutputStayOff(int delay_s) { ShutdownOutput(delay_s); }
void V1Ups::ShutdownOutputAndRestart(int off_delay_s, int on_delay_s) {
  CheckAlive(true);
  system::ScopedLock lock(device_lock());
  const int off = std::max(off_delay_s, 0);
  // The on delay is counted from the request and sent relative to the off. For example, off 60 and
  // on 180 sends TurnOffOn(60, 120); an on delay below the off delay gives 0.
  Command(Frames::TurnOffOn(off, std::max(on_delay_s - off, 0)));
}
void V1Ups::CancelShutdownOutput() {
  CheckAlive(true);
  system::ScopedLock lock(device_lock());
  // A cancel is sent as an off delay of -1.
  Command(Frames::TurnOffOn(-1, 0));
}
int V1Ups::GetOutputCountdown() {
  CheckAlive(true);
  return 0;
}
int V1Ups::GetOutputCountdownState() {
  CheckAlive(true);
  system::ScopedLock lock(device_lock());
  // 2 while the reading's countdown flag is set, else 0.
  return reading_.countdown ? 2 : 0;
}

}  // namespace veltrix::ups::base::serialups
