/*
 * Draws the live pane one frame at a time and turns clicks into changes of the LiveView.
 * show_live_pane lays out the stored form, draws the strip from left to right, then the status
 * menu, the status bar and the content. Toggles such as the view mode or an open window are
 * written to the view at once, while start, stop, clear, export and pause travel as a single
 * LiveAction that is applied after the strip and menu are drawn. The small predicates above it
 * decide what is visible or enabled, and the refresh rate is cached in the view, with a file
 * behind it.
 */
#include "live/pane.hpp"

#include <charconv>
#include <cmath>
#include <fstream>
#include <iterator>
#include <sstream>

#include <fmt/format.h>

#include "haldora/common/forms.hpp"
#include "haldora/editors/designer/readers.hpp"
#include "haldora/editors/designer/stored_buttons.hpp"
#include "haldora/editors/winforms/buttons.hpp"
#include "haldora/editors/winforms/combo_box.hpp"
#include "haldora/i18n.hpp"
#include "live/status.hpp"
#include "live/views.hpp"
#include "live/windows.hpp"
#include "platform/atomic_file.hpp"

namespace haldora::live {

namespace designer = editors::designer;
namespace wf = editors::winforms;
using i18n::tr;

// --- refresh rate ---------------------------------------------------------------

std::uint32_t fps_from_text(std::string_view text) {
  // Text of nothing but white space, or an empty one, gives 60. Otherwise the ends are trimmed, so
  // a trailing line break in the file does no harm.
  const auto first = text.find_first_not_of(" \t\r\n\v\f");
  if (first == std::string_view::npos) return 60;
  const auto last = text.find_last_not_of(" \t\r\n\v\f");
  text = text.substr(first, last - first + 1);
  // std::from_chars accepts no plus sign, so one is dropped here: "+5" gives 5, while "++5" still
  // fails and gives 60.
  if (text.starts_with('+')) text.remove_prefix(1);
  std::uint32_t rate = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), rate);
  // The whole text has to be the number. "5 fps" parses as 5 but stops before the end, so it gives
  // 60, as do "-5" and a value too large for 32 bits.
  if (error != std::errc{} || end != text.data() + text.size()) return 60;
  return rate == 2 || rate == 5 || rate == 60 ? rate : 60;
}

std::uint32_t live_fps(LiveView& view) {
  // Zero means the rate has not been read yet. fps_from_text cannot return 0, so one call settles
  // the cache, and a missing file is not tried again on each frame.
  if (view.fps_cache != 0) return view.fps_cache;
  std::uint32_t rate = 60;
  if (view.fps_file) {
    std::ifstream in(*view.fps_file, std::ios::binary);
    if (in) {
      std::ostringstream text;
      text << in.rdbuf();
      // A read that breaks off leaves the rate at 60 instead of judging half a text.
      if (!in.bad()) rate = fps_from_text(text.str());
    }
  }
  view.fps_cache = rate;
  return rate;
}

void set_live_fps(LiveView& view, std::uint32_t rate) {
  // The cache is set before the file is considered, so the choice holds for this run even with no
  // file path or a failed write.
  view.fps_cache = rate;
  if (!view.fps_file) return;
  const std::string text = std::to_string(rate);
  (void)platform::atomic_file::write_file(*view.fps_file, text);
}

// --- the form -------------------------------------------------------------------

bool has_data(const LiveView& view) {
  // False just when all three hold: decoding is off, the shown trace has no rows and there are no
  // latest values. With decoding on, the view buttons therefore appear before the first frame
  // arrives.
  return !(view.decode_off && shown_trace(view).empty() && view.value_rows.empty());
}

designer::FormView live_form(const LiveView& view, const ImRect& area, bool has_data) {
  const auto [w, h] = common::stored_form_size(kLiveForm);
  // The status bar's height comes off the bottom. In an area lower than the bar the max keeps the
  // rectangle at zero height instead of turning it upside down.
  const ImRect above_bar(area.Min, {area.Max.x, std::max(area.Min.y, area.Max.y - kStatusBarHeight)});
  designer::FormView form = designer::form(kLiveForm, above_bar, {w, h});
  form.visible_overrides.emplace("btnList", has_data);
  form.visible_overrides.emplace("btnFixed", has_data);
  form.visible_overrides.emplace("btnChart", has_data);
  // Separate concerns charts alone, so it needs the Chart view as well as data.
  form.visible_overrides.emplace("btnSeparate", has_data && view.view_mode == LiveViewMode::Chart);
  return form;
}

