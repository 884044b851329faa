// libFuzzer target: arbitrary bytes as one settings or state file, read by
// its reader. The build makes one target per file kind and names the kind in
// SETTINGS_FUZZ_KIND. The file lives in a folder of the fuzzer's own under
// $TMPDIR (else /tmp), removed when the fuzzer exits normally.

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

#include "settings/Configuration.h"
#include "settings/ConnectDeviceSettings.h"
#include "settings/DeviceSettings.h"
#include "settings/EnergyHistory.h"
#include "settings/SampleHistory.h"
#include "settings/EventHistory.h"
#include "settings/LastEvent.h"
#include "settings/Product.h"
#include "settings/Schedule.h"
#include "settings/SelfTestRecord.h"
#include "settings/ShutdownSettings.h"

namespace {

using namespace veltrix::kelvo::daemon;

// Compared against each kind name below; a build whose kind matches none of them makes FileName
// abort on the first input.
constexpr std::string_view kKind = SETTINGS_FUZZ_KIND;
// A fixed clock for the history readers, so that the same input is read the same way on every run.
constexpr std::int64_t kNow = 1700000000;

// A function-local static, so it exists on first use whatever the initialisation order; it stays
// empty until TheFolder makes the folder.
std::string& Folder() {
  static std::string folder;
  return folder;
}

// Runs at exit; it does nothing if no folder was made, and removal errors are swallowed through
// the error code.
void RemoveFolder() {
  std::error_code ignored;
  if (!Folder().empty()) std::filesystem::remove_all(Folder(), ignored);
}

// The folder is made on the first input only. mkdtemp replaces XXXXXX with a unique suffix and
// creates the folder, and a failure aborts rather than writing anywhere else.
const std::string& TheFolder() {
  if (Folder().empty()) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/settings-fuzz-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    // Stored with a trailing slash, so that FileName can be appended directly to form the path.
    Folder() = pattern + "/";
    std::atexit(RemoveFolder);
  }
  return Folder();
}

// Taken from the reader class's own kFileName constant, so the written file carries the name that
// class declares.
const char* FileName() {
  if (kKind == "configuration") return Configuration::kFileName;
  if (kKind == "shutdown") return ShutdownSettings::kFileName;
  if (kKind == "device") return DeviceSettings::kFileName;
  if (kKind == "connectdevice") return ConnectDeviceSettings::kFileName;
  if (kKind == "lastevent") return LastEvent::kFileName;
  if (kKind == "selftest") return SelfTestRecord::kFileName;
  if (kKind == "product") return Product::kFileName;
  if (kKind == "schedule") return Schedule::kFileName;
  if (kKind == "history_watt") return EnergyHistory::kFileName;
  if (kKind == "history") return EventHistory::kFileName;
  if (kKind == "history_sample") return SampleHistory::kFileName;
  std::abort();
}

// At most one branch matches. The three histories take the folder in their constructor and read at
// kNow, and the event history is read through Maintain.
void Read(const std::string& folder) {
  if (kKind == "configuration") Configuration().Load(folder);
  if (kKind == "shutdown") ShutdownSettings().Load(folder);
  if (kKind == "device") DeviceSettings().Load(folder);
  if (kKind == "connectdevice") ConnectDeviceSettings().Load(folder);
  if (kKind == "lastevent") LastEvent().Load(folder);
  if (kKind == "selftest") SelfTestRecord().Load(folder);
  if (kKind == "product") Product().Load(folder);
  if (kKind == "schedule") Schedule().Load(folder);
  if (kKind == "history_watt") EnergyHistory(folder).Load(kNow);
  if (kKind == "history") EventHistory(folder).Maintain(kNow);
  if (kKind == "history_sample") SampleHistory(folder).Load(kNow);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& folder = TheFolder();
  const std::string path = folder + FileName();
  {
    // Truncated on every input, so no bytes of an earlier input remain. The inner block closes the
    // stream, so the data are in the file before Read opens it.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  Read(folder);
  std::error_code ignored;
  // A file of this name left after the read is removed so that it does not carry over to the next
  // input; a missing file is not an error here.
  std::filesystem::remove(path + ".damaged", ignored);
  return 0;
}
