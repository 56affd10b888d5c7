#pragma once
// The Live Data pane: the tool strip that starts and stops the stream,
// switches the views, pauses, clears and exports what was received and opens
// the databases and IMU 3D windows; the refresh-rate box; the status area
// with its menu; the status bar; and the content area of the live views.
// Everything it shows or remembers lives in the live view, so the pane can be
// closed and reopened without losing the stream.

#include <imgui.h>
#include <imgui_internal.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "haldora/editors/designer/form.hpp"
#include "haldora/gui/context.hpp"
#include "haldora/gui/draw_area.hpp"
#include "live/actions.hpp"
#include "live/view.hpp"

namespace haldora::live {

inline constexpr std::string_view kLiveForm = "FormTrace";

// The refresh rate in frames per second (2, 5 or 60): LiveFps.txt is read
// once, anything but exactly 2, 5 or 60 (or an unreadable file) gives 60.
std::uint32_t live_fps(LiveView& view);
// The rate a text of LiveFps.txt gives.
std::uint32_t fps_from_text(std::string_view text);
// The user picked a rate: kept for this run, and written to LiveFps.txt
// when its place is known (a failed write is ignored).
void set_live_fps(LiveView& view, std::uint32_t rate);

// Decoding is on, or rows or latest values are shown.
bool has_data(const LiveView& view);

// The stored form laid out over `area` (less the status bar), with the
// visibility of the view buttons for this frame.
editors::designer::FormView live_form(const LiveView& view, const ImRect& area, bool has_data);

// What the tool strip drew and asked for in one frame.
struct StripFrame {
  std::optional<LiveAction> action;
  // The buttons drawn, by form control name (and "map", "3d", "dbc"), left
  // to right, with their rectangles.
  std::vector<std::pair<std::string, ImRect>> buttons;
  bool live_enabled = false;
  bool export_enabled = false;
  std::optional<ImRect> fps_box;
  ImRect status_area;
};

// The live button: enabled unless the run's stop flag is set, and only with
// a link or a run.
bool live_button_enabled(const LiveView& view, bool has_link);
// The export button: a trace to write, no run, no export running.
bool export_button_enabled(const LiveView& view);

// One frame of the pane over the whole of `area`.
StripFrame show_live_pane(LiveView& view, gui::DrawArea& area, const std::shared_ptr<kolven_link::LoggerLink>& link,
                          const haldora_model::project::Project* project, const gui::GuiContextHandle& context);

// The statistics line of the status area's menu.
std::string statistics_text(const LiveView& view, i18n::UiLanguage language);

}  // namespace haldora::live
