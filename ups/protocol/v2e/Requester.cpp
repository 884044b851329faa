/*
 * Turns arguments into v2e command text: numbered queries and settings, and the delay fields of
 * the output commands. A negative setting number gives a requester with kInvalidParameter and no
 * command.
 */
#include "ups/protocol/v2e/Requester.h"

#include <algorithm>
#include <cstdio>

namespace veltrix::ups::protocol::v2e {
namespace {

// Zero-pads to at least `digits` digits and never truncates: Padded(2, 2) is "02", Padded(65535,
// 4) is "65535".
std::string Padded(long long value, int digits) {
  char text[32];
  std::snprintf(text, sizeof text, "%0*lld", digits, value);
  return text;
}

}  // namespace

Requester Requester::QueryConfig(int n, int m) {
  if (n < 0) return Requester("", kInvalidParameter);
  std::string command = "P" + std::to_string(n);
  if (m != -1) command += ":" + std::to_string(m);
  return Requester(command);
}

Requester Requester::SetupConfig(int n, int value) {
  if (n < 0) return Requester("", kInvalidParameter);
  return Requester("C" + std::to_string(n) + ":" + std::to_string(value));
}

std::string Requester::Delay(int delay_s) {
  if (delay_s <= 0) return "0";
  if (delay_s < 60) return "." + std::to_string(std::max(1, delay_s / 6));
  return Padded(std::min(delay_s / 60, 10), 2);
}

Requester Requester::TurnOffOn(int delay_s, int restart_s) {
  delay_s = std::max(0, delay_s);
  restart_s = std::max(0, restart_s);
  // R counts minutes from the command, so it holds the sum of both delays: 120 s plus 3480 s gives
  // "0060".
  const long long minutes = std::min<long long>((static_cast<long long>(delay_s) + restart_s) / 60, 65535);
  std::string off;
  // Unlike Delay, a zero delay gives "00" here and the minutes are not capped at 10, so 900 s
  // gives "15".
  if (delay_s > 0 && delay_s < 60)
    off = "." + std::to_string(std::max(1, delay_s / 6));
  else
    off = Padded(delay_s / 60, 2);
  return Requester("S" + off + "R" + Padded(minutes, 4));
}

}  // namespace veltrix::ups::protocol::v2e
