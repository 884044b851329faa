#pragma once

#include <set>
#include <string>
#include <vector>

#include "assist/SystemManager.h"

namespace veltrix::kelvo::assist::testing {

// A service manager that writes each call ("enable kelvod.service") into a
// journal shared with the other fakes, and keeps which units are enabled and
// running. Units named in `failing` fail every call. Test thread only.
class FakeSystemManager final : public SystemManager {
 public:
  explicit FakeSystemManager(std::vector<std::string>& journal) : journal_(journal) {}

  bool Enable(const std::string& unit) override { return Record("enable", unit) && enabled.insert(unit).second; }
  bool Disable(const std::string& unit) override { return Record("disable", unit) && enabled.erase(unit) > 0; }
  bool Start(const std::string& unit) override { return Record("start", unit) && running.insert(unit).second; }
  bool Stop(const std::string& unit) override { return Record("stop", unit) && running.erase(unit) > 0; }

  std::set<std::string> enabled;
  std::set<std::string> running;
  std::set<std::string> failing;

 private:
  bool Record(const std::string& what, const std::string& unit) {
    journal_.push_back(what + " " + unit);
    return failing.count(unit) == 0;
  }
  std::vector<std::string>& journal_;
};

}  // namespace veltrix::kelvo::assist::testing
