#include "haldora/svg_icon/raster.hpp"

#include "scanline.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_STROKER_H

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <span>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
  v = std::clamp(v, -kMaxCoordinate, kMaxCoordinate);
  // Rounded half away from zero, as lround rounds, without the library
  // call: the part cut off by truncation is exact at this size.
  auto whole = static_cast<FT_Pos>(v);
  const double rest = v - static_cast<double>(whole);
  if (rest >= 0.5) ++whole;
  if (rest <= -0.5) --whole;
  return whole;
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
  void clear() {
    points.clear();
    tags.clear();
    contours.clear();
    contour_start = 0;
  }
};

// Into `o`, emptied first; left empty when the path is too large.
template <typename Map>
void to_outline(Outline& o, const Path& path, Map map) {
  o.clear();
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
    if (o.too_large()) {
      o.clear();
      return;
    }
  }
  o.end_contour();
}

// Both 8-bit channels in the low bytes of the word's halves (0x00BB00RR)
// times k / 255, each rounded as (x * k + 127) / 255 rounds: t / 255 is
// (t + t / 256 + 1) / 256 for every t below 65535, and x * k + 127 is at
// most 65152. A pixel's bytes R, G, B, A read as one little-endian word.
static_assert(std::endian::native == std::endian::little);
std::uint32_t scaled_pair(std::uint32_t pair, unsigned k) {
  const std::uint32_t t = pair * k + 0x007F007Fu;
  return ((t + ((t >> 8) & 0x00FF00FFu) + 0x00010001u) >> 8) & 0x00FF00FFu;
}

// Source-over with a premultiplied source: every channel becomes src + dst
// x keep / 255, rounded, where keep is 255 less the source's alpha at the
// pixel's coverage. Worked out once for each coverage of one paint, when a
// span first asks for it, and kept while the paint is in use: an outline's
// edge spans come in many coverages, and a tile's outlines in few paints.
class BlendTable {
 public:
  struct Entry {
    std::uint32_t src = 0;
    std::uint32_t keep = 255;  // 255: nothing shows
  };

  bool holds(const Paint& paint) const {
    return paint.r == paint_.r && paint.g == paint_.g && paint.b == paint_.b && paint.a == paint_.a &&
           paint.anti_alias == paint_.anti_alias;
  }
  void use(const Paint& paint) {
    paint_ = paint;
    known_.fill(0);
  }

  const Entry& at(unsigned coverage) {
    const std::uint64_t bit = std::uint64_t{1} << (coverage & 63);
    if ((known_[coverage >> 6] & bit) == 0) {
      known_[coverage >> 6] |= bit;
      entries_[coverage] = work_out(coverage);
    }
    return entries_[coverage];
  }

 private:
  Entry work_out(unsigned coverage) const {
    // Without anti-aliasing a pixel is in when at least half of it is covered.
    if (!paint_.anti_alias) coverage = coverage >= 128 ? 255 : 0;
    const unsigned alpha = (paint_.a * coverage + 127) / 255;
    return {scaled_pair(paint_.r | std::uint32_t{paint_.b} << 16, alpha) |
                scaled_pair(paint_.g | std::uint32_t{255} << 16, alpha) << 8,
            255 - alpha};
  }

  Paint paint_{};
  std::array<std::uint64_t, 4> known_{};
  std::array<Entry, 256> entries_{};
};

// The tables of the last few paints used: a map's casings and fills, its
// lines and their labels take turns, a few paints at a time.
class BlendTables {
 public:
  BlendTable& of(const Paint& paint) {
    ++clock_;
    std::size_t oldest = 0;
    for (std::size_t i = 0; i < kTables; ++i) {
      if (tables_[i].holds(paint)) {
        used_[i] = clock_;
        return tables_[i];
      }
      if (used_[i] < used_[oldest]) oldest = i;
    }
    used_[oldest] = clock_;
    tables_[oldest].use(paint);
    return tables_[oldest];
  }

 private:
  static constexpr std::size_t kTables = 4;
  std::array<BlendTable, kTables> tables_{};
  std::array<std::uint64_t, kTables> used_{};  // when each was last asked for
  std::uint64_t clock_ = 0;
};

