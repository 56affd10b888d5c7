#include "haldora/svg_icon/raster.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_STROKER_H

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace haldora::svg_icon::raster {

namespace {

// FreeType's outlines count points and contours in 16 bits and its spans
// place x in 16 bits: larger paths and wider maps are refused.
constexpr std::size_t kMaxOutline = 32767;
constexpr std::uint32_t kMaxSide = 32767;
// Pixel coordinates are clamped to this (in 26.6 fixed point, 2^21 pixels),
// far outside any map and far inside FreeType's range.
constexpr double kMaxCoordinate = 134217728.0;

// One FreeType instance per thread: rendering runs on whatever thread calls
// it and FreeType instances must not be shared between threads.
class Library {
 public:
  Library() {
    if (FT_Init_FreeType(&lib_) != 0) lib_ = nullptr;
  }
  ~Library() {
    if (lib_ != nullptr) FT_Done_FreeType(lib_);
  }
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;
  FT_Library get() const { return lib_; }

 private:
  FT_Library lib_ = nullptr;
};

FT_Library library() {
  thread_local Library lib;
  return lib.get();
}

FT_Pos fixed(double v) {
  if (!(v == v)) return 0;  // not a number: the shape was checked finite, so only an overflow lands here
  return static_cast<FT_Pos>(std::lround(std::clamp(v, -kMaxCoordinate, kMaxCoordinate)));
}

// A FreeType outline held in our own vectors.
struct Outline {
  std::vector<FT_Vector> points;
  std::vector<char> tags;
  std::vector<short> contours;
  std::size_t contour_start = 0;

  void end_contour() {
    const std::size_t n = points.size() - contour_start;
    if (n == 1) {  // a lone point draws nothing
      points.pop_back();
      tags.pop_back();
    } else if (n > 1) {
      contours.push_back(static_cast<short>(points.size() - 1));
    }
    contour_start = points.size();
  }
  void add(FT_Vector v, char tag) {
    points.push_back(v);
    tags.push_back(tag);
  }
  bool too_large() const { return points.size() > kMaxOutline || contours.size() > kMaxOutline; }
};

template <typename Map>
Outline to_outline(const Path& path, Map map) {
  Outline o;
  for (const PathElement& e : path.elements()) {
    switch (e.verb) {
      case Verb::Move:
        o.end_contour();
        o.add(map(e.pts[0]), FT_CURVE_TAG_ON);
        break;
      case Verb::Line: o.add(map(e.pts[0]), FT_CURVE_TAG_ON); break;
      case Verb::Quad:
        o.add(map(e.pts[0]), FT_CURVE_TAG_CONIC);
        o.add(map(e.pts[1]), FT_CURVE_TAG_ON);
        break;
      case Verb::Cubic:
        o.add(map(e.pts[0]), FT_CURVE_TAG_CUBIC);
        o.add(map(e.pts[1]), FT_CURVE_TAG_CUBIC);
        o.add(map(e.pts[2]), FT_CURVE_TAG_ON);
        break;
      case Verb::Close: o.end_contour(); break;
    }
    if (o.too_large()) return {};
  }
  o.end_contour();
  return o;
}

struct SpanTarget {
  Pixmap* pixmap;
  const Paint* paint;
};

void blend(std::uint8_t* px, const Paint& paint, unsigned coverage) {
  const unsigned alpha = (paint.a * coverage + 127) / 255;
  if (alpha == 0) return;
  const unsigned keep = 255 - alpha;
  const std::uint8_t src[4] = {static_cast<std::uint8_t>((paint.r * alpha + 127) / 255),
                               static_cast<std::uint8_t>((paint.g * alpha + 127) / 255),
                               static_cast<std::uint8_t>((paint.b * alpha + 127) / 255),
                               static_cast<std::uint8_t>(alpha)};
  for (int c = 0; c < 4; ++c) {
    px[c] = static_cast<std::uint8_t>(src[c] + (px[c] * keep + 127) / 255);
  }
}

void spans(int y, int count, const FT_Span* span, void* user) {
  auto& t = *static_cast<SpanTarget*>(user);
  Pixmap& pm = *t.pixmap;
  // FreeType's rows count upwards from the bottom of the map.
  const long row = static_cast<long>(pm.height) - 1 - y;
  if (row < 0 || row >= static_cast<long>(pm.height)) return;
  std::uint8_t* line = pm.data.data() + static_cast<std::size_t>(row) * pm.width * 4;
  for (int i = 0; i < count; ++i) {
    unsigned coverage = span[i].coverage;
    // Without anti-aliasing a pixel is in when at least half of it is covered.
    if (!t.paint->anti_alias) coverage = coverage >= 128 ? 255 : 0;
    if (coverage == 0) continue;
    const long x0 = std::max<long>(0, span[i].x);
    const long x1 = std::min<long>(pm.width, static_cast<long>(span[i].x) + span[i].len);
    if (coverage == 255 && t.paint->a == 255) {
      // Fully covered by an opaque paint: the pixels become the colour.
      const std::uint8_t px[4] = {t.paint->r, t.paint->g, t.paint->b, 255};
      for (long x = x0; x < x1; ++x) std::memcpy(line + x * 4, px, 4);
      continue;
    }
    for (long x = x0; x < x1; ++x) blend(line + x * 4, *t.paint, coverage);
  }
}

void render_outline(Pixmap& pixmap, FT_Outline& outline, const Paint& paint) {
  FT_Library lib = library();
  if (lib == nullptr || outline.n_points == 0) return;
  SpanTarget target{&pixmap, &paint};
  FT_Raster_Params params{};
  params.source = &outline;
  params.flags = FT_RASTER_FLAG_AA | FT_RASTER_FLAG_DIRECT | FT_RASTER_FLAG_CLIP;
  params.gray_spans = spans;
  params.user = &target;
  params.clip_box = {0, 0, static_cast<FT_Pos>(pixmap.width), static_cast<FT_Pos>(pixmap.height)};
  (void)FT_Outline_Render(lib, &outline, &params);  // a refused outline draws nothing
}

void render(Pixmap& pixmap, Outline& o, const Paint& paint, bool even_odd) {
  if (o.points.empty() || o.contours.empty()) return;
  FT_Outline outline{};
  outline.n_points = static_cast<short>(o.points.size());
  outline.n_contours = static_cast<short>(o.contours.size());
  outline.points = o.points.data();
  outline.tags = o.tags.data();
  outline.contours = o.contours.data();
  outline.flags = even_odd ? FT_OUTLINE_EVEN_ODD_FILL : FT_OUTLINE_NONE;
  render_outline(pixmap, outline, paint);
}

// User units to 26.6 pixels, y pointing up as FreeType wants.
FT_Vector to_pixels(double x, double y, const Transform& t, std::uint32_t height) {
  const double px = x * t.sx + t.tx;
  const double py = y * t.sy + t.ty;
  return {fixed(px * 64.0), fixed((static_cast<double>(height) - py) * 64.0)};
}

FT_Stroker_LineCap cap_of(LineCap c) {
  switch (c) {
    case LineCap::Round: return FT_STROKER_LINECAP_ROUND;
    case LineCap::Square: return FT_STROKER_LINECAP_SQUARE;
    case LineCap::Butt: break;
  }
  return FT_STROKER_LINECAP_BUTT;
}

FT_Stroker_LineJoin join_of(LineJoin j) {
  switch (j) {
    case LineJoin::Round: return FT_STROKER_LINEJOIN_ROUND;
    case LineJoin::Bevel: return FT_STROKER_LINEJOIN_BEVEL;
    case LineJoin::Miter: break;
  }
  return FT_STROKER_LINEJOIN_MITER_VARIABLE;
}

class StrokerHandle {
 public:
  explicit StrokerHandle(FT_Library lib) {
    if (lib == nullptr || FT_Stroker_New(lib, &s_) != 0) s_ = nullptr;
  }
  ~StrokerHandle() {
    if (s_ != nullptr) FT_Stroker_Done(s_);
  }
  StrokerHandle(const StrokerHandle&) = delete;
  StrokerHandle& operator=(const StrokerHandle&) = delete;
  FT_Stroker get() const { return s_; }

 private:
  FT_Stroker s_ = nullptr;
};

// Feeds the subpaths of a path to the stroker, each open or closed as the
// path says; false when FreeType refuses one. Segments that do not move (in
// FreeType's own fixed-point units) are left out, and a subpath without any
// other is skipped: FreeType's stroker does not cope with a closed subpath
// that never moves.
bool feed(FT_Stroker stroker, const Path& path, double unit) {
  const auto& els = path.elements();
  auto v = [&](Point p) { return FT_Vector{fixed(p.x * unit), fixed(p.y * unit)}; };
  auto same = [](FT_Vector a, FT_Vector b) { return a.x == b.x && a.y == b.y; };
  auto moves = [&](const PathElement& e, FT_Vector from) {
    const int n = e.verb == Verb::Line ? 1 : e.verb == Verb::Quad ? 2 : e.verb == Verb::Cubic ? 3 : 0;
    for (int k = 0; k < n; ++k) {
      if (!same(v(e.pts[static_cast<std::size_t>(k)]), from)) return true;
    }
    return false;
  };
  auto end_of = [](const PathElement& e) { return e.pts[e.verb == Verb::Quad ? 1 : e.verb == Verb::Cubic ? 2 : 0]; };
  std::size_t i = 0;
  while (i < els.size()) {
    // A subpath: a move, then segments up to the next move or close.
    const std::size_t start = i++;
    std::size_t end = i;
    while (end < els.size() && els[end].verb != Verb::Move && els[end].verb != Verb::Close) ++end;
    const bool closed = end < els.size() && els[end].verb == Verb::Close;
    FT_Vector at = v(els[start].pts[0]);
    bool any = false;
    for (std::size_t k = i; k < end && !any; ++k) {
      any = moves(els[k], at);
      at = v(end_of(els[k]));
    }
    if (any) {
      FT_Vector from = v(els[start].pts[0]);
      if (FT_Stroker_BeginSubPath(stroker, &from, closed ? 0 : 1) != 0) return false;
      at = from;
      for (std::size_t k = i; k < end; ++k) {
        const PathElement& e = els[k];
        if (!moves(e, at)) continue;
        FT_Error err = 0;
        if (e.verb == Verb::Line) {
          FT_Vector to = v(e.pts[0]);
          err = FT_Stroker_LineTo(stroker, &to);
        } else if (e.verb == Verb::Quad) {
          FT_Vector c = v(e.pts[0]);
          FT_Vector to = v(e.pts[1]);
          err = FT_Stroker_ConicTo(stroker, &c, &to);
        } else if (e.verb == Verb::Cubic) {
          FT_Vector c1 = v(e.pts[0]);
          FT_Vector c2 = v(e.pts[1]);
          FT_Vector to = v(e.pts[2]);
          err = FT_Stroker_CubicTo(stroker, &c1, &c2, &to);
        }
        if (err != 0) return false;
        at = v(end_of(e));
      }
      if (FT_Stroker_EndSubPath(stroker) != 0) return false;
    }
    i = closed ? end + 1 : end;
  }
  return true;
}

bool usable_dashes(const std::vector<float>& dashes) {
  if (dashes.empty()) return false;
  double sum = 0.0;
  for (float d : dashes) {
    if (!(d >= 0.0f) || !std::isfinite(d)) return false;
    sum += d;
  }
  return sum > 0.0 && std::isfinite(sum);
}

// The subpaths of a path as polylines, curves cut into short lines.
std::vector<std::pair<std::vector<Point>, bool>> polylines(const Path& path) {
  std::vector<std::pair<std::vector<Point>, bool>> out;
  Point at{};
  for (const PathElement& e : path.elements()) {
    switch (e.verb) {
      case Verb::Move:
        out.push_back({{e.pts[0]}, false});
        at = e.pts[0];
        break;
      case Verb::Line:
        if (out.empty()) out.push_back({{at}, false});
        out.back().first.push_back(e.pts[0]);
        at = e.pts[0];
        break;
      case Verb::Quad:
      case Verb::Cubic: {
        if (out.empty()) out.push_back({{at}, false});
        constexpr int kSteps = 16;
        const Point p0 = at;
        for (int k = 1; k <= kSteps; ++k) {
          const float t = static_cast<float>(k) / kSteps;
          const float u = 1.0f - t;
          Point q;
          if (e.verb == Verb::Quad) {
            q = {u * u * p0.x + 2 * u * t * e.pts[0].x + t * t * e.pts[1].x,
                 u * u * p0.y + 2 * u * t * e.pts[0].y + t * t * e.pts[1].y};
          } else {
            q = {u * u * u * p0.x + 3 * u * u * t * e.pts[0].x + 3 * u * t * t * e.pts[1].x + t * t * t * e.pts[2].x,
                 u * u * u * p0.y + 3 * u * u * t * e.pts[0].y + 3 * u * t * t * e.pts[1].y + t * t * t * e.pts[2].y};
          }
          out.back().first.push_back(q);
        }
        at = e.verb == Verb::Quad ? e.pts[1] : e.pts[2];
        break;
      }
      case Verb::Close:
        if (!out.empty()) {
          out.back().second = true;
          at = out.back().first.front();
        }
        break;
    }
  }
  return out;
}

// A pattern step at most this many times per path: a hostile path whose
// point lies far away cannot keep a map worker busy for hours.
constexpr std::size_t kMaxDashSteps = std::size_t{1} << 18;

// The "on" pieces, at most `per_chunk` of them to each path returned:
// FreeType outlines hold at most 32767 points, so a long dashed line is
// stroked in parts (the pieces do not overlap, so nothing shows twice).
std::vector<Path> dash_chunks(const Path& path, const std::vector<float>& dashes, float offset, std::size_t per_chunk) {
  std::vector<Path> chunks;
  if (!usable_dashes(dashes)) return chunks;
  double period = 0.0;
  for (float d : dashes) period += d;
  PathBuilder builder;
  std::size_t pieces = 0;
  std::size_t steps = 0;
  auto flush = [&] {
    if (auto p = builder.finish()) chunks.push_back(std::move(*p));
    pieces = 0;
  };
  for (auto& [points, closed] : polylines(path)) {
    if (closed && points.size() > 1) points.push_back(points.front());
    // Where in the pattern the subpath starts.
    double into = std::fmod(static_cast<double>(std::isfinite(offset) ? offset : 0.0f), period);
    if (into < 0) into += period;
    std::size_t index = 0;
    while (into >= dashes[index]) {
      into -= dashes[index];
      index = (index + 1) % dashes.size();
    }
    double left = dashes[index] - into;  // of the current dash entry
    bool on = index % 2 == 0;
    bool drawing = false;
    for (std::size_t k = 1; k < points.size() && steps < kMaxDashSteps; ++k) {
      const Point a = points[k - 1];
      const Point b = points[k];
      const double dx = b.x - a.x;
      const double dy = b.y - a.y;
      const double length = std::hypot(dx, dy);
      double done = 0.0;
      while (done < length && steps++ < kMaxDashSteps) {
        const double step = std::min(left, length - done);
        const double t0 = done / length;
        const double t1 = (done + step) / length;
        if (on) {
          if (!drawing) {
            if (pieces == per_chunk) flush();
            builder.move_to(static_cast<float>(a.x + dx * t0), static_cast<float>(a.y + dy * t0));
            drawing = true;
            ++pieces;
          }
          builder.line_to(static_cast<float>(a.x + dx * t1), static_cast<float>(a.y + dy * t1));
        }
        done += step;
        left -= step;
        if (left <= 0.0) {
          index = (index + 1) % dashes.size();
          left = dashes[index];
          on = index % 2 == 0;
          drawing = false;
        }
      }
    }
  }
  flush();
  return chunks;
}

}  // namespace

std::optional<Path> dash_path(const Path& path, const std::vector<float>& dashes, float offset) {
  std::vector<Path> chunks = dash_chunks(path, dashes, offset, std::numeric_limits<std::size_t>::max());
  if (chunks.empty()) return std::nullopt;
  return std::move(chunks.front());
}

std::optional<Pixmap> Pixmap::create(std::uint32_t width, std::uint32_t height) {
  if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide) return std::nullopt;
  if (static_cast<std::uint64_t>(width) * height > (std::uint64_t{1} << 28)) return std::nullopt;
  Pixmap p;
  p.width = width;
  p.height = height;
  p.data.assign(static_cast<std::size_t>(width) * height * 4, 0);
  return p;
}

