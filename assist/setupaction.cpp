// setupaction: finds an earlier installation of the product for the
// package's maintainer scripts.
//
//   setupaction NAME=VALUE...      runs FindOldProductCode with these
//                                  installer properties (UPGRADE_CODE)
//
// Prints "OLDPRODUCTS=<package>_<version>" when an installed package is
// related to the upgrade code; the exit status is the action's result (0, or
// 1 when the upgrade code or dpkg's database cannot be read).
#include <cstdio>
#include <string>

#include "assist/FindOldProductCode.h"
#include "assist/posix/DpkgInstallerSession.h"

int main(int argc, char** argv) {
  using veltrix::kelvo::assist::FindOldProductCode;
  using veltrix::kelvo::assist::posix::DpkgInstallerSession;
  DpkgInstallerSession session(DpkgInstallerSession::StatusFileFromEnvironment());
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    const auto equals = word.find('=');
    if (equals == std::string::npos || equals == 0) {
      std::fprintf(stderr, "usage: setupaction NAME=VALUE...\n");
      return 2;
    }
    session.SetProperty(word.substr(0, equals), word.substr(equals + 1));
  }
  const unsigned result = FindOldProductCode(session);
  std::string old_products;
  session.GetProperty("OLDPRODUCTS", old_products);
  if (!old_products.empty()) std::printf("OLDPRODUCTS=%s\n", old_products.c_str());
  return static_cast<int>(result);
}