struct SpanTarget {
  Pixmap* pixmap;
  BlendTable* blend;  // the paint's
};

void spans(void* user, int y, std::span<const scanline::Span> row_spans) {
  auto& t = *static_cast<SpanTarget*>(user);
  Pixmap& pm = *t.pixmap;
  // The outline's rows count upwards from the bottom of the map.
  const long row = static_cast<long>(pm.height) - 1 - y;
  if (row < 0 || row >= static_cast<long>(pm.height)) return;
  std::uint8_t* line = pm.data.data() + static_cast<std::size_t>(row) * pm.width * 4;
  // The rows come bottom up and an edge moves little from one to the next:
  // the pixels at both ends of this row's spans two rows up are fetched
  // now, so that blending them then does not wait for memory.
  if (row >= 2 && !row_spans.empty()) {
    const std::size_t stride = static_cast<std::size_t>(pm.width) * 4;
    const long first = std::clamp<long>(row_spans.front().x, 0, static_cast<long>(pm.width) - 1);
    const long last = std::clamp<long>(static_cast<long>(row_spans.back().x) + row_spans.back().length - 1, 0,
                                       static_cast<long>(pm.width) - 1);
    __builtin_prefetch(line - 2 * stride + first * 4, 1);
    __builtin_prefetch(line - 2 * stride + last * 4, 1);
  }
  BlendTable& blend = *t.blend;
  // The rasteriser was given the map's own size as its clip: every span
  // lies inside the row and has at least one pixel.
  for (const scanline::Span& span : row_spans) {
    const BlendTable::Entry& e = blend.at(span.coverage);
    const unsigned keep = e.keep;
    if (keep == 255) continue;  // nothing shows
    std::uint8_t* px = line + static_cast<std::size_t>(span.x) * 4;
    const long count = span.length;
    if (keep == 0) {
      // Fully covered by an opaque paint: the pixels become its colour (the
      // source at full alpha). A long run sixteen pixels a store and the
      // rest one at a time (no store then crosses a cache line that the
      // one before it wrote, which counts on a map too large for the
      // caches); a shorter one four at a time, the last four ending on its
      // last pixel.
      const std::uint32_t colour = e.src;
      if (count >= 32) {
        std::uint8_t run[64];
        for (int k = 0; k < 64; k += 4) std::memcpy(run + k, &colour, 4);
        long x = 0;
        for (; x + 16 <= count; x += 16) std::memcpy(px + x * 4, run, 64);
        for (; x < count; ++x) std::memcpy(px + x * 4, &colour, 4);
      } else if (count >= 4) {
        std::uint8_t four[16];
        for (int k = 0; k < 16; k += 4) std::memcpy(four + k, &colour, 4);
        std::uint8_t* const last = px + (count - 4) * 4;
        for (; px < last; px += 16) std::memcpy(px, four, 16);
        std::memcpy(last, four, 16);
      } else {
        for (long k = 0; k < count; ++k) std::memcpy(px + k * 4, &colour, 4);
      }
      continue;
    }
    const std::uint32_t src = e.src;
    std::uint8_t* const end = px + count * 4;
    // No channel carries into the next: src + dst x keep / 255 <= alpha + keep.
#if defined(__SSE2__)
    // The four channels of a pixel in 16-bit lanes, each rounded as
    // scaled_pair rounds.
    const __m128i zero = _mm_setzero_si128();
    const __m128i k16 = _mm_set1_epi16(static_cast<short>(keep));
    const __m128i half = _mm_set1_epi16(0x7F);
    const __m128i one = _mm_set1_epi16(1);
    do {
      std::uint32_t dst = 0;
      std::memcpy(&dst, px, 4);
      __m128i t = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(dst)), zero);
      t = _mm_add_epi16(_mm_mullo_epi16(t, k16), half);
      t = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), one), 8);
      dst = src + static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(t, zero)));
      std::memcpy(px, &dst, 4);
      px += 4;
    } while (px != end);