void fill_path(Pixmap& pixmap, const Path& path, const Paint& paint, FillRule rule, const Transform& transform) {
  if (paint.a == 0) return;
  Outline o = to_outline(path, [&](Point p) { return to_pixels(p.x, p.y, transform, pixmap.height); });
  render(pixmap, o, paint, rule == FillRule::EvenOdd);
}

void stroke_path(Pixmap& pixmap, const Path& path, const Paint& paint, const Stroke& stroke,
                 const Transform& transform) {
  if (paint.a == 0 || !(stroke.width > 0.0f) || !std::isfinite(stroke.width)) return;
  if (usable_dashes(stroke.dashes)) {
    Stroke solid = stroke;
    solid.dashes.clear();
    for (const Path& chunk : dash_chunks(path, stroke.dashes, stroke.dash_offset, 512))
      stroke_path(pixmap, chunk, paint, solid, transform);
    return;
  }
  FT_Library lib = library();
  StrokerHandle stroker(lib);
  if (stroker.get() == nullptr) return;
  // The stroke is worked out in user units (so that a squeezed view box
  // squeezes it too), scaled evenly so that FreeType's 1/64 steps are a
  // quarter of the finer pixel axis or finer.
  const double unit = std::max({std::fabs(static_cast<double>(transform.sx)),
                                std::fabs(static_cast<double>(transform.sy)), 1e-3}) *
                      256.0;
  FT_Stroker_Set(stroker.get(), fixed(stroke.width / 2.0 * unit), cap_of(stroke.cap), join_of(stroke.join),
                 static_cast<FT_Fixed>(stroke.miter_limit * 65536.0f));
  if (!feed(stroker.get(), path, unit)) return;
  FT_UInt points = 0;
  FT_UInt contours = 0;
  if (FT_Stroker_GetCounts(stroker.get(), &points, &contours) != 0) return;
  if (points == 0 || points > kMaxOutline || contours > kMaxOutline) return;
  FT_Outline outline{};
  if (FT_Outline_New(lib, points, static_cast<FT_Int>(contours), &outline) != 0) return;
  outline.n_points = 0;
  outline.n_contours = 0;
  FT_Stroker_Export(stroker.get(), &outline);
  for (short k = 0; k < outline.n_points; ++k) {
    FT_Vector& p = outline.points[k];
    p = to_pixels(static_cast<double>(p.x) / unit, static_cast<double>(p.y) / unit, transform, pixmap.height);
  }
  // Nonzero fill; the owner flag stays, so that FT_Outline_Done frees the
  // points.
  outline.flags &= FT_OUTLINE_OWNER;
  render_outline(pixmap, outline, paint);
  FT_Outline_Done(lib, &outline);
}

}  // namespace haldora::svg_icon::raster
