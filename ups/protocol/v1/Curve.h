#pragma once

#include <utility>
#include <vector>

namespace veltrix::ups::protocol::v1 {

// A conversion curve of a v1 UPS model: pairs (raw, value) in table order,
// raw ascending or descending. Plain value; any thread.
class Curve {
 public:
  using Point = std::pair<int, int>;

  Curve() = default;
  Curve(std::initializer_list<Point> points) : points_(points) {}
  explicit Curve(std::vector<Point> points) : points_(std::move(points)) {}

  const std::vector<Point>& points() const { return points_; }
  bool empty() const { return points_.empty(); }
  // The value column, in table order.
  std::vector<int> Values() const;

  // Linear interpolation (integer arithmetic, truncating) over an ascending
  // raw column: the first value at or before the first pair, the last past
  // the last. 0 for an empty curve.
  int Interp(int raw) const;
  // The value of the first pair whose raw is not below `raw` (not above,
  // for a descending column); the last pair's value past the end.
  int ByRaw(int raw) const;
  // The same scanning the value column, answering the raw.
  int ByValue(int value) const;

 private:
  static int Find(const std::vector<Point>& points, int key, bool by_value);

  std::vector<Point> points_;
};

// Curves of the runtime fraction (hundredths of a percent of the full
// runtime) over the capacity (percent), one per load (percent), ascending.
struct CurveSet {
  std::vector<std::pair<int, Curve>> by_load;
};

}  // namespace veltrix::ups::protocol::v1
