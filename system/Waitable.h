#pragma once

namespace veltrix::system {

// Something a Wait can wait on: a Synchronize, a Thread (signalled once it
// has ended) or an object that owns a thread.
//
// The descriptor becomes readable when the object is signalled. Acquire() is
// called by a waiter that saw it readable; an auto-reset object consumes its
// signal there and answers false when another waiter took it first.
// Thread-safe.
class Waitable {
 public:
  virtual ~Waitable() = default;
  virtual int GetWaitDescriptor() const = 0;
  virtual bool Acquire() = 0;
};

}  // namespace veltrix::system
