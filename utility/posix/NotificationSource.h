#pragma once

namespace veltrix::utility::posix {

class MessageAdapter;

// One operating-system notification source owned by a MessageAdapter: a
// descriptor that becomes readable when something happened. Used on the
// adaptor's thread only.
class NotificationSource {
 public:
  virtual ~NotificationSource() = default;
  virtual int GetDescriptor() const = 0;
  // Reads what happened and delivers it as messages.
  virtual void OnReadable(MessageAdapter& adapter) = 0;
};

}  // namespace veltrix::utility::posix
