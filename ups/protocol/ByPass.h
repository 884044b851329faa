#pragma once

#include <cstdlib>
#include <memory>

namespace veltrix::ups::protocol {

// Predicates that tell a filter (Shift) to take a new sample unfiltered.
// Test(previous, new) answers true for "pass it through". Plain objects,
// one thread.
class ByPass {
 public:
  virtual ~ByPass() = default;
  virtual bool Test(int previous, int value) = 0;
};

// A predicate with memory: Test always answers false, Track decides.
class ByPass2 : public ByPass {
 public:
  bool Test(int, int) override { return false; }
  virtual bool Track(int previous, int value) = 0;
};

class NoByPass final : public ByPass {
 public:
  bool Test(int, int) override { return false; }
};

class YesByPass final : public ByPass {
 public:
  bool Test(int, int) override { return true; }
};

// True when the values lie more than `gap` apart.
class LargerGapByPass final : public ByPass {
 public:
  explicit LargerGapByPass(int gap) : gap_(gap) {}
  bool Test(int previous, int value) override { return std::abs(static_cast<long>(previous) - value) > gap_; }

 private:
  int gap_;
};

// True when the values lie less than `gap` apart.
class LesserGapByPass final : public ByPass {
 public:
  explicit LesserGapByPass(int gap) : gap_(gap) {}
  bool Test(int previous, int value) override { return std::abs(static_cast<long>(previous) - value) < gap_; }

 private:
  int gap_;
};

class OrByPass final : public ByPass {
 public:
  OrByPass(std::unique_ptr<ByPass> a, std::unique_ptr<ByPass> b) : a_(std::move(a)), b_(std::move(b)) {}
  bool Test(int previous, int value) override { return a_->Test(previous, value) || b_->Test(previous, value); }

 private:
  std::unique_ptr<ByPass> a_, b_;
};

// Passes a jump larger than `threshold`, and keeps passing while the value
// goes on moving the same way; a turn or a standstill ends it.
class AbruptlyByPass final : public ByPass2 {
 public:
  explicit AbruptlyByPass(int threshold) : threshold_(threshold) {}
  bool Track(int previous, int value) override {
    const int direction = previous < value ? 1 : value < previous ? 2 : 0;
    if (std::abs(static_cast<long>(previous) - value) > threshold_) {
      active_ = true;
      direction_ = direction;
    }
    if (active_ && (direction != direction_ || previous == value)) active_ = false;
    return active_;
  }

 private:
  int threshold_;
  bool active_ = false;
  int direction_ = 0;  // 0 none, 1 rising, 2 falling
};

}  // namespace veltrix::ups::protocol
