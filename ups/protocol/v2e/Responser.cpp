/*
 * Parses the CR-ended v2e replies into values. Parse checks the "#...\r" framing, strips it and
 * hands the payload to the subclass's ParsePayload. QueryConfigResponser splits the payload at
 * commas, turns a lone negative integer into the UPS's error code and passes the items on to
 * ParseItems. Each subclass here parses into locals and assigns its members only on success, so a
 * failed reply leaves the values of the last good one.
 */
#include "ups/protocol/v2e/Responser.h"

#include <algorithm>

namespace veltrix::ups::protocol::v2e {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Largest integer part a thousand value may have: value x 1000 fits an int.
constexpr std::int64_t kMaxThousandInteger = 2000000;

}  // namespace

// success_ and error_code_ are overwritten on every call, so they describe only the latest reply.
bool Responser::Parse(const std::string& reply) {
  int error = 0;
  bool ok = false;
  if (reply.empty()) {
    error = kEmptyReply;
  } else if (reply.size() < 3 || reply.front() != '#' || reply.back() != '\r') {
    error = kBadFraming;
  } else {
    // "#42\r" gives the payload "42", and the size check above leaves at least one byte. A
    // subclass that fails without naming an error gets kNotANumber.
    ok = ParsePayload(reply.substr(1, reply.size() - 2), error);
    if (!ok && error == 0) error = kNotANumber;
  }
  success_ = ok;
  error_code_ = error;
  return ok;
}

bool Responser::ReadInteger(const std::string& text, int& value, int& error) {
  std::size_t i = 0;
  const bool negative = !text.empty() && text[0] == '-';
  if (negative) ++i;
  const std::size_t first = i;
  std::int64_t v = 0;
  while (i < text.size() && IsDigit(text[i])) {
    // Checked before each digit is added, so a tenth digit fails with kNotANumber and the largest
    // magnitude, 999999999, fits an int.
    if (i - first >= 9) {
      error = kNotANumber;
      return false;
    }
    v = v * 10 + (text[i] - '0');
    ++i;
  }
  // An empty text or a lone "-" has no digits.
  if (i == first) {
    error = kNotANumber;
    return false;
  }
  if (i != text.size()) {
    error = kAfterNumber;
    return false;
  }
  value = static_cast<int>(negative ? -v : v);
  return true;
}

// Hex applies only to text without a '.': one to five lower-case digits, times 1000, so "ff" gives
// 255000. An upper-case digit counts as a trailing character.
bool Responser::ReadThousand(const std::string& text, std::int64_t& value, int& error, bool hex) {
  if (hex && text.find('.') == std::string::npos) {
    if (text.empty() || text.size() > 5) {
      error = kNotANumber;
      return false;
    }
    std::int64_t v = 0;
    for (char c : text) {
      const int d = HexDigit(c);
      if (d < 0) {
        error = kAfterNumber;
        return false;
      }
      v = v * 16 + d;
    }
    value = v * 1000;
    return true;
  }
  const std::size_t dot = text.find('.');
  // Without a '.', a negative integer is the UPS's error code, so "-3" fails with error 3.
  if (dot == std::string::npos) {
    int integer = 0;
    if (!ReadInteger(text, integer, error)) return false;
    if (integer < 0) {
      // A negative integer is the UPS's own error code.
      error = -integer;
      return false;
    }
    if (integer > kMaxThousandInteger) {
      error = kOutOfRange;
      return false;
    }
    value = static_cast<std::int64_t>(integer) * 1000;
    return true;
  }
  // Decimal path: an optional '-', then at most seven digits before the '.'; any other character
  // there gives kBadDecimal.
  std::size_t i = 0;
  const bool negative = !text.empty() && text[0] == '-';
  if (negative) ++i;
  std::int64_t whole = 0;
  std::size_t digits = 0;
  for (; i < dot; ++i, ++digits) {
    if (!IsDigit(text[i]) || digits >= 7) {
      error = kBadDecimal;
      return false;
    }
    whole = whole * 10 + (text[i] - '0');
  }
  std::int64_t fraction = 0;
  std::size_t places = 0;
  // Every fraction digit is consumed but only the first three are kept, so "0.1234" keeps 123.
  for (i = dot + 1; i < text.size() && IsDigit(text[i]); ++i, ++places)
    if (places < 3) fraction = fraction * 10 + (text[i] - '0');
  // A lone "." or "-." fails; "5." and ".5" are accepted.
  if (digits == 0 && places == 0) {
    error = kBadDecimal;
    return false;
  }
  // Reading stops at the first non-digit after the '.', so "2.3.0" fails here.
  if (i != text.size()) {
    error = kAfterDecimal;
    return false;
  }
  // The sign is rejected only after the form is checked, so a malformed negative decimal reports
  // its form error.
  if (negative) {
    error = kNegativeDecimal;
    return false;
  }
  if (whole > kMaxThousandInteger) {
    error = kOutOfRange;
    return false;
  }
  // Scales the kept fraction to thousandths: in "229.5" the 5 becomes 500, giving 229500.
  for (std::size_t p = std::min<std::size_t>(places, 3); p < 3; ++p) fraction *= 10;
  value = whole * 1000 + fraction;
  return true;
}

