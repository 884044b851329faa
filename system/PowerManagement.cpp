/*
 * Create picks the power backend from AMBERVALE_POWER and traces which one it chose.
 */
#include "system/PowerManagement.h"

#include <cstdlib>
#include <string_view>

#include "system/posix/LogindPowerManagement.h"
#include "system/posix/RecordingPowerManagement.h"
#include "system/DebugLogger.h"

namespace veltrix::system {

// static
std::unique_ptr<PowerManagement> PowerManagement::Create(const std::string& data_folder) {
  const char* choice = std::getenv("AMBERVALE_POWER");
  // Only the exact text "logind" matches; a different case or an extra blank selects the recording
  // backend.
  if (choice != nullptr && std::string_view(choice) == "logind") {
    system::DebugLogger::Instance().Log("power actions: logind");
    return std::make_unique<posix::LogindPowerManagement>();
  }
  // data_folder is joined to the file name with nothing in between, which relies on it ending in
  // "/" or being empty.
  system::DebugLogger::Instance().Log("power actions: recorded in " + data_folder +
                                       posix::RecordingPowerManagement::kFileName + ", not performed");
  return std::make_unique<posix::RecordingPowerManagement>(data_folder);
}

}  // namespace veltrix::system
