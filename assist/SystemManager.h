#pragma once

#include <string>

namespace veltrix::kelvo::assist {

// The machine's service manager, as the assistant uses it: a unit is enabled
// or disabled for the next boot, started or stopped now. Start and Stop wait
// until the manager has finished the job. Each call answers whether it
// succeeded and never throws. The thread that created the object calls it.
class SystemManager {
 public:
  virtual ~SystemManager() = default;
  virtual bool Enable(const std::string& unit) = 0;
  virtual bool Disable(const std::string& unit) = 0;
  virtual bool Start(const std::string& unit) = 0;
  virtual bool Stop(const std::string& unit) = 0;
};

}  // namespace veltrix::kelvo::assist