#else
    // Two channels at a time, red and blue in one word, green and alpha in
    // another.
    do {
      std::uint32_t dst = 0;
      std::memcpy(&dst, px, 4);
      dst = src + (scaled_pair(dst & 0x00FF00FFu, keep) | scaled_pair((dst >> 8) & 0x00FF00FFu, keep) << 8);
      std::memcpy(px, &dst, 4);
      px += 4;
    } while (px != end);
#endif
  }
}

void render_outline(Pixmap& pixmap, FT_Outline& outline, const Paint& paint) {
  if (outline.n_points == 0) return;
  // Kept on the thread: a map tile draws thousands of outlines in a few paints.
  thread_local BlendTables tables;
  SpanTarget target{&pixmap, &tables.of(paint)};
  // A refused outline draws nothing.
  (void)scanline::render(outline, static_cast<int>(pixmap.width), static_cast<int>(pixmap.height), spans, &target);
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

// ---- Our own stroker for round joins ----
//
// The outline of a polyline's stroke with round joins, walked as FreeType's
// stroker walks it: along the left offset, round the end, back along the
// right offset and round the start. A join's outer side is an arc; its inner
// side is the point where the two offsets cross, or, where a segment is too
// short to reach it, a detour through the vertex whose small loop has the
// same winding, so the nonzero fill covers it once. A closed subpath gives
// its two offset loops, the inner one wound against the outer. Everything
// is worked out in doubles, with trigonometry only once per join, where
// FreeType's fixed-point stroker spends most of a map tile's time.

struct Vec {
  double x = 0.0;
  double y = 0.0;
};
Vec operator+(Vec a, Vec b) { return {a.x + b.x, a.y + b.y}; }
Vec operator-(Vec a, Vec b) { return {a.x - b.x, a.y - b.y}; }
Vec operator*(Vec a, double k) { return {a.x * k, a.y * k}; }
double cross(Vec a, Vec b) { return a.x * b.y - a.y * b.x; }
double dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y; }

// 26.6 fixed point, rounded half away from zero as fixed() rounds, without
// its library call: the stroker's points are many.
FT_Pos near_fixed(double v) {
  if (!(v == v)) return 0;  // not a number: only from coordinates that overflowed
  v = std::clamp(v, -kMaxCoordinate, kMaxCoordinate);
  return static_cast<FT_Pos>(v + (v >= 0.0 ? 0.5 : -0.5));
}

// How far a flattened curve or arc may stray from the true one, in pixels.
constexpr double kFlatness = 0.05;
// Points closer than this to the one before (pixels) add nothing.
constexpr double kSamePoint = 1e-4;

class RoundStroker {
 public:
  RoundStroker(Pixmap& pixmap, const Paint& paint, double half_width)
      : pixmap_(pixmap), paint_(paint), half_(half_width) {
    // One arc step whose chord strays at most kFlatness from the circle.
    const double ratio = std::clamp(1.0 - kFlatness / half_, -1.0, 1.0);
    step_ = std::max(2.0 * std::acos(ratio), 0.05);
    // A turn whose tangent is below this (with room for atan2's rounding)
    // is one arc step for certain, and needs no angle worked out.
    if (step_ < 1.5) one_step_tan_ = std::tan(step_) * (1.0 - 1e-6);
  }

