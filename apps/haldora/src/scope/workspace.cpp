/*
 * Draws one frame of the scope workspace and holds the arithmetic that shares out its space.
 * show_workspace places the channel list, the tool strip and the chart area; show_chart_area then
 * cuts the Measurements, playback and time-axis panels from one shrinking rectangle and gives the
 * rest to the rows. The order of the cuts matters, since later sizes are computed from what
 * remains. The tool strip and arrow keys act before the chart is drawn, while windows and cursors
 * reported by the rows are collected and applied after drawing, so the rows show them in the next
 * frame.
 */
#include "scope/workspace.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "haldora/editors/winforms/line_breaks.hpp"
#include "haldora/common/forms.hpp"
#include "haldora/editors/designer/readers.hpp"
#include "haldora/editors/designer/stored_buttons.hpp"
#include "haldora/editors/designer/widgets.hpp"
#include "haldora/editors/winforms.hpp"
#include "haldora/editors/winforms/fonts.hpp"
#include "haldora/i18n.hpp"
#include "scope/chart.hpp"
#include "scope/controls.hpp"
#include "scope/layout_file.hpp"
#include "scope/measurements.hpp"
#include "scope/panels.hpp"
#include "scope/playback.hpp"
#include "scope/time_axis.hpp"
#include "scope/value_axis.hpp"

