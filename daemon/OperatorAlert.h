#pragma once

#include <string>

namespace veltrix::kelvo::daemon {

// What the administrator must see even without the trace: a line
// "kelvod: <text>" on standard error, which systemd keeps in the journal at
// the critical level. Any thread; each line is one write.
class OperatorAlert {
 public:
  static void Raise(const std::string& text);
};

}  // namespace veltrix::kelvo::daemon