  // One subpath's points in pixels.
  void subpath(std::vector<Vec>& pts, bool closed, bool round_caps) {
    // Drop repeated points, and a closing point on the start.
    std::size_t kept = 0;
    for (std::size_t k = 0; k < pts.size(); ++k) {
      if (kept > 0 && dot(pts[k] - pts[kept - 1], pts[k] - pts[kept - 1]) < kSamePoint * kSamePoint) continue;
      pts[kept++] = pts[k];
    }
    pts.resize(kept);
    if (closed && pts.size() > 1 &&
        dot(pts.back() - pts.front(), pts.back() - pts.front()) < kSamePoint * kSamePoint)
      pts.pop_back();
    // A subpath that never moves draws nothing, as with FreeType's stroker.
    if (pts.size() < 2) return;
    const std::size_t n = pts.size();
    const std::size_t segments = closed ? n : n - 1;
    // Only runs of segments that come near the map are outlined: a piece of
    // the stroke wholly off the map changes no pixel's winding, and a run
    // cut at a vertex whose next segment lies off the map is cut where
    // nothing of the stroke shows.
    const double margin = half_ + 2.0;
    auto near = [&](std::size_t k) {
      const Vec a = pts[k];
      const Vec b = pts[(k + 1) % n];
      return std::max(a.x, b.x) + margin > 0.0 && std::min(a.x, b.x) - margin < pixmap_.width &&
             std::max(a.y, b.y) + margin > 0.0 && std::min(a.y, b.y) - margin < pixmap_.height;
    };
    bool all = true;
    for (std::size_t k = 0; k < segments && all; ++k) all = near(k);
    if (all) {
      if (closed) {
        ring(pts);
      } else {
        open(std::span<const Vec>(pts), round_caps, round_caps);
      }
      return;
    }
    // A ring cut open starts at a segment off the map.
    std::size_t from = 0;
    if (closed) {
      while (near(from)) ++from;
      std::rotate(pts.begin(), pts.begin() + static_cast<std::ptrdiff_t>(from), pts.end());
      pts.push_back(pts.front());
    }
    const std::size_t count = pts.size() - 1;
    auto near_open = [&](std::size_t k) {
      const Vec a = pts[k];
      const Vec b = pts[k + 1];
      return std::max(a.x, b.x) + margin > 0.0 && std::min(a.x, b.x) - margin < pixmap_.width &&
             std::max(a.y, b.y) + margin > 0.0 && std::min(a.y, b.y) - margin < pixmap_.height;
    };
    for (std::size_t k = 0; k < count;) {
      if (!near_open(k)) {
        ++k;
        continue;
      }
      std::size_t end = k;
      while (end < count && near_open(end)) ++end;
      // Points k .. end; true ends keep their caps.
      open(std::span<const Vec>(pts).subspan(k, end - k + 1), round_caps && !closed && k == 0,
           round_caps && !closed && end == count);
      k = end;
    }
  }

  void finish() { flush(); }

 private:
  static Vec unit(Vec a, Vec b) {
    const Vec d = b - a;
    return d * (1.0 / std::sqrt(dot(d, d)));
  }
  static Vec left_of(Vec d) { return {-d.y, d.x}; }

  // From the end of one segment's offset `from` to the start of the next
  // one's `to` (both of length half_) round vertex v, on the side they lie
  // on: an arc on the outer side; on the inner side the point where the two
  // offsets cross, when both segments reach it, else a detour through the
  // vertex (whose overlap the nonzero fill covers once; two borders in one
  // pixel would count it twice at the edge, so the crossing is preferred).
  void turn(Vec v, Vec from, Vec to, double before, double after, bool outer_when_negative) {
    const double c = cross(from, to);
    const double d = dot(from, to);
    if (d > 0.0 && std::fabs(c) < kSamePoint * half_) {
      add(v + to);
      return;
    }
    if (c < 0.0 || (c == 0.0 && outer_when_negative)) {
      add(v + from);
      if (c < 0.0 && d > 0.0 && -c < d * one_step_tan_) {
        add(v + to);  // what arc() adds for a turn of one step
        return;
      }
      arc(v, from, to, c == 0.0 ? -std::numbers::pi : std::atan2(c, d));
      return;
    }
    const double h2 = half_ * half_;
    if (h2 + d > 1e-9 * h2) {
      // The offsets cross at (from + to) / (1 + cos), tan(turn / 2) x half
      // along each segment from the vertex.
      const double along = half_ * std::fabs(c) / (h2 + d);
      if (along <= before && along <= after) {
        add(v + (from + to) * (h2 / (h2 + d)));
        return;
      }
    }
    add(v + from);
    add(v);
    add(v + to);
  }

  // Points after centre + from (which the caller has added), turning by
  // sweep (radians), ending exactly on centre + to.
  void arc(Vec centre, Vec from, Vec to, double sweep) {
    const int steps = std::max(1, static_cast<int>(std::ceil(std::fabs(sweep) / step_)));
    if (steps > 1) {
      const double a = sweep / steps;
      const double c = std::cos(a);
      const double sn = std::sin(a);
      Vec r = from;
      for (int k = 1; k < steps; ++k) {
        r = {r.x * c - r.y * sn, r.x * sn + r.y * c};
        add(centre + r);
      }
    }
    add(centre + to);
  }

