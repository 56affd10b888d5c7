/*
 * Collects drawing commands into paths. PathBuilder makes sure that each segment has a move before
 * it, and finish() checks the points, works out the bounds and hands over the Path, or nothing if
 * there is none to draw. Path's circle, oval and rect check their box first and then go through
 * the same builder.
 */
#include "haldora/svg_icon/path.hpp"

#include <algorithm>
#include <cmath>

namespace haldora::svg_icon {

namespace {

// Control-point distance of a cubic quarter circle, as a fraction of the
// radius: the usual 4/3·(√2 − 1).
constexpr float kQuarterArc = 0.5522847498f;

// An element has room for three points whatever its verb. The unused ones must stay out of the
// bounds.
int used_points(Verb verb) {
  switch (verb) {
    case Verb::Move:
    case Verb::Line: return 1;
    case Verb::Quad: return 2;
    case Verb::Cubic: return 3;
    case Verb::Close: return 0;
  }
  return 0;
}

// Tests the far edges too, because two finite numbers can add up to infinity. A size of zero
// passes, a negative one does not.
bool valid_box(float x, float y, float w, float h) {
  const float right = x + w;
  const float bottom = y + h;
  return std::isfinite(x) && std::isfinite(y) && std::isfinite(right) && std::isfinite(bottom) && right >= x &&
         bottom >= y;
}

}  // namespace

// Supplies the missing move: to the origin at the very start, or, after a close, to the point
// where the closed subpath began.
void PathBuilder::begin_segment() {
  if (elements_.empty()) {
    move_to(0.0f, 0.0f);
  } else if (need_move_) {
    move_to(subpath_start_.x, subpath_start_.y);
  }
}

void PathBuilder::move_to(float x, float y) {
  PathElement e{Verb::Move, {Point{x, y}, Point{}, Point{}}};
  // Of several moves in a row only the last counts.
  if (!elements_.empty() && elements_.back().verb == Verb::Move) {
    elements_.back() = e;
  } else {
    elements_.push_back(e);
  }
  subpath_start_ = {x, y};
  need_move_ = false;
}

void PathBuilder::line_to(float x, float y) {
  begin_segment();
  elements_.push_back({Verb::Line, {Point{x, y}, Point{}, Point{}}});
}

void PathBuilder::quad_to(float x1, float y1, float x, float y) {
  begin_segment();
  elements_.push_back({Verb::Quad, {Point{x1, y1}, Point{x, y}, Point{}}});
}

void PathBuilder::cubic_to(float x1, float y1, float x2, float y2, float x, float y) {
  begin_segment();
  elements_.push_back({Verb::Cubic, {Point{x1, y1}, Point{x2, y2}, Point{x, y}}});
}

void PathBuilder::close() {
  if (elements_.empty() || elements_.back().verb == Verb::Close) return;
  elements_.push_back({Verb::Close, {}});
  need_move_ = true;
}

std::optional<Path> PathBuilder::finish() {
  std::vector<PathElement> elements = std::move(elements_);
  // A moved-from vector has no promised content; clearing it makes the builder ready for another
  // path.
  elements_.clear();
  need_move_ = true;
  subpath_start_ = {};
  if (elements.size() < 2) return std::nullopt;
  // Inside out, so that the first point sets all four sides.
  Bounds b{INFINITY, INFINITY, -INFINITY, -INFINITY};
  for (const PathElement& e : elements) {
    // Control points count as well, so the bounds can exceed the curve: a quad from (0,0) by
    // (5,10) to (10,0) reaches only y 5, yet bottom is 10.
    for (int i = 0; i < used_points(e.verb); ++i) {
      const Point p = e.pts[static_cast<std::size_t>(i)];
      if (!std::isfinite(p.x) || !std::isfinite(p.y)) return std::nullopt;
      b.left = std::min(b.left, p.x);
      b.top = std::min(b.top, p.y);
      b.right = std::max(b.right, p.x);
      b.bottom = std::max(b.bottom, p.y);
    }
  }
  Path path;
  path.elements_ = std::move(elements);
  path.bounds_ = b;
  return path;
}

std::optional<Path> Path::circle(float cx, float cy, float r) { return oval(cx - r, cy - r, 2.0f * r, 2.0f * r); }

std::optional<Path> Path::oval(float x, float y, float w, float h) {
  if (!valid_box(x, y, w, h)) return std::nullopt;
  const float rx = w / 2.0f;
  const float ry = h / 2.0f;
  const float cx = x + rx;
  const float cy = y + ry;
  // For a radius of 10 the control points lie about 5.52 from the centre lines.
  const float kx = rx * kQuarterArc;
  const float ky = ry * kQuarterArc;
  PathBuilder b;
  b.move_to(cx + rx, cy);
  b.cubic_to(cx + rx, cy + ky, cx + kx, cy + ry, cx, cy + ry);
  b.cubic_to(cx - kx, cy + ry, cx - rx, cy + ky, cx - rx, cy);
  b.cubic_to(cx - rx, cy - ky, cx - kx, cy - ry, cx, cy - ry);
  b.cubic_to(cx + kx, cy - ry, cx + rx, cy - ky, cx + rx, cy);
  b.close();
  return b.finish();
}

std::optional<Path> Path::rect(float x, float y, float w, float h) {
  if (!valid_box(x, y, w, h)) return std::nullopt;
  PathBuilder b;
  b.move_to(x, y);
  b.line_to(x + w, y);
  b.line_to(x + w, y + h);
  b.line_to(x, y + h);
  b.close();
  return b.finish();
}

}  // namespace haldora::svg_icon