bool live_button_enabled(const LiveView& view, bool has_link) {
  // Once the stop flag is set the button stays disabled until the run is gone, so a second stop or
  // a new start can't be asked for in between. A run whose link has gone keeps the button enabled,
  // because it must still be possible to stop it.
  if (view.run && view.run->stop_flag->load()) return false;
  return has_link || view.run.has_value();
}

bool export_button_enabled(const LiveView& view) {
  // An occupied export slot blocks a second export until the first one's outcome has been taken.
  return !shown_trace(view).empty() && !view.run && view.export_slot.empty();
}

// The channel count is the number of latest-value rows. Both languages take the same five values
// in the same order, so a change to one format needs the other changed too.
std::string statistics_text(const LiveView& view, i18n::UiLanguage language) {
  if (language == i18n::UiLanguage::Chinese)
    return fmt::format("{} 帧（{} 个空帧，{} 个异常帧），{} 条记录，{} 个通道", view.frames, view.empty_frames,
                       view.malformed_frames, view.record_serial, view.value_rows.size());
  return fmt::format("{} frames ({} empty, {} malformed), {} records, {} channels", view.frames, view.empty_frames,
                     view.malformed_frames, view.record_serial, view.value_rows.size());
}

namespace {

// A form button of the strip with this frame's caption, checked look and
// enabled state.
gui::Response form_button(const designer::FormView& form, gui::DrawArea& area, std::string_view name,
                          std::string_view caption, bool checked, bool enabled,
                          std::optional<std::string_view> image = std::nullopt) {
  // The look comes from the stored form; the caption, the checked state and, when one is given,
  // the image are replaced for this frame. Without an image the stored one stays.
  const designer::StoredButton stored = designer::stored_button(form, area, name);
  wf::ButtonStyle style = designer::stored_button_style(stored, caption);
  style.text = caption;
  if (image) style.image = image;
  style.image_beside_text = true;
  style.pressed = checked;
  // The button gets a child area of its own, so disabling it leaves its neighbours on the strip
  // usable. The control name makes the id, which therefore has to be unique within the strip.
  gui::DrawArea button_area = area.child(area.rect(), area.make_id(name));
  if (!enabled) button_area.disable();
  return wf::button(button_area, style, stored.rect);
}

void status_menu(LiveView& view, bool data, std::optional<LiveAction>& action) {
  // Called on each frame, since ImGui keeps the popup open only while it is submitted. EndPopup
  // belongs to a BeginPopup that returned true, hence the early return.
  if (!ImGui::BeginPopup("live-status-menu")) return;
  if (ImGui::Button(tr("Signal databases (DBC per bus)…"))) {
    view.dbc_window_open = true;
    ImGui::CloseCurrentPopup();
  }
  // The view stores the opposite, decode_off, so the box is inverted both ways. It is disabled
  // during a run, which keeps the setting from changing under a running stream.
  bool decode = !view.decode_off;
  ImGui::BeginDisabled(view.run.has_value());
  if (ImGui::Checkbox("Decode", &decode)) view.decode_off = !decode;
  ImGui::EndDisabled();
  bool paused = view.paused.has_value();
  // The box changes a local copy only; the pause itself happens when the action is applied. An
  // action set here replaces one the strip set in the same frame.
  if (ImGui::Checkbox(tr("Pause"), &paused)) action = LiveAction::Pause;
  ImGui::Checkbox(tr("Follow"), &view.follow);
  ImGui::TextUnformatted(data ? tr("Filter") : tr("UID filter (hex)"));
  ImGui::SameLine();
  ImGui::SetNextItemWidth(180.0f);
  // The buffer starts as zeros and at most 255 bytes are copied in, so the text is always
  // terminated. The view's filter is written back only when the field was edited.
  char buffer[256] = {};
  view.filter_text.copy(buffer, sizeof buffer - 1);
  if (ImGui::InputText("##live-filter", buffer, sizeof buffer)) view.filter_text = buffer;
  ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(0x44, 0x44, 0x44, 255));
  ImGui::SetWindowFontScale(0.85f);
  ImGui::TextUnformatted(view.status.c_str());
  ImGui::SetWindowFontScale(1.0f);
  ImGui::PopStyleColor();
  ImGui::TextUnformatted(statistics_text(view, i18n::current_language()).c_str());
  if (view.run) {
    // A clock reading before the start shows 0 instead of a negative time. Part seconds are cut
    // off: 2.9 s reads "2 s".
    const Clock::time_point now = view.now();
    const auto seconds =
        now < view.run->started_at
            ? 0
            : std::chrono::duration_cast<std::chrono::seconds>(now - view.run->started_at).count();
    ImGui::TextUnformatted(fmt::format("{} s", seconds).c_str());
  }
  ImGui::EndPopup();
}

}  // namespace

