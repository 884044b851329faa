#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace veltrix::system::posix {

// Test support: changes one environment variable and restores it when the
// object goes. Test thread only, while no other thread reads the
// environment.
class ScopedEnvironmentVariable {
 public:
  explicit ScopedEnvironmentVariable(const char* name) : name_(name) {
    if (const char* value = std::getenv(name)) saved_ = value;
  }
  ScopedEnvironmentVariable(const char* name, const char* value) : ScopedEnvironmentVariable(name) { Set(value); }
  ~ScopedEnvironmentVariable() {
    if (saved_) setenv(name_, saved_->c_str(), 1);
    else unsetenv(name_);
  }
  ScopedEnvironmentVariable(const ScopedEnvironmentVariable&) = delete;
  ScopedEnvironmentVariable& operator=(const ScopedEnvironmentVariable&) = delete;

  // A null value removes the variable.
  void Set(const char* value) {
    if (value != nullptr) setenv(name_, value, 1);
    else unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> saved_;
};

}  // namespace veltrix::system::posix
