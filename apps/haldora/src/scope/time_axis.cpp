/*
 * Turns a visible time span into tick marks and labels, and draws the strip whose plot feeds drags
 * and zooms back into the scope's view. The plot gets its marks from the spacer callback and their
 * texts from the label callback; a seconds-mode mark carries the step it was placed with, because
 * its label is made from that step. The strip hands the current view to the plot, then stores the
 * range that comes back only if it moved.
 */
#include "scope/time_axis.hpp"

#include <cmath>
#include <limits>

#include "haldora/i18n.hpp"

namespace haldora::scope {

namespace {

constexpr std::array<double, 14> kClockSteps = {15,   30,   60,    120,   300,   600,   900,
                                                1800, 3600, 7200,  10800, 21600, 43200, 86400};
// Lets a target that rounding has pushed just above a step still take that step instead of the
// next larger one.
constexpr double kNearlyOne = 0.999999999;
constexpr std::int64_t kMaxSteps = 10'000;
constexpr double kEdgePoints = 40.0;

// The first of Z, 2Z, 5Z (Z the decade of t) that covers t, else 10Z.
double one_two_five(double t) {
  // For t = 0.03 the decade is 0.01; 0.01 and 0.02 fall short, so 0.05 is returned.
  const double z = std::pow(10.0, std::floor(std::log10(t)));
  for (const double m : {1.0, 2.0, 5.0}) {
    if (m * z >= kNearlyOne * t) return m * z;
  }
  return 10.0 * z;
}

double clock_step(double t) {
  const double tt = kNearlyOne * t;
  if (tt <= 10.0) return 10.0;
  for (const double s : kClockSteps) {
    if (s >= tt) return s;
  }
  // Past one day the step is a day times a power of ten: t = 200000 s is about 2.3 days, which
  // gives 864000 s.
  return 86400.0 * std::pow(10.0, std::ceil(std::log10(t / 86400.0)));
}

}  // namespace

std::vector<TickMark> time_tick_labels(std::pair<double, double> visible, double base_step) {
  const auto [lo, hi] = visible;
  if (base_step == 0.0 || !std::isfinite(base_step) || !std::isfinite(lo) || !std::isfinite(hi) || hi <= lo) return {};
  const double u = std::fabs(base_step) / 8.0;  // value per point
  const TimeUnit& unit = time_unit_for(lo, hi);
  double step = 0.0;
  if (clock_kind(lo, hi, unit) == ClockKind::None) {
    // Choosing in units keeps the step round in the unit: with a length of 60 s, a target of 100 s
    // is 1.67 units, which becomes 2, so 120 s.
    step = one_two_five(90.0 * u / unit.length) * unit.length;
  } else {
    const double t = 90.0 * u;
    if (t < 10.0) {
      step = one_two_five(t);
      // Texts with three or more fraction digits need more room.
      if (step < 0.01) {
        // With u = 0.00005, t = 0.0045 gives 0.005; the wider target 0.00575 then gives 0.01.
        const double wider = 115.0 * u;
        step = wider >= 10.0 ? clock_step(wider) : one_two_five(wider);
      }
    } else {
      step = clock_step(t);
    }
  }
  if (!(step > 0.0) || !std::isfinite(step)) return {};
  // Marks lie strictly inside the range: lo = 10 with step 5 starts at k = 3, which is 15.
  const std::int64_t first = math::saturating_floor(lo / step) + 1;
  const std::int64_t last = math::saturating_ceil(hi / step) - 1;
  if (last < first || static_cast<__int128>(last) - first > kMaxSteps) return {};
  std::vector<TickMark> marks;
  const double margin = kEdgePoints * u;
  for (std::int64_t k = first; k <= last; ++k) {
    const double v = static_cast<double>(k) * step;
    if (lo + margin < v && v < hi - margin) marks.push_back({v, step});
  }
  return marks;
}

std::vector<TickMark> time_axis_marks(std::pair<double, double> visible, double base_step, std::uint8_t mode) {
  if (mode != static_cast<std::uint8_t>(TimeAxisMode::DateTime)) return time_tick_labels(visible, base_step);
  const double b = std::fabs(base_step);
  if (!std::isfinite(b) || b < 2.220446049250313e-16) return {};
  // The finest spacing is the power of ten at or above the base step: 0.03 gives 0.1, 1 and 10.
  const double n = std::clamp(std::ceil(std::log(b) / std::log(10.0)),
                              static_cast<double>(std::numeric_limits<std::int32_t>::min()),
                              static_cast<double>(std::numeric_limits<std::int32_t>::max()));
  const double s = std::pow(10.0, n);
  return plot::standard_marks(visible, {s, s * 10.0, s * 100.0});
}

std::string time_axis_label(const TimeAxisContext& context, TickMark mark, std::pair<double, double> visible) {
  if (context.mode == TimeAxisMode::DateTime) {
    return math::format_time_value(mark.value, true, context.start, visible.second - visible.first);
  }
  return math::time_ticks(mark.value, visible.first, visible.second, mark.step);
}

std::vector<TickMark> time_axis_spacer(std::uint8_t mode, std::pair<double, double> visible, double base_step) {
  return time_axis_marks(visible, base_step, mode);
}

void time_axis_bounds(plot::PlotUi& ui, std::pair<double, double> window) {
  ui.set_x_range(window);
  ui.set_y_range({0.0, 1.0});
}

void show_shared_time_axis(ScopeState& scope, float value_axis_width, gui::DrawArea& area) {
  const ImRect outer = area.rect();
  const ImRect rect{{std::min(outer.Min.x + value_axis_width, outer.Max.x), outer.Min.y}, outer.Max};
  gui::DrawArea strip = area.child(rect, area.make_id("shared-time-axis"));

  const TimeAxisContext context{scope.log_start, scope.time_axis};
  const auto mode = static_cast<std::uint8_t>(scope.time_axis);
  const auto window = scope.view;
  plot::PlotConfig config;
  config.id = strip.make_id("scope-time-axis", scope.scope_id);
  config.height = rect.GetHeight();
  config.min_height = rect.GetHeight();
  config.y.shown = false;
  config.x.title = scope.time_axis == TimeAxisMode::DateTime
                       ? std::string(i18n::tr("Time"))
                       : time_unit_name(i18n::tr("Time"), window.first, window.second);
  config.x.label = [context](TickMark mark, plot::Range visible) { return time_axis_label(context, mark, visible); };
  config.x.spacer = [mode](plot::Range visible, double base) { return time_axis_spacer(mode, visible, base); };

  const plot::PlotResponse r = plot::show(strip, config, [&](plot::PlotUi& ui) { time_axis_bounds(ui, window); });

  const auto [x0, x1] = r.x;
  const auto [a, b] = window;
  // Rounding in the plot must not count as a drag, or the strip could keep requesting repaints; a
  // 100 s window tolerates a difference of 1e-7 s.
  const double tolerance = 0.000000001 * std::fabs(b - a);
  if (std::fabs(x0 - a) > tolerance || std::fabs(x1 - b) > tolerance) {
    set_view(scope, x0, x1);
    area.request_repaint();
  }
  // Runs after the moved range is stored, so the reset wins when both happen in one frame.
  if (r.double_clicked) {
    // Back to the whole data and to value axes that follow it.
    reset_view(scope);
    area.request_repaint();
  }
}

}  // namespace haldora::scope
