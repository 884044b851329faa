#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "hid/raw/HidAttributes.h"

namespace veltrix::upssim {

// The command line of upssim. Parse checks every value so that nothing from
// the command line can name a path outside the device folder or exceed the
// protocol's limits. Any thread.
class SimOptions {
 public:
  std::string dir;
  std::string name = "ups";
  hid::HidAttributes identity{0x2E6A, 0x0501, 0x0100};
  std::string descriptor_file;  // raw bytes
  bool descriptor_is_hex = false;
  std::string values_file;
  bool model_on_descriptor = false;  // --model: the UPS model serves a descriptor from a file
  bool volts_in_tenths = false;      // --tenths: ... sending tenths of a volt whatever the fields declare
  double speed = 1.0;
  std::string control_path;
  std::string scenario_file;
  bool quiet = false;
  bool help = false;
  // The faces the UPS shows (--face): the HID socket, a v2e UPS on a
  // virtual serial port, or both.
  bool serve_hid = true;
  bool serve_v2e = false;
  // --face v3 / v3-xor: a v3 UPS on the virtual serial port, checking its
  // blocks with CRC-8 (0) or XOR (1); -1: none. No HID socket then.
  int v3_check = -1;
  // --face v1:MODEL: a v1 UPS of that model; v0: a contact-closure UPS on the virtual serial port (its modem
  // lines only); silent / garbage: a port that looks like a data UPS but
  // never answers, or answers noise; empty: none. No HID socket then.
  std::string serial_face;
  // --face bridge / bridge-old: the HID socket is a USB-to-serial bridge
  // (kind 1 / kind 2) with a v2e UPS behind it, instead of the HID UPS.
  int bridge_kind = 0;

  // None, with a message, when the command line is wrong.
  static std::optional<SimOptions> Parse(const std::vector<std::string>& args, std::string* error);
  static std::string Usage();
  // DIR/NAME.hid
  std::string SocketPath() const;
  // DIR/NAME.tty
  std::string SerialPath() const;
};

}  // namespace veltrix::upssim