namespace haldora::scope {

namespace wf = editors::winforms;
namespace designer = editors::designer;

namespace {

constexpr ImGuiWindowFlags kFixedChild = ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse;

}  // namespace

bool clicked_through_menu(bool menu_open, const gui::Response& response) {
  // The open menu holds the pointer, so the button under it never sees the
  // press that closes the menu; that press is the button's click too. A
  // press on the menu itself, over the button, is the menu entry's: the
  // menu opens where the button was clicked, so its first entries lie over
  // it.
  const ImGuiWindow* hovered = GImGui->HoveredWindow;
  // A null hovered window means that the pointer is over no window at all, which counts as not on
  // a menu.
  const bool on_a_menu = hovered != nullptr && (hovered->Flags & ImGuiWindowFlags_Popup) != 0;
  // IsMouseHoveringRect looks at the rectangle and the clip area and ignores the windows in front,
  // so it still answers while the popup keeps the button from being hovered.
  return menu_open && !on_a_menu && ImGui::IsMouseClicked(ImGuiMouseButton_Left) &&
         ImGui::IsMouseHoveringRect(response.rect.Min, response.rect.Max);
}

namespace {

// The true asks for key repeats as well, so holding the key down keeps reporting presses at the
// repeat rate.
bool key_down_this_frame(ImGuiKey key) { return ImGui::IsKeyPressed(ImGui::GetKeyIndex(key), true); }

void show_tool_strip(ScopeState& scope, gui::DrawArea& area, const designer::FormView& form,
                     const gui::GuiContextHandle& context) {
  const ImRect rect = designer::control_rect(form, "toolStripEx1");
  gui::DrawArea strip = area.child(rect, area.make_id("tool-strip", scope.scope_id));
  strip.painter().AddRectFilled(rect.Min, rect.Max, wf::rgb(0xFFFFFF));

  // Each arrow moves the window once in a frame with its key-downs, and
  // never while a text box takes the keys.
  if (!ImGui::GetIO().WantTextInput) {
    if (key_down_this_frame(ImGuiKey_LeftArrow)) pan_view(scope, -0.25);
    if (key_down_this_frame(ImGuiKey_RightArrow)) pan_view(scope, 0.25);
  }
  // The two zoom factors are reciprocals: one step in and one step out multiply to 1.
  if (designer::image_button(form, strip, "btnZoomIn").clicked) zoom_view(scope, 1.0 / 1.2);
  if (designer::image_button(form, strip, "btnZoomOut").clicked) zoom_view(scope, 1.2);
  if (designer::image_button(form, strip, "btnZoomReset").clicked) reset_view(scope);

  // The same id serves the open test, the opening and the drawing of the popup; they must agree or
  // the menu would not appear or not be recognised.
  const auto menu_id = static_cast<ImGuiID>(strip.make_id("layout-menu", scope.scope_id));
  // Read before the right click below can open the menu, so it tells the state the frame began
  // with.
  const bool menu_open = ImGui::IsPopupOpen(menu_id, 0);
  gui::Response axis = designer::button(form, strip, "btnTimeAxis", scope.time_axis == TimeAxisMode::DateTime);
  // The button's own click and the one that came through the menu end up in one flag, so the mode
  // toggles once even if both are set.
  axis.clicked |= clicked_through_menu(menu_open, axis);
  if (axis.clicked) {
    scope.time_axis = scope.time_axis == TimeAxisMode::DateTime ? TimeAxisMode::Seconds : TimeAxisMode::DateTime;
  }
  if (axis.secondary_clicked) ImGui::OpenPopupEx(menu_id);
  if (ImGui::BeginPopupEx(menu_id, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoTitleBar |
                                       ImGuiWindowFlags_NoSavedSettings)) {
    // A click that came through the menu has to close it as well. CloseCurrentPopup acts on the
    // popup being drawn, so it is called between BeginPopupEx and EndPopup.
    if (axis.clicked) ImGui::CloseCurrentPopup();
    gui::DrawArea menu = gui::DrawArea::current(area.context());
    // An entry chosen closes the menu, as a menu does.
    if (show_layout_strip(scope, menu, context)) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
  }
}

}  // namespace

designer::FormView scope_form(const ImRect& rect) {
  const auto [w, h] = common::stored_form_size("FormScope");
  return designer::form("FormScope", rect, {w, h});
}

void show_workspace(ScopeState& scope, gui::DrawArea& area, const designer::FormView& form,
                    const gui::GuiContextHandle& context) {
  wf::apply_form_style(area);
  // The split gets channel_list_width as its rule for the list's width, so the wish to keep the
  // rows readable takes effect before anything is drawn.
  const designer::FormView view = designer::split_container(form, area, "mainContainer", chart::channel_list_width);
  // A width of 0 is the folded list; no child window is made for it.
  if (designer::control_rect(view, "mainContainer__Panel1").GetWidth() > 0.0f) {
    PlacedChild list(area, designer::control_rect(view, "mainContainer__Panel1"),
                     static_cast<ImGuiID>(area.make_id("channel-list", scope.scope_id)), kFixedChild);
    if (list.open()) controls::show_channel_list(scope, list.area(), view);
  }
  show_tool_strip(scope, area, view, context);

  ImRect workspace = designer::control_rect(view, "pnlChart");
  // The chart child covers both designer panels, because show_chart_area places its own time axis
  // inside this one rectangle.
  workspace.Add(designer::control_rect(view, "pnlTimeAxis"));
  PlacedChild chart(area, workspace, static_cast<ImGuiID>(area.make_id("scope-workspace", scope.scope_id)),
                    kFixedChild);
  if (chart.open()) chart::show_chart_area(scope, chart.area());
}

}  // namespace haldora::scope

