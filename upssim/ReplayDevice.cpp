/*
 * Serves fixed report contents instead of a model. Reports are keyed by type and ID and come from
 * LoadValues text, from StoreReport or from host writes. When a parsed descriptor is present, they
 * are padded or cut to its report length. Input reports given to StoreReport are queued until
 * TakeChangedInputReports hands them out; LoadValues sets contents without queueing.
 */
#include "upssim/ReplayDevice.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>

#include "upssim/HexBytes.h"

namespace veltrix::upssim {
namespace {

// A decimal or 0x-prefixed number in [0, max]; none otherwise.
std::optional<int> Number(const std::string& text, int max) {
  if (text.empty() || text.size() > 10) return std::nullopt;
  char* end = nullptr;
  // Base 0 lets strtol read a 0x prefix, and it also reads a leading 0 as octal, so "010" gives 8.
  // Trailing characters, as in "7x", and negative values are refused.
  long value = std::strtol(text.c_str(), &end, 0);
  if (end == nullptr || *end != '\0' || value < 0 || value > max) return std::nullopt;
  return static_cast<int>(value);
}

}  // namespace

ReplayDevice::ReplayDevice(hid::HidAttributes attributes, std::vector<std::uint8_t> descriptor_bytes,
                           std::optional<hid::ReportDescriptor> descriptor)
    : attributes_(attributes), bytes_(std::move(descriptor_bytes)), descriptor_(std::move(descriptor)) {}

// Each line is a kind, an ID and the rest; blank lines and '#' lines are skipped but still counted
// for error messages. Loading stops at the first bad line, and the lines before it stay loaded.
// Reports are not sized to the descriptor here; that happens when they are read.
bool ReplayDevice::LoadValues(const std::string& text, std::string* error) {
  std::istringstream lines(text);
  std::string line;
  int number = 0;
  while (std::getline(lines, line)) {
    ++number;
    std::istringstream words(line);
    std::string kind;
    if (!(words >> kind) || kind[0] == '#') continue;
    std::string where = "line " + std::to_string(number) + ": ";
    std::string id_text;
    words >> id_text;
    if (kind == "string") {
      auto index = Number(id_text, 255);
      std::string rest;
      std::getline(words, rest);
      std::size_t start = rest.find_first_not_of(" \t");
      if (!index || *index == 0) {
        if (error) *error = where + "a string needs an index from 1 to 255";
        return false;
      }
      // The rest of the line is kept after its leading blanks, inner spaces included: "string 3
      // Serial 42" stores "Serial 42".
      strings_[*index] = start == std::string::npos ? std::string() : rest.substr(start);
      continue;
    }
    if (kind != "feature" && kind != "input") {
      if (error) *error = where + "expected feature, input or string, not \"" + kind + "\"";
      return false;
    }
    auto id = Number(id_text, 255);
    if (!id) {
      if (error) *error = where + "a report ID from 0 to 255 is needed";
      return false;
    }
    std::string rest;
    std::getline(words, rest);
    std::string message;
    auto data = HexBytes::Parse(rest, &message);
    if (!data) {
      if (error) *error = where + message;
      return false;
    }
    const hid::ReportType type = kind == "feature" ? hid::ReportType::kFeature : hid::ReportType::kInput;
    std::vector<std::uint8_t> report(1 + data->size());
    // The ID goes in front of the data: "feature 1 05 06" stores 01 05 06. A later line for the
    // same type and ID replaces the earlier one.
    report[0] = static_cast<std::uint8_t>(*id);
    std::copy(data->begin(), data->end(), report.begin() + 1);
    reports_[{static_cast<int>(type), static_cast<std::uint8_t>(*id)}] = std::move(report);
  }
  return true;
}

bool ReplayDevice::StoreReport(hid::ReportType type, std::uint8_t report_id, const std::vector<std::uint8_t>& data,
                               std::string* error) {
  if (type == hid::ReportType::kOutput) {
    if (error) *error = "output reports are written by the host only";
    return false;
  }
  std::vector<std::uint8_t> report(1 + data.size());
  report[0] = report_id;
  std::copy(data.begin(), data.end(), report.begin() + 1);
  const std::size_t length = Length(type, report_id);
  // With no parsed descriptor the length is 0, and any ID is kept at the size given; with a
  // descriptor, the ID must exist in it.
  if (descriptor_ && length == 0) {
    if (error) *error = "the descriptor has no such report";
    return false;
  }
  // The report is zero-padded or cut to the descriptor's length; two data bytes for a 3-byte
  // report give ID, d0, d1.
  if (length != 0) report.resize(length, 0);
  // Every stored input report is queued, even when it equals the previous contents.
  if (type == hid::ReportType::kInput) pending_input_.push_back(report);
  reports_[{static_cast<int>(type), report_id}] = std::move(report);
  return true;
}

std::size_t ReplayDevice::Length(hid::ReportType type, std::uint8_t report_id) const {
  return descriptor_ ? descriptor_->ReportLength(type, report_id) : 0;
}

std::optional<std::vector<std::uint8_t>> ReplayDevice::GetReport(hid::ReportType type, std::uint8_t report_id) {
  auto it = reports_.find({static_cast<int>(type), report_id});
  const std::size_t length = Length(type, report_id);
  if (it != reports_.end()) {
    std::vector<std::uint8_t> report = it->second;
    if (length != 0) report.resize(length, 0);
    return report;
  }
  // A report the descriptor sizes but nothing has set reads as its ID then zeros: report 1 of
  // length 3 gives 01 00 00.
  if (length == 0 || type == hid::ReportType::kOutput) return std::nullopt;
  std::vector<std::uint8_t> zeros(length, 0);
  zeros[0] = report_id;
  return zeros;
}

bool ReplayDevice::SetReport(hid::ReportType type, const std::uint8_t* report, std::size_t length) {
  if (type == hid::ReportType::kInput || report == nullptr || length == 0) return false;
  const std::uint8_t report_id = report[0];
  const std::size_t expected = Length(type, report_id);
  // An ID can be written if the descriptor gives its length or if a value is already stored. A
  // write shorter than the descriptor length is refused; a longer one is cut to that length. With
  // no length known, the whole write is kept.
  const bool known = expected != 0 || reports_.count({static_cast<int>(type), report_id}) != 0;
  if (!known || length < expected) return false;
  std::size_t keep = expected != 0 ? expected : length;
  reports_[{static_cast<int>(type), report_id}] = std::vector<std::uint8_t>(report, report + keep);
  return true;
}

std::optional<std::string> ReplayDevice::GetString(int index) const {
  auto it = strings_.find(index);
  if (it == strings_.end()) return std::nullopt;
  return it->second;
}

std::vector<std::vector<std::uint8_t>> ReplayDevice::TakeChangedInputReports() {
  std::vector<std::vector<std::uint8_t>> taken;
  // The swap empties the queue, so each queued report is handed out once.
  taken.swap(pending_input_);
  return taken;
}

}  // namespace veltrix::upssim
