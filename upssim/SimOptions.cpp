/*
 * Parses the simulator's command line into SimOptions and derives its socket paths from --dir and
 * --name. Parse handles flags and options that take a value in a single pass, checking each value
 * as it is read. It then checks the combinations of options: what needs --descriptor, what
 * excludes --values, how faces and bridges fit together, and how long the paths may be. Usage
 * holds the help text for these options.
 */
#include "upssim/SimOptions.h"

#include <cmath>
#include <cstdlib>

#include "hid/raw/VirtualDeviceProtocol.h"

namespace veltrix::upssim {
namespace {

// Accepts an optional "0x" or "0X" and then 1 to 4 hex digits, so the result always fits 16 bits:
// "0x2E6A" gives 0x2E6A, while "12345" and "" give none.
std::optional<std::uint16_t> Hex16(const std::string& text) {
  std::string digits = text;
  // A bare "0x" is not stripped, and it then fails on its 'x'.
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) digits = digits.substr(2);
  if (digits.empty() || digits.size() > 4) return std::nullopt;
  unsigned value = 0;
  for (char c : digits) {
    int d = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
    if (d < 0) return std::nullopt;
    value = value * 16 + static_cast<unsigned>(d);
  }
  return static_cast<std::uint16_t>(value);
}

// A device name becomes a file name: letters, digits, '.', '_', '-', not
// starting with '.', so that it can name nothing but a file in the folder.
bool GoodName(const std::string& name) {
  // At most 64 characters. A leading '.' is refused, which also rules out "." and "..".
  if (name.empty() || name.size() > 64 || name[0] == '.') return false;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                    c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

std::string SimOptions::Usage() {
  return "usage: upssim --dir DIR [--name NAME] [--vendor HEX] [--product HEX] [--version HEX]\n"
         "              [--descriptor FILE | --descriptor-hex FILE] [--values FILE | --model [--tenths]]\n"
         "              [--speed N] [--control PATH] [--scenario FILE] [--quiet]\n"
         "Serves a virtual HID UPS on the socket DIR/NAME.hid (NAME defaults to \"ups\").\n"
         "  --vendor/--product/--version  identity in hex (default 2E6A/0501/0100)\n"
         "  --descriptor FILE       present this report descriptor (raw bytes)\n"
         "  --descriptor-hex FILE   the same, written as hex text\n"
         "  --values FILE           replayed reports: lines \"feature|input ID HEX...\" (the data after\n"
         "                          the ID byte) and \"string INDEX TEXT\"; other reports read as zeros\n"
         "  --model                 let the UPS model answer the given descriptor instead\n"
         "  --tenths                with --model: send voltages in tenths of a volt whatever unit\n"
         "                          exponent the descriptor declares, as some firmware does\n"
         "  --speed N               run model time N times faster than real time\n"
         "  --control PATH          accept line commands on a Unix stream socket at PATH\n"
         "  --scenario FILE         run lines \"SECONDS COMMAND\" at those model times\n"
         "  --quiet                 do not trace state changes on standard error\n"
         "  --face hid|v2e|hid,v2e  what the UPS shows: the HID socket (default), a v2e serial UPS on\n"
         "                          the virtual serial port DIR/NAME.tty, or both; bridge (bridge-old):\n"
         "                          the HID socket is a USB-to-serial bridge of kind 1 (2) with a v2e UPS\n"
         "                          behind it (product 0601 version 0100, or product 0005, by default);\n"
         "                          v3 (v3-xor): a v3 serial UPS whose blocks carry a CRC-8 (an XOR)\n"
         "                          check, on DIR/NAME.tty; v1:MODEL: a v1 serial UPS of that model\n"
         "                          (AV-650, BV-1k5, CV-2k2, ...); v0: a contact-closure UPS (modem lines\n"
         "                          only) on DIR/NAME.tty; silent (garbage): a port that looks like a\n"
         "                          serial UPS but never answers (answers noise)\n"
         "Commands are read from standard input too; send \"help\" for the list.\n";
}

std::string SimOptions::SerialPath() const { return dir + "/" + name + ".tty"; }

std::string SimOptions::SocketPath() const {
  return dir + "/" + name + hid::VirtualDeviceProtocol::kSocketSuffix;
}

std::optional<SimOptions> SimOptions::Parse(const std::vector<std::string>& args, std::string* error) {
  SimOptions o;
  // Records whether --product was given, so that a bridge's default product does not replace it.
  bool product_given = false;
  auto fail = [error](const std::string& message) -> std::optional<SimOptions> {
    if (error) *error = message;
    return std::nullopt;
  };
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Takes the next argument as this option's value and moves i past it. The lambda fails when
    // the option is the last argument.
    auto value = [&](std::string& out) {
      if (i + 1 >= args.size()) return false;
      out = args[++i];
      return true;
    };
    std::string v;
    if (a == "--quiet") {
      o.quiet = true;
    } else if (a == "--help" || a == "-h") {
      o.help = true;
    } else if (a == "--model") {
      o.model_on_descriptor = true;
    } else if (a == "--tenths") {
      o.volts_in_tenths = true;
    } else if (a == "--dir" || a == "--name" || a == "--vendor" || a == "--product" || a == "--version" ||
               a == "--descriptor" || a == "--descriptor-hex" || a == "--values" || a == "--speed" ||
               a == "--control" || a == "--scenario" || a == "--face") {
      if (!value(v)) return fail(a + " needs a value");
      if (a == "--dir") {
        o.dir = v;
      } else if (a == "--name") {
        if (!GoodName(v)) return fail("--name takes letters, digits, '.', '_' and '-' (not starting with '.')");
        o.name = v;
      } else if (a == "--vendor" || a == "--product" || a == "--version") {
        // The ternary picks which identity field receives the parsed number.
        auto n = Hex16(v);
        if (!n) return fail(a + " takes a hex number up to FFFF");
        (a == "--vendor" ? o.identity.vendor_id : a == "--product" ? o.identity.product_id : o.identity.version) = *n;
        if (a == "--product") product_given = true;
      } else if (a == "--descriptor" || a == "--descriptor-hex") {
        // A second --descriptor or --descriptor-hex is refused, whichever kind came first.
        if (!o.descriptor_file.empty()) return fail("give one descriptor only");
        o.descriptor_file = v;
        o.descriptor_is_hex = a == "--descriptor-hex";
      } else if (a == "--values") {
        o.values_file = v;
      } else if (a == "--speed") {
        char* end = nullptr;
        o.speed = std::strtod(v.c_str(), &end);
        // The number must use up the whole text and be finite, greater than 0 and at most 100000,
        // so "2x", "nan", "0" and "-1" all fail.
        if (end == nullptr || *end != '\0' || !std::isfinite(o.speed) || o.speed <= 0 || o.speed > 100000) {
          return fail("--speed takes a number above 0 and at most 100000");
        }
      } else if (a == "--face") {
        o.serial_face.clear();
        // "v1:" needs a model name of 1 to 10 characters, which gives a total length of 4 to 13.
        if (v == "v0" || v == "silent" || v == "garbage" || (v.rfind("v1:", 0) == 0 && v.size() > 3 && v.size() <= 13)) {
          o.serial_face = v;
          o.serve_hid = false;
          o.serve_v2e = false;
          o.v3_check = -1;
          o.bridge_kind = 0;
          continue;
        }
        if (v == "v3" || v == "v3-xor") {
          // v3_check is 0 for v3 and 1 for v3-xor. -1 means no v3 face.
          o.v3_check = v == "v3" ? 0 : 1;
          o.serve_hid = false;
          o.serve_v2e = false;
          o.bridge_kind = 0;
          continue;
        }
        if (v == "bridge" || v == "bridge-old") {
          // A bridge is served on the HID socket, with kind 1 for "bridge" and kind 2 for
          // "bridge-old".
          o.bridge_kind = v == "bridge" ? 1 : 2;
          o.serve_hid = true;
          o.serve_v2e = false;
          o.v3_check = -1;
          continue;
        }
        if (v != "hid" && v != "v2e" && v != "hid,v2e" && v != "v2e,hid")
          return fail("--face takes hid, v2e, hid,v2e, v3, v3-xor, v1:MODEL, v0, silent, garbage, bridge or bridge-old");
        o.v3_check = -1;
        // The two faces are found by substring, so "hid,v2e" and "v2e,hid" mean the same thing.
        o.serve_hid = v.find("hid") != std::string::npos;
        o.serve_v2e = v.find("v2e") != std::string::npos;
      } else if (a == "--control") {
        o.control_path = v;
      } else {
        // The only option left at this point is --scenario.
        o.scenario_file = v;
      }
    } else {
      return fail("unknown option " + a);
    }
  }
  // --help returns before the required-option checks, so it works without --dir.
  if (o.help) return o;
  if (o.dir.empty()) return fail("--dir is required");
  if (!o.values_file.empty() && o.descriptor_file.empty()) return fail("--values needs --descriptor or --descriptor-hex");
  if (o.model_on_descriptor && o.descriptor_file.empty()) return fail("--model needs --descriptor or --descriptor-hex");
  if (o.model_on_descriptor && !o.values_file.empty()) return fail("--model and --values exclude each other");
  if (o.volts_in_tenths && !o.model_on_descriptor) return fail("--tenths needs --model");
  if (o.bridge_kind != 0 && !o.descriptor_file.empty()) return fail("--face bridge brings its own descriptor");
  // Without --product, a bridge takes product 0601 (kind 1) or 0005 (kind 2).
  if (o.bridge_kind != 0 && !product_given) o.identity.product_id = o.bridge_kind == 1 ? 0x0601 : 0x0005;
  if (o.serve_v2e && !o.values_file.empty()) return fail("--face v2e needs the UPS model, not --values");
  if (o.v3_check >= 0 && !o.values_file.empty()) return fail("--face v3 needs the UPS model, not --values");
  if (!o.serial_face.empty() && !o.values_file.empty())
    return fail("--face " + o.serial_face + " needs the UPS model, not --values");
  // The socket path must leave room for the terminating NUL in a 108-byte Unix socket address.
  if (o.SocketPath().size() >= 108) return fail("the socket path " + o.SocketPath() + " is too long for a socket");
  // The control path is checked only when one was given.
  if (!o.control_path.empty() && o.control_path.size() >= 108) return fail("the control path is too long for a socket");
  return o;
}

}  // namespace veltrix::upssim
