/*
 * Works out the range a chart row shows, the tick positions and texts along it, and a power-of-two
 * divisor that keeps extreme values within floating point, and handles the pointer on the strip
 * beside the plot. Ranges enter and leave in real units; the marks and the strip's pan and zoom
 * work in values divided by the scale, and axis_label multiplies back before it formats. The
 * strip's result lives in the channel's fixed_range, and clearing that field returns the row to
 * the automatic range.
 */
#include "scope/value_axis.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include <fmt/format.h>

#include "scope/math.hpp"

namespace haldora::scope::value_axis {

namespace {

constexpr float kWheelPoints = 40.0f;  // points of scrolling per wheel notch
constexpr double kDbMax = std::numeric_limits<double>::max();

// The difference is tested too, because two finite ends can lie too far apart: -1e308 and 1e308
// differ by 2e308, which overflows to infinity.
bool finite_range(double lo, double hi) { return std::isfinite(lo) && std::isfinite(hi) && hi > lo && std::isfinite(hi - lo); }

// Trailing zeros, then trailing dots, of a text that holds a dot.
std::string trimmed(std::string text) {
  // Without a dot the zeros carry value: "100" must not become "1".
  if (text.find('.') == std::string::npos) return text;
  while (!text.empty() && text.back() == '0') text.pop_back();
  while (!text.empty() && text.back() == '.') text.pop_back();
  return text;
}

int clamp_int(double v, int lo, int hi) {
  // clamp would hand a NaN through, and casting that to int is undefined.
  if (std::isnan(v)) return lo;
  // The clamp is done in double, before the cast, so an infinite or huge value lands on a bound
  // instead of overflowing the int.
  return static_cast<int>(std::clamp(v, static_cast<double>(lo), static_cast<double>(hi)));
}

// A - the next float below A: the spacing of the values near A.
double spacing_below(double a) { return a - std::nextafter(a, -std::numeric_limits<double>::infinity()); }

}  // namespace

Range value_range(const ChannelSeries& series, double t0, double t1) {
  double mn = std::numeric_limits<double>::infinity();
  double mx = -std::numeric_limits<double>::infinity();
  if (const auto stats = data::stats_between(series, t0, t1)) {
    mn = stats->min;
    mx = stats->max;
  } else {
    // The neighbour on each side of a window that holds no sample.
    for (const auto& [t, v] : data::visible_points(series, t0, t1, 1)) {
      if (std::isnan(v)) continue;
      mn = std::min(mn, v);
      mx = std::max(mx, v);
    }
  }
  // The starting infinities are still crossed, so no value was found.
  if (mn > mx) return {-1.0, 1.0};
  // 10 to 30 gets a margin of 1 and shows 9 to 31. A flat line at 5 gets a tenth of its value, 4.5
  // to 5.5, and a flat line at 0 gets -0.5 to 0.5.
  const double d = mx != mn ? (mx - mn) * 0.05 : mn != 0.0 ? std::fabs(mn) * 0.1 : 0.5;
  double low = mn - d;
  double high = mx + d;
  // Near the largest double the margin itself can overflow; the bare extreme is kept then.
  if (!std::isfinite(low)) low = mn;
  if (!std::isfinite(high)) high = mx;
  // A margin too small to move the ends, as with a flat subnormal value, leaves the range empty.
  // The ends then step to the neighbouring doubles so that they differ.
  if (high > low) return {low, high};
  const double inf = std::numeric_limits<double>::infinity();
  const double below = std::isnan(mn) || mn == -inf ? mn : std::nextafter(mn, -inf);
  const double above = std::isnan(mx) || mx == inf ? mx : std::nextafter(mx, inf);
  return {below, above};
}

double value_scale(Range range, std::span<const plot::Point> points) {
  double lo = range.first;
  double hi = range.second;
  for (const auto& [t, v] : points) {
    if (std::isnan(v)) continue;
    lo = std::fmin(lo, v);
    hi = std::fmax(hi, v);
  }
  const double span = hi - lo;
  // An empty span needs no scaling. Otherwise both the span and its reciprocal must be finite: 0
  // to 1e-310 has a finite span, but 1 / 1e-310 overflows, so it is scaled.
  if (std::isfinite(span) && (span <= 0.0 || std::isfinite(1.0 / span))) return 1.0;
  const double m = std::fmax(std::fabs(lo), std::fabs(hi));
  if (!std::isfinite(m) || m == 0.0) return 1.0;
  const auto bits = std::bit_cast<std::uint64_t>(m);
  constexpr std::uint64_t kExponent = 0x7FF0000000000000ull;
  // m is not negative, so what is left is the largest power of two not above it: 12 gives 8.
  // Dividing by a power of two keeps the mantissa intact for normal results.
  if ((bits & kExponent) != 0) return std::bit_cast<double>(bits & kExponent);  // mantissa cleared
  return std::bit_cast<double>(std::bit_floor(bits));  // a subnormal: its highest set bit
}

std::string value_label(double v, double step, bool trim) {
  if (v == 0.0) return "0";
  const double e = std::floor(std::log10(std::fabs(v)));
  // Without a usable step f lies 16 decades below the value, which rules out the fixed form and
  // gives 16 digits after the dot.
  const double f = step > 0.0 && std::isfinite(step) ? std::floor(std::log10(step)) : e - 16.0;
  const int k = clamp_int(-f, 0, 16);
  // For 12.5 with a step of 0.5, e is 1, f is -1 and k is 1, which gives "12.5"; 12 gives "12.0",
  // trimmed to "12".
  if (e >= -4.0 && e < 7.0 && k < 7) {
    std::string fixed = fmt::format("{:.{}f}", v, k);
    // A fixed text of 11 characters or more goes on to the scientific form: -1234567.891 with a
    // step of 0.002 becomes "-1.234567891e6".
    if (fixed.size() < 11) return trim ? trimmed(std::move(fixed)) : fixed;
  }
  const int p = clamp_int(e - f, 0, 16);
  const std::string text = fmt::format("{:.{}e}", v, p);
  const std::size_t at = text.find('e');
  if (at == std::string::npos) return text;  // not a number, or infinite
  std::string mantissa = text.substr(0, at);
  std::string exponent = text.substr(at + 1);
  std::string sign;
  if (!exponent.empty() && (exponent.front() == '+' || exponent.front() == '-')) {
    if (exponent.front() == '-') sign = "-";
    exponent.erase(0, 1);
  }
  // The formatter writes a sign and at least two exponent digits: "1.25e+07" ends as "1.25e7" and
  // "e-05" as "e-5".
  const std::size_t digit = exponent.find_first_not_of('0');
  exponent = digit == std::string::npos ? "0" : exponent.substr(digit);
  if (trim) mantissa = trimmed(std::move(mantissa));
  return mantissa + "e" + sign + exponent;
}

std::string axis_label(double scale, TickMark mark, Range) {
  // The step is scaled with the value so that the decimals suit real units. Its sign is dropped
  // because value_label takes a step that is not positive as unknown.
  if (scale == 1.0) return value_label(mark.value, std::fabs(mark.step), true);
  return value_label(mark.value * scale, std::fabs(mark.step * scale), true);
}

std::vector<TickMark> value_marks(double scale, Range visible, double& base_step) {
  const auto [lo, hi] = visible;
  std::vector<TickMark> marks;
  bool made = false;
  if (scale != 1.0) {
    const double r = std::min(std::fmax(std::fabs(scale * lo), std::fabs(scale * hi)), kDbMax);
    // The spacing of doubles at the range's largest real magnitude, in scaled units. Marks closer
    // than this would stand for the same real value.
    const double d = spacing_below(r) / scale;
    if (d > 0.0 && std::isfinite(d) && d > base_step) {
      const double smallest = std::max(d, (hi - lo) / 4096.0);
      marks = plot::standard_marks(visible, {smallest, smallest * 10.0, smallest * 100.0});
      made = true;
    } else if (!std::isnan(d)) {
      base_step = std::max(base_step, d);
    }
  }
  if (!made) {
    if (!std::isfinite(lo) || !std::isfinite(hi) || !(hi - lo > 0.0) || !std::isfinite(hi - lo)) return {};
    if (!(base_step >= 0.0) || !std::isfinite(base_step)) return {};
    const double a = std::fmax(std::fabs(lo), std::fabs(hi));
    // The finest step is at least 1/4096 of the range, which bounds the number of marks, and no
    // finer than doubles can tell apart.
    double g = std::max({base_step, (hi - lo) / 4096.0, spacing_below(a)});
    // Rounds up to a decade: 0 to 100 gives 0.0244, whose exponent rounds up to -1, so the steps
    // are 0.1, 1 and 10.
    const double n = std::clamp(std::ceil(std::log10(g)), static_cast<double>(std::numeric_limits<std::int32_t>::min()),
                                static_cast<double>(std::numeric_limits<std::int32_t>::max()));
    const double decade = std::pow(10.0, n);
    if (std::isfinite(decade)) g = decade;
    const auto finite_or = [g](double s) { return std::isfinite(s) ? s : g; };
    marks = plot::standard_marks(visible, {g, finite_or(g * 10.0), finite_or(g * 100.0)});
  }
  // A mark can be finite in scaled units and overflow in real ones; it could not be labelled.
  std::erase_if(marks, [scale](const TickMark& m) { return !std::isfinite(m.value * scale); });
  return marks;
}

void show_value_axis_strip(gui::DrawArea& area, const ImRect& frame, float width, std::size_t channel_index,
                           ScopeChannel& channel, Range range, double scale) {
  ImRect rect{{frame.Min.x - width, frame.Min.y}, {frame.Min.x, frame.Max.y}};
  rect.ClipWithFull(area.clip());
  if (rect.GetWidth() <= 0.0f || rect.GetHeight() <= 0.0f) return;
  const gui::Response r = gui::interact(area, rect, area.make_id("value-axis", channel_index), gui::Sense::ClickAndDrag);
  if (r.hovered || r.dragged) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeNS);
  if (r.double_clicked) {
    channel.fixed_range.reset();
    area.request_repaint();
    return;
  }
  ImGuiIO& io = ImGui::GetIO();
  const double lo = range.first / scale;
  const double hi = range.second / scale;
  const double per_point = (hi - lo) / std::max(static_cast<double>(frame.GetHeight()), 1.0);
  double new_lo = lo;
  double new_hi = hi;
  if (r.dragged) {
    // Positive downwards, so the curve follows the pointer.
    const double dy = io.MouseDelta.y;
    new_lo += dy * per_point;
    new_hi += dy * per_point;
  }
  if (r.hovered) {
    // The wheel over the axis is the axis' own: the list does not scroll.
    const float wheel = io.MouseWheel;
    io.MouseWheel = 0.0f;
    io.MouseWheelH = 0.0f;
    const double z = std::exp2(static_cast<double>(wheel) * kWheelPoints / 240.0);
    if (z != 1.0 && ImGui::IsMousePosValid(&io.MousePos)) {
      // The value under the pointer, after any drag of this frame; the frame's top edge is the
      // high end.
      const double u = new_hi - static_cast<double>(io.MousePos.y - frame.Min.y) * per_point;
      // Both distances from u shrink by z, so u stays under the pointer: 0 to 100 with u at 75 and
      // z at 2 becomes 37.5 to 87.5.
      const double zoom_lo = u - (u - new_lo) / z;
      const double zoom_hi = u + (new_hi - u) / z;
      new_lo = zoom_lo;
      new_hi = zoom_hi;
    }
  }
  // Leaving without a write matters when nothing moved: otherwise mere hovering would turn an
  // automatic range into a fixed one.
  if (!finite_range(new_lo, new_hi) || (new_lo == lo && new_hi == hi)) return;
  const double real_lo = new_lo * scale;
  const double real_hi = new_hi * scale;
  // Multiplying back can overflow or make the ends meet; the channel then keeps the range it had.
  if (!std::isfinite(real_lo) || !std::isfinite(real_hi) || !(real_hi > real_lo)) return;
  channel.fixed_range = std::pair{real_lo, real_hi};
  area.request_repaint();
}

}  // namespace haldora::scope::value_axis
