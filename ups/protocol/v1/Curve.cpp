/*
 * Implements the conversions of a Curve. Interp interpolates between the pairs of an ascending raw
 * column. ByRaw and ByValue share Find, which scans one column for the first pair at or past a key
 * and answers from the other column without interpolating.
 */
#include "ups/protocol/v1/Curve.h"

namespace veltrix::ups::protocol::v1 {

std::vector<int> Curve::Values() const {
  std::vector<int> values;
  for (const Point& p : points_) values.push_back(p.second);
  return values;
}

int Curve::Interp(int raw) const {
  if (points_.empty()) return 0;
  if (raw <= points_.front().first) return points_.front().second;
  for (std::size_t i = 1; i < points_.size(); ++i) {
    const Point& hi = points_[i];
    if (hi.first < raw) continue;
    if (hi.first == raw) return hi.second;
    const Point& lo = points_[i - 1];
    // Uses truncating integer arithmetic; for example, between (0, 0) and (10, 100), raw 3 gives 0
    // + 3 * 100 / 10 = 30.
    return lo.second + (raw - lo.first) * (hi.second - lo.second) / (hi.first - lo.first);
  }
  return points_.back().second;
}

// static
int Curve::Find(const std::vector<Point>& points, int key, bool by_value) {
  if (points.empty()) return 0;
  const auto column = [&](const Point& p) { return by_value ? p.second : p.first; };
  const auto answer = [&](const Point& p) { return by_value ? p.first : p.second; };
  // The direction comes from the end pairs alone; equal ends are scanned as descending.
  const bool ascending = column(points.front()) < column(points.back());
  for (const Point& p : points)
    if (ascending ? column(p) >= key : column(p) <= key) return answer(p);
  return answer(points.back());
}

int Curve::ByRaw(int raw) const { return Find(points_, raw, false); }
int Curve::ByValue(int value) const { return Find(points_, value, true); }

}  // namespace veltrix::ups::protocol::v1