  void open(std::span<const Vec> p, bool cap_start, bool cap_end) {
    const std::size_t n = p.size();
    auto length = [&](std::size_t k) { return std::sqrt(dot(p[k + 1] - p[k], p[k + 1] - p[k])); };
    Vec first = left_of(unit(p[0], p[1])) * half_;
    add(p[0] + first);
    Vec offset = first;
    for (std::size_t k = 1; k + 1 < n; ++k) {
      const Vec next = left_of(unit(p[k], p[k + 1])) * half_;
      turn(p[k], offset, next, length(k - 1), length(k), true);
      offset = next;
    }
    add(p[n - 1] + offset);
    // Round the end: from the left offset through the direction of travel.
    if (cap_end) {
      arc(p[n - 1], offset, offset * -1.0, -std::numbers::pi);
    } else {
      add(p[n - 1] - offset);
    }
    offset = offset * -1.0;
    for (std::size_t k = n - 2; k > 0; --k) {
      const Vec next = left_of(unit(p[k], p[k - 1])) * half_;
      turn(p[k], offset, next, length(k), length(k - 1), false);
      offset = next;
    }
    add(p[0] + offset);
    if (cap_start) arc(p[0], offset, first, -std::numbers::pi);
    end();
  }

  // Both offset loops of a closed subpath, the band between them wound as
  // an open stroke's (the ring's points turned round when it runs the other
  // way), so that overlapping rings of one path add up instead of cancelling.
  void ring(std::vector<Vec>& p) {
    double area = 0.0;
    for (std::size_t k = 0; k < p.size(); ++k) area += cross(p[k], p[(k + 1) % p.size()]);
    if (area < 0.0) std::reverse(p.begin(), p.end());
    const std::size_t n = p.size();
    for (int side = 0; side < 2; ++side) {
      // Side 0 walks forwards on the left, side 1 backwards on the right:
      // both are the left offset of their own direction of travel. Each
      // loop starts halfway along its first segment, away from any join.
      auto at = [&](std::size_t k) { return side == 0 ? p[k % n] : p[(n - k % n) % n]; };
      auto length = [&](std::size_t k) { return std::sqrt(dot(at(k + 1) - at(k), at(k + 1) - at(k))); };
      Vec offset = left_of(unit(at(0), at(1))) * half_;
      add((at(0) + at(1)) * 0.5 + offset);
      for (std::size_t k = 1; k <= n; ++k) {
        const Vec next = left_of(unit(at(k), at(k + 1))) * half_;
        turn(at(k), offset, next, length(k - 1), length(k), side == 0);
        offset = next;
      }
      end();
    }
  }

  void add(Vec p) {
    outline_.add({near_fixed(p.x * 64.0), near_fixed((static_cast<double>(pixmap_.height) - p.y) * 64.0)},
                 FT_CURVE_TAG_ON);
  }
  void end() {
    outline_.end_contour();
    // FreeType counts points in 16 bits: a very long line is filled in
    // parts (an overlap at a seam shows only with a translucent paint).
    if (outline_.points.size() > kMaxOutline / 2) flush();
  }
  void flush() {
    if (outline_.points.size() <= kMaxOutline) render(pixmap_, outline_, paint_, false);
    outline_.points.clear();
    outline_.tags.clear();
    outline_.contours.clear();
    outline_.contour_start = 0;
  }

  Pixmap& pixmap_;
  const Paint& paint_;
  double half_;
  double step_ = 0.5;
  double one_step_tan_ = 0.0;  // 0: every outer turn through atan2
  // Kept from one stroke to the next on the thread: a map tile strokes
  // thousands of lines.
  Outline& outline_ = thread_outline();

  static Outline& thread_outline() {
    thread_local Outline outline;
    outline.points.clear();
    outline.tags.clear();
    outline.contours.clear();
    outline.contour_start = 0;
    return outline;
  }
};

