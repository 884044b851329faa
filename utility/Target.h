#pragma once

#include <memory>

namespace veltrix::utility {

// Names the other end of an exchange.
class Target {
 public:
  virtual ~Target() = default;
  virtual std::unique_ptr<Target> Clone() const = 0;
};

}  // namespace veltrix::utility
