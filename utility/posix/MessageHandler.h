#pragma once

namespace veltrix::utility::posix {

// Answers one message number on the adaptor thread.
class MessageHandler {
 public:
  virtual ~MessageHandler() = default;
  virtual long Handle(int message, long wparam, long lparam) = 0;
};

}  // namespace veltrix::utility::posix
