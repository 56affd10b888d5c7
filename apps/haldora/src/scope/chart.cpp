/*
 * Draws a list of charts, one row per channel, and reads samples only for rows that cross the
 * viewport. For each such row show_chart_rows gathers a RowDrawState from the ScopeState, builds
 * the plot's configuration and hands both to show_row_plot. Values are divided by one scale per
 * row, which the points, the y range and the axis labels must all share. Pan, zoom, reset and
 * cursor requests go back through ChartRowsOutput, while the selected channel is written straight
 * into the scope.
 */
#include "scope/chart.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "scope/value_axis.hpp"

namespace haldora::scope::chart {

// Needs the markers sorted by time, as both ends are found by binary search. Both limits are
// inclusive: times 1, 2 and 3 with t0 = 2 and t1 = 3 give the last two. The result is a view into
// the caller's markers and lives no longer than they do.
std::span<const EventMarker> markers_in(std::span<const EventMarker> markers, double t0, double t1) {
  const auto first = std::ranges::lower_bound(markers, t0, {}, &EventMarker::time);
  const auto end = std::ranges::upper_bound(first, markers.end(), t1, {}, &EventMarker::time);
  return {first, end};
}

namespace {

constexpr float kDashLength = 5.0f;

ImU32 colour_of(Rgba c) { return IM_COL32(c.r, c.g, c.b, c.a); }

// Samples with t0 <= time <= t1.
std::size_t samples_in(const ChannelSeries& series, double t0, double t1) {
  // Written as a negation so that a NaN limit also ends here and counts as no samples.
  if (!(t0 <= t1)) return 0;
  const auto times = series.times.span();
  const auto first = std::lower_bound(times.begin(), times.end(), t0);
  const auto end = std::upper_bound(first, times.end(), t1);
  return static_cast<std::size_t>(end - first);
}

std::string axis_title(const ChannelSeries& series) {
  return series.unit.empty() ? series.name : fmt::format("{} [{}]", series.name, series.unit);
}

// The caller must have checked that the index is in range and the channel has a series, as
// show_chart_rows does; both are used here unchecked.
RowDrawState row_state(const ScopeState& scope, std::size_t index, std::size_t bucket_width) {
  const ScopeChannel& channel = scope.channels[index];
  const ChannelSeries& series = *channel.series;
  const auto [t0, t1] = scope.view;
  RowDrawState state;
  state.points = data::visible_points(series, t0, t1, bucket_width);
  // Counts the samples in the window, not the points picked for drawing. With a bucket_width of
  // 500, up to 2000 samples are few.
  state.few = samples_in(series, t0, t1) <= 4 * bucket_width;
  state.range = channel.fixed_range.value_or(value_axis::value_range(series, t0, t1));
  state.scale = value_axis::value_scale(state.range, state.points);
  // Only the points are divided here; state.range stays in the series' own unit. With a scale of
  // 1000, a value of 5000 becomes 5, and draw_row_items divides the range to match. Dividing the
  // range here as well would scale it twice.
  if (state.scale != 1.0) {
    for (auto& point : state.points) point.second /= state.scale;
  }
  state.name = series.name;
  state.window = scope.view;
  state.selected = scope.selected_channel == index;
  state.colour = channel.colour;
  state.markers = markers_in(scope.event_markers, t0, t1);
  state.playhead = scope.playback.playhead;
  state.cursor_a = scope.cursors.a;
  state.cursor_b = scope.cursors.b;
  return state;
}

plot::PlotConfig row_config(const gui::DrawArea& area, const ScopeState& scope, const ChannelSeries& series,
                            float row_height, float value_axis_width, double scale) {
  plot::PlotConfig config;
  // The display name keeps a row's plot memory while its channel stays.
  config.id = area.make_id(channel_display_name(series), scope.scope_id);
  config.height = row_height;
  config.min_height = row_height;
  config.y.title = axis_title(series);
  config.y.min_thickness = value_axis_width;
  // The scale is captured by value because the plot calls these functions after row_config has
  // returned.
  config.y.label = [scale](plot::TickMark mark, plot::Range visible) {
    return value_axis::axis_label(scale, mark, visible);
  };
  config.y.spacer = [scale](plot::Range visible, double base_step) {
    return value_axis::value_marks(scale, visible, base_step);
  };
  const TimeAxisContext context{scope.log_start, scope.time_axis};
  const auto mode = static_cast<std::uint8_t>(scope.time_axis);
  config.x.shown = false;
  config.x.label = [context](plot::TickMark mark, plot::Range visible) {
    return time_axis_label(context, mark, visible);
  };
  config.x.spacer = [mode](plot::Range visible, double base_step) {
    return time_axis_spacer(mode, visible, base_step);
  };
  // The series is captured by reference, so the configuration must not outlive the channel's
  // series.
  config.hover_label = [&series, start = scope.log_start, mode = scope.time_axis](double x, double) {
    return hover_label(series, start, mode, x);
  };
  return config;
}

// The time under the pointer of a click, from where it pressed or released,
// else from where it hovers.
std::optional<double> time_under_pointer(const plot::PlotResponse& r) {
  const auto pos = r.interact_pos ? r.interact_pos : r.hover_pos;
  if (!pos) return std::nullopt;
  // Interpolates linearly across the frame, which must have a width. In a frame from 100 to 500, a
  // pointer at 200 gives f = 0.25, and a visible range of 10 to 20 then gives 12.5.
  const double f = static_cast<double>(pos->x - r.frame.Min.x) / static_cast<double>(r.frame.Max.x - r.frame.Min.x);
  return r.x.first * (1.0 - f) + r.x.second * f;
}

}  // namespace

void show_chart_rows(gui::DrawArea& area, std::span<const std::size_t> rows, float row_height, ScopeState& scope,
                     std::size_t bucket_width, float value_axis_width, ChartRowsOutput& output, Viewport viewport) {
  const ImVec2 origin = area.cursor();
  const float width = std::max(area.rect().Max.x - origin.x, 0.0f);
  const auto [t0, t1] = scope.view;
  for (std::size_t k = 0; k < rows.size(); ++k) {
    // Measured from the top of the list, not the screen, and the viewport must be given the same
    // way. With rows 100 high and a viewport from 150 to 350, rows 1, 2 and 3 are drawn.
    const float top = static_cast<float>(k) * row_height;
    // Rows wholly outside the view, touching it at most, only take their
    // height (the list's size below) and never read their series.
    if (top >= viewport.bottom || top + row_height <= viewport.top) continue;
    const std::size_t index = rows[k];
    // A row whose channel is gone or has no series stays blank but keeps its height, so the rows
    // below do not move.
    if (index >= scope.channels.size() || !scope.channels[index].series) continue;
    const ChannelSeries& series = *scope.channels[index].series;
    const RowDrawState state = row_state(scope, index, bucket_width);
    const plot::PlotConfig config = row_config(area, scope, series, row_height, value_axis_width, state.scale);

    const ImRect rect{{origin.x, origin.y + top}, {origin.x + width, origin.y + top + row_height}};
    gui::DrawArea row = area.child(rect, area.make_id("chart-row", k));
    // The stripe follows the row index, not the screen position.
    const plot::PlotResponse r = show_row_plot(row, config, state, k % 2 == 0 ? kEvenRow : kOddRow);

    const auto [x0, x1] = r.x;
    // A billionth of the window's span, 0.0000001 for a span of 100. Smaller differences are taken
    // as rounding, which would otherwise report a new window without any input. The first row that
    // moved decides for the frame.
    const double tolerance = 0.000000001 * std::fabs(t1 - t0);
    if ((std::fabs(x0 - t0) > tolerance || std::fabs(x1 - t1) > tolerance) && !output.window) {
      output.window = std::pair{x0, x1};
    }
    // A double click asks only for the reset; it neither selects the row nor places a cursor.
    if (r.double_clicked) {
      output.reset = true;
    } else if (r.clicked || r.secondary_clicked) {
      scope.selected_channel = index;
      const auto t = time_under_pointer(r);
      // The primary button asks for cursor A and the secondary one for cursor B. A request already
      // present is kept.
      auto& request = r.clicked ? output.cursor_a : output.cursor_b;
      if (t && !request) request = t;
    }
    // Follows the plot because it needs the frame the plot reports. It is given the undivided
    // range together with the scale.
    value_axis::show_value_axis_strip(area, r.frame, value_axis_width, index, scope.channels[index], state.range,
                                      state.scale);
  }
  // The list's whole height, visible or not, so that it scrolls.
  const ImVec2 size{width, static_cast<float>(rows.size()) * row_height};
  ImGui::SetCursorScreenPos(origin);
  ImGui::Dummy(size);
  area.set_cursor({origin.x, origin.y + size.y});
}

plot::PlotResponse show_row_plot(gui::DrawArea& area, const plot::PlotConfig& config, const RowDrawState& state,
                                 ImU32 stripe) {
  gui::DrawArea styled = area;
  styled.style().extreme_bg = stripe;
  styled.style().override_text_colour = IM_COL32(0, 0, 0, 255);
  return plot::show(styled, config, [&](plot::PlotUi& ui) { draw_row_items(ui, state); });
}

void draw_row_items(plot::PlotUi& ui, const RowDrawState& state) {
  ui.set_x_range(state.window);
  ui.set_y_range({state.range.first / state.scale, state.range.second / state.scale});
  const ImU32 colour = colour_of(state.colour);
  // Dots appear only on the selected row, and only while the window holds few samples.
  if (state.selected && state.few) ui.points(state.points, colour, 2.0f);
  ui.line(state.points, state.name, colour, 1.0f);
  for (const EventMarker& marker : state.markers) {
    ui.vline({marker.time, marker.text, marker.on ? kEventOn : kEventOff, 2.0f, std::nullopt});
  }
  ui.vline({state.playhead, "Playhead", kPlayhead, 1.5f, std::nullopt});
  if (state.cursor_a) ui.vline({*state.cursor_a, "Cursor A", kCursorA, 1.0f, kDashLength});
  if (state.cursor_b) ui.vline({*state.cursor_b, "Cursor B", kCursorB, 1.0f, kDashLength});
}

std::string hover_label(const ChannelSeries& series, zvd::reader::LocalDateTime start, TimeAxisMode mode, double t) {
  // Without a value at this time a dash takes its place; the unit is still appended.
  const std::string value = data::raw_states::value_text_at(series, t).value_or("\u2014");
  const std::string time = math::format_time_value(t, mode == TimeAxisMode::DateTime, start, 0.001);
  return fmt::format("{}\nt = {}\n{} {}", series.name, time, value, series.unit);
}

void scroll_list_by_wheel() {
  ImGuiIO& io = ImGui::GetIO();
  if (io.MouseWheel == 0.0f || !ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows)) return;
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  // Five text lines per wheel step, but at most 67% of the window's height: with a font size of
  // 13, a window 600 high moves by 65 and one 60 high by 40.
  const float step = std::floor(std::min(5.0f * ImGui::GetFontSize(), window->InnerRect.GetHeight() * 0.67f));
  ImGui::SetScrollY(window->Scroll.y - io.MouseWheel * step);
  // Marks the wheel as used, so that code reading it later in the frame does not act on it again.
  io.MouseWheel = 0.0f;
}

}  // namespace haldora::scope::chart
