#pragma once

#include <string>
#include <utility>

#include "ups/protocol/Requester.h"

namespace veltrix::ups::protocol::v2e {

// A v2e command: ASCII, ended by CR. A requester built from an invalid
// argument has an error and is never sent (Request::Transact). The named
// builders below make the commands of the protocol.
//
// Plain value; any thread.
class Requester : public protocol::Requester {
 public:
  static constexpr int kInvalidParameter = 102;

  explicit Requester(std::string command, int error_code = 0)
      : command_(std::move(command)), error_code_(error_code) {}
  std::string GetCommand() const override { return command_ + '\r'; }
  bool HasError() const { return error_code_ != 0; }
  int GetErrorCode() const { return error_code_; }

  // An empty line: clears the UPS's input; any answer, even none, is fine.
  static Requester Sync() { return Requester(""); }
  static Requester Status() { return Requester("D"); }
  // Pn, or Pn:m when m is not -1.
  static Requester QueryConfig(int n, int m = -1);
  static Requester Source() { return QueryConfig(1); }
  static Requester Power() { return QueryConfig(2); }
  static Requester RattingBattery() { return QueryConfig(3); }
  static Requester Identity() { return QueryConfig(4); }
  static Requester RangeHighTransfer() { return QueryConfig(6); }
  static Requester RangeLowTransfer() { return QueryConfig(7); }
  static Requester RangeBatteryThreshold() { return QueryConfig(8); }
  static Requester Flag() { return QueryConfig(9); }
  static Requester ProtocolVersion() { return QueryConfig(19); }
  static Requester VoltageSensitivity() { return QueryConfig(25); }
  // Cn:value; a negative n is invalid.
  static Requester SetupConfig(int n, int value);
  static Requester SetupHighTransfer(int volts) { return SetupConfig(2, volts); }
  static Requester SetupLowTransfer(int volts) { return SetupConfig(3, volts); }
  static Requester SetupBatteryThreshold(int percent) { return SetupConfig(4, percent); }
  static Requester SetupBuzzer(bool on) { return SetupConfig(7, on ? 1 : 0); }
  static Requester SetupMute() { return SetupConfig(7, 2); }
  static Requester SetupVoltageSensitivity(int code) { return SetupConfig(35, code); }
  static Requester BatteryTestQuick() { return Requester("T"); }
  static Requester BatteryCalibrate() { return Requester("TL"); }
  static Requester CancelBatteryTest() { return Requester("CT"); }
  static Requester CancelSchedule() { return Requester("C"); }
  static Requester CancelScheduledShutdown() { return Requester("CS"); }
  // Output off after `delay_s`, back on when utility returns.
  static Requester Sleep(int delay_s) { return Requester("Z" + Delay(delay_s)); }
  // Output off after `delay_s`.
  static Requester TurnOff(int delay_s) { return Requester("S" + Delay(delay_s)); }
  // Output off after `delay_s`, on again `restart_s` after that.
  static Requester TurnOffOn(int delay_s, int restart_s);

  // The delay of Z and S: "0"; ".x" tenths of a minute under 60 s; else
  // whole minutes, two digits at least, at most 10.
  static std::string Delay(int delay_s);

 private:
  std::string command_;
  int error_code_;
};

}  // namespace veltrix::ups::protocol::v2e
