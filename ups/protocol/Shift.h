#pragma once

#include <vector>

#include "ups/protocol/ByPass.h"

namespace veltrix::ups::protocol {

// Filters of measured values. The base passes every value unchanged.
// Plain objects, one thread; each keeps its state between samples.
class Shift {
 public:
  virtual ~Shift() = default;
  virtual int Filter(int value, ByPass2& bypass) {
    (void)bypass;
    return value;
  }
  virtual int Filter(int value, ByPass& bypass) {
    (void)bypass;
    return value;
  }
};

// Takes a new value only once it has stayed above (or below) the held one
// for a net `limit` samples; the first sample is taken as it is.
class BasicStaticly : public Shift {
 public:
  explicit BasicStaticly(int limit) : limit_(limit), counter_(limit) {}
  using Shift::Filter;
  int Filter(int value, ByPass& bypass) override {
    if (!bypass.Test(held_, value) && counter_ != limit_) {
      if (value > held_) ++counter_;
      else if (value < held_) --counter_;
      else counter_ = 0;
      if (counter_ == limit_ || counter_ == -limit_) {
        held_ = value;
        counter_ = 0;
      }
      return held_;
    }
    held_ = value;
    counter_ = 0;
    return value;
  }

 protected:
  int limit_;
  int held_ = -1;
  int counter_;
};

class BasicStaticly2 final : public BasicStaticly {
 public:
  BasicStaticly2() : BasicStaticly(3) {}
  using BasicStaticly::Filter;
  int Filter(int value, ByPass2& bypass) override {
    if (bypass.Track(held_, value) || counter_ == limit_) {
      held_ = value;
      counter_ = 0;
      return value;
    }
    NoByPass none;
    return BasicStaticly::Filter(value, static_cast<ByPass&>(none));
  }
};

// The mean of the last `window` samples; a bypass refills the window with
// the new value.
class BasicAverage : public Shift {
 public:
  explicit BasicAverage(int window) : ring_(static_cast<std::size_t>(window > 0 ? window : 1), 0) {}
  using Shift::Filter;
  int Filter(int value, ByPass& bypass) override {
    if (bypass.Test(last_, value)) return Refill(value);
    if (used_ < ring_.size()) ++used_;
    ring_[next_] = value;
    next_ = (next_ + 1) % ring_.size();
    last_ = value;
    long long sum = 0;
    for (std::size_t i = 0; i < used_; ++i) sum += ring_[i];
    return static_cast<int>(sum / static_cast<long long>(used_));
  }

 protected:
  int Refill(int value) {
    last_ = value;
    for (std::size_t i = 0; i < used_; ++i) ring_[i] = value;
    return value;
  }

  std::vector<int> ring_;
  std::size_t used_ = 0;
  std::size_t next_ = 0;
  int last_ = 0;
};

class BasicAverage2 final : public BasicAverage {
 public:
  BasicAverage2() : BasicAverage(5) {}
  using BasicAverage::Filter;
  int Filter(int value, ByPass2& bypass) override {
    if (bypass.Track(last_, value)) return Refill(value);
    NoByPass none;
    return BasicAverage::Filter(value, static_cast<ByPass&>(none));
  }
};

// Exponential smoothing with weight `k` on the previous result.
class BasicSmoothly final : public Shift {
 public:
  explicit BasicSmoothly(double k) : k_(k) {}
  using Shift::Filter;
  int Filter(int value, ByPass& bypass) override {
    double result = value;
    if (last_ != -1.0 && !bypass.Test(static_cast<int>(last_), value)) result = value * (1 - k_) + k_ * last_;
    last_ = result;
    return static_cast<int>(result);
  }

 private:
  double k_;
  double last_ = -1.0;
};

// Lets the value move one way only (up, or down) unless bypassed.
class BasicOriently final : public Shift {
 public:
  explicit BasicOriently(bool up) : up_(up) {}
  // The direction of the next samples; the held value stays.
  void SetUp(bool up) { up_ = up; }
  using Shift::Filter;
  int Filter(int value, ByPass& bypass) override {
    if (held_ == -1 || bypass.Test(held_, value)) {
      held_ = value;
      return value;
    }
    if (up_ ? value > held_ : value < held_) held_ = value;
    return held_;
  }

 private:
  bool up_;
  int held_ = -1;
};

}  // namespace veltrix::ups::protocol
