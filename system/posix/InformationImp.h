#pragma once

#include <string>

#include "system/Information.h"

namespace veltrix::system::posix {

// The kernel release ("6.1.0-18-amd64": major 6, minor 1, build 0), read once.
class InformationImp final : public Information {
 public:
  InformationImp();
  // Parses a kernel release text; used by the constructor and by tests.
  explicit InformationImp(const std::string& release);

  int GetMajorVersion() const override { return major_; }
  int GetMinorVersion() const override { return minor_; }
  int GetBuildNumber() const override { return build_; }
  int GetServicePackMajor() const override { return 0; }
  int GetServicePackMinor() const override { return 0; }
  bool IsNtFamily() const override { return true; }
  bool IsWorkstation() const override { return true; }

 private:
  int major_ = 0;
  int minor_ = 0;
  int build_ = 0;
};

}  // namespace veltrix::system::posix
