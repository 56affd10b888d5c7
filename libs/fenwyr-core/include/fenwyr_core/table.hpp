#pragma once
// Interpolation tables: a sorted list of (x, y) points looked up with linear
// interpolation. A table is immutable once built and shared by reference
// count, so every layout that converts through it holds the same points and
// copying a layout never copies them.

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <span>
#include <vector>

namespace fenwyr_core::table {

struct TablePoint {
  double x = 0.0;
  double y = 0.0;
  friend bool operator==(const TablePoint&, const TablePoint&) = default;
};

class InterpolationTable {
 public:
  // An empty table (interpolates to NaN).
  InterpolationTable() = default;
  // The points must already be sorted by ascending x; that is the builder's
  // duty and is not checked here.
  explicit InterpolationTable(std::vector<TablePoint> points);
  InterpolationTable(std::initializer_list<TablePoint> points);

  std::span<const TablePoint> points() const {
    return points_ ? std::span<const TablePoint>(*points_) : std::span<const TablePoint>();
  }
  std::size_t size() const { return points_ ? points_->size() : 0; }
  bool empty() const { return size() == 0; }

  // True when both hold the very same shared points.
  bool shares_points_with(const InterpolationTable& other) const {
    return points_ == other.points_;
  }

 private:
  std::shared_ptr<const std::vector<TablePoint>> points_;
};

// Linear interpolation over the table's points, extrapolating along the end
// segments. An empty table gives NaN; a one-point table gives its y for any x.
double interpolate(const InterpolationTable& table, double x);

}  // namespace fenwyr_core::table
