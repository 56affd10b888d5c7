#include "scanline.hpp"

#include <algorithm>
#include <cmath>
#include <climits>
#include <cstdint>
#include <utility>
#include <vector>

namespace haldora::svg_icon::raster::scanline {

namespace {

// Everything below works in subpixels, 1/256 of a pixel: the outline's 26.6
// steps are 4 of them, and a pixel's area is 256 x 256 of them. A cell's
// area is kept doubled (the trapezoid rule's halves stay whole), so a fully
// covered pixel counts 2 x 256 x 256, and its coverage out of 256 is that
// shifted down by 9.
constexpr int kBits = 8;
constexpr std::int64_t kOne = std::int64_t{1} << kBits;
constexpr int kCoverageShift = kBits + 1;
// Points are clamped to this (26.6, 2^21 pixels either way) first, so that
// every product below stays far inside 64 bits.
constexpr FT_Pos kMaxPos = FT_Pos{1} << 27;
// Halvings of one curve at most (65,536 lines), however long it is.
constexpr int kMaxDepth = 16;
// The clip is cut to this many pixels each way (FreeType's spans and our
// pixel maps go no further).
constexpr int kMaxSide = 32767;

struct Vec {
  std::int64_t x = 0;
  std::int64_t y = 0;
};

// The signed height of the edges crossing one pixel cell (positive going
// up) and their doubled area: for each piece of an edge, its height times
// the sum of its two x offsets inside the cell. The cells of a row are
// chained left to right through `next` (cell 0, right of every pixel, ends
// the row); a column of -1 holds what lies left of the clip.
struct Cell {
  std::int32_t x = 0;
  std::int32_t next = 0;
  std::int32_t cover = 0;
  std::int64_t area = 0;
};

Vec subpixels(const FT_Vector& v) {
  return {static_cast<std::int64_t>(std::clamp(v.x, -kMaxPos, kMaxPos)) * 4,
          static_cast<std::int64_t>(std::clamp(v.y, -kMaxPos, kMaxPos)) * 4};
}

int tag_of(const FT_Outline& o, int i) { return FT_CURVE_TAG(o.tags[i]); }

// The on point implied halfway between two conic controls, on the
// outline's own 1/64 grid (halves cut towards zero) as FreeType places it.
Vec between(Vec a, Vec b) { return {(a.x + b.x) / 8 * 4, (a.y + b.y) / 8 * 4}; }

// Contour ends rising and inside the points; every cubic control one of a
// pair between on points (or the contour's start).
bool well_formed(const FT_Outline& o) {
  int first = 0;
  for (int k = 0; k < o.n_contours; ++k) {
    const int last = o.contours[k];
    if (last < first || last >= o.n_points) return false;
    if (tag_of(o, first) == FT_CURVE_TAG_CUBIC) return false;
    for (int i = first; i <= last; ++i) {
      if (tag_of(o, i) != FT_CURVE_TAG_CUBIC) continue;
      if (tag_of(o, i - 1) != FT_CURVE_TAG_ON) return false;
      if (i + 1 > last || tag_of(o, i + 1) != FT_CURVE_TAG_CUBIC) return false;
      if (i + 2 <= last && tag_of(o, i + 2) != FT_CURVE_TAG_ON) return false;
      ++i;
    }
    first = last + 1;
  }
  return true;
}

class Rasteriser {
 public:
  bool run(const FT_Outline& o, int width, int height, SpanSink sink, void* user) {
    // Cell 0 ends every row's chain: it lies right of any pixel, so that a
    // search along a row stops there with no test for the chain's end.
    if (capacity_ == 0) grow();
    cell_[0] = {INT32_MAX, 0, 0, 0};
    count_ = 1;
    last_ = -1;
    last_prev_ = -1;
    last_row_ = -1;
    if (width <= 0 || height <= 0 || o.n_points <= 0 || o.n_contours <= 0) return true;
    if (o.points == nullptr || o.tags == nullptr || o.contours == nullptr) return false;
    if (!well_formed(o)) return false;
    width = std::min(width, kMaxSide);
    height = std::min(height, kMaxSide);
    width_ = width;
    right_ = static_cast<std::int64_t>(width) * kOne;
    // The rows the outline's points (and so its curves) can reach.
    Vec lo = subpixels(o.points[0]);
    Vec hi = lo;
    for (int i = 1; i < o.n_points; ++i) {
      const Vec p = subpixels(o.points[i]);
      lo = {std::min(lo.x, p.x), std::min(lo.y, p.y)};
      hi = {std::max(hi.x, p.x), std::max(hi.y, p.y)};
    }
    // Wholly right of the clip, or left of it (where it only adds and then
    // takes away the same cover on every row), the outline shows nothing.
    if (lo.x >= right_ || hi.x <= 0) return true;
    row_lo_ = static_cast<int>(std::max<std::int64_t>(0, lo.y >> kBits));
    row_hi_ = static_cast<int>(std::min<std::int64_t>(height - 1, (hi.y - 1) >> kBits));
    if (row_lo_ > row_hi_) return true;
    bottom_ = static_cast<std::int64_t>(row_lo_) * kOne;
    top_ = static_cast<std::int64_t>(row_hi_ + 1) * kOne;
    heads_.assign(static_cast<std::size_t>(row_hi_ - row_lo_ + 1), 0);
    walk(o);
    sweep((o.flags & FT_OUTLINE_EVEN_ODD_FILL) != 0, sink, user);
    return true;
  }