StripFrame show_live_pane(LiveView& view, gui::DrawArea& area, const std::shared_ptr<kolven_link::LoggerLink>& link,
                          const haldora_model::project::Project* project, const gui::GuiContextHandle& context) {
  StripFrame frame;
  (void)cached_bus_rows(view, project);
  // Taken once, so the form's layout, the Map button, the rate box and the menu agree with each
  // other for the whole strip.
  const bool data = has_data(view);
  const designer::FormView form = live_form(view, area.rect(), data);

  // The tool strip.
  const ImRect strip = designer::control_rect(form, "toolStrip");
  gui::DrawArea strip_area = area.child(strip, area.make_id("live-strip"));
  std::optional<LiveAction>& action = frame.action;

  frame.live_enabled = live_button_enabled(view, link != nullptr);
  // One form control serves both ways: during a run it reads Pause and asks for Stop, otherwise it
  // reads Online and asks for Start. Its rectangle is recorded under the same name in both cases.
  if (view.run) {
    const gui::Response pause =
        form_button(form, strip_area, "btnLiveData", tr("Pause"), false, frame.live_enabled, "Haldora-rs/live-pause");
    wf::hover_tooltip(pause, tr("Pause the live data: what is shown stays, and Online carries on from here"));
    if (pause.clicked) action = LiveAction::Stop;
  } else if (form_button(form, strip_area, "btnLiveData", tr("Online"), false, frame.live_enabled).clicked) {
    action = LiveAction::Start;
  }
  frame.buttons.emplace_back("btnLiveData", designer::control_rect(form, "btnLiveData"));
  if (form_button(form, strip_area, "btnClear", tr("Clear"), false, true).clicked) action = LiveAction::Clear;
  frame.buttons.emplace_back("btnClear", designer::control_rect(form, "btnClear"));
  frame.export_enabled = export_button_enabled(view);
  if (form_button(form, strip_area, "btnSave", tr("Export"), false, frame.export_enabled).clicked)
    action = LiveAction::Export;
  frame.buttons.emplace_back("btnSave", designer::control_rect(form, "btnSave"));

  // Follows the right edge of the last form button drawn. When the view buttons are hidden it
  // stays at Export, so the pane's own buttons close up behind it.
  float right = designer::control_rect(form, "btnSave").Max.x;
  const std::pair<std::string_view, LiveViewMode> modes[] = {
      {"btnList", LiveViewMode::List}, {"btnFixed", LiveViewMode::Fixed}, {"btnChart", LiveViewMode::Chart}};
  for (const auto& [name, mode] : modes) {
    if (!designer::control_visible(form, name)) continue;
    const std::string caption = designer::control_text_label(form, name);
    if (form_button(form, strip_area, name, caption, view.view_mode == mode, true).clicked) view.view_mode = mode;
    frame.buttons.emplace_back(std::string(name), designer::control_rect(form, name));
    right = designer::control_rect(form, name).Max.x;
  }
  if (designer::control_visible(form, "btnSeparate")) {
    // The button looks pressed while the charts are separate, which is the inverse of the stored
    // flag.
    if (form_button(form, strip_area, "btnSeparate", tr("Separate"), !view.charts_combined, true).clicked)
      view.charts_combined = !view.charts_combined;
    frame.buttons.emplace_back("btnSeparate", designer::control_rect(form, "btnSeparate"));
    right = designer::control_rect(form, "btnSeparate").Max.x;
  }

  // The pane's own buttons, one gap apart after the last form button.
  const float gap = designer::control_rect(form, "btnClear").Min.x - designer::control_rect(form, "btnLiveData").Max.x;
  float left = right + gap;
  ImRect drawn;
  if (data) {
    const gui::Response map = strip_button_like_clear(form, gap, strip_area, left, tr("Map"), "Haldora-rs/live-map",
                                                      view.view_mode == LiveViewMode::Map, &drawn);
    wf::hover_tooltip(map, tr("The GNSS position and track on a map"));
    if (map.clicked) view.view_mode = LiveViewMode::Map;
    frame.buttons.emplace_back("map", drawn);
  }
  const gui::Response imu =
      strip_button_like_clear(form, gap, strip_area, left, "3D", "Haldora-rs/live-3d", view.imu_window_open, &drawn);
  wf::hover_tooltip(imu, tr("3D IMU view: the logger turned by its accelerometer"));
  if (imu.clicked) view.imu_window_open = !view.imu_window_open;
  frame.buttons.emplace_back("3d", drawn);
  const gui::Response dbc =
      strip_button_like_clear(form, gap, strip_area, left, "DBC",
                              "FenwyrApps.Forms.FormDbcLibrary/imageList1.ImageStream/00", view.dbc_window_open, &drawn);
  // The hover text is built only while the pointer is over the button, which spares the work on
  // other frames.
  if (dbc.hovered) wf::hover_tooltip(dbc, bus_databases_hover_text(view, project));
  if (dbc.clicked) view.dbc_window_open = !view.dbc_window_open;
  frame.buttons.emplace_back("dbc", drawn);
  float status_left = drawn.Max.x + 6.0f;

  // The refresh rate.
  if (view.view_mode == LiveViewMode::List || !data) {
    // The box is 21 high and centred on the Clear button, with its top on a whole pixel: for a
    // button from 4 to 28 the middle is 16, 16 - 10.5 is 5.5, and the box runs from 6 to 27.
    const ImRect clear = designer::control_rect(form, "btnClear");
    const float top = std::round((clear.Min.y + clear.Max.y) / 2.0f - 10.5f);
    const ImRect box({drawn.Max.x + 6.0f, top}, {drawn.Max.x + 6.0f + 68.0f, top + 21.0f});
    static constexpr std::array<std::string_view, 3> kRates = {"Slow", "Medium", "Fast"};
    const std::uint32_t rate = live_fps(view);
    // List positions 0, 1 and 2 stand for rates 2, 5 and 60. The mapping back after a pick has to
    // mirror this one.
    std::uint64_t selected = rate == 60 ? 2 : rate == 5 ? 1 : 0;
    if (wf::combo_box_str_list(strip_area, box, "live-fps", selected, kRates))
      set_live_fps(view, selected == 0 ? 2 : selected == 1 ? 5 : 60);
    frame.fps_box = box;
    status_left = box.Max.x + 6.0f;
  }

  // The status area and its menu.
  frame.status_area = ImRect({status_left, strip.Min.y}, {strip.Max.x, strip.Max.y});
  // In a narrow pane the buttons can use up the strip and leave no width here. The click area is
  // then left out, but the menu below still runs, so one already open stays.
  if (frame.status_area.GetWidth() > 0.0f) {
    const gui::Response status =
        gui::interact(strip_area, frame.status_area, strip_area.make_id("live-status-area"), gui::Sense::Click);
    wf::hover_tooltip(status, tr("Right-click for Signal databases, Decode, Pause, Follow, filters and capture status"));
    if (status.secondary_clicked) ImGui::OpenPopup("live-status-menu");
  }
  status_menu(view, data, action);

  // Applied after the strip and menu are drawn, so they show one state, and before the status bar
  // and views, so those already show the result.
  if (action) apply_live_action(view, *action, LiveActionInputs{link, project, context});

  show_status_bar(area, view);
  // Asked again instead of reusing the earlier value, because the action just applied, such as
  // Clear, may have changed the answer.
  show_live_views(view, area, form, has_data(view));
  return frame;
}

}  // namespace haldora::live