// A curve from `from` cut into lines, as many as its bend needs.
template <std::size_t kControls>
void flatten(std::vector<Vec>& out, Vec from, const std::array<Vec, kControls>& ctrl, Vec to) {
  double bend = 0.0;
  if constexpr (kControls == 1) {
    bend = std::hypot(from.x - 2 * ctrl[0].x + to.x, from.y - 2 * ctrl[0].y + to.y) / 4.0;
  } else {
    bend = 0.75 * std::max(std::hypot(from.x - 2 * ctrl[0].x + ctrl[1].x, from.y - 2 * ctrl[0].y + ctrl[1].y),
                           std::hypot(ctrl[0].x - 2 * ctrl[1].x + to.x, ctrl[0].y - 2 * ctrl[1].y + to.y));
  }
  const int steps = std::clamp(static_cast<int>(std::ceil(std::sqrt(bend / kFlatness))), 1, 64);
  for (int k = 1; k <= steps; ++k) {
    const double t = static_cast<double>(k) / steps;
    const double u = 1.0 - t;
    if constexpr (kControls == 1) {
      out.push_back(from * (u * u) + ctrl[0] * (2 * u * t) + to * (t * t));
    } else {
      out.push_back(from * (u * u * u) + ctrl[0] * (3 * u * u * t) + ctrl[1] * (3 * u * t * t) + to * (t * t * t));
    }
  }
}

void stroke_round(Pixmap& pixmap, const Path& path, const Paint& paint, double half_width, bool round_caps,
                  const Transform& t) {
  RoundStroker stroker(pixmap, paint, half_width);
  auto px = [&](Point p) { return Vec{p.x * static_cast<double>(t.sx) + t.tx, p.y * static_cast<double>(t.sy) + t.ty}; };
  thread_local std::vector<Vec> pts;
  pts.clear();
  bool open = false;
  Vec start{};
  auto done = [&](bool closed) {
    if (open) stroker.subpath(pts, closed, round_caps);
    pts.clear();
    open = false;
  };
  for (const PathElement& e : path.elements()) {
    switch (e.verb) {
      case Verb::Move:
        done(false);
        start = px(e.pts[0]);
        pts.push_back(start);
        open = true;
        break;
      case Verb::Line: pts.push_back(px(e.pts[0])); break;
      case Verb::Quad:
        flatten<1>(pts, pts.back(), {px(e.pts[0])}, px(e.pts[1]));
        break;
      case Verb::Cubic:
        flatten<2>(pts, pts.back(), {px(e.pts[0]), px(e.pts[1])}, px(e.pts[2]));
        break;
      case Verb::Close:
        done(true);
        break;
    }
  }
  done(false);
  stroker.finish();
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
  // Kept on the thread: a map tile fills thousands of shapes.
  thread_local Outline o;
  to_outline(o, path, [&](Point p) { return to_pixels(p.x, p.y, transform, pixmap.height); });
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

namespace haldora::svg_icon::raster {

void stroke_round_joined(Pixmap& pixmap, const Path& path, const Paint& paint, const Stroke& stroke,
                         const Transform& transform) {
  const bool even = std::fabs(transform.sx) == std::fabs(transform.sy);
  if (stroke.join != LineJoin::Round || stroke.cap == LineCap::Square || !even) {
    stroke_path(pixmap, path, paint, stroke, transform);
    return;
  }
  if (paint.a == 0 || !(stroke.width > 0.0f) || !std::isfinite(stroke.width)) return;
  const double half = stroke.width / 2.0 * std::fabs(static_cast<double>(transform.sx));
  if (!(half > 0.0) || !std::isfinite(half)) return;
  const bool round = stroke.cap == LineCap::Round;
  if (usable_dashes(stroke.dashes)) {
    for (const Path& on : dash_chunks(path, stroke.dashes, stroke.dash_offset, std::numeric_limits<std::size_t>::max()))
      stroke_round(pixmap, on, paint, half, round, transform);
    return;
  }
  stroke_round(pixmap, path, paint, half, round, transform);
}

}  // namespace haldora::svg_icon::raster
