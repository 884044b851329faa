#pragma once

#include <string>

namespace veltrix::kelvo::assist {

// The device manager's rule folder, as the assistant uses it: our rule file
// placed or removed, the rules reloaded, and the devices the rule is about
// announced again so that the rule (or its absence) applies to those already
// attached. Each call answers whether it succeeded and never throws. The
// thread that created the object calls it.
class UdevRules {
 public:
  virtual ~UdevRules() = default;
  // Places the rule `name` with `contents`, replacing one of that name.
  virtual bool Place(const std::string& name, const std::string& contents) = 0;
  // Removes the rule `name`; true also when there was none.
  virtual bool Remove(const std::string& name) = 0;
  virtual bool Reload() = 0;
  // Announces the devices of `subsystem` again ("add" events).
  virtual bool Trigger(const std::string& subsystem) = 0;
};

}  // namespace veltrix::kelvo::assist
