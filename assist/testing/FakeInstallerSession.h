#pragma once

#include <map>
#include <string>
#include <vector>

#include "assist/InstallerSession.h"

namespace veltrix::kelvo::assist::testing {

// An installer session with properties in memory and a fixed list of
// related products per upgrade code; `enumeration_error`, when not 0, is
// what every enumeration answers; `property_readable` false makes every read
// fail. Test thread only.
class FakeInstallerSession final : public InstallerSession {
 public:
  bool GetProperty(const std::string& name, std::string& value) override {
    if (!property_readable) return false;
    auto found = properties.find(name);
    value = found != properties.end() ? found->second : std::string();
    return true;
  }
  bool SetProperty(const std::string& name, const std::string& value) override {
    properties[name] = value;
    return true;
  }
  unsigned EnumRelatedProducts(const std::string& upgrade_code, unsigned index, std::string& product_code) override {
    asked.push_back(upgrade_code);
    if (enumeration_error != 0) return enumeration_error;
    const auto& list = related[upgrade_code];
    if (index >= list.size()) return kNoMoreItems;
    product_code = list[index];
    return kSuccess;
  }

  std::map<std::string, std::string> properties;
  std::map<std::string, std::vector<std::string>> related;
  std::vector<std::string> asked;
  unsigned enumeration_error = 0;
  bool property_readable = true;
};

}  // namespace veltrix::kelvo::assist::testing
