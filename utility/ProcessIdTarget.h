#pragma once

#include <cstdint>

#include "utility/Target.h"

namespace veltrix::utility {

// A client named by its process id.
class ProcessIdTarget : public Target {
 public:
  explicit ProcessIdTarget(std::uint32_t process_id) : process_id_(process_id) {}
  std::unique_ptr<Target> Clone() const override { return std::make_unique<ProcessIdTarget>(process_id_); }
  std::uint32_t GetProcessId() const { return process_id_; }

 private:
  std::uint32_t process_id_;
};

}  // namespace veltrix::utility