// Empty items are kept: "a,,b" gives three items, and an empty payload gives one empty item.
std::vector<std::string> Responser::Items(const std::string& payload) {
  std::vector<std::string> items;
  std::size_t begin = 0;
  for (;;) {
    const std::size_t comma = payload.find(',', begin);
    items.push_back(payload.substr(begin, comma == std::string::npos ? std::string::npos : comma - begin));
    if (comma == std::string::npos) return items;
    begin = comma + 1;
  }
}

bool StringResponser::ParsePayload(const std::string& payload, int&) {
  value_ = payload;
  return true;
}

bool IntegerResponser::ParsePayload(const std::string& payload, int& error) {
  int value = 0;
  if (!ReadInteger(payload, value, error)) return false;
  value_ = value;
  return true;
}

bool VoltageSensitivityResponser::ParsePayload(const std::string& payload, int& error) {
  int value = 0;
  if (!ReadInteger(payload, value, error)) return false;
  // A negative reply is the UPS's error code, not a sensitivity.
  if (value < 0) {
    error = -value;
    return false;
  }
  if (value > 2) {
    error = kOutOfRange;
    return false;
  }
  // Reads the payload again through the base class, which stores it.
  return IntegerResponser::ParsePayload(payload, error);
}

bool NegativeErrorCodeResponser::ParsePayload(const std::string& payload, int& error) {
  int value = 0;
  if (!ReadInteger(payload, value, error)) return false;
  if (value >= 1) {
    error = kPositiveInteger;
    return false;
  }
  // Zero or a negative integer counts as an answer: "-3" succeeds with error 3, and "0" with none.
  error = -value;
  return true;
}

bool QueryConfigResponser::ParsePayload(const std::string& payload, int& error) {
  std::vector<std::string> items = Items(payload);
  if (items.size() == 1) {
    int value = 0, ignored = 0;
    // Only a lone item that is wholly a negative integer is the UPS's error. The reader's own
    // error goes to `ignored`, so a lone non-numeric item still reaches ParseItems.
    if (ReadInteger(items[0], value, ignored) && value < 0) {
      error = -value;
      return false;
    }
  }
  if (!ParseItems(items, error)) return false;
  items_ = std::move(items);
  return true;
}

bool SourceResponser::ParseItems(const std::vector<std::string>& items, int& error) {
  if (items.size() < 4) {
    error = kTooFewItems;
    return false;
  }
  // Volts for the transfer voltages, percent for the threshold.
  static constexpr int kLimit[4] = {1000000, 1000, 1000, 100};
  int values[4] = {0, 0, 0, 0};
  unsigned present = 0;
  for (int i = 0; i < 4; ++i) {
    // An empty item is skipped, so its value becomes 0 and its present bit stays clear instead of
    // keeping the previous reply's value. Items past the fourth are ignored.
    if (items[static_cast<std::size_t>(i)].empty()) continue;
    if (!ReadInteger(items[static_cast<std::size_t>(i)], values[i], error)) return false;
    if (values[i] < 0 || values[i] > kLimit[i]) {
      error = kOutOfRange;
      return false;
    }
    present |= 1u << i;
  }
  std::copy(values, values + 4, values_);
  present_ = present;
  return true;
}

