/*
 * Builds the v1 command bytes, and checks and unpacks the two fixed-length reply frames. Times
 * become counts of kTick seconds, truncated and written most significant byte first. The identity
 * and status frames are accepted only with their marker bytes at fixed offsets, and the status
 * frame also needs its two complement pairs. Rated power is derived by parsing the VA figure out
 * of a model name.
 */
#include "ups/protocol/v1/Frames.h"

#include <algorithm>
#include <cctype>

#include "ups/protocol/v1/ModelTables.h"

namespace veltrix::ups::protocol::v1 {
namespace {

int Count(double seconds) { return static_cast<int>(seconds / Frames::kTick); }

void Append(std::string& out, long value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

}  // namespace

std::string Frames::Query(int address) { return std::string{'R', static_cast<char>(address), '\r'}; }

std::string Frames::Setup(int address, int byte) {
  return std::string{'Q', static_cast<char>(address), static_cast<char>(byte), '\r'};
}

std::string Frames::Selftest(double seconds) {
  if (seconds < 0) return "CT\r";
  // Capped to one byte: 40 s would be 305 counts, so it is sent as 255.
  return std::string{'T', static_cast<char>(std::min(255, Count(seconds))), '\r'};
}

std::string Frames::TurnOffOn(int delay_s, int restart_s) {
  if (delay_s == -1) return "CS\r";
  std::string out = "S";
  if (restart_s == -1) {
    // Off delay only, capped at kCountLimit so the count fits two bytes: 60 s is 458 = 0x01CA.
    Append(out, Count(std::min(delay_s, kCountLimit)), 2);
    return out + "W\r";
  }
  // The length is given explicitly because the frame holds NUL bytes.
  if (delay_s == 0 && restart_s == 0) return std::string("S\0\0R\0\0\0\r", 8);
  Append(out, delay_s == 0 ? 0 : Count(std::min(delay_s, kCountLimit)), 2);
  out.push_back('R');
  // The restart count covers delay plus restart, in three bytes, and kRestartLimit keeps it below
  // 2^24. For example, 60 + 120 s is 1374 counts.
  Append(out, Count(std::min<long>(static_cast<long>(delay_s) + restart_s, kRestartLimit)), 3);
  return out + "\r";
}

std::string Frames::Echo(const std::string& command) {
  return command.empty() || command.back() != '\r' ? command : command.substr(0, command.size() - 1);
}

std::optional<Frames::Identity> Frames::ParseIdentity(const std::string& f) {
  // Needs at least 21 bytes, with dots at offsets 0, 11, 13 and 15 and a CR at 20; any bytes
  // beyond are ignored.
  if (f.size() < kIdentityLength || f[0] != '.' || f[11] != '.' || f[13] != '.' || f[15] != '.' || f[20] != '\r')
    return std::nullopt;
  Identity id;
  std::string name = f.substr(1, 10);
  while (!name.empty() && name.back() == ' ') name.pop_back();
  for (char c : name)
    if (!std::isprint(static_cast<unsigned char>(c))) return std::nullopt;
  id.model = ModelTables::Decode(name);
  id.rated_input = static_cast<std::uint8_t>(f[12]);
  id.classification = static_cast<std::uint8_t>(f[14]);
  const std::string fw = f.substr(16, 4);
  for (char c : fw)
    if (!std::isprint(static_cast<unsigned char>(c))) return std::nullopt;
  id.firmware = fw.substr(0, 1) + "." + fw.substr(1);
  // Each firmware character minus '0' becomes one byte, most significant first: "2105" gives
  // 0x02010005.
  for (char c : fw) id.packed_firmware = (id.packed_firmware << 8) | static_cast<std::uint32_t>((c - '0') & 0xFF);
  return id;
}

std::optional<Frames::Status> Frames::ParseStatus(const std::string& f) {
  if (f.size() < kStatusLength || f[0] != '#' || f[4] != '.' || f[8] != '.' || f[13] != '\r') return std::nullopt;
  const auto byte = [&](int i) { return static_cast<int>(static_cast<std::uint8_t>(f[static_cast<std::size_t>(i)])); };
  // Bytes 10 and 12 must be the bitwise complements of bytes 9 and 11, as 0x6E is of 0x91; byte 11
  // itself is not kept.
  if ((byte(9) ^ byte(10)) != 0xFF || (byte(11) ^ byte(12)) != 0xFF) return std::nullopt;
  Status s;
  s.input = byte(1);
  s.output = byte(2);
  s.load = byte(3);
  s.battery = byte(5);
  s.value6 = byte(6);
  s.value7 = byte(7);
  s.flags = byte(9);
  return s;
}

int Frames::RatedPower(const std::string& model) {
  const auto first = std::find_if(model.begin(), model.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
  if (first == model.end()) return 0;
  auto last = model.end();
  while (last != first && !std::isdigit(static_cast<unsigned char>(last[-1])) && last[-1] != 'k' && last[-1] != 'K') --last;
  long va = 0;
  bool thousands = false;
  long scale = 100;
  for (auto it = first; it != last; ++it) {
    const char c = *it;
    if (c == 'k' || c == 'K') {
      if (thousands) break;
      va *= 1000;
      thousands = true;
    } else if (std::isdigit(static_cast<unsigned char>(c))) {
      // Digits after k add hundreds, then tens and so on: "1k5" is 1000 + 500 = 1500.
      if (thousands) {
        va += (c - '0') * scale;
        scale /= 10;
      } else {
        va = va * 10 + (c - '0');
      }
    } else {
      break;
    }
    if (va > 1000000) return 0;
  }
  // Listed VA ratings map to fixed wattages, and 2200 VA gives 1600 W only when the whole name
  // ends in E. Any other VA gives 70 %, truncated, so 800 VA is 560 W.
  if (va == 1100) return 700;
  if (va == 1500) return 1000;
  if (va == 2200) return !model.empty() && model.back() == 'E' ? 1600 : 1500;
  if (va == 3000) return 2200;
  return static_cast<int>(va * 7 / 10);
}

}  // namespace veltrix::ups::protocol::v1