namespace haldora::scope::chart {

namespace {

// Makes every digit an "8" before measuring, so that the axis does not change width each time a
// digit changes: "-12.5" is measured as "-88.8".
std::string widest_digits(std::string text) {
  for (char& c : text) {
    if (c >= '0' && c <= '9') c = '8';
  }
  return text;
}

}  // namespace

MeasurementsWidths measurements_widths(float width) {
  // At 1000 points m is 450 and the panel starts at 280; at 400, m is 180 and it starts there.
  // Below about 355 points all three widths are 160, so the maximum never falls under the minimum.
  const float m = std::max(0.45f * width, kMinMeasurementsWidth);
  return {kMinMeasurementsWidth, m, std::min(kMeasurementsDefaultWidth, m)};
}

namespace {

// The rows' width in a chart area `width` wide, beside the Measurements
// panel at its default width.
float rows_beside_measurements(float width) { return width - measurements_widths(width).initial; }

}  // namespace

// With 300 wanted in a room of 800, the chart area gets 500 and the rows 275, which is too little.
// At 120 the rows would have 400, so the answer lies between, and the search ends at 181.
float channel_list_width(float wanted, float room) {
  if (rows_beside_measurements(room - wanted) >= kMinChartWidth) return wanted;
  const float narrowest = std::min(wanted, kNarrowestChannelList);
  if (rows_beside_measurements(room - narrowest) < kMinChartWidth) {
    // In a room of 450 even a list of 120 leaves a chart area of 330 and rows of 170, under 200,
    // so the list is folded away.
    return rows_beside_measurements(room - narrowest) >= kNarrowestChart ? narrowest : 0.0f;
  }
  // The widest list that leaves the rows their width: the rows grow with
  // the chart area, so halving finds it.
  float fits = narrowest, too_wide = wanted;
  // The loop keeps two facts true: `fits` leaves the rows enough width and `too_wide` does not.
  // Rounding `fits` down afterwards stays on the good side.
  while (too_wide - fits > 0.25f) {
    const float mid = (fits + too_wide) / 2.0f;
    (rows_beside_measurements(room - mid) >= kMinChartWidth ? fits : too_wide) = mid;
  }
  return std::floor(fits);
}

std::vector<std::size_t> checked_channels(const ScopeState& scope) {
  std::vector<std::size_t> checked;
  for (std::size_t i = 0; i < scope.channels.size(); ++i) {
    // A ticked channel without a series gets no row; later code relies on this when it takes the
    // indices as drawable rows.
    if (scope.channels[i].visible && scope.channels[i].series) checked.push_back(i);
  }
  return checked;
}

float value_axis_width(const ScopeState& scope, std::span<const std::size_t> checked, float available_height) {
  float width = kMinValueAxisWidth;
  // The height times ten gives a label step of a tenth of a point. For 0 to 100 over 500 points
  // the step is 0.02, so "100.00" is measured as "888.88".
  const double h = static_cast<double>(std::max(available_height, kMinRowHeight)) * 10.0;
  // An automatic range follows the view window, so the axis width can change as the user pans or
  // zooms.
  const auto [w0, w1] = scope.view;
  for (const std::size_t index : checked) {
    if (index >= scope.channels.size() || !scope.channels[index].series) continue;
    const ScopeChannel& channel = scope.channels[index];
    const auto [lo, hi] = channel.fixed_range.value_or(value_axis::value_range(*channel.series, w0, w1));
    // When the difference overflows, each end is divided first, which keeps the step finite for
    // finite ends.
    double step = std::isfinite(hi - lo) ? (hi - lo) / h : hi / h - lo / h;
    // A step that underflowed to 0 would count as unknown in value_label and give its longest
    // text.
    if (step < std::numeric_limits<double>::denorm_min()) step = std::numeric_limits<double>::denorm_min();
    // The middle is built from halves because lo + hi could overflow. Texts are left untrimmed
    // here, so the width covers the longest form.
    for (const double v : {lo, hi, lo * 0.5 + hi * 0.5}) {
      const std::string text = widest_digits(value_axis::value_label(v, step, false));
      const ImVec2 size = ImGui::CalcTextSize(text.c_str());
      const float needed = size.x + 8.0f + 1.5f * size.y;
      if (!std::isnan(needed)) width = std::max(width, needed);
    }
  }
  return std::ceil(width);
}

float row_height(float available_height, std::size_t checked) {
  if (checked == 0) return kMinRowHeight;
  // One row keeps at least 100 points even in a lower area. With five rows in 150 points an even
  // share would be 30, but the floor is 75, so two are in sight and the list scrolls.
  const float floor = checked < kLanesShown
                          ? kMinRowHeight
                          : std::min(kMinRowHeight, available_height / static_cast<float>(kLanesShown));
  return std::max(available_height / static_cast<float>(checked), floor);
}

std::size_t plot_width(float available_width, float value_axis_width) {
  return static_cast<std::size_t>(std::max(available_width - value_axis_width, kMinPlotWidth));
}

float playback_height(float available_width) { return available_width < 300.0f ? 90.0f : 66.0f; }

bool playback_fits(float height, float playback, std::size_t checked) {
  // No checked channel still counts as one lane, and more than two count as two. With a playback
  // height of 66, two lanes need 66 + 68 + 120 = 254 points.
  const auto lanes = static_cast<float>(std::clamp<std::size_t>(checked, 1, kLanesShown));
  return height - playback - kTimeAxisHeight >= lanes * kShortLaneHeight;
}

void apply_rows_output(ScopeState& scope, const ChartRowsOutput& output, gui::DrawArea& area) {
  if (output.reset) {
    reset_view(scope);
  } else if (output.window) {
    set_view(scope, output.window->first, output.window->second);
    area.request_repaint();
  }
  // Cursors are stored whether or not the view was reset or moved; an absent one leaves the stored
  // cursor as it was.
  if (output.cursor_a) scope.cursors.a = output.cursor_a;
  if (output.cursor_b) scope.cursors.b = output.cursor_b;
}

ChartAreaLayout show_chart_area(ScopeState& scope, gui::DrawArea& area) {
  ChartAreaLayout layout;
  // The part of the area that no panel has taken yet. Every size below is measured from its
  // current state, so moving a block changes the layout.
  ImRect rest = area.rect();
  ImGui::SetCursorScreenPos(rest.Min);
  if (scope.message) {
    ImGui::PushStyleColor(ImGuiCol_Text, wf::rgb(0xB35C00));
    const std::string shown = scope.message->str();
    wf::wrapped_text(shown);
    ImGui::PopStyleColor();
    // The message pushes everything else down by its wrapped height. The minimum keeps the
    // rectangle from turning inside out when the text is taller than the area.
    rest.Min.y = std::min(ImGui::GetCursorScreenPos().y, rest.Max.y);
  }
  if (scope.channels.empty()) {
    ImGui::SetCursorScreenPos(rest.Min);
    wf::wrapped_text(i18n::tr("This log has no decoded channels to plot. Assign signal databases in Config."));
    return layout;
  }

  // The Measurements panel keeps its widths at every size: where room is
  // short the channel list beside the chart gives way instead.
  const MeasurementsWidths widths = measurements_widths(rest.GetWidth());
  const PanelSpec measurements{PanelSide::Right, area.make_id("measurements-panel", scope.scope_id), widths.initial,
                               widths.min, widths.max, true};
  {
    const ImRect rect = take_panel(area, rest, measurements);
    layout.measurements = true;
    layout.measurements_width = rect.GetWidth();
    PlacedChild panel(area, rect, static_cast<ImGuiID>(measurements.id));
    if (panel.open()) show_measurements(scope, panel.area());
  }

  const std::vector<std::size_t> checked = checked_channels(scope);
  // Short of height, the playback panel gives way so that the rows keep
  // their lanes in sight.
  const float playback = playback_height(rest.GetWidth());
  // Asked while the time axis is still part of `rest`; playback_fits subtracts that height itself.
  // Taking the time axis first would count it twice.
  if (playback_fits(rest.GetHeight(), playback, checked.size())) {
    const PanelSpec playback_panel{PanelSide::Bottom, area.make_id("playback-panel", scope.scope_id), playback,
                                   playback, playback, false};
    // Taken from the bottom before the time axis, so the time axis ends up above it, directly
    // under the rows.
    PlacedChild panel(area, take_panel(area, rest, playback_panel), static_cast<ImGuiID>(playback_panel.id),
                      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    if (panel.open()) playback::show_playback(scope, panel.area());
    layout.playback_height = playback;
  }

  // One width for the time axis and all rows, so that a time lies at the same horizontal place in
  // each of them.
  const float axis_width = value_axis_width(scope, checked, rest.GetHeight());
  layout.sections = true;
  layout.value_axis_width = axis_width;
  layout.checked = checked.size();

  const PanelSpec time_axis{PanelSide::Bottom, area.make_id("time-axis-panel", scope.scope_id), kTimeAxisHeight,
                            kTimeAxisHeight, kTimeAxisHeight, false};
  {
    PlacedChild panel(area, take_panel(area, rest, time_axis), static_cast<ImGuiID>(time_axis.id),
                      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    if (panel.open()) show_shared_time_axis(scope, axis_width, panel.area());
  }

  // The panels are already drawn at this point, so an empty selection still shows the measurements
  // and the time axis; the row fields of the layout stay at 0.
  if (checked.empty()) {
    ImGui::SetCursorScreenPos(rest.Min);
    wf::wrapped_text(i18n::tr("No channels are checked."));
    return layout;
  }

  const float h = row_height(rest.GetHeight(), checked.size());
  const std::size_t width = plot_width(rest.GetWidth(), axis_width);
  layout.row_height = h;
  layout.plot_width = width;
  layout.rows = rest;
  const auto list_id = static_cast<ImGuiID>(area.make_id("chart-rows", scope.scope_id));
  if (scope.scroll_to_selection) {
    // The request is good for one frame. It is cleared even when the selected channel has no row,
    // so it cannot cause a jump later when that channel is ticked.
    scope.scroll_to_selection = false;
    if (scope.selected_channel) {
      const auto at = std::find(checked.begin(), checked.end(), *scope.selected_channel);
      // Must come before the list's child is begun, as it applies to the next window. The row's
      // position times the row height brings its top edge to the top of the list; -1 leaves the
      // horizontal scroll alone.
      if (at != checked.end()) ImGui::SetNextWindowScroll({-1.0f, static_cast<float>(at - checked.begin()) * h});
    }
  }

  ChartRowsOutput output;
  ImRect pointer_area = rest;
  pointer_area.ClipWithFull(area.clip());
  ImGuiIO& io = ImGui::GetIO();
  // The last argument turns off ImGui's own clipping, since the rectangle was already clipped to
  // the area above.
  if (ImGui::IsMouseHoveringRect(pointer_area.Min, pointer_area.Max, false)) {
    const float dx = io.MouseWheelH * kWheelPoints;
    const float dy = io.MouseWheel * kWheelPoints;
    // A wheel movement goes to one direction only, the larger. A tie goes to the vertical side,
    // and the list scrolls.
    if (std::fabs(dx) > std::fabs(dy)) {
      const auto [w0, w1] = scope.view;
      // Time per point of plot width. For a 10 s window over 500 points, one notch of 40 points
      // moves the view by 0.8 s, towards earlier times when the wheel value is positive.
      const double p = (w1 - w0) / std::max(static_cast<double>(rest.GetWidth() - axis_width), 1.0);
      output.window = std::pair{w0 - dx * p, w1 - dx * p};
      // Taken: the list under the pointer does not scroll.
      io.MouseWheelH = 0.0f;
      io.MouseWheel = 0.0f;
    } else if (dx != 0.0f) {
      io.MouseWheelH = 0.0f;
    }
  }

  {
    // The child does not scroll by itself; scroll_list_by_wheel does it after the rows are drawn.
    // By then a hovered value-axis strip has zeroed the wheel, so zooming there does not also
    // scroll.
    PlacedChild list(area, rest, list_id, ImGuiWindowFlags_NoScrollWithMouse);
    if (list.open()) {
      ImGuiWindow* window = ImGui::GetCurrentWindow();
      // The visible part of the list in content coordinates, handed to the rows beside their full
      // height.
      const Viewport viewport{window->Scroll.y, window->Scroll.y + window->InnerRect.GetHeight()};
      layout.rows_scroll = window->Scroll.y;
      show_chart_rows(list.area(), checked, h, scope, width, axis_width, output, viewport);
      scroll_list_by_wheel();
    }
  }

  apply_rows_output(scope, output, area);
  return layout;
}

}  // namespace haldora::scope::chart
