#pragma once

namespace veltrix::hid {

// A set of pending-work bits. The bits name what a refresh cycle must do;
// a usage value forwards its bits to its report and the report to the
// operator, so each level can tell cheaply whether anything below it is
// pending. Implementations are thread-safe: values are marked on the user's
// thread and cleared on the operator's worker thread.
class Dirty {
 public:
  static constexpr unsigned kFeatureRead = 1;
  static constexpr unsigned kFeatureWrite = 2;
  static constexpr unsigned kInputRead = 4;
  static constexpr unsigned kOutputWrite = 8;
  static constexpr unsigned kAnyRead = kFeatureRead | kInputRead;
  static constexpr unsigned kAnyWrite = kFeatureWrite | kOutputWrite;

  virtual ~Dirty() = default;
  virtual void SetDirty(unsigned bits) = 0;
  virtual void ClearDirty(unsigned bits) = 0;
  // True when any of `bits` is set.
  virtual bool TestDirty(unsigned bits) const = 0;
};

}  // namespace veltrix::hid
