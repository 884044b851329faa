#pragma once

#include <string>

#include "assist/Launcher.h"
#include "assist/UdevRules.h"

namespace veltrix::kelvo::assist::posix {

// udev's rule folder for local rules ($AMBERVALE_UDEV_RULES_DIR, else
// /etc/udev/rules.d); reload and trigger run udevadm ($AMBERVALE_UDEVADM,
// else udevadm from PATH) through `launcher`, without a shell. A rule is
// written whole under a temporary name and renamed into place, so udev never
// reads half of it. The thread that created it calls it.
class RuleFolder final : public UdevRules {
 public:
  RuleFolder(Launcher& launcher, std::string folder, std::string udevadm);
  // The folder and program named by the environment.
  static std::string FolderFromEnvironment();
  static std::string UdevadmFromEnvironment();

  bool Place(const std::string& name, const std::string& contents) override;
  bool Remove(const std::string& name) override;
  bool Reload() override;
  bool Trigger(const std::string& subsystem) override;

 private:
  Launcher& launcher_;
  std::string folder_;
  std::string udevadm_;
};

}  // namespace veltrix::kelvo::assist::posix
