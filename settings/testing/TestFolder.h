#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "settings/DataFolder.h"

namespace veltrix::kelvo::daemon {

// Test fixture support: a data folder and an IPC namespace of the test's
// own, so that tests run side by side and never meet a real service.
class TestFolder {
 public:
  TestFolder() {
    static int counter = 0;
    name_ = "kelvod-test-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
    path_ = std::filesystem::temp_directory_path() / name_;
    std::filesystem::create_directories(path_);
    setenv("AMBERVALE_IPC_NAMESPACE", name_.c_str(), 1);
    setenv("AMBERVALE_DATA_DIR", (path_.string() + "/").c_str(), 1);
    DataFolder::SetOverride("");
  }
  ~TestFolder() {
    unsetenv("AMBERVALE_IPC_NAMESPACE");
    unsetenv("AMBERVALE_DATA_DIR");
    std::filesystem::remove_all(path_);
  }
  void Write(const std::string& file, const std::string& text) const { std::ofstream(path_ / file) << text; }
  std::string Read(const std::string& file) const {
    std::ifstream in(path_ / file);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::string Path(const std::string& file = "") const { return (path_ / file).string(); }
  const std::string& Name() const { return name_; }

 private:
  std::string name_;
  std::filesystem::path path_;
};

}  // namespace veltrix::kelvo::daemon
