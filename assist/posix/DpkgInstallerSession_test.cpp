/*
 * Checks the dpkg-backed session against a status file written to a per-process temporary path
 * before each test and deleted after it. Enumeration must return only fully installed packages
 * carrying the upgrade code, in file order. FindOldProductCode is expected to store the first one
 * in OLDPRODUCTS and return 0, or to return 1 and leave it empty when the file is absent.
 */
#include "assist/posix/DpkgInstallerSession.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "assist/FindOldProductCode.h"

namespace veltrix::kelvo::assist::posix {
namespace {

// Upgrade codes in the fixture appear in this case and in lower case; matching treats them as
// equal.
constexpr char kCode[] = "{7A3E5C21-9B4D-4E8F-A1C6-2D5B8E0F4A93}";

// A status file as dpkg writes it: our package half-configured (its
// maintainer script runs), a predecessor fully installed, one removed but not
// purged, an unrelated package, one with a description over several lines.
constexpr char kStatus[] = R"(Package: adduser
Status: install ok installed
Version: 3.134
Description: add and remove users and groups
 This package includes the 'adduser' and 'deluser' commands.
 X-Ambervale-Upgrade-Code: {7A3E5C21-9B4D-4E8F-A1C6-2D5B8E0F4A93}

Package: ambervale
Status: install ok half-configured
Version: 1.0.0
X-Ambervale-Upgrade-Code: {7A3E5C21-9B4D-4E8F-A1C6-2D5B8E0F4A93}

Package: ambervale-legacy
Status: deinstall ok config-files
Version: 0.5
X-Ambervale-Upgrade-Code: {7a3e5c21-9b4d-4e8f-a1c6-2d5b8e0f4a93}

Package: ambervale-pe
Status: install ok installed
Version: 0.9.2
x-ambervale-upgrade-code: {7a3e5c21-9b4d-4e8f-a1c6-2d5b8e0f4a93}

Package: ambervale-tools
Status: install ok installed
Version: 0.9.1
X-Ambervale-Upgrade-Code: {7A3E5C21-9B4D-4E8F-A1C6-2D5B8E0F4A93}
)";

class DpkgInstallerSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    file_ = std::filesystem::temp_directory_path() / ("assist-dpkg-status-" + std::to_string(getpid()));
    std::ofstream(file_) << kStatus;
  }
  void TearDown() override { std::filesystem::remove(file_); }
  std::filesystem::path file_;
};

TEST_F(DpkgInstallerSessionTest, RelatedProductsAreTheFullyInstalledPackagesWithTheCode) {
  DpkgInstallerSession session(file_.string());
  std::string product;
  // Several packages are passed over: adduser because its code sits in a continuation line,
  // ambervale because it is half-configured, and ambervale-legacy because it is removed.
  // ambervale-pe matches despite its lower-case field name and code.
  EXPECT_EQ(session.EnumRelatedProducts(kCode, 0, product), InstallerSession::kSuccess);
  EXPECT_EQ(product, "ambervale-pe_0.9.2");
  EXPECT_EQ(session.EnumRelatedProducts(kCode, 1, product), InstallerSession::kSuccess);
  EXPECT_EQ(product, "ambervale-tools_0.9.1");
  EXPECT_EQ(session.EnumRelatedProducts(kCode, 2, product), InstallerSession::kNoMoreItems);
  EXPECT_EQ(session.EnumRelatedProducts("{00000000-0000-0000-0000-000000000000}", 0, product),
            InstallerSession::kNoMoreItems);
}

TEST_F(DpkgInstallerSessionTest, FindOldProductCodeTakesTheFirstAndFailsWithoutTheDatabase) {
  DpkgInstallerSession session(file_.string());
  session.SetProperty("UPGRADE_CODE", kCode);
  EXPECT_EQ(FindOldProductCode(session), 0u);
  std::string old;
  session.GetProperty("OLDPRODUCTS", old);
  EXPECT_EQ(old, "ambervale-pe_0.9.2");

  // A path that does not exist makes the status file unreadable, so enumeration reports
  // kFunctionFailed.
  DpkgInstallerSession missing((file_.string() + ".missing"));
  missing.SetProperty("UPGRADE_CODE", kCode);
  EXPECT_EQ(FindOldProductCode(missing), 1u);
  missing.GetProperty("OLDPRODUCTS", old);
  EXPECT_EQ(old, "");
}

}  // namespace
}  // namespace veltrix::kelvo::assist::posix