 private:
  // Every contour closed back to its start; two conic controls in a row
  // have an on point halfway between them, and a contour may start on a
  // control (then at its last point, or halfway to it when that is a
  // control too).
  void walk(const FT_Outline& o) {
    int first = 0;
    for (int k = 0; k < o.n_contours; ++k) {
      const int last = o.contours[k];
      auto point = [&](int i) { return subpixels(o.points[i]); };
      Vec start = point(first);
      int from = first + 1;
      int to = last;
      if (tag_of(o, first) == FT_CURVE_TAG_CONIC) {
        from = first;
        if (tag_of(o, last) == FT_CURVE_TAG_ON) {
          start = point(last);
          to = last - 1;
        } else {
          const Vec a = point(first);
          const Vec b = point(last);
          start = between(a, b);
        }
      }
      at_ = start;
      int i = from;
      bool closed = false;
      while (i <= to && !closed) {
        const int tag = tag_of(o, i);
        if (tag == FT_CURVE_TAG_ON) {
          line_to(point(i++));
        } else if (tag == FT_CURVE_TAG_CONIC) {
          Vec control = point(i++);
          for (;;) {
            if (i > to) {
              conic_to(control, start);
              closed = true;
              break;
            }
            const Vec next = point(i);
            if (tag_of(o, i) == FT_CURVE_TAG_ON) {
              conic_to(control, next);
              ++i;
              break;
            }
            // Another control (a cubic one is refused by well_formed).
            conic_to(control, between(control, next));
            control = next;
            ++i;
          }
        } else {
          const Vec c1 = point(i);
          const Vec c2 = point(i + 1);
          i += 2;
          if (i > to) {
            cubic_to(c1, c2, start);
            closed = true;
          } else {
            cubic_to(c1, c2, point(i++));
          }
        }
      }
      if (!closed) line_to(start);
      first = last + 1;
    }
  }

  void line_to(Vec p) {
    line(at_.x, at_.y, p.x, p.y);
    at_ = p;
  }

  // A piece of curve whose control points all lie above, below or right of
  // the clip changes nothing; one wholly left of it only moves the cover at
  // the left edge, which depends on where it starts and ends, not on the
  // way between: all of them go as their chord.
  bool outside(std::initializer_list<Vec> pts) const {
    std::int64_t x0 = pts.begin()->x, x1 = x0, y0 = pts.begin()->y, y1 = y0;
    for (const Vec& p : pts) {
      x0 = std::min(x0, p.x);
      x1 = std::max(x1, p.x);
      y0 = std::min(y0, p.y);
      y1 = std::max(y1, p.y);
    }
    return y1 <= bottom_ || y0 >= top_ || x0 >= right_ || x1 <= 0;
  }

