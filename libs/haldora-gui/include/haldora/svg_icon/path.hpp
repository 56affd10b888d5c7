#pragma once
// The path builder under the icon parser and the rasteriser: moves, lines,
// quadratic and cubic Bézier segments and closes in the icon's user units.
// The builder keeps a few invariants so that the rasteriser never meets a
// degenerate list: a move right after a move replaces it, a segment after a
// close starts a new subpath at the closed one's start, a close is never
// repeated, and finish gives no path for fewer than two elements or
// non-finite bounds.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace haldora::svg_icon {

struct Point {
  float x = 0.0f;
  float y = 0.0f;
  friend bool operator==(const Point&, const Point&) = default;
};

enum class Verb : std::uint8_t { Move, Line, Quad, Cubic, Close };

// One element; a move and a line use pts[0], a quadratic pts[0..1] (control,
// end), a cubic pts[0..2] (control 1, control 2, end), a close none.
struct PathElement {
  Verb verb = Verb::Move;
  std::array<Point, 3> pts{};
  friend bool operator==(const PathElement&, const PathElement&) = default;
};

struct Bounds {
  float left = 0.0f;
  float top = 0.0f;
  float right = 0.0f;
  float bottom = 0.0f;
};

// A finished path: at least two elements, every point finite.
class Path {
 public:
  const std::vector<PathElement>& elements() const { return elements_; }
  Bounds bounds() const { return bounds_; }

  // A circle of radius r around (cx, cy), or nothing for a negative or
  // non-finite radius.
  static std::optional<Path> circle(float cx, float cy, float r);
  // The oval inscribed in the rectangle (x, y, w, h) from four cubic
  // quarter arcs; nothing for a negative side or a non-finite corner.
  static std::optional<Path> oval(float x, float y, float w, float h);
  // The rectangle (x, y, w, h) as a closed four-sided subpath; nothing for a
  // negative side or a non-finite corner.
  static std::optional<Path> rect(float x, float y, float w, float h);

 private:
  friend class PathBuilder;
  std::vector<PathElement> elements_;
  Bounds bounds_;
};

class PathBuilder {
 public:
  void move_to(float x, float y);
  void line_to(float x, float y);
  void quad_to(float x1, float y1, float x, float y);
  void cubic_to(float x1, float y1, float x2, float y2, float x, float y);
  void close();

  bool empty() const { return elements_.empty(); }
  std::size_t size() const { return elements_.size(); }
  bool last_is_close() const { return !elements_.empty() && elements_.back().verb == Verb::Close; }

  // The path, or nothing when fewer than two elements were made or a point
  // is not finite. The builder is left empty.
  std::optional<Path> finish();

 private:
  // Before a drawing segment: a new subpath after a close (at the closed
  // one's start) or at the start (at the origin).
  void begin_segment();

  std::vector<PathElement> elements_;
  Point subpath_start_{};
  bool need_move_ = true;
};

}  // namespace haldora::svg_icon
