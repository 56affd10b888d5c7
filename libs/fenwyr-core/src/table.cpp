#include "fenwyr_core/table.hpp"

#include <cmath>
#include <limits>
#include <utility>

namespace fenwyr_core::table {

InterpolationTable::InterpolationTable(std::vector<TablePoint> points)
    : points_(std::make_shared<const std::vector<TablePoint>>(std::move(points))) {}

InterpolationTable::InterpolationTable(std::initializer_list<TablePoint> points)
    : InterpolationTable(std::vector<TablePoint>(points)) {}

double interpolate(const InterpolationTable& table, double x) {
  const std::span<const TablePoint> p = table.points();
  const std::size_t n = p.size();
  if (n == 0) return std::numeric_limits<double>::quiet_NaN();
  if (n == 1) return p[0].y;
  if (std::isnan(x)) return x;

  // An exact hit returns the point's own y, so a value on a point is never
  // disturbed by rounding, and of repeated x values the first one wins.
  for (const TablePoint& pt : p) {
    if (pt.x == x) return pt.y;
  }

  std::size_t b;
  if (x <= p[0].x) {
    b = 1;
  } else if (x >= p[n - 1].x) {
    b = n - 1;
  } else {
    // First point whose x is not less than x. Written out rather than
    // std::lower_bound so that a table that is not sorted (the builder's
    // fault) still gives a segment inside the table.
    std::size_t lo = 0, count = n;
    while (count > 0) {
      std::size_t step = count / 2;
      if (p[lo + step].x < x) {
        lo += step + 1;
        count -= step + 1;
      } else {
        count = step;
      }
    }
    b = lo < 1 ? 1 : (lo > n - 1 ? n - 1 : lo);
  }
  const TablePoint& pa = p[b - 1];
  const TablePoint& pb = p[b];
  return (pb.y - pa.y) * (x - pa.x) / (pb.x - pa.x) + pa.y;
}

}  // namespace fenwyr_core::table