bool PowerResponser::ParseItems(const std::vector<std::string>& items, int& error) {
  // At least five items are needed: three integers and at least one value after them.
  if (items.size() <= 4) {
    error = kTooFewItems;
    return false;
  }
  int values[3] = {0, 0, 0};
  for (int i = 0; i < 3; ++i)
    if (!ReadInteger(items[static_cast<std::size_t>(i)], values[i], error)) return false;
  // These items must read as thousand values but are discarded, so "-0.9" here still fails the
  // reply.
  for (std::size_t i = 3; i < items.size(); ++i) {
    std::int64_t ignored = 0;
    if (!ReadThousand(items[i], ignored, error)) return false;
  }
  if (values[1] < 0 || values[1] > 1000000 || values[2] < 0 || values[2] > 1000) {
    error = kOutOfRange;
    return false;
  }
  rated_power_ = values[1];
  rated_input_ = values[2];
  return true;
}

bool RattingBatteryResponser::ParseItems(const std::vector<std::string>& items, int& error) {
  if (items.size() < 4) {
    error = kTooFewItems;
    return false;
  }
  // ReadThousand rejects every negative form, so only the voltage's upper bound is checked; "24.0"
  // gives 24000. Items after index 2 are not read.
  std::int64_t voltage = 0;
  int item1 = 0, item2 = 0;
  if (!ReadThousand(items[0], voltage, error) || !ReadInteger(items[1], item1, error) ||
      !ReadInteger(items[2], item2, error))
    return false;
  // The runtime estimate multiplies these: keep them in a range where it
  // cannot overflow.
  if (voltage > 1000000 || item1 < 0 || item1 > 100000 || item2 < 0 || item2 > 100000) {
    error = kOutOfRange;
    return false;
  }
  voltage_ = voltage;
  item1_ = item1;
  item2_ = item2;
  return true;
}

std::uint32_t IdentityResponser::PackVersion(const std::string& text) {
  // In the d.ddd form, a non-digit packs as 0; "1.600" gives bytes 1, 6, 0, 0, that is 0x01060000.
  if (text.size() == 5 && text[1] == '.') {
    std::uint32_t packed = 0;
    for (std::size_t i : {0u, 2u, 3u, 4u}) {
      const int d = IsDigit(text[i]) ? text[i] - '0' : 0;
      packed = (packed << 8) | static_cast<std::uint32_t>(d);
    }
    return packed;
  }
  // Each part's leading digits, capped at 255, fill one byte. Missing parts stay 0 and parts past
  // the fourth are ignored, so "2.10.3" gives 0x020A0300.
  std::uint32_t packed = 0;
  int parts = 0;
  std::size_t begin = 0;
  while (parts < 4) {
    const std::size_t dot = text.find('.', begin);
    const std::string part = text.substr(begin, dot == std::string::npos ? std::string::npos : dot - begin);
    unsigned value = 0;
    for (char c : part) {
      if (!IsDigit(c)) break;
      value = std::min(255u, value * 10 + static_cast<unsigned>(c - '0'));
    }
    packed |= value << (8 * (3 - parts));
    ++parts;
    if (dot == std::string::npos) break;
    begin = dot + 1;
  }
  return packed;
}

bool IdentityResponser::ParseItems(const std::vector<std::string>& items, int& error) {
  if (items.size() < 4) {
    error = kTooFewItems;
    return false;
  }
  // Starts from blanks, so an empty item clears the last good reply's text; only the model falls
  // back to kDefaultModel. Items past the sixth are ignored.
  std::string texts[6];
  texts[0] = kDefaultModel;
  unsigned present = 0;
  for (std::size_t i = 0; i < std::min<std::size_t>(items.size(), 6); ++i) {
    if (items[i].empty()) continue;
    texts[i] = items[i];
    present |= 1u << i;
  }
  for (int i = 0; i < 6; ++i) texts_[i] = texts[i];
  present_ = present;
  // Without a firmware item the packed version is 0.
  packed_ = (present & 2) ? PackVersion(texts_[1]) : 0;
  return true;
}

