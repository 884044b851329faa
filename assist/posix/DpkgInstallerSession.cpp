/*
 * Answers the installer-session calls from an in-memory property map and from dpkg's status file.
 * Each EnumRelatedProducts call rereads the whole file and splits it into paragraphs keyed by
 * lower-cased field names. It then counts the fully installed packages whose upgrade-code field
 * matches and returns the index-th one. Nothing but the properties is kept between calls.
 */
#include "assist/posix/DpkgInstallerSession.h"

#include <algorithm>
#include <cctype>
#include <sstream>
#include <vector>

#include "assist/posix/EnvironmentValue.h"
#include "system/posix/Syscall.h"

namespace veltrix::kelvo::assist::posix {

namespace sys = system::posix::sys;

namespace {

// dpkg's status file grows with the packages installed; far below this.
constexpr std::size_t kStatusFileLimit = 256u << 20;

std::string Lower(std::string text) {
  // The cast to unsigned char keeps std::tolower defined for bytes above 127.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

std::string Trimmed(const std::string& text) {
  const auto begin = text.find_first_not_of(" \t");
  if (begin == std::string::npos) return std::string();
  // A trailing carriage return is dropped as well, so lines ending in CR LF compare like the rest.
  const auto end = text.find_last_not_of(" \t\r");
  return text.substr(begin, end - begin + 1);
}

// One paragraph's simple fields (continuation lines are skipped; the fields
// read here are single-line). Field names compare without case.
using Paragraph = std::map<std::string, std::string>;

std::vector<Paragraph> Paragraphs(const std::string& text) {
  // Starts with one open paragraph. A blank line opens a new one only if the current one has
  // fields, so runs of blank lines add no empty paragraphs, and the last one is dropped when
  // empty.
  std::vector<Paragraph> paragraphs(1);
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (Trimmed(line).empty()) {
      if (!paragraphs.back().empty()) paragraphs.emplace_back();
      continue;
    }
    // Continuation lines are skipped, so a field name inside a multi-line description is not read
    // as a field. A field repeated in one paragraph keeps its last value.
    if (line[0] == ' ' || line[0] == '\t') continue;
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    paragraphs.back()[Lower(line.substr(0, colon))] = Trimmed(line.substr(colon + 1));
  }
  if (paragraphs.back().empty()) paragraphs.pop_back();
  return paragraphs;
}

}  // namespace

DpkgInstallerSession::DpkgInstallerSession(std::string status_file) : status_file_(std::move(status_file)) {}

// static
std::string DpkgInstallerSession::StatusFileFromEnvironment() {
  return EnvironmentValue::Get("AMBERVALE_DPKG_STATUS", "/var/lib/dpkg/status");
}

bool DpkgInstallerSession::GetProperty(const std::string& name, std::string& value) {
  auto found = properties_.find(name);
  value = found != properties_.end() ? found->second : std::string();
  return true;
}

bool DpkgInstallerSession::SetProperty(const std::string& name, const std::string& value) {
  properties_[name] = value;
  return true;
}

unsigned DpkgInstallerSession::EnumRelatedProducts(const std::string& upgrade_code, unsigned index,
                                                   std::string& product_code) {
  auto text = sys::ReadFileLimited(status_file_, kStatusFileLimit);
  // An unreadable file fails before the code is looked at; a blank upgrade code then matches
  // nothing.
  if (!text.ok()) return kFunctionFailed;
  const std::string wanted = Lower(Trimmed(upgrade_code));
  if (wanted.empty()) return kNoMoreItems;
  unsigned seen = 0;
  for (const Paragraph& paragraph : Paragraphs(text.value)) {
    auto code = paragraph.find(Lower(kUpgradeCodeField));
    auto status = paragraph.find("status");
    auto package = paragraph.find("package");
    auto version = paragraph.find("version");
    if (code == paragraph.end() || status == paragraph.end() || package == paragraph.end()) continue;
    if (Lower(code->second) != wanted || status->second != "install ok installed") continue;
    // Only matches are counted. With index 1 and matches ambervale-pe then ambervale-tools, the
    // first makes seen 1 and the second returns. A paragraph without Version yields "package_".
    if (seen++ == index) {
      product_code = package->second + "_" + (version != paragraph.end() ? version->second : std::string());
      return kSuccess;
    }
  }
  return kNoMoreItems;
}

}  // namespace veltrix::kelvo::assist::posix
