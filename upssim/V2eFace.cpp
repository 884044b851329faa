/*
 * Implements the v2e serial face. Receive gathers bytes into a line until CR and passes each whole
 * command to Answer. Answer dispatches on the text to fixed parameter replies, the status builder,
 * the setting and test handler, or the output-delay handler, and Line wraps every reply as
 * "#payload\r". Status shares the seen_ fields with the constructor: each status compares the
 * model's settings with the values it saw last, flags those that differ, then stores the current
 * ones, so each change is reported once. All work acts on the referenced model, which must outlive
 * the face.
 */
#include "upssim/V2eFace.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "upssim/UpsUsages.h"

namespace veltrix::upssim {
namespace {

std::string Line(const std::string& payload) { return "#" + payload + "\r"; }

// A decimal of one to six digits; -1 otherwise.
int Number(const std::string& text) {
  if (text.empty() || text.size() > 6) return -1;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
  }
  return value;
}

std::string Fixed1(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

}  // namespace

// The seen_ fields start at the model's current settings, so the first status announces only
// changes made after construction.
V2eFace::V2eFace(UpsModel& model)
    : model_(model),
      seen_sensitivity_(model.Sensitivity()),
      seen_low_(model.LowTransfer()),
      seen_high_(model.HighTransfer()),
      seen_limit_(model.CapacityLimit()),
      seen_alarm_enabled_(model.Alarm() != UpsModel::kAlarmDisabled) {}

// static
int V2eFace::DecodeDelay(const std::string& text) {
  // Three forms: "0" is zero seconds, ".x" is x tenths of a minute at 6 s each (".5" gives 30),
  // and anything else is whole minutes ("02" gives 120). A lone "." fails the size check, falls
  // through to Number and is rejected.
  if (text == "0") return 0;
  if (text.size() >= 2 && text[0] == '.') {
    const int tenths = Number(text.substr(1));
    return tenths < 0 ? -1 : tenths * 6;
  }
  const int minutes = Number(text);
  return minutes < 0 ? -1 : minutes * 60;
}

std::string V2eFace::Receive(const std::string& bytes) {
  std::string out;
  for (char c : bytes) {
    if (c != '\r') {
      // Past kMaxCommand bytes, further bytes are dropped and the line is only marked overlong, so
      // it never grows without bound.
      if (line_.size() >= kMaxCommand) overlong_ = true;
      else line_.push_back(c);
      continue;
    }
    // An overlong line becomes "?", which matches no command and so takes the final "-1" reply in
    // Answer.
    const std::string command = overlong_ ? std::string("?") : line_;
    Reset();
    out += Answer(command);
  }
  return out;
}

std::string V2eFace::Answer(const std::string& command) {
  // An empty command, such as a bare CR, gets no reply at all.
  if (command.empty()) return {};
  if (command == "D") return Status();
  if (command == "P1")
    return Line("230," + std::to_string(model_.HighTransfer()) + "," + std::to_string(model_.LowTransfer()) + "," +
                std::to_string(model_.CapacityLimit()));
  if (command == "P2") return Line("1," + std::to_string(kRatedPower) + "," + std::to_string(kRatedInputVoltage) + ",50,0.9");
  // Items 1 and 2 give about 12 s per percent of charge, as a rough guide.
  if (command == "P3") return Line("24.0,2,30,0");
  if (command == "P4")
    return Line(std::string(UpsUsages::kProduct) + "," + UpsUsages::kFirmware + "," + UpsUsages::kSerialNumber + ",," +
                UpsUsages::kUsbFirmware + "," + UpsUsages::kDisplayFirmware);
  // A range is sent as its minimum, "+5*", and the number of 5 V steps; bounds 240 and 280 would
  // read "240+5*8".
  if (command == "P6")
    return Line(std::to_string(UpsModel::kHighTransferMin) + "+5*" +
                std::to_string((UpsModel::kHighTransferMax - UpsModel::kHighTransferMin) / 5));
  if (command == "P7")
    return Line(std::to_string(UpsModel::kLowTransferMin) + "+5*" +
                std::to_string((UpsModel::kLowTransferMax - UpsModel::kLowTransferMin) / 5));
  // The same form with fixed values: 10 plus six steps of 5, so 10 to 40.
  if (command == "P8") return Line("10+5*6");
  if (command == "P9") return Line(Flags());
  if (command == "P19") return Line("2");
  if (command == "P25") return Line(std::to_string(model_.Sensitivity()));
  // Only the first letter picks the handler; Setting and Output check the full text and answer
  // "-1" for anything they do not recognise.
  if (command[0] == 'C' || command[0] == 'T') return Setting(command);
  if (command[0] == 'S' || command[0] == 'Z') return Output(command);
  return Line("-1");
}

std::string V2eFace::Flags() const {
  // Byte 0: boost (6), transfer voltages adjustable (3), buck (2). Byte 2:
  // alarm enabled (4).
  std::string flags;
  flags.push_back(static_cast<char>(0x80 | 0x40 | 0x08 | 0x04));
  flags.push_back(static_cast<char>(0x80));
  // Only the third byte varies, with the alarm setting; a muted alarm still counts as enabled
  // here.
  flags.push_back(static_cast<char>(0x80 | (model_.Alarm() != UpsModel::kAlarmDisabled ? 0x10 : 0)));
  return flags;
}

std::string V2eFace::Status() {
  // Voltages and battery volts carry one decimal, runtime is converted to minutes with one
  // decimal, and load and capacity are integers; a 2700 s runtime goes out as "R45.0".
  std::string payload = "I" + Fixed1(model_.InputVoltage()) + "O" + Fixed1(model_.OutputVoltage()) + "L" +
                        std::to_string(model_.Load()) + "B" + std::to_string(model_.Capacity()) + "V" +
                        Fixed1(model_.BatteryMillivolts() / 1000.0) + "R" + Fixed1(model_.Runtime() / 60.0);
  // Settings that changed since the last status: the host re-reads them.
  if (model_.Sensitivity() != seen_sensitivity_) payload += "P25";
  if (model_.LowTransfer() != seen_low_ || model_.HighTransfer() != seen_high_ ||
      model_.CapacityLimit() != seen_limit_)
    payload += "P1";
  const bool alarm_enabled = model_.Alarm() != UpsModel::kAlarmDisabled;
  if (alarm_enabled != seen_alarm_enabled_) payload += "P9";
  // Stored only after the comparisons, so each change appears in exactly one status and the next
  // status carries no P field for it.
  seen_sensitivity_ = model_.Sensitivity();
  seen_low_ = model_.LowTransfer();
  seen_high_ = model_.HighTransfer();
  seen_limit_ = model_.CapacityLimit();
  seen_alarm_enabled_ = alarm_enabled;

  const bool on_battery = !model_.AcPresent();
  unsigned char byte0 = 0x80;
  if (on_battery) byte0 |= 0x40;
  if (model_.BelowCapacityLimit()) byte0 |= 0x20;
  // The alarm bit is raised only on battery with the alarm enabled; muted or disabled never sets
  // it.
  if (on_battery && model_.Alarm() == UpsModel::kAlarmEnabled) byte0 |= 0x10;
  if (model_.TestRunning()) byte0 |= 0x08;
  if (model_.ShutdownDelay() != UpsModel::kNoCountdown) byte0 |= 0x04;
  // A pending restart is shown only while the output is off.
  if (!model_.OutputOn() && model_.StartupDelay() != UpsModel::kNoCountdown) byte0 |= 0x02;
  unsigned char byte1 = 0x80;
  if (model_.Boost()) byte1 |= 0x20;
  if (model_.Buck()) byte1 |= 0x60;
  if (model_.InputCondition() == 4) byte1 |= 0x02;
  const unsigned char byte4 = 0x80 | (model_.Alarm() == UpsModel::kAlarmMuted ? 0x10 : 0);
  payload += 'S';
  for (unsigned char b : {byte0, byte1, static_cast<unsigned char>(0x80), static_cast<unsigned char>(0x80), byte4})
    payload.push_back(static_cast<char>(b));
  return Line(payload);
}

std::string V2eFace::Setting(const std::string& command) {
  bool ok = false;
  if (command == "T") {
    model_.StartTest(UpsModel::TestKind::kQuick);
    ok = true;
  } else if (command == "TL") {
    model_.StartTest(UpsModel::TestKind::kDeep);
    ok = true;
  } else if (command == "CT") {
    model_.AbortTest();
    ok = true;
  } else if (command == "C" || command == "CS") {
    // The && stops at the first refusal, so if the shutdown countdown cannot be cleared the
    // startup one is left untouched.
    ok = model_.SetShutdownDelay(UpsModel::kNoCountdown) && model_.SetStartupDelay(UpsModel::kNoCountdown);
  } else if (command.size() > 3 && command[0] == 'C') {
    const std::size_t colon = command.find(':');
    const int n = colon == std::string::npos ? -1 : Number(command.substr(1, colon - 1));
    const int value = colon == std::string::npos ? -1 : Number(command.substr(colon + 1));
    if (n == 2) ok = model_.SetHighTransfer(value);
    else if (n == 3) ok = model_.SetLowTransfer(value);
    else if (n == 4) ok = model_.SetCapacityLimit(value);
    else if (n == 35) ok = model_.SetSensitivity(value);
    else if (n == 7 && value >= 0 && value <= 2) {
      // 0 off, 1 on, 2 silence the sounding alarm (only an enabled one).
      if (value == 2) ok = model_.Alarm() == UpsModel::kAlarmDisabled || model_.SetAlarm(UpsModel::kAlarmMuted);
      else ok = model_.SetAlarm(value == 1 ? UpsModel::kAlarmEnabled : UpsModel::kAlarmDisabled);
    }
  }
  return Line(ok ? "0" : "-1");
}

std::string V2eFace::Output(const std::string& command) {
  const char kind = command[0];
  // The text between the kind letter and an optional 'R' is the shutdown delay; digits after 'R'
  // are the restart time in whole minutes.
  const std::size_t restart = command.find('R');
  const int delay = DecodeDelay(command.substr(1, restart == std::string::npos ? std::string::npos : restart - 1));
  if (delay < 0) return Line("-1");
  int startup = UpsModel::kNoCountdown;
  if (kind == 'Z') {
    startup = 0;  // back on as soon as utility returns
  } else if (restart != std::string::npos) {
    const int minutes = Number(command.substr(restart + 1));
    if (minutes < 0) return Line("-1");
    // The restart time counts from the command, so the shutdown delay is subtracted: "S.5R0010"
    // gives 600 - 30 = 570 s, and a restart earlier than the shutdown clamps to 0.
    startup = std::max(0, minutes * 60 - delay);
  }
  // Startup is set first; a plain "S02" clears any pending restart to kNoCountdown and sets a 120
  // s shutdown.
  const bool ok = model_.SetStartupDelay(startup) && model_.SetShutdownDelay(delay);
  return Line(ok ? "0" : "-1");
}

}  // namespace veltrix::upssim