  // Curves are cut in halves (in whole subpixels, each new point rounded
  // down once) until flat enough, by the same measures as FreeType's own
  // rasteriser, so that glyphs and stroke outlines come out as they did
  // there. A conic strays from its chord by a quarter of its second
  // difference p0 - 2 p1 + p2, and each halving quarters that: the number
  // of halvings follows from the whole curve's, until no coordinate of it
  // is above a quarter pixel, and its chords are within 1/16 pixel of it.
  void conic_to(Vec c, Vec p) {
    std::int64_t d = std::max(std::abs(at_.x - 2 * c.x + p.x), std::abs(at_.y - 2 * c.y + p.y));
    int halvings = 0;
    for (; d > kOne / 4 && halvings < kMaxDepth; d >>= 2) ++halvings;
    conic(at_, c, p, halvings);
  }
  void conic(Vec a, Vec b, Vec c, int halvings) {
    if (halvings == 0 || outside({a, b, c})) {
      line_to(c);
      return;
    }
    const Vec ab{(a.x + b.x) >> 1, (a.y + b.y) >> 1};
    const Vec bc{(b.x + c.x) >> 1, (b.y + c.y) >> 1};
    const Vec m{(a.x + 2 * b.x + c.x) >> 2, (a.y + 2 * b.y + c.y) >> 2};
    conic(a, ab, m, halvings - 1);
    conic(m, bc, c, halvings - 1);
  }

  // A cubic is flat enough when both controls lie within 1/6 pixel (each
  // coordinate) of the points a third and two thirds along its chord; the
  // curve is then within 1/8 pixel of the chord.
  void cubic_to(Vec c1, Vec c2, Vec p) { cubic(at_, c1, c2, p, 0); }
  void cubic(Vec a, Vec b, Vec c, Vec d, int depth) {
    const std::int64_t limit = kOne / 2;
    if (depth >= kMaxDepth ||
        (std::abs(2 * a.x - 3 * b.x + d.x) <= limit && std::abs(2 * a.y - 3 * b.y + d.y) <= limit &&
         std::abs(a.x - 3 * c.x + 2 * d.x) <= limit && std::abs(a.y - 3 * c.y + 2 * d.y) <= limit) ||
        outside({a, b, c, d})) {
      line_to(d);
      return;
    }
    const Vec sab{a.x + b.x, a.y + b.y};
    const Vec sbc{b.x + c.x, b.y + c.y};
    const Vec scd{c.x + d.x, c.y + d.y};
    const Vec ab{sab.x >> 1, sab.y >> 1};
    const Vec cd{scd.x >> 1, scd.y >> 1};
    const Vec abc{(sab.x + sbc.x) >> 2, (sab.y + sbc.y) >> 2};
    const Vec bcd{(sbc.x + scd.x) >> 2, (sbc.y + scd.y) >> 2};
    const Vec m{(sab.x + 2 * sbc.x + scd.x) >> 3, (sab.y + 2 * sbc.y + scd.y) >> 3};
    cubic(a, ab, abc, m, depth + 1);
    cubic(m, bcd, cd, d, depth + 1);
  }

  // One straight edge, cut at every row it crosses inside the clip. It is
  // always walked upwards; one that runs down leaves negative cover. Every
  // crossing, of a row's bottom or of a cell's side, is worked out from
  // the edge's own end and slope and rounded down to the subpixel, so that
  // no error adds up along the edge, and two pieces that meet share the
  // point, so every row's cover adds up to the edge's height.
  void line(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1) {
    if (y0 == y1) return;  // a level edge covers nothing
    int sign = 1;
    if (y0 > y1) {
      std::swap(x0, x1);
      std::swap(y0, y1);
      sign = -1;
    }
    if (y1 <= bottom_ || y0 >= top_) return;
    if (x0 >= right_ && x1 >= right_) return;
    const std::int64_t ya = std::max(y0, bottom_);
    const std::int64_t y_end = std::min(y1, top_);
    int row = static_cast<int>(ya >> kBits);
    const int last_row = static_cast<int>((y_end - 1) >> kBits);
    if ((x0 < 0 && x1 < 0) || x0 == x1) {
      // Wholly left of the clip (cover only) or upright: the same cell on
      // every row.
      const int cx = x0 < 0 ? -1 : static_cast<int>(x0 >> kBits);
      const std::int64_t twice_fx = x0 < 0 ? 0 : 2 * (x0 & (kOne - 1));
      std::int64_t from = ya;
      for (; row <= last_row; ++row) {
        const std::int64_t to = std::min(y_end, static_cast<std::int64_t>(row + 1) * kOne);
        const std::int64_t h = sign * (to - from);
        add(cx, row, h, twice_fx * h);
        from = to;
      }
      return;
    }
    ex_ = x0;
    ey_ = y0;
    dxdy_ = static_cast<double>(x1 - x0) / static_cast<double>(y1 - y0);
    // The other slope only when the edge is seen to cross a cell's side:
    // many edges never leave their column in a row.
    edx_ = x1 - x0;
    edy_ = y1 - y0;
    have_dydx_ = false;
    std::int64_t xa = ya == y0 ? x0 : x_at(ya);
    std::int64_t base = static_cast<std::int64_t>(row) * kOne;
    std::int64_t from = ya - base;
    const std::int64_t xb_end = y_end == y1 ? x1 : x_at(y_end);
    if (std::min(x0, x1) >= 0 && std::max(x0, x1) <= right_) {
      // Inside the clip from end to end, as nearly every edge is.
      for (; row < last_row; ++row) {
        const std::int64_t xb = x_at(base + kOne);
        cells(row, base, xa, from, xb, kOne, sign);
        xa = xb;
        from = 0;
        base += kOne;
      }
      cells(row, base, xa, from, xb_end, y_end - base, sign);
      return;
    }
    for (; row < last_row; ++row) {
      const std::int64_t xb = x_at(base + kOne);
      piece(row, base, xa, from, xb, kOne, sign);
      xa = xb;
      from = 0;
      base += kOne;
    }
    piece(row, base, xa, from, xb_end, y_end - base, sign);
  }

