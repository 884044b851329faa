#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace veltrix::ups::protocol::v1 {

// The bytes of the v1 protocol (1200 baud, fixed-length binary replies
// without a terminator): the commands a host sends and the two frames it
// reads. Replies to setting writes, tests, the buzzer and the output
// commands echo the command without its CR. Stateless; any thread.
class Frames {
 public:
  static constexpr int kIdentityLength = 21;
  static constexpr int kStatusLength = 14;
  static constexpr int kCountLimit = 8585;        // an off delay, seconds
  static constexpr int kRestartLimit = 2197815;   // off delay plus restart
  static constexpr double kTick = 0.131;          // seconds per count

  struct Identity {
    std::string model;        // trailing spaces removed; coded names decoded
    int rated_input = 0;      // volts
    int classification = 0;
    std::string firmware;     // "c1.c2c3c4"
    std::uint32_t packed_firmware = 0;
  };
  struct Status {
    int input = 0, output = 0, load = 0, battery = 0, value6 = 0, value7 = 0;  // raw bytes
    int flags = 0;  // S
    bool utility_failure() const { return flags & 0x80; }
    bool battery_low() const { return flags & 0x40; }
    int regulation() const { return (flags >> 4) & 0x03; }
    bool testing() const { return flags & 0x04; }
    bool countdown() const { return flags & 0x02; }
    bool alarm_enabled() const { return flags & 0x01; }
  };

  static std::string Query(int address);               // R a CR
  static std::string Setup(int address, int byte);     // Q a b CR
  static std::string Selftest(double seconds);         // T b CR; -1: CT CR
  static std::string TurnOffOn(int delay_s, int restart_s);
  static std::string BuzzerCommand() { return "B\r"; }
  static std::string StatusCommand() { return "D\r"; }
  static std::string IdentityCommand() { return "F\r"; }
  // What the UPS echoes for `command`: the command without its CR.
  static std::string Echo(const std::string& command);

  static std::optional<Identity> ParseIdentity(const std::string& frame);
  static std::optional<Status> ParseStatus(const std::string& frame);
  // Rated power in W from the VA in the model name ("1k5" is 1500 VA).
  static int RatedPower(const std::string& model);
};

}  // namespace veltrix::ups::protocol::v1
