/*
 * Turns the service's poll reply into a StatusLine and renders it. From parses the XML with
 * pugixml and decides in this order: an unreadable reply or one with no poll element gives
 * kUnknown, service_not_ready gives kNoService, a missing current_status gives kConnecting, and
 * comm_lost gives kLost. Otherwise power_supplied picks the state, and the charge and runtime are
 * read. Text and Json are built from Word and Tooltip, which both switch on state.
 */
#include "gadget/StatusLine.h"

#include <pugixml.hpp>

#include <cstdio>
#include <cstdlib>

namespace veltrix::gadget {

namespace {

// Gives -1 for an empty or missing element, trailing characters, a negative value or a billion or
// more, so the result always fits int; "x" and "-5" both give -1.
int Number(const pugi::xml_node& node) {
  const char* text = node.child_value();
  if (*text == '\0') return -1;
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  return *end == '\0' && value >= 0 && value < 1000000000 ? static_cast<int>(value) : -1;
}

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// Rounds to the nearest minute, halves up: 2470 s gives (2470 + 30) / 60 = 41, and 89 s gives 1.
std::string Minutes(int seconds) { return std::to_string((seconds + 30) / 60) + " min"; }

}  // namespace

// static
StatusLine StatusLine::From(const std::string& reply) {
  StatusLine line;
  pugi::xml_document document;
  // A parse failure leaves the default line, whose state is kUnknown.
  if (reply.empty() || !document.load_buffer(reply.data(), reply.size())) return line;
  const pugi::xml_node poll = document.child("poll");
  if (!poll) return line;
  if (std::string(poll.child_value("service_not_ready")) == "yes") {
    line.state = State::kNoService;
    return line;
  }
  const pugi::xml_node status = poll.child("current_status");
  if (!status) {
    // The service answers an empty poll while it is still looking for the UPS.
    line.state = State::kConnecting;
    return line;
  }
  if (std::string(status.child_value("comm_lost")) == "yes") {
    line.state = State::kLost;
    return line;
  }
  // Any other value, including a missing element, gives kUnknown, yet the charge and runtime are
  // still read.
  const std::string supplied = status.child_value("power_supplied");
  line.state = supplied == "battery" ? State::kBattery : supplied == "utility" ? State::kMains
               : supplied == "none"  ? State::kNoOutput
                                     : State::kUnknown;
  line.charge = Number(status.child("battery_capacity"));
  line.runtime_s = Number(status.child("remain_runtime"));
  return line;
}

std::string StatusLine::Word() const {
  switch (state) {
    case State::kMains: return "mains";
    case State::kBattery: return "battery";
    case State::kNoOutput: return "no output";
    case State::kConnecting: return "connecting";
    case State::kLost: return "lost";
    case State::kNoService: return "no service";
    case State::kUnknown: break;
  }
  return "unknown";
}

std::string StatusLine::Text() const {
  std::string text = "UPS " + Word();
  // Numbers appear only for states where the UPS is reporting, and each is left out while it is
  // -1.
  if (state == State::kMains || state == State::kBattery || state == State::kNoOutput) {
    if (charge >= 0) text += " " + std::to_string(charge) + "%";
    if (runtime_s >= 0) text += " " + Minutes(runtime_s);
  }
  return text;
}

std::string StatusLine::Tooltip() const {
  switch (state) {
    case State::kMains: return "The UPS runs on mains power";
    case State::kBattery: return "Power outage: the UPS runs on its battery";
    case State::kNoOutput: return "The UPS supplies no power";
    case State::kConnecting: return "The service is looking for the UPS";
    case State::kLost: return "Communication with the UPS is lost";
    case State::kNoService: return "The UPS service is not running";
    case State::kUnknown: break;
  }
  return "No answer from the UPS service";
}

std::string StatusLine::Json() const {
  // The class is the word, with a hyphen in place of the space for the two two-word states;
  // percentage is omitted when the charge is unknown.
  std::string json = "{\"text\":" + JsonString(Text()) + ",\"tooltip\":" + JsonString(Tooltip()) +
                     ",\"class\":" + JsonString(Word() == "no output"    ? "no-output"
                                                : Word() == "no service" ? "no-service"
                                                                         : Word());
  if (charge >= 0) json += ",\"percentage\":" + std::to_string(charge);
  return json + "}";
}

}  // namespace veltrix::gadget
