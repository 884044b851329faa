#pragma once

#include <map>
#include <string>
#include <vector>

#include "assist/UdevRules.h"

namespace veltrix::kelvo::assist::testing {

// A rule folder in memory that writes each call into a shared journal
// ("place NAME", "remove NAME", "reload", "trigger hidraw"). Test thread only.
class FakeUdevRules final : public UdevRules {
 public:
  explicit FakeUdevRules(std::vector<std::string>& journal) : journal_(journal) {}

  bool Place(const std::string& name, const std::string& contents) override {
    journal_.push_back("place " + name);
    rules[name] = contents;
    return true;
  }
  bool Remove(const std::string& name) override {
    journal_.push_back("remove " + name);
    rules.erase(name);
    return true;
  }
  bool Reload() override {
    journal_.push_back("reload");
    return reload_works;
  }
  bool Trigger(const std::string& subsystem) override {
    journal_.push_back("trigger " + subsystem);
    return true;
  }

  std::map<std::string, std::string> rules;
  bool reload_works = true;

 private:
  std::vector<std::string>& journal_;
};

}  // namespace veltrix::kelvo::assist::testing
