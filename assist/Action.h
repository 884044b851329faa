#pragma once

#include <cstdint>
#include <string_view>

namespace veltrix::kelvo::assist {

// The assistant's actions. The value is the bit of the action in the flag
// set; the actions run in ascending bit order whatever order the command
// line named them in.
enum class Action : int {
  kStopClient = 0,
  kStopTray = 1,
  kStopService = 2,
  kUninstallService = 3,
  kUninstallDriver = 4,
  kInstallDriver = 5,
  kInstallService = 6,
  kStartService = 7,
  kStartTray = 8,
  kStartClient = 9,
  kFixRegistration = 10,
  kEnableHibernate = 11,
  kDisableHibernate = 12,
  kStopGadget = 13,
  kStartGadget = 14,
  kShowHelp = 15,
};

inline constexpr int kActionCount = 16;

using ActionSet = std::uint16_t;

constexpr ActionSet Bit(Action action) { return static_cast<ActionSet>(1u << static_cast<int>(action)); }

// A short name for traces ("stop client", "install driver", ...).
std::string_view ActionName(Action action);

}  // namespace veltrix::kelvo::assist