bool RangeResponser::ParseItems(const std::vector<std::string>& items, int& error) {
  std::vector<int> values;
  for (const std::string& raw : items) {
    // Spaces are removed, so "140 + 4 * 5" reads as "140+4*5".
    std::string item;
    for (char c : raw)
      if (c != ' ') item.push_back(c);
    if (item.empty()) continue;
    // The search starts at index 1, so a leading sign belongs to the start value: "-5" is a plain
    // value, which the range check then rejects.
    const std::size_t sign = item.find_first_of("+-", 1);
    if (sign == std::string::npos) {
      int v = 0;
      if (!ReadInteger(item, v, error)) return false;
      values.push_back(v);
    } else {
      const std::size_t star = item.find('*', sign);
      int start = 0, step = 0, count = 0;
      // A range without '*' fails without setting `error`, so Parse reports kNotANumber, as for
      // "140+4".
      if (star == std::string::npos || !ReadInteger(item.substr(0, sign), start, error) ||
          !ReadInteger(item.substr(sign + 1, star - sign - 1), step, error) ||
          !ReadInteger(item.substr(star + 1), count, error))
        return false;
      // A count of 256 or more, as in "1+1*100000", fails before expansion. The direction comes
      // only from the operator, so a negative step fails.
      if (step < 0 || count < 0 || static_cast<std::size_t>(count) >= kMaxValues) {
        error = kOutOfRange;
        return false;
      }
      const std::int64_t direction = item[sign] == '+' ? 1 : -1;
      // Gives count + 1 values: "140+4*5" yields 140, 144, ..., 160. The loop may push one value
      // past kMaxValues so that the check below catches a list that grows too long across items.
      for (int k = 0; k <= count && values.size() <= kMaxValues; ++k) {
        // A huge step must not overflow: any value past the range fails below.
        const std::int64_t v = start + direction * k * static_cast<std::int64_t>(step);
        // Clamping to -1..1001 keeps the cast in range and still marks the value for the final
        // check, so "100+999999994*5" fails with kOutOfRange.
        values.push_back(static_cast<int>(std::clamp<std::int64_t>(v, -1, 1001)));
      }
    }
    if (values.size() > kMaxValues) {
      error = kOutOfRange;
      return false;
    }
  }
  for (int v : values) {
    if (v < 0 || v > 1000) {
      error = kOutOfRange;
      return false;
    }
  }
  values_ = std::move(values);
  return true;
}

// Byte indexes count only the nonzero bytes kept by ParsePayload.
bool FlagResponser::Bit(int byte, int bit) const {
  if (byte < 0 || static_cast<std::size_t>(byte) >= bytes_.size()) return false;
  return (bytes_[static_cast<std::size_t>(byte)] >> bit) & 1;
}

bool FlagResponser::ParsePayload(const std::string& payload, int& error) {
  int value = 0, ignored = 0;
  // Any payload other than a wholly negative integer is read byte by byte, so a positive number
  // such as "5" fails with kFlagWithoutBit7.
  if (ReadInteger(payload, value, ignored) && value < 0) {
    error = -value;
    return false;
  }
  std::vector<std::uint8_t> bytes;
  for (char c : payload) {
    const auto b = static_cast<std::uint8_t>(c);
    if (b == 0) continue;
    if ((b & 0x80) == 0) {
      error = kFlagWithoutBit7;
      return false;
    }
    bytes.push_back(b);
  }
  // A payload of only zero bytes leaves no flags.
  if (bytes.empty()) {
    error = kEmptyFlagGroup;
    return false;
  }
  bytes_ = std::move(bytes);
  return true;
}

}  // namespace veltrix::ups::protocol::v2e
