/*
 * Moves a playhead through the data time range and draws the controls for it. Two paths write the
 * same PlaybackState: tick adds the elapsed time while playing, and the buttons and the slider set
 * the playhead directly. Start, the sample steps, the slider and a running tick then call
 * ensure_playhead_visible, which may move scope.view. Play at the end of the data only rewinds,
 * and leaves the view to the next tick.
 */
#include "scope/playback.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "haldora/editors/winforms.hpp"
#include "haldora/editors/winforms/buttons.hpp"
#include "haldora/editors/winforms/fonts.hpp"
#include "haldora/i18n.hpp"

namespace haldora::scope {

gui::Response strip_text_button(gui::DrawArea& area, std::string_view english, bool enabled) {
  namespace wf = editors::winforms;
  const std::string_view text = i18n::tr(english);
  const gui::FontId font = wf::form_font(area.context(), wf::FormFontFamily::MsSansSerif, 8.25f);
  const ImVec2 size{std::max(40.0f, wf::one_line_width(area.context(), text, font) + 12.0f), 23.0f};
  const ImVec2 at = ImGui::GetCursorScreenPos();
  // Dummy books the rectangle in ImGui's layout, since the button itself is placed by coordinates;
  // the row's wrapping builds on this.
  ImGui::Dummy(size);
  const ImRect rect{at, {at.x + size.x, at.y + size.y}};
  // The id is made from the English text, so a change of language does not alter it.
  gui::DrawArea child = area.child(rect, area.make_id(english));
  // The button greys itself; the toolkit's faded look would grey it twice.
  if (!enabled) child.disable();
  wf::ButtonStyle style;
  style.font = font;
  style.text = text;
  style.fore_colour = IM_COL32(0, 0, 0, 255);
  gui::Response response = wf::button(child, style, rect);
  // Callers act on `clicked` without testing `enabled` again, so a disabled button must not report
  // one.
  if (!enabled) response.clicked = false;
  return response;
}

}  // namespace haldora::scope

