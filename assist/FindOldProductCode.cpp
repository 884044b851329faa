#include "assist/FindOldProductCode.h"

#include <string>

namespace veltrix::kelvo::assist {

namespace {

// A braced GUID and its terminator fill the installer's property buffer.
constexpr std::size_t kGuidLength = 38;

}  // namespace

unsigned FindOldProductCode(InstallerSession& session) {
  std::string upgrade_code;
  if (!session.GetProperty("UPGRADE_CODE", upgrade_code) || upgrade_code.size() > kGuidLength) return 1;
  std::string product_code;
  const unsigned result = session.EnumRelatedProducts(upgrade_code, 0, product_code);
  if (result == InstallerSession::kSuccess) {
    return session.SetProperty("OLDPRODUCTS", product_code) ? 0 : 1;
  }
  if (result == InstallerSession::kNoMoreItems) return 0;
  return 1;
}

}  // namespace veltrix::kelvo::assist
