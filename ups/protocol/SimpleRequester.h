#pragma once

#include <string>
#include <utility>

#include "ups/protocol/Requester.h"

namespace veltrix::ups::protocol {

// A requester whose command is given whole at construction.
class SimpleRequester : public Requester {
 public:
  explicit SimpleRequester(std::string command) : command_(std::move(command)) {}
  std::string GetCommand() const override { return command_; }

 private:
  std::string command_;
};

}  // namespace veltrix::ups::protocol
