/*
 * Measures each channel at the two cursors and between them, and draws the panel that shows the
 * results. The measurements are cached in the scope's cursors and rebuilt when a cursor has moved.
 * They are stored by position in the scope's channel list, and the drawing code looks them up by
 * that same position, even though it shows just the visible channels that have a series. Within a
 * frame the clear button comes before the refresh, so the channel tables already follow a click on
 * it. Values at the playhead are looked up afresh on each draw.
 */
#include "scope/measurements.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <string>

#include <fmt/format.h>

#include "fenwyr_core/netfmt.hpp"
#include "haldora/common/text_fit.hpp"
#include "haldora/editors/winforms.hpp"
#include "haldora/editors/winforms/buttons.hpp"
#include "haldora/editors/winforms/fonts.hpp"
#include "haldora/editors/winforms/painting.hpp"
#include "haldora/i18n.hpp"
#include "haldora/icons.hpp"
#include "haldora/icons/greyed.hpp"
#include "haldora/gui/hover.hpp"

namespace haldora::scope {

namespace {

constexpr std::string_view kDash = "\u2014";
// One count for all scopes. Relaxed ordering is enough because no other data is published through
// it.
std::atomic<std::uint64_t> rebuilds{0};

// The index of the last sample at or before t.
std::optional<std::size_t> sample_at_or_before(const ChannelSeries& series, double t) {
  const auto times = series.times.span();
  // upper_bound finds the first time after t, so k counts the samples up to t; the times must be
  // ascending. With times 1, 2, 2, 3 and t = 2, k is 3 and the second of the equal samples, index
  // 2, is returned. Before the first sample, and in an empty series, k is 0 and there is no index.
  const auto k = static_cast<std::size_t>(std::upper_bound(times.begin(), times.end(), t) - times.begin());
  if (k == 0) return std::nullopt;
  return k - 1;
}


std::string digits(bool present, double x, int n) {
  return present ? fenwyr_core::netfmt::format_general(x, n) : std::string(kDash);
}
// The 0.0 is a mere filler: without a value the other overload returns the dash.
std::string digits(std::optional<double> x, int n) { return digits(x.has_value(), x.value_or(0.0), n); }

// Measures in the font that is current at the call, so the font used for drawing must already be
// pushed.
float text_width(std::string_view text) { return ImGui::CalcTextSize(text.data(), text.data() + text.size()).x; }

}  // namespace

std::string fit_channel_title(std::string_view name, std::string_view tail, float width,
                              const std::function<float(std::string_view)>& measure) {
  // The value and unit say what the playhead reads; the name gives way
  // first, and only a tail too wide alone is itself shortened.
  const float tail_width = measure(tail);
  if (tail_width < width) {
    std::string title = common::fit_with(name, width - tail_width, measure);
    // A name cut down to the bare ellipsis tells nothing, so name and tail are then fitted
    // together as one text. The test for an empty name keeps a channel without a name on the
    // normal path.
    if (title != common::kEllipsis || name.empty()) return title + std::string(tail);
  }
  return common::fit_with(std::string(name) + std::string(tail), width, measure);
}

namespace {

// `text` on one line, shortened to the width left on it; the whole text
// shows while the pointer is over a shortened one.
void fitted_text(std::string_view text) {
  const std::string shown = common::fit_with(text, ImGui::GetContentRegionAvail().x, text_width);
  ImGui::TextUnformatted(shown.c_str());
  // The hover test refers to the item drawn last, so nothing may be drawn between the text and
  // this line.
  if (shown != text && ImGui::IsItemHovered()) gui::hover_box(text);
}

}  // namespace

std::string seconds_text(std::optional<double> seconds) {
  return seconds ? fmt::format("{:.6f} s", *seconds) : std::string(kDash);
}

std::optional<std::string> rate_text(std::optional<double> a, std::optional<double> b) {
  if (!a || !b) return std::nullopt;
  // The order of the cursors does not matter: a = 2 and b = 1.75 give -0.25 and so 4.000000 Hz.
  // Cursors at the same time have no rate, which also keeps the division away from zero.
  const double dt = *b - *a;
  if (dt == 0.0 || std::isnan(dt)) return std::nullopt;
  return fmt::format("1/Δt {:.6f} Hz", 1.0 / std::abs(dt));
}

namespace {

bool same_cursor(std::optional<double> x, std::optional<double> y) {
  // Two unset cursors count as the same, a set and an unset one do not. Without this the cache
  // would never match while a cursor is missing.
  if (!x || !y) return !x && !y;
  return *x == *y;
}

}  // namespace

// Draws a caption bar, 23 units high and as wide as the room left, with an optional icon before
// the text. It takes its space from the layout at the current cursor position, so whatever follows
// lands below it.
void icon_button(gui::DrawArea& area, std::optional<std::string_view> icon_key, std::string_view caption) {
  namespace wf = editors::winforms;
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float width = std::max(ImGui::GetContentRegionAvail().x, 0.0f);
  const ImRect bar{at, {at.x + width, at.y + 23.0f}};
  // Taken from the layout without an id: the bar senses nothing.
  ImGui::ItemSize(bar);
  area.painter().AddRectFilled(bar.Min, bar.Max, IM_COL32(0x1D, 0xA0, 0x99, 255), 0.0f);
  float x = bar.Min.x + 4.0f;
  const float cy = (bar.Min.y + bar.Max.y) * 0.5f;
  if (icon_key) {
    icons::IconImage icon;
    icon.address = std::string(icons::kAddressPrefix) + std::string(*icon_key);
    icon.size = 16.0f;
    // The icon is 16 wide and centred on the bar; x then moves on by 20, which leaves a gap of 4
    // before the caption.
    icons::paint_image(area.context(), icon, ImRect({x, cy - 8.0f}, {x + 16.0f, cy + 8.0f}), area.pixels_per_point());
    x += 20.0f;
  }
  const gui::FontId font = wf::form_font(area.context(), wf::FormFontFamily::MsSansSerif, 10.0f);
  const auto start = caption.find_first_not_of(" \t\r\n");
  // A blank caption gives an empty view here, since substr throws when its start lies past the
  // end.
  const std::string_view trimmed =
      start == std::string_view::npos ? std::string_view() : caption.substr(start, caption.find_last_not_of(" \t\r\n") - start + 1);
  const wf::LaidText text = wf::layout_text(area.context(), trimmed, font, IM_COL32(255, 255, 255, 255), false, 0.0f);
  wf::paint_text(area.painter(), {x, cy - text.size.y * 0.5f}, text);
}

// Reads the sample held at each cursor, without interpolation. With times 0, 1, 2, values 5, 7, 4,
// a = 1.5 and b = 2, A reads 7, B reads 4 and the difference is -3. The difference is always B
// minus A, whichever cursor is earlier, and exists just when both cursors have a sample.
CursorMeasurement measure_at_cursors(const ChannelSeries& series, std::optional<double> a, std::optional<double> b) {
  CursorMeasurement m;
  if (a) {
    if (const auto k = sample_at_or_before(series, *a)) {
      m.at_a_present = true;
      // The time kept is the sample's own, not the cursor's, so a later lookup by this time finds
      // the value that was measured.
      m.time_at_a = series.times[*k];
      m.value_at_a = series.values[*k];
    }
  }
  if (b) {
    if (const auto k = sample_at_or_before(series, *b)) {
      m.at_b_present = true;
      m.time_at_b = series.times[*k];
      m.value_at_b = series.values[*k];
      if (m.at_a_present) {
        m.difference_present = true;
        m.difference = m.value_at_b - m.value_at_a;
      }
    }
  }
  // A cursor before the first sample still bounds the range.
  if (a && b) m.statistics = data::stats_between(series, std::min(*a, *b), std::max(*a, *b));
  return m;
}

// Returns true when the list was rebuilt. The key holds the cursor positions alone, so a change to
// the channels or their order does not trigger a rebuild by itself; the key has to be reset for
// that.
bool refresh_measurements(ScopeState& scope) {
  ScopeCursors& cursors = scope.cursors;
  if (cursors.cache_key && same_cursor(cursors.cache_key->first, cursors.a) &&
      same_cursor(cursors.cache_key->second, cursors.b)) {
    return false;
  }
  std::vector<CursorMeasurement> list;
  list.reserve(scope.channels.size());
  // Unchecked channels too: checking one later needs no rebuild.
  for (const ScopeChannel& channel : scope.channels) {
    // A channel without a series still gets an empty entry, otherwise the entries after it would
    // shift to the wrong channels.
    list.push_back(channel.series ? measure_at_cursors(*channel.series, cursors.a, cursors.b) : CursorMeasurement{});
  }
  cursors.cache_key = std::pair{cursors.a, cursors.b};
  cursors.measurements = std::move(list);
  rebuilds.fetch_add(1, std::memory_order_relaxed);
  return true;
}

std::uint64_t measurement_rebuilds() { return rebuilds.load(std::memory_order_relaxed); }

void show_cursor_row(std::string_view label, std::optional<double> seconds, gui::DrawArea& area) {
  (void)area;
  // The end pointer is passed because a string_view need not end in a null character.
  ImGui::TextUnformatted(label.data(), label.data() + label.size());
  ImGui::SameLine();
  ImGui::TextUnformatted(seconds_text(seconds).c_str());
}

void show_measurements(ScopeState& scope, gui::DrawArea& area) {
  namespace wf = editors::winforms;
  // Every text of the panel in the form font, like the chart's other panes:
  // the toolkit rows below draw through it too.
  const gui::FontId font = wf::form_font(area.context(), wf::FormFontFamily::MsSansSerif, 8.25f);
  // The font and the style variable pushed here are popped at the end of the function, so a return
  // added in between would leave ImGui's stacks unbalanced.
  ImGui::PushFont(wf::imgui_font(area.context(), font));
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {8.0f, 4.0f});
  icon_button(area, std::nullopt, i18n::tr("Measurements"));
  // Wrapped at the panel's edge, which may be narrower than the hint.
  ImGui::TextWrapped("%s", i18n::tr("Click chart: cursor A · Right-click: cursor B"));
  // Copies from the start of the frame: after a click on the clear button, the rows above it show
  // the old positions until the next frame.
  const auto a = scope.cursors.a;
  const auto b = scope.cursors.b;
  const std::optional<double> dt = a && b ? std::optional<double>(*b - *a) : std::nullopt;
  show_cursor_row(i18n::tr("Cursor A"), a, area);
  show_cursor_row(i18n::tr("Cursor B"), b, area);
  show_cursor_row(i18n::tr("Δt"), dt, area);
  if (const auto rate = rate_text(a, b)) ImGui::TextUnformatted(rate->c_str());