  // Rounded down, without a library call.
  static std::int64_t floor_of(double v) {
    const auto t = static_cast<std::int64_t>(v);
    return t - (static_cast<double>(t) > v ? 1 : 0);
  }
  // Where the current edge crosses height y, and (from a row's bottom at
  // `base`, kept within the piece from ya to yb) where it crosses x.
  std::int64_t x_at(std::int64_t y) const { return ex_ + floor_of(static_cast<double>(y - ey_) * dxdy_); }
  std::int64_t y_at(std::int64_t x, std::int64_t base, std::int64_t ya, std::int64_t yb) {
    if (!have_dydx_) {
      dydx_ = static_cast<double>(edy_) / static_cast<double>(edx_);
      have_dydx_ = true;
    }
    return std::clamp(ey_ + floor_of(static_cast<double>(x - ex_) * dydx_) - base, ya, yb);
  }

  // The part of an edge inside the row whose bottom is `base`, from (xa,
  // ya) up to (xb, yb), y counted from the row's bottom. What lies left of
  // the clip is kept as cover in a cell before the first pixel; what lies
  // right of it is dropped.
  void piece(int row, std::int64_t base, std::int64_t xa, std::int64_t ya, std::int64_t xb, std::int64_t yb,
             int sign) {
    if (xa < 0 || xb < 0) {
      if (xa < 0 && xb < 0) {
        add(-1, row, sign * (yb - ya), 0);
        return;
      }
      const std::int64_t ym = y_at(0, base, ya, yb);
      if (xa < 0) {
        add(-1, row, sign * (ym - ya), 0);
        xa = 0;
        ya = ym;
      } else {
        add(-1, row, sign * (yb - ym), 0);
        xb = 0;
        yb = ym;
      }
    }
    if (xa > right_ || xb > right_) {
      if (xa >= right_ && xb >= right_) return;
      const std::int64_t ym = y_at(right_, base, ya, yb);
      if (xa > right_) {
        xa = right_;
        ya = ym;
      } else {
        xb = right_;
        yb = ym;
      }
    }
    if (ya != yb) cells(row, base, xa, ya, xb, yb, sign);
  }

