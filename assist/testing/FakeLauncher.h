#pragma once

#include <string>
#include <vector>

#include "assist/Launcher.h"

namespace veltrix::kelvo::assist::testing {

// Starts nothing: writes "start ARGV..." or "run ARGV..." into a shared
// journal and answers `run_status` for Run. Test thread only.
class FakeLauncher final : public Launcher {
 public:
  explicit FakeLauncher(std::vector<std::string>& journal) : journal_(journal) {}

  bool Start(const std::vector<std::string>& argv, const std::string&, bool) override {
    journal_.push_back("start" + Joined(argv));
    return start_works;
  }
  int Run(const std::vector<std::string>& argv, int) override {
    journal_.push_back("run" + Joined(argv));
    return run_status;
  }

  bool start_works = true;
  int run_status = 0;

 private:
  static std::string Joined(const std::vector<std::string>& argv) {
    std::string text;
    for (const std::string& word : argv) text += " " + word;
    return text;
  }
  std::vector<std::string>& journal_;
};

}  // namespace veltrix::kelvo::assist::testing