  const std::string_view clear = i18n::tr("Clear cursors");
  // Its text is 12 pixels high: the form face at 9 points.
  const gui::FontId button_font = wf::form_font(area.context(), wf::FormFontFamily::MsSansSerif, 9.0f);
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const ImVec2 size{std::max(75.0f, wf::one_line_width(area.context(), clear, button_font) + 12.0f), 23.0f};
  // Reserves the button's space in the layout; the button itself is then drawn into the same
  // rectangle through an area of its own. The scope id in that area's id keeps the buttons of
  // several scopes apart.
  ImGui::Dummy(size);
  const ImRect rect{at, {at.x + size.x, at.y + size.y}};
  gui::DrawArea button_area = area.child(rect, area.make_id("clear-cursors", scope.scope_id));
  const bool any = a || b;
  if (!any) button_area.disable();
  wf::ButtonStyle style;
  style.font = button_font;
  style.text = clear;
  style.flat_colours = std::pair{wf::rgb(0xE1E1E1), wf::rgb(0xADADAD)};
  if (wf::button(button_area, style, rect).clicked && any) {
    scope.cursors.a.reset();
    scope.cursors.b.reset();
  }
  ImGui::Separator();

  std::vector<playback::CheckedChannel> checked;
  for (std::size_t k = 0; k < scope.channels.size(); ++k) {
    const ScopeChannel& channel = scope.channels[k];
    // The position k in the full list travels with the channel, because hidden channels have
    // measurements too and the place in this shorter list would pick the wrong entry.
    if (channel.visible && channel.series) checked.push_back({channel.series.get(), k, channel.colour});
  }
  // Must follow the clear button and precede the copy below, or the tables would show measurements
  // for cursors that are already gone.
  refresh_measurements(scope);
  // A copy, so that the span handed to the drawing code does not depend on the cached vector while
  // the rows are drawn.
  const std::vector<CursorMeasurement> measurements = scope.cursors.measurements;
  ImGui::BeginChild(area.make_id("measurements", scope.scope_id));
  gui::DrawArea inner = gui::DrawArea::current(area.context());
  playback::show_channel_measures(checked, scope.scope_id, scope.selected_channel, scope.playback.playhead,
                                  measurements, inner);
  // ImGui requires this call whatever BeginChild returned, which is why that result is not tested.
  ImGui::EndChild();
  ImGui::PopStyleVar();
  ImGui::PopFont();
}

}  // namespace haldora::scope

