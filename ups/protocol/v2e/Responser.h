#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ups/protocol/Responser.h"

namespace veltrix::ups::protocol::v2e {

// Error codes the v2e responsers keep. Codes the UPS reports itself (minus a
// non-positive reply) are kept as they are.
enum ErrorCode : int {
  kEmptyReply = 200,
  kBadFraming = 201,
  kNotANumber = 202,
  kAfterNumber = 203,
  kPositiveInteger = 204,
  kBadDecimal = 206,
  kAfterDecimal = 207,
  kNegativeDecimal = 208,
  kEmptyFlagGroup = 209,
  kFlagWithoutBit7 = 210,
  kNoStatusField = 211,
  kTooFewItems = 212,
  // A value outside the range the UPS can report: a garbled reply.
  kOutOfRange = 213,
};

// Base of the v2e replies: one line "#payload" ended by CR, at least 3 bytes.
// Parse checks the framing and hands the payload to ParsePayload; a reply
// that fails leaves the values of the last good one in place, because each
// responser parses into a copy and keeps it only on success.
//
// Plain object; one exchange at a time.
class Responser : public protocol::Responser {
 public:
  bool Parse(const std::string& reply) final;
  int GetTerminator() const override { return '\r'; }
  int GetStopCount() const override { return -1; }
  bool IsFailed() const { return !success_; }
  int GetErrorCode() const { return error_code_; }

  // Number readers shared by the responsers. Integers: an optional '-' and
  // one to nine digits. Thousands: an integer or a decimal, times 1000 and
  // truncated to integers. False with the error code.
  static bool ReadInteger(const std::string& text, int& value, int& error);
  static bool ReadThousand(const std::string& text, std::int64_t& value, int& error, bool hex = false);
  // Splits at ','.
  static std::vector<std::string> Items(const std::string& payload);

 protected:
  // Parses the payload; false with `error` set when it is not understood.
  // `error` is kept even on success (a UPS error code that counts as an
  // answer).
  virtual bool ParsePayload(const std::string& payload, int& error) = 0;

 private:
  bool success_ = false;
  int error_code_ = 0;
};

// Accepts anything, even silence: the answer to the sync line.
class AnyResponser final : public protocol::Responser {
 public:
  bool Parse(const std::string&) override { return true; }
  int GetTerminator() const override { return '\r'; }
  int GetStopCount() const override { return -1; }
};

class StringResponser : public Responser {
 public:
  const std::string& GetValue() const { return value_; }

 protected:
  bool ParsePayload(const std::string& payload, int& error) override;

 private:
  std::string value_;
};

class IntegerResponser : public Responser {
 public:
  int GetValue() const { return value_; }

 protected:
  bool ParsePayload(const std::string& payload, int& error) override;

 private:
  int value_ = 0;
};

// The input sensitivity code (P25): 0, 1 or 2.
class VoltageSensitivityResponser final : public IntegerResponser {
 protected:
  bool ParsePayload(const std::string& payload, int& error) override;
};

// The answer to a setting, test or output command: an integer <= 0, minus
// the UPS's error code (0: none). A positive integer fails with 204.
class NegativeErrorCodeResponser final : public Responser {
 protected:
  bool ParsePayload(const std::string& payload, int& error) override;
};

// Items separated by ','; a single negative integer is the UPS's error.
class QueryConfigResponser : public Responser {
 public:
  const std::vector<std::string>& GetItems() const { return items_; }

 protected:
  bool ParsePayload(const std::string& payload, int& error) override;
  // Reads the items into the subclass's values; false with `error`.
  virtual bool ParseItems(const std::vector<std::string>& items, int& error) {
    (void)items;
    (void)error;
    return true;
  }

 private:
  std::vector<std::string> items_;
};

// P1: item 1 high transfer voltage, item 2 low transfer voltage, item 3
// low-battery threshold (%); item 0 kept.
class SourceResponser final : public QueryConfigResponser {
 public:
  int GetItem(int i) const { return values_[i]; }
  bool IsPresent(int i) const { return (present_ >> i) & 1; }
  int GetHighTransfer() const { return values_[1]; }
  int GetLowTransfer() const { return values_[2]; }
  int GetBatteryThreshold() const { return values_[3]; }

 protected:
  bool ParseItems(const std::vector<std::string>& items, int& error) override;

 private:
  int values_[4] = {0, 0, 0, 0};
  unsigned present_ = 0;
};

// P2: item 1 rated output power (W), item 2 rated input voltage (V).
class PowerResponser final : public QueryConfigResponser {
 public:
  int GetRatedPower() const { return rated_power_; }
  int GetRatedInputVoltage() const { return rated_input_; }

 protected:
  bool ParseItems(const std::vector<std::string>& items, int& error) override;

 private:
  int rated_power_ = 0;
  int rated_input_ = 0;
};

// P3: item 0 rated battery voltage x 1000; items 1 and 2 for the runtime
// estimate.
class RattingBatteryResponser final : public QueryConfigResponser {
 public:
  std::int64_t GetRatedVoltageThousand() const { return voltage_; }
  int GetItem1() const { return item1_; }
  int GetItem2() const { return item2_; }

 protected:
  bool ParseItems(const std::vector<std::string>& items, int& error) override;

 private:
  std::int64_t voltage_ = 0;
  int item1_ = 0;
  int item2_ = 0;
};

// P4: model, firmware, serial number, (kept), USB firmware, display firmware.
class IdentityResponser final : public QueryConfigResponser {
 public:
  static constexpr const char* kDefaultModel = "Battery Backup";
  IdentityResponser() { texts_[0] = kDefaultModel; }
  const std::string& GetText(int i) const { return texts_[i]; }
  bool IsPresent(int i) const { return (present_ >> i) & 1; }
  const std::string& GetModelName() const { return texts_[0]; }
  const std::string& GetFirmware() const { return texts_[1]; }
  const std::string& GetSerialNumber() const { return texts_[2]; }
  std::uint32_t GetPackedVersion() const { return packed_; }
  // "d.ddd" as four digits d1 d3 d4 d5, one byte each; otherwise the parts
  // between '.' one byte each, most significant first.
  static std::uint32_t PackVersion(const std::string& text);

 protected:
  bool ParseItems(const std::vector<std::string>& items, int& error) override;

 private:
  std::string texts_[6];
  unsigned present_ = 0;
  std::uint32_t packed_ = 0;
};

// P6, P7, P8: items "s" or "s+w*n" / "s-w*n" (s, s+-w, ..., s+-n*w).
class RangeResponser final : public QueryConfigResponser {
 public:
  static constexpr std::size_t kMaxValues = 256;
  const std::vector<int>& GetValues() const { return values_; }

 protected:
  bool ParseItems(const std::vector<std::string>& items, int& error) override;

 private:
  std::vector<int> values_;
};

// P9: flag bytes with bit 7 set.
class FlagResponser final : public Responser {
 public:
  // Bit `bit` of flag byte `byte`; false when the byte was not sent.
  bool Bit(int byte, int bit) const;
  int GetByteCount() const { return static_cast<int>(bytes_.size()); }

 protected:
  bool ParsePayload(const std::string& payload, int& error) override;

 private:
  std::vector<std::uint8_t> bytes_;
};

}  // namespace veltrix::ups::protocol::v2e
