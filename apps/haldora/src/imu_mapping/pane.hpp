#pragma once
// The IMU Mapping pane: the session upkeep, then the status strip (target,
// which logger, what the session does, the model), a separator and the body
// of face picker and steps column, narrow or wide by the pane's width. Also
// the offer to copy verified values into the open project and the buttons
// the steps use. The pane keeps nothing between frames: all of it lives in
// the session.

#include <imgui.h>
#include <imgui_internal.h>

#include <cstdint>
#include <functional>
#include <string_view>

#include "haldora/gui/draw_area.hpp"
#include "imu_mapping/mapping_session.hpp"

namespace haldora::imu_mapping {

// The model's name for a model choice: "Logger" (255), "KOLVEN ZOD",
// "KOLVEN 2 / IMU", "KOLVEN Zoz", "KOLVEN (model unknown)".
std::string_view model_name(std::uint8_t model_choice);

// The state label of a running session and its colour: writing before
// streaming before reading before connected.
std::pair<std::string, ImU32> state_label(const ImuMappingSession& session);

// Where the body puts the face picker and the steps column in a space of
// w x h below the strip: one column below 760 points, two from 760 on.
struct BodyLayout {
  bool wide = false;
  float picker_width = 0.0f;  // the left column's width when wide
  float picker_height = 0.0f;
};
BodyLayout body_layout(float width, float height);

// The first CHANNELS interface's inputs, when the project has one.
haldora_model::buses::InputSettings* channels_inputs(std::vector<haldora_model::project::ProjectInterface>& interfaces);
haldora_model::project::ProjectInterface* channels_interface(
    std::vector<haldora_model::project::ProjectInterface>& interfaces);

namespace view {

// A button of the steps, bound to its enabled flag: draws (disabled when the
// flag is false) at the area's cursor in exactly its size and returns the
// response.
using ImuButton = std::function<gui::Response(gui::DrawArea& area)>;
ImuButton also_put_in_project_button(bool enabled);
ImuButton apply_to_project_button(bool enabled);
ImuButton save_profile_button(bool enabled);
ImuButton load_profile_button(bool enabled);
ImuButton check_fit_button(bool enabled);
ImuButton from_log_button(bool enabled, bool working);
ImuButton measure_level_button(bool enabled);
ImuButton save_to_logger_button(bool enabled);
ImuButton check_again_button(bool enabled);
ImuButton write_values_button(bool enabled);

// The IMU input form's "Set mounting…": 160 x 23 at 13, 255 from the form's
// origin, with its hover text; not taken from the layout.
using PlacedButton = std::function<gui::Response(gui::DrawArea& area, ImVec2 form_origin)>;
PlacedButton set_mounting_button(bool enabled);

namespace pane {

// What the last frame laid out, for tests and the steps.
struct PaneFrame {
  BodyLayout body;
  ImRect picker;
  ImRect steps;
  ImRect strip;
  ImRect tabs;  // the two target radio buttons
  bool tabs_enabled = false;
  // The hint shown instead of a logger's identity, when one was.
  std::optional<std::string> hint;
  // The model the logger-model box showed, when the strip had one.
  std::optional<std::uint8_t> logger_model;
};

// The whole pane for one frame.
PaneFrame show_pane(ImuMappingSession& session, gui::DrawArea& area, const ImuPaneContext& context,
                    const gui::GuiContextHandle& handle);

// The top strip; returns its bottom. `frame`, when given, learns where the
// target tabs are and whether they took input.
float status_strip(ImuMappingSession& session, const ImuPaneContext& context, std::uint8_t model_choice,
                   gui::DrawArea& area, PaneFrame* frame = nullptr);

// The two target radio buttons at `at`; the picked target when the user
// changed it. Returns the right edge in `right`.
std::optional<ImuMappingTarget> target_tabs(bool enabled, ImuMappingTarget target, gui::DrawArea& area, ImVec2 at,
                                            float& right);

// The two body layouts in `rect`: the picker's and the steps' rectangles.
// The steps column gets the pane context and the model choice.
std::pair<ImRect, ImRect> narrow_body(ImuMappingSession& session, gui::DrawArea& area, const ImRect& rect,
                                      const ImuPaneContext& context, std::uint8_t model);
std::pair<ImRect, ImRect> wide_body(ImuMappingSession& session, gui::DrawArea& area, const ImRect& rect,
                                    const ImuPaneContext& context, std::uint8_t model);

// The offer after a verified write, in one row at the area's cursor; the
// response of its last button.
gui::Response project_copy_offer(bool project_editable, ImuStatusMessage& status,
                                 std::optional<ImuConfiguration>& offer_state,
                                 const file_picker::JobSlot<PaneJobResult>& pane_job,
                                 haldora_model::project::Project* project, bool* project_modified,
                                 const ImuConfiguration& written, gui::DrawArea& area);

}  // namespace pane
}  // namespace view

}  // namespace haldora::imu_mapping
