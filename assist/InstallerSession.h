#pragma once

#include <string>

namespace veltrix::kelvo::assist {

// What the setup action sees of the installer: named properties, and the
// installed products that share an upgrade code (earlier versions and
// predecessors of the product). The thread that created it calls it.
class InstallerSession {
 public:
  // Results of EnumRelatedProducts.
  static constexpr unsigned kSuccess = 0;
  static constexpr unsigned kNoMoreItems = 259;
  static constexpr unsigned kFunctionFailed = 1627;

  virtual ~InstallerSession() = default;
  // False when the property cannot be read; an unset property reads as "".
  virtual bool GetProperty(const std::string& name, std::string& value) = 0;
  virtual bool SetProperty(const std::string& name, const std::string& value) = 0;
  // The `index`-th installed product related to `upgrade_code` (from 0):
  // kSuccess with its product code, kNoMoreItems past the last one, another
  // value when the installer's records cannot be read.
  virtual unsigned EnumRelatedProducts(const std::string& upgrade_code, unsigned index, std::string& product_code) = 0;
};

}  // namespace veltrix::kelvo::assist