namespace haldora::scope::playback {

namespace {

// Gives an empty span when nothing is selected, the index is past the channel list or the channel
// has no series. The span is a view into the series and must not outlive it.
std::span<const double> selected_times(const ScopeState& scope) {
  if (!scope.selected_channel || *scope.selected_channel >= scope.channels.size()) return {};
  const auto& series = scope.channels[*scope.selected_channel].series;
  if (!series) return {};
  return series->times.span();
}

}  // namespace

std::string speed_text(double speed) {
  char buffer[64];
  // Without a precision, to_chars writes the shortest text that reads back as the same double,
  // with a point in any locale; 64 characters are ample for that.
  const auto done = std::to_chars(buffer, buffer + sizeof buffer, speed);
  return std::string(buffer, done.ptr) + "×";
}

// With data 0 to 100 and a view 0 to 10, a playhead at 12 gives a start of 12 - 2 and the view 10
// to 20. At 97 the start of 95 is held to `latest`, 90, so the view ends with the data at 100.
void ensure_playhead_visible(ScopeState& scope) {
  if (!scope.data_time_range) return;
  const auto [s, e] = *scope.data_time_range;
  const auto [w0, w1] = scope.view;
  const double p = scope.playback.playhead;
  if (w0 <= p && p <= w1) return;
  const double span = e - s;
  // A view wider than the data shrinks to the data's span once the playhead leaves it.
  const double width = std::isnan(span) ? w1 - w0 : std::min(w1 - w0, span);
  const double end_start = e - width;
  const double latest = std::isnan(end_start) ? s : std::max(s, end_start);
  double start = p - 0.2 * width;
  // Clamped by hand: the bounds may cross when the data range is empty.
  start = std::max(start, s);
  start = std::min(start, latest);
  const double end = start + width;
  // The old view stays when the new one would be too narrow, as with an empty data range, or not
  // finite: a NaN playhead passes through the max and min above and is stopped here.
  if (!std::isfinite(start) || !std::isfinite(end) || !((end - start) >= kLeastViewWidth)) return;
  scope.view = {start, end};
}

// Both searches need the times in ascending order. They look strictly past the playhead, so one
// that sits on a sample still moves and equal times count as one: with 1, 2, 2, 3 and the playhead
// at 2, Forward gives 3 and Backward gives 1. Playback stops even when there is no sample to go
// to.
void step_to_sample(ScopeState& scope, Direction direction) {
  scope.playback.playing = false;
  if (!scope.selected_channel || *scope.selected_channel >= scope.channels.size()) return;
  const auto times = selected_times(scope);
  const double p = scope.playback.playhead;
  if (direction == Direction::Forward) {
    const auto next = std::upper_bound(times.begin(), times.end(), p);
    if (next != times.end()) scope.playback.playhead = *next;
  } else {
    const auto first_not_before = std::lower_bound(times.begin(), times.end(), p);
    if (first_not_before != times.begin()) scope.playback.playhead = *(first_not_before - 1);
  }
  if (scope.data_time_range) ensure_playhead_visible(scope);
}

void tick(ScopeState& scope, gui::GuiContext& context, Clock::time_point now) {
  PlaybackState& play = scope.playback;
  double dt = 0.0;
  if (play.last_tick) dt = std::chrono::duration<double>(now - *play.last_tick).count();
  // Stored before the early return, so that time spent paused or without data is not added in one
  // jump when playback resumes.
  play.last_tick = now;
  if (!scope.data_time_range || !play.playing) return;
  const auto [s, e] = *scope.data_time_range;
  if (std::isfinite(dt)) {
    // The speed scales real time: 0.016 s at 10× moves the playhead by 0.16 s. The clamp makes it
    // land exactly on the end, where the next line stops playback.
    play.playhead = std::clamp(play.playhead + dt * play.speed, s, e);
    if (play.playhead >= e) play.playing = false;
  }
  ensure_playhead_visible(scope);
  // About sixty steps a second while nothing else moves on screen.
  if (play.playing) context.request_repaint_after(std::chrono::milliseconds(16));
}

void show_speed_choices(double& speed) {
  for (const double factor : SPEED_CHOICES) {
    // The exact comparison marks an entry only when the speed equals that choice bit for bit, as
    // it does once picked here.
    if (ImGui::Selectable(speed_text(factor).c_str(), speed == factor)) speed = factor;
  }
}

void show_transport_row(ScopeState& scope, gui::DrawArea& area, bool back_possible, bool next_possible,
                        Clock::time_point now) {
  namespace wf = editors::winforms;
  PlaybackState& play = scope.playback;
  // Without data the range is 0 to 0, so `e > s` below keeps Play disabled.
  const auto [s, e] = scope.data_time_range.value_or(std::pair{0.0, 0.0});
  // Buttons sit side by side and wrap when the row runs out of width.
  const auto next_item = [](float width) {
    // Measures from the last item laid out, so it must run after one item and before the next. An
    // item ending at x 200 with a spacing of 8 and a width of 40 needs the content to reach 248.
    const float right = ImGui::GetItemRectMax().x + ImGui::GetStyle().ItemSpacing.x + width;
    if (right <= ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x) ImGui::SameLine();
  };

  if (strip_text_button(area, "Start", true).clicked) {
    play.playhead = s;
    play.playing = false;
    ensure_playhead_visible(scope);
  }
  next_item(40.0f);
  const gui::Response back = strip_text_button(area, "Back", back_possible);
  wf::hover_tooltip(back, i18n::tr("Previous sample in the selected channel"));
  if (back.clicked) step_to_sample(scope, Direction::Backward);
  next_item(40.0f);
  if (strip_text_button(area, play.playing ? "Pause" : "Play", e > s).clicked) {
    // At the end of the data the next tick would stop playback at once, so Play starts over from
    // the beginning.
    if (!play.playing && play.playhead >= e) play.playhead = s;
    play.playing = !play.playing;
    // The first advance then counts from this press and not from an earlier frame.
    play.last_tick = now;
    area.request_repaint();
  }
  next_item(40.0f);
  const gui::Response next = strip_text_button(area, "Next", next_possible);
  wf::hover_tooltip(next, i18n::tr("Next sample in the selected channel"));
  if (next.clicked) step_to_sample(scope, Direction::Forward);
  next_item(60.0f);
  ImGui::SetNextItemWidth(60.0f);
  // The scope's id goes into the ImGui id, so that the boxes of several scopes do not share their
  // state.
  ImGui::PushID(static_cast<int>(area.make_id("playback-speed", scope.scope_id)));
  if (ImGui::BeginCombo("##speed", speed_text(play.speed).c_str())) {
    show_speed_choices(play.speed);
    ImGui::EndCombo();
  }
  ImGui::PopID();
}

constexpr ImU32 kTrackFill = IM_COL32(0xE7, 0xEA, 0xEA, 0xFF);
constexpr ImU32 kTrackHovered = IM_COL32(0xDA, 0xDF, 0xDF, 0xFF);
constexpr ImU32 kTrackBorder = IM_COL32(0xC4, 0xC4, 0xC4, 0xFF);

void show_position_row(ScopeState& scope, gui::DrawArea& area) {
  PlaybackState& play = scope.playback;
  const auto [s, e] = scope.data_time_range.value_or(std::pair{0.0, 0.0});
  ImGui::TextUnformatted(fmt::format("{:.3f} s / {:.3f} s", play.playhead, e).c_str());
  ImGui::SameLine();
  const float width = std::max(ImGui::GetContentRegionAvail().x - 12.0f, 40.0f);
  ImGui::SetNextItemWidth(width);
  ImGui::PushID(static_cast<int>(area.make_id("playback-position", scope.scope_id)));
  // The slider edits a copy; the playhead takes the value only on a change, which also pauses
  // playback so that tick does not pull against the drag.
  double value = play.playhead;
  // The program's frames are white like the pane: the track gets the form
  // track bar's grey groove and border, so it shows where the thumb can go.
  ImGui::PushStyleColor(ImGuiCol_FrameBg, kTrackFill);
  ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, kTrackHovered);
  ImGui::PushStyleColor(ImGuiCol_FrameBgActive, kTrackHovered);
  ImGui::PushStyleColor(ImGuiCol_Border, kTrackBorder);
  ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1.0f);
  // The empty format leaves the track without a number, as the text before it shows the time.
  // AlwaysClamp also holds a typed value to the range.
  const bool changed = ImGui::SliderScalar("##playhead", ImGuiDataType_Double, &value, &s, &e, "",
                                           ImGuiSliderFlags_AlwaysClamp);
  ImGui::PopStyleVar();
  ImGui::PopStyleColor(4);
  ImGui::PopID();
  if (changed) {
    play.playhead = std::clamp(value, s, e);
    play.playing = false;
    ensure_playhead_visible(scope);
  }
}

void show_playback(ScopeState& scope, gui::DrawArea& area, Clock::time_point now) {
  if (!scope.data_time_range) return;
  const auto times = selected_times(scope);
  const double p = scope.playback.playhead;
  // The same strict tests as in step_to_sample, so a button is enabled just when a step has a
  // sample to reach. They use the playhead from before this frame's clicks.
  const bool back_possible = !times.empty() && p > times.front();
  const bool next_possible = !times.empty() && times.back() > p;
  // The speed box, its list and the time label in the form font like the
  // strip's buttons: the toolkit widgets below draw through it.
  namespace wf = editors::winforms;
  ImGui::PushFont(wf::imgui_font(area.context(), wf::form_font(area.context(), wf::FormFontFamily::MsSansSerif, 8.25f)));
  // Only the vertical gap changes; the horizontal one stays, since the row's wrapping reads it.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {ImGui::GetStyle().ItemSpacing.x, 4.0f});
  show_transport_row(scope, area, back_possible, next_possible, now);
  show_position_row(scope, area);
  ImGui::PopStyleVar();
  ImGui::PopFont();
}

}  // namespace haldora::scope::playback
