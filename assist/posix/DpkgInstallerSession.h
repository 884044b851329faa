#pragma once

#include <map>
#include <string>

#include "assist/InstallerSession.h"

namespace veltrix::kelvo::assist::posix {

// The installer session on dpkg's database: properties are kept in memory
// (the maintainer script passes them in and reads them back); the related
// products are the fully installed packages of the status file
// ($AMBERVALE_DPKG_STATUS, else /var/lib/dpkg/status) whose control field
// "X-Ambervale-Upgrade-Code" names the upgrade code (letters in any case), in
// the file's order; a product code is "package_version". While its own
// maintainer script runs, a package is not fully installed, so an upgrade
// finds only other packages. The thread that created it calls it.
class DpkgInstallerSession final : public InstallerSession {
 public:
  static constexpr char kUpgradeCodeField[] = "X-Ambervale-Upgrade-Code";

  explicit DpkgInstallerSession(std::string status_file);
  static std::string StatusFileFromEnvironment();

  bool GetProperty(const std::string& name, std::string& value) override;
  bool SetProperty(const std::string& name, const std::string& value) override;
  unsigned EnumRelatedProducts(const std::string& upgrade_code, unsigned index, std::string& product_code) override;

 private:
  std::string status_file_;
  std::map<std::string, std::string> properties_;
};

}  // namespace veltrix::kelvo::assist::posix