  // A piece inside one row and inside the clip, cut at every cell it
  // crosses; ya < yb. Every cell it leaves lies at column 0 or right of it.
  [[gnu::always_inline]] void cells(int row, std::int64_t base, std::int64_t xa, std::int64_t ya, std::int64_t xb,
                                    std::int64_t yb, int sign) {
    const int first = static_cast<int>(xa >> kBits);
    const int last = static_cast<int>(xb >> kBits);
    const std::int64_t fxa = xa & (kOne - 1);
    const std::int64_t fxb = xb & (kOne - 1);
    if (first == last) {
      const std::int64_t h = sign * (yb - ya);
      add_cell(first, row, h, (fxa + fxb) * h);
      return;
    }
    if (xb > xa) {
      // Out of the first cell's right side, across whole cells, into the
      // last.
      std::int64_t y = y_at(static_cast<std::int64_t>(first + 1) * kOne, base, ya, yb);
      std::int64_t h = sign * (y - ya);
      add_cell(first, row, h, (fxa + kOne) * h);
      for (int cx = first + 1; cx < last; ++cx) {
        const std::int64_t next = y_at(static_cast<std::int64_t>(cx + 1) * kOne, base, y, yb);
        h = sign * (next - y);
        add_cell(cx, row, h, kOne * h);
        y = next;
      }
      h = sign * (yb - y);
      add_cell(last, row, h, fxb * h);
      return;
    }
    // Leftwards: out of the first cell's left side (a piece that starts on
    // a side starts in the cell before it), across whole cells, into the
    // last from its right side.
    int cx = first;
    std::int64_t fx = fxa;
    if (fx == 0) {
      --cx;
      fx = kOne;
      if (cx == last) {
        const std::int64_t h = sign * (yb - ya);
        add_cell(cx, row, h, (kOne + fxb) * h);
        return;
      }
    }
    std::int64_t y = y_at(static_cast<std::int64_t>(cx) * kOne, base, ya, yb);
    std::int64_t h = sign * (y - ya);
    add_cell(cx, row, h, fx * h);
    for (--cx; cx > last; --cx) {
      const std::int64_t next = y_at(static_cast<std::int64_t>(cx) * kOne, base, y, yb);
      h = sign * (next - y);
      add_cell(cx, row, h, kOne * h);
      y = next;
    }
    h = sign * (yb - y);
    add_cell(last, row, h, (kOne + fxb) * h);
  }

  void add(int cx, int row, std::int64_t cover, std::int64_t area) {
    if (cx < 0) {
      // Left of the clip only the cover counts, carried into the row.
      cx = -1;
      area = 0;
    }
    add_cell(cx, row, cover, area);
  }

  // A cell at column -1 (left of the clip) or at a pixel's column.
  [[gnu::always_inline]] void add_cell(int cx, int row, std::int64_t cover, std::int64_t area) {
    if (cover == 0) return;  // no height here, so no area either
    if (cx >= width_) return;
    // An edge's next piece is most often in the cell of its last one, or
    // in the row's next or previous cell: the search for a cell's place in
    // its row starts there when it can, so that a long edge along a row
    // (and the other side of a thin stroke coming back along it) adds each
    // of its cells at once.
    std::int32_t& head = heads_[static_cast<std::size_t>(row - row_lo_)];
    std::int32_t prev = -1;  // the cell the new one follows; -1: first in its row
    std::int32_t k = head;
    if (row == last_row_) {
      Cell& c = cell_[last_];
      if (c.x == cx) {
        c.cover += static_cast<std::int32_t>(cover);
        c.area += area;
        return;
      }
      if (c.x < cx) {
        prev = last_;
        k = c.next;
      } else if (last_prev_ < 0 || cell_[last_prev_].x < cx) {
        prev = last_prev_;
        k = last_;
      }
    }
    while (cell_[k].x < cx) {
      prev = k;
      k = cell_[k].next;
    }
    last_row_ = row;
    last_prev_ = prev;
    if (cell_[k].x == cx) {
      Cell& c = cell_[k];
      c.cover += static_cast<std::int32_t>(cover);
      c.area += area;
      last_ = k;
      return;
    }
    if (count_ == capacity_) grow();
    const std::int32_t n = count_++;
    cell_[n] = {cx, k, static_cast<std::int32_t>(cover), area};
    (prev < 0 ? head : cell_[prev].next) = n;
    last_ = n;
  }

  void grow() {
    cells_.resize(std::max<std::size_t>(1024, 2 * cells_.size()));
    cell_ = cells_.data();
    capacity_ = static_cast<std::int32_t>(std::min<std::size_t>(cells_.size(), INT32_MAX));
  }

  // Each row swept left to right along its chain: a pixel's coverage is the
  // cover of every cell before it plus its own cell's, less its own cell's
  // area.
  void sweep(bool even_odd, SpanSink sink, void* user) {
    if (count_ == 1) return;
    if (even_odd) {
      sweep_rows<true>(sink, user);
    } else {
      sweep_rows<false>(sink, user);
    }
  }

