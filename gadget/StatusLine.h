#pragma once

#include <string>

namespace veltrix::gadget {

// What a status bar shows of the UPS, read from the service's reply to
// kRequest: the state word, the charge and the runtime, as one plain line
// or as the JSON object that waybar's custom modules take.
// Threads: any; a value type.
class StatusLine {
 public:
  // The poll whose reply From reads.
  static constexpr char kRequest[] = "<poll><current_status/></poll>";

  enum class State { kMains, kBattery, kNoOutput, kConnecting, kLost, kNoService, kUnknown };

  // The status in a reply; kUnknown for an empty or unreadable one.
  static StatusLine From(const std::string& reply);

  // "UPS mains 100% 45 min", "UPS battery 87% 41 min", "UPS lost", ...
  std::string Text() const;
  // {"text": ..., "tooltip": ..., "class": ..., "percentage": ...}
  std::string Json() const;

  State state = State::kUnknown;
  int charge = -1;       // %, -1 when not known
  int runtime_s = -1;    // s, -1 when not known

 private:
  std::string Word() const;
  std::string Tooltip() const;
};

}  // namespace veltrix::gadget
