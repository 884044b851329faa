/*
 * Simulates a USB HID serial bridge in front of a v2e UPS. Feature reports set the line state: the
 * baud code and DTR on the older kind, and the module enable on the newer one. Output data reports
 * feed bytes into a line buffer. Each CR hands the buffered command to the face, and the answer is
 * split into data input reports. Those reports wait in a bounded queue until
 * TakeChangedInputReports drains it. A polled data input report is always empty, so replies reach
 * the host only through that queue.
 */
#include "upssim/BridgeDevice.h"

#include <algorithm>
#include <utility>

namespace veltrix::upssim {
namespace {

// Report IDs of both layouts.
constexpr std::uint8_t kLinesFeature = 1;  // old: baud, DTR, RTS, CTS, DSR, RI, DCD
constexpr std::uint8_t kDataInput = 2;     // count, [flags,] data
constexpr std::uint8_t kDataOutput = 3;    // count, data
// These IDs are used only by the flow-controlled kind; GetReport and SetReport check the kind
// before honouring them.
constexpr std::uint8_t kFlagFeature = 4;   // new: out/in overflow, clear out/in overflow
constexpr std::uint8_t kSettingsFeature = 5;
constexpr std::uint8_t kModuleFeature = 6;  // enable, ready
constexpr std::uint8_t kModuleInput = 7;    // ready
// Command bytes past this length are dropped until the next CR ends the line.
constexpr std::size_t kMaxCommand = 64;

}  // namespace

// static
std::vector<std::uint8_t> BridgeDevice::OldDescriptor() {
  return {
      0x06, 0x01, 0xFF, 0x09, 0x1D, 0xA1, 0x01,  // vendor page, usage 0x1D, application
      0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08,  // 0..255, 8 bits
      0x85, kLinesFeature, 0x95, 0x01,           // feature: baud code, DTR, RTS, CTS, DSR, RI, DCD
      0x09, 0x02, 0xB1, 0x02, 0x09, 0x08, 0xB1, 0x02, 0x09, 0x09, 0xB1, 0x02, 0x09, 0x0A, 0xB1, 0x02,
      0x09, 0x0B, 0xB1, 0x02, 0x09, 0x0C, 0xB1, 0x02, 0x09, 0x0D, 0xB1, 0x02,
      0x85, kDataInput, 0x09, 0x16, 0x81, 0x02,                // input: count
      0x95, kDataBytes, 0x09, 0x18, 0x81, 0x02,                // input: data
      0x85, kDataOutput, 0x95, 0x01, 0x09, 0x15, 0x91, 0x02,   // output: count
      0x95, kDataBytes, 0x09, 0x17, 0x91, 0x02,                // output: data
      0xC0,
  };
}

// static
std::vector<std::uint8_t> BridgeDevice::FlowControlledDescriptor() {
  return {
      0x05, 0x84, 0x09, 0x04, 0xA1, 0x01,        // power page, UPS, application
      0x06, 0x01, 0xFF, 0x09, 0x1D, 0xA1, 0x02,  // vendor bridge collection
      0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08,
      0x09, 0x1B, 0xA1, 0x02,  // data
      0x85, kDataInput, 0x95, 0x01, 0x09, 0x16, 0x81, 0x02, 0x09, 0x10, 0x81, 0x02, 0x09, 0x1E, 0x81, 0x02,
      0x09, 0x1F, 0x81, 0x02, 0x95, kDataBytes, 0x09, 0x18, 0x81, 0x02,
      0x85, kDataOutput, 0x95, 0x01, 0x09, 0x15, 0x91, 0x02, 0x95, kDataBytes, 0x09, 0x17, 0x91, 0x02,
      0x85, kFlagFeature, 0x95, 0x01, 0x09, 0x1E, 0xB1, 0x02, 0x09, 0x1F, 0xB1, 0x02, 0x09, 0x13, 0xB1, 0x02,
      0x09, 0x14, 0xB1, 0x02,
      0xC0,
      0x09, 0x1A, 0xA1, 0x02,  // settings
      0x85, kSettingsFeature, 0x95, 0x01, 0x09, 0x02, 0xB1, 0x02, 0x09, 0x01, 0xB1, 0x02,
      0xC0,
      0x09, 0x19, 0xA1, 0x02,  // module
      0x85, kModuleFeature, 0x95, 0x01, 0x09, 0x20, 0xB1, 0x02, 0x09, 0x21, 0xB1, 0x02,
      0x85, kModuleInput, 0x09, 0x21, 0x81, 0x02,
      0xC0,
      0xC0,
      0xC0,
  };
}

BridgeDevice::BridgeDevice(Kind kind, V2eFace& face, hid::HidAttributes identity, std::string product)
    : kind_(kind),
      face_(face),
      identity_(identity),
      product_(std::move(product)),
      descriptor_(kind == Kind::kOld ? OldDescriptor() : FlowControlledDescriptor()) {}

std::optional<std::vector<std::uint8_t>> BridgeDevice::GetReport(hid::ReportType type, std::uint8_t id) {
  if (type == hid::ReportType::kFeature) {
    if (kind_ == Kind::kOld && id == kLinesFeature)
      return std::vector<std::uint8_t>{id, static_cast<std::uint8_t>(baud_code_), dtr_, rts_, 1, 1, 0, 0};
    if (kind_ == Kind::kFlowControlled && id == kFlagFeature) return std::vector<std::uint8_t>{id, 0, 0, 0, 0};
    if (kind_ == Kind::kFlowControlled && id == kSettingsFeature) return std::vector<std::uint8_t>{id, 0, 0};
    if (kind_ == Kind::kFlowControlled && id == kModuleFeature)
      return std::vector<std::uint8_t>{id, module_enabled_, module_enabled_};
    return std::nullopt;
  }
  if (type == hid::ReportType::kInput) {
    if (id == kDataInput) {
      // The data report is 10 bytes on the old kind (ID, count, 8 data) and 13 on the new one (ID,
      // count, three flag bytes, 8 data). All zeros here means a count of 0.
      std::vector<std::uint8_t> r(1 + (kind_ == Kind::kOld ? 1 : 4) + kDataBytes, 0);  // nothing waiting
      r[0] = id;
      return r;
    }
    if (kind_ == Kind::kFlowControlled && id == kModuleInput)
      return std::vector<std::uint8_t>{id, module_enabled_};
  }
  return std::nullopt;
}

bool BridgeDevice::SetReport(hid::ReportType type, const std::uint8_t* report, std::size_t length) {
  if (length == 0) return false;
  const std::uint8_t id = report[0];
  if (type == hid::ReportType::kFeature) {
    // Only the first three values are read. Writes of CTS, DSR, RI or DCD are accepted and
    // ignored.
    if (kind_ == Kind::kOld && id == kLinesFeature && length >= 4) {
      baud_code_ = report[1];
      dtr_ = report[2] != 0;
      rts_ = report[3] != 0;
      return true;
    }
    if (kind_ == Kind::kFlowControlled && id == kModuleFeature && length >= 2) {
      const bool enabled = report[1] != 0;
      // A ready report is queued only on a real change, so enabling twice queues one report.
      if (enabled != module_enabled_) {
        module_enabled_ = enabled;
        Queue({kModuleInput, static_cast<std::uint8_t>(enabled)});
      }
      return true;
    }
    // Flag and settings writes are accepted but change nothing.
    return kind_ == Kind::kFlowControlled && (id == kFlagFeature || id == kSettingsFeature);
  }
  if (type == hid::ReportType::kOutput && id == kDataOutput && length >= 2) {
    // The count is bounded by the claimed count, the report size and the bytes actually present.
    // For example, a claimed 12 in a 6-byte report gives min(12, 8, 4), which is 4 bytes.
    const std::size_t count = std::min<std::size_t>({report[1], kDataBytes, length - 2});
    OnBytes(report + 2, count);
    return true;
  }
  return false;
}

std::optional<std::string> BridgeDevice::GetString(int index) const {
  if (index == 2) return product_;
  return std::nullopt;
}

void BridgeDevice::OnBytes(const std::uint8_t* bytes, std::size_t count) {
  // Baud code 1 is the only rate the old kind answers at; the default 0 is 1200 baud.
  const bool listening = kind_ == Kind::kOld ? dtr_ && baud_code_ == 1 : module_enabled_;
  if (!listening) {
    // Bytes that arrive while not listening are lost, and so is any partly received command.
    line_.clear();
    return;
  }
  for (std::size_t i = 0; i < count; ++i) {
    const char c = static_cast<char>(bytes[i]);
    // The CR ends the command and is not stored in it.
    if (c != '\r') {
      if (line_.size() < kMaxCommand) line_.push_back(c);
      continue;
    }
    const std::string answer = face_.Answer(line_);
    line_.clear();
    // Long answers are split into full reports. A 20-byte answer, for example, goes out as reports
    // of 8, 8 and 4 bytes. An empty answer sends nothing.
    for (std::size_t at = 0; at < answer.size(); at += kDataBytes) {
      const std::size_t n = std::min(kDataBytes, answer.size() - at);
      std::vector<std::uint8_t> r(1 + (kind_ == Kind::kOld ? 1 : 4) + kDataBytes, 0);
      r[0] = kDataInput;
      r[1] = static_cast<std::uint8_t>(n);
      std::copy(answer.begin() + static_cast<std::ptrdiff_t>(at), answer.begin() + static_cast<std::ptrdiff_t>(at + n),
                r.begin() + (kind_ == Kind::kOld ? 2 : 5));
      Queue(std::move(r));
    }
  }
}

void BridgeDevice::Queue(std::vector<std::uint8_t> report) {
  // A host that does not take its input loses the oldest, as a full device
  // buffer would.
  if (queued_.size() >= kMaxQueued) queued_.pop_front();
  queued_.push_back(std::move(report));
}

std::vector<std::vector<std::uint8_t>> BridgeDevice::TakeChangedInputReports() {
  // Reports come out oldest first, and each is handed over once.
  std::vector<std::vector<std::uint8_t>> out(queued_.begin(), queued_.end());
  queued_.clear();
  return out;
}

}  // namespace veltrix::upssim