  template <bool kEvenOdd>
  static std::uint8_t coverage(std::int64_t v) {
    std::uint64_t a = static_cast<std::uint64_t>(v < 0 ? -v : v) >> kCoverageShift;
    if constexpr (kEvenOdd) {
      a &= 2 * kOne - 1;
      if (a > static_cast<std::uint64_t>(kOne)) a = 2 * kOne - a;
    }
    return static_cast<std::uint8_t>(std::min<std::uint64_t>(a, 255));
  }

  template <bool kEvenOdd>
  void sweep_rows(SpanSink sink, void* user) {
    const Cell* cells = cell_;
    // A row has at most two spans for each of its cells and one more after
    // them. The first slot stays a span that nothing can join, so that a
    // new span never asks whether there is one before it.
    const std::size_t most = 2 * static_cast<std::size_t>(count_) + 2;
    if (spans_.size() < most) spans_.resize(most);
    spans_[0] = {-2, 0, 0};
    Span* const first = spans_.data() + 1;
    for (std::size_t i = 0; i < heads_.size(); ++i) {
      std::int32_t k = heads_[i];
      if (k == 0) continue;
      Span* out = first;
      // Runs of one coverage are handed on as one span, however they came.
      auto emit = [&out](std::int32_t x, std::int32_t length, std::uint8_t coverage) {
        if (coverage == 0) return;
        Span& s = out[-1];
        if (s.x + s.length == x && s.coverage == coverage) {
          s.length += length;
          return;
        }
        *out++ = {x, length, coverage};
      };
      std::int64_t acc = 0;  // the cover carried from the left
      std::int32_t x = 0;    // the first pixel not yet handed on
      if (cells[k].x < 0) {
        // What lies left of the clip comes first and only carries its cover.
        acc = cells[k].cover;
        k = cells[k].next;
      }
      for (; k != 0; k = cells[k].next) {
        const Cell& c = cells[k];
        if (c.x > x && acc != 0) emit(x, c.x - x, coverage<kEvenOdd>(acc * 2 * kOne));
        emit(c.x, 1, coverage<kEvenOdd>((acc + c.cover) * 2 * kOne - c.area));
        x = c.x + 1;
        acc += c.cover;
      }
      if (acc != 0 && x < width_) emit(x, width_ - x, coverage<kEvenOdd>(acc * 2 * kOne));
      if (out != first) sink(user, row_lo_ + static_cast<int>(i), std::span<const Span>(first, out));
    }
  }

  // The outline's cells: the first count_ of cells_, which grows by
  // doubling and is never shrunk; cell_ points at its first.
  std::vector<Cell> cells_;
  Cell* cell_ = nullptr;
  std::int32_t count_ = 0;
  std::int32_t capacity_ = 0;
  std::vector<std::int32_t> heads_;  // each row's first cell, or 0
  std::int32_t last_ = -1;           // the cell added to last, in row last_row_,
  std::int32_t last_prev_ = -1;      // and the one before it there (-1: none)
  int last_row_ = -1;
  std::vector<Span> spans_;  // a row's spans, after one that nothing joins
  int width_ = 0;
  std::int64_t right_ = 0;  // the clip's right edge in subpixels
  int row_lo_ = 0;          // the rows the outline can touch inside the clip
  int row_hi_ = 0;
  std::int64_t bottom_ = 0;  // and their bottom and top in subpixels
  std::int64_t top_ = 0;
  Vec at_;
  // The edge being walked: its lower end and its slope both ways.
  std::int64_t ex_ = 0;
  std::int64_t ey_ = 0;
  double dxdy_ = 0.0;
  double dydx_ = 0.0;  // worked out from edx_ and edy_ on first use
  std::int64_t edx_ = 0;
  std::int64_t edy_ = 0;
  bool have_dydx_ = false;
};

}  // namespace

bool render(const FT_Outline& outline, int width, int height, SpanSink sink, void* user) {
  // Kept on the thread: a map tile renders thousands of outlines, on
  // whichever worker takes it.
  thread_local Rasteriser rasteriser;
  return rasteriser.run(outline, width, height, sink, user);
}

}  // namespace haldora::svg_icon::raster::scanline