namespace haldora::scope::playback {

namespace {

// Adds one row to the table that is open at the call. The hover box belongs to the value alone, as
// that is the last item drawn.
void value_cell(const StatisticsRow& row) {
  ImGui::TableNextRow();
  ImGui::TableNextColumn();
  const std::string_view label = i18n::tr(row.label);
  ImGui::TextUnformatted(label.data(), label.data() + label.size());
  ImGui::TableNextColumn();
  ImGui::TextUnformatted(row.value.c_str());
  if (row.hover && ImGui::IsItemHovered()) gui::hover_box(*row.hover);
}

// A labelled value of the value table shows its label, any other value its
// number.
std::string extreme_text(const ChannelSeries& series, double x) {
  const std::string labelled = data::value_text(series, x);
  // A text that differs from the 15-digit form must be a label and is kept whole. A plain number
  // is cut to 7 digits, the precision the mean is shown with.
  if (labelled != fenwyr_core::netfmt::format_general(x, 15)) return labelled;
  return fenwyr_core::netfmt::format_general(x, 7);
}

}  // namespace

// Each row holds an untranslated label, the text to show and the text for the hover box, which
// gives the number to 15 digits. An absent reading shows a dash in both places.
std::vector<StatisticsRow> statistics_rows(std::optional<double> raw_value, const CursorMeasurement& m,
                                           const ChannelSeries& series, double playhead) {
  const auto dash = std::string(kDash);
  const bool on = m.statistics.has_value();
  // The default statistics only fill the variable: while on is false, the rows below print dashes
  // and do not show its numbers.
  const WindowStats st = m.statistics.value_or(WindowStats{});
  return {
      {"At playhead", data::display_value_at(series, playhead), digits(raw_value, 15)},
      {"A", m.at_a_present ? data::display_value_at(series, m.time_at_a) : dash, digits(m.at_a_present, m.value_at_a, 15)},
      {"B", m.at_b_present ? data::display_value_at(series, m.time_at_b) : dash, digits(m.at_b_present, m.value_at_b, 15)},
      {"B − A", digits(m.difference_present, m.difference, 7), digits(m.difference_present, m.difference, 15)},
      {"Minimum", on ? extreme_text(series, st.min) : dash, digits(on, st.min, 15)},
      {"Maximum", on ? extreme_text(series, st.max) : dash, digits(on, st.max, 15)},
      {"Mean", digits(on, st.mean, 7), digits(on, st.mean, 15)},
      {"Samples", on ? std::to_string(st.count) : dash, std::nullopt},
  };
}

void show_statistics_rows(std::optional<double> raw_value, const CursorMeasurement& measurement,
                          const ChannelSeries& series, double playhead, gui::DrawArea& area) {
  (void)area;
  for (const StatisticsRow& row : statistics_rows(raw_value, measurement, series, playhead)) value_cell(row);
}

void show_channel_values(const ChannelSeries& series, std::span<const CursorMeasurement> measurements,
                         std::size_t index, std::uint64_t scope_id, double playhead, std::optional<double> raw_value,
                         gui::DrawArea& area) {
  fitted_text(channel_display_name(series));
  const std::string id = fmt::format("channel-values-{}-{}", scope_id, index);
  // EndTable may be called only when BeginTable returned true, hence the early return.
  if (!ImGui::BeginTable(id.c_str(), 2)) return;
  const CursorMeasurement none;
  // An index past the end of the list falls back to an empty measurement, so the cursor and
  // statistics rows show dashes.
  show_statistics_rows(raw_value, index < measurements.size() ? measurements[index] : none, series, playhead, area);
  ImGui::EndTable();
}

void show_channel_measures(std::span<const CheckedChannel> channels, std::uint64_t scope_id,
                           std::optional<std::size_t> selected, double playhead,
                           std::span<const CursorMeasurement> measurements, gui::DrawArea& area) {
  for (const CheckedChannel& channel : channels) {
    const ChannelSeries& series = *channel.series;
    const auto k = sample_at_or_before(series, playhead);
    // Before the first sample there is no raw value, and the hover box of the playhead row shows a
    // dash.
    const std::optional<double> raw = k ? std::optional<double>(series.values[*k]) : std::nullopt;
    const std::string tail = fmt::format("  {} {}", data::display_value_at(series, playhead), series.unit);
    const Rgba c = channel.colour;
    ImGui::TextColored(ImColor(c.r, c.g, c.b, c.a), "\u2501");
    ImGui::SameLine();
    // The header's text starts after its arrow and ends at the panel's edge.
    const ImGuiStyle& style = ImGui::GetStyle();
    // The arrow takes one font size and the header three paddings, plus one for rounding: with 200
    // available, a font size of 11 and a padding of 4, the title gets 176.
    const float room = ImGui::GetContentRegionAvail().x - ImGui::GetFontSize() - style.FramePadding.x * 3.0f - 1.0f;
    const std::string title = fit_channel_title(series.name, tail, room, text_width);
    // The title changes with the playhead; the id after "###" does not.
    const std::string label = fmt::format("{}###channel-measure-{}-{}", title, scope_id, channel.index);
    // ImGui uses the default-open flag only while it has no stored state for the header, so
    // selecting a channel later does not reopen one the user has closed.
    const ImGuiTreeNodeFlags flags = selected == channel.index ? ImGuiTreeNodeFlags_DefaultOpen : 0;
    const bool open = ImGui::CollapsingHeader(label.c_str(), flags);
    // The full title shows on hover just when the fitted one differs from it. The test must come
    // directly after the header, before the table draws other items.
    if (title != series.name + tail && ImGui::IsItemHovered()) {
      gui::hover_box(series.name + tail);
    }
    if (open) {
      show_channel_values(series, measurements, channel.index, scope_id, playhead, raw, area);
    }
  }
}

}  // namespace haldora::scope::playback
